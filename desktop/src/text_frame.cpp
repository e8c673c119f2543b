#include "desktop/src/text_frame.h"

#include <algorithm>
#include <string>
#include <vector>

#include "common/shared/zpersist.h"
#include "common/shared/zshared.h"
#include "desktop/src/frame_helpers.h"
#include "interfaces/zcontrol/zcontrol.h"
#include "platform/com/com_runtime.h"
#include "platform/com/connection_points.h"
#include "platform/com/stream.h"
#include "platform/ui/controls.h"

namespace zelvo::desktop {

namespace {

/// The control's text as its stream persistence writes it (clear_dirty as Save takes it).
HRESULT SavedText(IPersistStreamInit* persist, BOOL clear_dirty, std::string* bytes) {
  bytes->clear();
  ComPtr<IStream> stream;
  HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, stream.Out());
  if (FAILED(hr)) return hr;
  hr = persist->Save(stream.Get(), clear_dirty);
  if (FAILED(hr)) return hr;
  ULARGE_INTEGER end{};
  hr = stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_CUR, &end);
  if (FAILED(hr)) return hr;
  // The control holds at most kMaxText characters: its text is far below 4 GiB.
  if (end.QuadPart > UINT32_MAX) return E_OUTOFMEMORY;
  bytes->resize(static_cast<size_t>(end.QuadPart));
  hr = stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
  if (FAILED(hr)) return hr;
  ULONG read = 0;
  hr = stream->Read(bytes->data(), static_cast<ULONG>(bytes->size()), &read);
  if (FAILED(hr)) return hr;
  return read == bytes->size() ? S_OK : E_UNEXPECTED;
}


}  // namespace

IMPLEMENT_DYNCREATE(CZTextDocFrame)

BEGIN_MESSAGE_MAP(CZTextDocFrame, CMDIChildWnd)
ON_COMMAND(ID_FILE_CLOSE, &CZTextDocFrame::OnFileClose)
ON_MESSAGE(WM_SETFOCUS, &CZTextDocFrame::OnSetFocus)
END_MESSAGE_MAP()

CZTextDocFrame::CZTextDocFrame() {
  EnableAutomation();
}

CZTextDocFrame::~CZTextDocFrame() {
  Release();
}

std::span<const DispMember> CZTextDocFrame::GetDispatchMembers() const {
  return WorkspaceCloseMembers();
}

std::span<const IID> CZTextDocFrame::GetDispatchIids() const {
  return WorkspaceCloseIids();
}

RECT CZTextDocFrame::ControlRect() const {
  RECT rect = GetClientAreaLeft();
  if (rect.right <= rect.left || rect.bottom <= rect.top) {
    ::GetClientRect(m_hWnd, &rect);
    rect.top = std::min<LONG>(rect.top + CaptionHeight(), rect.bottom);
  }
  return rect;
}

HRESULT CZTextDocFrame::Open(IZWorkspace* workspace, IZObject* object) {
  if (!workspace || !object) return E_INVALIDARG;
  if (!m_hWnd || site_) return E_UNEXPECTED;
  if (HICON icon = GetObjectIcon(object, TRUE))
    SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
  Bstr name;
  HRESULT hr = object->GetName(ZMASK_ID, ZDISPNAME_FULL, name.Out());
  if (FAILED(hr)) return hr;
  std::u16string title = name ? name.Get() : u"";
  CutText(&title, kMaxFrameTitle);
  SetTitle(title.c_str());
  SetWindowText(title.c_str());
  OnUpdateFrameTitle(TRUE);

  hr = ReadObjectAgain(workspace, object);
  if (FAILED(hr)) return hr;
  // An object without content opens an empty text; any other failure (content not read, no
  // memory) fails the opening, so that no blank text is saved over the real one.
  ComPtr<IStream> content;
  GUID stream_iid = IidOf<IStream>();
  hr = object->LoadObjectFromContent(&stream_iid, content.OutVoid());
  if (hr == ZE_EMPTY_CONTENT) {
    content.Reset();
    SetErrorInfo(0, nullptr);
  } else if (FAILED(hr)) {
    return hr;
  }

  RecalcLayout();
  hr = ControlSite::Create(CLSID_ZTextDocument, m_hWnd, ControlRect(), &site_, content.Get());
  if (FAILED(hr) || !site_ || !site_->ControlWindow()) {
    if (site_) site_->Close();
    site_.Reset();
    return E_FAIL;
  }
  ::SetWindowLongPtrW(site_->ControlWindow(), GWLP_ID, IDC_TEXT_CONTROL);
  ::SetFocus(site_->ControlWindow());
  workspace_ = ComPtr<IZWorkspace>(workspace);
  object_ = ComPtr<IZObject>(object);
  return AtlAdvise(workspace, GetIDispatch(FALSE), DIID__IZIOEvents, &cookie_);
}

