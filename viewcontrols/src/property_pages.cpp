// The property pages: one base that answers IPropertyPage over a dialog template of the module,
// and the three pages, each with its filling (Activate) and writing (Apply) of the controls.
#include "viewcontrols/src/property_pages.h"

#include <cstring>
#include <vector>

#include "common/shared/zshared.h"
#include "interfaces/zcontrol/zdialog.h"
#include "interfaces/zcontrol/zproperty_object.h"
#include "interfaces/zctldgm/zctldgm.h"
#include "interfaces/zxmldgm/zdgm_node.h"
#include "platform/com/com_object.h"
#include "platform/sys/module.h"
#include "platform/ui/combo_box.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/ole.h"
#include "platform/ui/resources.h"
#include "platform/ui/shell.h"
#include "platform/ui/updown.h"
#include "viewcontrols/src/view_helpers.h"

namespace zelvo::zctldgm {
namespace {

/// What distinguishes one page from another besides its controls.
struct PageDescription {
  int dialog;
  UINT title;
  DWORD help_context;
};

constexpr PageDescription kCellFormatPage{kCellFormatPageDialog, 145, 0x5000F};
constexpr PageDescription kSettingsPage{kSettingsPageDialog, 146, 0x5000E};
constexpr PageDescription kObjectSettingsPage{kObjectSettingsPageDialog, 253, 0x5000E};

/// The title travels in task memory of 260 characters at most, terminator included.
constexpr size_t kTitleCapacity = 260;

/// The two words WM_STYLECHANGING points to: the style before and the style asked for.
struct StyleChange {
  DWORD old_style;
  DWORD new_style;
};

/// The running program's full path; empty when it cannot be had.
std::u16string ProgramPath() {
  char16_t path[4096];
  const DWORD length = GetModuleFileName(nullptr, path, static_cast<DWORD>(std::size(path)));
  if (length == 0 || length >= std::size(path)) return {};
  return std::u16string(path, length);
}

/// A copy of text in task memory, cut to capacity - 1 characters; null when there is no memory.
LPOLESTR TaskText(std::u16string_view text, size_t capacity) {
  auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc(capacity * sizeof(char16_t)));
  if (!copy) return nullptr;
  const size_t length = std::min(text.size(), capacity - 1);
  std::memcpy(copy, text.data(), length * sizeof(char16_t));
  copy[length] = u'\0';
  return copy;
}

INT_PTR ProbeProc(HWND, UINT, WPARAM, LPARAM) {
  return FALSE;
}

/// The size of a dialog template of the module in pixels, by the dialog units of the template's
/// own font; zero when the template is missing or no window can measure it.
SIZE TemplatePixelSize(int dialog) {
  DialogResource resource;
  if (!resource.Load(ZGetThisModule(), MAKEINTRESOURCE(dialog))) return SIZE{0, 0};
  // A hidden window without controls, with the template's font, measures the units.
  DialogTemplate probe = *resource.get();
  probe.style = WS_POPUP;
  probe.ex_style = 0;
  probe.items = nullptr;
  probe.item_count = 0;
  probe.resource_id = 0;
  HWND window = CreateDialogIndirectParamW(ZGetThisModule(), &probe, nullptr, &ProbeProc, 0);
  if (!window) return SIZE{0, 0};
  RECT rect{0, 0, probe.cx, probe.cy};
  const BOOL mapped = MapDialogRect(window, &rect);
  DestroyWindow(window);
  if (!mapped) return SIZE{0, 0};
  return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

/// The whole text of a dialog control.
std::u16string ControlText(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  if (!control) return {};
  std::u16string text(static_cast<size_t>(GetWindowTextLengthW(control)) + 1, u'\0');
  const int length = GetWindowTextW(control, text.data(), static_cast<int>(text.size()));
  text.resize(length > 0 ? static_cast<size_t>(length) : 0);
  return text;
}

/// A whole number written in decimal with an optional sign and surrounding blanks; false for
/// any other text and for numbers outside LONG.
bool ParseWholeNumber(std::u16string_view text, LONG* value) {
  while (!text.empty() && text.front() == u' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == u' ') text.remove_suffix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == u'-' || text.front() == u'+')) {
    negative = text.front() == u'-';
    text.remove_prefix(1);
  }
  if (text.empty() || text.size() > 10) return false;
  long long number = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return false;
    number = number * 10 + (c - u'0');
  }
  if (negative) number = -number;
  if (number < INT32_MIN || number > INT32_MAX) return false;
  *value = static_cast<LONG>(number);
  return true;
}

/// The diagram object a property object stands for; null when it has none.
ComPtr<IZDgmObject> DgmObjectOf(IUnknown* object) {
  ComPtr<IZPropertyObject> property;
  ComPtr<IZDgmObject> cell;
  if (!object || FAILED(object->QueryInterface(IidOf<IZPropertyObject>(), property.OutVoid()))) return cell;
  if (FAILED(property->get_DgmObject(cell.Out()))) cell.Reset();
  return cell;
}

/// Interface I of the diagram object behind a property object; null when either is missing.
template <class I>
ComPtr<I> CellInterface(IUnknown* object) {
  ComPtr<I> answer;
  ComPtr<IZDgmObject> cell = DgmObjectOf(object);
  if (cell && FAILED(cell->QueryInterface(IidOf<I>(), answer.OutVoid()))) answer.Reset();
  return answer;
}

// ---- What the three pages share.

class CZPropertyPage : public IPropertyPage {
 public:
  HRESULT STDMETHODCALLTYPE SetPageSite(IPropertyPageSite* site) override {
    site_ = ComPtr<IPropertyPageSite>(site);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Activate(HWND parent, LPCRECT rect, BOOL) override {
    if (!rect) return E_POINTER;
    if (window_) return E_UNEXPECTED;
    HWND window = CreateDialogParamW(ZGetThisModule(), MAKEINTRESOURCE(Description().dialog), parent,
                                     &PageProc, reinterpret_cast<LPARAM>(this));
    if (!window) return E_FAIL;
    window_ = window;
    MoveWindow(window_, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, TRUE);
    // The controls' own notifications while they are being filled are no change of the user's.
    filling_ = true;
    const HRESULT hr = Fill();
    filling_ = false;
    return hr;
  }

  HRESULT STDMETHODCALLTYPE Deactivate() override {
    if (HWND window = window_) {
      window_ = nullptr;
      DestroyWindow(window);
    }
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetPageInfo(PROPPAGEINFO* info) override {
    if (!info) return E_POINTER;
    info->cb = sizeof(PROPPAGEINFO);
    std::u16string title;
    if (!LoadStringText(ZGetThisModule(), Description().title, &title)) title.clear();
    info->pszTitle = TaskText(title, kTitleCapacity);
    info->size = TemplatePixelSize(Description().dialog);
    info->pszDocString = nullptr;
    const std::u16string help_file = PageHelpFileName(ProgramPath());
    info->pszHelpFile = TaskText(help_file, help_file.size() + 1);
    info->dwHelpContext = Description().help_context;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE SetObjects(ULONG count, IUnknown** objects) override {
    if (count && !objects) return E_POINTER;
    objects_.clear();
    objects_.reserve(count);
    for (ULONG i = 0; i < count; ++i) objects_.emplace_back(objects[i]);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Show(UINT command) override {
    if (window_) ShowWindow(window_, static_cast<int>(command));
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Move(LPCRECT rect) override {
    if (!rect) return E_POINTER;
    if (window_)
      MoveWindow(window_, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, TRUE);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE IsPageDirty() override { return changed_ ? S_OK : S_FALSE; }

  HRESULT STDMETHODCALLTYPE Apply() override {
    if (!changed_) return S_OK;
    if (!window_) return E_UNEXPECTED;
    const HRESULT hr = Write();
    // A failure keeps the page changed, so that the frame can apply it again.
    if (SUCCEEDED(hr)) changed_ = false;
    return hr;
  }

  /// Opens the help file beside the program (its path with ".chm") at the page's context. The
  /// folder is not used: the layer's frame passes the help file's name in its place.
  HRESULT STDMETHODCALLTYPE Help(LPCOLESTR) override {
    PROPPAGEINFO info{};
    const HRESULT hr = GetPageInfo(&info);
    if (FAILED(hr)) return hr;
    if (const std::u16string program = ProgramPath(); !program.empty()) {
      const std::u16string file = HelpFileOf(program);
      HtmlHelpW(nullptr, file.c_str(), HH_HELP_CONTEXT, info.dwHelpContext);
    }
    CoTaskMemFree(info.pszTitle);
    CoTaskMemFree(info.pszHelpFile);
    return hr;
  }

  HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG* msg) override {
    if (!msg) return E_POINTER;
    if (!window_) return S_FALSE;
    const bool key = msg->message >= WM_KEYDOWN && msg->message <= 0x0108;
    const bool mouse = msg->message >= WM_MOUSEFIRST && msg->message <= WM_MOUSELAST;
    if (!key && !mouse) return S_FALSE;
    return IsDialogMessageW(window_, msg) ? S_OK : S_FALSE;
  }

 protected:
  virtual ~CZPropertyPage() { Deactivate(); }

  /// The page's template, title and help context.
  virtual const PageDescription& Description() const = 0;

  /// Fills the controls of the new window from the objects (setting ready as the page's
  /// algorithm says) and answers Activate's result.
  virtual HRESULT Fill() = 0;
  /// Writes the controls back to the objects; a success clears the changed flag.
  virtual HRESULT Write() = 0;
  /// Whether a notification of a control marks the page changed.
  virtual bool MarksChanged(int id, WORD code) const = 0;

  /// The one object held, or null unless exactly one is.
  IUnknown* SingleObject() const { return objects_.size() == 1 ? objects_[0].Get() : nullptr; }

  HWND window_ = nullptr;
  std::vector<ComPtr<IUnknown>> objects_;
  bool ready_ = false;

 private:
  void MarkChanged() {
    if (!ready_ || filling_ || changed_) return;
    changed_ = true;
    if (site_) site_->OnStatusChange(PROPPAGESTATUS_DIRTY | PROPPAGESTATUS_VALIDATE);
  }

  static INT_PTR PageProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_INITDIALOG) {
      SetWindowLongPtrW(dialog, DWLP_USER, lparam);
      return FALSE;
    }
    auto* page = reinterpret_cast<CZPropertyPage*>(GetWindowLongPtrW(dialog, DWLP_USER));
    if (!page) return FALSE;
    switch (message) {
      case WM_COMMAND:
        if (page->window_ == dialog && page->MarksChanged(LOWORD(wparam), HIWORD(wparam)))
          page->MarkChanged();
        return FALSE;
      case WM_STYLECHANGING:
        // Keyboard navigation of the frame enters the page's controls.
        if (static_cast<int>(static_cast<INT_PTR>(wparam)) == GWL_EXSTYLE && lparam) {
          reinterpret_cast<StyleChange*>(lparam)->new_style |= WS_EX_CONTROLPARENT;
        }
        return TRUE;
      case WM_DESTROY:
        // The frame's window may take the page's with it before Deactivate.
        if (page->window_ == dialog) page->window_ = nullptr;
        SetWindowLongPtrW(dialog, DWLP_USER, 0);
        return FALSE;
      default:
        return FALSE;
    }
  }

  ComPtr<IPropertyPageSite> site_;
  bool changed_ = false;
  bool filling_ = false;
};

class CZTblCellFormatPage;
class CZDgmSettingsPage;
class CZDgmObjectSettingsPage;

}  // namespace
}  // namespace zelvo::zctldgm

// The pages answer IPropertyPage through their shared base.
template <>
struct InterfaceImplOf<zelvo::zctldgm::CZTblCellFormatPage, IPropertyPage> {
  using type = zelvo::zctldgm::CZPropertyPage;
};
template <>
struct InterfaceImplOf<zelvo::zctldgm::CZDgmSettingsPage, IPropertyPage> {
  using type = zelvo::zctldgm::CZPropertyPage;
};
template <>
struct InterfaceImplOf<zelvo::zctldgm::CZDgmObjectSettingsPage, IPropertyPage> {
  using type = zelvo::zctldgm::CZPropertyPage;
};

namespace zelvo::zctldgm {
namespace {

/// Sets up a number field's spin: its range, and the field's number.
void SetUpNumberField(HWND dialog, int field, int spin, int lowest, int highest, LONG value) {
  SendDlgItemMessageW(dialog, spin, UDM_SETRANGE32, static_cast<WPARAM>(lowest),
                      static_cast<LPARAM>(highest));
  SetDlgItemInt(dialog, field, static_cast<UINT>(value), TRUE);
}

bool Checked(HWND dialog, int id) {
  return IsDlgButtonChecked(dialog, id) == BST_CHECKED;
}

VARIANT_BOOL AsVariantBool(bool on) {
  return on ? VARIANT_TRUE : VARIANT_FALSE;
}

// ---- ZTblCellFormatPage: the alignment of the cells and the span of a single cell.

class CZTblCellFormatPage final : public ComObject<CZTblCellFormatPage, IPropertyPage> {
 public:
 private:
  const PageDescription& Description() const override { return kCellFormatPage; }
  HRESULT Fill() override {
    FillSpan();
    FillAlignment();
    ready_ = true;
    return S_OK;
  }

