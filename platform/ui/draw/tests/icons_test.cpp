// Icons, image lists with blending, GetZIcon, the printer context and a whole drawn frame.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/sys/module.h"
#include "platform/ui/draw/tests/pixel_helpers.h"
#include "platform/ui/icons.h"
#include "platform/ui/recording_dc.h"
#include "platform/ui/testing/sample_frame.h"
#include "platform/ui/testing/ui_test_env.h"
#include "platform/ui/zicons.h"

namespace {

// A 4 x 4 icon: opaque red except a transparent top-left pixel.
HICON RedIcon() {
  HBITMAP color = CreateCompatibleBitmap(nullptr, 4, 4);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, color);
  RECT all{0, 0, 4, 4};
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  FillRect(dc, &all, red);
  DeleteObject(red);
  // The bitmap has to be out of the context before it is used to build the icon and then deleted.
  SelectObject(dc, old);
  DeleteDC(dc);
  // Four rows of two bytes each. The top bit of the first byte is the leftmost pixel of the top
  // row, and a set mask bit means transparent.
  const uint8_t mask_bits[8] = {0x80, 0, 0, 0, 0, 0, 0, 0};  // rows padded to 16 bits
  HBITMAP mask = CreateBitmap(4, 4, 1, 1, mask_bits);
  ICONINFO info{TRUE, 0, 0, mask, color};
  HICON icon = CreateIconIndirect(&info);
  // CreateIconIndirect copies both bitmaps, so they are released here; the caller owns only the
  // icon.
  DeleteObject(mask);
  DeleteObject(color);
  return icon;
}

TEST(ImageListTest, DrawsPlainAndBlended) {
  struct Case {
    const char* name;
    UINT style;
    COLORREF foreground;
    // Each channel is mixed and rounded down: at 25 %, red is 255 * 3 / 4 = 191 and blue 255 / 4 =
    // 63. CLR_DEFAULT as foreground selects the highlight colour.
    COLORREF expected;
  };
  // Blending mixes with the foreground colour: 25 % or 50 % of it.
  const Case kCases[] = {
      {"plain", ILD_NORMAL, CLR_DEFAULT, RGB(255, 0, 0)},
      {"blend 25", ILD_BLEND25, RGB(0, 0, 255), RGB(191, 0, 63)},
      {"blend 50", ILD_BLEND50, RGB(0, 0, 255), RGB(127, 0, 127)},
      {"blend 50 with the highlight", ILD_BLEND50, CLR_DEFAULT, RGB(127, 60, 107)},
  };
  // Taken before the first icon is made and compared after the last one is destroyed, so an icon
  // left behind by the lists would show as well.
  const int icons_before = IconCount();
  HICON icon = RedIcon();
  ASSERT_NE(nullptr, icon);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    HIMAGELIST list = ImageList_Create(4, 4, ILC_COLOR32 | ILC_MASK, 1, 0);
    EXPECT_EQ(0, ImageList_AddIcon(list, icon));
    EXPECT_EQ(1, ImageList_GetImageCount(list));
    MemoryCanvas canvas(6, 6, RGB(0, 255, 0));
    // Zero width and height mean the image's own size, so it covers pixels 1 to 4 each way: (1, 1)
    // is its clear corner and (5, 5) lies just outside. CLR_NONE leaves the canvas visible through
    // the clear pixel.
    EXPECT_TRUE(ImageList_DrawEx(list, 0, canvas.dc(), 1, 1, 0, 0, CLR_NONE, c.foreground, c.style));
    EXPECT_EQ(c.expected, canvas.Pixel(2, 2));
    EXPECT_EQ(RGB(0, 255, 0), canvas.Pixel(1, 1));  // the transparent pixel
    EXPECT_EQ(RGB(0, 255, 0), canvas.Pixel(5, 5));
    EXPECT_TRUE(ImageList_Destroy(list));
  }
  EXPECT_EQ(FALSE, ImageList_DrawEx(nullptr, 0, nullptr, 0, 0, 0, 0, 0, 0, 0));
  DestroyIcon(icon);
  EXPECT_EQ(icons_before, IconCount());
}

