// The mouse over a view of 1,000 node boxes: one WM_MOUSEMOVE sent to the view's window runs
// the message path of the view (the tooltip's tool rectangle and relay, the leave tracking,
// the point in logical units, the frame's hit test, and when the object under the mouse
// changed, the old hot object drawn plain, the new one drawn hot and the tooltip's text built).
// Its floor is a plain QWidget that scans the same 1,000 rectangles for the same points, given
// through QCoreApplication::sendEvent.
//
// Creating each of the seven view controls by class identifier from the registered library,
// activating it in a host window and closing it, beside a plain child QWidget created, shown
// and deleted. Every iteration of both ends with the queue pumped until idle, so that what a
// creation posts is paid where it was made.
//
// The ratios of each subject to its floor are printed after the table.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QMouseEvent>
#include <QRect>
#include <QWidget>
#include <cstdio>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "frames/tests/fake_dgm_object.h"
#include "interfaces/zctldgm/zctldgm.h"
#include "platform/com/class_table.h"
#include "platform/com/com_runtime.h"
#include "platform/sys/text.h"
#include "platform/ui/ole_host.h"
#include "platform/ui/print.h"
#include "platform/ui/synthetic_input.h"
#include "platform/ui/testing/message_recorder.h"
#include "platform/ui/testing/ui_test_env.h"
#include "platform/ui/window.h"
#include "testing/registry_sandbox.h"
#include "viewcontrols/src/diagram_view.h"
#include "viewcontrols/src/view_control.h"
#include "viewcontrols/src/view_controls.h"
#include "viewcontrols/benchmarks/bench_support.h"

