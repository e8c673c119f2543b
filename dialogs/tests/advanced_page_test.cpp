// The Advanced page in the property sheet over the stand-in's sample: the validity dates it
// shows and writes, the keywords, and the first focus of a date picker.
#include "dialogs/src/advanced_page.h"

#include "dialogs/src/property_page.h"
#include "dialogs/tests/property_page_test_support.h"
#include "platform/com/oledate.h"
#include "platform/ui/date_picker.h"

namespace zcontrol_test {
namespace {

using zelvo::zcontrol::CZAdvancedPage;
using A = CZAdvancedPage;

DATE Date(WORD year, WORD month, WORD day, WORD hour = 0, WORD minute = 0, WORD second = 0) {
  SYSTEMTIME time{year, month, 0, day, hour, minute, second, 0};
  DATE date = 0;
  EXPECT_TRUE(SystemTimeToVariantTime(&time, &date));
  return date;
}

/// Sets a picker's date (or none) and tells the page, as the user's choice does.
void Choose(HWND page, int id, const SYSTEMTIME* time) {
  HWND picker = GetDlgItem(page, id);
  SendMessageW(picker, DTM_SETSYSTEMTIME, time ? GDT_VALID : GDT_NONE, reinterpret_cast<LPARAM>(time));
  NMDATETIMECHANGE change{};
  change.nmhdr = NMHDR{picker, static_cast<UINT_PTR>(id), DTN_DATETIMECHANGE};
  change.dwFlags = time ? GDT_VALID : GDT_NONE;
  if (time) change.st = *time;
  SendMessageW(page, WM_NOTIFY, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(&change));
}

void Focus(HWND page, int id) {
  NMHDR header{GetDlgItem(page, id), static_cast<UINT_PTR>(id), NM_SETFOCUS};
  SendMessageW(page, WM_NOTIFY, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(&header));
}

class AdvancedPageTest : public PropertyPageTest {
 protected:
  /// The begin and end dates of the sample object key, read by a new workspace.
  std::pair<DATE, DATE> StoredDates(const char* key) {
    ComPtr<IZWorkspace> fresh = FreshWorkspace();
    ComPtr<IZObject> object;
    EXPECT_HR(S_OK, fresh->GetCachedObject(zelvo::kbserver::SampleId(key), object.Out()));
    Bstr id;
    EXPECT_HR(S_OK, object->GetString(ZMASK_ID, id.Out()));
    ComPtr<IZObjects> answer;
    EXPECT_HR(S_OK, zelvo::zcontrol::ZReadObjectById(fresh.Get(), id.Get(), ZMASK_BEGINDATE | ZMASK_ENDDATE,
                                                     answer.Out()));
    ComPtr<IZObject> read;
    if (answer) {
      EXPECT_HR(S_OK, answer->get_Item(0, read.Out()));
    }
    DATE begin = -1, end = -1;
    if (read) {
      read->GetDate(ZMASK_BEGINDATE, &begin);
      read->GetDate(ZMASK_ENDDATE, &end);
    }
    return {begin, end};
  }
};

TEST_F(AdvancedPageTest, ValidityDatesAreWrittenAtTheStartAndTheEndOfTheirDays) {
  struct Case {
    const char* what;
    const char* key;
    bool set_begin;
    SYSTEMTIME begin;
    bool set_end;
    SYSTEMTIME end;
    DATE stored_begin;
    DATE stored_end;
  };
  const Case cases[] = {
      {"untouched pickers keep no dates: 0 is written back", "dc.proc.compras", false, {}, false, {}, 0, 0},
      {"a start of 2005-03-01 and an end of 2005-03-10",
       "dc.contrato",
       true,
       {2005, 3, 0, 1, 14, 30, 0, 0},
       true,
       {2005, 3, 0, 10, 8, 0, 0, 0},
       Date(2005, 3, 1),
       Date(2005, 3, 10, 23, 59, 59)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ComPtr<IZDgmObject> object = Node(c.key);
    ASSERT_TRUE(object);
    ComPtr<IZDgmObjects> collection = Collection({object.Get()});
    LRESULT begin_state = -1, end_state = -1;
    EXPECT_HR(S_OK, ShowSheet(collection.Get(), [&](HWND frame) {
                PumpUntilIdle();
                ASSERT_TRUE(SelectTabTitled(frame, "Avanzado"));
                HWND page = PageHolding(frame, A::kKeywords);
                ASSERT_TRUE(page);
                SYSTEMTIME ignored{};
                begin_state = SendDlgItemMessageW(page, A::kBegin, DTM_GETSYSTEMTIME, 0,
                                                  reinterpret_cast<LPARAM>(&ignored));
                end_state = SendDlgItemMessageW(page, A::kEnd, DTM_GETSYSTEMTIME, 0,
                                                reinterpret_cast<LPARAM>(&ignored));
                if (c.set_begin) Choose(page, A::kBegin, &c.begin);
                if (c.set_end) Choose(page, A::kEnd, &c.end);
                // The keywords change, so that the page writes even with the dates untouched.
                SetDlgItemTextW(page, A::kKeywords, u"compra proveedor licitación");
                SendMessageW(page, WM_COMMAND, MAKEWPARAM(A::kKeywords, EN_CHANGE),
                             reinterpret_cast<LPARAM>(GetDlgItem(page, A::kKeywords)));
                Press(frame, IDOK);
              }));
    EXPECT_EQ(static_cast<LRESULT>(GDT_NONE), begin_state) << "a begin date of 0 shows no date";
    EXPECT_EQ(static_cast<LRESULT>(GDT_NONE), end_state);
    const auto [begin, end] = StoredDates(c.key);
    EXPECT_DOUBLE_EQ(c.stored_begin, begin);
    EXPECT_DOUBLE_EQ(c.stored_end, end);
  }
}

TEST_F(AdvancedPageTest, TheFirstFocusOfADatePickerMarksThePageDirtyOnce) {
  ComPtr<IZDgmObject> purchases = Node("pr.compras");
  ASSERT_TRUE(purchases);
  ComPtr<IZDgmObjects> collection = Collection({purchases.Get()});
  std::vector<bool> apply;
  std::string keywords;
  EXPECT_HR(S_OK, ShowSheet(collection.Get(), [&](HWND frame) {
              PumpUntilIdle();
              ASSERT_TRUE(SelectTabTitled(frame, "Avanzado"));
              HWND page = PageHolding(frame, A::kKeywords);
              ASSERT_TRUE(page);
              keywords = ItemText(page, A::kKeywords);
              auto apply_enabled = [&] {
                return IsWindowEnabled(GetDlgItem(frame, kPropertyFrameApplyId)) != FALSE;
              };
              apply.push_back(apply_enabled());
              Focus(page, A::kBegin);
              apply.push_back(apply_enabled());
              Press(frame, kPropertyFrameApplyId);
              apply.push_back(apply_enabled());
              Focus(page, A::kEnd);
              apply.push_back(apply_enabled());
              const std::string png = UiTestOutputDir() + "/advanced_page.png";
              EXPECT_TRUE(SaveWindowScreenPng(frame, png.c_str()));
              Press(frame, IDCANCEL);
            }));
  const std::vector<bool> expected = {false, true, false, false};
  EXPECT_EQ(expected, apply);
  EXPECT_EQ("compra proveedor", keywords);
}

}  // namespace
}  // namespace zcontrol_test
