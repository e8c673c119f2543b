// Property sheets of template pages.

#include "platform/ui/property_sheet.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/resources.h"
#include "platform/ui/ole/src/sheet_keys.h"
#include "platform/ui/tab_control.h"
#include "platform/ui/window/src/ui_texts.h"

namespace texts = zelvo::ui::texts;

// Runs a modal property sheet built from an ordinary dialog and a tab control. A page starts in
// CreatePropertySheetPageW, reaches PropertySheetW in the header's array and is destroyed there
// once the dialog has ended, so its handle must not be used afterwards. PropertySheetW lays out
// the frame and keeps a SheetState on its stack, which SheetProc finds through DWLP_USER.
// ShowSheetPage makes a page's window on its first showing. Notify asks pages before they are left
// or applied, and their changed flags drive the Apply button and the return value.
struct PropertySheetPage {
  PROPSHEETPAGEW info{};
  DialogResource resource;  // for a template resource
  // Points into resource, or at the caller's own template for PSP_DLGINDIRECT, which is not copied
  // and so must outlive the page.
  const DialogTemplate* dialog = nullptr;
  HWND window = nullptr;
  // Set when the page's callback answers PSPCB_CREATE with 0, so that it is not asked again at the
  // next visit.
  bool refused = false;
  bool changed = false;
};

namespace {

struct SheetState {
  std::vector<PropertySheetPage*> pages;
  HWND sheet = nullptr;
  // Where pages go, in the sheet's client coordinates, because page windows are children of the
  // sheet and not of the tab control.
  RECT page_rect{};
  // Index into pages, or -1 before the first page is shown and briefly while a tab change is
  // carried out.
  int current = -1;
  int start = 0;
  // Stays true once a changed page has accepted PSN_APPLY, so Apply followed by Cancel still makes
  // PropertySheetW return 1.
  bool applied = false;
  /// The page whose window is being made: it may mark itself changed from WM_INITDIALOG,
  /// before the sheet knows its window.
  PropertySheetPage* creating = nullptr;
};

// Sends a PSN_ notification and returns the page's answer. A page without a window answers 0,
// which the callers read as consent, since PSNRET_NOERROR is 0 too.
LRESULT Notify(PropertySheetPage* page, HWND sheet, UINT code) {
  if (!page->window) return 0;
  PSHNOTIFY notify{{sheet, 0, code}, 0};
  // Cleared first, so that a page which ignores the notification does not repeat its answer to an
  // earlier one.
  SetWindowLongPtrW(page->window, DWLP_MSGRESULT, 0);
  SendMessageW(page->window, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&notify));
  return GetWindowLongPtrW(page->window, DWLP_MSGRESULT);
}

void UpdateApply(SheetState* state) {
  bool any = std::any_of(state->pages.begin(), state->pages.end(), [](auto* page) { return page->changed; });
  EnableWindow(GetDlgItem(state->sheet, kPropertySheetApplyId), any);
}

// Leaves the current page, if it agrees, and shows the one at index, making its window when
// needed. False means a bad index or a refusal, with the old page still current. The tab control
// is not touched: callers keep its selection in step.
bool ShowSheetPage(SheetState* state, int index) {
  if (index < 0 || index >= static_cast<int>(state->pages.size())) return false;
  if (index == state->current) return true;
  if (state->current >= 0) {
    PropertySheetPage* old = state->pages[state->current];
    if (Notify(old, state->sheet, PSN_KILLACTIVE) != 0) return false;
    if (old->window) ShowWindow(old->window, SW_HIDE);
  }
  PropertySheetPage* page = state->pages[index];
  if (!page->window && !page->refused) {
    // The callback may veto the page before its window exists. A vetoed page still becomes
    // current, as a tab with nothing in it.
    if (page->info.dwFlags & PSP_USECALLBACK && page->info.pfnCallback &&
        page->info.pfnCallback(nullptr, PSPCB_CREATE, &page->info) == 0) {
      page->refused = true;
    } else {
      state->creating = page;
      page->window = CreateDialogIndirectParamW(page->info.hInstance, page->dialog, state->sheet, page->info.pfnDlgProc,
                                                reinterpret_cast<LPARAM>(&page->info));
      state->creating = nullptr;
      if (page->window) {
        const RECT& r = state->page_rect;
        MoveWindow(page->window, r.left, r.top, r.right - r.left, r.bottom - r.top, FALSE);
      }
    }
  }
  // Set before PSN_SETACTIVE, so that a page asking for PSM_GETCURRENTPAGEHWND from there gets its
  // own window.
  state->current = index;
  if (page->window) {
    ShowWindow(page->window, SW_SHOW);
    Notify(page, state->sheet, PSN_SETACTIVE);
  }
  return true;
}

