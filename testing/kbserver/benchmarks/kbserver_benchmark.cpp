// The stand-in server under load, against a plain loopback server (the same HTTP layer with
// a handler that answers fixed bytes) sending the very bytes the stand-in answered: the
// difference is what the stand-in's own work costs. One knowledge base of 100,000 generated
// objects serves every case.
//
//   build/default/bin/kbserver_benchmarks [--benchmark_filter=...]
//
// Counters: answers_per_s (8 clients on kept-alive connections), ms_per_answer, for the
// memory case the growth of the resident set over 100,000 requests, and for large bodies the
// growth of the peak resident set per body (in bodies).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "platform/com/base64.h"
#include "testing/http/http_test_server.h"
#include "testing/kbserver/benchmarks/load_client.h"
#include "testing/kbserver/kbserver.h"
#include "testing/kbserver/src/soap.h"
#include "testing/kbserver/src/xml_tree.h"

namespace zelvo::kbserver {
namespace {

constexpr size_t kObjects = 100000;
constexpr int kClients = 8;

std::string Call(std::string_view action, const std::vector<std::pair<std::string, std::string>>& params) {
  std::string body = std::string("<?xml version=\"1.0\"?>\n<soap:Envelope xmlns:soap=\"") + kSoapEnvelopeNs +
                     "\" xmlns:xsi=\"" + kXsiNs + "\"><soap:Body><snp:" + std::string(action) +
                     " xmlns:snp=\"" + kServiceNs + "\">";
  for (const auto& [name, value] : params) body += "<" + name + ">" + XmlEscape(value) + "</" + name + ">";
  body += "</snp:" + std::string(action) + "></soap:Body></soap:Envelope>";
  return load::PostRequest(std::string(kServicePath) + "?" + kServiceQuery, body,
                           "SOAPAction: \"#" + std::string(action) + "\"\r\n");
}

std::string ReadById(const ZID& id) {
  const std::string zql =
      "<ZQL><Where><Item op=\"=\"><Value>Id</Value><Value>" + IdText(id) + "</Value></Item></Where></ZQL>";
  return Call("ReadObjects", {{"State", IdText(kAdminStateId)}, {"ZQL", zql}, {"Parameters", ""}});
}

std::string ReadAll() {
  return Call("ReadObjects", {{"State", IdText(kAdminStateId)}, {"ZQL", ""}, {"Parameters", ""}});
}

size_t ResidentKilobytes() {
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE)) / 1024;
}

// The subject, and the plain server answering what the subject answered last.
struct Servers {
  Servers() {
    ServerOptions options;
    options.record_calls = false;
    options.synthetic_objects = kObjects;
    subject = std::make_unique<KbServer>(options);
    zelvo::testing::HttpServerOptions plain_options;
    plain_options.record_requests = false;
    plain = std::make_unique<zelvo::testing::HttpTestServer>(plain_options);
    plain->SetDefaultHandler([this](const zelvo::testing::RecordedRequest&) {
      return zelvo::testing::HttpReply::Text(200, answer, "text/xml; charset=utf-8");
    });
  }
  // Asks the subject once, so that the plain server answers the same bytes.
  bool Capture(const std::string& request) {
    load::Connection connection(subject->port());
    load::Answer reply;
    if (!connection.Send(request) || !connection.Read(&reply, std::chrono::minutes(5)) || reply.status != 200)
      return false;
    answer = std::move(reply.body);
    return true;
  }

  std::unique_ptr<KbServer> subject;
  std::unique_ptr<zelvo::testing::HttpTestServer> plain;
  std::string answer;
};

Servers& Shared() {
  static Servers servers;
  return servers;
}

void Load(benchmark::State& state, const std::string& request, bool plain, int clients, uint64_t per_client) {
  Servers& servers = Shared();
  if (!servers.Capture(request)) {
    state.SkipWithError("the subject did not answer");
    return;
  }
  const uint16_t port = plain ? servers.plain->port() : servers.subject->port();
  uint64_t answers = 0;
  double seconds = 0;
  for (auto _ : state) {
    load::LoadResult result = load::RunLoad(port, request, clients, per_client);
    if (result.failures) state.SkipWithError("failed answers");
    answers += result.answers;
    seconds += result.seconds;
    state.SetIterationTime(result.seconds);
  }
  state.counters["answers_per_s"] = static_cast<double>(answers) / seconds;
  state.counters["ms_per_answer"] = seconds * 1000.0 * clients / static_cast<double>(answers);
  state.counters["answer_bytes"] = static_cast<double>(servers.answer.size());
}

void BM_Version(benchmark::State& state) {
  Load(state, Call("Version", {}), state.range(0) == 1, kClients, 500);
}
void BM_ReadOneObject(benchmark::State& state) {
  Load(state, ReadById(IdFromName("synthetic:1:" + std::to_string(kObjects / 2))), state.range(0) == 1,
       kClients, 500);
}
// Reading all 100,000 objects on one connection, the subject and the plain server answering
// the same bytes in turns within each iteration: ratio_to_plain is the subject's time over
// the plain server's.
void BM_ReadAllObjects(benchmark::State& state) {
  Servers& servers = Shared();
  const std::string request = ReadAll();
  if (!servers.Capture(request)) {
    state.SkipWithError("the subject did not answer");
    return;
  }
  double subject_seconds = 0, plain_seconds = 0;
  for (auto _ : state) {
    const load::LoadResult subject = load::RunLoad(servers.subject->port(), request, 1, 1);
    const load::LoadResult plain = load::RunLoad(servers.plain->port(), request, 1, 1);
    if (subject.failures || plain.failures || subject.bytes != plain.bytes) state.SkipWithError("failed answers");
    subject_seconds += subject.seconds;
    plain_seconds += plain.seconds;
    state.SetIterationTime(subject.seconds);
  }
  const auto iterations = static_cast<double>(state.iterations());
  state.counters["subject_ms"] = subject_seconds * 1000.0 / iterations;
  state.counters["plain_ms"] = plain_seconds * 1000.0 / iterations;
  state.counters["ratio_to_plain"] = subject_seconds / plain_seconds;
  state.counters["answer_bytes"] = static_cast<double>(servers.answer.size());
}

