// The property sheet of one sample object (General, Atributos, Avanzado, Auditoría), every tab
// shown once and the frame closed by a responder, beside its floor: the same frame and page
// classes given no objects. And the audit text of an object with 2,000 audit entries beside
// reading them: the same read, then each entry's five properties.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "common/shared/zshared.h"
#include "dialogs/benchmarks/benchmark_support.h"
#include "dialogs/src/audit_page.h"
#include "dialogs/src/property_page.h"
#include "interfaces/zcontrol/zcontrol_dispatch.h"
#include "interfaces/zdiagram/zdiagram_classes.h"
#include "interfaces/zio/zio.h"
#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"
#include "platform/com/com_runtime.h"
#include "platform/com/variant.h"
#include "platform/sys/text.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/property_frame.h"
#include "platform/ui/tab_control.h"
#include "platform/ui/testing/message_recorder.h"
#include "platform/ui/testing/ui_test_env.h"
#include "testing/kbserver/kbserver.h"
#include "testing/kbserver/src/sample.h"

namespace {

constexpr int kAuditEntries = 2000;

HRESULT RegisterLibrary(const char* path) {
  void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!module) return E_FAIL;
  auto entry = reinterpret_cast<HRESULT (*)()>(dlsym(module, "DllRegisterServer"));
  const HRESULT hr = entry ? entry() : E_FAIL;
  dlclose(module);
  return hr;
}

// The stand-in server with the sample and an object of many audit entries, a workspace on it,
// and the sample's "Manual de Calidad" as a diagram object. Made at first use, in the registry
// the program's main opened.
struct Live {
  zelvo::kbserver::KbServer server;
  ComPtr<IZKnowledgeBase> knowledge_base;
  ComPtr<IZWorkspace> ws;
  ComPtr<IZDiagram> diagram;
  ComPtr<IZDgmObjects> manual;
  Bstr audited_id;
  HRESULT ready = S_OK;

  Live() {
    for (const char* library : {ZCOMMON_PATH, ZIO_PATH, ZXMLDGM_PATH, ZDIAGRAM_PATH}) {
      if (FAILED(RegisterLibrary(library))) ready = E_FAIL;
    }
    std::string error;
    if (!server.SeedSample(&error)) ready = E_FAIL;
    SeedAudited();
    if (FAILED(ready)) return;
    HRESULT hr = CoCreateInstance(CLSID_ZKnowledgeBase, nullptr, CLSCTX_INPROC_SERVER,
                                  IidOf<IZKnowledgeBase>(), knowledge_base.OutVoid());
    if (SUCCEEDED(hr)) hr = knowledge_base->put_Server(Bstr(Utf8ToUtf16(server.BaseUrl())).Get());
    if (SUCCEEDED(hr)) hr = knowledge_base->CreateWorkspace(nullptr, 0, nullptr, ws.Out());
    ComPtr<IZObject> start;
    if (SUCCEEDED(hr)) hr = ws->GetCachedObject(zelvo::kbserver::SampleId("dc.manual"), start.Out());
    if (SUCCEEDED(hr)) {
      hr = CoCreateInstance(CLSID_ZDgmExplorer, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZDiagram>(),
                            diagram.OutVoid());
    }
    if (SUCCEEDED(hr)) hr = diagram->putref_Workspace(ws.Get());
    if (SUCCEEDED(hr)) hr = diagram->CreateFromObject(start.Get(), nullptr, nullptr);
    ComPtr<IZDgmObject> root;
    if (SUCCEEDED(hr)) hr = diagram->get_Root(root.Out());
    if (SUCCEEDED(hr)) {
      hr = CoCreateInstance(CLSID_ZDgmObjects, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZDgmObjects>(),
                            manual.OutVoid());
    }
    if (SUCCEEDED(hr)) hr = manual->Add(root.Get());
    if (SUCCEEDED(hr)) hr = ZIdToText(zelvo::kbserver::SampleId("dc.audited"), audited_id.Out(), false);
    if (FAILED(hr)) ready = hr;
  }