  void FillSpan() {
    IUnknown* object = SingleObject();
    if (!object) return;
    ComPtr<IZPoint> point = CellInterface<IZPoint>(object);
    if (!point) return;
    tagPOINT span{};
    point->GetPoint(&span);
    const int fields[][2] = {{kCellSpanColumnsId, kCellSpanColumnsSpinId},
                             {kCellSpanRowsId, kCellSpanRowsSpinId}};
    const LONG values[] = {span.x, span.y};
    for (size_t i = 0; i < std::size(fields); ++i) {
      EnableWindow(GetDlgItem(window_, fields[i][0]), TRUE);
      EnableWindow(GetDlgItem(window_, fields[i][1]), TRUE);
      SetUpNumberField(window_, fields[i][0], fields[i][1], 0, 100, values[i]);
    }
  }

  // The radio button of the alignment all cells share; none when they differ or none has one.
  void FillAlignment() {
    SHORT reference = 0;
    bool any = false;
    for (size_t i = 0; i < objects_.size(); ++i) {
      ComPtr<IZLayout> layout = CellInterface<IZLayout>(objects_[i].Get());
      if (!layout) continue;
      SHORT alignment = 0;
      layout->get_Alignment(&alignment);
      if (i == 0) reference = alignment;
      any = true;
      if (alignment != reference) return;
    }
    if (!any) return;
    const int id = reference == 1   ? kCellAlignCenterId
                   : reference == 2 ? kCellAlignRightId
                                    : kCellAlignLeftId;
    CheckRadioButton(window_, kCellAlignLeftId, kCellAlignRightId, id);
  }