namespace {

using zctldgm_bench::MakeHost;

using zelvo::ui::testing::PumpUntilIdle;
using zelvo::zctldgm::BaseViewHandlers;
using zelvo::zctldgm::CZDiagramView;
using zelvo::zctldgm::CZViewControl;
using zelvo::zctldgm::ViewHandlers;
using zgraphic_test::FakeDgmObject;

// The benchmark view's grid: 25 columns of 40 rows, each box 60 x 20 centred in its 80 x 30
// cell, which fills a host window of 2000 x 1200 without scrolling.
constexpr int kColumns = 25;
constexpr int kRows = 40;
constexpr int kObjects = kColumns * kRows;
constexpr int kCellWidth = 80;
constexpr int kCellHeight = 30;
constexpr int kBoxWidth = 60;
constexpr int kBoxHeight = 20;
constexpr int kHostWidth = kColumns * kCellWidth;
constexpr int kHostHeight = kRows * kCellHeight;

/// The box of object i in the view's client area (and in logical units: no zoom, no scroll).
RECT BoxOf(int i) {
  const int left = (i % kColumns) * kCellWidth + (kCellWidth - kBoxWidth) / 2;
  const int top = (i / kColumns) * kCellHeight + (kCellHeight - kBoxHeight) / 2;
  return RECT{left, top, left + kBoxWidth, top + kBoxHeight};
}

/// The objects the benchmark view places, made once before its first paint.
std::vector<ComPtr<FakeDgmObject>>& GridObjects() {
  static std::vector<ComPtr<FakeDgmObject>> objects;
  return objects;
}

/// The view the benchmark view's class made last.
CZDiagramView*& LastBenchView() {
  static CZDiagramView* view = nullptr;
  return view;
}

// Selectable node boxes with centred labels, as the list views place them.
constexpr LONG kBoxFlags = 0x2 | 0x8 | 0x200 | 0x4000 | 0x2000 | 0x2000000;
// The same boxes taking drops, with drop marks before and after them.
constexpr LONG kDropBoxFlags = kBoxFlags | 0x10 | 0x20;
/// The flags of the boxes the next benchmark view places.
LONG g_box_flags = kBoxFlags;
/// The drag-overs the benchmark views were told of.
long g_drag_overs = 0;

HRESULT ArrangeBenchGrid(CZDiagramView& view, HDC dc) {
  ComPtr<IZGraphicFactory> factory;
  HRESULT hr = view.frame()->QueryInterface(IidOf<IZGraphicFactory>(), factory.OutVoid());
  if (FAILED(hr)) return hr;
  ComPtr<IZGraphicObjects> placed;
  hr = view.frame()->QueryInterface(IidOf<IZGraphicObjects>(), placed.OutVoid());
  if (FAILED(hr)) return hr;
  const std::vector<ComPtr<FakeDgmObject>>& objects = GridObjects();
  for (size_t i = 0; i < objects.size(); ++i) {
    RECT box = BoxOf(static_cast<int>(i));
    ComPtr<IZGraphicObject> made;
    hr = factory->CreateObject(dc, 1, &box, objects[i]->AsDgm(), VARIANT_FALSE, g_box_flags, made.Out());
    if (FAILED(hr)) return hr;
    hr = placed->Add(made.Get());
    if (FAILED(hr)) return hr;
  }
  view.SetDiagramSize(kHostWidth, kHostHeight);
  return S_OK;
}

constexpr CLSID CLSID_BenchGridView = MakeGuid("7C3E9A51-2D84-4F6B-A0C7-5E19B3D62F48");

/// A list view whose arrangement is the benchmark's grid, with the base's handlers otherwise.
struct BenchGridTraits {
  static constexpr CLSID kClassId = CLSID_BenchGridView;
  static constexpr CLSID kFrameClassId = CLSID_ZFrameList;
  static constexpr bool kObjectPage = true;
  static constexpr DWORD kHelpContext = 0;
  static const ViewHandlers& Handlers() {
    static const ViewHandlers handlers = [] {
      ViewHandlers h = BaseViewHandlers();
      h.arrange_objects = &ArrangeBenchGrid;
      return h;
    }();
    return handlers;
  }
  static HRESULT Construct(CZDiagramView& view) {
    LastBenchView() = &view;
    return S_OK;
  }
  // The drag-over of the tree views: drag scrolling, the hit tests of the drop marks and the
  // objects, the mark drawn hot and the last one drawn plain.
  static HRESULT DragOver(CZDiagramView& view, DWORD keys, POINTL point, DWORD* effect) {
    ++g_drag_overs;
    return zelvo::zctldgm::TreeDragOver(view, keys, point, effect);
  }
};

HRESULT CreateBenchGridView(IUnknown* outer, REFIID riid, void** out) {
  return CZViewControl<BenchGridTraits>::CreateInstance(outer, riid, out);
}

constexpr ClassEntry kBenchClasses[] = {
    {.clsid = &CLSID_BenchGridView, .description = u"Benchmark Grid View", .create = &CreateBenchGridView},
};

/// Something to attach: a diagram of no class that offers no events and refuses locks.
// A diagram with nothing in it but its workspace-events point, so that the view takes drops.
class BareDiagram final : public ComObject<BareDiagram, IZDiagram, IConnectionPointContainer> {
 public:
  BareDiagram() : events_(GetControllingUnknown(), DIID__IZIOEvents, CookiePolicy::kFirstFree) {}
  std::span<ConnectionPoint* const> ConnectionPoints() { return {&events_point_, 1}; }
  HRESULT STDMETHODCALLTYPE get__Default(BSTR* value) override { return get_Name(value); }
  HRESULT STDMETHODCALLTYPE get_Workspace(IZWorkspace** value) override { return Nothing(value); }
  HRESULT STDMETHODCALLTYPE putref_Workspace(IZWorkspace*) override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE get_Open(BSTR* value) override { return get_Name(value); }
  HRESULT STDMETHODCALLTYPE get_Name(BSTR* value) override {
    *value = SysAllocString(u"Bench");
    return *value ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE get_State(BSTR* value) override { return Nothing(value); }
  HRESULT STDMETHODCALLTYPE get_Root(IZDgmObject** value) override { return Nothing(value); }
  HRESULT STDMETHODCALLTYPE CreateFromObject(IZObject*, IZObjects*, IZQLItem*) override {
    return E_UNEXPECTED;
  }
  HRESULT STDMETHODCALLTYPE ReLoad() override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE Clone(IZDiagram**) override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE Close() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Flush() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Abort() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE DiagramLock(LONG, LONG*, LONG*) override { return E_FAIL; }
  HRESULT STDMETHODCALLTYPE DiagramUnlock(LONG) override { return E_FAIL; }

 private:
  template <class T>
  static HRESULT Nothing(T** value) {
    *value = nullptr;
    return S_FALSE;
  }
  ConnectionPoint events_;
  ConnectionPoint* events_point_ = &events_;
};

/// The points of the moves: for each of 24 objects spread over the grid, the middle of its
/// box (a new object: it is drawn hot and the tooltip's text is built), another point of the
/// same box (the same object: nothing changes) and the gap to the right of the box (nothing
/// there: the object is drawn plain again and the tooltip hides).
std::vector<POINT> MovePath() {
  std::vector<POINT> path;
  for (int k = 0; k < 24; ++k) {
    // Steps coprime with the grid's sides visit columns and rows all over it; the last column
    // and row are left out so that the gap to the right stays inside the window.
    const int column = (k * 7) % (kColumns - 1), row = (k * 11) % (kRows - 1);
    const RECT box = BoxOf(row * kColumns + column);
    const LONG middle_y = (box.top + box.bottom) / 2;
    path.push_back(POINT{(box.left + box.right) / 2, middle_y});
    path.push_back(POINT{box.left + 5, box.top + 3});
    path.push_back(POINT{box.right + (kCellWidth - kBoxWidth) / 2, middle_y});
  }
  return path;
}

LPARAM PointParam(POINT point) {
  return MAKELPARAM(static_cast<WORD>(point.x), static_cast<WORD>(point.y));
}

/// The benchmark view hosted in a window of 2000 x 1200 with a diagram attached, laid out by
/// its first paint, with the mouse taken to be over it.
struct MoveScene {
  HWND host = nullptr;
  ComPtr<ControlSite> site;
  CZDiagramView* view = nullptr;
  HWND window = nullptr;
  std::vector<POINT> path = MovePath();
  int boxes_hit = 0;    // the points of the path over a box
  int rebuilds = 0;     // the moves of the path that change the tooltip's object
  int hot_changes = 0;  // the moves of the path that change the hot object
  std::string error;    // empty when the scene is ready
  LONG flags;           // the boxes' flags

