// One pointer move of a drag over a view of 1,000 nodes, as DoDragDrop's loop delivers it: the
// synthetic move taken from the queue, the source asked, the view's drop target hit-testing
// the pointer against every node and moving its drop mark (erased on the old node, drawn on the
// new one through a context on the window), the feedback cursor, and what was drawn shown on
// the window's widget. Every move lands on another node. Beside it, the floor of the work: the
// same hit test and the same mark erased and drawn with QPainter on an image of the view's
// size.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <vector>

#include "platform/com/com_object.h"
#include "platform/ui/drag_drop.h"
#include "platform/ui/gdi.h"
#include "platform/ui/synthetic_input.h"
#include "platform/ui/testing/message_recorder.h"
#include "platform/ui/testing/sample_frame.h"
#include "platform/ui/testing/sample_printout.h"
#include "platform/ui/window.h"
#include "platform/ui/zicons.h"

namespace {

constexpr int kNodes = 1000;
constexpr int kColumns = 25;
// The view's client area: a diagram window of a desktop, showing the nodes of its top left.
constexpr int kViewWidth = 1280;
constexpr int kViewHeight = 800;

/// The rectangles of the view's nodes, in its client coordinates.
std::vector<RECT> NodeRects() {
  std::vector<RECT> rects;
  rects.reserve(kNodes);
  for (int i = 0; i < kNodes; ++i) rects.push_back(SampleNodeAt(i, kColumns, nullptr).rect);
  return rects;
}

/// The node under the point, or -1: every rectangle is looked at, as a view without a spatial
/// index does; the last one drawn wins.
int HitTest(const std::vector<RECT>& nodes, POINT at) {
  for (int i = static_cast<int>(nodes.size()); i-- > 0;)
    if (PtInRect(&nodes[i], at)) return i;
  return -1;
}

/// The drop mark of a node: a dotted rectangle just outside its box.
RECT MarkOf(const RECT& node) {
  return RECT{node.left - 3, node.top - 3, node.right - 2, node.bottom - 1};
}

/// Ctrl copies, Ctrl and Shift link, anything else moves.
DWORD EffectForKeys(DWORD keys) {
  if ((keys & MK_CONTROL) && (keys & MK_SHIFT)) return DROPEFFECT_LINK;
  if (keys & MK_CONTROL) return DROPEFFECT_COPY;
  return DROPEFFECT_MOVE;
}

/// The centres of the nodes the view shows whole, row by row, each row the other way round from
/// the last, so that the pointer sweeps from node to neighbouring node.
std::vector<POINT> PointerPath(const std::vector<RECT>& nodes) {
  std::vector<std::vector<POINT>> rows;
  for (int i = 0; i < kNodes; ++i) {
    const RECT& r = nodes[i];
    if (r.right > kViewWidth || r.bottom > kViewHeight) continue;
    const size_t row = static_cast<size_t>(i / kColumns);
    if (rows.size() <= row) rows.resize(row + 1);
    rows[row].push_back(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
  }
  std::vector<POINT> path;
  for (size_t row = 0; row < rows.size(); ++row) {
    if (row % 2) std::reverse(rows[row].begin(), rows[row].end());
    path.insert(path.end(), rows[row].begin(), rows[row].end());
  }
  return path;
}

/// The nodes the view paints.
const SamplePicture* g_picture = nullptr;

LRESULT ViewProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_PAINT) {
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(window, &paint);
    if (g_picture) g_picture->draw(dc);
    EndPaint(window, &paint);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

/// A top-level frame with the view filling its client area, painted.
struct ViewWindows {
  HFONT font = CreateFontW(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, u"Arial");
  SamplePicture picture = SampleNodePicture(kNodes, kColumns, font, GetZIcon(".prj", TRUE));
  HWND frame = nullptr;
  HWND view = nullptr;
  ViewWindows() {
    g_picture = &picture;
    static const bool registered = [] {
      WNDCLASSEXW frame_class{};
      frame_class.cbSize = sizeof frame_class;
      frame_class.lpfnWndProc = &DefWindowProcW;
      frame_class.lpszClassName = u"ZBenchDragFrame";
      WNDCLASSEXW view_class{};
      view_class.cbSize = sizeof view_class;
      view_class.lpfnWndProc = &ViewProcedure;
      view_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
      view_class.lpszClassName = u"ZBenchDragView";
      return RegisterClassExW(&frame_class) != 0 && RegisterClassExW(&view_class) != 0;
    }();
    if (!registered) return;
    frame = CreateWindowExW(0, u"ZBenchDragFrame", u"", WS_POPUP | WS_VISIBLE, 0, 0, kViewWidth, kViewHeight,
                            nullptr, nullptr, nullptr, nullptr);
    view = CreateWindowExW(0, u"ZBenchDragView", u"", WS_CHILD | WS_VISIBLE, 0, 0, kViewWidth, kViewHeight,
                           frame, nullptr, nullptr, nullptr);
    UpdateWindow(view);
    zelvo::ui::testing::PumpUntilIdle();
  }
  ~ViewWindows() {
    DestroyWindow(frame);
    zelvo::ui::testing::PumpUntilIdle();
    g_picture = nullptr;
    DeleteObject(font);
  }
};

/// The view's drop target: the node under the pointer gets the drop mark, drawn with
/// DrawFocusRect (its own inverse) on a context of the view's window.
class NodeDropTarget final : public ComObject<NodeDropTarget, IDropTarget> {
 public:
  NodeDropTarget(HWND view, const std::vector<RECT>* nodes) : view_(view), nodes_(nodes) {}

  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject*, DWORD keys, POINTL point, DWORD* effect) override {
    return DragOver(keys, point, effect);
  }
  HRESULT STDMETHODCALLTYPE DragOver(DWORD keys, POINTL point, DWORD* effect) override {
    POINT at{point.x, point.y};
    ScreenToClient(view_, &at);
    MarkNode(HitTest(*nodes_, at));
    *effect = marked_ < 0 ? DROPEFFECT_NONE : EffectForKeys(keys) & *effect;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragLeave() override {
    MarkNode(-1);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Drop(IDataObject*, DWORD keys, POINTL point, DWORD* effect) override {
    HRESULT hr = DragOver(keys, point, effect);
    MarkNode(-1);
    return hr;
  }

  int mark_changes = 0;

 private:
  void MarkNode(int node) {
    if (node == marked_) return;
    HDC dc = GetDC(view_);
    if (marked_ >= 0) {
      const RECT old = MarkOf((*nodes_)[marked_]);
      DrawFocusRect(dc, &old);
    }
    if (node >= 0) {
      const RECT mark = MarkOf((*nodes_)[node]);
      DrawFocusRect(dc, &mark);
    }
    ReleaseDC(view_, dc);
    marked_ = node;
    ++mark_changes;
  }

  HWND view_;
  const std::vector<RECT>* nodes_;
  int marked_ = -1;
};

/// Counts the paint events Qt delivers to the widgets: how often what was drawn reached them.
class PaintCounter final : public QObject {
 public:
  PaintCounter() { QCoreApplication::instance()->installEventFilter(this); }
  ~PaintCounter() override { QCoreApplication::instance()->removeEventFilter(this); }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
  long paints = 0;
};

/// The drag's source, and the benchmark's clock: each time the loop asks it whether to go on
/// (once per input change) one iteration ends and the next pointer move is posted; once the
/// iterations are done it posts the button's release, which drops.
class SteppingSource final : public ComObject<SteppingSource, IDropSource> {
 public:
  SteppingSource(benchmark::State* state, HWND view, const std::vector<POINT>* path)
      : state_(state), view_(view), path_(path) {}

  HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL escape, DWORD keys) override {
    if (escape) return DRAGDROP_S_CANCEL;
    if (!(keys & MK_LBUTTON)) return DRAGDROP_S_DROP;
    if (finished) return S_OK;
    if (!state_->KeepRunning()) {
      finished = true;
      const POINT& at = (*path_)[next_ % path_->size()];
      SyntheticMouseUp(view_, at.x, at.y);
      return S_OK;
    }
    ++next_;
    const POINT& at = (*path_)[next_ % path_->size()];
    // Ctrl held on every other move: the target answers copy there, move elsewhere.
    SyntheticMouseMove(view_, at.x, at.y, next_ % 2 ? MK_CONTROL : 0);
    ++moves;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD effect) override {
    if (effect == DROPEFFECT_NONE) ++refused;
    return DRAGDROP_S_USEDEFAULTCURSORS;
  }

  bool finished = false;
  long moves = 0;
  long refused = 0;

 private:
  benchmark::State* state_;
  HWND view_;
  const std::vector<POINT>* path_;
  size_t next_ = 0;
};

void BM_DragOverView(benchmark::State& state) {
  const std::vector<RECT> nodes = NodeRects();
  const std::vector<POINT> path = PointerPath(nodes);
  ViewWindows windows;
  ComPtr<NodeDropTarget> target;
  ComPtr<SteppingSource> source;
  ComPtr<IDataObject> data;
  if (!windows.view || FAILED(NodeDropTarget::Create(&target, windows.view, &nodes)) ||
      FAILED(SteppingSource::Create(&source, &state, windows.view, &path)) ||
      FAILED(CreateFileDropData({u"/tmp/nodo"}, data.Out())) ||
      FAILED(RegisterDragDrop(windows.view, target.Get()))) {
    state.SkipWithError("view not made");
    return;
  }
  // The button goes down on the first node of the path; the drag starts there.
  SyntheticMouseDown(windows.view, path[0].x, path[0].y);
  zelvo::ui::testing::PumpUntilIdle();
  PaintCounter counter;
  DWORD effect = DROPEFFECT_NONE;
  const HRESULT hr = DoDragDrop(data.Get(), source.Get(), DROPEFFECT_COPY | DROPEFFECT_MOVE, &effect);
  const long paints = counter.paints;
  RevokeDragDrop(windows.view);
  if (!source->finished) {
    state.SkipWithError("the drag ended early");
    while (state.KeepRunning()) {
    }
    return;
  }
  if (hr != DRAGDROP_S_DROP || effect == DROPEFFECT_NONE) state.SkipWithError("the drag did not drop");
  if (source->refused) state.SkipWithError("a move was refused");
  const double moves = static_cast<double>(source->moves);
  state.counters["marks_per_move"] = target->mark_changes / moves;
  state.counters["paints_per_move"] = paints / moves;
}
BENCHMARK(BM_DragOverView)->Unit(benchmark::kMicrosecond);

/// The drop mark with QPainter: the border's pixels on the even squares of a checkerboard
/// anchored at the image's origin, inverted (a white square XORed), as DrawFocusRect leaves
/// them.
const QBrush& Checkerboard() {
  static const QBrush brush = [] {
    QImage squares(2, 2, QImage::Format_RGB32);
    squares.setPixel(0, 0, 0xFFFFFFFF);
    squares.setPixel(1, 1, 0xFFFFFFFF);
    squares.setPixel(1, 0, 0xFF000000);
    squares.setPixel(0, 1, 0xFF000000);
    return QBrush(squares);
  }();
  return brush;
}

void XorMark(QPainter& painter, const RECT& mark) {
  const QRect area(QPoint(mark.left, mark.top), QPoint(mark.right - 1, mark.bottom - 1));
  const QBrush& dots = Checkerboard();
  painter.fillRect(QRect(area.left(), area.top(), area.width(), 1), dots);
  painter.fillRect(QRect(area.left(), area.bottom(), area.width(), 1), dots);
  painter.fillRect(QRect(area.left(), area.top() + 1, 1, area.height() - 2), dots);
  painter.fillRect(QRect(area.right(), area.top() + 1, 1, area.height() - 2), dots);
}

void BM_DragOverQPainterBaseline(benchmark::State& state) {
  const std::vector<RECT> nodes = NodeRects();
  const std::vector<POINT> path = PointerPath(nodes);
  QImage image(kViewWidth, kViewHeight, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  int marked = -1;
  size_t next = 0;
  long refused = 0;
  for (auto _ : state) {
    ++next;
    const POINT at = path[next % path.size()];
    const DWORD keys = MK_LBUTTON | (next % 2 ? MK_CONTROL : 0);
    const int node = HitTest(nodes, at);
    if (node != marked) {
      if (marked >= 0) XorMark(painter, MarkOf(nodes[marked]));
      if (node >= 0) XorMark(painter, MarkOf(nodes[node]));
      marked = node;
    }
    const DWORD effect =
        node < 0 ? DROPEFFECT_NONE : EffectForKeys(keys) & (DROPEFFECT_COPY | DROPEFFECT_MOVE);
    if (effect == DROPEFFECT_NONE) ++refused;
    benchmark::DoNotOptimize(effect);
  }
  if (refused) state.SkipWithError("a move was refused");
}
BENCHMARK(BM_DragOverQPainterBaseline)->Unit(benchmark::kMicrosecond);

}  // namespace