  HRESULT Write() override {
    bool span_set = false;
    if (IUnknown* object = SingleObject()) {
      HRESULT hr = WriteSpan(object, &span_set);
      if (FAILED(hr)) return hr;
    }
    // The workspace of the first cell that is a node of a live diagram takes the changes to the
    // server; with several cells too, so that none is left pending.
    ComPtr<IZWorkspace> workspace;
    for (const ComPtr<IUnknown>& object : objects_) {
      ComPtr<IZDgmNode> node = CellInterface<IZDgmNode>(object.Get());
      if (!node) continue;
      if (FAILED(node->GetWorkspace(workspace.Out()))) workspace.Reset();
      break;
    }
    HRESULT hr = WriteAlignment();
    if (SUCCEEDED(hr) && workspace) hr = workspace->Flush();
    // A span set before the failure would otherwise stay pending and reach the server with some
    // later, unrelated Flush. The page stays changed, so the next Apply sets it again.
    if (FAILED(hr) && span_set && workspace) workspace->Abort();
    return hr;
  }

  /// Sets the span of the fields on the cell; *set tells whether the cell took it.
  HRESULT WriteSpan(IUnknown* object, bool* set) {
    ComPtr<IZPoint> point = CellInterface<IZPoint>(object);
    if (!point) return S_OK;
    tagPOINT span{};
    if (!ParseWholeNumber(ControlText(window_, kCellSpanColumnsId), &span.x) ||
        !ParseWholeNumber(ControlText(window_, kCellSpanRowsId), &span.y)) {
      return E_INVALIDARG;
    }
    const HRESULT hr = point->SetPoint(span);
    *set = SUCCEEDED(hr);
    return hr;
  }

