// What the tests of the graphic elements share: a diagram object whose answers the test sets
// (text, levels, class, layout, flow), a white canvas (a memory context over a bitmap) that
// can be written as a PNG and read pixel by pixel, and a registry that knows ZXMLDGM's
// collection class.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "frames/src/elements.h"
#include "frames/tests/fake_dgm_object.h"
#include "frames/src/graphic_element.h"
#include "frames/src/graphic_factory.h"
#include "frames/src/graphic_objects.h"
#include "interfaces/zctldgm/zframe.h"
#include "interfaces/zxmldgm/zxmldgm.h"
#include "interfaces/zxmldgm/zxmldgm_dispatch.h"
#include "platform/com/bstr.h"
#include "platform/com/com_object.h"
#include "platform/com/com_runtime.h"
#include "platform/com/font.h"
#include "platform/sys/text.h"
#include "platform/ui/gdi.h"
#include "platform/ui/icons.h"
#include "platform/ui/testing/ui_test_env.h"
#include "testing/hr_matchers.h"
#include "testing/registry_sandbox.h"

namespace zgraphic_test {

using zelvo::zgraphic::CreateGraphicFactory;
using zelvo::zgraphic::CreateGraphicObjects;
using zelvo::zgraphic::CreatePointList;

inline std::string Utf8(BSTR text) {
  return text ? Utf16ToUtf8(std::u16string_view(text, SysStringLen(text))) : "";
}

/// A white canvas: a memory context over a 32-bit bitmap, with a black pen, a white brush and
/// the default font selected as a new context has them.
class Canvas {
 public:
  explicit Canvas(int width = 400, int height = 300) : width_(width), height_(height) {
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateCompatibleBitmap(dc_, width, height);
    old_bitmap_ = SelectObject(dc_, bitmap_);
    RECT all{0, 0, width, height};
    FillRect(dc_, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  }
  ~Canvas() {
    SelectObject(dc_, old_bitmap_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  HDC dc() const { return dc_; }
  COLORREF Pixel(int x, int y) const { return GetPixel(dc_, x, y); }
  /// Writes the picture to the tests' output folder as name.png and answers the path.
  std::string Save(const std::string& name) const {
    std::string path = UiTestOutputDir() + "/" + name + ".png";
    SaveBitmapPng(bitmap_, path.c_str());
    return path;
  }
  /// Every pixel, row by row.
  std::vector<COLORREF> Pixels() const {
    std::vector<COLORREF> all;
    all.reserve(static_cast<size_t>(width_) * static_cast<size_t>(height_));
    for (int y = 0; y < height_; ++y) {
      for (int x = 0; x < width_; ++x) all.push_back(GetPixel(dc_, x, y));
    }
    return all;
  }
  /// How many pixels of rect have the colour.
  int Count(const RECT& rect, COLORREF colour) const {
    int n = 0;
    for (int y = rect.top; y < rect.bottom; ++y) {
      for (int x = rect.left; x < rect.right; ++x) n += GetPixel(dc_, x, y) == colour;
    }
    return n;
  }

 private:
  int width_, height_;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_bitmap_ = nullptr;
};

/// The selection and objects of a context, to compare before and after a drawing.
struct DcObjects {
  HGDIOBJ pen, brush, font;
  COLORREF text, back;
  int rop;
  static DcObjects Of(HDC dc) {
    return {GetCurrentObject(dc, OBJ_PEN), GetCurrentObject(dc, OBJ_BRUSH), GetCurrentObject(dc, OBJ_FONT),
            GetTextColor(dc),                GetBkColor(dc),                  GetROP2(dc)};
  }
  bool operator==(const DcObjects&) const = default;
};

/// A registry of the test's own in which ZXMLDGM's collection class is known (the elements
/// make their diagram object collections by class identifier).
class FramesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_HR(S_OK, sandbox_.RegisterLibrary(ZERROR_PATH));
    ASSERT_HR(S_OK, sandbox_.RegisterLibrary(ZCOMMON_PATH));
    ASSERT_HR(S_OK, sandbox_.RegisterLibrary(ZXMLDGM_PATH));
    ASSERT_HR(S_OK, CreateGraphicFactory(factory_.Out()));
  }

  zelvo::testing::RegistrySandbox sandbox_;
  ComPtr<IZGraphicFactory> factory_;
};

}  // namespace zgraphic_test
