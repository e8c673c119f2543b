// Flush of 1,000 creations and 1,000 edits in one Flush action against the stand-in server.
//
//   Baseline: the same request (an envelope with the same State and the same four record
//             buffers, recorded from a client flush, its creations given new identifiers and
//             names each round) posted over HTTP to the stand-in server, and its answer read:
//             the bare exchange, the server's work included.
//   Client:   IZWorkspace::Flush with the changes pending: saving the records, the exchange,
//             applying the answer to the live objects and firing the events to one sink.
// The pending changes are made outside the measurement.
//
//   CreateFlush: one new folder created and flushed, as a user makes one, into a folder that
//             holds every object of a store of 1,000 and of 100,000 objects, and into the root
//             folder holding them all. The store's size should not show: ratio_to_1000 is the
//             time in the store of 100,000 over the time in the store of 1,000.
// Run:
//   build/default/bin/kbclient_flush_benchmarks
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "interfaces/zio/zupdate_object.h"
#include "interfaces/zio/zworkspace.h"
#include "kbclient/benchmarks/synthetic_server.h"
#include "platform/com/base64.h"
#include "platform/com/com_runtime.h"
#include "platform/com/connection_points.h"
#include "platform/net/socket_http_client.h"
#include "platform/sys/heap.h"
#include "platform/sys/text.h"
#include "testing/kbserver/kbserver.h"
#include "testing/one_core.h"
#include "testing/registry_sandbox.h"