  explicit MoveScene(LONG box_flags = kBoxFlags) : flags(box_flags) {
    g_box_flags = flags;
    for (int i = 0; i < kObjects; ++i) {
      GridObjects().push_back(FakeDgmObject::Make(u"Objeto " + Utf8ToUtf16(std::to_string(i))));
    }
    host = MakeHost(kHostWidth, kHostHeight);
    LastBenchView() = nullptr;
    if (!host ||
        FAILED(ControlSite::Create(CLSID_BenchGridView, host, RECT{0, 0, kHostWidth, kHostHeight}, &site)) ||
        !LastBenchView()) {
      error = "the benchmark view could not be hosted";
      return;
    }
    view = LastBenchView();
    window = site->ControlWindow();
    ComPtr<BareDiagram> diagram;
    if (FAILED(BareDiagram::Create(&diagram)) || FAILED(view->putref_Diagram(diagram.Get()))) {
      error = "no diagram could be attached";
      return;
    }
    PumpUntilIdle();
    LONG width = 0;
    view->get_DiagramWidth(&width);
    if (view->HasOption(zelvo::zctldgm::kOptionArrangePending) || width != kHostWidth) {
      error = "the first paint did not lay the view out";
      return;
    }
    // The mouse enters the window as a user's would, so that the leave tracking of each move
    // finds it there and posts nothing.
    SyntheticMouseMove(window, path.back().x, path.back().y);
    PumpUntilIdle();
    // One pass over the path: what each move finds, to compare with the floor.
    IZGraphicObject* previous = view->tooltip().current();
    IZGraphicObject* previous_hot = view->hot_object();
    for (POINT point : path) {
      SendMessageW(window, WM_MOUSEMOVE, 0, PointParam(point));
      IZGraphicObject* current = view->tooltip().current();
      boxes_hit += current != nullptr;
      rebuilds += current != nullptr && current != previous;
      hot_changes += view->hot_object() != previous_hot;
      previous = current;
      previous_hot = view->hot_object();
    }
    if (boxes_hit != static_cast<int>(path.size() * 2 / 3)) error = "the view's hit test missed boxes";
  }
  ~MoveScene() {
    if (site) site->Close();
    site = nullptr;
    if (host) DestroyWindow(host);
    PumpUntilIdle();
    GridObjects().clear();
  }
  MoveScene(const MoveScene&) = delete;
  MoveScene& operator=(const MoveScene&) = delete;
};

/// What the benchmarks share: the registry with the libraries the views create, and the
/// hosted view, made by the first benchmark that wants it.
struct Session {
  zelvo::testing::RegistrySandbox sandbox;
  HRESULT registered = S_OK;
  std::unique_ptr<MoveScene> scene;