  HRESULT WriteAlignment() {
    SHORT alignment = 0;
    if (Checked(window_, kCellAlignLeftId)) {
      alignment = 0;
    } else if (Checked(window_, kCellAlignCenterId)) {
      alignment = 1;
    } else if (Checked(window_, kCellAlignRightId)) {
      alignment = 2;
    } else {
      return S_OK;
    }
    for (const ComPtr<IUnknown>& object : objects_) {
      ComPtr<IZLayout> layout = CellInterface<IZLayout>(object.Get());
      if (!layout) continue;
      HRESULT hr = layout->put_Alignment(alignment);
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  }

  bool MarksChanged(int id, WORD code) const override {
    if (id == kCellSpanColumnsId || id == kCellSpanRowsId) return code == EN_CHANGE;
    return code == BN_CLICKED && id >= kCellAlignLeftId && id <= kCellAlignRightId;
  }
};

// ---- ZDgmSettingsPage: the view preferences of one control.

/// A check box of the settings page bound to a switch of the control.
struct SettingsSwitch {
  int id;
  HRESULT (STDMETHODCALLTYPE IZViewDiagram::*get)(VARIANT_BOOL*);
  HRESULT (STDMETHODCALLTYPE IZViewDiagram::*put)(VARIANT_BOOL);
};
/// In the order Apply writes them.
constexpr SettingsSwitch kSettingsSwitches[] = {
    {kSettingsStretchId, &IZViewDiagram::get_Stretch, &IZViewDiagram::put_Stretch},
    {kSettingsGridId, &IZViewDiagram::get_Grid, &IZViewDiagram::put_Grid},
    {kSettingsIconsId, &IZViewDiagram::get_Icons, &IZViewDiagram::put_Icons},
    {kSettingsHypertextId, &IZViewDiagram::get_Hypertext, &IZViewDiagram::put_Hypertext},
    {kSettingsMultiSelectId, &IZViewDiagram::get_MultiSelect, &IZViewDiagram::put_MultiSelect},
};

/// The command whose state enables each check box, in the order they are asked.
constexpr std::pair<ZViewCommand, int> kSettingsEnabling[] = {
    {zlvCmdViewStretch, kSettingsStretchId}, {zlvCmdViewIcons, kSettingsIconsId},
    {zlvCmdViewHidden, kSettingsHiddenId},   {zlvCmdViewHypertext, kSettingsHypertextId},
    {zlvCmdWithChild, kSettingsRelationsId}, {zlvCmdViewMultiSelect, kSettingsMultiSelectId},
    {zlvCmdViewGrid, kSettingsGridId},
};

/// The styles the list offers: the command that reports each and the string that names it.
struct StyleEntry {
  ZViewCommand command;
  UINT text;
  ZViewStyles style;
};
constexpr StyleEntry kStyleEntries[] = {
    {zlvCmdViewSmall, 135, zlvViewSmall},
    {zlvCmdViewLarge, 136, zlvViewLarge},
    {zlvCmdViewShape, 137, zlvViewShape},
};

constexpr LONG kZoomLowest = 25;
constexpr LONG kZoomHighest = 400;

class CZDgmSettingsPage final : public ComObject<CZDgmSettingsPage, IPropertyPage> {
 public:
 private:
  const PageDescription& Description() const override { return kSettingsPage; }
  /// What the controls show: the selected style (0 for none), the zoom text, the check boxes
  /// of kSettingsSwitches in order, and the hidden objects' box.
  struct Shown {
    LONG style = 0;
    std::u16string zoom;
    bool switches[std::size(kSettingsSwitches)] = {};
    bool hidden = false;
  };

