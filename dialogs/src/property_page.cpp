/*
 * Runs the life of a property page between the frame and a derived page. The frame sets a site and
 * objects, then Activate makes the dialog window and has the derived class fill it; from then on
 * PageProc routes the window's messages to the virtual handlers. Edits raise the dirty flag, which
 * Apply tests before it calls ApplyChanges, and WriteFirstObject gives derived pages a write that
 * ends in a flush or an abort. The window handle is the shared state: it is null before creation
 * has returned and after Deactivate, and most window work depends on it.
 */
#include "dialogs/src/property_page.h"

#include <cstring>
#include <new>
#include <utility>

#include "common/shared/zshared.h"
#include "dialogs/src/dialog_helpers.h"
#include "interfaces/zcommon/zql.h"
#include "platform/com/variant.h"
#include "platform/sys/module.h"
#include "platform/sys/text.h"
#include "platform/ui/resources.h"
#include "platform/ui/shell.h"

namespace zelvo::zcontrol {

namespace {

// The page whose window is being made on this thread: its controls send messages (owner-drawn
// lists ask for their item height) before WM_INITDIALOG hands the page over.
thread_local CZPropertyPage* t_creating = nullptr;

/// Names page as the one being made on this thread for its lifetime; the outer one (a page
/// made from inside another's creation) comes back however the scope is left.
class CreatingPage {
 public:
  explicit CreatingPage(CZPropertyPage* page) : outer_(std::exchange(t_creating, page)) {}
  ~CreatingPage() { t_creating = outer_; }
  CreatingPage(const CreatingPage&) = delete;
  CreatingPage& operator=(const CreatingPage&) = delete;

 private:
  CZPropertyPage* outer_;
};

bool IsControlColour(UINT message) {
  return message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC;
}

// The copy is allocated with CoTaskMemAlloc because its receiver frees it with CoTaskMemFree. One
// extra unit holds the terminator: 5 characters take 12 bytes. Null means out of memory; an empty
// text still gives a valid, empty string.
LPOLESTR TaskString(std::u16string_view text) {
  auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(char16_t)));
  if (!copy) return nullptr;
  std::memcpy(copy, text.data(), text.size() * sizeof(char16_t));
  copy[text.size()] = u'\0';
  return copy;
}

}  // namespace

// The folder is cut off before the dot is looked for, so a dot in a folder name does no harm:
// "/opt/app.d/viewer" gives "viewer.chm", and "/opt/viewer.exe" gives the same.
std::u16string ZPageHelpFile() {
  const std::string path = ModuleFilePath(nullptr);
  std::string name =
      path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
  const size_t dot = name.find_last_of('.');
  if (dot != std::string::npos) name.resize(dot);
  name += ".chm";
  return Utf8ToUtf16(name);
}

// The answer is cleared first, so it stays null on each failure path. A null id is queried as an
// empty text.
HRESULT ZReadObjectById(IZWorkspace* workspace, BSTR id, ULONG mask, IZObjects** answer) {
  if (answer) *answer = nullptr;
  if (!workspace) return E_POINTER;
  ComPtr<IZQL> zql;
  HRESULT hr = CoCreateInstance(CLSID_ZQL, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZQL>(), zql.OutVoid());
  if (FAILED(hr)) return hr;
  hr = zql->AddFields(mask);
  if (FAILED(hr)) return hr;
  hr = zql->Condition(Bstr(u"Id").Get(), zqlOpEqual, Variant(id ? id : u""));
  if (FAILED(hr)) return hr;
  ComPtr<IZObjects> objects;
  hr = workspace->ReadObjects(zql.Get(), nullptr, zlvReadDefault, objects.Out());
  if (FAILED(hr)) return hr;
  if (answer) *answer = objects.Detach();
  return S_OK;
}

CZPropertyPage::~CZPropertyPage() {
  if (window_) {
    OnDestroyWindow();
    DestroyWindow(std::exchange(window_, nullptr));
  }
}

HRESULT CZPropertyPage::SetPageSite(IPropertyPageSite* site) {
  if (site && site_) return E_UNEXPECTED;
  site_ = site;
  return S_OK;
}

HRESULT CZPropertyPage::Activate(HWND parent, LPCRECT rect, BOOL) {
  const bool fresh = !window_;
  if (fresh) {
    DialogResource resource;
    if (!resource.Load(ZGetThisModule(), MAKEINTRESOURCE(Info().template_id))) {
      return HRESULT_FROM_WIN32(GetLastError());
    }
    HWND made = nullptr;
    {
      // The scope covers just the creation call. window_ is set only after that call returns, so
      // until then PageProc cannot match the window to the page and needs t_creating for early
      // messages.
      CreatingPage creating(this);
      made = CreateDialogIndirectParamW(ZGetThisModule(), resource.get(), parent, &PageProc,
                                        reinterpret_cast<LPARAM>(this));
    }
    window_ = made;
    if (!window_) return E_FAIL;
    if (rect)
      MoveWindow(window_, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, FALSE);
  }
  // Runs on each activation: a second Activate leaves the window where it is but fills it again.
  const HRESULT hr = Fill(parent);
  // A window made for a fill that failed is not left behind for the frame to show.
  if (FAILED(hr) && fresh) {
    OnDestroyWindow();
    DestroyWindow(std::exchange(window_, nullptr));
  }
  return hr;
}

