// The property frame over property pages.

#include "platform/ui/property_frame.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/com_object.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/ole/src/sheet_keys.h"
#include "platform/ui/tab_control.h"
#include "platform/ui/window/src/ui_texts.h"

namespace texts = zelvo::ui::texts;

namespace {

// Declared ahead because the page site points to the frame state, while the frame state holds the
// pages with their sites.
struct FrameState;

// The site of one page: a dirty report enables the frame's Apply.
class FramePageSite final : public ComObject<FramePageSite, IPropertyPageSite> {
 public:
  explicit FramePageSite(FrameState* frame) : frame_(frame) {}
  HRESULT STDMETHODCALLTYPE OnStatusChange(DWORD flags) override;
  HRESULT STDMETHODCALLTYPE GetLocaleID(LCID* locale) override;
  HRESULT STDMETHODCALLTYPE GetPageContainer(IUnknown** container) override {
    if (container) *container = nullptr;
    return E_NOTIMPL;
  }
  // S_FALSE tells the page that the frame did not use the key.
  HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG*) override { return S_FALSE; }
  // A page may keep its site longer than the frame lives, and the frame state is a local variable.
  // After this call the site answers without touching it.
  void Detach() { frame_ = nullptr; }

 private:
  FrameState* frame_;
};

// One loaded page with what GetPageInfo told about it. The activated flag guards calls that need a
// live page window: pages are activated when first shown, so some may never be.
struct FramePage {
  ComPtr<IPropertyPage> page;
  ComPtr<FramePageSite> site;
  std::u16string title;
  std::u16string help_file;
  SIZE size{};
  bool activated = false;
};

// Shared by the dialog procedure, the page sites and the creating function, which owns it on its
// stack. A current of -1 means that no page has been shown, and page_rect is in dialog
// coordinates.
struct FrameState {
  LCID lcid = 0;
  std::vector<FramePage> pages;
  int current = -1;
  HWND dialog = nullptr;
  RECT page_rect{};
};

HRESULT FramePageSite::OnStatusChange(DWORD flags) {
  // Only enables the button. Disabling it is left to ApplyDirtyPages, which looks at all pages,
  // since one page becoming clean says nothing about the others.
  if (frame_ && frame_->dialog && (flags & PROPPAGESTATUS_DIRTY)) {
    EnableWindow(GetDlgItem(frame_->dialog, kPropertyFrameApplyId), TRUE);
  }
  return S_OK;
}

HRESULT FramePageSite::GetLocaleID(LCID* locale) {
  if (!locale) return E_POINTER;
  *locale = frame_ ? frame_->lcid : 0;
  return S_OK;
}

// Hides the current page and shows another, activating it on first use. An index out of range does
// nothing, which also covers the -1 that a tab control reports for no selection.
void ShowPage(FrameState* frame, int index) {
  if (index < 0 || index >= static_cast<int>(frame->pages.size()) || index == frame->current) return;
  if (frame->current >= 0) frame->pages[frame->current].page->Show(SW_HIDE);
  FramePage& page = frame->pages[index];
  if (!page.activated) {
    // A failed activation leaves the flag false, so it is tried again the next time the page is
    // chosen. The page still becomes current, with an empty area under its tab.
    page.activated = SUCCEEDED(page.page->Activate(frame->dialog, &frame->page_rect, TRUE));
  }
  if (page.activated) page.page->Show(SW_SHOW);
  frame->current = index;
}

// Applies the dirty pages in tab order; false (with that page shown) when one fails.
bool ApplyDirtyPages(FrameState* frame) {
  for (size_t i = 0; i < frame->pages.size(); ++i) {
    FramePage& page = frame->pages[i];
    // A page that was never activated has had no window to edit in, so it is skipped. IsPageDirty
    // answers S_OK for dirty and S_FALSE for clean, so a success test would not do here.
    if (!page.activated || page.page->IsPageDirty() != S_OK) continue;
    if (FAILED(page.page->Apply())) {
      // TCM_SETCURSEL sends no TCN_SELCHANGE, so the page has to be switched by hand as well.
      // Pages applied before the failing one stay applied.
      SendDlgItemMessageW(frame->dialog, kPropertyFrameTabsId, TCM_SETCURSEL, i, 0);
      ShowPage(frame, static_cast<int>(i));
      return false;
    }
  }
  // Asked afresh after all pages are applied, because a page can remain dirty or become so through
  // another page's Apply. The button then follows the real state.
  bool still_dirty = false;
  for (FramePage& page : frame->pages) {
    if (page.activated && page.page->IsPageDirty() == S_OK) still_dirty = true;
  }
  EnableWindow(GetDlgItem(frame->dialog, kPropertyFrameApplyId), still_dirty);
  return true;
}

