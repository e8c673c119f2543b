// Command targets: message map lookup, handler calls, update requests and the IDispatch that
// automation hands out for a target.
#include <atomic>

#include "platform/ui/framework.h"
#include "platform/ui/framework/src/framework_internal.h"

// ---------------------------------------------------------------------------------------------
// Message maps.

namespace {

// Every walk of a map stops at the row whose signature is AfxSig_end, so even a map with no
// handlers needs this one row.
const AFX_MSGMAP_ENTRY kNoEntries[] = {{0, 0, 0, 0, AfxSig_end, {}}};
// The null base-map function ends the walk up the class chain.
const AFX_MSGMAP kRootMap = {nullptr, kNoEntries};

// A row answers a command when its message and code match and the id lies in its range.
const AFX_MSGMAP_ENTRY* FindCommandEntry(const AFX_MSGMAP* map, UINT message, UINT code, UINT id) {
  // Each level of the class chain is searched in row order; bounded by the chain's length.
  for (; map != nullptr; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
    for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->nSig != AfxSig_end; ++e) {
      // Both ends of the range count: a row from 20000 to 20359 takes 20359 but not 20360. The
      // first match wins, so a derived class's row hides its base's.
      if (e->nMessage == message && e->nCode == code && id >= e->nID && id <= e->nLastID) return e;
    }
  }
  return nullptr;
}

}  // namespace

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
  return &kRootMap;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const {
  return GetThisMessageMap();
}

// Matches on the message number and the AfxSig_lwl signature, with no look at code or id. The
// caller gets the row itself, since DispatchCmdMsg has no case for that signature and would return
// FALSE.
const AFX_MSGMAP_ENTRY* CCmdTarget::FindMessageEntry(UINT message) const {
  for (const AFX_MSGMAP* map = GetMessageMap(); map != nullptr;
       map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
    for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->nSig != AfxSig_end; ++e) {
      if (e->nMessage == message && e->nSig == AfxSig_lwl) return e;
    }
  }
  return nullptr;
}

// The result tells the router whether the command was taken. Plain and notification handlers count
// as having taken it, while an AfxSig_bw handler decides by its own return value.
BOOL CCmdTarget::DispatchCmdMsg(const AFX_MSGMAP_ENTRY* entry, UINT id, int code, void* extra) {
  // A handler may close the window or document that routed the command to it.
  zelvo::ui::framework::HoldDeletions hold;
  switch (entry->nSig) {
    case AfxSig_vv:
      (this->*entry->pfn.vv)();
      return TRUE;
    case AfxSig_vw:
      (this->*entry->pfn.vw)(id);
      return TRUE;
    case AfxSig_bw:
      return (this->*entry->pfn.bw)(id);
    case AfxSig_cmdui: {
      auto* cmd_ui = static_cast<CCmdUI*>(extra);
      if (!cmd_ui) return FALSE;
      // Cleared before the call, so a handler that leaves the flag alone counts as having
      // answered. One that sets it makes this return FALSE, and routing can go on to another
      // target.
      cmd_ui->m_bContinueRouting = FALSE;
      (this->*entry->pfn.cmdui)(cmd_ui);
      return !cmd_ui->m_bContinueRouting;
    }
    case AfxSig_notify: {
      auto* notify = static_cast<AFX_NOTIFY*>(extra);
      // The handler's own answer travels through pResult, apart from the TRUE returned here.
      if (!notify) return FALSE;
      (this->*entry->pfn.notify)(notify->pNMHDR, notify->pResult);
      return TRUE;
    }
    default:
      (void)code;
      return FALSE;
  }
}

CCmdTarget::CCmdTarget() = default;