TEST(ImageListTest, BackgroundIndexesAndRemoval) {
  HICON icon = RedIcon();
  HIMAGELIST list = ImageList_Create(4, 4, ILC_COLOR32 | ILC_MASK, 0, 4);
  // Index 0 does not exist yet in an empty list, and replacing does not append.
  EXPECT_EQ(-1, ImageList_ReplaceIcon(list, 0, icon));
  EXPECT_EQ(0, ImageList_AddIcon(list, icon));
  // Adding the same icon again makes a second entry and does not reuse the first.
  EXPECT_EQ(1, ImageList_AddIcon(list, icon));
  EXPECT_EQ(-1, ImageList_AddIcon(list, nullptr));
  // The return value is the previous background colour, which is CLR_NONE for a new list.
  EXPECT_EQ(CLR_NONE, ImageList_SetBkColor(list, RGB(0, 0, 0)));
  MemoryCanvas canvas(6, 6);
  ImageList_Draw(list, 1, canvas.dc(), 0, 0, ILD_NORMAL);
  EXPECT_EQ(RGB(0, 0, 0), canvas.Pixel(0, 0));  // the background shows through the clear pixel
  // Two images were added, so index 2 is the first one past the end.
  EXPECT_FALSE(ImageList_Draw(list, 2, canvas.dc(), 0, 0, ILD_NORMAL));
  EXPECT_TRUE(ImageList_Remove(list, 0));
  EXPECT_EQ(1, ImageList_GetImageCount(list));
  // Index -1 removes whatever images are left.
  EXPECT_TRUE(ImageList_Remove(list, -1));
  EXPECT_EQ(0, ImageList_GetImageCount(list));
  ImageList_Destroy(list);
  // A handle that was already destroyed must be recognised and reported as a failure.
  EXPECT_FALSE(ImageList_Destroy(list));
  DestroyIcon(icon);
}

TEST(IconTest, DrawIconExLeavesTransparentPixelsAndScales) {
  HICON icon = RedIcon();
  MemoryCanvas canvas(10, 10);
  // Zero sizes without DI_DEFAULTSIZE draw the icon at its own 4 x 4, covering pixels 1 to 4. That
  // makes (1, 1) the transparent pixel, (2, 1) a red one and (5, 5) untouched canvas.
  EXPECT_TRUE(DrawIconEx(canvas.dc(), 1, 1, icon, 0, 0, 0, nullptr, DI_NORMAL));
  EXPECT_EQ(RGB(255, 255, 255), canvas.Pixel(1, 1));
  EXPECT_EQ(RGB(255, 0, 0), canvas.Pixel(2, 1));
  EXPECT_EQ(RGB(255, 255, 255), canvas.Pixel(5, 5));
  MemoryCanvas large(10, 10);
  DrawIconEx(large.dc(), 0, 0, icon, 8, 8, 0, nullptr, DI_NORMAL);
  // Scaled from 4 to 8, the icon ends at pixel 7; unscaled, it would have ended at 3.
  EXPECT_EQ(RGB(255, 0, 0), large.Pixel(7, 7));
  ICONINFO info{};
  // GetIconInfo hands out new bitmaps that belong to the caller, hence the two deletions below.
  ASSERT_TRUE(GetIconInfo(icon, &info));
  BITMAP bitmap{};
  GetObject(info.hbmColor, sizeof(bitmap), &bitmap);
  EXPECT_EQ(4, bitmap.bmWidth);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  EXPECT_TRUE(DestroyIcon(icon));
  EXPECT_FALSE(DestroyIcon(icon));
}

// Builds its own resources: an icon drawn in code is saved as a numbered PNG in the folder that
// LoadIcon reads, then loaded back by that number.
TEST(IconTest, LoadIconReadsTheModulesImageResources) {
  // This test program is the module: its resources lie beside it.
  const std::string program = ModuleFilePath(nullptr);
  const std::string folder = program + ".res/icons";
  std::filesystem::create_directories(folder);
  HICON drawn = GetZDrawnIcon(ZDrawnIcon::kForbidden, FALSE);
  // Write the forbidden sign out as resource 205 through a bitmap.
  MemoryCanvas canvas(32, 32);
  DrawIconEx(canvas.dc(), 0, 0, drawn, 32, 32, 0, nullptr, DI_NORMAL);
  ASSERT_TRUE(SaveBitmapPng(static_cast<HBITMAP>(GetCurrentObject(canvas.dc(), OBJ_BITMAP)),
                            (folder + "/205.png").c_str()));
  HICON icon = LoadIcon(nullptr, MAKEINTRESOURCE(205));
  ASSERT_NE(nullptr, icon);
  // Loading the same resource again gives the same handle, not a second icon.
  EXPECT_EQ(icon, LoadIcon(nullptr, MAKEINTRESOURCE(205)));
  EXPECT_TRUE(DestroyIcon(icon));  // shared: stays
  EXPECT_EQ(icon, LoadIcon(nullptr, MAKEINTRESOURCE(205)));
  // No file was written for 206, so the load has to fail.
  EXPECT_EQ(nullptr, LoadIcon(nullptr, MAKEINTRESOURCE(206)));
  // An image far larger than an icon is refused before its pixels are read.
  HBITMAP huge = CreateCompatibleBitmap(nullptr, 300, 300);
  ASSERT_TRUE(SaveBitmapPng(huge, (folder + "/207.png").c_str()));
  DeleteObject(huge);
  EXPECT_EQ(nullptr, LoadIcon(nullptr, MAKEINTRESOURCE(207)));
  EXPECT_EQ(nullptr, LoadIcon(nullptr, u"../205"));
  // Asks for 16 x 16 from a 32 x 32 image, so the result must be scaled. Without LR_SHARED the
  // icon belongs to the caller and is destroyed below.
  HANDLE small = LoadImageW(nullptr, MAKEINTRESOURCE(205), IMAGE_ICON, 16, 16, 0);
  ASSERT_NE(nullptr, small);
  ICONINFO info{};
  GetIconInfo(static_cast<HICON>(small), &info);
  BITMAP bitmap{};
  GetObject(info.hbmColor, sizeof(bitmap), &bitmap);
  EXPECT_EQ(16, bitmap.bmWidth);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  DestroyIcon(static_cast<HICON>(small));
  // Removes the generated folder so that its files are not found by a later run.
  std::filesystem::remove_all(program + ".res");
}

