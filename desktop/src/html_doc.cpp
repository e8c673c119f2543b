#include "desktop/src/html_doc.h"

#include <string>

#include "common/shared/zshared.h"
#include "desktop/src/frame_helpers.h"
#include "desktop/src/html_frame.h"
#include "desktop/src/html_view.h"
#include "interfaces/zcommon/zql.h"
#include "interfaces/zio/zio.h"
#include "interfaces/zio/zupdate_object.h"
#include "platform/com/bstr.h"
#include "platform/com/com_runtime.h"
#include "platform/com/connection_points.h"
#include "platform/com/stream.h"
#include "platform/sys/text.h"
#include "platform/ui/dialogs.h"

namespace zelvo::desktop {
namespace {

/// ZMASK_ALL_READ_DEFAULT with the content: what loading reads of the object.
constexpr ULONG kLoadFields = 0x377FF;

HRESULT InvokeClose(IDispatch* self, DISPPARAMS* params, VARIANT* result, UINT* arg_err) {
  (void)result;
  (void)arg_err;
  auto* document = dynamic_cast<CZHtmlEditDoc*>(CCmdTarget::FromIDispatch(self));
  if (!document) return E_UNEXPECTED;
  if (!params || params->cArgs != 3) return DISP_E_BADPARAMCOUNT;
  // Arguments come last first: Status, Before, Sender.
  VARIANT& status = params->rgvarg[2];
  VARIANT& before = params->rgvarg[1];
  VARIANT& sender = params->rgvarg[0];
  if (status.vt != (VT_BYREF | VT_I4) || !status.plVal) return DISP_E_TYPEMISMATCH;
  BOOL is_before = FALSE;
  if (before.vt == VT_BOOL) {
    is_before = before.boolVal != VARIANT_FALSE;
  } else if (before.vt == VT_I4) {
    is_before = before.lVal != 0;
  } else {
    return DISP_E_TYPEMISMATCH;
  }
  IDispatch* from = sender.vt == VT_DISPATCH ? sender.pdispVal : nullptr;
  return document->Close(reinterpret_cast<LONG*>(status.plVal), is_before, from);
}

}  // namespace

IMPLEMENT_DYNCREATE(CZHtmlEditDoc)

BEGIN_MESSAGE_MAP(CZHtmlEditDoc, CDocument)
ON_COMMAND(ID_FILE_CLOSE, &CZHtmlEditDoc::OnFileClose)
END_MESSAGE_MAP()

CZHtmlEditDoc::CZHtmlEditDoc() {
  EnableAutomation();
}

CZHtmlEditDoc::~CZHtmlEditDoc() {
  Unadvise();
}

std::span<const DispMember> CZHtmlEditDoc::GetDispatchMembers() const {
  static const DispMember kMembers[] = {{u"Close", DISPID_IOEVENTS_CLOSE, DISPATCH_METHOD, &InvokeClose}};
  return kMembers;
}

std::span<const IID> CZHtmlEditDoc::GetDispatchIids() const {
  static const IID kIids[] = {DIID__IZIOEvents};
  return kIids;
}

CZHtmlEditView* CZHtmlEditDoc::EditView() const {
  return m_viewList.empty() ? nullptr : dynamic_cast<CZHtmlEditView*>(m_viewList.front());
}

CSourceView* CZHtmlEditDoc::SourceView() const {
  CZHtmlEditView* view = EditView();
  auto* frame = view ? dynamic_cast<CZHtmlChildFrame*>(view->GetParentFrame()) : nullptr;
  return frame ? frame->SourceView() : nullptr;
}

void CZHtmlEditDoc::ShowFailure(HRESULT code) const {
  ShowErrorDialog(code, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Loading

HRESULT CZHtmlEditDoc::LoadObject(IZWorkspace* workspace, IZObject* object) {
  if (!workspace || !object) return E_INVALIDARG;
  CZHtmlEditView* view = EditView();
  if (!view) return E_UNEXPECTED;

  Bstr name;
  HRESULT hr = object->GetName(ZMASK_ID, ZDISPNAME_FULL, name.Out());
  if (FAILED(hr)) return hr;
  SetTitle(AnsiToUtf16(Utf16ToAnsi(std::u16string_view(name.Get(), name.Length()))).c_str());
  if (CFrameWnd* frame = view->GetParentFrame()) {
    if (HICON icon = GetObjectIcon(object, TRUE))
      frame->SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    frame->OnUpdateFrameTitle(TRUE);
  }

  // The object again with its content: the read refreshes the workspace's caches.
  ComPtr<IZQL> query;
  hr = CoCreateInstance(CLSID_ZQL, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZQL>(), query.OutVoid());
  if (FAILED(hr)) return hr;
  hr = query->FindObject(object, ZMASK_ID);
  if (FAILED(hr)) return hr;
  hr = query->put_FieldsMask(kLoadFields);
  if (FAILED(hr)) return hr;
  ComPtr<IZObjects> read;
  hr = workspace->ReadObjects(query.Get(), nullptr, zlvReadDefault, read.Out());
  if (FAILED(hr)) return hr;

  ULONG_PTR length = 0;
  hr = object->GetLong(ZMASK_CONTENTLEN, &length);
  if (FAILED(hr)) return hr;
  // A copy: the load handles waiting messages, and what they do may change the object's record.
  std::string text;
  if (length > 0) {
    ULONG_PTR address = 0;
    hr = object->GetLong(ZMASK_CONTENT, &address);
    if (FAILED(hr)) return hr;
    if (!address) return E_UNEXPECTED;
    text.assign(reinterpret_cast<const char*>(address), length);
  }
  // An object without content gets an empty text the user can write in. A text the engine
  // cannot load fails the opening: an empty editor saved later would store nothing over it.
  // While it loads, a close that comes with the waiting messages is refused (SaveModified).
  loading_ = true;
  hr = view->SetDocumentHTML(text);
  loading_ = false;
  if (FAILED(hr)) return hr;

  Unadvise();
  workspace_ = ComPtr<IZWorkspace>(workspace);
  object_ = ComPtr<IZObject>(object);
  ComPtr<IDispatch> sink = ComPtr<IDispatch>::Adopt(GetIDispatch(TRUE));
  hr = AtlAdvise(workspace, sink.Get(), DIID__IZIOEvents, &cookie_);
  if (FAILED(hr)) cookie_ = 0;
  return hr;
}

BOOL CZHtmlEditDoc::OnNewDocument() {
  if (!CDocument::OnNewDocument()) return FALSE;
  if (CSourceView* source = SourceView(); source && source->m_hWnd) source->SetEditText(u"");
  return TRUE;
}

BOOL CZHtmlEditDoc::OnOpenDocument(const char16_t* path) {
  if (!CDocument::OnOpenDocument(path)) return FALSE;
  if (CSourceView* source = SourceView(); source && source->m_hWnd) source->SetEditText(u"");
  return TRUE;
}

void CZHtmlEditDoc::OnCloseDocument() {
  CDocument::OnCloseDocument();
}

void CZHtmlEditDoc::Unadvise() {
  if (workspace_ && cookie_) AtlUnadvise(workspace_.Get(), DIID__IZIOEvents, cookie_);
  cookie_ = 0;
}

void CZHtmlEditDoc::DeleteContents() {
  if (workspace_) {
    Unadvise();
    object_ = nullptr;
    workspace_ = nullptr;
  }
  CDocument::DeleteContents();
}

// ---------------------------------------------------------------------------------------------
// Modified state and saving

BOOL CZHtmlEditDoc::IsModified() const {
  CZHtmlEditView* view = EditView();
  if (view && view->Editor() && HtmlEditIsDirty(view->Editor()) == S_OK) return TRUE;
  return m_bModified;
}

HRESULT CZHtmlEditDoc::TakeSourceText() {
  CZHtmlEditView* view = EditView();
  auto* frame = view ? dynamic_cast<CZHtmlChildFrame*>(view->GetParentFrame()) : nullptr;
  if (!frame || frame->Mode() != ID_HTML_SHOW_SOURCE) return S_OK;
  return view->LoadSourceText();
}

BOOL CZHtmlEditDoc::SaveModified() {
  // The document is in use by its own loading: it cannot go now.
  if (loading_) return FALSE;
  if (!workspace_) return TRUE;
  CZHtmlEditView* view = EditView();
  if (!view || !view->Editor()) {
    ShowFailure(E_UNEXPECTED);
    return FALSE;
  }
  // What was typed in the source view counts as a change of the text.
  HRESULT hr = TakeSourceText();
  if (FAILED(hr)) {
    ShowFailure(hr);
    return FALSE;
  }
  if (!IsModified()) {
    for (CView* each : m_viewList)
      if (auto* editing = dynamic_cast<CZHtmlEditView*>(each)) editing->CheckLinks();
    return TRUE;
  }
  std::u16string format = AfxLoadString(AFX_IDP_ASK_TO_SAVE);
  if (format.empty()) format = u"Save changes to %1?";
  const std::u16string prompt = AfxFormatString1(format, m_strTitle);
  switch (AfxMessageBox(prompt.c_str(), MB_YESNOCANCEL | MB_ICONEXCLAMATION)) {
    case IDCANCEL:
      return FALSE;
    case IDNO:
      // The changes are dropped: a close that follows does not ask again.
      SetModifiedFlag(FALSE);
      (void)HtmlEditSetClean(view->Editor());
      return TRUE;
    default:
      if (!OnSaveDocument(nullptr)) return FALSE;
      SetModifiedFlag(FALSE);
      return TRUE;
  }
}

void CZHtmlEditDoc::OnFileClose() {
  if (!SaveModified()) return;
  OnCloseDocument();
}

BOOL CZHtmlEditDoc::OnSaveDocument(const char16_t* path) {
  (void)path;
  return SaveToObject();
}

HRESULT CZHtmlEditDoc::StoredText(std::string* html, HRESULT* links) {
  if (!html || !links) return E_POINTER;
  HRESULT hr = TakeSourceText();
  if (FAILED(hr)) return hr;
  return EditorText(html, links);
}

HRESULT CZHtmlEditDoc::EditorText(std::string* html, HRESULT* links) {
  *links = S_OK;
  CZHtmlEditView* view = EditView();
  if (!view) return E_UNEXPECTED;
  HRESULT hr = view->GetDocumentHTML(html);
  if (FAILED(hr)) return hr;
  // The stored form keeps portal links relative: converted back with the address and state they
  // were made absolute with, else with the configuration's.
  std::string address = view->AbsoluteAddress();
  std::string state = view->AbsoluteState();
  if (!view->ShowsAbsoluteLinks()) {
    *links = StateIdText(workspace_.Get(), &state);
    if (SUCCEEDED(*links)) *links = PortalAddress(workspace_.Get(), &address);
  }
  if (SUCCEEDED(*links)) ConvertPortalLinks(html, address, state, false);
  return S_OK;
}

BOOL CZHtmlEditDoc::SaveToObject() {
  CZHtmlEditView* view = EditView();
  if (!workspace_ || !object_ || !view) return FALSE;
  // The source view's text first, so that the link check sees what is stored.
  HRESULT hr = TakeSourceText();
  if (FAILED(hr)) {
    ShowFailure(hr);
    return FALSE;
  }
  view->CheckLinks();
  std::string html;
  HRESULT links = S_OK;
  hr = EditorText(&html, &links);
  if (FAILED(hr)) {
    ShowFailure(hr);
    return FALSE;
  }
  // Without the portal address the text is stored as it stands; that is told once the text is
  // stored, and not beside the failure of a save that stores nothing (one save, one message).
  ComPtr<IErrorInfo> links_info;
  if (FAILED(links)) GetErrorInfo(0, links_info.Out());

  ComPtr<IStream> stream;
  hr = NewStreamOnBytes(html, &stream);
  ComPtr<IZUpdateObject> update;
  if (SUCCEEDED(hr)) hr = workspace_->UpdateObject(object_.Get(), update.Out());
  if (SUCCEEDED(hr) && !update) hr = E_FAIL;
  // Whether the object had a change waiting before this one: only a change of this save alone
  // can be taken back when the flush fails.
  bool waiting = true;
  if (SUCCEEDED(hr)) {
    ComPtr<IZPersistObject> persist;
    if (SUCCEEDED(update->QueryInterface(IidOf<IZPersistObject>(), persist.OutVoid())))
      waiting = persist->IsDirty() == S_OK;
  }
  bool recorded = false;
  if (SUCCEEDED(hr)) {
    hr = update->SetContent(stream.Get());
    recorded = SUCCEEDED(hr);
  }
  if (SUCCEEDED(hr)) hr = workspace_->Flush();
  if (FAILED(hr)) {
    // The text stays in the editor, modified, and the workspace keeps its other pending changes.
    // This text's content does not wait in the workspace: a text the user then drops would be
    // stored by the next flush of anything, and one the server refuses would block every flush.
    // Refresh drops the recorded change and keeps the update object usable for the next save.
    if (recorded && !waiting) (void)update->Refresh();
    ShowFailure(hr);
    return FALSE;
  }
  // Stored: the editor's text is what the object holds now.
  SetModifiedFlag(FALSE);
  (void)HtmlEditSetClean(view->Editor());
  if (FAILED(links)) {
    SetErrorInfo(0, links_info.Get());
    ShowFailure(links);
  }
  return TRUE;
}

// ---------------------------------------------------------------------------------------------
// The workspace's events

HRESULT CZHtmlEditDoc::Close(LONG* status, BOOL before, IDispatch* sender) {
  (void)sender;
  if (!status || before || *status != zlvEventStatusOK) return S_OK;
  if (!SaveModified()) {
    *status = zlvEventStatusCancel;
    return S_OK;
  }
  if (CZHtmlEditView* view = EditView()) {
    if (CFrameWnd* frame = view->GetParentFrame()) frame->PostMessage(WM_CLOSE);
  }
  return S_OK;
}

}  // namespace zelvo::desktop