BOOL CCmdTarget::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handler_info) {
  UINT message = WM_COMMAND;
  UINT map_code = static_cast<UINT>(code);
  // A notification packs WM_NOTIFY in the high word and the low half of its code below. For code
  // -2 the packed value is 0x004EFFFE, which leaves 0xFFFE in map_code.
  if (HIWORD(static_cast<uintptr_t>(static_cast<UINT>(code))) == WM_NOTIFY && code != CN_UPDATE_COMMAND_UI) {
    message = WM_NOTIFY;
    map_code = LOWORD(static_cast<uintptr_t>(static_cast<UINT>(code)));
  }
  const AFX_MSGMAP_ENTRY* entry = nullptr;
  if (message == WM_NOTIFY) {
    // Notification codes are negative: rows keep them whole, the code here has the low word.
    // The notification itself carries the whole code, which a row must match.
    const auto* notify = static_cast<const AFX_NOTIFY*>(extra);
    const NMHDR* header = notify ? notify->pNMHDR : nullptr;
    // The break below leaves just the row loop; the test of entry here ends the walk over the base
    // maps.
    for (const AFX_MSGMAP* map = GetMessageMap(); map && !entry;
         map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
      for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->nSig != AfxSig_end; ++e) {
        // With a header the full 32 bits must agree. Without one, a row holding 0xFFFFFFFE is cut
        // to 0xFFFE to compare with map_code.
        bool code_matches = header ? e->nCode == static_cast<UINT>(header->code) : LOWORD(e->nCode) == map_code;
        if (e->nMessage == WM_NOTIFY && code_matches && id >= e->nID && id <= e->nLastID) {
          entry = e;
          break;
        }
      }
    }
  } else {
    entry = FindCommandEntry(GetMessageMap(), message, map_code, id);
  }
  if (!entry) return FALSE;
  // A caller that passes handler_info is asking who would handle the command: it gets the target
  // and no handler runs. DoUpdate relies on this.
  if (handler_info) {
    handler_info->pTarget = this;
    return TRUE;
  }
  return DispatchCmdMsg(entry, id, code, extra);
}

// ---------------------------------------------------------------------------------------------
// Update requests.

void CCmdUI::Enable(BOOL on) {
  // Set even when nothing on screen changes, because DoUpdate reads it to learn that a handler has
  // already decided the state.
  m_bEnableChanged = TRUE;
  if (m_pMenu) {
    if (m_pSubMenu) return;  // a popup's own item stays as it is
    ::EnableMenuItem(m_pMenu, m_nIndex, MF_BYPOSITION | (on ? MF_ENABLED : MF_GRAYED));
  } else if (m_pOther) {
    ::EnableWindow(m_pOther->m_hWnd, on);
  }
}

void CCmdUI::SetCheck(int check) {
  if (m_pMenu) {
    if (m_pSubMenu) return;
    ::CheckMenuItem(m_pMenu, m_nIndex, MF_BYPOSITION | (check ? MF_CHECKED : MF_UNCHECKED));
  } else if (m_pOther) {
    // A button window: BM_SETCHECK.
    constexpr UINT kBmSetCheck = 0x00F1;
    ::SendMessageW(m_pOther->m_hWnd, kBmSetCheck, static_cast<WPARAM>(check), 0);
  }
}

// Shown as an ordinary check; turning off the other items of the group is left to the caller.
void CCmdUI::SetRadio(BOOL on) {
  SetCheck(on ? 1 : 0);
}

void CCmdUI::SetText(const char16_t* text) {
  if (m_pMenu) {
    if (m_pSubMenu) return;
    // ModifyMenuW replaces the item's flags along with its text, so the grayed and checked bits
    // are read first and passed back. A result of -1 means there is no such item.
    UINT state = ::GetMenuState(m_pMenu, m_nIndex, MF_BYPOSITION);
    if (state == static_cast<UINT>(-1)) return;
    ::ModifyMenuW(m_pMenu, m_nIndex, MF_BYPOSITION | MF_STRING | (state & (MF_GRAYED | MF_CHECKED)), m_nID, text);
  } else if (m_pOther) {
    ::SetWindowTextW(m_pOther->m_hWnd, text);
  }
}

// Asks for an update handler first, then, if none answered or called Enable, whether a command
// handler exists. The result reports the first question alone: an item enabled by the second still
// returns FALSE.
BOOL CCmdUI::DoUpdate(CCmdTarget* target, BOOL disable_if_no_handler) {
  if (m_nID == 0 || !target) return TRUE;
  // Reset for each request, so a decision made for an earlier item does not carry over to this
  // one.
  m_bEnableChanged = FALSE;
  BOOL handled = target->OnCmdMsg(m_nID, CN_UPDATE_COMMAND_UI, this, nullptr);
  if (!handled && disable_if_no_handler && !m_bEnableChanged) {
    // Enabled only when some target would take the command itself.
    AFX_CMDHANDLERINFO info{nullptr};
    Enable(target->OnCmdMsg(m_nID, CN_COMMAND, this, &info));
  }
  return handled;
}