// Uses the real key table and images beside the library. ".FLD" checks that case is ignored, and
// the names marked generic have to end at the same icon as ".object".
TEST(ZIconTest, KnownKeysUnknownAndEmptyNames) {
  struct Case {
    const char* name;
    bool generic;
  };
  const Case kCases[] = {
      {".fld", false}, {".prj", false}, {".dc", false},  {".lnk", false}, {"Locked", false},
      {".FLD", false}, {".zzz", true},  {"0F0F0F0FFFFF1000FF00FF00FF00FF00", true},
  };
  // Handles can be compared because icons are cached by image, corner and size: two keys that lead
  // to the same image return the same handle.
  const HICON generic = GetZIcon(".object", FALSE);
  ASSERT_NE(nullptr, generic);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    for (BOOL small : {TRUE, FALSE}) {
      HICON icon = GetZIcon(c.name, small);
      ASSERT_NE(nullptr, icon);
      // The second request must come from the cache.
      EXPECT_EQ(icon, GetZIcon(c.name, small));
      ICONINFO info{};
      ASSERT_TRUE(GetIconInfo(icon, &info));
      BITMAP bitmap{};
      GetObject(info.hbmColor, sizeof(bitmap), &bitmap);
      EXPECT_EQ(small ? 16 : 32, bitmap.bmWidth);
      EXPECT_EQ(small ? 16 : 32, bitmap.bmHeight);
      DeleteObject(info.hbmColor);
      DeleteObject(info.hbmMask);
      // The generic handle was fetched at the large size, and the small icon has a handle of its
      // own, so only large ones can be compared.
      if (!small) {
        EXPECT_EQ(c.generic, icon == generic);
      }
    }
  }
  EXPECT_NE(GetZIcon(".fld", TRUE), GetZIcon(".fld", FALSE));
  EXPECT_NE(GetZIcon(".fld", FALSE), GetZIcon(".prj", FALSE));
  EXPECT_EQ(nullptr, GetZIcon("", TRUE));
  EXPECT_EQ(nullptr, GetZIcon(nullptr, FALSE));
  // Owned by the layer: destroying one changes nothing.
  EXPECT_TRUE(DestroyIcon(GetZIcon(".fld", FALSE)));
  ICONINFO info{};
  // The icon must still be usable after the DestroyIcon call above, which reported success.
  ASSERT_TRUE(GetIconInfo(GetZIcon(".fld", FALSE), &info));
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
}

TEST(ZIconTest, OverlaysLeaveTheClassIconVisible) {
  MemoryCanvas canvas(32, 32);
  DrawIconEx(canvas.dc(), 0, 0, GetZIcon(".lnk", FALSE), 32, 32, 0, nullptr, DI_NORMAL);
  DrawIconEx(canvas.dc(), 0, 0, GetZIcon("Locked", FALSE), 32, 32, 0, nullptr, DI_NORMAL);
  // Overlays are drawn at half size in the bottom half, so at 32 pixels nothing may be marked
  // above row 16.
  for (const POINT& p : canvas.Marked()) EXPECT_GE(p.y, 16) << p.x << "," << p.y;
  int left = 0;
  int right = 0;
  // Counts the marked pixels on each side of the middle. Both counts must exceed 20, so the two
  // overlays have to sit in different corners without one hiding the other.
  for (const POINT& p : canvas.Marked()) (p.x < 16 ? left : right)++;
  EXPECT_GT(left, 20);
  EXPECT_GT(right, 20);
  MemoryCanvas composed(32, 32);
  // The order matters: the class icon goes first and the overlays on top of it.
  for (const char* name : {".fld", ".lnk", "Locked"}) {
    DrawIconEx(composed.dc(), 0, 0, GetZIcon(name, FALSE), 32, 32, 0, nullptr, DI_NORMAL);
  }
  composed.SavePng("folder_shortcut_locked");
}

