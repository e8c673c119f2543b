// Filling a report list view with 10,000 rows of three columns through LVM_INSERTITEM and
// LVM_SETITEMTEXT (each message through the procedure, LVN_INSERTITEM to the parent), beside the
// same rows put straight into the list view's Qt model shown by the same kind of Qt view (the
// floor of the work: the rows stored and the view told).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTreeView>
#include <string>
#include <vector>

#include "platform/ui/controls/src/list_view_model.h"
#include "platform/ui/list_view.h"

namespace {

constexpr int kRows = 10000;

void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

struct RowTexts {
  std::vector<std::u16string> name, kind, detail;
  RowTexts() {
    for (int i = 0; i < kRows; ++i) {
      std::u16string n;
      for (char c : std::to_string(i)) n += static_cast<char16_t>(c);
      name.push_back(u"Objeto " + n);
      kind.push_back(u"Documento");
      detail.push_back(u"Modificado el 14/12/2026 por usuario " + n);
    }
  }
};

const RowTexts& Texts() {
  static const RowTexts texts;
  return texts;
}

HWND MakeParent() {
  static bool registered = false;
  if (!registered) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &DefWindowProcW;
    wc.lpszClassName = u"ZBenchListParent";
    registered = RegisterClassExW(&wc) != 0;
  }
  return CreateWindowExW(0, u"ZBenchListParent", u"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 500, 400,
                         nullptr, nullptr, nullptr, nullptr);
}

void BM_ListViewFillByMessages(benchmark::State& state) {
  const RowTexts& texts = Texts();
  HWND parent = MakeParent();
  HWND list = CreateWindowExW(0, WC_LISTVIEWW, u"", WS_CHILD | WS_VISIBLE | LVS_REPORT, 0, 0, 480, 380,
                              parent, reinterpret_cast<HMENU>(1), nullptr, nullptr);
  for (int c = 0; c < 3; ++c) {
    LVCOLUMNW column{};
    column.mask = LVCF_WIDTH | LVCF_TEXT;
    column.cx = 150;
    column.pszText = const_cast<LPWSTR>(u"Columna");
    ListView_InsertColumn(list, c, &column);
  }
  Pump();
  for (auto _ : state) {
    for (int i = 0; i < kRows; ++i) {
      LVITEMW item{};
      item.mask = LVIF_TEXT | LVIF_PARAM;
      item.iItem = i;
      item.pszText = const_cast<LPWSTR>(texts.name[i].c_str());
      item.lParam = i;
      int row = static_cast<int>(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
      ListView_SetItemText(list, row, 1, texts.kind[i].c_str());
      ListView_SetItemText(list, row, 2, texts.detail[i].c_str());
    }
    Pump();  // the view lays the rows out and paints
    state.PauseTiming();
    ListView_DeleteAllItems(list);
    Pump();
    state.ResumeTiming();
  }
  DestroyWindow(parent);
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ListViewFillByMessages)->Unit(benchmark::kMillisecond);

void BM_ListModelFillDirect(benchmark::State& state) {
  const RowTexts& texts = Texts();
  HWND parent = MakeParent();  // for the same Qt event loop and a window on the screen
  zelvo::ui::ListModel model;
  for (int c = 0; c < 3; ++c) model.InsertColumn(c, zelvo::ui::ListColumn{c, LVCFMT_LEFT, -1});
  QTreeView view;
  view.setRootIsDecorated(false);
  view.setUniformRowHeights(true);
  view.setModel(&model);
  view.resize(480, 380);
  view.show();
  Pump();
  for (auto _ : state) {
    for (int i = 0; i < kRows; ++i) {
      zelvo::ui::ListRow row;
      row.texts.resize(1);
      row.texts[0] = texts.name[i];
      row.param = i;
      int at = model.InsertRow(i, std::move(row));
      model.SetText(at, 1, texts.kind[i]);
      model.SetText(at, 2, texts.detail[i]);
    }
    Pump();
    state.PauseTiming();
    model.Clear();
    Pump();
    state.ResumeTiming();
  }
  DestroyWindow(parent);
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ListModelFillDirect)->Unit(benchmark::kMillisecond);

}  // namespace
