// CZStateToolBar: "Principal", the workspace holder. It keeps the open knowledge base and the
// one workspace, switches the workspace's state from its state combo (a ComboBoxEx whose items
// hold the state objects) and knows the mode the combo lists: projects or history.
#include <algorithm>
#include <string>
#include <vector>

#include "common/shared/zshared.h"
#include "desktop/src/frame_helpers.h"
#include "desktop/src/main_frame.h"
#include "desktop/src/text_frame.h"
#include "desktop/src/tool_bars.h"
#include "interfaces/zcommon/zobjects.h"
#include "interfaces/zcommon/zql.h"
#include "platform/com/com_runtime.h"
#include "platform/ui/combo_box.h"
#include "platform/ui/gdi.h"
#include "platform/ui/zicons.h"

namespace zelvo::desktop {
namespace {

constexpr int kStateComboWidth = 380;
constexpr int kStateDropHeight = 380;
/// The longest item text measured for the drop-down width.
constexpr int kMaxStateText = 1024;
/// Pixels the state list is made wider than its widest name, beyond borders and scroll bar.
constexpr int kDropDownMargin = 18;

/// The fixed base state (the administration state): 0F0F0F0FFFFF1000FF00FF00FF00FF00.
constexpr uint8_t kBaseStateBytes[16] = {0x0F, 0x0F, 0x0F, 0x0F, 0xFF, 0xFF, 0x10, 0x00,
                                         0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00};
constexpr ZID kBaseState = ZIdFromBytes(kBaseStateBytes);

/// The images of the state classes, in the order of the combo's image list.
constexpr const char* kStateIcons[] = {".adm", ".prj", ".hprj", ".his"};
constexpr ZID kStateClasses[] = {ZKEY_ADM, ZKEY_PRJ, ZKEY_HPRJ, ZKEY_HIS};

int StateImage(REFZID state_class) {
  for (int i = 0; i < static_cast<int>(std::size(kStateClasses)); ++i) {
    if (InlineIsEqualZID(state_class, kStateClasses[i])) return i;
  }
  return -1;
}

/// The state an entry of the list stands for: a shortcut (".lnk") stands for its child.
HRESULT StateOfEntry(IZObject* entry, ComPtr<IZObject>* state) {
  ZID entry_class{};
  HRESULT hr = entry->GetId(ZMASK_CLASS, &entry_class);
  if (FAILED(hr)) return hr;
  if (!InlineIsEqualZID(entry_class, ZKEY_LNK)) {
    *state = ComPtr<IZObject>(entry);
    return S_OK;
  }
  ComPtr<IZObject> child;
  hr = entry->GetObject(ZMASK_CHILD, child.Out());
  if (FAILED(hr)) return hr;
  if (!child) return E_UNEXPECTED;
  *state = std::move(child);
  return S_OK;
}

/// Whether a document (an HTML text whose user kept it unsaved) outlived the closing of all windows.
bool HasDocuments() {
  CWinApp* app = AfxGetApp();
  if (!app) return false;
  for (CDocTemplate* doc_template : app->DocTemplates())
    if (!doc_template->Documents().empty()) return true;
  return false;
}

}  // namespace

BEGIN_MESSAGE_MAP(CZStateToolBar, CZToolBar)
ON_CONTROL(CBN_SELCHANGE, CZStateToolBar::kStateComboId, &CZStateToolBar::OnStateChange)
ON_CONTROL(CBN_DROPDOWN, CZStateToolBar::kStateComboId, &CZStateToolBar::OnStateDropDown)
END_MESSAGE_MAP()

CZStateToolBar::CZStateToolBar() : mode_(ZKEY_PRJ) {}

CZStateToolBar::~CZStateToolBar() {
  if (images_) ImageList_Destroy(images_);
}

BOOL CZStateToolBar::CreateBar(CFrameWnd* parent, UINT id, const char16_t* name) {
  mode_ = ZKEY_PRJ;
  if (!CZToolBar::CreateBar(parent, id, name)) return FALSE;
  SetButtonInfo(0, kStateComboId, TBBS_SEPARATOR, kStateComboWidth);
  RECT place{};
  GetItemRect(0, &place);
  // Created hidden, placed on the separator, then shown.
  state_combo_ =
      CreateWindowExW(0, WC_COMBOBOXEXW, nullptr, WS_CHILD | WS_VSCROLL | CBS_DROPDOWNLIST, place.left,
                      place.top, place.right - place.left, kStateDropHeight, m_hWnd,
                      reinterpret_cast<HMENU>(static_cast<uintptr_t>(kStateComboId)), nullptr, nullptr);
  if (!state_combo_) return FALSE;
  HGDIOBJ font = GetStockObject(DEFAULT_GUI_FONT);
  if (!font) font = GetStockObject(ANSI_VAR_FONT);
  SendMessageW(state_combo_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  ::ShowWindow(state_combo_, SW_SHOW);
  images_ = ImageList_Create(16, 16, ILC_MASK, 0, 1);
  if (images_) {
    SendMessageW(state_combo_, CBEM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(images_));
    for (const char* key : kStateIcons) ImageList_AddIcon(images_, GetZIcon(key, TRUE));
  }
  return TRUE;
}

HRESULT CZStateToolBar::GetWorkspace(IZWorkspace** workspace) const {
  if (!workspace) return E_POINTER;
  *workspace = ComPtr<IZWorkspace>(workspace_).Detach();
  return S_OK;
}

HRESULT CZStateToolBar::GetMode(ZID* mode) const {
  if (!mode) return E_POINTER;
  *mode = mode_;
  return S_OK;
}

HRESULT CZStateToolBar::SetMode(REFZID mode) {
  mode_ = mode;
  return S_OK;
}

void CZStateToolBar::CloseAllWindows() {
  // The application's command: sent to the main window, whose routing reaches the application.
  CFrameWnd* frame = GetDockingFrame();
  if (!frame) frame = GetTopLevelFrame();
  if (frame && frame->m_hWnd) frame->SendMessage(WM_COMMAND, MAKEWPARAM(ID_CLOSE_ALL_WINDOWS, 0), 0);
}

HRESULT CZStateToolBar::CloseWorkspace() {
  ComPtr<IZWorkspace> closing = workspace_;
  CloseAllWindows();
  if (!closing) return S_OK;
  // ---- A text its user kept unsaved (Cancel) keeps its window, and the workspace with it, as a
  // listener's veto does.
  CFrameWnd* frame = GetDockingFrame() ? GetDockingFrame() : GetTopLevelFrame();
  if (HasTextFrames(dynamic_cast<CMDIFrameWnd*>(frame)) || HasDocuments()) {
    SetErrorInfo(0, nullptr);
    return kKeptByUser;
  }
  // ----
  HRESULT hr = closing->Close();
  if (SUCCEEDED(hr)) workspace_.Reset();
  PumpMessages();
  closing.Reset();
  return hr;
}

HRESULT CZStateToolBar::SetKnowledgeBase(IZKnowledgeBase* knowledge_base, REFZID state) {
  ClearStates();
  HRESULT hr = CloseWorkspace();
  if (FAILED(hr)) {
    // The workspace stays open: the box shows its state again.
    KeepErrorInfo keep;
    ShowCurrentState();
    return hr;
  }
  if (knowledge_base_) {
    hr = knowledge_base_->Close();
    if (FAILED(hr)) return hr;
  }
  knowledge_base_ = ComPtr<IZKnowledgeBase>(knowledge_base);
  if (!knowledge_base_) return S_OK;
  return OpenWorkspace(state);
}

HRESULT CZStateToolBar::OpenWorkspace(REFZID state) {
  CWaitCursor wait;
  Bstr state_text;
  HRESULT hr = ZIdToText(state, state_text.Out(), false);
  if (FAILED(hr)) return hr;
  if (workspace_) {
    ComPtr<IZObject> current;
    hr = workspace_->get_State(current.Out());
    if (SUCCEEDED(hr) && !current) hr = E_UNEXPECTED;
    if (FAILED(hr)) return hr;
    ZID current_id{};
    hr = current->GetId(ZMASK_ID, &current_id);
    if (FAILED(hr)) return hr;
    // The all-zero identifier always reopens (the knowledge base's default state).
    if (!InlineIsEqualZID_NULL(state) && InlineIsEqualZID(state, current_id)) return S_OK;
  }
  hr = CloseWorkspace();
  if (FAILED(hr)) return hr;
  if (!knowledge_base_) return ZRaise(ZIO_E_NOT_BOUND);
  ComPtr<IZWorkspace> opened;
  hr = knowledge_base_->CreateWorkspace(state_text.Get(), FALSE, nullptr, opened.Out());
  if (FAILED(hr)) return hr;
  // A listener of the knowledge base may refuse the workspace (S_FALSE, none made).
  if (!opened) return hr == S_OK ? E_UNEXPECTED : hr;
  ClearStates();
  workspace_ = std::move(opened);
  ComPtr<IZObject> state_object;
  hr = workspace_->get_State(state_object.Out());
  if (SUCCEEDED(hr) && !state_object) hr = E_UNEXPECTED;
  if (FAILED(hr)) return hr;
  ZID state_class{};
  hr = state_object->GetId(ZMASK_CLASS, &state_class);
  if (FAILED(hr)) return hr;
  mode_ = InlineIsEqualZID(state_class, ZKEY_ADM) || InlineIsEqualZID(state_class, ZKEY_HPRJ) ? ZKEY_PRJ
                                                                                              : state_class;
  int index = -1;
  hr = AddState(state_object.Get(), 0, &index);
  if (FAILED(hr)) return hr;
  SendMessageW(state_combo_, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  return S_OK;
}

HRESULT CZStateToolBar::ReadStates(IZObjects** states) {
  if (!states) return E_POINTER;
  *states = nullptr;
  if (!workspace_) return ZRaise(ZIO_E_NOT_BOUND);
  ZID parent{};
  if (InlineIsEqualZID(mode_, ZKEY_HIS)) {
    ComPtr<IZSystemObjects> system_objects;
    HRESULT hr = workspace_->get_SystemObjects(system_objects.Out());
    if (SUCCEEDED(hr) && !system_objects) hr = E_UNEXPECTED;
    if (FAILED(hr)) return hr;
    ComPtr<IZObject> versions;
    hr = system_objects->GetObject(Bstr(u"IndexedVersions").Get(), TRUE, FALSE, versions.Out());
    if (SUCCEEDED(hr) && !versions) hr = E_UNEXPECTED;
    if (FAILED(hr)) return hr;
    hr = versions->GetId(ZMASK_ID, &parent);
    if (FAILED(hr)) return hr;
  }
  ComPtr<IZQL> query;
  HRESULT hr = CoCreateInstance(CLSID_ZQL, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZQL>(), query.OutVoid());
  if (FAILED(hr)) return hr;
  hr = query->ReadStates(mode_, parent);
  if (FAILED(hr)) return hr;
  return workspace_->ReadObjects(query.Get(), nullptr, zlvReadDefault, states);
}

HRESULT CZStateToolBar::FillStates() {
  if (!workspace_) return ZRaise(ZIO_E_NOT_BOUND);
  ClearStates();
  ComPtr<IZObject> current;
  HRESULT hr = workspace_->get_State(current.Out());
  if (SUCCEEDED(hr) && !current) hr = E_UNEXPECTED;
  if (FAILED(hr)) return hr;
  ZID current_id{};
  hr = current->GetId(ZMASK_ID, &current_id);
  if (FAILED(hr)) return hr;
  int index = -1;
  hr = AddState(current.Get(), 0, &index);
  if (FAILED(hr)) return hr;
  SendMessageW(state_combo_, CB_SETCURSEL, static_cast<WPARAM>(index), 0);

  ComPtr<IZObjects> states;
  hr = ReadStates(states.Out());
  if (FAILED(hr)) return hr;
  if (!states) return E_UNEXPECTED;
  int next = 1;
  if (!InlineIsEqualZID(current_id, kBaseState)) {
    ComPtr<IZObject> base;
    if (states->Find(kBaseState, base.Out()) == S_OK && base) {
      hr = AddState(base.Get(), next, &index);
      if (FAILED(hr)) return hr;
      next = index + 1;
    }
  }
  LONG count = 0;
  hr = states->get_Count(&count);
  if (FAILED(hr)) return hr;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IZObject> entry;
    hr = states->get_Item(i, entry.Out());
    if (FAILED(hr)) return hr;
    if (!entry || entry->IsDeleted() == S_OK) continue;
    // A history entry is a shortcut: the state it stands for is compared and shown.
    ComPtr<IZObject> state;
    hr = StateOfEntry(entry.Get(), &state);
    if (FAILED(hr)) return hr;
    if (state->IsDeleted() == S_OK) continue;
    ZID id{};
    hr = state->GetId(ZMASK_ID, &id);
    if (FAILED(hr)) return hr;
    if (InlineIsEqualZID(id, current_id) || InlineIsEqualZID(id, kBaseState)) continue;
    hr = AddState(state.Get(), next, &index);
    if (FAILED(hr)) return hr;
    next = index + 1;
  }
  return S_OK;
}

HRESULT CZStateToolBar::SelectState(REFZID state) {
  HRESULT hr = FillStates();
  if (FAILED(hr)) return hr;
  int found = -1;
  const int count = static_cast<int>(SendMessageW(state_combo_, CB_GETCOUNT, 0, 0));
  for (int i = 0; i < count && found < 0; ++i) {
    ZID id{};
    if (SUCCEEDED(StateIdAt(i, &id)) && InlineIsEqualZID(id, state)) found = i;
  }
  if (found < 0) {
    if (!workspace_) return ZRaise(ZIO_E_NOT_BOUND);
    ComPtr<IZObject> object;
    hr = workspace_->GetCachedObject(state, object.Out());
    if (SUCCEEDED(hr) && !object) hr = E_UNEXPECTED;
    if (FAILED(hr)) return hr;
    hr = AddState(object.Get(), 0, &found);
    if (FAILED(hr)) return hr;
  }
  SendMessageW(state_combo_, CB_SETCURSEL, static_cast<WPARAM>(found), 0);
  // The switch itself runs as a user's choice would, once this call has returned.
  PostMessage(WM_COMMAND, MAKEWPARAM(kStateComboId, CBN_SELCHANGE), reinterpret_cast<LPARAM>(state_combo_));
  return S_OK;
}

void CZStateToolBar::OnStateChange() {
  ZID current_id{};
  if (workspace_) {
    ComPtr<IZObject> current;
    if (SUCCEEDED(workspace_->get_State(current.Out())) && current) {
      if (FAILED(current->GetId(ZMASK_ID, &current_id))) current_id = ZID{};
    }
  }
  const auto selected = static_cast<int>(SendMessageW(state_combo_, CB_GETCURSEL, 0, 0));
  ZID chosen{};
  if (selected < 0 || FAILED(StateIdAt(selected, &chosen))) return;
  if (InlineIsEqualZID(chosen, current_id)) return;
  const HRESULT hr = OpenWorkspace(chosen);
  if (SUCCEEDED(hr)) return;
  // The user's own Cancel kept the state open: nothing to say, the box shows that state again.
  if (hr != kKeptByUser) {
    HWND owner = GetDockingFrame() ? GetDockingFrame()->m_hWnd : nullptr;
    ShowErrorDialog(hr, owner);
    if (!InlineIsEqualZID_NULL(current_id)) {
      const HRESULT restored = OpenWorkspace(current_id);
      if (FAILED(restored) && restored != hr) ShowErrorDialog(restored, owner);
    }
  }
  ShowCurrentState();
}

void CZStateToolBar::OnStateDropDown() {
  const HRESULT hr = FillStates();
  if (FAILED(hr)) ShowErrorDialog(hr, GetDockingFrame() ? GetDockingFrame()->m_hWnd : nullptr);
  WidenStateList();
}

void CZStateToolBar::WidenStateList() {
  WidenComboExDropDown(state_combo_, kMaxStateText, kDropDownMargin);
}

void CZStateToolBar::OnDestroy() {
  ClearStates();
  if (SUCCEEDED(CloseWorkspace()) && knowledge_base_) {
    // The program ends: a refusal of the knowledge base has nobody left to hear it.
    (void)knowledge_base_->Close();
    knowledge_base_.Reset();
  }
  CZToolBar::OnDestroy();
}

HRESULT CZStateToolBar::AddState(IZObject* entry, int at, int* index) {
  *index = -1;
  if (!entry || !state_combo_) return E_UNEXPECTED;
  ComPtr<IZObject> state;
  HRESULT hr = StateOfEntry(entry, &state);
  if (FAILED(hr)) return hr;
  ZID state_class{};
  hr = state->GetId(ZMASK_CLASS, &state_class);
  if (FAILED(hr)) return hr;
  Bstr name;
  hr = state->GetName(ZMASK_ID, ZDISPNAME_FULL, name.Out());
  if (FAILED(hr)) return hr;
  std::u16string text(name.View());
  COMBOBOXEXITEMW item{};
  item.mask = CBEIF_TEXT | CBEIF_IMAGE | CBEIF_SELECTEDIMAGE | CBEIF_LPARAM;
  item.iItem = at;
  item.pszText = text.data();
  item.iImage = item.iSelectedImage = StateImage(state_class);
  item.lParam = reinterpret_cast<LPARAM>(state.Get());
  const auto inserted =
      static_cast<int>(SendMessageW(state_combo_, CBEM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
  if (inserted < 0) return E_OUTOFMEMORY;
  // The item holds its own reference, released when the combo is cleared.
  (void)state.Detach();
  *index = inserted;
  return S_OK;
}

HRESULT CZStateToolBar::StateIdAt(int index, ZID* id) const {
  const LRESULT data = SendMessageW(state_combo_, CB_GETITEMDATA, static_cast<WPARAM>(index), 0);
  if (data == CB_ERR || data == 0) return E_INVALIDARG;
  return reinterpret_cast<IZObject*>(data)->GetId(ZMASK_ID, id);
}

void CZStateToolBar::ShowCurrentState() {
  ClearStates();
  ComPtr<IZObject> current;
  if (!workspace_ || FAILED(workspace_->get_State(current.Out())) || !current) return;
  int index = -1;
  if (SUCCEEDED(AddState(current.Get(), 0, &index)))
    SendMessageW(state_combo_, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

void CZStateToolBar::ClearStates() {
  if (!state_combo_) return;
  const auto count = static_cast<int>(SendMessageW(state_combo_, CB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    const LRESULT data = SendMessageW(state_combo_, CB_GETITEMDATA, static_cast<WPARAM>(i), 0);
    if (data == CB_ERR || data == 0) continue;
    SendMessageW(state_combo_, CB_SETITEMDATA, static_cast<WPARAM>(i), 0);
    reinterpret_cast<IZObject*>(data)->Release();
  }
  SendMessageW(state_combo_, CB_RESETCONTENT, 0, 0);
}

}  // namespace zelvo::desktop