TEST(ZIconTest, DrawnImages) {
  MemoryCanvas canvas(32, 32);
  DrawIconEx(canvas.dc(), 0, 0, GetZDrawnIcon(ZDrawnIcon::kBorder, FALSE), 32, 32, 0, nullptr, DI_NORMAL);
  EXPECT_EQ(RGB(64, 64, 64), canvas.Pixel(31, 5));
  EXPECT_EQ(RGB(64, 64, 64), canvas.Pixel(5, 31));
  // One pixel inside the right and bottom lines, where the image is still transparent and the
  // white canvas shows.
  EXPECT_EQ(RGB(255, 255, 255), canvas.Pixel(30, 30));
  MemoryCanvas forbidden(32, 32);
  DrawIconEx(forbidden.dc(), 0, 0, GetZDrawnIcon(ZDrawnIcon::kForbidden, FALSE), 32, 32, 0, nullptr, DI_NORMAL);
  EXPECT_EQ(RGB(204, 0, 0), forbidden.Pixel(16, 16));  // on the bar
  EXPECT_EQ(RGB(255, 255, 255), forbidden.Pixel(0, 0));
  // Compares handles, not pixels: a drawn icon is made once for each kind and size.
  EXPECT_EQ(GetZDrawnIcon(ZDrawnIcon::kExpanderPlus, TRUE), GetZDrawnIcon(ZDrawnIcon::kExpanderPlus, TRUE));
}

TEST(PrinterTest, PagesGoToAPdfAndRasterOpsDrawNothing) {
  const std::string path = UiTestOutputDir() + "/printed.pdf";
  // A file left from an earlier run could otherwise satisfy the checks at the end.
  std::filesystem::remove(path);
  PrinterDcOptions options;
  options.pdf_path = path.c_str();
  options.dpi = 1200;
  HDC dc = CreatePrinterDC(options);
  ASSERT_NE(nullptr, dc);
  EXPECT_EQ(1200, GetDeviceCaps(dc, LOGPIXELSX));
  EXPECT_EQ(DT_RASPRINTER, GetDeviceCaps(dc, TECHNOLOGY));
  // A4 (595 x 842 points) at 1200 dots per inch.
  EXPECT_NEAR(9917, GetDeviceCaps(dc, HORZRES), 2);
  // A point is 1/72 inch: 595 * 1200 / 72 = 9916.7 and 842 * 1200 / 72 = 14033.3. The tolerance of
  // 2 allows for rounding.
  EXPECT_NEAR(14033, GetDeviceCaps(dc, VERTRES), 2);
  DOCINFOW info{sizeof(DOCINFOW), u"Diagrama", nullptr, nullptr, 0};
  EXPECT_GT(StartDocW(dc, &info), 0);
  for (int page = 1; page <= 2; ++page) {
    EXPECT_GT(StartPage(dc), 0);
    // The mode has to come before the extents, which the fixed mapping modes ignore. With 100
    // units on 1200 dots, a unit is 12 dots: the footer's bottom at 1012 lands on dot 12144, still
    // on the page.
    SetMapMode(dc, MM_ISOTROPIC);
    SetWindowExtEx(dc, 100, 100, nullptr);
    SetViewportExtEx(dc, 1200, 1200, nullptr);
    // The raster mode must be remembered and the line call must succeed, even though a page has no
    // pixels to invert.
    SetROP2(dc, R2_NOT);
    EXPECT_EQ(R2_NOT, GetROP2(dc));
    MoveToEx(dc, 0, 0, nullptr);
    EXPECT_TRUE(LineTo(dc, 100, 100));
    // Back to normal drawing for the text and the rectangle that follow.
    SetROP2(dc, R2_COPYPEN);
    HFONT font = CreateFontA(12, 0, 0, 0, 0, 0, 0, 0, ANSI_CHARSET, 0, 0, PROOF_QUALITY, FIXED_PITCH, "Courier");
    HGDIOBJ old = SelectObject(dc, font);
    RECT footer{10, 1000, 700, 1012};
    DrawText(dc, page == 1 ? u"Página #1" : u"Página #2", -1, &footer, DT_SINGLELINE | DT_BOTTOM | DT_CENTER);
    Rectangle(dc, 10, 10, 200, 100);
    SelectObject(dc, old);
    DeleteObject(font);
    EXPECT_GT(EndPage(dc), 0);
  }
  EXPECT_GT(EndDoc(dc), 0);
  // A printer context has no pixels to read back, so GetPixel reports failure.
  EXPECT_EQ(CLR_INVALID, GetPixel(dc, 0, 0));
  DeleteDC(dc);
  // Read only after the document has ended and the context is gone, when the output is complete.
  std::ifstream pdf(path, std::ios::binary);
  std::string head(5, '\0');
  pdf.read(head.data(), 5);
  EXPECT_EQ("%PDF-", head);
  EXPECT_GT(std::filesystem::file_size(path), 500u);
  // Without a context the result is a negative error code, not just zero.
  EXPECT_GT(0, StartPage(nullptr));
}

