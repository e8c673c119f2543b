// Property sheets of template pages, answered by responders.

#include "platform/ui/property_sheet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "platform/ui/synthetic_input.h"
#include "platform/ui/tab_control.h"
#include "platform/ui/testing/ui_test_env.h"

namespace zelvo::ui::testing {
namespace {

// Runs real property sheets modally and checks what their pages hear, when Apply is enabled and
// what PropertySheetW returns. Each test builds pages from an in-memory dialog template and
// registers a responder under the caption the sheet will have, then calls PropertySheetW. The
// responder drives the open sheet and must end by closing it. In the first two tests a page's
// lParam carries its PageLog to PageProc, which records the notifications, and the logs are
// compared once the sheet has returned.
constexpr int kEditId = 300;

// One page's record, reached only through the raw pointer in the page's lParam, so it must outlive
// the page. Only PageCallback counts creates and releases; they stay 0 for pages made without
// PSP_USECALLBACK.
struct PageLog {
  std::vector<std::string> events;
  LONG_PTR apply_answer = PSNRET_NOERROR;
  int creates = 0;
  int releases = 0;
};

INT_PTR PageProc(HWND page, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_INITDIALOG) {
    // For a property page, the lParam of WM_INITDIALOG is the PROPSHEETPAGEW itself, not the
    // caller's value; the log pointer is one step further, in its lParam.
    auto* info = reinterpret_cast<PROPSHEETPAGEW*>(lparam);
    SetWindowLongPtrW(page, DWLP_USER, info->lParam);
    reinterpret_cast<PageLog*>(info->lParam)->events.push_back("init");
    return TRUE;
  }
  auto* log = reinterpret_cast<PageLog*>(GetWindowLongPtrW(page, DWLP_USER));
  // Messages that arrive before WM_INITDIALOG find the user slot still zero.
  if (!log) return FALSE;
  if (message == WM_COMMAND && LOWORD(wparam) == kEditId && HIWORD(wparam) == EN_CHANGE) {
    // The page's parent is the sheet; PSM_CHANGED is what turns Apply on.
    SendMessageW(GetParent(page), PSM_CHANGED, reinterpret_cast<WPARAM>(page), 0);
    return TRUE;
  }
  if (message == WM_NOTIFY) {
    auto* notify = reinterpret_cast<PSHNOTIFY*>(lparam);
    switch (notify->hdr.code) {
      case PSN_SETACTIVE:
        log->events.push_back("setactive");
        return TRUE;
      case PSN_KILLACTIVE:
        log->events.push_back("killactive");
        return TRUE;
      case PSN_APPLY:
        log->events.push_back("apply");
        // A dialog procedure's return value only says the message was handled; the answer to
        // PSN_APPLY travels in DWLP_MSGRESULT. It is stored before the log's answer goes back to
        // PSNRET_NOERROR, so a second OK succeeds.
        SetWindowLongPtrW(page, DWLP_MSGRESULT, log->apply_answer);
        log->apply_answer = PSNRET_NOERROR;  // refuses once
        return TRUE;
      case PSN_RESET:
        log->events.push_back("reset");
        return TRUE;
    }
  }
  return FALSE;
}

// Counts a page's creation and release. The result matters for PSPCB_CREATE, where 0 would stop
// the page from being made.
UINT PageCallback(HWND, UINT message, PROPSHEETPAGEW* page) {
  auto* log = reinterpret_cast<PageLog*>(page->lParam);
  if (message == PSPCB_CREATE) ++log->creates;
  if (message == PSPCB_RELEASE) ++log->releases;
  return 1;
}

// What a responder does to the open sheet, in order; the two kExpect steps only check the Apply
// button.
enum class SheetStep { kEditFirst, kUnchangeFirst, kExpectApplyOn, kExpectApplyOff, kShowSecond, kApply, kOk, kCancel };

TEST(PropertySheetTest, PagesHearTheSheetAndApplyFollowsTheirChanges) {
  const DialogItem items[] = {
      {.id = kEditId, .class_name = u"EDIT", .text = u"", .style = WS_TABSTOP, .x = 4, .y = 4, .cx = 100, .cy = 12}};
  DialogTemplate page_template{};
  page_template.style = WS_CHILD | DS_CONTROL;
  page_template.cx = 180;
  page_template.cy = 90;
  page_template.caption = u"General";
  page_template.items = items;
  page_template.item_count = 1;

  // first_apply_answer goes to the first page alone. result is PropertySheetW's: 1 when changes
  // were applied, 0 when none were.
  struct Case {
    const char* what;
    std::vector<SheetStep> steps;
    LONG_PTR first_apply_answer;
    std::vector<std::string> first_events;
    std::vector<std::string> second_events;
    INT_PTR result;
  };
  using S = SheetStep;
  // In the first case the edit sends EN_CHANGE, PageProc answers with PSM_CHANGED and Apply goes
  // on; OK then brings killactive and apply, and the result is 1. The second page is never shown,
  // so its log stays empty. In the refusing case the first OK gets PSNRET_INVALID and the sheet
  // stays open; the second repeats killactive and apply and closes it.
  const Case cases[] = {
      {"OK after a change applies every made page",
       {S::kExpectApplyOff, S::kEditFirst, S::kExpectApplyOn, S::kOk},
       PSNRET_NOERROR,
       {"init", "setactive", "killactive", "apply"},
       {},
       1},
      {"Cancel resets and applies nothing", {S::kEditFirst, S::kCancel}, PSNRET_NOERROR,
       {"init", "setactive", "reset"}, {}, 0},
      {"an unchanged page takes Apply back", {S::kEditFirst, S::kUnchangeFirst, S::kExpectApplyOff, S::kCancel},
       PSNRET_NOERROR, {"init", "setactive", "reset"}, {}, 0},
      {"the second page is made when first shown and hears apply too; an apply counts though Cancel follows",
       {S::kShowSecond, S::kEditFirst, S::kApply, S::kExpectApplyOff, S::kCancel},
       PSNRET_NOERROR,
       {"init", "setactive", "killactive", "apply", "reset"},
       {"init", "setactive", "apply", "reset"},
       1},
      {"a page refusing apply keeps the sheet open",
       {S::kEditFirst, S::kOk, S::kOk},
       PSNRET_INVALID,
       {"init", "setactive", "killactive", "apply", "killactive", "apply"},
       {},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PageLog logs[2];
    logs[0].apply_answer = c.first_apply_answer;
    UINT parent_refs = 0;
    HPROPSHEETPAGE pages[2];
    for (int i = 0; i < 2; ++i) {
      PROPSHEETPAGEW info{};
      info.dwSize = sizeof(info);
      // Only the second page has PSP_USETITLE, so pszTitle counts for it alone; the first takes
      // the template's caption, "General".
      info.dwFlags = PSP_DLGINDIRECT | PSP_USECALLBACK | PSP_USEREFPARENT | (i == 1 ? PSP_USETITLE : 0);
      info.pResource = &page_template;
      info.pszTitle = u"Avanzado";
      info.pfnDlgProc = &PageProc;
      info.lParam = reinterpret_cast<LPARAM>(&logs[i]);
      info.pfnCallback = &PageCallback;
      // With PSP_USEREFPARENT the counter goes up as each page is created and down as it is
      // destroyed: 2 before the sheet runs, 0 after.
      info.pcRefParent = &parent_refs;
      pages[i] = CreatePropertySheetPageW(&info);
      ASSERT_NE(pages[i], nullptr);
    }
    EXPECT_EQ(parent_refs, 2u);
    // Registered before PropertySheetW, which does not return until the sheet closes.
    RespondToCaption(u"mapa.zkb Properties", [&](HWND sheet) {
      // Taken once, while the first page is current, so kEditFirst still reaches that page after
      // kShowSecond has hidden it.
      HWND first_page = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
      ASSERT_TRUE(IsWindow(first_page));
      for (SheetStep step : c.steps) {
        switch (step) {
          case S::kEditFirst:
            // Setting the text makes the edit send EN_CHANGE, just as typing would.
            SetWindowTextW(GetDlgItem(first_page, kEditId), u"cambio");
            break;
          case S::kUnchangeFirst:
            SendMessageW(sheet, PSM_UNCHANGED, reinterpret_cast<WPARAM>(first_page), 0);
            break;
          case S::kExpectApplyOn:
            EXPECT_TRUE(IsWindowEnabled(GetDlgItem(sheet, kPropertySheetApplyId)));
            break;
          case S::kExpectApplyOff:
            EXPECT_FALSE(IsWindowEnabled(GetDlgItem(sheet, kPropertySheetApplyId)));
            break;
          case S::kShowSecond:
            // The new page is given by index, 1, with no page handle.
            SendMessageW(sheet, PSM_SETCURSEL, 1, 0);
            break;
          case S::kApply:
            // BM_CLICK is sent, not posted, so the click has been handled before the next step
            // looks at the sheet.
            SendMessageW(GetDlgItem(sheet, kPropertySheetApplyId), BM_CLICK, 0, 0);
            break;
          case S::kOk:
            SendMessageW(GetDlgItem(sheet, IDOK), BM_CLICK, 0, 0);
            break;
          case S::kCancel:
            SendMessageW(GetDlgItem(sheet, IDCANCEL), BM_CLICK, 0, 0);
            break;
        }
      }
    });
    // Two pages, starting at index 0. The sheet takes over the page handles and destroys them, so
    // the test does not.
    PROPSHEETHEADERW header{sizeof(header), PSH_PROPTITLE, nullptr, nullptr, u"mapa.zkb", 2, 0, pages};
    EXPECT_EQ(PropertySheetW(&header), c.result);
    ClearModalResponders();
    EXPECT_EQ(logs[0].events, c.first_events);
    EXPECT_EQ(logs[1].events, c.second_events);
    EXPECT_EQ(logs[0].creates, 1);
    EXPECT_EQ(logs[1].creates, c.second_events.empty() ? 0 : 1) << "pages are made when first shown";
    EXPECT_EQ(logs[0].releases, 1);
    // A page that was never shown is still released once, though never created.
    EXPECT_EQ(logs[1].releases, 1);
    EXPECT_EQ(parent_refs, 0u);
  }
}

// Ctrl+Tab and Ctrl+Page Down show the next page, Ctrl+Shift+Tab and Ctrl+Page Up the previous
// one, wrapping around, from a control inside a page; the keyboard goes to the new page.
TEST(PropertySheetTest, CtrlTabAndCtrlPageDownTurnThePages) {
  const DialogItem items[] = {
      {.id = kEditId, .class_name = u"EDIT", .text = u"", .style = WS_TABSTOP, .x = 4, .y = 4, .cx = 100, .cy = 12}};
  DialogTemplate page_template{};
  page_template.style = WS_CHILD | DS_CONTROL;
  page_template.cx = 180;
  page_template.cy = 90;
  page_template.caption = u"Página";
  page_template.items = items;
  page_template.item_count = 1;
  PageLog logs[3];
  HPROPSHEETPAGE pages[3];
  for (int i = 0; i < 3; ++i) {
    PROPSHEETPAGEW info{};
    info.dwSize = sizeof(info);
    // No callback and no title flag: the tabs take the template's caption, and only the events in
    // the logs are used.
    info.dwFlags = PSP_DLGINDIRECT;
    info.pResource = &page_template;
    info.pfnDlgProc = &PageProc;
    info.lParam = reinterpret_cast<LPARAM>(&logs[i]);
    pages[i] = CreatePropertySheetPageW(&info);
    ASSERT_NE(pages[i], nullptr);
  }
  struct Step {
    int key;
    WPARAM modifiers;
    int page;  // shown after the key
  };
  // Starting from page 0 of 3: 1, 2, then forward past the end to 0, back past the start to 2, and
  // back to 1.
  const Step kSteps[] = {{VK_TAB, MK_CONTROL, 1},           {VK_NEXT, MK_CONTROL, 2}, {VK_TAB, MK_CONTROL, 0},
                         {VK_TAB, MK_CONTROL | MK_SHIFT, 2}, {VK_PRIOR, MK_CONTROL, 1}};
  std::vector<int> shown;
  std::vector<bool> focus_in_page;
  RespondToCaption(u"mapa.zkb Properties", [&](HWND sheet) {
    // Asked anew at each use, since every key changes the current page.
    auto current_page = [&] { return reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0)); };
    // The keys must start from a control inside a page, so the first page's edit gets the focus.
    SetFocus(GetDlgItem(current_page(), kEditId));
    for (const Step& step : kSteps) {
      SyntheticKeyPress(step.key, step.modifiers);
      MSG msg{};
      // Empties the queue before the result is read. IsDialogMessageW sees each message first;
      // only what it leaves is dispatched as usual.
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (!IsDialogMessageW(sheet, &msg)) {
          TranslateMessage(&msg);
          DispatchMessageW(&msg);
        }
      }
      shown.push_back(static_cast<int>(SendDlgItemMessageW(sheet, kPropertySheetTabsId, TCM_GETCURSEL, 0, 0)));
      focus_in_page.push_back(GetFocus() == GetDlgItem(current_page(), kEditId));
    }
    SendMessageW(GetDlgItem(sheet, IDCANCEL), BM_CLICK, 0, 0);
  });
  PROPSHEETHEADERW header{sizeof(header), PSH_PROPTITLE, nullptr, nullptr, u"mapa.zkb", 3, 0, pages};
  EXPECT_EQ(PropertySheetW(&header), 0);
  ClearModalResponders();
  std::vector<int> expected;
  for (const Step& step : kSteps) expected.push_back(step.page);
  EXPECT_EQ(shown, expected);
  EXPECT_EQ(focus_in_page, std::vector<bool>(std::size(kSteps), true));
  // The edits never saw the keys: nothing was typed into them.
  for (const PageLog& log : logs) EXPECT_EQ(std::count(log.events.begin(), log.events.end(), "apply"), 0);
}