// Range 0: the stand-in server; 1: the plain server answering the same bytes.
BENCHMARK(BM_Version)->ArgName("plain")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadOneObject)->ArgName("plain")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAllObjects)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// One flush of one changed object, on a knowledge base of 1,000 objects and of 100,000: a
// write changes the store in place, so its cost should hardly grow with the store.
void BM_FlushOneObject(benchmark::State& state) {
  const size_t objects = static_cast<size_t>(state.range(0));
  static std::unique_ptr<KbServer> small;
  KbServer* server = Shared().subject.get();
  if (objects != kObjects) {
    if (!small) {
      ServerOptions options;
      options.record_calls = false;
      options.synthetic_objects = objects;
      small = std::make_unique<KbServer>(options);
    }
    server = small.get();
  }
  ObjectRecord change;
  change.mask = ZMASK_ID | ZMASK_NAME;
  change.id = IdFromName("synthetic:1:" + std::to_string(objects / 2));
  change.SetUtf8(ZPart::kName, "Cambiado");
  std::string buffer;
  if (FAILED(Base64Encode(BuildRecordBuffer(std::vector<ObjectRecord>{change}), Base64Lines::kOneLine, &buffer))) {
    state.SkipWithError("no buffer");
    return;
  }
  const std::string request = Call("Flush", {{"State", IdText(kAdminStateId)},
                                             {"CreateObjects", ""},
                                             {"UpdateObjects", buffer},
                                             {"DestroyObjects", ""},
                                             {"SortObjects", ""}});
  uint64_t answers = 0;
  double seconds = 0;
  for (auto _ : state) {
    load::LoadResult result = load::RunLoad(server->port(), request, 1, 50);
    if (result.failures) state.SkipWithError("failed flushes");
    answers += result.answers;
    seconds += result.seconds;
    state.SetIterationTime(result.seconds);
  }
  state.counters["ms_per_flush"] = seconds * 1000.0 / static_cast<double>(answers);
}
BENCHMARK(BM_FlushOneObject)->ArgName("objects")->Arg(1000)->Arg(kObjects)->UseManualTime()->Unit(benchmark::kMillisecond);

// The resident set before and after 100,000 small requests to the stand-in server.
void BM_MemoryOverRequests(benchmark::State& state) {
  Servers& servers = Shared();
  const std::string request = ReadById(IdFromName("synthetic:1:7"));
  load::RunLoad(servers.subject->port(), request, kClients, 1000);  // warm up
  const size_t before = ResidentKilobytes();
  for (auto _ : state) {
    load::LoadResult result = load::RunLoad(servers.subject->port(), request, kClients, 100000 / kClients);
    state.SetIterationTime(result.seconds);
  }
  state.counters["rss_before_kb"] = static_cast<double>(before);
  state.counters["rss_growth_kb"] = static_cast<double>(ResidentKilobytes()) - static_cast<double>(before);
}
BENCHMARK(BM_MemoryOverRequests)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The peak of the resident set since the last reset, in kilobytes; the reset makes the peak
// the resident set of now.
size_t PeakKilobytes(bool reset) {
  if (reset) {
    std::ofstream("/proc/self/clear_refs") << "5";
    return 0;
  }
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtoull(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

// Four clients send a request of 60 MB at once, its one parameter a single text: the growth
// of the peak resident set per body, against the plain server (which only reads each body)
// taking the same requests.
void BM_LargeBodies(benchmark::State& state) {
  constexpr size_t kBodyBytes = 60u << 20;
  constexpr int kSenders = 4;
  const bool plain = state.range(0) == 1;
  ServerOptions options;
  options.record_calls = false;
  KbServer subject(options);
  zelvo::testing::HttpServerOptions plain_options;
  plain_options.record_requests = false;
  zelvo::testing::HttpTestServer floor(plain_options);
  floor.SetDefaultHandler([](const zelvo::testing::RecordedRequest&) {
    return zelvo::testing::HttpReply::Text(200, "", "text/xml; charset=utf-8");
  });
  const std::string request = Call("UserName", {{"Relleno", std::string(kBodyBytes, 'a')}});
  double growth_per_body = 0;
  for (auto _ : state) {
    const size_t before = ResidentKilobytes();
    PeakKilobytes(true);
    load::LoadResult result = load::RunLoad(plain ? floor.port() : subject.port(), request, kSenders, 1);
    if (result.failures) state.SkipWithError("failed answers");
    state.SetIterationTime(result.seconds);
    growth_per_body = (static_cast<double>(PeakKilobytes(false)) - static_cast<double>(before)) * 1024.0 /
                      static_cast<double>(kSenders * kBodyBytes);
  }
  state.counters["peak_growth_per_body"] = growth_per_body;
}
BENCHMARK(BM_LargeBodies)->ArgName("plain")->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(
    benchmark::kMillisecond);

}  // namespace
}  // namespace zelvo::kbserver

BENCHMARK_MAIN();
