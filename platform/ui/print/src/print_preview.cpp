// The print preview: a modal window that shows the pages of a printout one at a time, each
// printed anew on a preview context the size of the window's page area.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/sys/text.h"
#include "platform/sys/ui_language.h"
#include "platform/sys/win_errors.h"
#include "platform/ui/common_dialogs/src/common_dialogs_internal.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/gdi.h"
#include "platform/ui/icons.h"
#include "platform/ui/print/src/print_internal.h"

namespace zelvo::ui {

namespace {

constexpr UiText kPreviewCaption{u"Print Preview", u"Vista preliminar"};
// The page area in dialog units, below the row of buttons.
constexpr short kPageLeft = 5, kPageTop = 24, kPageWidth = 350, kPageHeight = 300;
// Room left around the page inside its area, in pixels.
constexpr int kPageMargin = 6;

struct PreviewState {
  const PRINTPREVIEWW* preview = nullptr;
  int page = 1;
  int pages = 0;
  HRESULT failure = S_OK;
  bool print = false;
  HBITMAP bitmap = nullptr;
};

HRESULT LastFailure() {
  const DWORD error = GetLastError();
  return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

// Prints the document on a preview context for page, and answers that page's picture (null when
// the printout has no such page) and the printout's page count.
HRESULT RenderPage(const PRINTPREVIEWW& preview, int page, SIZE image, HBITMAP* bitmap, int* pages) {
  *bitmap = nullptr;
  *pages = 0;
  HDC dc = CreatePreviewDC(preview.settings, page, image);
  if (!dc) return LastFailure();
  const HRESULT hr = preview.print(dc);
  *pages = std::max(0, PreviewPageCount(dc));
  if (SUCCEEDED(hr)) *bitmap = PreviewPageBitmap(dc);
  DeleteDC(dc);
  return hr;
}

// A grey line round the edge of the page, so that white paper shows on the window.
void FramePage(HBITMAP bitmap) {
  BITMAP info{};
  if (!GetObjectW(bitmap, sizeof(info), &info)) return;
  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc) return;
  HGDIOBJ previous = SelectObject(dc, bitmap);
  HBRUSH grey = CreateSolidBrush(RGB(128, 128, 128));
  const RECT edge{0, 0, info.bmWidth, info.bmHeight};
  FrameRect(dc, &edge, grey);
  DeleteObject(grey);
  SelectObject(dc, previous);
  DeleteDC(dc);
}

SIZE PageArea(HWND dialog) {
  RECT area{};
  GetClientRect(GetDlgItem(dialog, kPreviewPicture), &area);
  return SIZE{std::max<LONG>(1, area.right - kPageMargin), std::max<LONG>(1, area.bottom - kPageMargin)};
}

void EnableKeepingFocus(HWND dialog, int id, bool enable) {
  HWND button = GetDlgItem(dialog, id);
  if (!enable && GetFocus() == button) SetFocus(GetDlgItem(dialog, IDCANCEL));
  EnableWindow(button, enable ? TRUE : FALSE);
}

// Shows page of the printout; a failure of the printout ends the preview with it.
void ShowPage(HWND dialog, PreviewState* state, int page) {
  HBITMAP bitmap = nullptr;
  int pages = 0;
  HRESULT hr = RenderPage(*state->preview, page, PageArea(dialog), &bitmap, &pages);
  // The printout may have grown shorter since the last page was shown.
  if (SUCCEEDED(hr) && !bitmap && pages > 0 && page > pages) {
    page = pages;
    hr = RenderPage(*state->preview, page, PageArea(dialog), &bitmap, &pages);
  }
  if (FAILED(hr) || !bitmap) {
    if (bitmap) DeleteObject(bitmap);
    state->failure = FAILED(hr) ? hr : S_OK;
    EndDialog(dialog, IDABORT);
    return;
  }
  FramePage(bitmap);
  SendDlgItemMessageW(dialog, kPreviewPicture, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));
  if (state->bitmap) DeleteObject(state->bitmap);
  state->bitmap = bitmap;
  state->page = page;
  state->pages = pages;
  const bool spanish = IsSpanish(GetThreadUILanguage());
  const std::u16string text = Utf8ToUtf16((spanish ? "Página " : "Page ") + std::to_string(page) +
                                          (spanish ? " de " : " of ") + std::to_string(pages));
  SetDlgItemTextW(dialog, kPreviewPageText, text.c_str());
  EnableKeepingFocus(dialog, kPreviewNextButton, page < pages);
  EnableKeepingFocus(dialog, kPreviewPreviousButton, page > 1);
}

INT_PTR PreviewDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_INITDIALOG) {
    PreviewState* state = StartState<PreviewState>(dialog, lparam);
    const LPCWSTR document = state->preview->document;
    if (document && *document) {
      const std::u16string caption = std::u16string(kPreviewCaption.Get()) + u" - " + document;
      SetWindowTextW(dialog, caption.c_str());
    }
    ShowPage(dialog, state, 1);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  PreviewState* state = StateOf<PreviewState>(dialog);
  switch (LOWORD(wparam)) {
    case kPreviewNextButton:
      if (state->page < state->pages) ShowPage(dialog, state, state->page + 1);
      return TRUE;
    case kPreviewPreviousButton:
      if (state->page > 1) ShowPage(dialog, state, state->page - 1);
      return TRUE;
    case kPreviewPrintButton:
      state->print = true;
      EndDialog(dialog, IDOK);
      return TRUE;
    case IDCANCEL:
      EndDialog(dialog, IDCANCEL);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

}  // namespace zelvo::ui

using namespace zelvo::ui;

HRESULT PrintPreview(const PRINTPREVIEWW& preview, bool* print_chosen) {
  if (print_chosen) *print_chosen = false;
  if (!preview.print) return E_INVALIDARG;
  // A first pass counts the pages: a printout of none (one that said why itself, or an empty
  // one) shows no window.
  HBITMAP first = nullptr;
  int pages = 0;
  HRESULT hr = RenderPage(preview, 1, SIZE{1, 1}, &first, &pages);
  if (first) DeleteObject(first);
  if (FAILED(hr)) return hr;
  if (pages == 0) return S_OK;

  const std::vector<DialogItem> items = {
      {kPreviewPrintButton, u"Button", UiText{u"&Print...", u"&Imprimir..."}.Get(), BS_PUSHBUTTON | WS_TABSTOP, 5, 5,
       55, 14},
      {kPreviewNextButton, u"Button", UiText{u"&Next Page", u"Página &siguiente"}.Get(), BS_PUSHBUTTON | WS_TABSTOP,
       64, 5, 72, 14},
      {kPreviewPreviousButton, u"Button", UiText{u"Pre&v Page", u"Página &anterior"}.Get(),
       BS_PUSHBUTTON | WS_TABSTOP, 140, 5, 72, 14},
      {IDCANCEL, u"Button", UiText{u"&Close", u"&Cerrar"}.Get(), BS_DEFPUSHBUTTON | WS_TABSTOP, 216, 5, 50, 14},
      {kPreviewPageText, u"Static", u"", SS_LEFT | SS_NOPREFIX, 274, 8, 81, 10},
      {kPreviewPicture, u"Static", u"", SS_BITMAP | SS_CENTERIMAGE, kPageLeft, kPageTop, kPageWidth, kPageHeight},
  };
  DialogTemplate dialog{kCommonDialogStyle | DS_CENTER,
                        0,
                        0,
                        static_cast<short>(kPageLeft * 2 + kPageWidth),
                        static_cast<short>(kPageTop + kPageHeight + 5),
                        kPreviewCaption.Get(),
                        items.data(),
                        static_cast<int>(items.size())};
  dialog.resource_id = kPreviewDialogId;
  PreviewState state;
  state.preview = &preview;
  const INT_PTR result =
      DialogBoxIndirectParamW(nullptr, &dialog, preview.hwndOwner, &PreviewDialogProc, reinterpret_cast<LPARAM>(&state));
  if (state.bitmap) DeleteObject(state.bitmap);
  if (result == -1) return LastFailure();
  if (FAILED(state.failure)) return state.failure;
  if (print_chosen) *print_chosen = state.print;
  return S_OK;
}
