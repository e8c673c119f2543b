// The start of a desktop benchmark program: the component runtime, the error, object and
// knowledge base libraries registered in a registry sandbox for the program's life, then
// prepare (seeding and loading that stay out of every measurement) and the benchmarks.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/src/app.h"
#include "desktop/src/main_frame.h"
#include "platform/com/com_runtime.h"
#include "platform/ui/testing/message_recorder.h"
#include "testing/kbserver/kbserver.h"
#include "testing/kbserver/src/sample.h"
#include "testing/registry_sandbox.h"

/// Seeds an HTML text beside the sample's "Política de Precios" (its class, format and folder)
/// under the sample key key, named name, with content as its bytes.
inline void SeedHtmlText(zelvo::kbserver::KbServer& server, const char* key, const char* name,
                         const std::string& content) {
  std::optional<zelvo::kbserver::ObjectRecord> record =
      server.Find(zelvo::kbserver::SampleId("dc.politica.precios"), zelvo::kbserver::kAdminStateId);
  if (!record) abort();
  record->id = zelvo::kbserver::SampleId(key);
  record->SetUtf8(ZPart::kName, name);
  record->SetBytes(ZPart::kContent, content);
  server.Seed(*record);
}

/// The program started in process as "zelvo SHORTCUT --exit-after-load" on the server, with a
/// shortcut file written into folder, its main window shown at 1024 by 768; aborts on failure.
inline std::unique_ptr<zelvo::desktop::CZApp> StartProgramForBenchmark(const std::string& folder,
                                                                      const zelvo::kbserver::KbServer& server) {
  const std::string shortcut = folder + "/muestra.zkb";
  std::ofstream(shortcut) << "<KnowledgeBase href='" << server.BaseUrl() << "'></KnowledgeBase>";
  auto app = std::make_unique<zelvo::desktop::CZApp>();
  std::vector<std::string> words = {"zelvo", shortcut, "--exit-after-load"};
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  app->SetCommandLine(static_cast<int>(argv.size()), argv.data());
  if (!app->InitInstance()) abort();
  zelvo::ui::testing::PumpUntilIdle();
  zelvo::desktop::CZMainFrame* main = app->MainFrame();
  main->MoveWindow(RECT{0, 0, 1024, 768});
  main->ShowWindow(SW_SHOWNORMAL);
  zelvo::ui::testing::PumpUntilIdle();
  return app;
}

template <typename Prepare>
int RunDesktopBenchmarks(int argc, char** argv, Prepare prepare) {
  CoInitialize(nullptr);
  zelvo::testing::RegistrySandbox sandbox;
  sandbox.RegisterLibrary(ZERROR_PATH);
  sandbox.RegisterLibrary(ZCOMMON_PATH);
  sandbox.RegisterLibrary(ZIO_PATH);
  benchmark::Initialize(&argc, argv);
  prepare();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
