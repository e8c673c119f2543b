// The stand-in knowledge server: a real HTTP server on loopback that speaks the knowledge
// server's SOAP service (urn:ZKnowledgeBaseService, at /cgi-bin/Colbrey.dll?Handler=
// ZKnowledgeBase) and the error report service (urn:ZERRPTService, at /report/ZERRPT.dll?
// Handler=Default) over a store of object records.
//
//   KbServer server;                                  // in memory, a port the system picks
//   server.AddUser("ZKnowledgeBase", "ana", "secreto");   // from now on Basic is required
//   ... a knowledge base whose Server is server.BaseUrl() talks to it ...
//   EXPECT_EQ("Flush", server.LastCall().action);
//   server.InjectFault(Fault::Soap(0xC1000042, "Sin lugar", "ReadObjects"));
//
// The server keeps the built-in system objects (the administration state "Admin", the root
// folder "Root", the folders System, Users, All Users, Default User and Config), answers
// Version with 0x04000001 unless told otherwise, evaluates the query documents it is sent,
// applies a flush as one transaction, and keeps locks with tokens and time-outs. Failures are
// answered as the real server answers them: HTTP 500 with a SOAP fault whose detail carries an
// Errors document. A change of an object's access control list (its Security part) must be a
// sound list, and one that replaces a list needs the right to change permissions from it.
// Values in documents are read in the server's locale (ServerOptions::locale,
// else the environment's); every flush adds to the objects' audit trails, and the records a
// change replaces are kept for the ObjectHistory diagram; the ".dbsys_" system objects report
// on the store; Upgrade brings an older version to the current one for good; the service
// answers under ServerOptions::prefix too, and GET / names its endpoints.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "testing/kbserver/object_record.h"

namespace zelvo::kbserver {

constexpr uint32_t kDefaultVersion = 0x04000001;

constexpr char kServiceNs[] = "urn:ZKnowledgeBaseService";
constexpr char kReportNs[] = "urn:ZERRPTService";
/// The endpoints (path, and the query the path must come with).
constexpr char kServicePath[] = "/cgi-bin/Colbrey.dll";
constexpr char kServiceQuery[] = "Handler=ZKnowledgeBase";
constexpr char kReportPath[] = "/report/ZERRPT.dll";
constexpr char kReportQuery[] = "Handler=Default";
/// The realms that guard the two endpoints unless set otherwise.
constexpr char kServiceRealm[] = "ZKnowledgeBase";
constexpr char kReportRealm[] = "ZERRPT";

/// One parameter of a request as it arrived.
struct SoapParam {
  bool nil = false;
  std::string text;
};

/// One SOAP request the server read (requests refused before they were read, such as those
/// answered 401, are not among them; the HTTP exchanges hold every request).
struct RecordedCall {
  /// The action element's namespace: kServiceNs or kReportNs.
  std::string service;
  std::string action;
  /// In the order received.
  std::vector<std::pair<std::string, SoapParam>> params;
  /// The SOAPAction header as sent ("" when absent).
  std::string soap_action;
  /// The User-Agent header as sent.
  std::string user_agent;
  /// The authenticated login; "" when the endpoint needs none.
  std::string user;
  /// The HTTP status answered (0 when the connection was closed instead).
  int status = 0;
  /// For a fault: the code of its ErrorInfo item; 0 otherwise.
  uint32_t fault_code = 0;

  /// The parameter of that name, or null.
  const SoapParam* Param(std::string_view name) const;
  /// Its text; "" when absent or nil.
  std::string Text(std::string_view name) const;
};

enum class FaultKind {
  /// HTTP 500 with a SOAP fault (code, description) instead of running the action.
  kSoapFault,
  /// HTTP 200 with a body that is not well-formed XML, instead of running the action.
  kBadXml,
  /// The action runs; its answer announces its whole length and is cut after half.
  kCutBody,
  /// The connection is closed without an answer, instead of running the action.
  kCloseConnection,
  /// The action runs; its answer comes after delay.
  kSlow,
  /// An answer with the given status and body, instead of running the action.
  kHttpStatus,
};

struct Fault {
  FaultKind kind = FaultKind::kSoapFault;
  /// The action it applies to; empty for any action.
  std::string action;
  /// How many matching requests it applies to; -1 for every one.
  int times = 1;
  uint32_t code = 0x80004005;
  std::string description = "Falla provocada por la prueba";
  std::string fault_code = "soap:Server";
  int status = 500;
  std::string body;
  std::chrono::milliseconds delay{0};
  /// When set, the fault applies only to requests that carry a record (in the CreateObjects,
  /// UpdateObjects, DestroyObjects or SortObjects buffer of a flush) for which it answers
  /// true: a flush of one object's changes fails, the others go through.
  std::function<bool(const ObjectRecord& record)> on_record;
  /// When set, runs on the server's thread each time the fault applies, before the request is
  /// answered: a test's move in the middle of a client's run, made while the client waits.
  std::function<void()> before;