namespace {

constexpr int kChanges = 1000;

/// A sink that counts the events it hears.
class Counter final : public ComObject<Counter, IDispatch> {
 public:
  HRESULT QueryInterfaceExtra(REFIID riid, void** out) {
    if (riid != DIID__IZIOEvents) return E_NOINTERFACE;
    *out = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override { return *count = 0, S_OK; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    ++events;
    return S_OK;
  }
  long events = 0;
};

struct Base : SyntheticServer {
  Base() : SyntheticServer(kChanges, true) {}
  /// 1,000 new folders under the root and a new name for 1,000 objects read from the server;
  /// *held keeps the edited objects.
  void MakeChanges(IZWorkspace* ws, int round, ComPtr<IZObjects>* held) {
    if (FAILED(ws->ReadObjects(nullptr, nullptr, zlvReadDefault, held->Out()))) abort();
    LONG count = 0;
    (*held)->get_Count(&count);
    int edited = 0;
    for (LONG i = 0; i < count && edited < kChanges; ++i) {
      ComPtr<IZObject> object;
      (*held)->get_Item(i, object.Out());
      ZID cls{};
      object->GetId(ZMASK_CLASS, &cls);
      ComPtr<IZObject> parent;
      if (FAILED(object->GetObject(ZMASK_PARENT, parent.Out())) || InlineIsEqualZID(cls, ZKEY_ADM)) continue;
      ComPtr<IZUpdateObject> update;
      if (FAILED(ws->UpdateObject(object.Get(), update.Out()))) abort();
      const std::u16string name = u"Objeto editado " + Utf8ToUtf16(std::to_string(round * kChanges + edited));
      if (update->SetName(Bstr(name).Get()) == S_OK) ++edited;
    }
    SetErrorInfo(0, nullptr);
    for (int i = 0; i < kChanges; ++i) {
      const std::u16string name = u"Carpeta nueva " + Utf8ToUtf16(std::to_string(round * kChanges + i));
      const uint32_t bytes = static_cast<uint32_t>(name.size() * 2);
      PZPERSIST record = ZPersistAlloc(GetProcessHeap(), bytes, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
      record->Mask = ZMASK_PARENT | ZMASK_CLASS | ZMASK_NAME;
      record->Parent = zelvo::kbserver::kRootFolderId;
      record->Class = ZKEY_FLD;
      ZPersistSetName(record, name.data(), bytes);
      ComPtr<IZObject> created;
      if (FAILED(ws->CreateObject(record, created.Out()))) abort();
      ZPersistFree(GetProcessHeap(), record);
    }
  }
};

Base& Shared() {
  static Base base;
  return base;
}

/// The CreateObjects buffer (base64) with the identifiers and names of its records changed by
/// round, so that every post creates new objects as every client flush does: the server
/// refuses a second live object of one name under the same parent and class. A name's first
/// seven characters become "R" and the round in six digits; its length, and so the record's
/// lengths and check sum, stay as they were.
std::string Renumbered(const std::string& text, uint32_t round) {
  std::vector<uint8_t> bytes;
  if (FAILED(Base64Decode(text, &bytes)) || bytes.size() < 4) return text;
  uint32_t count = 0;
  memcpy(&count, bytes.data(), 4);
  size_t at = 4;
  for (uint32_t i = 0; i < count && at + sizeof(ZPERSIST) <= bytes.size(); ++i) {
    ZPERSIST header;
    memcpy(&header, bytes.data() + at, sizeof header);
    memcpy(bytes.data() + at + offsetof(ZPERSIST, Id) + 12, &round, sizeof round);
    constexpr size_t kMarked = 7;
    if (header.NameLen >= kMarked * sizeof(char16_t) && at + header.SizeOf + header.NameLen <= bytes.size()) {
      char mark[kMarked + 1];
      snprintf(mark, sizeof mark, "R%06u", round % 1000000);
      for (size_t c = 0; c < kMarked; ++c) {
        const char16_t unit = static_cast<unsigned char>(mark[c]);
        memcpy(bytes.data() + at + header.SizeOf + c * sizeof unit, &unit, sizeof unit);
      }
    }
    uint64_t size = header.SizeOf + header.CheckSumSizeOf;
    for (const uint32_t* length = &header.NameLen; length <= &header.AuditLen; ++length) size += *length;
    at += size;
  }
  std::string out;
  if (FAILED(Base64Encode(bytes, Base64Lines::kOneLine, &out))) return text;
  return out;
}

/// The envelope of a recorded Flush call, as the client writes it; round renumbers the
/// creations.
std::string FlushEnvelope(const zelvo::kbserver::RecordedCall& call, uint32_t round) {
  std::string body =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
      "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><soap:Body><snp:Flush "
      "xmlns:snp=\"urn:ZKnowledgeBaseService\">";
  for (const auto& [name, param] : call.params) {
    const std::string text = name == "CreateObjects" ? Renumbered(param.text, round) : param.text;
    body += "<" + name + (param.nil ? " xsi:nil=\"1\"/>" : ">" + text + "</" + name + ">");
  }
  return body + "</snp:Flush></soap:Body></soap:Envelope>";
}

void BM_Baseline_PostFlushRequest(benchmark::State& state) {
  Base& base = Shared();
  // One client flush, recorded, gives the request bytes.
  ComPtr<IZWorkspace> ws = base.Open();
  ComPtr<IZObjects> held;
  base.MakeChanges(ws.Get(), 1000, &held);
  base.server->ClearCalls();
  if (FAILED(ws->Flush())) state.SkipWithError("flush failed");
  const zelvo::kbserver::RecordedCall call = base.server->LastCall();
  uint32_t round = 0;
  size_t request_bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string envelope = FlushEnvelope(call, ++round);
    request_bytes = envelope.size();
    state.ResumeTiming();
    zelvo::net::SocketHttpClient client;
    zelvo::net::SocketRequest request{.method = "POST",
                                      .extra_headers = "SOAPAction: \"#Flush\"\r\n",
                                      .content_type = "text/xml; charset=utf-8",
                                      .body = envelope};
    if (FAILED(client.Navigate(base.server->ServiceUrl(), request)) || client.GetStatus() != 200) {
      const std::string why = "post failed: HTTP " + std::to_string(client.GetStatus()) + " " +
                              std::string(client.answer().Body().substr(0, 900));
      state.SkipWithError(why.c_str());
      break;
    }
    benchmark::DoNotOptimize(client.answer().Body().data());
  }
  state.counters["request_bytes"] = static_cast<double>(request_bytes);
}
BENCHMARK(BM_Baseline_PostFlushRequest)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_Client_Flush(benchmark::State& state) {
  Base& base = Shared();
  int round = 0;
  long events = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ComPtr<IZWorkspace> ws = base.Open();
    ComPtr<Counter> sink;
    Counter::Create(&sink);
    DWORD cookie = 0;
    AtlAdvise(ws.Get(), static_cast<IDispatch*>(sink.Get()), DIID__IZIOEvents, &cookie);
    ComPtr<IZObjects> held;
    base.MakeChanges(ws.Get(), ++round, &held);
    state.ResumeTiming();
    if (FAILED(ws->Flush())) {
      state.SkipWithError("flush failed");
      break;
    }
    state.PauseTiming();
    events = sink->events;
    held.Reset();
    ws->Close();
    state.ResumeTiming();
  }
  state.counters["events"] = static_cast<double>(events);
}
BENCHMARK(BM_Client_Flush)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

/// A store of count folders, all in one folder under the root ("Destino") or all in the root
/// folder itself, with a workspace open on it.
struct FlatStore {
  FlatStore(size_t count, bool in_root) {
    zelvo::kbserver::ServerOptions options;
    options.record_calls = false;
    server = std::make_unique<zelvo::kbserver::KbServer>(options);
    target = in_root ? zelvo::kbserver::kRootFolderId : zelvo::kbserver::IdFromName("destino");
    std::vector<zelvo::kbserver::ObjectRecord> records;
    records.reserve(count + 1);
    auto add = [&](const ZID& id, const ZID& parent, const std::string& name) {
      zelvo::kbserver::ObjectRecord& record = records.emplace_back();
      record.mask = ZMASK_ALL_REQUIRED;
      record.id = id;
      record.state = zelvo::kbserver::kAdminStateId;
      record.parent = parent;
      record.cls = ZKEY_FLD;
      record.SetUtf8(ZPart::kName, name);
    };
    if (!in_root) add(target, zelvo::kbserver::kRootFolderId, "Destino");
    for (size_t i = records.size(); records.size() < count; ++i) {
      add(zelvo::kbserver::IdFromName("plano:" + std::to_string(i)), target, "Carpeta " + std::to_string(i));
    }
    server->Seed(records);
  }