// The calls share one info, which gains its procedure after the first refusal. A page is refused
// with null, a sheet with -1, which stays distinct from the 0 of a cancelled one.
TEST(PropertySheetTest, RefusesPagesAndSheetsWithoutWhatTheyNeed) {
  PROPSHEETPAGEW info{};
  info.dwSize = sizeof(info);
  info.dwFlags = PSP_DLGINDIRECT;
  EXPECT_EQ(CreatePropertySheetPageW(&info), nullptr) << "no procedure";
  info.pfnDlgProc = &PageProc;
  EXPECT_EQ(CreatePropertySheetPageW(&info), nullptr) << "no template";
  info.dwSize = 8;
  EXPECT_EQ(CreatePropertySheetPageW(&info), nullptr) << "too small";
  PROPSHEETHEADERW header{sizeof(header), 0, nullptr, nullptr, u"", 0, 0, nullptr};
  EXPECT_EQ(PropertySheetW(&header), -1);
  EXPECT_EQ(PropertySheetW(nullptr), -1);
}

// A page that has a change as soon as it is made (one that fills itself from a file it will
// write back) marks it from WM_INITDIALOG, before the sheet knows its window: Apply is on at once.
INT_PTR ChangedAtOnceProc(HWND page, UINT message, WPARAM, LPARAM) {
  if (message != WM_INITDIALOG) return FALSE;
  SendMessageW(GetParent(page), PSM_CHANGED, reinterpret_cast<WPARAM>(page), 0);
  return TRUE;
}