  /// A SOAP fault with code and description for action (any action when empty).
  static Fault Soap(uint32_t code, std::string description, std::string action = "");
  /// A fault of kind for action, with the other settings at their defaults.
  static Fault Of(FaultKind kind, std::string action = "");
};

/// A received error report.
struct ErrorReportEntry {
  std::string received;
  std::string user;
  int32_t code = 0;
  std::optional<std::string> detail, source, computer_name, comments, windows_version, zelvo_version;
};

struct ServerOptions {
  /// The folder of the store (kb.db in it, made when missing); empty keeps the store in memory.
  std::string data_dir;
  /// Seeds the sample knowledge base into a store that holds only the system objects.
  bool seed_sample = false;
  /// The sample file; empty takes the one of the source tree.
  std::string sample_path;
  /// Writes a line per request to stderr (never credentials).
  bool verbose = false;
  /// The LCID in which dates, numbers and booleans of documents are read; 0 follows the
  /// environment (LC_ALL, LC_NUMERIC / LC_TIME, LANG) as the client does.
  uint32_t locale = 0;
  /// Seeds this many generated objects (folders, documents, relations, properties) after the
  /// sample, the same ones for the same synthetic_seed; 0 for none.
  size_t synthetic_objects = 0;
  uint64_t synthetic_seed = 1;
  /// A path prefix ("/kb/") under which the service answers too, for a server address with a
  /// path ("http://host/kb/"); empty for none.
  std::string prefix;
  /// Keeps every SOAP call and HTTP request for Calls(), LastCall() and HttpHeader(); the
  /// program, which serves for as long as it runs, keeps none.
  bool record_calls = true;
  /// The port on 127.0.0.1; 0 lets the system pick one.
  uint16_t port = 0;
  /// A request must arrive whole within this time from its first byte (else 408).
  std::chrono::milliseconds request_deadline{30000};
  /// A kept-alive connection that starts no request for this long is closed.
  std::chrono::milliseconds idle_timeout{120000};
  /// The largest request body, chunked or not (else 413). Credentials are checked before any
  /// body is read.
  size_t max_body_bytes = 64u * 1024 * 1024;
  /// Iterations of the hashes of passwords added from now on; 0 takes the default.
  uint32_t password_iterations = 0;
};

class Service;

class KbServer {
 public:
  /// Opens the store and listens on 127.0.0.1 at a port the system picks. Aborts the program
  /// when the store cannot be opened (a test cannot go on without it).
  explicit KbServer(ServerOptions options = {});
  /// Stops the server.
  ~KbServer();
  KbServer(const KbServer&) = delete;
  KbServer& operator=(const KbServer&) = delete;

  uint16_t port() const;
  /// "http://127.0.0.1:<port>/": what a knowledge base's Server setting holds.
  std::string BaseUrl() const;
  /// The knowledge base endpoint and the error report endpoint, in full.
  std::string ServiceUrl() const;
  std::string ReportUrl() const;

  /// The answer of Version.
  void SetVersion(uint32_t version);
  /// Adds (or replaces) a user of a realm; from then on the realm's paths ask for Basic
  /// credentials. The password is kept as a salted hash only.
  void AddUser(const std::string& realm, const std::string& login, const std::string& password,
               const std::string& display = "");
  /// Removes a user of a realm; credentials already checked stop working at once.
  void RemoveUser(const std::string& realm, const std::string& login);
  /// Makes a login (or "Invitado", the name of requests without credentials) a member of a
  /// group. Access control entries that name the group then apply to it. Groups are not
  /// stored: they last as long as the server.
  void AddGroupMember(const std::string& group, const std::string& login);
  /// The realm that guards paths starting with prefix (the longest prefix wins).
  void SetRealm(const std::string& path_prefix, const std::string& realm);

  /// Keeps a record as it is, under its own State (replacing the one kept for its Id there).
  void Seed(const ObjectRecord& record);
  /// Keeps many records at once, in one transaction.
  void Seed(std::span<const ObjectRecord> records);
  /// Loads the sample knowledge base (from the file the options name, else the source tree's).
  bool SeedSample(std::string* error);
  /// Adds count generated objects, the same for the same seed (ServerOptions::synthetic_objects).
  bool SeedSynthetic(size_t count, uint64_t seed, std::string* error);
  /// The record kept for id in state, if any.
  std::optional<ObjectRecord> Find(const ZID& id, const ZID& state) const;
  /// Every kept record of an object in a state (the earlier records kept for the history left
  /// out).
  std::vector<ObjectRecord> Objects() const;

  std::vector<RecordedCall> Calls() const;
  /// The last call; an empty record when there is none.
  RecordedCall LastCall() const;
  void ClearCalls();
  /// Every HTTP request the listener read, 401 answers included: method, path, headers.
  size_t HttpRequestCount() const;
  /// The HTTP connections the listener accepted so far.
  size_t HttpConnectionCount() const;
  std::string HttpHeader(size_t index, std::string_view name) const;

  void InjectFault(Fault fault);
  void ClearFaults();
  /// Detail of SOAP faults as markup (the default) or as text.
  void SetFaultDetailAsText(bool as_text);
  /// The next flush or apply fails at the store after writing this many rows: refused, or
  /// with out_of_memory as when memory runs out there.
  void FailStoreAfterWrites(int writes, bool out_of_memory = false);
  /// How many times the store has written its files through to the disk (fsync) since the
  /// server started; 0 for a store in memory.
  uint64_t StoreSyncs() const;

  /// Seconds a lock lasts (300 unless set, at most 2,000,000); ObjectLock answers it as Timeout in
  /// milliseconds.
  void SetLockTimeout(int seconds);
  /// Moves the server's clock (locks, dates) forward.
  void AdvanceClock(std::chrono::seconds seconds);

  std::vector<ErrorReportEntry> ErrorReports() const;
  /// What the logged actions (Upgrade, Maintenance, ServiceStatus, ExecuteProcedure) left.
  std::vector<std::string> LoggedActions() const;

  /// Stops listening and breaks off open connections. Safe to call more than once.
  void Stop();

  Service& service() { return *service_; }

 private:
  struct Listener;
  std::unique_ptr<Service> service_;
  std::unique_ptr<Listener> listener_;
};

}  // namespace zelvo::kbserver
