// The tab control's selection set by TCM_SETCURSEL: any tab, none with a negative index, and
// nothing changed by an index past the last tab; never a notification.
#include <gtest/gtest.h>

#include "platform/ui/controls.h"
#include "platform/ui/controls/tests/notification_log.h"

namespace zelvo::ui::testing {
namespace {

TEST(TabSelectionTest, SetCurSelAnswersAndSelects) {
  struct Case {
    const char* what;
    WPARAM index;
    LRESULT answer;    // the previous selection, or -1
    LRESULT selected;  // TCM_GETCURSEL after
  };
  const Case kCases[] = {
      {"another tab", 2, 1, 2},
      {"the same tab", 1, 1, 1},
      {"a negative index deselects", static_cast<WPARAM>(-1), 1, -1},
      {"another negative index deselects too", static_cast<WPARAM>(-5), 1, -1},
      {"past the last tab changes nothing", 3, -1, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Recorder recorder;
    NotificationLog log(recorder);
    HWND top = recorder.CreateTop(400, 300);
    HWND tabs = MakeChild(top, WC_TABCONTROL, 0, 143, 10, 10, 300, 200);
    for (int i = 0; i < 3; ++i) {
      TCITEMW item{};
      item.mask = TCIF_TEXT;
      item.pszText = const_cast<LPWSTR>(u"pestaña");
      SendMessageW(tabs, TCM_INSERTITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    }
    SendMessageW(tabs, TCM_SETCURSEL, 1, 0);
    log.Take();
    EXPECT_EQ(SendMessageW(tabs, TCM_SETCURSEL, c.index, 0), c.answer);
    EXPECT_EQ(SendMessageW(tabs, TCM_GETCURSEL, 0, 0), c.selected);
    EXPECT_TRUE(log.Take().empty());
  }
}

}  // namespace
}  // namespace zelvo::ui::testing
