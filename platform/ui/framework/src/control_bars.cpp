// Toolbars and the status bar: their windows, their items, their size on each side, and their
// states asked of the frame's update handlers at idle time.
#include <algorithm>
#include <vector>

#include "platform/ui/framework.h"
#include "platform/ui/resources.h"

namespace {

// The bars lay themselves out: the layer's toolbar neither moves nor sizes itself.
constexpr DWORD kToolbarWindowStyle = CCS_NORESIZE | CCS_NOPARENTALIGN | CCS_NODIVIDER;
// Added once to each dimension of the size a toolbar reports, so it is the total for both sides
// and not a margin per side.
constexpr int kBarMargin = 2;
// Used for separators that SetButtons creates, and as the fallback in CalcFixedLayout when a
// stored width is zero or negative.
constexpr int kDefaultSeparator = 8;
constexpr int kStatusHeight = 20;
// UpdateParts counts this three times for a fixed pane, so a pane of width 40 takes 46 pixels of
// the bar.
constexpr int kPaneGap = 2;

// An update request for one toolbar button: the state it leaves is compared with the button's.
class ToolCmdUI final : public CCmdUI {
 public:
  // OnUpdateCmdUI loads this with the button's current state before each request. The overrides
  // below edit only this byte; the toolbar hears of it after the handler has returned, and only if
  // it differs.
  BYTE state = 0;
  void Enable(BOOL on) override {
    // Set on each call, even when the state comes out the same, as in the other two Enable
    // overrides here.
    m_bEnableChanged = TRUE;
    state = on ? static_cast<BYTE>(state | TBSTATE_ENABLED) : static_cast<BYTE>(state & ~TBSTATE_ENABLED);
  }
  void SetCheck(int check) override {
    // Both bits are cleared first because they exclude each other: 1 leaves checked, 2 leaves
    // indeterminate, and 0 leaves neither.
    state = static_cast<BYTE>(state & ~(TBSTATE_CHECKED | TBSTATE_INDETERMINATE));
    if (check == 1) state |= TBSTATE_CHECKED;
    if (check == 2) state |= TBSTATE_INDETERMINATE;
  }
  // Text from a handler is dropped: the buttons SetButtons makes carry only an image.
  void SetText(const char16_t*) override {}
};

// An update request for a control the bar holds (a combo box on a separator), by its id.
class ControlCmdUI final : public CCmdUI {
 public:
  // One request object serves the controls in turn, so this has to be set before each DoUpdate.
  HWND control = nullptr;
  void Enable(BOOL on) override {
    m_bEnableChanged = TRUE;
    ::EnableWindow(control, on);
  }
  void SetCheck(int check) override {
    // The check value is passed on as it is, so a button control reads 0, 1 and 2 as unchecked,
    // checked and indeterminate.
    constexpr UINT kBmSetCheck = 0x00F1;
    ::SendMessageW(control, kBmSetCheck, static_cast<WPARAM>(check), 0);
  }
  void SetText(const char16_t* text) override { ::SetWindowTextW(control, text); }
};

// An update request for one status bar pane: enabled shows its text, checked pops it out.
class StatusCmdUI final : public CCmdUI {
 public:
  // Must be set before the first request; the overrides reach their pane through it and m_nIndex.
  CStatusBar* bar = nullptr;
  void Enable(BOOL on) override {
    m_bEnableChanged = TRUE;
    // The style is read, one bit is changed, and it is written back only when different.
    // SetPaneStyle redraws the pane at once, so writing it every time would redraw the pane at
    // each idle pass.
    UINT style = bar->GetPaneStyle(static_cast<int>(m_nIndex));
    UINT next = on ? (style & ~SBPS_DISABLED) : (style | SBPS_DISABLED);
    if (next != style) bar->SetPaneStyle(static_cast<int>(m_nIndex), next);
  }
  void SetCheck(int check) override {
    UINT style = bar->GetPaneStyle(static_cast<int>(m_nIndex));
    // A nonzero check pops the pane out, so 1 and 2 look the same here.
    UINT next = check ? (style | SBPS_POPOUT) : (style & ~SBPS_POPOUT);
    if (next != style) bar->SetPaneStyle(static_cast<int>(m_nIndex), next);
  }
  // No comparison is needed here, since SetPaneText returns early when the text is unchanged.
  void SetText(const char16_t* text) override { bar->SetPaneText(static_cast<int>(m_nIndex), text); }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Toolbars.

BOOL CToolBar::Create(CWnd* parent, DWORD style, UINT id) {
  return CreateEx(parent, 0, style, id);
}

BOOL CToolBar::CreateEx(CWnd* parent, DWORD toolbar_style, DWORD style, UINT id) {
  if (!parent) return FALSE;
  // Only the child and visible bits of the caller's style reach the window, and the child bit is
  // forced. The other bits are meant for the bar, not for Windows, and could collide with toolbar
  // styles.
  DWORD window_style = (style & (WS_CHILD | WS_VISIBLE)) | WS_CHILD | kToolbarWindowStyle | toolbar_style;
  if (style & CBRS_TOOLTIPS) window_style |= TBSTYLE_TOOLTIPS;
  // A starting size only; CalcFixedLayout works out the real one from the items.
  RECT rect{0, 0, 100, button_size_.cy + kBarMargin};
  if (!CWnd::CreateEx(0, TOOLBARCLASSNAME, nullptr, window_style, rect, parent, id)) return FALSE;
  // The control has to know the size of TBBUTTON before it is given a button.
  SendMessage(TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
  // Image and button sizes go in before any bitmap or button, because the control uses them to cut
  // up the bitmap and place the items.
  SendMessage(TB_SETBITMAPSIZE, 0, MAKELPARAM(static_cast<WORD>(image_size_.cx), static_cast<WORD>(image_size_.cy)));
  SendMessage(TB_SETBUTTONSIZE, 0, MAKELPARAM(static_cast<WORD>(button_size_.cx), static_cast<WORD>(button_size_.cy)));
  // Gets the style whole, including the bits that were kept from the window.
  AttachToFrame(parent, style);
  return TRUE;
}

// Takes the image size and item ids from the toolbar resource, derives the button size, adds the
// bitmap and leaves the items to SetButtons. The window must exist already, since each step after
// the load is a message to it.
BOOL CToolBar::LoadToolBar(UINT resource_id) {
  ToolbarResource resource;
  HINSTANCE module = AfxGetResourceHandle();
  if (!LoadToolbarResource(module, MAKEINTRESOURCE(static_cast<WORD>(resource_id)), &resource)) return FALSE;
  image_size_ = SIZE{resource.image_width, resource.image_height};
  // The button is the image plus 7 pixels each way for its border and padding: a 16 by 15 image
  // gives a 23 by 22 button.
  button_size_ = SIZE{resource.image_width + 7, resource.image_height + 7};
  SendMessage(TB_SETBITMAPSIZE, 0, MAKELPARAM(static_cast<WORD>(image_size_.cx), static_cast<WORD>(image_size_.cy)));
  SendMessage(TB_SETBUTTONSIZE, 0, MAKELPARAM(static_cast<WORD>(button_size_.cx), static_cast<WORD>(button_size_.cy)));
  int images = 0;
  // An id of 0 is a separator and has no picture in the strip, so ids 100, 0, 101 count as two
  // images.
  for (WORD id : resource.ids) images += id != 0;
  // The bitmap is looked up under the same resource id as the toolbar resource.
  TBADDBITMAP add{module, resource_id};
  SendMessage(TB_ADDBITMAP, static_cast<WPARAM>(images), reinterpret_cast<LPARAM>(&add));
  std::vector<UINT> ids(resource.ids.begin(), resource.ids.end());
  return SetButtons(ids.data(), static_cast<int>(ids.size()));
}

BOOL CToolBar::SetBitmap(HBITMAP bitmap) {
  int images = 0;
  // Separators take no image, so only the real buttons are counted.
  for (int i = 0; i < GetCount(); ++i) images += GetItemID(i) != ID_SEPARATOR;
  // With a null module, the second field is read as a bitmap handle instead of a resource id.
  TBADDBITMAP add{nullptr, reinterpret_cast<UINT_PTR>(bitmap)};
  // At least one image is announced even when the bar has no buttons yet. The message answers the
  // index of the first new image, so 0 is success and only a negative answer is a failure.
  BOOL ok = SendMessage(TB_ADDBITMAP, static_cast<WPARAM>(std::max(images, 1)), reinterpret_cast<LPARAM>(&add)) >= 0;
  ::InvalidateRect(m_hWnd, nullptr, TRUE);
  return ok;
}

// Replaces every item of the bar. Bad arguments are refused before the present items are touched;
// a count of 0 just empties the bar.
BOOL CToolBar::SetButtons(const UINT* ids, int count) {
  if (count < 0 || (count > 0 && !ids)) return FALSE;
  while (SendMessage(TB_BUTTONCOUNT) > 0) SendMessage(TB_DELETEBUTTON, 0, 0);
  std::vector<TBBUTTON> buttons(static_cast<size_t>(count));
  int image = 0;
  for (int i = 0; i < count; ++i) {
    TBBUTTON& b = buttons[static_cast<size_t>(i)];
    b = TBBUTTON{};
    b.idCommand = static_cast<int>(ids[i]);
    if (ids[i] == ID_SEPARATOR) {
      b.fsStyle = BTNS_SEP;
      // For a separator this field is its width in pixels, not an image index.
      b.iBitmap = kDefaultSeparator;
    } else {
      b.fsStyle = BTNS_BUTTON;
      b.fsState = TBSTATE_ENABLED;
      // Images are numbered over the buttons alone, so ids 100, 0, 101 get image 0, a separator,
      // and image 1. This must match the order of pictures in the bitmap.
      b.iBitmap = image++;
    }
    // Items added while the bar is upright need the wrap bit now, as OnOrientationChanged runs
    // over existing items only.
    if (!IsHorz()) b.fsState |= TBSTATE_WRAP;
  }
  if (count > 0 && !SendMessage(TB_ADDBUTTONSW, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(buttons.data())))
    return FALSE;
  // The number of items decides what CalcFixedLayout answers, so the frame has to place its bars
  // again. A bar that is not attached has no dock site.
  if (m_pDockSite) m_pDockSite->RecalcLayout();
  return TRUE;
}

int CToolBar::GetCount() const {
  return static_cast<int>(SendMessage(TB_BUTTONCOUNT));
}

UINT CToolBar::GetItemID(int index) const {
  TBBUTTON button{};
  // An index out of range gives the same answer as a separator, so callers can't tell the two
  // apart.
  if (!SendMessage(TB_GETBUTTON, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&button))) return ID_SEPARATOR;
  // The style decides, not the command: SetButtonInfo can give a separator an id of its own, for
  // instance that of a control placed over it.
  return (button.fsStyle & BTNS_SEP) ? ID_SEPARATOR : static_cast<UINT>(button.idCommand);
}

int CToolBar::CommandToIndex(UINT id) const {
  int count = GetCount();
  // Compares the stored command itself, unlike GetItemID, so a separator that was given an id is
  // found as well. The first match wins, and -1 means none.
  for (int i = 0; i < count; ++i) {
    TBBUTTON button{};
    if (SendMessage(TB_GETBUTTON, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&button)) &&
        static_cast<UINT>(button.idCommand) == id)
      return i;
  }
  return -1;
}

// A null output is skipped, so callers ask only for what they need. For a separator the image is
// its width.
void CToolBar::GetButtonInfo(int index, UINT* id, UINT* style, int* image) const {
  TBBUTTON button{};
  SendMessage(TB_GETBUTTON, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&button));
  if (id) *id = static_cast<UINT>(button.idCommand);
  if (style) *style = button.fsStyle;
  if (image) *image = button.iBitmap;
}

