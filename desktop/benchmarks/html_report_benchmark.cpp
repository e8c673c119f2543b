// The HTML change report over 1,000 objects of a project state with five attributes each,
// against the stand-in server with its sample knowledge base.
//
//   Floor:  the bare work: reading the same objects with their properties in a workspace of
//           the project, reading the five values of each, and writing each object's row of the
//           template with std::string find and replace.
//   Flush floor: the same read, and the two variable values of every object cleared and the
//           1,000 changed records flushed in one batch: the least a report that clears what it
//           reported must do.
//   Report: CZHtmlReport::Run: the same read, both reports written, the values cleared, the
//           link set, all flushed.
// The values, the workspaces and new template names (so each round makes new reports) are set
// outside the measurement. The report's counters "ratio" and "ratio_flush" are its time over
// the floors'. Run:
//   build/default/bin/desktop_benchmarks --benchmark_min_time=0.2
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/shared/zshared.h"
#include "desktop/benchmarks/benchmark_main.h"
#include "desktop/src/html_report.h"
#include "interfaces/zio/zio.h"
#include "interfaces/zio/zupdate_object.h"
#include "interfaces/zio/zworkspace.h"
#include "platform/com/com_runtime.h"
#include "platform/sys/text.h"
#include "testing/kbserver/kbserver.h"
#include "testing/kbserver/src/sample.h"
#include "testing/registry_sandbox.h"

namespace {

using zelvo::kbserver::kAdminStateId;
using zelvo::kbserver::ObjectRecord;
using zelvo::kbserver::SampleId;

constexpr int kObjects = 1000;
constexpr const char* kAttributes[] = {"Area", "Titulo", "Responsable", "Cambio", "Motivo"};
constexpr const char* kAreas[] = {"Comercial", "Operaciones", "Administraci\xC3\xB3n"};
/// The sample template's row, with its placeholders by name.
constexpr char kRow[] = "<p><b>##Titulo##</b>: ##Cambio## - ##Motivo## (##Responsable##, ##Area##)</p>\n";

std::string Text(const ZID& id) {
  Bstr text;
  ZIdToText(id, text.Out(), false);
  return text.Utf8();
}

struct Bench {
  Bench() {
    zelvo::kbserver::ServerOptions options;
    options.record_calls = false;
    server = std::make_unique<zelvo::kbserver::KbServer>(options);
    std::string error;
    if (!server->SeedSample(&error)) abort();
    const std::optional<ObjectRecord> model =
        server->Find(SampleId("ac.confirmar.pago"), SampleId("proy.pedidos"));
    if (!model) abort();
    for (int i = 0; i < kObjects; ++i) {
      ObjectRecord record = *model;
      const std::string n = std::to_string(i);
      record.id = SampleId("bench." + n);
      record.SetUtf8(ZPart::kName, "Objeto " + n);
      record.SetBytes(ZPart::kProperties,
                      std::string("<Properties><Property name=\"Area\" value=\"") + kAreas[i % 3] +
                          "\" type=\"String\"/><Property name=\"Titulo\" value=\"Objeto " + n +
                          "\" type=\"String\"/><Property name=\"Responsable\" value=\"Persona " + n +
                          "\" type=\"String\"/><Property name=\"Cambio\" value=\"Cambio " + n +
                          "\" type=\"String\"/><Property name=\"Motivo\" value=\"Motivo " + n +
                          "\" type=\"String\"/></Properties>");
      records.push_back(std::move(record));
    }
    for (const char* key : {"plantilla.reporte", "plantilla.historial"}) {
      const std::optional<ObjectRecord> source = server->Find(SampleId(key), kAdminStateId);
      if (!source) abort();
      templates.push_back(*source);
    }
    if (FAILED(CoCreateInstance(CLSID_ZKnowledgeBase, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZKnowledgeBase>(),
                                kb.OutVoid())))
      abort();
    kb->put_Server(Bstr(Utf8ToUtf16(server->BaseUrl())).Get());
  }

  /// The objects' values back, and templates named for round so that its reports are new.
  void Prepare(int round) {
    server->Seed(records);
    // The cumulative report's name must differ from its template's, or the template would be
    // taken for the report.
    const std::string names[] = {"Reporte " + std::to_string(round),
                                 "Historial " + std::to_string(round) + " ##ZFechaMA##"};
    for (size_t i = 0; i < templates.size(); ++i) {
      templates[i].SetUtf8(ZPart::kName, names[i]);
      server->Seed(templates[i]);
    }
    const std::u16string folder = u"Reportes de Cambios/";
    config[u"TEMPLATE"] = folder + Utf8ToUtf16(names[0]) + u"," + folder + Utf8ToUtf16(names[1]);
  }

  ComPtr<IZWorkspace> Project() {
    ComPtr<IZWorkspace> ws;
    if (FAILED(kb->CreateWorkspace(Bstr(Utf8ToUtf16(Text(SampleId("proy.pedidos")))).Get(), 0, nullptr,
                                   ws.Out())))
      abort();
    return ws;
  }

  zelvo::desktop::ConfigReader Reader() {
    return [this](const OLECHAR*, const OLECHAR* property, Bstr* value) -> HRESULT {
      auto found = config.find(property);
      if (found == config.end()) return E_INVALIDARG;
      *value = Bstr(found->second);
      return S_OK;
    };
  }