HRESULT CZTextDocFrame::Save() {
  if (!site_ || !workspace_ || !object_) return E_UNEXPECTED;
  ComPtr<IPersistStreamInit> persist;
  HRESULT hr = site_->Control()->QueryInterface(IidOf<IPersistStreamInit>(), persist.OutVoid());
  if (FAILED(hr)) return hr;
  // The modified flag stays until the text is on the server: a failed save leaves it to ask again.
  std::string saved;
  hr = SavedText(persist.Get(), FALSE, &saved);
  if (FAILED(hr)) return hr;
  hr = SaveContentAndFlush(workspace_.Get(), object_.Get(), saved);
  if (FAILED(hr)) return hr;
  // Saved: the text is now the object's, unless it was edited while the flush waited for the
  // server; only then does the control's own clearing save drop the modified flag.
  std::string now;
  if (SUCCEEDED(SavedText(persist.Get(), FALSE, &now)) && now == saved)
    (void)SavedText(persist.Get(), TRUE, &now);
  return S_OK;
}

BOOL CZTextDocFrame::SaveCheck() {
  if (!site_) return TRUE;
  ComPtr<IPersistStreamInit> persist;
  bool ask = FAILED(site_->Control()->QueryInterface(IidOf<IPersistStreamInit>(), persist.OutVoid())) ||
             persist->IsDirty() == S_OK;
  if (!ask) return TRUE;
  std::u16string format = AfxLoadString(AFX_IDP_ASK_TO_SAVE);
  if (format.empty()) format = u"%1";
  std::u16string prompt = AfxFormatString1(format, GetTitle());
  switch (AfxMessageBox(prompt.c_str(), MB_YESNOCANCEL | MB_ICONEXCLAMATION)) {
    case IDCANCEL:
      return FALSE;
    case IDYES: {
      HRESULT hr = Save();
      if (FAILED(hr)) {
        ShowErrorDialog(hr, m_hWnd);
        return FALSE;
      }
      return TRUE;
    }
    default:
      return TRUE;
  }
}

void CZTextDocFrame::OnWorkspaceClose(LONG* status, BOOL before, IDispatch* sender) {
  (void)sender;
  if (before || *status != zlvEventStatusOK || !object_) return;
  if (!SaveCheck()) {
    *status = zlvEventStatusCancel;
    return;
  }
  // Agreed: the workspace goes now, so the frame lets go of it at once and closes without
  // asking again.
  Release();
  PostMessage(WM_CLOSE);
}

void CZTextDocFrame::Release() {
  if (cookie_ && workspace_) (void)AtlUnadvise(workspace_.Get(), DIID__IZIOEvents, cookie_);
  cookie_ = 0;
  if (site_) site_->Close();
  site_.Reset();
  object_.Reset();
  workspace_.Reset();
}

void CZTextDocFrame::OnClose() {
  if (!SaveCheck()) return;
  Release();
  CMDIChildWnd::OnClose();
}

void CZTextDocFrame::OnDestroy() {
  Release();
  CMDIChildWnd::OnDestroy();
}

void CZTextDocFrame::OnSize(UINT type, int cx, int cy) {
  CMDIChildWnd::OnSize(type, cx, cy);
  if (site_ && type != SIZE_MINIMIZED) (void)site_->Move(ControlRect());
}

void CZTextDocFrame::OnFileClose() {
  SendMessage(WM_CLOSE);
}

LRESULT CZTextDocFrame::OnSetFocus(WPARAM, LPARAM) {
  if (site_ && site_->ControlWindow()) ::SetFocus(site_->ControlWindow());
  return 0;
}

namespace {

/// The text frames among the MDI frame's children, top first.
std::vector<HWND> TextFrames(CMDIFrameWnd* frame) {
  std::vector<HWND> frames;
  if (!frame || !frame->m_hWndMDIClient) return frames;
  for (HWND child = ::GetWindow(frame->m_hWndMDIClient, GW_CHILD); child;
       child = ::GetWindow(child, GW_HWNDNEXT)) {
    if (dynamic_cast<CZTextDocFrame*>(CWnd::FromHandlePermanent(child))) frames.push_back(child);
  }
  return frames;
}

}  // namespace

BOOL CloseTextFrames(CMDIFrameWnd* frame) {
  for (HWND window : TextFrames(frame)) {
    // A frame the questions before closed itself is gone.
    auto* text = dynamic_cast<CZTextDocFrame*>(CWnd::FromHandlePermanent(window));
    if (!text) continue;
    if (!text->SaveCheck()) return FALSE;
    text->DestroyWindow();
  }
  return TRUE;
}

bool HasTextFrames(CMDIFrameWnd* frame) {
  return !TextFrames(frame).empty();
}

}  // namespace zelvo::desktop