void CToolBar::SetButtonInfo(int index, UINT id, UINT style, int image) {
  TBBUTTON button{};
  // The button is read first so that its state and its other fields survive the replacement; an
  // unknown index changes nothing.
  if (!SendMessage(TB_GETBUTTON, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&button))) return;
  button.idCommand = static_cast<int>(id);
  button.fsStyle = static_cast<BYTE>(style);
  button.iBitmap = image;
  // Of its old state a separator keeps only the wrap bit, without which an upright bar would lose
  // a row end.
  if (style & BTNS_SEP) button.fsState = static_cast<BYTE>(button.fsState & TBSTATE_WRAP);
  // The layer has no call that changes a button in place: replace it.
  SendMessage(TB_DELETEBUTTON, static_cast<WPARAM>(index), 0);
  // Goes back in at the same index, so the items after it keep their positions.
  SendMessage(TB_INSERTBUTTONW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&button));
  // A new separator width, or a change between button and separator, alters the length of the bar.
  if (m_pDockSite) m_pDockSite->RecalcLayout();
}

UINT CToolBar::GetButtonStyle(int index) const {
  UINT style = 0;
  GetButtonInfo(index, nullptr, &style, nullptr);
  return style;
}

void CToolBar::SetButtonStyle(int index, UINT style) {
  UINT id = 0;
  int image = 0;
  // SetButtonInfo overwrites id, style and image together, so the two that should stay are read
  // and handed back. If the new style makes the item a separator, its old image index is then
  // taken as a width.
  GetButtonInfo(index, &id, nullptr, &image);
  SetButtonInfo(index, id, style, image);
}