INT_PTR FrameProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  // Null for messages that arrive before WM_INITDIALOG has stored the pointer, hence the checks
  // further down.
  auto* frame = reinterpret_cast<FrameState*>(GetWindowLongPtrW(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG: {
      frame = reinterpret_cast<FrameState*>(lparam);
      SetWindowLongPtrW(dialog, DWLP_USER, lparam);
      // Must be set before ShowPage, which passes it to the page as parent window.
      frame->dialog = dialog;
      HWND tabs = GetDlgItem(dialog, kPropertyFrameTabsId);
      for (size_t i = 0; i < frame->pages.size(); ++i) {
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        item.pszText = frame->pages[i].title.data();
        SendMessageW(tabs, TCM_INSERTITEMW, i, reinterpret_cast<LPARAM>(&item));
      }
      // The display area of the tabs, in the dialog's coordinates.
      RECT area{};
      GetClientRect(tabs, &area);
      SendMessageW(tabs, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
      // The count of 2 treats the rectangle as its two corner points.
      MapWindowPoints(tabs, dialog, reinterpret_cast<POINT*>(&area), 2);
      frame->page_rect = area;
      // Disabled before the first page is shown, so that a page reporting itself dirty during
      // activation can still enable it.
      EnableWindow(GetDlgItem(dialog, kPropertyFrameApplyId), FALSE);
      SendMessageW(tabs, TCM_SETCURSEL, 0, 0);
      ShowPage(frame, 0);
      zelvo::ui::TurnPagesByKeyboard(dialog, kPropertyFrameTabsId);
      return TRUE;
    }
    case WM_DESTROY:
      // Undoes the keyboard set-up made by TurnPagesByKeyboard in WM_INITDIALOG.
      zelvo::ui::ForgetSheetKeys(dialog);
      return FALSE;
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(lparam);
      if (frame && header->idFrom == static_cast<UINT_PTR>(kPropertyFrameTabsId) && header->code == TCN_SELCHANGE) {
        ShowPage(frame, static_cast<int>(SendMessageW(header->hwndFrom, TCM_GETCURSEL, 0, 0)));
      }
      return TRUE;
    }
    case WM_COMMAND:
      if (!frame) return FALSE;
      switch (LOWORD(wparam)) {
        case IDOK:
          // When a page refuses its values, the dialog stays open with that page in front.
          if (ApplyDirtyPages(frame)) EndDialog(dialog, IDOK);
          return TRUE;
        case IDCANCEL:
          // Closes without applying; changes already made with Apply are not taken back.
          EndDialog(dialog, IDCANCEL);
          return TRUE;
        case kPropertyFrameApplyId:
          ApplyDirtyPages(frame);
          return TRUE;
        case IDHELP:
          if (frame->current >= 0) {
            FramePage& page = frame->pages[frame->current];
            page.page->Help(page.help_file.empty() ? nullptr : page.help_file.c_str());
          }
          return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}

// Copies a string that the callee allocated with the task allocator and frees the original. Null
// gives an empty string. Calling it and dropping the result simply frees the text.
std::u16string TakeTaskString(LPOLESTR text) {
  std::u16string result = text ? std::u16string(text) : std::u16string();
  if (text) CoTaskMemFree(text);
  return result;
}

// Pixels to dialog units of the default dialog font (6 x 12 pixels per 4 x 8 units), rounded up.
short UnitsX(LONG pixels) { return static_cast<short>(std::clamp<LONG>((pixels * 2 + 2) / 3, 0, 2000)); }
// Eight units per twelve pixels is again 2/3, so the formula is the same.
short UnitsY(LONG pixels) { return static_cast<short>(std::clamp<LONG>((pixels * 2 + 2) / 3, 0, 2000)); }

}  // namespace

// Loads the pages, sizes a dialog template to the largest, runs it modally and then releases the
// pages. A page that fails to load is left out, and its error is returned only if no page remains.
HRESULT OleCreatePropertyFrameIndirect(OCPFIPARAMS* params) {
  if (!params || params->cbStructSize < kMinPropertyFrameParamsSize) return E_INVALIDARG;
  if ((params->cObjects && !params->lplpUnk) || (params->cPages && !params->lpPages)) return E_INVALIDARG;
  FrameState frame;
  frame.lcid = params->lcid;
  HRESULT first_failure = S_OK;
  LONG width = 0, height = 0;
  for (ULONG i = 0; i < params->cPages; ++i) {
    FramePage page;
    HRESULT hr = CoCreateInstance(params->lpPages[i], page.page.Out());
    // The site points to the frame state and not to the page entry, so entries can move when the
    // vector grows.
    if (SUCCEEDED(hr)) hr = FramePageSite::Create(&page.site, &frame);
    if (SUCCEEDED(hr)) hr = page.page->SetPageSite(page.site.Get());
    if (SUCCEEDED(hr)) hr = page.page->SetObjects(params->cObjects, params->lplpUnk);
    PROPPAGEINFO info{sizeof(info), nullptr, {0, 0}, nullptr, nullptr, 0};
    if (SUCCEEDED(hr)) hr = page.page->GetPageInfo(&info);
    if (FAILED(hr)) {
      if (first_failure == S_OK) first_failure = hr;
      // The page may already hold the site or the objects, so both links are undone before it is
      // dropped.
      if (page.site) page.site->Detach();
      if (page.page) {
        page.page->SetObjects(0, nullptr);
        page.page->SetPageSite(nullptr);
      }
      continue;
    }
    page.title = TakeTaskString(info.pszTitle);
    TakeTaskString(info.pszDocString);
    page.help_file = TakeTaskString(info.pszHelpFile);
    page.size = info.size;
    // Width and height are maximised separately: pages of 300 by 200 and 240 by 260 pixels give
    // 300 by 260.
    width = std::max(width, std::clamp<LONG>(info.size.cx, 0, 3000));
    height = std::max(height, std::clamp<LONG>(info.size.cy, 0, 3000));
    frame.pages.push_back(std::move(page));
  }
  if (frame.pages.empty()) return FAILED(first_failure) ? first_failure : E_INVALIDARG;

  const std::u16string title = texts::PropertiesTitle(params->lpszCaption ? params->lpszCaption : u"");
  short page_x = UnitsX(width), page_y = UnitsY(height);
  short buttons_y = static_cast<short>(page_y + 32);
  // The minimum of 228 makes room for the four buttons. With right at 224 they start at 12, 66,
  // 120 and 174, each 50 wide with gaps of 4, and the last ends at 224.
  short frame_x = static_cast<short>(std::max<int>(page_x + 16, 228));
  short right = static_cast<short>(frame_x - 4);
  const DialogItem items[] = {
      {.id = kPropertyFrameTabsId, .class_name = u"SysTabControl32", .text = u"", .style = WS_TABSTOP,
       .x = 4, .y = 4, .cx = static_cast<short>(frame_x - 8), .cy = static_cast<short>(page_y + 24)},
      {.id = IDOK, .class_name = u"BUTTON", .text = texts::kOk.Get(), .style = WS_TABSTOP | BS_DEFPUSHBUTTON,
       .x = static_cast<short>(right - 212), .y = buttons_y, .cx = 50, .cy = 14},
      {.id = IDCANCEL, .class_name = u"BUTTON", .text = texts::kCancel.Get(),
       .style = WS_TABSTOP | BS_PUSHBUTTON, .x = static_cast<short>(right - 158), .y = buttons_y, .cx = 50,
       .cy = 14},
      {.id = kPropertyFrameApplyId, .class_name = u"BUTTON", .text = texts::kApply.Get(),
       .style = WS_TABSTOP | BS_PUSHBUTTON, .x = static_cast<short>(right - 104), .y = buttons_y, .cx = 50,
       .cy = 14},
      {.id = IDHELP, .class_name = u"BUTTON", .text = texts::kHelp.Get(), .style = WS_TABSTOP | BS_PUSHBUTTON,
       .x = static_cast<short>(right - 50), .y = buttons_y, .cx = 50, .cy = 14},
  };
  DialogTemplate dialog{};
  dialog.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  dialog.x = static_cast<short>(UnitsX(params->x));
  dialog.y = static_cast<short>(UnitsY(params->y));
  dialog.cx = frame_x;
  dialog.cy = static_cast<short>(buttons_y + 20);
  // The template only points to the title and the items, so both must live until the dialog
  // returns.
  dialog.caption = title.c_str();
  dialog.items = items;
  dialog.item_count = static_cast<int>(std::size(items));
  dialog.resource_id = kPropertyFrameDialogId;
  INT_PTR result = DialogBoxIndirectParamW(nullptr, &dialog, params->hWndOwner, &FrameProc,
                                           reinterpret_cast<LPARAM>(&frame));
  // The window is gone by now, so a page that reports a status change during the clean-up finds no
  // dialog to act on.
  frame.dialog = nullptr;
  for (FramePage& page : frame.pages) {
    // Only pages that were activated are deactivated; objects and site were given to every page
    // and are taken back from all.
    if (page.activated) page.page->Deactivate();
    page.page->SetObjects(0, nullptr);
    page.page->SetPageSite(nullptr);
    page.site->Detach();
  }
  // Only a dialog that could not be run is an error. OK and Cancel both return S_OK, so the caller
  // cannot tell them apart.
  return result == -1 ? E_FAIL : S_OK;
}

// Packs its arguments into the parameter structure, so both entry points share the same checks and
// behaviour. The last two parameters are ignored.
HRESULT OleCreatePropertyFrame(HWND owner, UINT x, UINT y, LPCOLESTR caption, ULONG object_count,
                               IUnknown** objects, ULONG page_count, CLSID* pages, LCID lcid, DWORD, void*) {
  OCPFIPARAMS params{sizeof(OCPFIPARAMS), owner,  static_cast<int>(x), static_cast<int>(y), caption, object_count,
                     objects,             page_count, pages,             lcid,              -1};
  return OleCreatePropertyFrameIndirect(&params);
}
