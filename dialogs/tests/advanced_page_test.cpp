// The Advanced page in the property sheet over the stand-in's sample: the validity dates it
// shows and writes, the keywords, and the first focus of a date picker; and, with the General
// page, that a page writes only the fields the user edited, every character kept.
#include "dialogs/src/advanced_page.h"

#include <optional>

#include "dialogs/src/general_page.h"
#include "dialogs/src/property_page.h"
#include "dialogs/tests/property_page_test_support.h"
#include "platform/com/oledate.h"
#include "platform/ui/date_picker.h"

namespace zcontrol_test {
namespace {

using zelvo::zcontrol::CZAdvancedPage;
using A = CZAdvancedPage;
using G = zelvo::zcontrol::CZGeneralPage;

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

  /// The objects of a sheet over the sample object key alone, read by a new workspace so that
  /// the page shows what the server holds now; null where the object is not found.
  ComPtr<IZDgmObjects> FreshSheetOf(const char* key) {
    ComPtr<IZWorkspace> ws = FreshWorkspace();
    ComPtr<IZDgmObject> object = Node(key, ws.Get());
    EXPECT_TRUE(object) << key;
    if (!object) return {};
    return Collection({object.Get()});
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

// A field seeded with text outside Windows-1252 and left alone stays on the server byte for
// byte, whatever else the user edits on its page (or when a first focus alone made the page
// dirty); a field the user edits is stored as typed, and the page shows the seeded text whole.
TEST_F(AdvancedPageTest, APageWritesOnlyTheFieldsTheUserEditedEveryCharacterKept) {
  enum class Edit { kName, kDescription, kKeywords, kBegin, kFocusOnly };
  struct Case {
    const char* label;
    const char* key;
    const char* tab;
    int seeded_control;  // where the page shows the seeded field; 0 when it does not
    ZPart seeded;
    Edit edit;
  };
  static constexpr char16_t kOutside[] = u"Łódź Ωmega 漢字";
  static constexpr char16_t kTyped[] = u"Ţext ∑ 東京 typed";
  const Case kCases[] = {
      {"General: the name renamed outside Windows-1252, the description kept", "dc.proc.compras", "General", G::kDescription,
       ZPart::kDescription, Edit::kName},
      {"General: the description edited, the name kept", "dc.contrato", "General", G::kName, ZPart::kName,
       Edit::kDescription},
      {"Advanced: the start chosen, the keywords kept", "pr.compras", "Avanzado", A::kKeywords, ZPart::kKeywords,
       Edit::kBegin},
      {"Advanced: a first focus only, the keywords kept", "pr.compras", "Avanzado", A::kKeywords,
       ZPart::kKeywords, Edit::kFocusOnly},
      {"General: the description edited outside Windows-1252", "dc.proc.compras", "General", G::kName,
       ZPart::kName, Edit::kDescription},
      {"Advanced: the keywords edited outside Windows-1252, the description kept", "dc.contrato", "Avanzado", 0,
       ZPart::kDescription, Edit::kKeywords},
  };
  const ZID state = zelvo::kbserver::kAdminStateId;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    const ZID id = zelvo::kbserver::SampleId(c.key);
    std::optional<zelvo::kbserver::ObjectRecord> record = server_.Find(id, state);
    ASSERT_TRUE(record);
    record->SetText(c.seeded, kOutside);
    server_.Seed(*record);
    const std::string seeded_bytes = record->Part(c.seeded);
    ComPtr<IZDgmObjects> collection = FreshSheetOf(c.key);
    ASSERT_TRUE(collection);
    std::vector<std::string> errors;
    AnswerErrorBoxes(&errors);
    std::string shown;
    bool dirty = false;
    EXPECT_HR(S_OK, ShowSheet(collection.Get(), [&](HWND frame) {
                PumpUntilIdle();
                if (std::string(c.tab) != "General") {
                  ASSERT_TRUE(SelectTabTitled(frame, c.tab));
                }
                // The field seeded, or the keywords when the field is not on the page.
                HWND page = PageHolding(frame, c.seeded_control ? c.seeded_control : A::kKeywords);
                ASSERT_TRUE(page);
                shown = c.seeded_control ? ItemText(page, c.seeded_control) : Utf16ToUtf8(kOutside);
                auto type = [&](int control, const char16_t* text) {
                  SetDlgItemTextW(page, control, text);
                  SendMessageW(page, WM_COMMAND, MAKEWPARAM(control, EN_CHANGE),
                               reinterpret_cast<LPARAM>(GetDlgItem(page, control)));
                };
                const SYSTEMTIME start{2026, 1, 0, 5, 0, 0, 0, 0};
                switch (c.edit) {
                  case Edit::kName: type(G::kName, u"Compras Ωmega 2026"); break;
                  case Edit::kDescription: type(G::kDescription, kTyped); break;
                  case Edit::kKeywords: type(A::kKeywords, kTyped); break;
                  case Edit::kBegin: Choose(page, A::kBegin, &start); break;
                  case Edit::kFocusOnly: Focus(page, A::kBegin); break;
                }
                dirty = IsWindowEnabled(GetDlgItem(frame, kPropertyFrameApplyId)) != FALSE;
                Press(frame, IDOK);
                // A refused write keeps the frame open: the test goes on to its checks.
                PostMessageW(frame, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
              }));
    ClearModalResponders();
    EXPECT_EQ(std::vector<std::string>{}, errors);
    EXPECT_TRUE(dirty);
    // A name shows as the diagram object's text, which for an explorer's root may be its path.
    EXPECT_NE(std::string::npos, shown.find(Utf16ToUtf8(kOutside))) << "the page shows the text whole: " << shown;
    std::optional<zelvo::kbserver::ObjectRecord> after = server_.Find(id, state);
    ASSERT_TRUE(after);
    EXPECT_EQ(seeded_bytes, after->Part(c.seeded)) << "the field left alone is not written";
    switch (c.edit) {
      case Edit::kName: EXPECT_EQ("Compras Ωmega 2026", after->Utf8(ZPart::kName)) << "kept as typed"; break;
      case Edit::kDescription: EXPECT_EQ(Utf16ToUtf8(kTyped), after->Utf8(ZPart::kDescription)); break;
      case Edit::kKeywords: EXPECT_EQ(Utf16ToUtf8(kTyped), after->Utf8(ZPart::kKeywords)); break;
      case Edit::kBegin: EXPECT_NE(0.0, after->begin_date) << "the start chosen is stored"; break;
      case Edit::kFocusOnly: break;
    }
  }
}

// A name the server would refuse, typed on the General page, is refused before anything is
// sent: the refusal is shown and the server keeps the object's name.
TEST_F(AdvancedPageTest, TheGeneralPageRefusesANameTheServerWouldRefuseBeforeSendingIt) {
  struct Case {
    const char* label;
    std::u16string name;
    const char* shown;  // part of the refusal
  };
  const Case kCases[] = {
      {"256 characters", std::u16string(256, u'Q'), "255"},
      {"a slash", u"a/b", "no permitidos"},
      {"spaces", u"   ", "espacios"},
      {"typographic blanks", u"\u202F\u205F\u2028", "espacios"},
  };
  const ZID state = zelvo::kbserver::kAdminStateId;
  const ZID id = zelvo::kbserver::SampleId("dc.contrato");
  const std::string before = server_.Find(id, state)->Utf8(ZPart::kName);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    ComPtr<IZDgmObjects> collection = FreshSheetOf("dc.contrato");
    ASSERT_TRUE(collection);
    std::vector<std::string> errors;
    AnswerErrorBoxes(&errors);
    server_.ClearCalls();
    ShowSheet(collection.Get(), [&](HWND frame) {
      PumpUntilIdle();
      HWND page = PageHolding(frame, G::kName);
      ASSERT_TRUE(page);
      SetDlgItemTextW(page, G::kName, c.name.c_str());
      SendMessageW(page, WM_COMMAND, MAKEWPARAM(G::kName, EN_CHANGE), reinterpret_cast<LPARAM>(GetDlgItem(page, G::kName)));
      Press(frame, IDOK);
      PostMessageW(frame, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    });
    ClearModalResponders();
    ASSERT_EQ(1u, errors.size());
    EXPECT_NE(std::string::npos, errors[0].find(c.shown)) << errors[0];
    for (const auto& call : server_.Calls()) EXPECT_NE("Flush", call.action);
    EXPECT_EQ(before, server_.Find(id, state)->Utf8(ZPart::kName));
  }
}

}  // namespace
}  // namespace zcontrol_test
