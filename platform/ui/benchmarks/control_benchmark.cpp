// Creating a view control by class identifier in a host window and activating it in place
// (site, creation, InitNew, the control's window, its first paint), then closing it; beside
// creating, painting and destroying one plain child window of the same size (the floor of
// the work: the window every activated control makes).
#include <benchmark/benchmark.h>

#include "platform/ui/ole_host.h"
#include "platform/ui/testing/test_control.h"
#include "platform/ui/window.h"

namespace {

HWND MakeHostFrame() {
  static const bool registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &DefWindowProcW;
    wc.lpszClassName = u"ZBenchHostFrame";
    return RegisterClassExW(&wc) != 0;
  }();
  if (!registered) return nullptr;
  return CreateWindowExW(0, u"ZBenchHostFrame", u"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 640, 480, nullptr,
                         nullptr, nullptr, nullptr);
}

void BM_CreateAndActivateViewControl(benchmark::State& state) {
  RegisterTestControl();
  HWND frame = MakeHostFrame();
  for (auto _ : state) {
    ComPtr<ControlSite> site;
    if (FAILED(ControlSite::Create(CLSID_TestControl, frame, RECT{0, 0, 600, 400}, &site))) {
      state.SkipWithError("control not created");
      break;
    }
    UpdateWindow(site->ControlWindow());
    site->Close();
  }
  DestroyWindow(frame);
}
BENCHMARK(BM_CreateAndActivateViewControl)->Unit(benchmark::kMicrosecond);

LRESULT PaintingProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_PAINT) {
    PAINTSTRUCT paint{};
    BeginPaint(window, &paint);
    EndPaint(window, &paint);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

void BM_PlainChildWindowBaseline(benchmark::State& state) {
  static const bool registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &PaintingProcedure;
    wc.lpszClassName = u"ZBenchPlainChild";
    return RegisterClassExW(&wc) != 0;
  }();
  HWND frame = MakeHostFrame();
  for (auto _ : state) {
    HWND child = registered ? CreateWindowExW(0, u"ZBenchPlainChild", u"", WS_CHILD | WS_VISIBLE, 0, 0, 600, 400,
                                              frame, nullptr, nullptr, nullptr)
                            : nullptr;
    UpdateWindow(child);
    DestroyWindow(child);
  }
  DestroyWindow(frame);
}
BENCHMARK(BM_PlainChildWindowBaseline)->Unit(benchmark::kMicrosecond);

}  // namespace
