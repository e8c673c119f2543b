// Documents, views and document templates: a document's views and frames, its title and
// path, the save question, closing; views drawn from their document; templates that make a
// document with its frame and view.
#include <algorithm>

#include "platform/sys/ui_language.h"
#include "platform/ui/framework.h"
#include "platform/ui/framework/src/framework_internal.h"

// ---------------------------------------------------------------------------------------------
// Documents.

CDocument::CDocument() = default;

// Takes the document off its template's list, which would otherwise keep a pointer to a deleted
// object.
CDocument::~CDocument() {
  if (m_pDocTemplate) m_pDocTemplate->RemoveDocument(this);
}

void CDocument::SetTitle(const char16_t* title) {
  m_strTitle = title ? title : u"";
  // The frames show the title, so their captions are made again.
  UpdateFrameCounts();
}

void CDocument::SetPathName(const char16_t* path, BOOL add_to_recent) {
  m_strPathName = path ? path : u"";
  // The title is the file name without its folder.
  size_t slash = m_strPathName.find_last_of(u"/\\");
  // Both kinds of slash count: docs/plan.txt gives plan.txt, and a path without a slash is its own
  // title.
  SetTitle(m_strPathName.substr(slash == std::u16string::npos ? 0 : slash + 1).c_str());
  CWinApp* app = AfxGetApp();
  // An unsaved document has no path and doesn't enter the list of recent files.
  if (add_to_recent && app && !m_strPathName.empty()) app->AddToRecentFileList(m_strPathName.c_str());
}

void CDocument::AddView(CView* view) {
  // A view appears in the list once at most; null and repeated views are ignored.
  if (!view || std::find(m_viewList.begin(), m_viewList.end(), view) != m_viewList.end()) return;
  m_viewList.push_back(view);
  view->m_pDocument = this;
}

void CDocument::RemoveView(CView* view) {
  auto it = std::find(m_viewList.begin(), m_viewList.end(), view);
  if (it == m_viewList.end()) return;
  m_viewList.erase(it);
  view->m_pDocument = nullptr;
  // The last view takes the document with it. OnCloseDocument clears the flag while it destroys
  // views, so their leaving doesn't start a second close.
  if (m_viewList.empty() && m_bAutoDelete) {
    OnCloseDocument();
    return;
  }
  UpdateFrameCounts();
}

void CDocument::UpdateAllViews(CView* sender, LPARAM hint, CObject* hint_object) {
  // A view's update may close views: walk a copy.
  std::vector<CView*> views = m_viewList;
  for (CView* view : views) {
    // Looked up in the live list again, since an earlier update may have destroyed this view. Only
    // the pointers are compared until it is found.
    if (view != sender && std::find(m_viewList.begin(), m_viewList.end(), view) != m_viewList.end())
      view->OnUpdate(sender, hint, hint_object);
  }
}

void CDocument::UpdateFrameCounts() {
  std::vector<CFrameWnd*> frames;
  for (CView* view : m_viewList) {
    CFrameWnd* frame = view->GetParentFrame();
    // Several views in one frame, as in a splitter, count as one window.
    if (frame && std::find(frames.begin(), frames.end(), frame) == frames.end()) frames.push_back(frame);
  }
  int number = 1;
  for (CFrameWnd* frame : frames) {
    // Two frames are numbered 1 and 2; a single one gets -1, which stands for no number.
    frame->m_nWindow = frames.size() > 1 ? number++ : -1;
    frame->OnUpdateFrameTitle(TRUE);
  }
}

BOOL CDocument::OnNewDocument() {
  DeleteContents();
  // Cleared directly and not through SetPathName, which would also wipe the title that the
  // template has just set.
  m_strPathName.clear();
  SetModifiedFlag(FALSE);
  return TRUE;
}

// The base version reads nothing: it only empties the document and marks it unmodified. An
// override has to load the file.
BOOL CDocument::OnOpenDocument(const char16_t*) {
  DeleteContents();
  SetModifiedFlag(FALSE);
  return TRUE;
}

// Nothing is written by the base version either; an override has to do the saving.
BOOL CDocument::OnSaveDocument(const char16_t*) {
  SetModifiedFlag(FALSE);
  return TRUE;
}

BOOL CDocument::DoFileSave() {
  if (!OnSaveDocument(m_strPathName.c_str())) return FALSE;
  return TRUE;
}