// The rectangle is cleared before the question, so the caller doesn't read leftover values if the
// toolbar fills nothing in.
void CToolBar::GetItemRect(int index, RECT* rect) const {
  *rect = RECT{};
  SendMessage(TB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(rect));
}

// Adds up the items along the bar and takes the largest extent across it. The orientation comes
// from the argument, not from IsHorz, so a size can be asked for a side the bar is not on.
SIZE CToolBar::CalcFixedLayout(BOOL, BOOL horz) {
  int count = GetCount();
  int length = 0;
  int across = horz ? button_size_.cy : button_size_.cx;
  for (int i = 0; i < count; ++i) {
    TBBUTTON button{};
    SendMessage(TB_GETBUTTON, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&button));
    // A hidden item takes no room, so showing or hiding one calls for a new layout.
    if (button.fsState & TBSTATE_HIDDEN) continue;
    if (button.fsStyle & BTNS_SEP) {
      // A separator without a usable width gets the default, and one wider than 1000 is cut to
      // that.
      int width = button.iBitmap > 0 ? std::min(button.iBitmap, 1000) : kDefaultSeparator;
      // Docked upright, every item is one row; a wide separator widens the bar.
      if (horz) {
        length += width;
      } else {
        length += button_size_.cy;
        across = std::max(across, width);
      }
    } else {
      length += horz ? button_size_.cx : button_size_.cy;
    }
  }
  // With 23 by 22 buttons, two buttons around a separator of 8 give 23 + 8 + 23 = 54 across the
  // top, so 56 by 24 with the margin. Upright, three rows of 22 give 25 by 68.
  return horz ? SIZE{length + kBarMargin, across + kBarMargin} : SIZE{across + kBarMargin, length + kBarMargin};
}

