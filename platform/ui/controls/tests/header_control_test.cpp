// The header control: messages, clicks and divider drags and the notifications they cause.
#include "platform/ui/header_control.h"

#include <gtest/gtest.h>

#include "platform/ui/controls/tests/notice_log.h"
#include "platform/ui/synthetic_input.h"

namespace zelvo::ui::testing {
namespace {

using Notices = std::vector<std::string>;

// Item i gets the text "Col" plus the digit i, lParam 100 + i and the i-th width. The items lie
// side by side from x = 0, so widths {100, 80, 60} put the dividers at x = 100, 180 and 240, which
// the tests' mouse positions count on. The insert is checked with EXPECT_EQ because ASSERT_EQ
// needs a function returning void.
HWND MakeHeader(HWND parent, DWORD style, std::initializer_list<int> widths) {
  HWND header = CreateWindowExW(0, WC_HEADERW, u"", WS_CHILD | WS_VISIBLE | style, 0, 0, 300, 20, parent,
                                reinterpret_cast<HMENU>(7), nullptr, nullptr);
  int i = 0;
  for (int width : widths) {
    std::u16string text = u"Col" + std::u16string(1, static_cast<char16_t>(u'0' + i));
    HDITEMW item{};
    item.mask = HDI_TEXT | HDI_WIDTH | HDI_LPARAM | HDI_FORMAT;
    // The header gets a pointer into text, which lives for this pass of the loop; SendMessageW
    // returns before it ends.
    item.pszText = text.data();
    item.cxy = width;
    item.lParam = 100 + i;
    item.fmt = HDF_LEFT | HDF_STRING;
    EXPECT_EQ(SendMessageW(header, HDM_INSERTITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item)),
              i);
    ++i;
  }
  return header;
}

// Reads the width back from the control, so a test sees what the header holds after a drag or a
// refusal and not what was asked for.
int WidthOf(HWND header, int index) {
  HDITEMW item{};
  item.mask = HDI_WIDTH;
  SendMessageW(header, HDM_GETITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
  return item.cxy;
}

TEST(HeaderControlTest, ItemsLayoutAndHitTests) {
  Recorder recorder;
  HWND top = recorder.CreateTop(400, 200);
  HWND header = MakeHeader(top, HDS_BUTTONS, {100, 80, 60});
  EXPECT_EQ(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0), 3);

  char16_t text[8] = {};
  HDITEMW item{};
  item.mask = HDI_TEXT | HDI_LPARAM | HDI_WIDTH;
  item.pszText = text;
  item.cchTextMax = 3;  // cut at the buffer
  ASSERT_TRUE(SendMessageW(header, HDM_GETITEMW, 1, reinterpret_cast<LPARAM>(&item)));
  // cchTextMax counts the terminating null, so a limit of 3 leaves two characters of "Col1".
  EXPECT_EQ(std::u16string(text), u"Co");
  EXPECT_EQ(item.lParam, 101);
  EXPECT_EQ(item.cxy, 80);
  EXPECT_FALSE(SendMessageW(header, HDM_GETITEMW, 3, reinterpret_cast<LPARAM>(&item)));

  RECT rect{};
  ASSERT_TRUE(SendMessageW(header, HDM_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&rect)));
  // Item 2 starts after the first two widths, 100 + 80 = 180, and ends 60 further on, at 240.
  EXPECT_EQ(rect.left, 180);
  EXPECT_EQ(rect.right, 240);

  // The header takes its height off the top of the rectangle it is given.
  RECT area{0, 10, 300, 200};
  WINDOWPOS place{};
  // HDLAYOUT holds pointers, so the answer lands in area and place themselves.
  HDLAYOUT layout{&area, &place};
  ASSERT_TRUE(SendMessageW(header, HDM_LAYOUT, 0, reinterpret_cast<LPARAM>(&layout)));
  EXPECT_EQ(place.y, 10);
  EXPECT_EQ(place.cx, 300);
  EXPECT_GT(place.cy, 10);
  EXPECT_EQ(area.top, 10 + place.cy);

  struct Hit {
    int x;
    int item;
    UINT flags;
  };
  // A divider has some reach on both sides and belongs to the item on its left: 101 is just past
  // the edge at 100 and still gives item 0, and 238 is just short of 240. 270 is inside the 300
  // wide window but past the last item.
  const Hit kHits[] = {{50, 0, HHT_ONHEADER},   {101, 0, HHT_ONDIVIDER}, {150, 1, HHT_ONHEADER},
                       {238, 2, HHT_ONDIVIDER}, {270, -1, HHT_NOWHERE},  {-5, -1, HHT_TOLEFT}};
  for (const Hit& hit : kHits) {
    SCOPED_TRACE(hit.x);
    HDHITTESTINFO info{};
    info.pt = POINT{hit.x, 5};
    EXPECT_EQ(SendMessageW(header, HDM_HITTEST, 0, reinterpret_cast<LPARAM>(&info)), hit.item);
    EXPECT_EQ(info.flags, hit.flags);
  }
  EXPECT_TRUE(SendMessageW(header, HDM_DELETEITEM, 0, 0));
  EXPECT_EQ(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0), 2);
  // The later items move down by one, so index 0 is now the item 80 wide.
  EXPECT_EQ(WidthOf(header, 0), 80);
}