// Runs a one-page sheet twice, with a procedure that marks the page and one that does not, so the
// enabled Apply can only come from the mark.
TEST(PropertySheetTest, APageMayMarkItselfChangedWhileItIsMade) {
  DialogTemplate page_template{};
  page_template.style = WS_CHILD | DS_CONTROL;
  page_template.cx = 180;
  page_template.cy = 90;
  page_template.caption = u"General";
  for (bool marks : {true, false}) {
    SCOPED_TRACE(marks ? "marks itself changed" : "does not");
    PROPSHEETPAGEW info{};
    info.dwSize = sizeof(info);
    info.dwFlags = PSP_DLGINDIRECT;
    info.pResource = &page_template;
    info.pfnDlgProc = marks ? &ChangedAtOnceProc : [](HWND, UINT message, WPARAM, LPARAM) -> INT_PTR {
      return message == WM_INITDIALOG;
    };
    HPROPSHEETPAGE page = CreatePropertySheetPageW(&info);
    ASSERT_NE(page, nullptr);
    // Starts as the opposite of what is expected, so the check fails if the responder never runs.
    bool apply_on = !marks;
    RespondToCaption(u"mapa.zkb Properties", [&](HWND sheet) {
      apply_on = IsWindowEnabled(GetDlgItem(sheet, kPropertySheetApplyId)) != FALSE;
      SendMessageW(GetDlgItem(sheet, IDOK), BM_CLICK, 0, 0);
    });
    PROPSHEETHEADERW header{sizeof(header), PSH_PROPTITLE, nullptr, nullptr, u"mapa.zkb", 1, 0, &page};
    // OK is pressed in both runs, yet the result is 1 only when the page had a change to apply.
    EXPECT_EQ(marks ? 1 : 0, PropertySheetW(&header));
    EXPECT_EQ(marks, apply_on);
    ClearModalResponders();
  }
}

}  // namespace
}  // namespace zelvo::ui::testing