void CToolBar::OnOrientationChanged() {
  // Upright, every item ends its row. Separators share the id 0, so the buttons are put back
  // whole rather than addressed by command.
  int count = GetCount();
  // All items are copied out before the first is deleted, since deleting loses their state. A
  // negative count is treated as none.
  std::vector<TBBUTTON> buttons(static_cast<size_t>(std::max(count, 0)));
  bool wrap = !IsHorz();
  for (int i = 0; i < count; ++i) {
    TBBUTTON& button = buttons[static_cast<size_t>(i)];
    SendMessage(TB_GETBUTTON, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&button));
    // Only the wrap bit changes; checked, disabled and hidden items come back as they were.
    button.fsState = wrap ? static_cast<BYTE>(button.fsState | TBSTATE_WRAP)
                          : static_cast<BYTE>(button.fsState & ~TBSTATE_WRAP);
  }
  while (SendMessage(TB_BUTTONCOUNT) > 0) SendMessage(TB_DELETEBUTTON, 0, 0);
  if (count > 0) SendMessage(TB_ADDBUTTONSW, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(buttons.data()));
}

// Works in two passes: first the buttons, through their state byte, then the child windows on the
// bar, through direct calls on each control.
void CToolBar::OnUpdateCmdUI(CFrameWnd* target, BOOL disable_if_no_handler) {
  ToolCmdUI state;
  state.m_pOther = this;
  int count = GetCount();
  state.m_nIndexMax = static_cast<UINT>(count);
  for (int i = 0; i < count; ++i) {
    TBBUTTON button{};
    // The count was taken before the handlers ran, so an index that is gone by now is passed over.
    if (!SendMessage(TB_GETBUTTON, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&button))) continue;
    // A separator has no command of its own; a control lying over it is asked in the second pass.
    if (button.fsStyle & BTNS_SEP) continue;
    state.m_nIndex = static_cast<UINT>(i);
    state.m_nID = static_cast<UINT>(button.idCommand);
    // The pressed state belongs to the mouse; the handler decides enabled and checked.
    state.state = static_cast<BYTE>(button.fsState & ~TBSTATE_PRESSED);
    state.DoUpdate(target, disable_if_no_handler);
    BYTE next = static_cast<BYTE>(state.state | (button.fsState & TBSTATE_PRESSED));
    // Sent only on a change, to spare the bar a repaint at each idle pass. The message addresses
    // the button by command and not by index.
    if (next != button.fsState) SendMessage(TB_SETSTATE, static_cast<WPARAM>(button.idCommand), MAKELPARAM(next, 0));
  }
  // The controls on the bar ask the same handlers by their ids. A control without a handler is
  // left as it is: its notifications may be handled though no command row names it.
  constexpr int kMaxControls = 256;
  // The handles are gathered before any handler runs, because a handler that destroys a control
  // would break the walk from sibling to sibling.
  std::vector<HWND> controls;
  for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child && controls.size() < kMaxControls;
       child = ::GetWindow(child, GW_HWNDNEXT))
    controls.push_back(child);
  ControlCmdUI control_state;
  control_state.m_nIndexMax = static_cast<UINT>(controls.size());
  for (size_t i = 0; i < controls.size(); ++i) {
    // A handler may have destroyed a control or the bar itself.
    if (!m_hWnd || !::IsWindow(controls[i])) continue;
    int id = ::GetDlgCtrlID(controls[i]);
    // Command ids are 16 bits wide and 0 is the separator. A static label with the usual id of -1
    // is left out here too.
    if (id <= 0 || id > 0xFFFF) continue;
    control_state.control = controls[i];
    control_state.m_nIndex = static_cast<UINT>(i);
    control_state.m_nID = static_cast<UINT>(id);
    control_state.DoUpdate(target, FALSE);
  }
}