  std::unique_ptr<zelvo::kbserver::KbServer> server;
  ZID target{};
};

/// Seconds to create one folder named after made under the store's target and flush it.
double CreateAndFlush(IZWorkspace* ws, const FlatStore& store, int made) {
  const auto start = std::chrono::steady_clock::now();
  const std::u16string name = u"Nueva " + Utf8ToUtf16(std::to_string(made));
  const uint32_t bytes = static_cast<uint32_t>(name.size() * 2);
  PZPERSIST record = ZPersistAlloc(GetProcessHeap(), bytes, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  record->Mask = ZMASK_PARENT | ZMASK_CLASS | ZMASK_NAME;
  record->Parent = store.target;
  record->Class = ZKEY_FLD;
  ZPersistSetName(record, name.data(), bytes);
  ComPtr<IZObject> created;
  const bool made_it = SUCCEEDED(ws->CreateObject(record, created.Out())) && SUCCEEDED(ws->Flush());
  ZPersistFree(GetProcessHeap(), record);
  if (!made_it) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

/// Range 0: 0 creates into a folder holding the store's objects, 1 into the root folder
/// holding them. Each iteration creates one object in a store of 1,000 objects and one in a
/// store of 100,000, in turns, so that a machine busier at one moment than at another weighs on
/// both alike; the time is the 100,000 store's.
void BM_CreateFlush(benchmark::State& state) {
  const bool in_root = state.range(0) == 1;
  FlatStore small(1000, in_root);
  FlatStore large(100000, in_root);
  ComPtr<IZWorkspace> small_ws = OpenWorkspace(*small.server);
  ComPtr<IZWorkspace> large_ws = OpenWorkspace(*large.server);
  // A few creations warm both stores and start every thread the calls use; then all run on
  // one core, where a round trip costs the same on either server (see OneCore).
  zelvo::testing::OneCore one_core;
  int made = 0;
  for (; made < 20; ++made) {
    if (CreateAndFlush(small_ws.Get(), small, made) < 0 || CreateAndFlush(large_ws.Get(), large, made) < 0) {
      state.SkipWithError("failed");
      small_ws->Close();
      large_ws->Close();
      return;
    }
  }
  one_core.Hold();
  double small_seconds = 0, large_seconds = 0;
  for (auto _ : state) {
    ++made;
    const double small_elapsed = CreateAndFlush(small_ws.Get(), small, made);
    const double large_elapsed = CreateAndFlush(large_ws.Get(), large, made);
    if (small_elapsed < 0 || large_elapsed < 0) state.SkipWithError("failed");
    small_seconds += small_elapsed;
    large_seconds += large_elapsed;
    state.SetIterationTime(large_elapsed);
  }
  small_ws->Close();
  large_ws->Close();
  const auto iterations = static_cast<double>(state.iterations());
  state.counters["ms_1000"] = small_seconds * 1000.0 / iterations;
  state.counters["ms_100000"] = large_seconds * 1000.0 / iterations;
  state.counters["ratio_to_1000"] = large_seconds / small_seconds;
  state.SetLabel(in_root ? "into the root folder" : "into a folder");
}
BENCHMARK(BM_CreateFlush)
    ->ArgName("root")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(200)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  CoInitialize(nullptr);
  zelvo::testing::RegistrySandbox sandbox;
  sandbox.RegisterLibrary(ZERROR_PATH);
  sandbox.RegisterLibrary(ZCOMMON_PATH);
  sandbox.RegisterLibrary(ZIO_PATH);
  benchmark::Initialize(&argc, argv);
  Shared();  // the seeding stays out of every measurement
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