  HRESULT Fill() override {
    IUnknown* object = SingleObject();
    if (!object) return E_UNEXPECTED;
    ComPtr<IZViewDiagram> view;
    HRESULT hr = object->QueryInterface(IidOf<IZViewDiagram>(), view.OutVoid());
    if (FAILED(hr)) return hr;
    ComPtr<IZViewCommand> commands;
    hr = object->QueryInterface(IidOf<IZViewCommand>(), commands.OutVoid());
    if (FAILED(hr)) return hr;

    HWND list = GetDlgItem(window_, kSettingsStyleId);
    for (const StyleEntry& entry : kStyleEntries) {
      LONG state = 0;
      commands->UpdateCommand(entry.command, &state);
      if (!(state & (zlvUpdateCmdSupported | zlvUpdateCmdEnabled))) continue;
      std::u16string text;
      if (!LoadStringText(ZGetThisModule(), entry.text, &text)) text.clear();
      const LRESULT index = SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
      if (index == CB_ERR) continue;
      SendMessageW(list, CB_SETITEMDATA, static_cast<WPARAM>(index), entry.style);
      if (state & zlvUpdateCmdLatched) SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    }

    VARIANT_BOOL values[std::size(kSettingsSwitches)] = {};
    for (size_t i = 0; i < std::size(kSettingsSwitches); ++i)
      (view.Get()->*kSettingsSwitches[i].get)(&values[i]);
    SHORT hidden_level = 0;
    view->get_HiddenLevel(&hidden_level);
    LONG zoom = 0;
    view->get_Zoom(&zoom);

    for (const auto& [command, id] : kSettingsEnabling) {
      LONG state = 0;
      commands->UpdateCommand(command, &state);
      EnableWindow(GetDlgItem(window_, id), (state & (zlvUpdateCmdSupported | zlvUpdateCmdEnabled)) != 0);
    }
    SetUpNumberField(window_, kSettingsZoomId, kSettingsZoomSpinId, kZoomLowest, kZoomHighest, zoom);
    for (size_t i = 0; i < std::size(kSettingsSwitches); ++i) {
      CheckDlgButton(window_, kSettingsSwitches[i].id, values[i] ? BST_CHECKED : BST_UNCHECKED);
    }
    CheckDlgButton(window_, kSettingsHiddenId, hidden_level == 1 ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(window_, kSettingsRelationsId, BST_UNCHECKED);
    ready_ = true;
    filled_ = Read();
    return S_OK;
  }

  Shown Read() const {
    Shown shown;
    const LRESULT index = SendDlgItemMessageW(window_, kSettingsStyleId, CB_GETCURSEL, 0, 0);
    if (index != CB_ERR) {
      shown.style = static_cast<LONG>(
          SendDlgItemMessageW(window_, kSettingsStyleId, CB_GETITEMDATA, static_cast<WPARAM>(index), 0));
    }
    shown.zoom = ControlText(window_, kSettingsZoomId);
    for (size_t i = 0; i < std::size(kSettingsSwitches); ++i)
      shown.switches[i] = Checked(window_, kSettingsSwitches[i].id);
    shown.hidden = Checked(window_, kSettingsHiddenId);
    return shown;
  }

  // Only what the user changed since the controls were filled (or last applied) is written, so
  // that a value the page cannot show (HiddenLevel 2) is kept.
  HRESULT Write() override {
    IUnknown* object = SingleObject();
    ComPtr<IZViewDiagram> view;
    if (!object || FAILED(object->QueryInterface(IidOf<IZViewDiagram>(), view.OutVoid())))
      return E_UNEXPECTED;
    const Shown now = Read();
    LONG zoom = 0;
    const bool zoom_changed = now.zoom != filled_.zoom;
    if (zoom_changed && (!ParseWholeNumber(now.zoom, &zoom) || zoom < kZoomLowest || zoom > kZoomHighest)) {
      return E_INVALIDARG;
    }
    if (now.style != 0 && now.style != filled_.style) {
      HRESULT hr = view->put_Style(static_cast<ZViewStyles>(now.style));
      if (FAILED(hr)) return hr;
      filled_.style = now.style;
    }
    for (size_t i = 0; i < std::size(kSettingsSwitches); ++i) {
      if (now.switches[i] == filled_.switches[i]) continue;
      HRESULT hr = (view.Get()->*kSettingsSwitches[i].put)(AsVariantBool(now.switches[i]));
      if (FAILED(hr)) return hr;
      filled_.switches[i] = now.switches[i];
    }
    if (now.hidden != filled_.hidden) {
      HRESULT hr = view->put_HiddenLevel(now.hidden ? 1 : 0);
      if (FAILED(hr)) return hr;
      filled_.hidden = now.hidden;
    }
    if (zoom_changed) {
      HRESULT hr = view->put_Zoom(zoom);
      if (FAILED(hr)) return hr;
      filled_.zoom = now.zoom;
    }
    return S_OK;
  }

  bool MarksChanged(int id, WORD code) const override {
    switch (id) {
      case kSettingsStyleId:
        return code == CBN_SELCHANGE;
      case kSettingsZoomId:
        return code == EN_CHANGE;
      case kSettingsStretchId:
      case kSettingsGridId:
      case kSettingsHiddenId:
      case kSettingsIconsId:
      case kSettingsMultiSelectId:
      case kSettingsHypertextId:
        return code == BN_CLICKED;
      default:
        return false;
    }
  }

  Shown filled_;
};

// ---- ZDgmObjectSettingsPage: the layout switches of the control's diagram.

struct LayoutSwitch {
  int id;
  HRESULT (STDMETHODCALLTYPE IZDiagramLayout::*get)(VARIANT_BOOL*);
  HRESULT (STDMETHODCALLTYPE IZDiagramLayout::*put)(VARIANT_BOOL);
};
/// In the order they are filled and written.
constexpr LayoutSwitch kLayoutSwitches[] = {
    {kObjectFillFirstRowId, &IZDiagramLayout::get_FillFirstRow, &IZDiagramLayout::put_FillFirstRow},
    {kObjectFillFirstColumnId, &IZDiagramLayout::get_FillFirstColumn, &IZDiagramLayout::put_FillFirstColumn},
    {kObjectHorizontalGridId, &IZDiagramLayout::get_HorizontalGrid, &IZDiagramLayout::put_HorizontalGrid},
    {kObjectVerticalGridId, &IZDiagramLayout::get_VerticalGrid, &IZDiagramLayout::put_VerticalGrid},
};

class CZDgmObjectSettingsPage final : public ComObject<CZDgmObjectSettingsPage, IPropertyPage> {
 public:
 private:
  const PageDescription& Description() const override { return kObjectSettingsPage; }
  /// The diagram the one object shows; a control without one answers E_UNEXPECTED.
  static HRESULT DiagramOf(IZViewDiagram* view, ComPtr<IZDiagram>* diagram) {
    HRESULT hr = view->get_Diagram(diagram->Out());
    if (FAILED(hr)) return hr;
    return *diagram ? S_OK : E_UNEXPECTED;
  }

