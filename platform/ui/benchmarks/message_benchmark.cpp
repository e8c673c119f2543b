// One mouse move from a Qt event to a window procedure and back: the Qt event sent to the
// window's widget, the message queued, taken with PeekMessage and dispatched; beside a plain
// virtual call that hands the same arguments to a handler (the floor of the work).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include "platform/ui/synthetic_input.h"
#include "platform/ui/window.h"

namespace {

long g_moves = 0;

LRESULT CountingProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_MOUSEMOVE) {
    g_moves += GET_X_LPARAM(lparam);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

HWND MakeWindow() {
  static bool registered = false;
  if (!registered) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &CountingProcedure;
    wc.lpszClassName = u"ZBenchWindow";
    registered = RegisterClassExW(&wc) != 0;
  }
  HWND window = CreateWindowExW(0, u"ZBenchWindow", u"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200,
                                nullptr, nullptr, nullptr, nullptr);
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  return window;
}

void BM_MouseMoveMessage(benchmark::State& state) {
  HWND window = MakeWindow();
  QWidget* widget = QApplication::topLevelWidgets().value(0);
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible()) widget = w;
  int x = 0;
  MSG msg;
  for (auto _ : state) {
    QPointF at(x++ & 0xFF, 10);
    QMouseEvent move(QEvent::MouseMove, at, at, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
  benchmark::DoNotOptimize(g_moves);
  DestroyWindow(window);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MouseMoveMessage);

struct Handler {
  virtual ~Handler() = default;
  virtual LRESULT OnMessage(UINT message, WPARAM wparam, LPARAM lparam) = 0;
};
struct CountingHandler final : Handler {
  LRESULT OnMessage(UINT message, WPARAM, LPARAM lparam) override {
    if (message == WM_MOUSEMOVE) g_moves += GET_X_LPARAM(lparam);
    return 0;
  }
};

void BM_VirtualCallBaseline(benchmark::State& state) {
  CountingHandler counting;
  Handler* handler = &counting;
  benchmark::DoNotOptimize(handler);
  int x = 0;
  for (auto _ : state) {
    LRESULT result = handler->OnMessage(WM_MOUSEMOVE, 0, MAKELPARAM(static_cast<WORD>(x++ & 0xFF), 10));
    benchmark::DoNotOptimize(result);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VirtualCallBaseline);

}  // namespace