BOOL CDocument::SaveModified() {
  if (!IsModified()) return TRUE;
  std::u16string format = AfxLoadString(AFX_IDP_ASK_TO_SAVE);
  if (format.empty()) format = UiText{u"Save changes to %1?", u"¿Desea guardar los cambios de %1?"}.Get();
  std::u16string name = m_strTitle.empty() ? AfxLoadString(AFX_IDS_UNTITLED) : m_strTitle;
  std::u16string prompt = AfxFormatString1(format, name);
  // FALSE tells the caller to stop closing. Cancel answers so, and so does Yes when the save
  // fails; No goes on without saving.
  switch (AfxMessageBox(prompt.c_str(), MB_YESNOCANCEL | MB_ICONEXCLAMATION)) {
    case IDCANCEL:
      return FALSE;
    case IDYES:
      return DoFileSave();
    default:
      return TRUE;
  }
}

// Asks about saving only if this frame holds all the views. A document without views asks as well.
BOOL CDocument::CanCloseFrame(CFrameWnd* frame) {
  for (CView* view : m_viewList) {
    if (view->GetParentFrame() != frame) return TRUE;  // another frame keeps the document open
  }
  return SaveModified();
}

void CDocument::OnCloseDocument() {
  // Destroying the frames destroys the views, which leave the list as they go.
  BOOL auto_delete = m_bAutoDelete;
  m_bAutoDelete = FALSE;
  // The guard ends the loop even if views keep being added.
  for (size_t guard = 0; !m_viewList.empty() && guard < 65536; ++guard) {
    CView* view = m_viewList.front();
    // Destroying a frame takes its other views along, so one round may empty several places in the
    // list.
    CFrameWnd* frame = view->GetParentFrame();
    if (frame) {
      frame->DestroyWindow();
    } else {
      view->DestroyWindow();
    }
    // A view that has not left the list by itself is taken out here, or the loop would meet it
    // again.
    if (!m_viewList.empty() && m_viewList.front() == view) RemoveView(view);
  }
  m_bAutoDelete = auto_delete;
  DeleteContents();
  // A document that isn't to be deleted stays with its template, now without views. For the other
  // kind the flag is cleared again below, so a second close before the deletion queues no second
  // one.
  if (!m_bAutoDelete) return;
  // Out of the template's list now, so no one finds it there; deleted when callers up the
  // stack (a handler of this document or of one of its views) have returned.
  m_bAutoDelete = FALSE;
  if (m_pDocTemplate) m_pDocTemplate->RemoveDocument(this);
  zelvo::ui::framework::RunWhenUnwound([this] { delete this; });
}

// A command that reaches the document tries its own map first and then the template. When the
// scope refuses, the command counts as not handled.
BOOL CDocument::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handler_info) {
  zelvo::ui::framework::RoutingScope scope;
  if (!scope.allowed()) return FALSE;
  if (CCmdTarget::OnCmdMsg(id, code, extra, handler_info)) return TRUE;
  return m_pDocTemplate && m_pDocTemplate->OnCmdMsg(id, code, extra, handler_info);
}

// ---------------------------------------------------------------------------------------------
// Views.

IMPLEMENT_DYNCREATE(CView)
IMPLEMENT_DYNCREATE(CEditView)

BOOL CView::CreateView(CWnd* parent, UINT id, CCreateContext* context) {
  // The view starts with no size and gets one when its parent is laid out.
  RECT rect{0, 0, 0, 0};
  if (!CreateEx(0, nullptr, nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, rect, parent, id, context)) return FALSE;
  // Joins the document only once its window exists.
  if (context && context->m_pCurrentDoc) context->m_pCurrentDoc->AddView(this);
  return TRUE;
}

BOOL CEditView::CreateView(CWnd* parent, UINT id, CCreateContext* context) {
  RECT rect{0, 0, 0, 0};
  constexpr DWORD kEditStyle = 0x0004 | 0x0040 | 0x1000;  // ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN
  // Built on the system's edit control, so the control itself draws the text and handles the
  // keyboard.
  if (!CreateEx(0, u"Edit", nullptr, WS_CHILD | WS_VISIBLE | WS_VSCROLL | kEditStyle, rect, parent, id, context))
    return FALSE;
  if (context && context->m_pCurrentDoc) context->m_pCurrentDoc->AddView(this);
  return TRUE;
}

int CView::OnCreate(CREATESTRUCTW* create) {
  return CWnd::OnCreate(create);
}

