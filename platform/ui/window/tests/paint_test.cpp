// Painting into the retained image: WM_PAINT for what was invalidated, GetDC outside it, a
// rubber band that leaves the pixels as they were, scrolling.
#include <gtest/gtest.h>

#include "platform/ui/gdi.h"
#include "platform/ui/testing/message_recorder.h"
#include "platform/ui/testing/ui_test_env.h"
#include "platform/ui/window.h"

namespace zelvo::ui::testing {
namespace {

using Names = std::vector<std::string>;
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kWhite = RGB(255, 255, 255);

// Paints the whole client area in one colour; only the invalid part changes.
LRESULT FillOnPaint(HWND window, COLORREF color, RECT* painted) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  if (painted) *painted = paint.rcPaint;
  RECT client;
  GetClientRect(window, &client);
  HBRUSH brush = CreateSolidBrush(color);
  FillRect(dc, &client, brush);
  DeleteObject(brush);
  EndPaint(window, &paint);
  return 0;
}

TEST(PaintTest, PaintsOnlyWhatWasInvalidated) {
  Recorder recorder;
  HWND top = recorder.CreateTop(100, 60);
  PumpUntilIdle();  // first paint: the class's white background
  EXPECT_EQ(GetWindowPixel(top, 50, 30), kWhite);
  RECT painted{};
  recorder.On(WM_PAINT,
              [&painted](HWND window, UINT, WPARAM, LPARAM) { return FillOnPaint(window, kRed, &painted); });
  recorder.Keep({WM_PAINT, WM_ERASEBKGND});
  RECT dirty{10, 10, 20, 15};
  InvalidateRect(top, &dirty, FALSE);
  PumpUntilIdle();
  EXPECT_EQ(recorder.Names(), (Names{"WM_PAINT"}));  // no erase was asked for
  EXPECT_EQ(painted.left, 10);
  EXPECT_EQ(painted.bottom, 15);
  struct Case {
    int x, y;
    COLORREF color;
  };
  const Case kCases[] = {{10, 10, kRed}, {19, 14, kRed}, {20, 14, kWhite}, {19, 15, kWhite}, {9, 10, kWhite}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.x << "," << c.y);
    EXPECT_EQ(GetWindowPixel(top, c.x, c.y), c.color);
  }
  // Nothing invalid: no WM_PAINT, and UpdateWindow sends nothing.
  recorder.Clear();
  UpdateWindow(top);
  PumpUntilIdle();
  EXPECT_TRUE(recorder.Names().empty());
  // UpdateWindow paints at once, with the erase first when it was asked for.
  InvalidateRect(top, nullptr, TRUE);
  UpdateWindow(top);
  EXPECT_EQ(recorder.Names(), (Names{"WM_PAINT", "WM_ERASEBKGND"}));
  RECT update;
  EXPECT_FALSE(GetUpdateRect(top, &update, FALSE));
  EXPECT_EQ(GetWindowPixel(top, 90, 50), kRed);
}

TEST(PaintTest, HiddenWindowGetsNoPaintUntilShown) {
  Recorder recorder;
  HWND top = recorder.CreateTop(50, 50, WS_OVERLAPPEDWINDOW);
  recorder.Keep({WM_PAINT});
  PumpUntilIdle();
  EXPECT_TRUE(recorder.Names().empty());
  ShowWindow(top, SW_SHOW);
  PumpUntilIdle();
  EXPECT_EQ(recorder.Names(), (Names{"WM_PAINT"}));
}

TEST(PaintTest, RubberBandThroughGetDcLeavesThePixels) {
  Recorder recorder;
  HWND top = recorder.CreateTop(120, 80);
  recorder.On(WM_PAINT, [](HWND window, UINT, WPARAM, LPARAM) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    // A pattern the band crosses: stripes of two colours.
    for (int x = 0; x < 120; x += 8) {
      RECT stripe{x, 0, x + 4, 80};
      HBRUSH brush = CreateSolidBrush(RGB(0, 0, 200));
      FillRect(dc, &stripe, brush);
      DeleteObject(brush);
    }
    EndPaint(window, &paint);
    return LRESULT{0};
  });
  PumpUntilIdle();
  std::vector<COLORREF> before;
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 120; ++x) before.push_back(GetWindowPixel(top, x, y));

  recorder.Keep({WM_PAINT});
  recorder.Clear();
  auto band = [top](RECT r) {
    HDC dc = GetDC(top);
    SetROP2(dc, R2_NOT);
    HGDIOBJ old = SelectObject(dc, GetStockObject(NULL_BRUSH));
    Rectangle(dc, r.left, r.top, r.right, r.bottom);
    SelectObject(dc, old);
    InflateRect(&r, -3, -3);
    DrawFocusRect(dc, &r);
    ReleaseDC(top, dc);
  };
  RECT first{10, 10, 60, 50};
  RECT second{20, 15, 100, 70};
  band(first);
  PumpUntilIdle();
  EXPECT_NE(GetWindowPixel(top, 10, 30), before[30 * 120 + 10]);  // the band shows
  band(first);                                                    // erased
  band(second);
  SaveWindowImagePng(top, (UiTestOutputDir() + "/rubber_band.png").c_str());
  band(second);
  PumpUntilIdle();
  EXPECT_TRUE(recorder.Names().empty());  // showing what GetDC drew does not paint
  int differing = 0;
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 120; ++x) differing += GetWindowPixel(top, x, y) != before[y * 120 + x];
  EXPECT_EQ(differing, 0);
}

TEST(PaintTest, ScrollMovesPixelsAndInvalidatesWhatItUncovers) {
  Recorder recorder;
  HWND top = recorder.CreateTop(40, 40);
  PumpUntilIdle();
  HDC dc = GetDC(top);
  for (int y = 0; y < 40; ++y) SetPixel(dc, 5, y, RGB(0, y * 6, 0));
  ReleaseDC(top, dc);
  HRGN uncovered = CreateRectRgn(0, 0, 0, 0);
  RECT rect_update;
  int kind = ScrollWindowEx(top, 0, -10, nullptr, nullptr, uncovered, &rect_update, SW_INVALIDATE);
  EXPECT_EQ(kind, SIMPLEREGION);
  EXPECT_EQ(rect_update.top, 30);
  EXPECT_EQ(rect_update.bottom, 40);
  EXPECT_EQ(rect_update.right, 40);
  EXPECT_EQ(GetWindowPixel(top, 5, 0), RGB(0, 60, 0));
  EXPECT_EQ(GetWindowPixel(top, 5, 29), RGB(0, 39 * 6, 0));
  RECT update;
  ASSERT_TRUE(GetUpdateRect(top, &update, FALSE));
  EXPECT_EQ(update.top, 30);
  EXPECT_TRUE(PtInRegion(uncovered, 3, 35));
  EXPECT_FALSE(PtInRegion(uncovered, 3, 25));
  DeleteObject(uncovered);
}

}  // namespace
}  // namespace zelvo::ui::testing
