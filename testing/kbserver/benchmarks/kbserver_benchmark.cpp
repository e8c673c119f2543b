// The stand-in server under load, against a plain loopback server (the same HTTP layer with
// a handler that answers fixed bytes) sending the very bytes the stand-in answered: the
// difference is what the stand-in's own work costs. One knowledge base of 100,000 generated
// objects serves the load cases; the flush cases make their own stores, each measured against
// a floor in the same run (see each case).
//
//   build/default/bin/kbserver_benchmarks [--benchmark_filter=...]
//
// Counters: answers_per_s (8 clients on kept-alive connections), ms_per_answer, for the
// memory case the growth of the resident set over 100,000 requests, for large bodies the
// growth of the peak resident set per body (in bodies), and ratio for the cases with a floor.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "platform/com/base64.h"
#include "testing/http/http_test_server.h"
#include "testing/kbserver/benchmarks/load_client.h"
#include "testing/kbserver/kbserver.h"
#include "testing/kbserver/src/soap.h"
#include "testing/kbserver/src/xml_tree.h"
#include "testing/one_core.h"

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

double ProcessCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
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
// A flush of one edited object of synthetic:1:index, as a request.
std::string FlushOneRequest(size_t index) {
  ObjectRecord change;
  change.mask = ZMASK_ID | ZMASK_NAME;
  change.id = IdFromName("synthetic:1:" + std::to_string(index));
  change.SetUtf8(ZPart::kName, "Cambiado");
  std::string buffer;
  const std::vector<uint8_t> bytes = BuildRecordBuffer(std::vector<ObjectRecord>{change});
  if (FAILED(Base64Encode(bytes, Base64Lines::kOneLine, &buffer))) return {};
  return Call("Flush", {{"State", IdText(kAdminStateId)},
                        {"CreateObjects", ""},
                        {"UpdateObjects", buffer},
                        {"DestroyObjects", ""},
                        {"SortObjects", ""}});
}

// The shared server of 100,000 objects, or one of 1,000 made on first use.
KbServer* SyntheticServer(size_t objects) {
  static std::unique_ptr<KbServer> small;
  if (objects == kObjects) return Shared().subject.get();
  if (!small) {
    ServerOptions options;
    options.record_calls = false;
    options.synthetic_objects = 1000;
    small = std::make_unique<KbServer>(options);
  }
  return small.get();
}

