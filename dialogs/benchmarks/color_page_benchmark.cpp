// ZColorPage's Apply over 200 cells of a table seeded on the stand-in, a new fill colour chosen
// in its stock page each run, beside its floor: IZLayout::put_FillColor on the same 200 cells
// and one Flush of the workspace.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "common/shared/zshared.h"
#include "dialogs/benchmarks/benchmark_support.h"
#include "dialogs/src/property_sheet.h"
#include "interfaces/zcontrol/zcontrol_dispatch.h"
#include "platform/ui/controls.h"
#include "platform/ui/property_frame.h"
#include "platform/ui/testing/message_recorder.h"

namespace {

using zcontrol_benchmark::StandInSession;
using zelvo::kbserver::IdFromName;
using zelvo::kbserver::SampleId;

constexpr int kRows = 20;
constexpr int kColumns = 10;
// Two colours of the stock page, "Red" and "Magenta"; the floor puts the same values.
constexpr int kFirstChoice = kColorPageColorFirstId + 4;
constexpr int kSecondChoice = kColorPageColorFirstId + 5;
constexpr OLE_COLOR kFirstColour = 0x000080;
constexpr OLE_COLOR kSecondColour = 0x800080;
// The library's error dialog, which a failed Apply shows.
constexpr int kErrorDialog = 247;

/// The stand-in with a table of 20 by 10 cells like the sample's table of rates, its cells as
/// diagram objects and their property objects.
struct TableSession : StandInSession {
  std::vector<ComPtr<IZDgmObject>> cells;
  std::vector<ComPtr<IUnknown>> properties;

  TableSession() {
    auto like = server.Find(SampleId("dc.tarifas"), zelvo::kbserver::kAdminStateId);
    if (!like) {
      error = "no sample table";
      return;
    }
    std::string content = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TABLE>";
    for (int row = 0; row < kRows; ++row) {
      content += "<TR>";
      for (int column = 0; column < kColumns; ++column)
        content += "<TD>" + std::to_string(row * kColumns + column) + "</TD>";
      content += "</TR>";
    }
    content += "</TABLE>";
    zelvo::kbserver::ObjectRecord record = *like;
    record.id = IdFromName("bench.tabla");
    record.SetUtf8(ZPart::kName, "Tabla de prueba");
    record.SetBytes(ZPart::kContent, content);
    server.Seed(record);
    if (!Open()) return;
    ComPtr<IZDgmObject> table = Root(CLSID_ZDgmTable, IdFromName("bench.tabla"));
    for (const auto& row : Children(table.Get())) {
      for (const auto& cell : Children(row.Get())) cells.push_back(cell);
    }
    if (cells.size() != kRows * kColumns) {
      error = "the table has " + std::to_string(cells.size()) + " cells";
      return;
    }
    std::vector<CLSID> pages;
    if (FAILED(zelvo::zcontrol::ZBuildSheet(Collection(cells).Get(), static_cast<LONG>(cells.size()),
                                            &properties, &pages)))
      error = "no property objects";
  }
};

// Kept to the end of the process: its objects live in libraries the runtime lets go of when
// main uninitialises it.
TableSession* TheTable() {
  static TableSession* session = new TableSession();
  return session;
}

void BM_ColorPageApply(benchmark::State& state) {
  TableSession* session = TheTable();
  if (!session->Ready(state)) return;
  zelvo::ui::testing::Recorder recorder;
  HWND owner = recorder.CreateTop(600, 400);
  ComPtr<IPropertyPage> page;
  CoCreateInstance(CLSID_ZColorPage, nullptr, CLSCTX_INPROC_SERVER, IidOf<IPropertyPage>(), page.OutVoid());
  std::vector<IUnknown*> raw;
  for (auto& property : session->properties) raw.push_back(property.Get());
  RECT area{0, 0, 400, 300};
  if (!page || FAILED(page->SetObjects(static_cast<ULONG>(raw.size()), raw.data())) ||
      FAILED(page->Activate(owner, &area, TRUE))) {
    state.SkipWithError("the colour page could not be shown");
    DestroyWindow(owner);
    return;
  }
  HWND stock = nullptr;
  EnumChildWindows(
      owner,
      [](HWND window, LPARAM data) -> BOOL {
        if (GetDlgCtrlID(window) != kFirstChoice) return TRUE;
        *reinterpret_cast<HWND*>(data) = GetParent(window);
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&stock));
  if (!stock) {
    state.SkipWithError("the stock page's colour choice was not found");
    page->Deactivate();
    DestroyWindow(owner);
    return;
  }
  // A failed Apply shows its error: answered so that the run ends instead of waiting.
  RespondToDialog(kErrorDialog, [](HWND dialog) { EndDialog(dialog, IDOK); });
  bool second = false;
  for (auto _ : state) {
    // One new fill colour chosen in the stock page, then the page applies it to every cell.
    const int choice = (second = !second) ? kSecondChoice : kFirstChoice;
    SendMessageW(stock, WM_COMMAND, MAKEWPARAM(choice, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(stock, choice)));
    if (FAILED(page->Apply())) {
      state.SkipWithError("Apply failed");
      break;
    }
  }
  ClearModalResponders();
  // The last cell has the colour last chosen.
  OLE_COLOR last = 0;
  ComPtr<IZLayout> layout;
  if (!state.error_occurred() &&
      (FAILED(session->cells.back()->QueryInterface(IidOf<IZLayout>(), layout.OutVoid())) ||
       FAILED(layout->get_FillColor(&last)) || last != (second ? kSecondColour : kFirstColour)))
    state.SkipWithError("the cells do not have the colour chosen");
  page->Deactivate();
  DestroyWindow(owner);
}
BENCHMARK(BM_ColorPageApply)->Unit(benchmark::kMillisecond);

void BM_ColorPageApplyFloor(benchmark::State& state) {
  TableSession* session = TheTable();
  if (!session->Ready(state)) return;
  std::vector<ComPtr<IZLayout>> layouts;
  for (const auto& cell : session->cells) {
    ComPtr<IZLayout> layout;
    if (FAILED(cell->QueryInterface(IidOf<IZLayout>(), layout.OutVoid()))) {
      state.SkipWithError("a cell without layout");
      return;
    }
    layouts.push_back(layout);
  }
  bool second = false;
  for (auto _ : state) {
    const OLE_COLOR colour = (second = !second) ? kSecondColour : kFirstColour;
    for (const auto& layout : layouts) layout->put_FillColor(colour);
    if (FAILED(session->workspace->Flush())) {
      state.SkipWithError("Flush failed");
      break;
    }
  }
}
BENCHMARK(BM_ColorPageApplyFloor)->Unit(benchmark::kMillisecond);

}  // namespace