// Ignores the hint and repaints the whole view; an override can use it to redraw less.
void CView::OnUpdate(CView*, LPARAM, CObject*) {
  ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

void CView::OnActivateView(BOOL activate, CView* activate_view, CView*) {
  // Takes the focus only if this very view is being activated and can be seen.
  if (activate && activate_view == this && ::IsWindowVisible(m_hWnd)) ::SetFocus(m_hWnd);
}

BOOL CView::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handler_info) {
  zelvo::ui::framework::RoutingScope scope;
  if (!scope.allowed()) return FALSE;
  // The view's own map comes first, then its document, which passes the command on to the
  // template.
  if (CWnd::OnCmdMsg(id, code, extra, handler_info)) return TRUE;
  return m_pDocument && m_pDocument->OnCmdMsg(id, code, extra, handler_info);
}

BOOL CView::OnPaint() {
  if (m_pfnSuper) return FALSE;  // a control paints itself
  PAINTSTRUCT paint{};
  HDC dc = ::BeginPaint(m_hWnd, &paint);
  OnDraw(dc);
  ::EndPaint(m_hWnd, &paint);
  return TRUE;
}

void CView::OnDestroy() {
  CFrameWnd* frame = GetParentFrame();
  // The frame must not be left pointing to a view that is going away.
  if (frame && frame->GetActiveView() == this) frame->SetActiveView(nullptr, FALSE);
  // If this was the last view, the call may close the document too.
  if (m_pDocument) m_pDocument->RemoveView(this);
}

void CView::PostNcDestroy() {
  // Views must therefore be made with new, and not be touched once their window is gone.
  delete this;
}

// ---------------------------------------------------------------------------------------------
// Templates.

CDocTemplate::CDocTemplate(UINT resource_id, const CRuntimeClass* document_class, const CRuntimeClass* frame_class,
                           const CRuntimeClass* view_class)
    : m_nIDResource(resource_id), m_pDocClass(document_class), m_pFrameClass(frame_class), m_pViewClass(view_class) {
  HINSTANCE resources = AfxGetResourceHandle();
  // Menu, accelerators and the string read by GetDocString share one resource id. Either handle
  // may be null, and the destructor allows for that.
  m_hMenuShared = ::LoadMenuW(resources, MAKEINTRESOURCE(static_cast<WORD>(resource_id)));
  m_hAccelTable = ::LoadAcceleratorsW(resources, MAKEINTRESOURCE(static_cast<WORD>(resource_id)));
}

CDocTemplate::~CDocTemplate() {
  // The documents are not deleted, but they lose their pointer, so their destructors don't call
  // into a template that no longer exists.
  for (CDocument* document : m_docList) document->m_pDocTemplate = nullptr;
  if (m_hMenuShared) ::DestroyMenu(m_hMenuShared);
  if (m_hAccelTable) ::DestroyAcceleratorTable(m_hAccelTable);
}

// The resource string holds fields separated by line breaks: index 1 of Main, Sheet, Data is
// Sheet. A field beyond the last clears the text and answers FALSE.
BOOL CDocTemplate::GetDocString(std::u16string* text, int index) const {
  std::u16string full = AfxLoadString(m_nIDResource);
  size_t start = 0;
  for (int i = 0; i < index; ++i) {
    start = full.find(u'\n', start);
    if (start == std::u16string::npos) {
      text->clear();
      return FALSE;
    }
    ++start;
  }
  size_t end = full.find(u'\n', start);
  *text = full.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
  return TRUE;
}

void CDocTemplate::AddDocument(CDocument* document) {
  if (std::find(m_docList.begin(), m_docList.end(), document) != m_docList.end()) return;
  m_docList.push_back(document);
  document->m_pDocTemplate = this;
}

void CDocTemplate::RemoveDocument(CDocument* document) {
  m_docList.erase(std::remove(m_docList.begin(), m_docList.end(), document), m_docList.end());
  // The pointer is cleared only if it names this template, so a document that has moved to another
  // keeps its new one.
  if (document->m_pDocTemplate == this) document->m_pDocTemplate = nullptr;
}

CDocument* CDocTemplate::CreateNewDocument() {
  if (!m_pDocClass) return nullptr;
  CObject* object = m_pDocClass->CreateObject();
  auto* document = dynamic_cast<CDocument*>(object);
  if (!document) {
    // An object of the wrong class is deleted here, since no one else holds it.
    delete object;
    return nullptr;
  }
  AddDocument(document);
  return document;
}

