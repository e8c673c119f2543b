#include "desktop/src/container.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <vector>

#include "common/shared/zio_events.h"
#include "common/shared/zpersist.h"
#include "common/shared/zshared.h"
#include "desktop/src/frame_helpers.h"
#include "desktop/src/main_frame.h"
#include "desktop/src/outside_copies.h"
#include "interfaces/zcommon/zql.h"
#include "platform/com/com_runtime.h"
#include "platform/com/connection_points.h"
#include "platform/sys/files.h"
#include "platform/sys/text.h"
#include "platform/ui/shell.h"

namespace zelvo::desktop {

namespace {

/// The fields a window reads its object with: the default ones, the content and the security.
constexpr ULONG kWindowReadFields = 0x377FF;

/// The longest kind taken as a file's extension: "." and up to this many letters or digits.
constexpr size_t kMaxExtensionCharacters = 14;

/// The MIME types (and their descendants) of files that run code when opened: these are never
/// handed to the shell, whatever the server calls them.
constexpr const char* kRunnableTypes[] = {
    "application/x-executable",
    "application/x-sharedlib",
    "application/x-shellscript",
    "application/x-desktop",
    "application/x-ms-dos-executable",
    "application/x-msi",
    "application/java-archive",
    "text/x-python",
    "application/x-perl",
    "text/html",
};

/// The invoker of Close: (Status by reference, Before, Sender), last first.
HRESULT InvokeWorkspaceClose(IDispatch* self, DISPPARAMS* params, VARIANT* result, UINT* arg_err) {
  (void)result;
  (void)arg_err;
  auto* listener = dynamic_cast<CZWorkspaceCloseListener*>(CCmdTarget::FromIDispatch(self));
  if (!listener) return E_UNEXPECTED;
  const EventArgs args(params);
  if (args.count() != 3) return DISP_E_BADPARAMCOUNT;
  LONG* status = args.Status();
  if (!status) return DISP_E_TYPEMISMATCH;
  IDispatch* sender = nullptr;
  if (const VARIANT* value = args.At(2); value && value->vt == VT_DISPATCH) sender = value->pdispVal;
  listener->OnWorkspaceClose(status, args.Flag(1) ? TRUE : FALSE, sender);
  return S_OK;
}

/// Whether kind is "." followed by 1 to 14 ASCII letters or digits.
bool IsPlainExtension(std::u16string_view kind) {
  if (kind.size() < 2 || kind.size() > 1 + kMaxExtensionCharacters || kind[0] != u'.') return false;
  for (char16_t c : kind.substr(1)) {
    bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    bool digit = c >= u'0' && c <= u'9';
    if (!letter && !digit) return false;
  }
  return true;
}

/// Whether a file named with extension could run code when the shell opens it: any of the types
/// its name matches counts, as the shell may take another one than the first ("*.pm" is a Perl
/// module as well as a PageMaker document).
bool OpensAsRunnable(std::u16string_view extension) {
  const std::u16string name = u"contenido" + std::u16string(extension);
  std::vector<std::string> types = MimeTypesOfFileName(name);
  types.push_back(MimeTypeOfFileName(name));
  for (const std::string& type : types) {
    for (const char* runnable : kRunnableTypes) {
      if (MimeTypeInherits(type, runnable)) return true;
    }
  }
  return false;
}

HRESULT FromErrno(int error) {
  return FileErrorFromErrno(error, ERROR_CANTWRITE);
}

/// Writes size bytes; E_UNEXPECTED when the file takes fewer.
HRESULT WriteAll(int descriptor, const unsigned char* bytes, size_t size) {
  while (size > 0) {
    ssize_t written = ::write(descriptor, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return FromErrno(errno);
    if (written == 0) return E_UNEXPECTED;
    bytes += written;
    size -= static_cast<size_t>(written);
  }
  return S_OK;
}

std::string& ContentFolderPath() {
  static std::string path;
  return path;
}

}  // namespace

HRESULT FileErrorFromErrno(int error, LONG otherwise) {
  switch (error) {
    case EACCES:
    case EPERM:
      return E_ACCESSDENIED;
    case ENOENT:
    case ENOTDIR:
      return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    case ENOMEM:
      return E_OUTOFMEMORY;
    default:
      return HRESULT_FROM_WIN32(otherwise);
  }
}

const DispMember& WorkspaceCloseMember() {
  static const DispMember kMember = {u"Close", DISPID_WORKSPACE_CLOSE, DISPATCH_METHOD,
                                     &InvokeWorkspaceClose};
  return kMember;
}

HRESULT ReadObjectAgain(IZWorkspace* workspace, IZObject* object) {
  if (!workspace || !object) return E_INVALIDARG;
  ComPtr<IZQL> query;
  HRESULT hr = CoCreateInstance(CLSID_ZQL, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZQL>(), query.OutVoid());
  if (FAILED(hr)) return hr;
  hr = query->FindObject(object, ZMASK_ID);
  if (FAILED(hr)) return hr;
  hr = query->put_FieldsMask(kWindowReadFields);
  if (FAILED(hr)) return hr;
  ComPtr<IZObjects> read;
  hr = workspace->ReadObjects(query.Get(), nullptr, zlvReadDefault, read.Out());
  if (FAILED(hr)) return hr;
  // An object the server no longer answers (deleted, or out of the user's sight) is not shown
  // with what the window last held of it.
  ZID id{};
  hr = object->GetId(ZMASK_ID, &id);
  if (FAILED(hr)) return hr;
  LONG count = 0;
  if (read) (void)read->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IZObject> item;
    ZID item_id{};
    if (SUCCEEDED(read->get_Item(i, item.Out())) && item && SUCCEEDED(item->GetId(ZMASK_ID, &item_id)) &&
        InlineIsEqualZID(item_id, id))
      return S_OK;
  }
  return ZIO_E_PATH_NOT_FOUND;
}

// ---------------------------------------------------------------------------------------------
// The item

IMPLEMENT_DYNCREATE(CZContCntrItem)

HRESULT CZContCntrItem::Init(IZWorkspace* workspace, IZObject* object, const char16_t* kind) {
  (void)kind;
  if (!workspace || !object) return E_INVALIDARG;
  // No document server works in place on this platform: the content goes to the shell.
  return STG_E_FILEALREADYEXISTS;
}

// ---------------------------------------------------------------------------------------------
// The document

IMPLEMENT_DYNCREATE(CZDocument)

CZDocument::CZDocument() {
  EnableAutomation();
}

CZDocument::~CZDocument() {
  Unadvise();
  delete item_;
}

std::span<const DispMember> WorkspaceCloseMembers() {
  return {&WorkspaceCloseMember(), 1};
}

std::span<const IID> WorkspaceCloseIids() {
  static const IID kIids[] = {DIID__IZIOEvents};
  return kIids;
}

std::span<const DispMember> CZDocument::GetDispatchMembers() const {
  return WorkspaceCloseMembers();
}

std::span<const IID> CZDocument::GetDispatchIids() const {
  return WorkspaceCloseIids();
}

HRESULT CZDocument::Open(IZWorkspace* workspace, IZObject* object, const char16_t* kind) {
  if (!workspace || !object) return E_INVALIDARG;
  Bstr name;
  HRESULT hr = object->GetName(ZMASK_ID, ZDISPNAME_FULL, name.Out());
  if (FAILED(hr)) return hr;
  SetTitle(name ? name.Get() : u"");
  if (!m_viewList.empty()) {
    if (CFrameWnd* frame = m_viewList.front()->GetParentFrame(); frame && frame->m_hWnd) {
      if (HICON icon = GetObjectIcon(object, TRUE))
        frame->SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    }
  }
  hr = ReadObjectAgain(workspace, object);
  if (FAILED(hr)) return hr;

  auto* item = new CZContCntrItem;
  hr = item->Init(workspace, object, kind);
  if (FAILED(hr)) {
    delete item;
    return hr;
  }
  delete item_;
  item_ = item;
  UpdateAllViews(nullptr);
  object_ = ComPtr<IZObject>(object);
  workspace_ = ComPtr<IZWorkspace>(workspace);
  hr = AtlAdvise(workspace, GetIDispatch(FALSE), DIID__IZIOEvents, &cookie_);
  SetModifiedFlag(FALSE);
  return hr;
}

BOOL CZDocument::OnSaveDocument(const char16_t* path) {
  (void)path;
  // Items save into their objects; with none hosted in place there is nothing to write.
  return TRUE;
}

BOOL CZDocument::SaveModified() {
  if (!workspace_) {
    (void)ZRaise(ZIO_E_NOT_BOUND);
    return TRUE;
  }
  if (!item_ || !item_->IsModified()) return TRUE;
  return CDocument::SaveModified();
}

void CZDocument::Unadvise() {
  if (cookie_ && workspace_) (void)AtlUnadvise(workspace_.Get(), DIID__IZIOEvents, cookie_);
  cookie_ = 0;
}

void CZDocument::DeleteContents() {
  CDocument::DeleteContents();
  Unadvise();
  object_.Reset();
  workspace_.Reset();
}

void CZDocument::OnWorkspaceClose(LONG* status, BOOL before, IDispatch* sender) {
  (void)sender;
  if (before || *status != zlvEventStatusOK) return;
  if (!SaveModified()) {
    *status = zlvEventStatusCancel;
    return;
  }
  if (!m_viewList.empty()) {
    if (CFrameWnd* frame = m_viewList.front()->GetParentFrame()) frame->PostMessage(WM_CLOSE);
  }
}

// ---------------------------------------------------------------------------------------------
// The view

IMPLEMENT_DYNCREATE(CZContView)

// The item's commands: New, Open, Save, Save As, properties, Print, Print Preview, Page Setup,
// and the closing of the in-place item; each enabled only while an item is selected.
BEGIN_MESSAGE_MAP(CZContView, CView)
ON_COMMAND_RANGE(57600, 57601, &CZContView::OnItemCommand)
ON_UPDATE_COMMAND_UI_RANGE(57600, 57601, &CZContView::OnUpdateNeedsItem)
ON_COMMAND_RANGE(57603, 57605, &CZContView::OnItemCommand)
ON_UPDATE_COMMAND_UI_RANGE(57603, 57605, &CZContView::OnUpdateNeedsItem)
ON_COMMAND_RANGE(57607, 57607, &CZContView::OnItemCommand)
ON_UPDATE_COMMAND_UI(57607, &CZContView::OnUpdateNeedsItem)
ON_COMMAND_RANGE(57609, 57609, &CZContView::OnItemCommand)
ON_UPDATE_COMMAND_UI(57609, &CZContView::OnUpdateNeedsItem)
ON_COMMAND_RANGE(32768, 32768, &CZContView::OnItemCommand)
ON_UPDATE_COMMAND_UI(32768, &CZContView::OnUpdateNeedsItem)
ON_COMMAND_RANGE(32813, 32813, &CZContView::OnItemCommand)
ON_UPDATE_COMMAND_UI(32813, &CZContView::OnUpdateNeedsItem)
END_MESSAGE_MAP()

void CZContView::OnInitialUpdate() {
  selected_ = nullptr;
  if (CZDocument* document = GetDocument()) selected_ = document->Item();
  CView::OnInitialUpdate();
}

void CZContView::OnUpdateNeedsItem(CCmdUI* cmd_ui) {
  cmd_ui->Enable(selected_ != nullptr);
}

void CZContView::OnItemCommand(UINT id) {
  (void)id;
  // An item hosted in place would take the command here; none is on this platform.
}

CMultiDocTemplate* NewContainerTemplate() {
  auto* container = new CMultiDocTemplate(IDR_CONTAINER_TEMPLATE, RUNTIME_CLASS(CZDocument),
                                          RUNTIME_CLASS(CMDIChildWnd), RUNTIME_CLASS(CZContView));
  container->SetContainerInfo(IDR_CONTAINER_INPLACE);
  return container;
}

// ---------------------------------------------------------------------------------------------
// The shell's way

namespace {

/// The content folder, made when there is none yet; the failure's code is taken at once.
HRESULT MakeContentFolder(std::string* folder) {
  std::string& path = ContentFolderPath();
  if (path.empty()) {
    char temp[MAX_PATH + 1] = {};
    DWORD length = GetTempPath(sizeof temp, temp);
    if (length == 0 || length >= sizeof temp) return E_FAIL;
    std::string pattern = std::string(temp, length) + "ZKMXXXXXX";
    // mkdtemp makes the folder with mode 0700: nobody else lists or reaches the files in it.
    if (!::mkdtemp(pattern.data())) return FromErrno(errno);
    path = pattern;
  }
  *folder = path;
  return S_OK;
}

/// A new file of mode 0600 in the content folder whose name ends in suffix: its descriptor, or
/// the failure. A folder that went away meanwhile (a cleaner of the temporary folder) is made
/// again once.
HRESULT MakeContentFile(const std::string& suffix, std::string* path, int* descriptor) {
  for (int attempt = 0;; ++attempt) {
    std::string folder;
    HRESULT hr = MakeContentFolder(&folder);
    if (FAILED(hr)) return hr;
    *path = folder + "/ZKMXXXXXX" + suffix;
    // mkstemps makes a new file of mode 0600 under a name nobody had.
    *descriptor = ::mkstemps(path->data(), static_cast<int>(suffix.size()));
    if (*descriptor >= 0) return S_OK;
    const int error = errno;
    if (error != ENOENT || attempt > 0) return FromErrno(error);
    ContentFolderPath().clear();
  }
}

}  // namespace

std::string ContentFolder() {
  std::string folder;
  return SUCCEEDED(MakeContentFolder(&folder)) ? folder : std::string();
}

void RemoveContentFolder() {
  std::string& path = ContentFolderPath();
  if (path.empty()) return;
  std::error_code error;
  std::filesystem::remove_all(path, error);
  path.clear();
}

HRESULT ContentBytes(IZObject* object, const unsigned char** bytes, size_t* size) {
  *bytes = nullptr;
  *size = 0;
  ULONG_PTR length = 0;
  HRESULT hr = object->GetLong(ZMASK_CONTENTLEN, &length);
  if (FAILED(hr)) return hr;
  ULONG_PTR address = 0;
  hr = object->GetLong(ZMASK_CONTENT, &address);
  if (hr == ZE_EMPTY_CONTENT || (SUCCEEDED(hr) && length == 0)) {
    SetErrorInfo(0, nullptr);
    return S_OK;
  }
  if (FAILED(hr)) return hr;
  if (!address) return E_UNEXPECTED;
  *bytes = reinterpret_cast<const unsigned char*>(address);
  *size = static_cast<size_t>(length);
  return S_OK;
}

HRESULT OpenContentWithShell(HWND owner, IZObject* object, const char16_t* kind, IZWorkspace* workspace) {
  if (!object) return E_INVALIDARG;
  const std::u16string_view extension = kind ? kind : u"";
  if (!IsPlainExtension(extension) || OpensAsRunnable(extension)) return E_ACCESSDENIED;

  const unsigned char* bytes = nullptr;
  size_t length = 0;
  HRESULT hr = ContentBytes(object, &bytes, &length);
  if (FAILED(hr)) return hr;
  if (length == 0) return S_OK;

  std::string path;
  int descriptor = -1;
  hr = MakeContentFile(Utf16ToUtf8(extension), &path, &descriptor);
  if (FAILED(hr)) return hr;
  hr = WriteAll(descriptor, bytes, length);
  // fchmod sets the mode whatever the process's mask: 0600 for a copy that is written back,
  // 0400 for one of an object that cannot be changed, whose saves would go nowhere.
  const bool writable = CanWriteBack(workspace, object);
  if (SUCCEEDED(hr) && ::fchmod(descriptor, writable ? S_IRUSR | S_IWUSR : S_IRUSR) != 0) hr = FromErrno(errno);
  if (::close(descriptor) != 0 && SUCCEEDED(hr)) hr = FromErrno(errno);
  // The copy is watched before the outside application has it, so that no save is missed.
  CZOutsideCopy* copy = nullptr;
  if (SUCCEEDED(hr) && writable) hr = WatchOutsideCopy(path, workspace, object, &copy);
  if (SUCCEEDED(hr)) {
    HINSTANCE answer =
        ::ShellExecuteW(owner, u"open", Utf8ToUtf16(path).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    auto code = reinterpret_cast<intptr_t>(answer);
    if (code > 32) return S_OK;
    hr = static_cast<HRESULT>(0x80070000u | (static_cast<uint32_t>(code) & 0xFFFF));
  }
  if (copy) copy->Release();
  ::unlink(path.c_str());
  return hr;
}

}  // namespace zelvo::desktop