// ---------------------------------------------------------------------------------------------
// The wait cursor.

namespace {

thread_local int t_wait_count = 0;
thread_local HCURSOR t_cursor_before_wait = nullptr;

HCURSOR WaitCursor() {
  return ::LoadCursorW(nullptr, IDC_WAIT);
}

// The count is the thread's, whichever object asks: the cursor is one for the thread.
void BeginWait() {
  HCURSOR before = ::SetCursor(WaitCursor());
  // Only the outermost call saves the cursor; a nested one would save the wait cursor itself. Two
  // begins take the count to 2, the first end leaves 1, and the second restores the saved cursor.
  if (t_wait_count++ == 0) t_cursor_before_wait = before;
}

void EndWait() {
  // An end without a begin is ignored, which keeps the count from going negative.
  if (t_wait_count == 0) return;
  if (--t_wait_count == 0) ::SetCursor(t_cursor_before_wait);
}

// Puts the wait cursor back if something changed it during the wait, leaving the count as it is.
void RestoreWait() {
  if (t_wait_count > 0) ::SetCursor(WaitCursor());
}

}  // namespace

void CCmdTarget::BeginWaitCursor() {
  BeginWait();
}

void CCmdTarget::EndWaitCursor() {
  EndWait();
}

void CCmdTarget::RestoreWaitCursor() {
  RestoreWait();
}

// Shares the thread's count with CCmdTarget's calls, so the two kinds can nest in each other.
CWaitCursor::CWaitCursor() {
  BeginWait();
}

CWaitCursor::~CWaitCursor() {
  EndWait();
}

void CWaitCursor::Restore() {
  RestoreWait();
}

// ---------------------------------------------------------------------------------------------
// Automation.

class CCmdTarget::DispatchObject final : public IDispatch {
 public:
  explicit DispatchObject(CCmdTarget* owner) : owner_(owner) {}
  // Not a counted reference: the target clears it in its destructor, and methods that need the
  // target test it first.
  CCmdTarget* owner_;
  // The initial reference belongs to the target's dispatch_ and is given up in ~CCmdTarget.
  std::atomic<ULONG> refs_{1};

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    bool known = riid == IidOf<IUnknown>() || riid == IidOf<IDispatch>();
    if (!known && owner_) {
      // The target's own interface ids are answered with the same IDispatch pointer. Once the
      // target is gone, only IUnknown and IDispatch are known.
      for (const IID& iid : owner_->GetDispatchIids()) known = known || riid == iid;
    }
    if (!known) return E_NOINTERFACE;
    AddRef();
    *out = static_cast<IDispatch*>(this);
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // Kept in a local because the object, and refs_ with it, may be deleted before the return.
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info) *info = nullptr;
    return DISP_E_BADINDEX;
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    if (!owner_) return E_UNEXPECTED;
    return DispTableGetIDsOfNames(owner_->GetDispatchMembers(), names, count, ids);
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                   EXCEPINFO* excep_info, UINT* arg_err) override {
    // The target may be gone while a holder keeps this object: calls then fail.
    if (!owner_) return E_UNEXPECTED;
    return DispTableInvoke(owner_->GetDispatchMembers(), this, id, flags, params, result, excep_info, arg_err);
  }
};

CCmdTarget::~CCmdTarget() {
  if (dispatch_) {
    // Must come before Release, which may delete the object. If an outside holder remains, the
    // count goes from 2 to 1 and the object lives on without a target.
    dispatch_->owner_ = nullptr;
    dispatch_->Release();
  }
}

void CCmdTarget::EnableAutomation() {
  // Repeated calls keep the first object, so pointers already handed out stay tied to this target.
  if (!dispatch_) dispatch_ = new DispatchObject(this);
}

// Null until EnableAutomation has been called. Without add_ref the caller borrows the target's
// reference and must not release it.
IDispatch* CCmdTarget::GetIDispatch(BOOL add_ref) {
  if (!dispatch_) return nullptr;
  if (add_ref) dispatch_->AddRef();
  return dispatch_;
}

CCmdTarget* CCmdTarget::FromIDispatch(IDispatch* dispatch) {
  // The cast yields null for a null pointer or another implementation of IDispatch; an object
  // whose target has been destroyed also ends in null.
  auto* object = dynamic_cast<DispatchObject*>(dispatch);
  return object ? object->owner_ : nullptr;
}