void BM_FlushOneObject(benchmark::State& state) {
  const size_t objects = static_cast<size_t>(state.range(0));
  KbServer* server = SyntheticServer(objects);
  const std::string request = FlushOneRequest(objects / 2);
  if (request.empty()) {
    state.SkipWithError("no buffer");
    return;
  }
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
BENCHMARK(BM_FlushOneObject)
    ->ArgName("objects")
    ->Arg(1000)
    ->Arg(kObjects)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// count objects of class cls in the root folder: identifiers from key and a number, names from
// name and the number.
std::vector<ObjectRecord> RootRecords(size_t count, const ZID& cls, const std::string& key,
                                      const std::string& name) {
  std::vector<ObjectRecord> records(count);
  for (size_t i = 0; i < count; ++i) {
    ObjectRecord& record = records[i];
    record.mask = ZMASK_ALL_REQUIRED;
    record.id = IdFromName(key + std::to_string(i));
    record.state = kAdminStateId;
    record.parent = kRootFolderId;
    record.cls = cls;
    record.SetUtf8(ZPart::kName, name + std::to_string(i));
  }
  return records;
}

// A server of count folders directly in the root folder, made on first use for each count.
KbServer* RootServer(size_t count) {
  static std::map<size_t, std::unique_ptr<KbServer>> servers;
  std::unique_ptr<KbServer>& server = servers[count];
  if (!server) {
    ServerOptions options;
    options.record_calls = false;
    server = std::make_unique<KbServer>(options);
    server->Seed(RootRecords(count, ZKEY_FLD, "raíz:", "Carpeta "));
  }
  return server.get();
}

// SystemObject of a system folder and of the reports on the store, on a knowledge base of
// 1,000 objects and on one of 100,000, held in a folder of the root (the synthetic knowledge
// base) or in the root folder itself, beside its floor: Version, an action that does nothing,
// on the larger server. The three are asked in turns, one call at a time on kept connections,
// so that a machine busier at one moment than at another weighs on all alike, and all on one core
// (see OneCore) after a round that warms both servers. ratio is SystemObject's time on
// the larger server over the floor's; ratio_to_1000 is its time on the larger server over its
// time on the smaller. Neither should grow with the store.
void BM_SystemObject(benchmark::State& state) {
  constexpr const char* kNames[] = {"Config", ".dbsys_kbsum", ".dbsys_kbcorr"};
  const char* name = kNames[state.range(0)];
  const bool in_root = state.range(1) == 1;
  KbServer* small = in_root ? RootServer(1000) : SyntheticServer(1000);
  KbServer* large = in_root ? RootServer(kObjects) : SyntheticServer(kObjects);
  const std::string request =
      Call("SystemObject", {{"State", IdText(kAdminStateId)}, {"SystemObject", name}, {"Properties", ""}});
  const std::string floor = Call("Version", {});
  // Kept-alive connections, one request and its answer at a time.
  load::Connection to_small(small->port());
  load::Connection to_large(large->port());
  auto ask = [&](load::Connection& connection, const std::string& bytes, double* seconds) {
    const auto start = std::chrono::steady_clock::now();
    load::Answer answer;
    const bool answered = connection.Send(bytes) && connection.Read(&answer, std::chrono::seconds(30));
    *seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return answered && answer.status == 200;
  };
  constexpr int kRounds = 200;
  zelvo::testing::OneCore one_core;
  double small_seconds = 0, large_seconds = 0, floor_seconds = 0;
  for (int round = 0; round < kRounds; ++round) {
    if (!ask(to_small, request, &small_seconds) || !ask(to_large, request, &large_seconds) ||
        !ask(to_large, floor, &floor_seconds)) {
      state.SkipWithError("failed answers");
      return;
    }
  }
  one_core.Hold();
  small_seconds = large_seconds = floor_seconds = 0;
  uint64_t calls = 0;
  for (auto _ : state) {
    double before = large_seconds;
    for (int round = 0; round < kRounds; ++round) {
      if (!ask(to_small, request, &small_seconds) || !ask(to_large, request, &large_seconds) ||
          !ask(to_large, floor, &floor_seconds)) {
        state.SkipWithError("failed answers");
        return;
      }
      ++calls;
    }
    state.SetIterationTime(large_seconds - before);
  }
  const double per_call = 1000.0 / static_cast<double>(calls);
  state.SetLabel(std::string(name) + (in_root ? " (objects in the root)" : ""));
  state.counters["ms_1000"] = small_seconds * per_call;
  state.counters["ms_100000"] = large_seconds * per_call;
  state.counters["ms_floor"] = floor_seconds * per_call;
  state.counters["ratio"] = large_seconds / floor_seconds;
  state.counters["ratio_to_1000"] = large_seconds / small_seconds;
}
BENCHMARK(BM_SystemObject)
    ->ArgNames({"name", "root"})
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// One flush of one edited object into a store on disk (1,000 objects), against its floor
// in the same run: an empty action's round trip (Version) plus one page written and synced to
// a file of the same folder, the least that a committed change must cost. ratio is the
// flush's time over the floor's.
void BM_FlushOneObjectOnDisk(benchmark::State& state) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("kbserver-benchmark-" + std::to_string(getpid()));
  std::filesystem::remove_all(folder);
  ServerOptions options;
  options.record_calls = false;
  options.data_dir = folder.string();
  options.synthetic_objects = 1000;
  double flush_seconds = 0, floor_seconds = 0;
  uint64_t flushes = 0, floors = 0;
  {
    KbServer server(options);
    const std::string request = FlushOneRequest(500);
    const std::string version = Call("Version", {});
    const int fd = open((folder / "floor").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    const std::string page(4096, 'x');
    constexpr uint64_t kRounds = 20;
    for (auto _ : state) {
      load::LoadResult flushed = load::RunLoad(server.port(), request, 1, kRounds);
      if (flushed.failures || fd < 0) state.SkipWithError("failed flushes");
      flush_seconds += flushed.seconds;
      flushes += flushed.answers;
      state.SetIterationTime(flushed.seconds);
      const auto start = std::chrono::steady_clock::now();
      load::LoadResult asked = load::RunLoad(server.port(), version, 1, kRounds);
      for (uint64_t i = 0; i < kRounds && fd >= 0; ++i) {
        const bool written = pwrite(fd, page.data(), page.size(), 0) == static_cast<ssize_t>(page.size());
        if (!written || fdatasync(fd) != 0) state.SkipWithError("the floor's file cannot be written");
      }
      floor_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      floors += asked.answers;
    }
    state.counters["store_syncs"] = static_cast<double>(server.StoreSyncs());
    if (fd >= 0) close(fd);
  }
  std::filesystem::remove_all(folder);
  const double ms_per_flush = flush_seconds * 1000.0 / static_cast<double>(flushes);
  const double ms_floor = floor_seconds * 1000.0 / static_cast<double>(floors);
  state.counters["ms_per_flush"] = ms_per_flush;
  state.counters["ms_floor"] = ms_floor;
  state.counters["ratio"] = ms_per_flush / ms_floor;
}
BENCHMARK(BM_FlushOneObjectOnDisk)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// One flush of count new documents, into a knowledge base in memory, against its floor in the
// same run: keeping the same records through the store directly (one transaction, no
// request). ratio is the flush's time over the floor's; ms_per_1000 shows whether the cost
// grows faster than the number of records.
void BM_FlushManyCreations(benchmark::State& state) {
  const size_t count = static_cast<size_t>(state.range(0));
  const std::vector<ObjectRecord> records = RootRecords(count, IdFromText(".dc"), "nuevo:", "Nuevo ");
  std::string buffer;
  if (FAILED(Base64Encode(BuildRecordBuffer(records), Base64Lines::kOneLine, &buffer))) {
    state.SkipWithError("no buffer");
    return;
  }
  const std::string request = Call("Flush", {{"State", IdText(kAdminStateId)},
                                             {"CreateObjects", buffer},
                                             {"UpdateObjects", ""},
                                             {"DestroyObjects", ""},
                                             {"SortObjects", ""}});
  buffer.clear();
  ServerOptions options;
  options.record_calls = false;
  options.max_body_bytes = request.size() + 1024;
  double flush_seconds = 0, floor_seconds = 0;
  for (auto _ : state) {
    {
      KbServer server(options);
      const auto start = std::chrono::steady_clock::now();
      load::Connection connection(server.port());
      load::Answer answer;
      const bool answered = connection.Send(request) && connection.Read(&answer, std::chrono::minutes(5));
      if (!answered || answer.status != 200) {
        state.SkipWithError(("the flush was refused: " + answer.body.substr(0, 400)).c_str());
        return;
      }
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      flush_seconds += seconds;
      state.SetIterationTime(seconds);
    }
    KbServer floor(options);
    const auto start = std::chrono::steady_clock::now();
    floor.Seed(records);
    floor_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["ms_per_1000"] = flush_seconds * 1000.0 / iterations / (static_cast<double>(count) / 1000.0);
  state.counters["ms_floor"] = floor_seconds * 1000.0 / iterations;
  state.counters["ratio"] = flush_seconds / floor_seconds;
  state.counters["request_mb"] = static_cast<double>(request.size()) / 1e6;
}
BENCHMARK(BM_FlushManyCreations)
    ->ArgName("records")
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A copy of a knowledge base as the target server takes it: flushes of 100 new objects each
// (a folder and 99 documents of 256 bytes of content in it) into a store of 100,000 objects,
// until 100,000 more are made, one flush at a time on a kept connection, against the plain
// server answering the first flush's answer to the same requests. ratio_to_plain is the
// subject's time over the plain server's; us_per_record is the subject's time per object and
// cpu_us_per_record the processor time this process (server and client) took for it, which a
// busy machine disturbs less.
std::string HundredCreationsRequest(int flush) {
  std::vector<ObjectRecord> records(100);
  const ZID folder = IdFromName("copia:" + std::to_string(flush));
  for (size_t i = 0; i < records.size(); ++i) {
    ObjectRecord& record = records[i];
    record.mask = ZMASK_ALL_REQUIRED;
    record.state = kAdminStateId;
    if (i == 0) {
      record.id = folder;
      record.parent = kRootFolderId;
      record.cls = ZKEY_FLD;
      record.SetUtf8(ZPart::kName, "Carpeta " + std::to_string(flush));
      continue;
    }
    record.id = IdFromName("copia:" + std::to_string(flush) + ":" + std::to_string(i));
    record.parent = folder;
    record.cls = ZKEY_DC;
    record.SetUtf8(ZPart::kName, "Documento " + std::to_string(flush * 100 + static_cast<int>(i)));
    record.SetBytes(ZPart::kContent, std::string(256, static_cast<char>('a' + i % 26)));
  }
  std::string buffer;
  if (FAILED(Base64Encode(BuildRecordBuffer(records), Base64Lines::kOneLine, &buffer))) return {};
  return Call("Flush", {{"State", IdText(kAdminStateId)},
                        {"CreateObjects", buffer},
                        {"UpdateObjects", ""},
                        {"DestroyObjects", ""},
                        {"SortObjects", ""}});
}

void BM_FlushHundredCreations(benchmark::State& state) {
  constexpr int kFlushes = static_cast<int>(kObjects / 100);
  std::vector<std::string> requests;
  for (int flush = 0; flush < kFlushes; ++flush) requests.push_back(HundredCreationsRequest(flush));
  ServerOptions options;
  options.record_calls = false;
  options.synthetic_objects = kObjects;
  double subject_seconds = 0, plain_seconds = 0, cpu_seconds = 0;
  for (auto _ : state) {
    KbServer subject(options);
    std::string first_answer;
    {
      load::Connection connection(subject.port());
      const double cpu_start = ProcessCpuSeconds();
      const auto start = std::chrono::steady_clock::now();
      for (const std::string& request : requests) {
        load::Answer answer;
        if (!connection.Send(request) || !connection.Read(&answer, std::chrono::minutes(1)) ||
            answer.status != 200) {
          state.SkipWithError(("a flush failed: " + answer.body.substr(0, 400)).c_str());
          return;
        }
        if (first_answer.empty()) first_answer = std::move(answer.body);
      }
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      cpu_seconds += ProcessCpuSeconds() - cpu_start;
      subject_seconds += seconds;
      state.SetIterationTime(seconds);
    }
    zelvo::testing::HttpServerOptions plain_options;
    plain_options.record_requests = false;
    zelvo::testing::HttpTestServer plain(plain_options);
    plain.SetDefaultHandler([&](const zelvo::testing::RecordedRequest&) {
      return zelvo::testing::HttpReply::Text(200, first_answer, "text/xml; charset=utf-8");
    });
    load::Connection connection(plain.port());
    const auto start = std::chrono::steady_clock::now();
    for (const std::string& request : requests) {
      load::Answer answer;
      if (!connection.Send(request) || !connection.Read(&answer, std::chrono::minutes(1))) {
        state.SkipWithError("the plain server did not answer");
        return;
      }
    }
    plain_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  const double records = static_cast<double>(state.iterations()) * kFlushes * 100.0;
  state.counters["us_per_record"] = subject_seconds * 1e6 / records;
  state.counters["cpu_us_per_record"] = cpu_seconds * 1e6 / records;
  state.counters["plain_us_per_record"] = plain_seconds * 1e6 / records;
  state.counters["ratio_to_plain"] = subject_seconds / plain_seconds;
}
BENCHMARK(BM_FlushHundredCreations)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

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

// Four clients send a request of 60 MB at once, its one parameter a single text that the
// action reads (UserName reads Format): the growth of the peak resident set per body at the
// stand-in, against the plain server (which only reads each body) taking the same requests in
// the same run.
void BM_LargeBodies(benchmark::State& state) {
  constexpr size_t kBodyBytes = 60u << 20;
  constexpr int kSenders = 4;
  ServerOptions options;
  options.record_calls = false;
  KbServer subject(options);
  zelvo::testing::HttpServerOptions plain_options;
  plain_options.record_requests = false;
  zelvo::testing::HttpTestServer floor(plain_options);
  floor.SetDefaultHandler([](const zelvo::testing::RecordedRequest&) {
    return zelvo::testing::HttpReply::Text(200, "", "text/xml; charset=utf-8");
  });
  const std::string request = Call("UserName", {{"Format", std::string(kBodyBytes, 'a')}});
  // The growth of the peak resident set while the four bodies go to port, per byte of body.
  auto growth_per_body = [&](int port, double* seconds) {
    malloc_trim(0);  // what the run before freed does not serve this one unseen
    const size_t before = ResidentKilobytes();
    PeakKilobytes(true);
    load::LoadResult result = load::RunLoad(port, request, kSenders, 1);
    if (result.failures) state.SkipWithError("failed answers");
    *seconds = result.seconds;
    return (static_cast<double>(PeakKilobytes(false)) - static_cast<double>(before)) * 1024.0 /
           static_cast<double>(kSenders * kBodyBytes);
  };
  double subject_growth = 0, plain_growth = 0;
  for (auto _ : state) {
    double seconds = 0;
    plain_growth = growth_per_body(floor.port(), &seconds);
    subject_growth = growth_per_body(subject.port(), &seconds);
    state.SetIterationTime(seconds);
  }
  state.counters["peak_growth_per_body"] = subject_growth;
  state.counters["plain_peak_growth_per_body"] = plain_growth;
  state.counters["ratio_to_plain"] = plain_growth > 0 ? subject_growth / plain_growth : 0;
}
BENCHMARK(BM_LargeBodies)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zelvo::kbserver

BENCHMARK_MAIN();
