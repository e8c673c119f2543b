/*
 * Runs the knowledge server inside a test process, as a service that holds the state and a
 * loopback HTTP listener in front of it. Most methods hand their work to the service; those about
 * the port, URLs, raw requests and connections ask the listener. The constructor opens the service
 * before the listener exists and then ties the two together. From then on the listener's handlers
 * use the service through a plain pointer, so serving has to stop before the service goes.
 */
#include "testing/kbserver/kbserver.h"

#include <cstdio>
#include <cstdlib>

#include "testing/http/http_test_server.h"
#include "testing/kbserver/src/listener.h"
#include "testing/kbserver/src/service.h"

namespace zelvo::kbserver {

// The loopback listener of tests: the raw-socket harness, which can also cut an answer or
// close the connection without one.
struct KbServer::Listener {
  explicit Listener(const ServerOptions& options) : http(ListenerOptions(options)) {}
  zelvo::testing::HttpTestServer http;
};

namespace {

// For set-up steps that have no way to return an error: the message goes to stderr and the process
// aborts, so a test can't run on with a half-built server.
void Check(bool ok, const std::string& error) {
  if (ok) return;
  fprintf(stderr, "KbServer: %s\n", error.c_str());
  std::abort();
}

}  // namespace

Fault Fault::Soap(uint32_t code, std::string description, std::string action) {
  Fault fault;
  fault.kind = FaultKind::kSoapFault;
  fault.code = code;
  fault.description = std::move(description);
  fault.action = std::move(action);
  return fault;
}

// For kinds that need no SOAP code or description; both keep their defaults.
Fault Fault::Of(FaultKind kind, std::string action) {
  Fault fault;
  fault.kind = kind;
  fault.action = std::move(action);
  return fault;
}

KbServer::KbServer(ServerOptions options) : service_(std::make_unique<Service>()) {
  std::string error;
  // A service that fails to open aborts here, before a listener is made, so no request can reach
  // it.
  Check(service_->Open(options, &error), error);
  listener_ = std::make_unique<Listener>(options);
  ServeService(service_.get(), &listener_->http);
}

KbServer::~KbServer() {
  // The handlers hold a raw pointer to the service, so the listener stops before the destruction
  // of any member begins.
  Stop();
}

uint16_t KbServer::port() const {
  return listener_->http.port();
}

std::string KbServer::BaseUrl() const {
  return listener_->http.Url("/");
}

std::string KbServer::ServiceUrl() const {
  return listener_->http.Url(std::string(kServicePath) + "?" + kServiceQuery);
}

std::string KbServer::ReportUrl() const {
  return listener_->http.Url(std::string(kReportPath) + "?" + kReportQuery);
}

void KbServer::SetVersion(uint32_t version) {
  service_->SetVersion(version);
}

void KbServer::AddUser(const std::string& realm, const std::string& login, const std::string& password,
                       const std::string& display) {
  std::string error;
  Check(service_->AddUser(realm, login, password, display, &error), error);
}

void KbServer::AddGroupMember(const std::string& group, const std::string& login) {
  service_->AddGroupMember(group, login);
}

void KbServer::RemoveUser(const std::string& realm, const std::string& login) {
  std::string error;
  Check(service_->RemoveUser(realm, login, &error), error);
}

void KbServer::SetRealm(const std::string& path_prefix, const std::string& realm) {
  std::string error;
  Check(service_->SetRealm(path_prefix, realm, &error), error);
}

// The one record is passed as a span of length 1, so both overloads take the same path through the
// service.
void KbServer::Seed(const ObjectRecord& record) {
  std::string error;
  Check(service_->Seed(std::span(&record, 1), &error), error);
}

void KbServer::Seed(std::span<const ObjectRecord> records) {
  std::string error;
  Check(service_->Seed(records, &error), error);
}

// Unlike Seed, a failure here goes back to the caller through the result and *error; the process
// isn't aborted.
bool KbServer::SeedSample(std::string* error) {
  return service_->SeedSample("", error);
}

bool KbServer::SeedSynthetic(size_t count, uint64_t seed, std::string* error) {
  return service_->SeedSynthetic(count, seed, error);
}

std::optional<ObjectRecord> KbServer::Find(const ZID& id, const ZID& state) const {
  return service_->Find(id, state);
}

std::vector<ObjectRecord> KbServer::Objects() const {
  return service_->Objects();
}

std::vector<RecordedCall> KbServer::Calls() const {
  return service_->Calls();
}

RecordedCall KbServer::LastCall() const {
  std::vector<RecordedCall> calls = service_->Calls();
  // With no call recorded this gives a default RecordedCall, so a test that must tell the two
  // apart checks Calls() for emptiness.
  return calls.empty() ? RecordedCall{} : calls.back();
}

void KbServer::ClearCalls() {
  service_->ClearCalls();
  // There are two logs, the service's calls and the listener's raw requests. Clearing just one
  // would leave HttpHeader's indexes out of step with Calls().
  listener_->http.ClearRequests();
}

size_t KbServer::HttpRequestCount() const {
  return listener_->http.RequestCount();
}

size_t KbServer::HttpConnectionCount() const {
  return listener_->http.ConnectionCount();
}

std::string KbServer::HttpHeader(size_t index, std::string_view name) const {
  std::vector<zelvo::testing::RecordedRequest> requests = listener_->http.Requests();
  // Index 0 is the oldest request in the listener's list; an index past the end gives an empty
  // string. ListenerOptions turns the recording of requests on or off with record_calls.
  return index < requests.size() ? requests[index].Header(name) : std::string();
}

void KbServer::InjectFault(Fault fault) {
  service_->InjectFault(std::move(fault));
}

void KbServer::ClearFaults() {
  service_->ClearFaults();
}

void KbServer::SetFaultDetailAsText(bool as_text) {
  service_->SetFaultDetailAsText(as_text);
}

void KbServer::FailStoreAfterWrites(int writes, bool out_of_memory) {
  service_->FailStoreAfterWrites(writes, out_of_memory);
}

uint64_t KbServer::StoreSyncs() const {
  return service_->StoreSyncs();
}

void KbServer::SetLockTimeout(int seconds) {
  service_->SetLockTimeout(seconds);
}

void KbServer::AdvanceClock(std::chrono::seconds seconds) {
  service_->AdvanceClock(seconds);
}

std::vector<ErrorReportEntry> KbServer::ErrorReports() const {
  return service_->ErrorReports();
}

std::vector<std::string> KbServer::LoggedActions() const {
  return service_->LoggedActions();
}

void KbServer::Stop() {
  // The listener is null until the constructor makes it. A test may call this itself and the
  // destructor calls it again, so the HTTP server's Stop has to bear a second call.
  if (listener_) listener_->http.Stop();
}

}  // namespace zelvo::kbserver