  // An object like the sample's contract whose audit holds 2,000 entries of four states.
  void SeedAudited() {
    auto like = server.Find(zelvo::kbserver::SampleId("dc.contrato"), zelvo::kbserver::kAdminStateId);
    if (!like) {
      ready = E_FAIL;
      return;
    }
    zelvo::kbserver::ObjectRecord record = *like;
    record.id = zelvo::kbserver::SampleId("dc.audited");
    static const char* const kOperations[] = {"Update", "Update", "Sort", "Update", "Apply"};
    std::string audit;
    for (int i = 0; i < kAuditEntries; ++i) {
      char entry[200];
      std::snprintf(
          entry, sizeof entry,
          "DateTime=%02d/03/2005 %02d:%02d:00;Operation=%s;UserName=usuario%d;Fields=Name,Description;"
          "State=Estado %d;",
          1 + i % 28, i % 24, i % 60, kOperations[i % 5], i % 7, i / 500);
      audit += entry;
    }
    record.SetBytes(ZPart::kAudit, audit);
    record.mask |= ZMASK_AUDIT;
    server.Seed(record);
  }
};

// Kept to the end of the process: its objects live in libraries the runtime lets go of when
// main uninitialises it, so they are never released after that.
Live* TheLive() {
  static Live* live = new Live();
  return live;
}

void BM_PropertySheet(benchmark::State& state) {
  Live* live = TheLive();
  if (FAILED(live->ready)) {
    state.SkipWithError("the stand-in server or the libraries could not be set up");
    return;
  }
  zcontrol_benchmark::FrameOwner owner;
  for (auto _ : state) {
    ComPtr<IZPropertySheet> sheet;
    CoCreateInstance(CLSID_ZPropertySheet, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZPropertySheet>(),
                     sheet.OutVoid());
    benchmark::DoNotOptimize(sheet->Show(live->manual.Get(), reinterpret_cast<LONG_PTR>(owner.get())));
  }
}
BENCHMARK(BM_PropertySheet)->Unit(benchmark::kMillisecond);

void BM_PropertySheetFloor(benchmark::State& state) {
  zcontrol_benchmark::FrameOwner owner;
  CLSID pages[] = {CLSID_ZGeneralPage, CLSID_ZAttributePage, CLSID_ZAdvancedPage, CLSID_ZAuditPage};
  for (auto _ : state) {
    OCPFIPARAMS params{kMinPropertyFrameParamsSize, owner.get(), 0, 0, nullptr, 0, nullptr, 4, pages, 0, -1};
    benchmark::DoNotOptimize(OleCreatePropertyFrameIndirect(&params));
  }
}
BENCHMARK(BM_PropertySheetFloor)->Unit(benchmark::kMillisecond);

// The audit of the object with many entries, read from the server.
HRESULT ReadAudit(Live* live, IZObjectAudit** audit) {
  ComPtr<IZObjects> answer;
  HRESULT hr =
      zelvo::zcontrol::ZReadObjectById(live->ws.Get(), live->audited_id.Get(), ZMASK_AUDIT, answer.Out());
  ComPtr<IZObject> object;
  if (SUCCEEDED(hr)) hr = answer->get_Item(0, object.Out());
  if (SUCCEEDED(hr)) hr = object->GetAudit(audit);
  return hr;
}

void BM_AuditText(benchmark::State& state) {
  Live* live = TheLive();
  if (FAILED(live->ready)) {
    state.SkipWithError("the stand-in server or the libraries could not be set up");
    return;
  }
  for (auto _ : state) {
    ComPtr<IZObjectAudit> audit;
    std::string text;
    if (FAILED(ReadAudit(live, audit.Out())) || FAILED(zelvo::zcontrol::ZAuditText(audit.Get(), &text))) {
      state.SkipWithError("the audit could not be read");
      return;
    }
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK(BM_AuditText)->Unit(benchmark::kMillisecond);

void BM_AuditTextFloor(benchmark::State& state) {
  Live* live = TheLive();
  if (FAILED(live->ready)) {
    state.SkipWithError("the stand-in server or the libraries could not be set up");
    return;
  }
  static const char16_t* const kNames[] = {u"DateTime", u"Operation", u"UserName", u"Fields", u"State"};
  for (auto _ : state) {
    ComPtr<IZObjectAudit> audit;
    if (FAILED(ReadAudit(live, audit.Out()))) {
      state.SkipWithError("the audit could not be read");
      return;
    }
    LONG count = 0;
    audit->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IZProperties> entry;
      audit->get_Item(i, entry.Out());
      for (const char16_t* name : kNames) {
        Variant value;
        entry->get_Property(Bstr(name).Get(), value.Out());
        benchmark::DoNotOptimize(value.vt);
      }
    }
  }
}
BENCHMARK(BM_AuditTextFloor)->Unit(benchmark::kMillisecond);

}  // namespace