  Session() {
    for (const char* library :
         {ZERROR_PATH, ZCOMMON_PATH, ZIO_PATH, ZXMLDGM_PATH, ZDIAGRAM_PATH, ZGRAPHIC_PATH, ZCTLDGM_PATH}) {
      if (HRESULT hr = sandbox.RegisterLibrary(library); FAILED(hr)) registered = hr;
    }
    RegisterBuiltinClasses(kBenchClasses);
  }
  /// The scene with boxes of flags, made anew when the last one had others.
  MoveScene& Scene(LONG flags = kBoxFlags) {
    if (scene && scene->flags != flags) scene.reset();
    if (!scene) scene = std::make_unique<MoveScene>(flags);
    return *scene;
  }
};

Session* g_session = nullptr;

void BM_ViewMouseMove(benchmark::State& state) {
  MoveScene& scene = g_session->Scene();
  if (!scene.error.empty()) {
    state.SkipWithError(scene.error.c_str());
    return;
  }
  std::vector<LPARAM> points;
  for (POINT point : scene.path) points.push_back(PointParam(point));
  size_t next = 0;
  for (auto _ : state) {
    SendMessageW(scene.window, WM_MOUSEMOVE, 0, points[next]);
    if (++next == points.size()) next = 0;
  }
  const double moves = static_cast<double>(scene.path.size());
  state.counters["over_boxes"] = scene.boxes_hit / moves;
  state.counters["rebuilds"] = scene.rebuilds / moves;
  state.counters["hot_changes"] = scene.hot_changes / moves;
  // The moves should post nothing (a leave, a repaint) that the loop would leave to pile up.
  MSG msg;
  state.counters["left_queued"] = PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE) ? 1 : 0;
  PumpUntilIdle();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ViewMouseMove)->Unit(benchmark::kMicrosecond);

/// One drag-over through the layer's drag loop: a box pressed and dragged over the view, the
/// pointer going from the middle of one box to the next (each drag-over tests the scroll band,
/// hits the box, draws it as the drop target and draws the last one plain), then Esc. The time
/// of a drag-over is the iteration's over the drag-overs the view was told of.
void BM_ViewDragOver(benchmark::State& state) {
  MoveScene& scene = g_session->Scene(kDropBoxFlags);
  if (!scene.error.empty()) {
    state.SkipWithError(scene.error.c_str());
    return;
  }
  constexpr int kMoves = 200;
  std::vector<POINT> path;
  for (int k = 0; k < kMoves; ++k) {
    // Boxes of the middle rows, away from the scroll band along the edges.
    const RECT box = BoxOf(kColumns * (5 + k % 30) + 2 + k % 20);
    path.push_back(POINT{(box.left + box.right) / 2, (box.top + box.bottom) / 2});
  }
  // Presses alternate between two boxes, so that no two make a double click.
  POINT starts[2];
  for (int i = 0; i < 2; ++i) {
    const RECT pressed = BoxOf(kColumns * 3 + 3 + 4 * i);
    starts[i] = POINT{(pressed.left + pressed.right) / 2, (pressed.top + pressed.bottom) / 2};
  }
  long overs = 0;
  static int presses = 0;
  for (auto _ : state) {
    const long before = g_drag_overs;
    const POINT start = starts[presses++ % 2];
    PumpUntilIdle();
    SyntheticMouseDown(scene.window, start.x, start.y);
    PumpUntilIdle();
    SyntheticMouseMove(scene.window, start.x + GetSystemMetrics(SM_CXDRAG) + 5, start.y);
    for (POINT point : path) SyntheticMouseMove(scene.window, point.x, point.y);
    SyntheticKeyPress(VK_ESCAPE);
    SyntheticMouseUp(scene.window, path.back().x, path.back().y);
    PumpUntilIdle();
    overs += g_drag_overs - before;
  }
  if (overs < static_cast<long>(state.iterations()) * kMoves) {
    state.SkipWithError("the drag loop did not deliver every move to the view");
    return;
  }
  state.counters["drag_overs"] = static_cast<double>(overs) / static_cast<double>(state.iterations());
  state.counters["us_per_DragOver"] =
      benchmark::Counter(static_cast<double>(overs), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ViewDragOver)->UseRealTime()->Unit(benchmark::kMillisecond);

/// The floor of a move: a widget whose move handler finds the first of the boxes that holds
/// the point.
class BoxScanWidget final : public QWidget {
 public:
  BoxScanWidget() {
    for (int i = 0; i < kObjects; ++i) {
      const RECT box = BoxOf(i);
      boxes_.emplace_back(box.left, box.top, box.right - box.left, box.bottom - box.top);
    }
    setMouseTracking(true);
    resize(kHostWidth, kHostHeight);
  }
  int hits() const { return hits_; }

 protected:
  void mouseMoveEvent(QMouseEvent* event) override {
    const QPoint at = event->position().toPoint();
    for (const QRect& box : boxes_) {
      if (box.contains(at)) {
        ++hits_;
        break;
      }
    }
  }

 private:
  std::vector<QRect> boxes_;
  int hits_ = 0;
};

void BM_ViewMouseMoveFloor(benchmark::State& state) {
  BoxScanWidget widget;
  widget.show();
  PumpUntilIdle();
  std::vector<QPointF> points;
  for (POINT point : MovePath()) points.emplace_back(point.x, point.y);
  size_t next = 0;
  for (auto _ : state) {
    QMouseEvent event(QEvent::MouseMove, points[next], points[next], Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &event);
    if (++next == points.size()) next = 0;
  }
  state.counters["over_boxes"] = static_cast<double>(widget.hits()) / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ViewMouseMoveFloor)->Unit(benchmark::kMicrosecond);

// ---- Repainting the view: the whole window, and a 200 x 200 part of it (the bitmap of the clip
// box, its fill, the frame's drawing, the copy), beside QPainter drawing the same boxes' labels
// into an image of the window's size.

void BM_ViewPaint(benchmark::State& state) {
  MoveScene& scene = g_session->Scene();
  if (!scene.error.empty()) {
    state.SkipWithError(scene.error.c_str());
    return;
  }
  const RECT part{400, 300, 600, 500};
  const RECT* area = state.range(0) == 0 ? nullptr : &part;
  for (auto _ : state) {
    InvalidateRect(scene.window, area, FALSE);
    UpdateWindow(scene.window);
  }
  state.SetLabel(area ? "200 x 200" : "whole window");
}
BENCHMARK(BM_ViewPaint)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_ViewPaintFloor(benchmark::State& state) {
  QImage image(kHostWidth, kHostHeight, QImage::Format_ARGB32_Premultiplied);
  QFont font(QStringLiteral("Arial"));
  font.setPixelSize(11);
  std::vector<std::pair<QRect, QString>> labels;
  for (int i = 0; i < kObjects; ++i) {
    const RECT box = BoxOf(i);
    labels.emplace_back(QRect(box.left, box.top, box.right - box.left, box.bottom - box.top),
                        QStringLiteral("Objeto %1").arg(i));
  }
  for (auto _ : state) {
    QPainter painter(&image);
    painter.fillRect(image.rect(), Qt::white);
    painter.setFont(font);
    for (const auto& [box, text] : labels) painter.drawText(box, Qt::AlignCenter, text);
    painter.end();
    benchmark::DoNotOptimize(image.constBits());
  }
}
BENCHMARK(BM_ViewPaintFloor)->Unit(benchmark::kMicrosecond);

// ---- Printing the view to the PDF file printer at 600 dots per inch, beside drawing the same
// pages (the labels at the printer's scale) into an image of the printer's page size.

std::string PrintPath() { return UiTestOutputDir() + "/benchmark_print.pdf"; }

void BM_ViewPrint(benchmark::State& state) {
  MoveScene& scene = g_session->Scene();
  if (!scene.error.empty()) {
    state.SkipWithError(scene.error.c_str());
    return;
  }
  ComPtr<IPrint> print;
  if (FAILED(static_cast<IZViewDiagram*>(scene.view)->QueryInterface(IidOf<IPrint>(), print.OutVoid()))) {
    state.SkipWithError("the view does not print");
    return;
  }
  const std::u16string port = Utf8ToUtf16(PrintPath());
  DEVMODEW mode{};
  mode.dmSize = sizeof(mode);
  mode.dmFields = DM_PRINTQUALITY;
  mode.dmPrintQuality = 600;
  for (auto _ : state) {
    DVTARGETDEVICE* target = CreateTargetDevice(kPrintDriverName, kPdfPrinterName, port.c_str(), &mode);
    LONG printed = 0, last = 0;
    const HRESULT hr = print->Print(0, &target, nullptr, nullptr, nullptr, 1, &printed, &last);
    CoTaskMemFree(target);
    if (FAILED(hr)) {
      state.SkipWithError("printing failed");
      return;
    }
  }
}
BENCHMARK(BM_ViewPrint)->Unit(benchmark::kMicrosecond);

void BM_ViewPrintFloor(benchmark::State& state) {
  // Letter at 600 dots per inch; the diagram at 600/96 over pages of 3,750 x 4,875 pixels of cells.
  constexpr int kPageWidth = 5100, kPageHeight = 6600, kUsedWidth = 3750, kUsedHeight = 4875;
  constexpr double kScale = 600.0 / 96;
  const int bands = (static_cast<int>(kHostWidth * kScale) + kUsedWidth - 1) / kUsedWidth;
  const int rows = (static_cast<int>(kHostHeight * kScale) + kUsedHeight - 1) / kUsedHeight;
  QImage page(kPageWidth, kPageHeight, QImage::Format_RGB32);
  QFont font(QStringLiteral("Arial"));
  font.setPixelSize(static_cast<int>(11 * kScale));
  std::vector<std::pair<QRectF, QString>> labels;
  for (int i = 0; i < kObjects; ++i) {
    const RECT box = BoxOf(i);
    labels.emplace_back(QRectF(box.left * kScale, box.top * kScale, (box.right - box.left) * kScale,
                               (box.bottom - box.top) * kScale),
                        QStringLiteral("Objeto %1").arg(i));
  }
  for (auto _ : state) {
    for (int band = 0; band < bands; ++band) {
      for (int row = 0; row < rows; ++row) {
        QPainter painter(&page);
        painter.fillRect(page.rect(), Qt::white);
        painter.setFont(font);
        painter.translate(-band * kUsedWidth, -row * kUsedHeight);
        for (const auto& [box, text] : labels) painter.drawText(box, Qt::AlignCenter, text);
      }
    }
    benchmark::DoNotOptimize(page.constBits());
  }
}
BENCHMARK(BM_ViewPrintFloor)->Unit(benchmark::kMicrosecond);

struct ControlKind {
  const CLSID* clsid;
  const char* name;
};
/// The seven controls of the library, by the argument of BM_ViewControlCreate.
constexpr ControlKind kControls[] = {
    {&CLSID_ZViewDgmTable, "ZViewDgmTable"},         {&CLSID_ZViewDgmActivity, "ZViewDgmActivity"},
    {&CLSID_ZViewDgmFlowChart, "ZViewDgmFlowChart"}, {&CLSID_ZViewDgmSearch, "ZViewDgmSearch"},
    {&CLSID_ZViewDgmFolder, "ZViewDgmFolder"},       {&CLSID_ZViewDgmHierarchical, "ZViewDgmHierarchical"},
    {&CLSID_ZViewDgmMatrix, "ZViewDgmMatrix"},
};
constexpr int kCreateHostWidth = 640;
constexpr int kCreateHostHeight = 480;
constexpr RECT kControlPlace{0, 0, 600, 400};

void BM_ViewControlCreate(benchmark::State& state) {
  const ControlKind& kind = kControls[state.range(0)];
  state.SetLabel(kind.name);
  if (FAILED(g_session->registered)) {
    state.SkipWithError("a library could not be registered");
    return;
  }
  HWND host = MakeHost(kCreateHostWidth, kCreateHostHeight);
  for (auto _ : state) {
    ComPtr<ControlSite> site;
    if (FAILED(ControlSite::Create(*kind.clsid, host, kControlPlace, &site)) || !site->ControlWindow()) {
      state.SkipWithError("the control could not be created and activated");
      break;
    }
    site->Close();
    site = nullptr;
    PumpUntilIdle();
  }
  DestroyWindow(host);
  PumpUntilIdle();
}
BENCHMARK(BM_ViewControlCreate)
    ->DenseRange(0, static_cast<int>(std::size(kControls)) - 1)
    ->Unit(benchmark::kMicrosecond);

void BM_ViewControlCreateFloor(benchmark::State& state) {
  QWidget parent;
  parent.resize(kCreateHostWidth, kCreateHostHeight);
  parent.show();
  PumpUntilIdle();
  for (auto _ : state) {
    auto* child = new QWidget(&parent);
    child->setGeometry(kControlPlace.left, kControlPlace.top, kControlPlace.right - kControlPlace.left,
                       kControlPlace.bottom - kControlPlace.top);
    child->show();
    delete child;
    PumpUntilIdle();
  }
}
BENCHMARK(BM_ViewControlCreateFloor)->Unit(benchmark::kMicrosecond);

/// The console table, then each subject's time over its floor's (mean real times, or the mean
/// of repetitions).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal, so that a saved run reads plainly.
  RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const bool counted = run.run_type == Run::RT_Iteration || run.aggregate_name == "mean";
      if (!counted || run.error_occurred) continue;
      const std::string& args = run.run_name.args;
      // In microseconds, whatever unit the run reports in.
      microseconds_[run.run_name.function_name + (args.empty() ? "" : "/" + args)] =
          run.GetAdjustedRealTime() * 1e6 / benchmark::GetTimeUnitMultiplier(run.time_unit);
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    PrintRatio("BM_ViewMouseMove", "BM_ViewMouseMoveFloor", "a mouse move over 1,000 boxes");
    PrintRatio("BM_ViewPaint/0", "BM_ViewPaintFloor", "a whole repaint of 1,000 boxes");
    PrintRatio("BM_ViewPaint/1", "BM_ViewPaint/0", "a 200 x 200 repaint against a whole one");
    PrintRatio("BM_ViewPrint", "BM_ViewPrintFloor", "printing 1,000 boxes to PDF at 600 dpi");
    for (const char* kind : {"0", "1"}) {
      const std::string what = std::string(kind) == "0" ? "a repaint of a tree of " : "a repaint of a list of ";
      for (const char* count : {"1000", "10000"}) {
        const std::string args = std::string("/") + kind + "/" + count;
        PrintRatio("BM_ViewRepaint" + args, "BM_ViewRepaintFloor" + args, what + count);
      }
      PrintRatio(std::string("BM_ViewRepaint/") + kind + "/10000", std::string("BM_ViewRepaint/") + kind + "/1000",
                 what + "10000 against 1000");
    }
    for (size_t i = 0; i < std::size(kControls); ++i) {
      PrintRatio("BM_ViewControlCreate/" + std::to_string(i), "BM_ViewControlCreateFloor",
                 std::string(kControls[i].name) + " created, activated and closed");
    }
    // The kinds of view's own runs: each X (or X/args) over XFloor (or XFloor/args, else XFloor).
    for (const auto& [name, time] : microseconds_) {
      if (name.starts_with("BM_View") || name.find("Floor") != std::string::npos) continue;
      const size_t slash = name.find('/');
      const std::string function = name.substr(0, slash);
      const std::string args = slash == std::string::npos ? "" : name.substr(slash);
      if (microseconds_.contains(function + "Floor" + args)) {
        PrintRatio(name, function + "Floor" + args, name);
      } else {
        PrintRatio(name, function + "Floor", name);
      }
    }
  }

 private:
  void PrintRatio(const std::string& subject, const std::string& floor, const std::string& what) {
    const auto s = microseconds_.find(subject), f = microseconds_.find(floor);
    if (s == microseconds_.end() || f == microseconds_.end() || f->second <= 0) return;
    std::printf("%-52s %10.2f us, floor %8.2f us, ratio %6.1f\n", what.c_str(), s->second, f->second,
                s->second / f->second);
  }
  std::map<std::string, double> microseconds_;
};

}  // namespace

int main(int argc, char** argv) {
  PinUiTestEnvironment();
  // The layer makes the application object on its first look at the queue; the floors use it.
  PumpUntilIdle();
  CoInitialize(nullptr);
  int status = 0;
  {
    Session session;
    g_session = &session;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
      status = 1;
    } else {
      RatioReporter reporter;
      benchmark::RunSpecifiedBenchmarks(&reporter);
    }
    benchmark::Shutdown();
    session.scene.reset();
    g_session = nullptr;
  }
  CoUninitialize();
  return status;
}