  std::unique_ptr<zelvo::kbserver::KbServer> server;
  std::vector<ObjectRecord> records, templates;
  ComPtr<IZKnowledgeBase> kb;
  std::map<std::u16string, std::u16string> config = {
      {u"REPORT_ENABLE", u"SI"},
      {u"FIX_ATTR", u"Area,Titulo,Responsable"},
      {u"VAR_ATTR", u"Cambio,Motivo"},
      {u"TARGET_FOLDER",
       u"Reportes de Cambios/Por aplicación,"
       u"Reportes de Cambios/Historial"},
      {u"TEMPLATE_SEPARATOR", u"##"},
      {u"DIR_INTERNET", u"Reportes de Cambios/Último reporte"},
      {u"ATTR_REP", u"Area"},
  };
  int round = 0;
  double floor_seconds = 0;
  double flush_floor_seconds = 0;
};

Bench& Shared() {
  static Bench bench;
  return bench;
}

/// The objects of the project read with their properties, as the report reads them.
ComPtr<IZObjects> ReadProject(IZWorkspace* ws) {
  ComPtr<IZQL> query;
  if (FAILED(CoCreateInstance(CLSID_ZQL, query.Out()))) abort();
  query->Condition(Bstr(u"State").Get(), zqlOpEqual,
                   Variant(Bstr(Utf8ToUtf16(Text(SampleId("proy.pedidos")))).Get()));
  query->AddFields(ZMASK_PROPERTIES);
  ComPtr<IZObjects> objects;
  if (FAILED(ws->ReadObjects(query.Get(), nullptr, zlvReadDefault, objects.Out()))) abort();
  return objects;
}

/// Calls each with every object of the collection and its properties.
template <class Each>
void ForEachObject(IZObjects* objects, Each each) {
  LONG count = 0;
  objects->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IZObject> object;
    objects->get_Item(i, object.Out());
    ComPtr<IZObjectProperties> bag;
    if (SUCCEEDED(object->GetProperties(bag.Out()))) each(object.Get(), bag.Get());
  }
  SetErrorInfo(0, nullptr);
}

/// The floor's work: the objects of the project with their properties, and a row per object.
size_t ReadAndSubstitute(IZWorkspace* ws) {
  std::string out;
  ForEachObject(ReadProject(ws).Get(), [&](IZObject*, IZObjectProperties* bag) {
    std::string row = kRow;
    for (const char* name : kAttributes) {
      ComPtr<IZObjectProperty> property;
      Variant value, text;
      std::string ansi;
      if (SUCCEEDED(bag->get_Property(Bstr(Utf8ToUtf16(name)).Get(), property.Out())) &&
          SUCCEEDED(property->get_Value(&value)) && SUCCEEDED(VariantChangeType(&text, &value, 0, VT_BSTR)))
        ansi = Utf16ToAnsi(std::u16string_view(text.bstrVal, SysStringLen(text.bstrVal)));
      const std::string placeholder = std::string("##") + name + "##";
      const size_t at = row.find(placeholder);
      if (at != std::string::npos) row.replace(at, placeholder.size(), ansi);
    }
    out += row;
  });
  return out.size();
}

/// The flush floor's work: the objects read with their properties, "Cambio" and "Motivo"
/// emptied on each, and one flush of them all.
void ReadClearAndFlush(IZWorkspace* ws) {
  ForEachObject(ReadProject(ws).Get(), [&](IZObject* object, IZObjectProperties* bag) {
    ComPtr<IZObjectProperties> cleared;
    if (FAILED(bag->Clone(cleared.Out()))) abort();
    // The sample's own objects of the project may lack the values: they are left alone.
    bool changed = false;
    for (const char16_t* name : {u"Cambio", u"Motivo"}) {
      ComPtr<IZObjectProperty> property;
      if (SUCCEEDED(cleared->get_Property(Bstr(name).Get(), property.Out())) && property &&
          SUCCEEDED(property->put_Value(Variant(u""))))
        changed = true;
    }
    if (!changed) return;
    ComPtr<IZUpdateObject> update;
    if (FAILED(ws->UpdateObject(object, update.Out())) || FAILED(update->SetProperties(cleared.Get()))) abort();
  });
  if (FAILED(ws->Flush())) abort();
}

/// Times work on a new workspace of the project with fresh values each round; the mean in
/// seconds.
template <class Work>
double TimeRounds(benchmark::State& state, Work work) {
  Bench& bench = Shared();
  double seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    bench.Prepare(++bench.round);
    ComPtr<IZWorkspace> ws = bench.Project();
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    work(ws.Get());
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  return seconds / static_cast<double>(state.iterations());
}

void BM_HtmlReportFloor(benchmark::State& state) {
  size_t bytes = 0;
  Shared().floor_seconds = TimeRounds(state, [&](IZWorkspace* ws) { bytes = ReadAndSubstitute(ws); });
  state.counters["row_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_HtmlReportFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HtmlReportFlushFloor(benchmark::State& state) {
  Shared().flush_floor_seconds = TimeRounds(state, ReadClearAndFlush);
}
BENCHMARK(BM_HtmlReportFlushFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HtmlReport(benchmark::State& state) {
  Bench& bench = Shared();
  const double mean = TimeRounds(state, [&](IZWorkspace* ws) {
    zelvo::desktop::CZHtmlReport report(bench.Reader());
    if (report.Run(ws) != S_OK || !report.reported()) state.SkipWithError("the report failed");
  });
  if (bench.floor_seconds > 0) state.counters["ratio"] = mean / bench.floor_seconds;
  if (bench.flush_floor_seconds > 0) state.counters["ratio_flush"] = mean / bench.flush_floor_seconds;
}
BENCHMARK(BM_HtmlReport)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return RunDesktopBenchmarks(argc, argv, [] {
    Shared();  // the seeding stays out of every measurement
  });
}