// ---------------------------------------------------------------------------------------------
// The status bar.

BOOL CStatusBar::Create(CWnd* parent, DWORD style, UINT id) {
  // The window class has to be registered before the window can be created from it.
  if (!parent || !AfxRegisterStatusBarClass()) return FALSE;
  RECT rect{0, 0, 100, kStatusHeight};
  if (!CWnd::CreateEx(0, STATUSCLASSNAME, nullptr, (style & (WS_CHILD | WS_VISIBLE)) | WS_CHILD, rect, parent, id))
    return FALSE;
  // Any side the caller asked for is replaced: the status bar sits at the bottom.
  AttachToFrame(parent, (style & ~CBRS_ALIGN_ANY) | CBRS_ALIGN_BOTTOM);
  return TRUE;
}

// Builds the new panes aside and then swaps them in. A string that can't be loaded makes the
// result FALSE, but the panes are installed all the same, that one with empty text.
BOOL CStatusBar::SetIndicators(const UINT* ids, int count) {
  if (count < 0 || (count > 0 && !ids)) return FALSE;
  std::vector<Pane> panes;
  HDC dc = ::GetDC(m_hWnd);
  // The texts are measured in this font, and the old one is put back before the device context is
  // released.
  HGDIOBJ old = ::SelectObject(dc, ::GetStockObject(DEFAULT_GUI_FONT));
  BOOL ok = TRUE;
  for (int i = 0; i < count; ++i) {
    Pane pane{ids[i], SBPS_NORMAL, 0, {}};
    if (ids[i] == ID_SEPARATOR) {
      // A separator in first place becomes the borderless message pane that takes the spare width;
      // a later one is a pane 1 pixel wide.
      if (i == 0) pane.style = SBPS_NOBORDERS | SBPS_STRETCH;
      pane.width = 1;
    } else {
      std::u16string text = AfxLoadString(ids[i]);
      if (text.empty()) ok = FALSE;
      SIZE size{};
      ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
      // The width is fixed by the loaded string. Later texts don't widen the pane, so the string
      // should be the longest one to be shown.
      pane.width = size.cx;
      pane.text = text;
    }
    panes.push_back(std::move(pane));
  }
  ::SelectObject(dc, old);
  ::ReleaseDC(m_hWnd, dc);
  panes_ = std::move(panes);
  // The parts have to exist in the window before ShowPane can put text into them.
  UpdateParts();
  for (int i = 0; i < GetCount(); ++i) ShowPane(i);
  return ok;
}