  HRESULT Fill() override {
    IUnknown* object = SingleObject();
    if (!object) return E_UNEXPECTED;
    const HRESULT hr = FillSwitches(object);
    ready_ = true;
    return hr;
  }

  HRESULT FillSwitches(IUnknown* object) {
    ComPtr<IZViewDiagram> view;
    HRESULT hr = object->QueryInterface(IidOf<IZViewDiagram>(), view.OutVoid());
    if (FAILED(hr)) return hr;
    ComPtr<IZDiagram> diagram;
    hr = DiagramOf(view.Get(), &diagram);
    if (FAILED(hr)) return hr;
    ComPtr<IZDiagramLayout> layout;
    hr = diagram->QueryInterface(IidOf<IZDiagramLayout>(), layout.OutVoid());
    if (FAILED(hr)) return hr;
    for (const LayoutSwitch& entry : kLayoutSwitches) {
      VARIANT_BOOL value = VARIANT_FALSE;
      if (FAILED((layout.Get()->*entry.get)(&value))) continue;
      CheckDlgButton(window_, entry.id, value == VARIANT_TRUE ? BST_CHECKED : BST_UNCHECKED);
    }
    return S_OK;
  }

  HRESULT Write() override {
    IUnknown* object = SingleObject();
    ComPtr<IZViewDiagram> view;
    if (!object || FAILED(object->QueryInterface(IidOf<IZViewDiagram>(), view.OutVoid())))
      return E_UNEXPECTED;
    bool checked[std::size(kLayoutSwitches)] = {};
    for (size_t i = 0; i < std::size(kLayoutSwitches); ++i)
      checked[i] = Checked(window_, kLayoutSwitches[i].id);

    ComPtr<IZDiagram> diagram;
    HRESULT hr = DiagramOf(view.Get(), &diagram);
    // The failure's error information is taken at once: Abort may set its own.
    ComPtr<IErrorInfo> info;
    if (SUCCEEDED(hr)) {
      hr = PutSwitches(diagram.Get(), checked);
      // The diagram's pending changes are abandoned after a failing put, not after a failing
      // Flush.
      if (FAILED(hr)) {
        GetErrorInfo(0, info.Out());
        diagram->Abort();
      } else {
        hr = diagram->Flush();
        if (FAILED(hr)) GetErrorInfo(0, info.Out());
      }
    } else {
      GetErrorInfo(0, info.Out());
    }
    if (FAILED(hr)) ShowError(hr, info.Get());
    return hr;
  }