TEST(HeaderControlTest, SetItemNotifiesAndCanBeRefused) {
  struct Case {
    const char* name;
    bool refuse;
    int width_after;
  };
  const Case kCases[] = {{"allowed", false, 150}, {"refused by HDN_ITEMCHANGING", true, 100}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Recorder recorder;
    NoticeLog log(&recorder);
    HWND top = recorder.CreateTop(400, 200);
    HWND header = MakeHeader(top, HDS_BUTTONS, {100, 80});
    // A nonzero answer to HDN_ITEMCHANGING vetoes the change. It is set once the items are in, and
    // the log is then cleared of what creating them caused.
    log.answer = [&](const NMHDR* h) -> LRESULT { return c.refuse && h->code == HDN_ITEMCHANGING; };
    log.Clear();
    HDITEMW item{};
    item.mask = HDI_WIDTH;
    item.cxy = 150;
    EXPECT_EQ(SendMessageW(header, HDM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item)),
              c.refuse ? FALSE : TRUE);
    // The number after the index is the proposed width, 150, even when the item stays at 100.
    Notices expected = {"HDN_ITEMCHANGING 0 150"};
    if (!c.refuse) expected.push_back("HDN_ITEMCHANGED 0 150");
    EXPECT_EQ(log.Take(), expected);
    EXPECT_EQ(WidthOf(header, 0), c.width_after);
  }
}

// Each case acts on a new header with widths {100, 80, 60}, so no drag affects the next case.
// width0 is item 0's width afterwards.
TEST(HeaderControlTest, ClicksAndDividerDrags) {
  struct Case {
    const char* name;
    DWORD style;
    std::function<void(HWND)> act;
    Notices expected;
    int width0;
  };
  const Case kCases[] = {
      {"click on a button heading",
       HDS_BUTTONS,
       [](HWND h) { SyntheticClick(h, 130, 8); },
       {"HDN_ITEMCLICK 1"},
       100},
      {"click without HDS_BUTTONS", 0, [](HWND h) { SyntheticClick(h, 130, 8); }, {}, 100},
      {"press on one heading, release on another",
       HDS_BUTTONS,
       [](HWND h) {
         // 130 lies in item 1 (100 to 180) and 200 in item 2 (180 to 240), so the release does not
         // complete a click.
         SyntheticMouseDown(h, 130, 8);
         SyntheticMouseMove(h, 200, 8, MK_LBUTTON);
         SyntheticMouseUp(h, 200, 8);
       },
       {},
       100},
      {"divider dragged",
       HDS_BUTTONS,
       [](HWND h) {
         // Item 0 starts at x = 0, so the pointer's x is its new width: 110, then 125. Without
         // HDS_FULLDRAG the item changes only after HDN_ENDTRACK.
         SyntheticMouseDown(h, 100, 8);
         SyntheticMouseMove(h, 110, 8, MK_LBUTTON);
         SyntheticMouseMove(h, 125, 8, MK_LBUTTON);
         SyntheticMouseUp(h, 125, 8);
       },
       {"HDN_BEGINTRACK 0 100", "HDN_TRACK 0 110", "HDN_TRACK 0 125", "HDN_ENDTRACK 0 125",
        "HDN_ITEMCHANGING 0 125", "HDN_ITEMCHANGED 0 125"},
       125},
      {"divider dragged with HDS_FULLDRAG",
       HDS_BUTTONS | HDS_FULLDRAG,
       [](HWND h) {
         // With HDS_FULLDRAG the move itself changes the item, so the change notices come before
         // HDN_ENDTRACK and there is no HDN_TRACK.
         SyntheticMouseDown(h, 100, 8);
         SyntheticMouseMove(h, 90, 8, MK_LBUTTON);
         SyntheticMouseUp(h, 90, 8);
       },
       {"HDN_BEGINTRACK 0 100", "HDN_ITEMCHANGING 0 90", "HDN_ITEMCHANGED 0 90", "HDN_ENDTRACK 0 90"},
       90},
      {"divider double-clicked",
       HDS_BUTTONS,
       [](HWND h) { SyntheticDoubleClick(h, 180, 8); },
       // The first press starts a drag that ends without a move; the second is the double click.
       {"HDN_BEGINTRACK 1 80", "HDN_ENDTRACK 1 80", "HDN_DIVIDERDBLCLICK 1"},
       100},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Recorder recorder;
    NoticeLog log(&recorder);
    HWND top = recorder.CreateTop(400, 200);
    HWND header = MakeHeader(top, c.style, {100, 80, 60});
    // Pending messages are handled before the log is cleared, so that only what act causes is
    // compared.
    PumpUntilIdle();
    log.Clear();
    c.act(header);
    PumpUntilIdle();
    EXPECT_EQ(log.Take(), c.expected);
    EXPECT_EQ(WidthOf(header, 0), c.width0);
    // Whatever the gesture, the mouse capture must be released by its end.
    EXPECT_EQ(GetCapture(), nullptr);
  }
}

// A nonzero answer to HDN_BEGINTRACK stops the drag at the press: the move to 140 and the release
// send no further notice, and item 0 stays at 100.
TEST(HeaderControlTest, RefusedTrackKeepsTheWidth) {
  Recorder recorder;
  NoticeLog log(&recorder);
  HWND top = recorder.CreateTop(400, 200);
  HWND header = MakeHeader(top, HDS_BUTTONS, {100, 80});
  log.answer = [](const NMHDR* h) -> LRESULT { return h->code == HDN_BEGINTRACK; };
  PumpUntilIdle();
  log.Clear();
  SyntheticMouseDown(header, 100, 8);
  SyntheticMouseMove(header, 140, 8, MK_LBUTTON);
  SyntheticMouseUp(header, 140, 8);
  PumpUntilIdle();
  EXPECT_EQ(log.Take(), Notices{"HDN_BEGINTRACK 0 100"});
  EXPECT_EQ(WidthOf(header, 0), 100);
}

}  // namespace
}  // namespace zelvo::ui::testing