int CStatusBar::CommandToIndex(UINT id) const {
  for (size_t i = 0; i < panes_.size(); ++i) {
    if (panes_[i].id == id) return static_cast<int>(i);
  }
  return -1;
}

UINT CStatusBar::GetItemID(int index) const {
  // An index out of range answers 0, the same as a separator's id.
  return index >= 0 && index < GetCount() ? panes_[static_cast<size_t>(index)].id : 0;
}

// Text equal to the present one counts as success without a redraw. With update off the text is
// only stored, and appears at the next ShowPane for that pane.
BOOL CStatusBar::SetPaneText(int index, const char16_t* text, BOOL update) {
  if (index < 0 || index >= GetCount()) return FALSE;
  Pane& pane = panes_[static_cast<size_t>(index)];
  std::u16string value = text ? text : u"";
  if (pane.text == value) return TRUE;
  pane.text = std::move(value);
  if (update) ShowPane(index);
  return TRUE;
}

std::u16string CStatusBar::GetPaneText(int index) const {
  return index >= 0 && index < GetCount() ? panes_[static_cast<size_t>(index)].text : std::u16string();
}

void CStatusBar::GetPaneInfo(int index, UINT* id, UINT* style, int* width) const {
  // A bad index leaves the outputs as the caller had them.
  if (index < 0 || index >= GetCount()) return;
  const Pane& pane = panes_[static_cast<size_t>(index)];
  if (id) *id = pane.id;
  if (style) *style = pane.style;
  if (width) *width = pane.width;
}

void CStatusBar::SetPaneInfo(int index, UINT id, UINT style, int width) {
  if (index < 0 || index >= GetCount()) return;
  Pane& pane = panes_[static_cast<size_t>(index)];
  pane.id = id;
  pane.style = style;
  // A new width moves the edges of other panes too, so all parts are worked out again, while only
  // this pane needs its text sent.
  pane.width = std::clamp(width, 0, 4096);
  UpdateParts();
  ShowPane(index);
}