  static HRESULT PutSwitches(IZDiagram* diagram, const bool* checked) {
    ComPtr<IZDiagramLayout> layout;
    HRESULT hr = diagram->QueryInterface(IidOf<IZDiagramLayout>(), layout.OutVoid());
    if (FAILED(hr)) return hr;
    for (size_t i = 0; i < std::size(kLayoutSwitches); ++i) {
      hr = (layout.Get()->*kLayoutSwitches[i].put)(AsVariantBool(checked[i]));
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  }

  /// The dialogs library's error dialog over the page, with the code and the failure's error
  /// information (null when there was none); a dialog that cannot be had shows nothing.
  void ShowError(HRESULT code, IErrorInfo* info) {
    ComPtr<IZErrorDialog> dialog;
    if (FAILED(CoCreateInstance(CLSID_ZErrorDialog, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZErrorDialog>(),
                                dialog.OutVoid()))) {
      return;
    }
    if (FAILED(dialog->put_hResult(code))) return;
    if (FAILED(dialog->putref_ErrorInfo(info))) return;
    VARIANT_BOOL confirmed = VARIANT_FALSE;
    dialog->Show(reinterpret_cast<LONG_PTR>(window_), &confirmed);
  }

  bool MarksChanged(int id, WORD code) const override {
    if (code != BN_CLICKED) return false;
    for (const LayoutSwitch& entry : kLayoutSwitches) {
      if (entry.id == id) return true;
    }
    return false;
  }
};

}  // namespace

HRESULT CreateTblCellFormatPage(IUnknown* outer, REFIID riid, void** out) {
  return CZTblCellFormatPage::CreateInstance(outer, riid, out);
}
HRESULT CreateDgmSettingsPage(IUnknown* outer, REFIID riid, void** out) {
  return CZDgmSettingsPage::CreateInstance(outer, riid, out);
}
HRESULT CreateDgmObjectSettingsPage(IUnknown* outer, REFIID riid, void** out) {
  return CZDgmObjectSettingsPage::CreateInstance(outer, riid, out);
}

std::u16string PageHelpFileName(std::u16string_view program) {
  const size_t folder_end = program.find_last_of(u"/:\\");
  std::u16string name(folder_end == std::u16string_view::npos ? program : program.substr(folder_end + 1));
  const size_t dot = name.find_last_of(u'.');
  if (dot == std::u16string::npos) return name + u".chm";
  name.resize(dot + 1);
  return name + u"chm";
}

}  // namespace zelvo::zctldgm