TEST(FrameTest, DrawingAWholeFrameLeavesObjectsAndSelectionsAsTheyWere) {
  MemoryCanvas canvas(700, 260);
  HDC dc = canvas.dc();
  HFONT font = CreateFontW(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, u"Arial");
  HICON icon = GetZIcon(".prj", TRUE);
  // Warm up once: the icon library and stock objects are made on first use.
  DrawSampleNode(dc, SampleNodeAt(0, 5, icon), font);
  // The counts show objects created and not deleted, while the handles saved below show selections
  // that were not restored; one check would not catch the other's errors.
  const int objects = GdiObjectCount();
  const int icons = IconCount();
  const int lists = ImageListCount();
  const int contexts = DeviceContextCount();
  HGDIOBJ pen = GetCurrentObject(dc, OBJ_PEN);
  HGDIOBJ brush = GetCurrentObject(dc, OBJ_BRUSH);
  HGDIOBJ selected_font = GetCurrentObject(dc, OBJ_FONT);
  HGDIOBJ bitmap = GetCurrentObject(dc, OBJ_BITMAP);
  const COLORREF text = GetTextColor(dc);
  const int mode = GetBkMode(dc);
  // Fifteen nodes with alternating icons, so even one object lost per node would move the counts
  // clearly.
  for (int i = 0; i < 15; ++i) DrawSampleNode(dc, SampleNodeAt(i, 5, i % 2 ? icon : GetZIcon(".fld", TRUE)), font);
  EXPECT_EQ(objects, GdiObjectCount());
  EXPECT_EQ(icons, IconCount());
  EXPECT_EQ(lists, ImageListCount());
  EXPECT_EQ(contexts, DeviceContextCount());
  EXPECT_EQ(pen, GetCurrentObject(dc, OBJ_PEN));
  EXPECT_EQ(brush, GetCurrentObject(dc, OBJ_BRUSH));
  EXPECT_EQ(selected_font, GetCurrentObject(dc, OBJ_FONT));
  EXPECT_EQ(bitmap, GetCurrentObject(dc, OBJ_BITMAP));
  EXPECT_EQ(text, GetTextColor(dc));
  EXPECT_EQ(mode, GetBkMode(dc));
  // The shadow lies 5 right and 4 down of the box, in grey.
  EXPECT_EQ(RGB(128, 128, 128), canvas.Pixel(10 + 97, 10 + 30));
  canvas.SavePng("frame");
  DeleteObject(font);
}

TEST(FrameTest, ARecordingContextSeesTheFramesCallsAndClipsTheRest) {
  HDC dc = CreateRecordingDC(400, 200);
  HFONT font = CreateFontW(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, u"Arial");
  IntersectClipRect(dc, 0, 0, 100, 60);
  // Clears the record after the clip is set, so that only calls made by the two nodes are counted.
  ClearRecordedCalls(dc);
  DrawSampleNode(dc, SampleNodeAt(0, 5, GetZIcon(".prj", TRUE)), font);
  DrawSampleNode(dc, SampleNodeAt(2, 5, GetZIcon(".prj", TRUE)), font);  // outside the clip
  int boxes = 0;
  int texts = 0;
  for (const RecordedCall& call : RecordedCalls(dc)) {
    // The comparison adds 1 for a match and 0 otherwise.
    boxes += call.name == "RoundRect";
    texts += call.name == "DrawText";
  }
  EXPECT_EQ(2, boxes);  // shadow and box of the visible node only
  // The node outside the clip must not add a text call either.
  EXPECT_EQ(1, texts);
  DeleteObject(font);
  DeleteDC(dc);
}

}  // namespace