CFrameWnd* CDocTemplate::CreateNewFrame(CDocument* document, CFrameWnd* other) {
  if (!m_pFrameClass) return nullptr;
  CObject* object = m_pFrameClass->CreateObject();
  auto* frame = dynamic_cast<CFrameWnd*>(object);
  if (!frame) {
    delete object;
    return nullptr;
  }
  // Carries the document and the view class to the frame, so that the view can be made and joined
  // to the document while the frame is created.
  CCreateContext context;
  context.m_pCurrentFrame = other;
  context.m_pCurrentDoc = document;
  context.m_pNewViewClass = m_pViewClass;
  context.m_pNewDocTemplate = this;
  CWinApp* app = AfxGetApp();
  CWnd* parent = app ? app->m_pMainWnd : nullptr;
  // A frame that could not be made has let itself go (PostNcDestroy) already.
  if (!frame->LoadFrame(m_nIDResource, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE, parent, &context)) return nullptr;
  // The children of one template share its menu and accelerators.
  if (auto* child = dynamic_cast<CMDIChildWnd*>(frame)) {
    // The handles still belong to the template, which destroys them in its destructor.
    child->m_hMenuShared = m_hMenuShared;
    child->m_hAccelTable = m_hAccelTable;
  }
  return frame;
}

void CDocTemplate::InitialUpdateFrame(CFrameWnd* frame, CDocument* document, BOOL make_visible) {
  frame->InitialUpdateFrame(document, make_visible);
}

void CDocTemplate::SetDefaultTitle(CDocument* document) {
  std::u16string name;
  // The empty test is needed as well: an existing but blank field answers TRUE.
  if (!GetDocString(&name, 1) || name.empty()) name = AfxLoadString(AFX_IDS_UNTITLED);
  if (name.empty()) name = UiText{u"Untitled", u"Sin título"}.Get();
  // The number goes straight after the name and starts at 1, so Sheet gives Sheet1 and then
  // Sheet2. It is used up even if the document is given up afterwards.
  std::string number = std::to_string(++m_nUntitledCount);
  document->SetTitle((name + std::u16string(number.begin(), number.end())).c_str());
}

CDocument* CDocTemplate::OpenDocumentFile(const char16_t* path, BOOL make_visible) {
  CDocument* document = CreateNewDocument();
  if (!document) return nullptr;
  BOOL auto_delete = document->m_bAutoDelete;
  // A frame that fails may destroy a view already joined to the document. With the flag on, that
  // would queue a deletion besides the one below.
  document->m_bAutoDelete = FALSE;  // not while the frame may fail
  CFrameWnd* frame = CreateNewFrame(document, nullptr);
  document->m_bAutoDelete = auto_delete;
  if (!frame) {
    delete document;
    return nullptr;
  }
  // A document that cannot be made or read goes with its frame.
  auto give_up = [&]() -> CDocument* {
    frame->DestroyWindow();
    // Losing its last view may have closed the document and queued its deletion. It has then left
    // the list, and deleting it here would be a second time.
    if (std::find(m_docList.begin(), m_docList.end(), document) != m_docList.end()) delete document;
    return nullptr;
  };
  if (!path) {
    // A null path means a new document. The title is set first, so OnNewDocument can read or
    // replace it.
    SetDefaultTitle(document);
    if (!document->OnNewDocument()) return give_up();
  } else {
    if (!document->OnOpenDocument(path)) return give_up();
    // The path is taken over only after the file was read.
    document->SetPathName(path);
  }
  // Comes last, so that the views first show a document that already has its contents.
  InitialUpdateFrame(frame, document, make_visible);
  return document;
}

BOOL CDocTemplate::SaveAllModified() {
  // Works on a copy, since saving may run code that changes the list. The first refusal stops the
  // round; documents saved before it stay saved.
  std::vector<CDocument*> documents = m_docList;
  for (CDocument* document : documents) {
    if (!document->SaveModified()) return FALSE;
  }
  return TRUE;
}

// Doesn't ask about unsaved changes, so SaveAllModified has to come first where that matters.
void CDocTemplate::CloseAllDocuments(BOOL) {
  for (size_t guard = 0; !m_docList.empty() && guard < 65536; ++guard) {
    CDocument* document = m_docList.front();
    document->OnCloseDocument();
    // A document that does not delete itself leaves the list here.
    if (!m_docList.empty() && m_docList.front() == document) RemoveDocument(document);
  }
}
