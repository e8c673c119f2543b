// Opening the knowledge base page on a shortcut file, offscreen: the sheet shown with the
// page (the knowledge base object created and loaded from the file, the controls filled, the
// method rule run) and closed at once; beside opening a sheet of one empty page of the same
// size, the floor of the work: the sheet, its buttons and one page window.
//   build/default/bin/zkbpps_benchmarks
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kbpage/zkbpps.h"
#include "platform/com/com_ptr.h"
#include "platform/com/com_runtime.h"
#include "platform/sys/text.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/drag_drop.h"
#include "platform/ui/shell_extensions.h"
#include "platform/ui/testing/ui_test_env.h"
#include "testing/registry_sandbox.h"

namespace {

namespace fs = std::filesystem;

constexpr DialogTemplate kEmptyPage{WS_CHILD | DS_CONTROL, 0, 0, 252, 210, u"Vacía", nullptr, 0};

INT_PTR EmptyPageProc(HWND, UINT message, WPARAM, LPARAM) {
  return message == WM_INITDIALOG ? TRUE : FALSE;
}

/// Closes every sheet of the caption as soon as it is shown.
void CloseAtOnce(const std::u16string& caption) {
  RespondToCaption(caption, [](HWND sheet) { SendMessageW(GetDlgItem(sheet, IDCANCEL), BM_CLICK, 0, 0); });
}

INT_PTR ShowSheet(const char16_t* caption, HPROPSHEETPAGE page) {
  PROPSHEETHEADERW header{};
  header.dwSize = sizeof header;
  header.dwFlags = PSH_PROPTITLE;
  header.pszCaption = caption;
  header.nPages = 1;
  header.phpage = &page;
  return PropertySheetW(&header);
}

void BM_EmptySheet(benchmark::State& state) {
  CloseAtOnce(u"vacía Properties");
  PROPSHEETPAGEW info{};
  info.dwSize = sizeof info;
  info.dwFlags = PSP_DLGINDIRECT;
  info.pResource = &kEmptyPage;
  info.pfnDlgProc = &EmptyPageProc;
  for (auto _ : state) {
    if (ShowSheet(u"vacía", CreatePropertySheetPageW(&info)) < 0) state.SkipWithError("no sheet");
  }
  ClearModalResponders();
}
BENCHMARK(BM_EmptySheet)->Unit(benchmark::kMillisecond);

void BM_KnowledgeBasePage(benchmark::State& state) {
  zelvo::testing::RegistrySandbox sandbox;
  for (const char* library : {ZERROR_PATH, ZCOMMON_PATH, ZIO_PATH, ZKBPPS_PATH}) {
    if (FAILED(sandbox.RegisterLibrary(library))) return state.SkipWithError("registration failed");
  }
  const fs::path file = fs::path(sandbox.folder()) / "base.zkb";
  std::ofstream(file, std::ios::binary)
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KnowledgeBase href=\"http://servidor/kb/\" "
         "timeout=\"45\" "
         "method=\"SOCKETS\"><Authentication method=\"BASIC\" username=\"ana\" domain=\"OFICINA\"/>"
         "<Proxy server=\"proxy\" port=\"3128\"/></KnowledgeBase>\n";
  ComPtr<IShellExtInit> init;
  ComPtr<IShellPropSheetExt> sheet_ext;
  ComPtr<IDataObject> data;
  if (FAILED(CoCreateInstance(CLSID_ZKnowledgeBasePage, nullptr, CLSCTX_INPROC_SERVER, IidOf<IShellExtInit>(),
                              init.OutVoid())) ||
      FAILED(CreateFileDropData({Utf8ToUtf16(file.string())}, data.Out())) ||
      FAILED(init->Initialize(nullptr, data.Get(), nullptr)) ||
      FAILED(init->QueryInterface(IidOf<IShellPropSheetExt>(), sheet_ext.OutVoid())))
    return state.SkipWithError("no extension");
  CloseAtOnce(u"base.zkb Properties");
  auto add = [](HPROPSHEETPAGE page, LPARAM out) -> BOOL {
    *reinterpret_cast<HPROPSHEETPAGE*>(out) = page;
    return TRUE;
  };
  for (auto _ : state) {
    HPROPSHEETPAGE page = nullptr;
    sheet_ext->AddPages(add, reinterpret_cast<LPARAM>(&page));
    if (!page || ShowSheet(u"base.zkb", page) < 0) state.SkipWithError("no sheet");
  }
  ClearModalResponders();
}
BENCHMARK(BM_KnowledgeBasePage)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  PinUiTestEnvironment();
  CoInitialize(nullptr);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  CoUninitialize();
  return 0;
}
