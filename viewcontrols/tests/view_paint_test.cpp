// What a view paints of a large diagram: a hierarchical view of 900 x 700 over 10,000 nodes, and
// a folder view over 3,000 rows with their text columns, scrolled to the diagram's middle, show
// the same pixels in a few areas of their window as the reference pictures in tests/data, both
// after a paint of the whole window and after scrolling away and back, when only the strips
// that scrolling uncovers are painted.
#include <array>
#include <string>

#include "platform/ui/testing/image_compare.h"
#include "viewcontrols/tests/view_test_support.h"

namespace zctldgm_test {
namespace {

using zelvo::ui::testing::CountPixelsDifferingFromPng;

constexpr RECT kViewPlace{0, 0, 900, 700};
/// The areas of the window compared with the references, inside the scroll bars: down the
/// outline's column of rows, and across the tree's three levels.
using Areas = std::array<RECT, 3>;
constexpr Areas kOutlineAreas = {{{0, 0, 300, 200}, {0, 250, 300, 450}, {0, 480, 300, 680}}};
constexpr Areas kTreeAreas = {{{0, 0, 300, 220}, {300, 0, 600, 220}, {580, 60, 880, 260}}};
/// The names with the first columns, the last columns, and rows further down.
constexpr Areas kFolderAreas = {{{0, 0, 300, 220}, {280, 0, 600, 220}, {0, 420, 600, 640}}};

/// A root with 99 children of 100 children each: 10,000 nodes.
std::string TenThousandNodes() {
  std::string xml = "<?xml version='1.0' encoding='UTF-8'?><ZDiagram><Name>Grande</Name>"
                    "<ZObject Key='r'><Text>Raíz</Text>";
  for (int i = 0; i < 99; ++i) {
    const std::string child = std::to_string(i);
    xml += "<ZObject Key='c" + child + "'><Text>Rama " + child + "</Text>";
    for (int j = 0; j < 100; ++j) {
      const std::string leaf = child + "." + std::to_string(j);
      xml += "<ZObject Key='h" + leaf + "'><Text>Hoja " + leaf + "</Text></ZObject>";
    }
    xml += "</ZObject>";
  }
  return xml + "</ZObject></ZDiagram>";
}

/// A folder of 3,000 documents, each with its type, format, project and date.
std::string ThreeThousandRows() {
  std::string xml = "<?xml version='1.0' encoding='UTF-8'?><ZDiagram><Name>Carpeta</Name>"
                    "<ZObject Key='r'><Text>Carpeta</Text>";
  for (int i = 0; i < 3000; ++i) {
    const std::string n = std::to_string(i);
    xml += "<ZObject Key='d" + n + "'><Text>Documento " + n +
           "</Text><ZObjectInfo><NameClass>Documento</NameClass><NameFormat>Formato " + std::to_string(i % 7) +
           "</NameFormat><NameState>Proyecto " + std::to_string(i % 13) + "</NameState><UpdateDate>2026-0" +
           std::to_string(1 + i % 9) + "-1" + std::to_string(i % 10) + "</UpdateDate></ZObjectInfo></ZObject>";
  }
  return xml + "</ZObject></ZDiagram>";
}

class ViewPaintTest : public ViewTest {
 protected:
  static HWND WindowOf(IZViewDiagram* view) {
    ComPtr<IOleWindow> window;
    HWND handle = nullptr;
    if (SUCCEEDED(view->QueryInterface(IidOf<IOleWindow>(), window.OutVoid()))) window->GetWindow(&handle);
    return handle;
  }

  /// Each area of the window against its reference; the pictures go to the output folder.
  static void ExpectAreasAsBefore(HWND window, const Areas& areas, const std::string& name,
                                  const std::string& when) {
    const std::string whole = UiTestOutputDir() + "/" + when + "_" + name + ".png";
    EXPECT_TRUE(SaveWindowImagePng(window, whole.c_str())) << whole;
    for (size_t i = 0; i < areas.size(); ++i) {
      const std::string picture = name + "_" + std::to_string(i) + ".png";
      const std::string actual = UiTestOutputDir() + "/" + when + "_" + picture;
      EXPECT_EQ(0, CountPixelsDifferingFromPng(window, areas[i], std::string(ZCTLDGM_TEST_DATA) + "/" + picture,
                                               actual))
          << when << ": " << actual;
    }
  }
};

TEST_F(ViewPaintTest, ALargeDiagramScrolledToItsMiddleShowsTheSamePixels) {
  const ComPtr<IZDiagram> diagram = LoadXmlDiagram(sandbox_.folder() + "/grande.xml", TenThousandNodes());
  ASSERT_TRUE(diagram);
  const ComPtr<IZDiagram> folder = LoadXmlDiagram(sandbox_.folder() + "/carpeta.xml", ThreeThousandRows());
  ASSERT_TRUE(folder);
  struct Case {
    const CLSID& kind;
    IZDiagram* diagram;
    LONG style;
    const char* name;
    const Areas& areas;
  };
  for (const Case& c : {Case{CLSID_ZViewDgmHierarchical, diagram.Get(), 1, "outline", kOutlineAreas},
                        Case{CLSID_ZViewDgmHierarchical, diagram.Get(), 3, "tree", kTreeAreas},
                        Case{CLSID_ZViewDgmFolder, folder.Get(), 1, "folder", kFolderAreas}}) {
    SCOPED_TRACE(c.name);
    ComPtr<IZViewDiagram> view = Host(c.kind, kViewPlace);
    ASSERT_TRUE(view);
    MoveWindow(hosts_.back(), 0, 0, kViewPlace.right + 20, kViewPlace.bottom + 40, TRUE);
    ASSERT_HR(S_OK, view->putref_Diagram(c.diagram));
    ASSERT_HR(S_OK, view->put_Style(static_cast<ZViewStyles>(c.style)));
    PumpUntilIdle();
    const HWND window = WindowOf(view.Get());
    ComPtr<IZViewScroll> scroll;
    ASSERT_HR(S_OK, view->QueryInterface(IidOf<IZViewScroll>(), scroll.OutVoid()));
    LONG width = 0, height = 0;
    view->get_DiagramWidth(&width);
    view->get_DiagramHeight(&height);
    RECT client{};
    GetClientRect(window, &client);
    ASSERT_TRUE(width > client.right || height > client.bottom) << width << " x " << height;
    POINT middle{std::max<LONG>(0, (width - client.right) / 2), std::max<LONG>(0, (height - client.bottom) / 2)};
    ASSERT_HR(S_OK, scroll->put_Position(&middle));
    InvalidateRect(window, nullptr, FALSE);
    UpdateWindow(window);
    ExpectAreasAsBefore(window, c.areas, c.name, "whole");

    // Four lines away and back along each axis the diagram overflows: what comes back into
    // view is painted through the update regions that scrolling leaves.
    for (const UINT bar : {WM_VSCROLL, WM_HSCROLL}) {
      const bool overflows = bar == WM_VSCROLL ? height > client.bottom : width > client.right;
      if (!overflows) continue;
      for (const WORD code : {SB_LINEDOWN, SB_LINEUP}) {
        for (int i = 0; i < 4; ++i) {
          SendMessageW(window, bar, code, 0);
          UpdateWindow(window);
        }
      }
    }
    POINT position{};
    scroll->get_Position(&position);
    ASSERT_EQ(middle.x, position.x);
    ASSERT_EQ(middle.y, position.y);
    ExpectAreasAsBefore(window, c.areas, c.name, "scrolled");
  }
}

}  // namespace
}  // namespace zctldgm_test