HRESULT CZPropertyPage::Deactivate() {
  // window_ is cleared before the window is destroyed, so window() is null inside OnDestroyWindow,
  // and messages sent during destruction fail PageProc's window test instead of reaching the
  // page's handlers.
  if (HWND window = std::exchange(window_, nullptr)) {
    OnDestroyWindow();
    DestroyWindow(window);
  }
  return S_OK;
}

HRESULT CZPropertyPage::GetPageInfo(PROPPAGEINFO* info) {
  if (!info) return E_POINTER;
  DialogResource resource;
  if (!resource.Load(ZGetThisModule(), MAKEINTRESOURCE(Info().template_id))) {
    return HRESULT_FROM_WIN32(GetLastError());
  }
  std::u16string title;
  if (!LoadStringText(ZGetThisModule(), Info().title_string, &title)) title.clear();
  // Dialog units of the default dialog font (6 x 12 pixels per 4 x 8 units).
  const LONG units = GetDialogBaseUnits();
  // Multiplying before dividing keeps the precision of the integers: with a base of 6 x 12, a
  // template of 200 x 100 units gives 200 * 6 / 4 = 300 by 100 * 12 / 8 = 150 pixels.
  info->size.cx = resource.get()->cx * LOWORD(units) / 4;
  info->size.cy = resource.get()->cy * HIWORD(units) / 8;
  info->pszTitle = TaskString(title);
  info->pszHelpFile = TaskString(ZPageHelpFile());
  info->pszDocString = nullptr;
  info->dwHelpContext = Info().help_context;
  // Either string may have failed alone, so both are released and nulled; CoTaskMemFree accepts
  // null.
  if (!info->pszTitle || !info->pszHelpFile) {
    CoTaskMemFree(std::exchange(info->pszTitle, nullptr));
    CoTaskMemFree(std::exchange(info->pszHelpFile, nullptr));
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT CZPropertyPage::SetObjects(ULONG count, IUnknown** objects) {
  if (count && !objects) return E_POINTER;
  // The new set is built completely before it replaces the old one. Running out of memory in
  // reserve therefore leaves the old objects in place, and an object in both sets never loses its
  // last reference in between.
  std::vector<ComPtr<IUnknown>> kept;
  try {
    kept.reserve(count);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  for (ULONG i = 0; i < count; ++i) kept.emplace_back(objects[i]);
  objects_ = std::move(kept);
  return S_OK;
}

HRESULT CZPropertyPage::Show(UINT command) {
  if (window_) ShowWindow(window_, static_cast<int>(command));
  return S_OK;
}

HRESULT CZPropertyPage::Move(LPCRECT rect) {
  if (!rect) return E_POINTER;
  if (window_)
    MoveWindow(window_, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, TRUE);
  return S_OK;
}

HRESULT CZPropertyPage::Apply() {
  // With no object or several, nothing is written and the page still turns clean.
  if (objects_.size() != 1 || !dirty_) {
    SetDirty(false);
    return S_OK;
  }
  HRESULT hr = ApplyChanges();
  if (FAILED(hr)) {
    ZShowError(window_, hr);
    return hr;
  }
  SetDirty(false);
  return S_OK;
}

HRESULT CZPropertyPage::Help(LPCOLESTR folder) {
  std::u16string file = ZPageHelpFile();
  if (folder && *folder) file = std::u16string(folder) + u"/" + file;
  HtmlHelpW(window_, file.c_str(), HH_HELP_CONTEXT, Info().help_context);
  return S_OK;
}

HRESULT CZPropertyPage::TranslateAccelerator(MSG* msg) {
  if (!msg) return E_POINTER;
  // Both ranges include their ends. S_FALSE tells the frame that the message is still its own to
  // handle.
  const bool key = msg->message >= 256 && msg->message <= 264;
  const bool mouse = msg->message >= 512 && msg->message <= 522;
  if (!window_ || (!key && !mouse)) return S_FALSE;
  return IsDialogMessageW(window_, msg) ? S_OK : S_FALSE;
}

void CZPropertyPage::OnCommand(int, WORD) {}

LRESULT CZPropertyPage::OnNotify(NMHDR*, bool*) {
  return 0;
}

bool CZPropertyPage::OnMessage(UINT, WPARAM, LPARAM, INT_PTR*) {
  return false;
}

void CZPropertyPage::SetDirty(bool dirty) {
  // Only a real change goes on to the site, so repeated edits do not notify it again. The flag is
  // already updated when the site is called, so a site that asks IsPageDirty from there gets the
  // new state.
  if (dirty_ == dirty) return;
  dirty_ = dirty;
  if (site_) site_->OnStatusChange(dirty ? PROPPAGESTATUS_DIRTY | PROPPAGESTATUS_VALIDATE : 0);
}

HRESULT CZPropertyPage::DgmObjectOf(size_t index, ComPtr<IZPropertyObject>* property,
                                    ComPtr<IZDgmObject>* dgm) const {
  dgm->Reset();
  IUnknown* unknown = object(index);
  if (!unknown) return E_UNEXPECTED;
  HRESULT hr = ZQueryPropertyObject(unknown, property->Out());
  if (FAILED(hr)) return hr;
  hr = (*property)->get_DgmObject(dgm->Out());
  if (FAILED(hr)) return hr;
  return *dgm ? S_OK : S_FALSE;
}

// DgmObjectOf reports a missing diagram object as S_FALSE, which FAILED lets through; the pointer
// test turns it into an error here.
HRESULT CZPropertyPage::FirstDgmObject(ComPtr<IZPropertyObject>* property, ComPtr<IZDgmObject>* dgm) const {
  HRESULT hr = DgmObjectOf(0, property, dgm);
  if (FAILED(hr)) return hr;
  return *dgm ? S_OK : E_UNEXPECTED;
}

HRESULT CZPropertyPage::WriteFirstObject(
    const std::function<HRESULT(IZDgmObject*, IZUpdateObject*)>& write) const {
  ComPtr<IZPropertyObject> property;
  ComPtr<IZDgmObject> object;
  HRESULT hr = FirstDgmObject(&property, &object);
  if (FAILED(hr)) return hr;
  ComPtr<IZDgmNode> node;
  hr = ZQueryDgmNode(object.Get(), node.Out());
  if (FAILED(hr)) return hr;
  ComPtr<IZWorkspace> workspace;
  hr = node->GetWorkspace(workspace.Out());
  if (FAILED(hr)) return hr;
  ComPtr<IZUpdateObject> update;
  hr = node->GetUserUpdateObject(update.Out());
  if (SUCCEEDED(hr)) hr = write(object.Get(), update.Get());
  // Reached both when the update object could not be had and when write failed, so that pending
  // changes in the workspace are dropped. Earlier failures return without an abort, since write
  // has not run by then.
  if (FAILED(hr)) {
    workspace->Abort();
    return hr;
  }
  return workspace->Flush();
}

INT_PTR CZPropertyPage::PageProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_INITDIALOG) {
    // Stores the page that Activate passed as the creation parameter; later messages find it here.
    SetWindowLongPtrW(dialog, DWLP_USER, lparam);
    return FALSE;
  }
  auto* page = reinterpret_cast<CZPropertyPage*>(GetWindowLongPtrW(dialog, DWLP_USER));
  if (!page && t_creating) {
    // The window is being made and WM_INITDIALOG has not handed the page over yet: only the
    // page's own messages (owner-drawn lists measuring their items) reach it.
    return AnswerMessage(t_creating, dialog, message, wparam, lparam);
  }
  // Also turns away messages that arrive after WM_INITDIALOG but before Activate has stored the
  // window.
  if (!page || page->window_ != dialog) return FALSE;
  if (message == WM_COMMAND) {
    page->OnCommand(LOWORD(wparam), HIWORD(wparam));
    return TRUE;
  }
  if (message == WM_NOTIFY) {
    bool handled = false;
    const LRESULT answer = page->OnNotify(reinterpret_cast<NMHDR*>(lparam), &handled);
    if (!handled) return FALSE;
    // A dialog procedure's return value only says whether the message was handled, so the
    // handler's result travels in DWLP_MSGRESULT.
    SetWindowLongPtrW(dialog, DWLP_MSGRESULT, answer);
    return TRUE;
  }
  return AnswerMessage(page, dialog, message, wparam, lparam);
}

INT_PTR CZPropertyPage::AnswerMessage(CZPropertyPage* page, HWND dialog, UINT message, WPARAM wparam,
                                      LPARAM lparam) {
  INT_PTR answer = FALSE;
  if (!page->OnMessage(message, wparam, lparam, &answer)) return FALSE;
  // The dialog manager returns a control colour brush as the procedure gave it (none: FALSE,
  // its default colours), and the answer to other messages from DWLP_MSGRESULT.
  if (IsControlColour(message)) return answer;
  SetWindowLongPtrW(dialog, DWLP_MSGRESULT, answer);
  // A handled message whose result is 0 must still return TRUE, or the dialog manager would apply
  // its default handling; the 0 itself is already stored in DWLP_MSGRESULT.
  return answer ? answer : TRUE;
}

}  // namespace zelvo::zcontrol