// PSN_APPLY to every made page; false when one keeps the sheet open (it is then shown).
bool ApplyPages(SheetState* state) {
  for (size_t i = 0; i < state->pages.size(); ++i) {
    PropertySheetPage* page = state->pages[i];
    // A page that was never shown has nothing to apply.
    if (!page->window) continue;
    if (Notify(page, state->sheet, PSN_APPLY) != PSNRET_NOERROR) {
      SendDlgItemMessageW(state->sheet, kPropertySheetTabsId, TCM_SETCURSEL, i, 0);
      ShowSheetPage(state, static_cast<int>(i));
      return false;
    }
    if (page->changed) state->applied = true;
    page->changed = false;
  }
  UpdateApply(state);
  return true;
}

// Finds the page a PSM_CHANGED sender means. Pages without a window are passed over, so a null
// handle matches none of them.
PropertySheetPage* PageOfWindow(SheetState* state, HWND window) {
  for (PropertySheetPage* page : state->pages) {
    if (page->window && page->window == window) return page;
  }
  // A page still in its WM_INITDIALOG: a child of the sheet that no made page owns.
  if (state->creating && window && GetParent(window) == state->sheet) return state->creating;
  return nullptr;
}

INT_PTR SheetProc(HWND sheet, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* state = reinterpret_cast<SheetState*>(GetWindowLongPtrW(sheet, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG: {
      state = reinterpret_cast<SheetState*>(lparam);
      // Later messages find the state here; those that come before WM_INITDIALOG see null, hence
      // the checks on state below.
      SetWindowLongPtrW(sheet, DWLP_USER, lparam);
      state->sheet = sheet;
      HWND tabs = GetDlgItem(sheet, kPropertySheetTabsId);
      for (size_t i = 0; i < state->pages.size(); ++i) {
        PropertySheetPage* page = state->pages[i];
        std::u16string title = (page->info.dwFlags & PSP_USETITLE) && page->info.pszTitle ? page->info.pszTitle
                               : page->dialog->caption                                   ? page->dialog->caption
                                                                                         : u"";
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        item.pszText = title.data();
        SendMessageW(tabs, TCM_INSERTITEMW, i, reinterpret_cast<LPARAM>(&item));
      }
      RECT area{};
      GetClientRect(tabs, &area);
      // Cuts the tab control's client area down to the part below the tabs, which is why the tabs
      // are inserted first.
      SendMessageW(tabs, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
      // A RECT is mapped as two points, its top left and bottom right corners.
      MapWindowPoints(tabs, sheet, reinterpret_cast<POINT*>(&area), 2);
      state->page_rect = area;
      // Comes before the first page is shown: that page may mark itself changed in WM_INITDIALOG,
      // and disabling the button later would undo it.
      EnableWindow(GetDlgItem(sheet, kPropertySheetApplyId), FALSE);
      // Clamped against pages and not nPages, since null handles were dropped: with three handles,
      // one of them null, a start of 2 becomes 1.
      int start = std::clamp(state->start, 0, static_cast<int>(state->pages.size()) - 1);
      SendMessageW(tabs, TCM_SETCURSEL, start, 0);
      ShowSheetPage(state, start);
      zelvo::ui::TurnPagesByKeyboard(sheet, kPropertySheetTabsId);
      return TRUE;
    }
    case WM_DESTROY:
      // Pairs with TurnPagesByKeyboard above, which would otherwise keep an entry for a window
      // that is gone.
      zelvo::ui::ForgetSheetKeys(sheet);
      return FALSE;
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(lparam);
      if (!state || header->idFrom != static_cast<UINT_PTR>(kPropertySheetTabsId)) return FALSE;
      if (header->code == TCN_SELCHANGING) {
        // A page that refuses to be left keeps its tab.
        bool keep = state->current >= 0 && Notify(state->pages[state->current], sheet, PSN_KILLACTIVE) != 0;
        // A dialog procedure gives its answer to WM_NOTIFY in DWLP_MSGRESULT; TRUE there stops the
        // tab change.
        SetWindowLongPtrW(sheet, DWLP_MSGRESULT, keep ? TRUE : FALSE);
        return TRUE;
      }
      if (header->code == TCN_SELCHANGE) {
        int index = static_cast<int>(SendMessageW(header->hwndFrom, TCM_GETCURSEL, 0, 0));
        if (index >= 0 && index < static_cast<int>(state->pages.size()) && index != state->current) {
          PropertySheetPage* old = state->current >= 0 ? state->pages[state->current] : nullptr;
          if (old && old->window) ShowWindow(old->window, SW_HIDE);
          // The old page already agreed to go in TCN_SELCHANGING. With current at -1,
          // ShowSheetPage does not send it PSN_KILLACTIVE a second time.
          state->current = -1;
          ShowSheetPage(state, index);
        }
      }
      return TRUE;
    }
    case PSM_CHANGED:
    case PSM_UNCHANGED:
      if (state) {
        if (PropertySheetPage* page = PageOfWindow(state, reinterpret_cast<HWND>(wparam))) {
          page->changed = message == PSM_CHANGED;
          UpdateApply(state);
        }
      }
      return TRUE;
    case PSM_SETCURSEL:
      // TCM_SETCURSEL sends no TCN_ notifications, so the page is turned here, and the tab follows
      // only if the turn succeeded.
      if (state && ShowSheetPage(state, static_cast<int>(wparam))) {
        SendDlgItemMessageW(sheet, kPropertySheetTabsId, TCM_SETCURSEL, wparam, 0);
      }
      return TRUE;
    case PSM_GETCURRENTPAGEHWND:
      SetWindowLongPtrW(sheet, DWLP_MSGRESULT,
                        state && state->current >= 0
                            ? reinterpret_cast<LONG_PTR>(state->pages[state->current]->window)
                            : 0);
      return TRUE;
    case WM_COMMAND:
      if (!state) return FALSE;
      switch (LOWORD(wparam)) {
        case IDOK:
          // The page in front must agree to be left before any page is applied; ApplyPages may
          // then still keep the sheet open.
          if (state->current >= 0 && Notify(state->pages[state->current], sheet, PSN_KILLACTIVE) != 0) return TRUE;
          if (ApplyPages(state)) EndDialog(sheet, IDOK);
          return TRUE;
        case kPropertySheetApplyId:
          ApplyPages(state);
          return TRUE;
        case IDCANCEL:
          for (PropertySheetPage* page : state->pages) Notify(page, sheet, PSN_RESET);
          EndDialog(sheet, IDCANCEL);
          return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}

}  // namespace

// Copies the caller's description into a new page, which belongs to the caller until
// PropertySheetW or DestroyPropertySheetPage takes it. Returns null when the description is too
// short, has no dialog procedure or yields no template.
HPROPSHEETPAGE CreatePropertySheetPageW(const PROPSHEETPAGEW* info) {
  if (!info || info->dwSize < offsetof(PROPSHEETPAGEW, pfnCallback) || !info->pfnDlgProc) return nullptr;
  auto page = std::make_unique<PropertySheetPage>();
  // A shorter, older structure is accepted: the fields it lacks stay zero from the initializer,
  // and a longer one is cut to the size known here.
  std::memcpy(&page->info, info, std::min<size_t>(info->dwSize, sizeof(PROPSHEETPAGEW)));
  page->info.dwSize = sizeof(PROPSHEETPAGEW);
  if (page->info.dwFlags & PSP_DLGINDIRECT) {
    page->dialog = page->info.pResource;
  } else if (page->info.pszTemplate && page->resource.Load(page->info.hInstance, page->info.pszTemplate)) {
    page->dialog = page->resource.get();
  }
  if (!page->dialog) return nullptr;
  // Counted only when the page is sure to be returned, so a failed call leaves the caller's
  // counter alone; DestroyPropertySheetPage takes it back.
  if (page->info.dwFlags & PSP_USEREFPARENT && page->info.pcRefParent) ++*page->info.pcRefParent;
  return page.release();
}

BOOL DestroyPropertySheetPage(HPROPSHEETPAGE page) {
  if (!page) return FALSE;
  if (page->window) DestroyWindow(page->window);
  if (page->info.dwFlags & PSP_USECALLBACK && page->info.pfnCallback) {
    // Called before the page is deleted, since the callback is handed the page's own info.
    page->info.pfnCallback(nullptr, PSPCB_RELEASE, &page->info);
  }
  if (page->info.dwFlags & PSP_USEREFPARENT && page->info.pcRefParent) --*page->info.pcRefParent;
  delete page;
  return TRUE;
}

INT_PTR PropertySheetW(const PROPSHEETHEADERW* header) {
  if (!header || header->dwSize < sizeof(PROPSHEETHEADERW) || !header->phpage || header->nPages == 0 ||
      header->nPages > 64) {
    return -1;
  }
  SheetState state;
  short width = 0, height = 0;
  for (UINT i = 0; i < header->nPages; ++i) {
    PropertySheetPage* page = header->phpage[i];
    if (!page) continue;
    state.pages.push_back(page);
    // The frame fits the largest page. The limit of 1000 keeps the sums below within a short.
    width = std::max(width, std::clamp<short>(page->dialog->cx, 0, 1000));
    height = std::max(height, std::clamp<short>(page->dialog->cy, 0, 1000));
  }
  if (state.pages.empty()) return -1;
  state.start = static_cast<int>(std::min<UINT>(header->nStartPage, header->nPages - 1));
  std::u16string title = header->pszCaption ? header->pszCaption : u"";
  if (header->dwFlags & PSH_PROPTITLE) title = texts::PropertiesTitle(title);
  // For a page of 200 by 120, the frame is max(216, 228) = 228 wide, right is 224 and the buttons
  // stand at y 152. OK, Cancel and Apply start at 66, 120 and 174, each 50 wide with gaps of 4;
  // without Apply, the first two move to 120 and 174.
  short frame_x = static_cast<short>(std::max<int>(width + 16, 228));
  short buttons_y = static_cast<short>(height + 32);
  short right = static_cast<short>(frame_x - 4);
  bool apply_now = !(header->dwFlags & PSH_NOAPPLYNOW);
  std::vector<DialogItem> items = {
      {.id = kPropertySheetTabsId, .class_name = u"SysTabControl32", .text = u"", .style = WS_TABSTOP, .x = 4,
       .y = 4, .cx = static_cast<short>(frame_x - 8), .cy = static_cast<short>(height + 24)},
      {.id = IDOK, .class_name = u"BUTTON", .text = texts::kOk.Get(), .style = WS_TABSTOP | BS_DEFPUSHBUTTON,
       .x = static_cast<short>(right - (apply_now ? 158 : 104)), .y = buttons_y, .cx = 50, .cy = 14},
      {.id = IDCANCEL, .class_name = u"BUTTON", .text = texts::kCancel.Get(),
       .style = WS_TABSTOP | BS_PUSHBUTTON, .x = static_cast<short>(right - (apply_now ? 104 : 50)),
       .y = buttons_y, .cx = 50, .cy = 14},
  };
  if (apply_now) {
    items.push_back({.id = kPropertySheetApplyId, .class_name = u"BUTTON", .text = texts::kApply.Get(),
                     .style = WS_TABSTOP | BS_PUSHBUTTON, .x = static_cast<short>(right - 50), .y = buttons_y,
                     .cx = 50, .cy = 14});
  }
  DialogTemplate dialog{};
  dialog.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  dialog.cx = frame_x;
  dialog.cy = static_cast<short>(buttons_y + 20);
  dialog.caption = title.c_str();
  // Taken after Apply was added, because push_back may move the items.
  dialog.items = items.data();
  dialog.item_count = static_cast<int>(items.size());
  // Returns only when the sheet has closed, so state, title and items on this stack outlive its
  // window.
  INT_PTR result = DialogBoxIndirectParamW(header->hInstance, &dialog, header->hwndParent, &SheetProc,
                                           reinterpret_cast<LPARAM>(&state));
  // Runs also when the dialog could not be made: from here on the pages are gone whatever the
  // result.
  for (PropertySheetPage* page : state.pages) DestroyPropertySheetPage(page);
  if (result == -1) return -1;
  return state.applied ? 1 : 0;
}