UINT CStatusBar::GetPaneStyle(int index) const {
  return index >= 0 && index < GetCount() ? panes_[static_cast<size_t>(index)].style : 0;
}

void CStatusBar::SetPaneStyle(int index, UINT style) {
  if (index < 0 || index >= GetCount()) return;
  // Only the drawing follows at once; the stretch bit counts in UpdateParts, which is not called
  // here.
  panes_[static_cast<size_t>(index)].style = style;
  ShowPane(index);
}

// Doesn't check the index: callers have to pass one that is within panes_.
void CStatusBar::ShowPane(int index) {
  const Pane& pane = panes_[static_cast<size_t>(index)];
  // The message takes the part number in the low byte and the drawing flags above it, in one
  // value.
  WPARAM part = static_cast<WPARAM>(index);
  if (pane.style & SBPS_NOBORDERS) part |= SBT_NOBORDERS;
  if (pane.style & SBPS_POPOUT) part |= SBT_POPOUT;
  // A disabled pane keeps its text but shows none (the key indicators while the key is off).
  const char16_t* shown = (pane.style & SBPS_DISABLED) ? u"" : pane.text.c_str();
  SendMessage(SB_SETTEXTW, part, reinterpret_cast<LPARAM>(shown));
}

void CStatusBar::UpdateParts() {
  if (!m_hWnd) return;
  RECT rc{};
  ::GetClientRect(m_hWnd, &rc);
  std::vector<int> edges(panes_.size());
  int fixed = 0;
  for (const Pane& pane : panes_) {
    // Two gaps lie inside the pane and one separates it from the next.
    if (!(pane.style & SBPS_STRETCH)) fixed += pane.width + 2 * kPaneGap + kPaneGap;
  }
  // What the fixed panes leave over, never below 0 in a narrow window. With a client width of 400
  // and a stretching pane before panes of 40 and 30, fixed is 46 + 36 = 82 and the stretch is 318.
  int stretch = std::max(0, static_cast<int>(rc.right) - fixed);
  int x = 0;
  for (size_t i = 0; i < panes_.size(); ++i) {
    const Pane& pane = panes_[i];
    x += (pane.style & SBPS_STRETCH) ? stretch : pane.width + 2 * kPaneGap + kPaneGap;
    // The message wants right edges, not widths, and -1 runs the last part to the border. The
    // panes of the example above get 318, 364 and -1.
    edges[i] = i + 1 == panes_.size() ? -1 : x;
  }
  SendMessage(SB_SETPARTS, edges.size(), reinterpret_cast<LPARAM>(edges.data()));
}

void CStatusBar::OnSize(UINT, int, int) {
  // The control handles its new size first; the parts are then computed from the new client width.
  Default();
  UpdateParts();
}

SIZE CStatusBar::CalcFixedLayout(BOOL, BOOL) {
  RECT rc{};
  // The bar is as wide as its frame's client area. Without a dock site the width stays 0.
  if (m_pDockSite) ::GetClientRect(m_pDockSite->m_hWnd, &rc);
  return SIZE{rc.right, kStatusHeight};
}

void CStatusBar::OnUpdateCmdUI(CFrameWnd* target, BOOL disable_if_no_handler) {
  StatusCmdUI state;
  state.bar = this;
  state.m_pOther = this;
  state.m_nIndexMax = static_cast<UINT>(GetCount());
  // The count is read anew each time, since a handler may have replaced the panes with fewer.
  for (int i = 0; i < GetCount(); ++i) {
    state.m_nIndex = static_cast<UINT>(i);
    state.m_nID = panes_[static_cast<size_t>(i)].id;
    // Panes without an update handler stay as they are (the separator has id 0 anyway).
    (void)disable_if_no_handler;
    state.DoUpdate(target, FALSE);
  }
}
