// ZErrorDialog's Show over 50 nested errors, closed at once by a responder, beside its floor:
// template 247 run by DialogBoxParam with a procedure that only puts the same 50 rows into its
// list view.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "interfaces/zcontrol/zcontrol_dispatch.h"
#include "interfaces/zerror/zerror.h"
#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"
#include "platform/com/com_runtime.h"
#include "platform/ui/list_view.h"
#include "platform/ui/resources.h"
#include "platform/ui/testing/message_recorder.h"
#include "platform/ui/testing/ui_test_env.h"
#include "testing/registry_sandbox.h"

namespace {

constexpr int kErrors = 50;
constexpr int kErrorTemplate = 247;
constexpr int kList = 263;

// Holds what both runs share. Members are destroyed in reverse order, so the error collection is
// released before the sandbox it was created in goes away.
struct Session {
  zelvo::testing::RegistrySandbox sandbox;
  HRESULT registered = S_OK;
  ComPtr<IErrorInfo> errors;
  // The rows the floor puts in: the codes and descriptions of the same errors.
  std::vector<std::u16string> codes, descriptions;

  Session() {
    // Every library a dialog of the program uses: the errors, the dialogs, and the client,
    // diagrams and views of those that show a knowledge base.
    for (const char* library :
         {ZERROR_PATH, ZCONTROL_PATH, ZCOMMON_PATH, ZIO_PATH, ZXMLDGM_PATH, ZDIAGRAM_PATH, ZGRAPHIC_PATH, ZCTLDGM_PATH}) {
      // A failure is only remembered and the loop goes on. The constructor cannot return a result,
      // so the dialog's run reads this field before it starts.
      if (HRESULT hr = sandbox.RegisterLibrary(library); FAILED(hr)) registered = hr;
    }
    ComPtr<IZErrors> collection;
    if (FAILED(CoCreateInstance(CLSID_ZErrors, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZErrors>(),
                                collection.OutVoid()))) {
      registered = E_FAIL;
      return;
    }
    for (int i = 0; i < kErrors; ++i) {
      // Even rows get 0xC0400013 and odd rows 0xC0400027, so the 50 errors are 25 of each code.
      const HRESULT code = static_cast<HRESULT>(i % 2 ? 0xC0400027 : 0xC0400013);
      ComPtr<IErrorInfo> item;
      if (FAILED(collection->CreateError(code, nullptr, nullptr, item.Out())) || FAILED(collection->Add(item.Get())))
        registered = E_FAIL;
      Bstr text;
      if (item) (void)item->GetDescription(text.Out());
      char hex[16];
      std::snprintf(hex, sizeof(hex), "%X", static_cast<unsigned>(code));
      // Hex digits are plain ASCII, so copying char by char widens them correctly: 0xC0400013
      // becomes "C0400013".
      codes.push_back(std::u16string(hex, hex + std::char_traits<char>::length(hex)));
      // Added even when the error could not be made, so that codes and descriptions stay the same
      // length and one row number indexes both.
      descriptions.emplace_back(text.View());
    }
    // The collection itself is passed on as the error info. This reference keeps it alive once the
    // local pointer goes out of scope.
    if (FAILED(collection->QueryInterface(IidOf<IErrorInfo>(), errors.OutVoid()))) registered = E_FAIL;
  }
};

// Set by main for as long as its session lives; the benchmark functions and the dialog procedure
// have no parameter to receive it through.
Session* g_session = nullptr;

// Must run before a dialog is opened: both runs open it modally, and the call returns only once
// the dialog has ended.
void EndAtOnce() {
  RespondToDialog(kErrorTemplate, [](HWND dialog) { EndDialog(dialog, IDOK); });
}

void BM_ErrorDialogShow(benchmark::State& state) {
  if (FAILED(g_session->registered)) {
    state.SkipWithError("the libraries could not be registered");
    return;
  }
  zelvo::ui::testing::Recorder recorder;
  HWND owner = recorder.CreateTop(600, 400);
  EndAtOnce();
  for (auto _ : state) {
    // A new dialog object each time, so its creation and release are timed along with Show.
    ComPtr<IZErrorDialog> dialog;
    CoCreateInstance(CLSID_ZErrorDialog, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZErrorDialog>(), dialog.OutVoid());
    dialog->put_hResult(E_FAIL);
    dialog->putref_ErrorInfo(g_session->errors.Get());
    benchmark::DoNotOptimize(dialog->Show(reinterpret_cast<LONG_PTR>(owner), nullptr));
  }
  ClearModalResponders();
  DestroyWindow(owner);
}
BENCHMARK(BM_ErrorDialogShow)->Unit(benchmark::kMicrosecond);

// Fills the list during WM_INITDIALOG, before the dialog is first shown. FALSE leaves other
// messages to the default handling.
INT_PTR FloorProc(HWND dialog, UINT message, WPARAM, LPARAM) {
  if (message != WM_INITDIALOG) return FALSE;
  HWND list = GetDlgItem(dialog, kList);
  for (int column = 0; column < 2; ++column) {
    std::u16string title = column ? u"Descripción" : u"Código";
    LVCOLUMNW entry{};
    entry.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    entry.cx = column ? 290 : 70;
    entry.pszText = title.data();
    entry.iSubItem = column;
    ListView_InsertColumn(list, column, &entry);
  }
  for (int row = 0; row < kErrors; ++row) {
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = row;
    item.pszText = g_session->codes[row].data();
    // Inserting sets only the first column; the description goes in as subitem 1 of the index
    // returned.
    const int index = ListView_InsertItem(list, &item);
    ListView_SetItemText(list, index, 1, g_session->descriptions[row].c_str());
  }
  return TRUE;
}

void BM_ErrorDialogShowFloor(benchmark::State& state) {
  zelvo::ui::testing::Recorder recorder;
  HWND owner = recorder.CreateTop(600, 400);
  EndAtOnce();
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        DialogBoxParamW(nullptr, MAKEINTRESOURCE(kErrorTemplate), owner, &FloorProc, 0));
  }
  ClearModalResponders();
  DestroyWindow(owner);
}
BENCHMARK(BM_ErrorDialogShowFloor)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  PinUiTestEnvironment();
  zelvo::ui::testing::PumpUntilIdle();
  CoInitialize(nullptr);
  int status = 0;
  {
    // The inner block destroys the session, and with it its COM pointers, before CoUninitialize
    // runs.
    Session session;
    g_session = &session;
    benchmark::Initialize(&argc, argv);
    // An unknown argument gives exit status 1 and runs no benchmark, but the shutdown below still
    // takes place.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
      status = 1;
    } else {
      benchmark::RunSpecifiedBenchmarks();
    }
    benchmark::Shutdown();
    g_session = nullptr;
  }
  CoUninitialize();
  return status;
}
