// The standard colour and font property pages, built-in classes of the layer.
//
// Each page is a child dialog made at activation. Choices are kept as pending changes until
// Apply, which puts them on every object through IDispatch, in object order; the first failure
// stops the apply, is answered, and leaves the page dirty.

#include <map>
#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/class_table.h"
#include "platform/com/com_object.h"
#include "platform/com/font.h"
#include "platform/com/variant.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/ole_control.h"
#include "platform/ui/property_frame.h"

namespace {

// What both pages share: the site, the objects, the page's dialog and the dirty flag.
class StockPage : public IPropertyPage {
 public:
  // A null site ends the reports: MarkDirty and Apply check for one before calling OnStatusChange.
  HRESULT STDMETHODCALLTYPE SetPageSite(IPropertyPageSite* site) override {
    site_ = site;
    return S_OK;
  }
  // Builds the dialog from the derived class's Items, moves it to rect and lets Fill set the
  // controls. It stays hidden until Show, as the template has no WS_VISIBLE. A page that is
  // already active answers E_UNEXPECTED and must be deactivated first.
  HRESULT STDMETHODCALLTYPE Activate(HWND parent, LPCRECT rect, BOOL) override {
    if (!rect) return E_POINTER;
    if (window_) return E_UNEXPECTED;
    std::vector<DialogItem> items = Items();
    DialogTemplate page{};
    // DS_CONTROL lets the keyboard move between the page's controls and those of the window around
    // it, and is also the mark by which TurnPage recognises a page among the sheet's children.
    page.style = WS_CHILD | DS_CONTROL;
    page.cx = 200;
    page.cy = 120;
    page.items = items.data();
    page.item_count = static_cast<int>(items.size());
    window_ = CreateDialogIndirectParamW(nullptr, &page, parent, &PageProc, reinterpret_cast<LPARAM>(this));
    if (!window_) return E_FAIL;
    MoveWindow(window_, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, FALSE);
    // Setting the size field sends EN_CHANGE just as typing does; without the flag, a page would
    // be dirty as soon as it opened.
    filling_ = true;
    Fill();
    filling_ = false;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Deactivate() override {
    if (HWND window = window_) {
      // Cleared before the window is destroyed, so PageProc drops commands that arrive meanwhile.
      // This matters most in the destructor, where the derived OnCommand no longer exists.
      window_ = nullptr;
      DestroyWindow(window);
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPageInfo(PROPPAGEINFO* info) override {
    if (!info) return E_POINTER;
    const std::u16string title = Title();
    // Room for the closing null as well: "Colors" takes 7 characters of 2 bytes, 14 in all. The
    // caller frees the block with CoTaskMemFree.
    size_t bytes = (title.size() + 1) * sizeof(char16_t);
    info->pszTitle = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
    if (!info->pszTitle) return E_OUTOFMEMORY;
    std::memcpy(info->pszTitle, title.c_str(), bytes);
    info->size = SIZE{330, 180};
    info->pszDocString = nullptr;
    info->pszHelpFile = nullptr;
    info->dwHelpContext = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetObjects(ULONG count, IUnknown** objects) override {
    if (count && !objects) return E_POINTER;
    objects_.clear();
    for (ULONG i = 0; i < count; ++i) {
      ComPtr<IDispatch> dispatch;
      if (objects[i]) objects[i]->QueryInterface(IidOf<IDispatch>(), dispatch.OutVoid());
      // An object without IDispatch keeps an empty place instead of being skipped, so that
      // applying reports E_NOINTERFACE and does not pass it over silently.
      objects_.push_back(std::move(dispatch));
    }
    dirty_ = false;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Show(UINT command) override {
    if (window_) ShowWindow(window_, command);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Move(LPCRECT rect) override {
    if (!rect) return E_POINTER;
    if (window_) MoveWindow(window_, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, TRUE);
    return S_OK;
  }
  // S_FALSE is a success code too, so callers have to compare with S_OK and not use SUCCEEDED.
  HRESULT STDMETHODCALLTYPE IsPageDirty() override { return dirty_ ? S_OK : S_FALSE; }
  // A clean page succeeds without touching the objects. On failure dirty_ stays set and the site
  // hears nothing, so the same changes can be applied again.
  HRESULT STDMETHODCALLTYPE Apply() override {
    if (!dirty_) return S_OK;
    HRESULT hr = ApplyChanges();
    if (FAILED(hr)) return hr;
    dirty_ = false;
    if (site_) site_->OnStatusChange(PROPPAGESTATUS_CLEAN);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Help(LPCOLESTR) override { return E_NOTIMPL; }
  // S_FALSE says the key was not used here and leaves it to the frame.
  HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG*) override { return S_FALSE; }

 protected:
  // The dialog holds a bare pointer to this object in DWLP_USER, so it must not outlive it.
  virtual ~StockPage() { Deactivate(); }
  virtual std::u16string Title() = 0;
  virtual std::vector<DialogItem> Items() = 0;
  /// Sets the controls from the first object and the pending changes.
  virtual void Fill() = 0;
  // Gets the control's id and notification code for WM_COMMAND once the page is active, including
  // those caused by the page's own Fill.
  virtual void OnCommand(int id, int code) = 0;
  virtual HRESULT ApplyChanges() = 0;

  // Records a user's change and tells the site, at each change and not only the first. Does
  // nothing while the page sets its own controls.
  void MarkDirty() {
    if (filling_) return;
    dirty_ = true;
    if (site_) site_->OnStatusChange(PROPPAGESTATUS_DIRTY | PROPPAGESTATUS_VALIDATE);
  }
  // The object whose values the controls show. Null when there are no objects or the first one
  // lacks IDispatch, so callers test it before reading.
  IDispatch* First() const { return objects_.empty() ? nullptr : objects_[0].Get(); }

  HWND window_ = nullptr;
  std::vector<ComPtr<IDispatch>> objects_;
  // True while code, not the user, is setting controls; MarkDirty then ignores what they send.
  bool filling_ = false;

 private:
  // Passes commands to the page object stored at WM_INITDIALOG. Until Activate has put the handle
  // in window_, the comparison fails and commands sent during creation are dropped.
  static INT_PTR PageProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_INITDIALOG) {
      SetWindowLongPtrW(dialog, DWLP_USER, lparam);
      // FALSE keeps the dialog manager from moving the focus into a page that is just being made.
      return FALSE;
    }
    auto* page = reinterpret_cast<StockPage*>(GetWindowLongPtrW(dialog, DWLP_USER));
    if (message == WM_COMMAND && page && page->window_ == dialog) {
      page->OnCommand(LOWORD(wparam), HIWORD(wparam));
      return TRUE;
    }
    return FALSE;
  }

  ComPtr<IPropertyPageSite> site_;
  bool dirty_ = false;
};

// Declared ahead because the specialisations below name both classes, and a specialisation has to
// come before the first use that would instantiate the general template.
class ColorPage;
class FontPage;

}  // namespace

// The pages answer IPropertyPage through their shared base.
template <>
struct InterfaceImplOf<ColorPage, IPropertyPage> {
  using type = StockPage;
};
template <>
struct InterfaceImplOf<FontPage, IPropertyPage> {
  using type = StockPage;
};

namespace {

// Makes one radio button. WS_GROUP goes on the first of a list only: Windows clears the other
// automatic radio buttons up to the next WS_GROUP, so each list keeps a choice of its own.
DialogItem Radio(int id, const char16_t* text, short x, short y, bool group) {
  return {.id = id, .class_name = u"BUTTON", .text = text,
          .style = BS_AUTORADIOBUTTON | WS_TABSTOP | (group ? WS_GROUP : 0), .x = x, .y = y, .cx = 66, .cy = 10};
}

// Lets the user pick a property on the left and a colour for it on the right. Several properties
// can be changed before one Apply, as each choice waits in pending_ under its property's index.
class ColorPage final : public ComObject<ColorPage, IPropertyPage> {
 private:
  std::u16string Title() override { return UiText{u"Colors", u"Colores"}.Get(); }
  std::vector<DialogItem> Items() override {
    std::vector<DialogItem> items;
    items.push_back({.id = -1, .class_name = u"STATIC", .text = UiText{u"Properties:", u"Propiedades:"}.Get(),
                     .style = SS_LEFT, .x = 4, .y = 4, .cx = 70, .cy = 9});
    for (size_t i = 0; i < std::size(kStockColorProperties); ++i) {
      items.push_back(Radio(kColorPagePropertyFirstId + static_cast<int>(i), kStockColorProperties[i].name, 4,
                            static_cast<short>(16 + 12 * i), i == 0));
    }
    items.push_back({.id = -1, .class_name = u"STATIC", .text = UiText{u"Colors:", u"Colores:"}.Get(),
                     .style = SS_LEFT, .x = 80, .y = 4, .cx = 70, .cy = 9});
    for (size_t i = 0; i < std::size(kStockColors); ++i) {
      // Colours fill columns of eight: number 9 lands at x 80 + 68 = 148 and y 16 + 12 = 28. The
      // id is the first id plus the index, which OnCommand subtracts again.
      items.push_back(Radio(kColorPageColorFirstId + static_cast<int>(i), kStockColors[i].name.Get(),
                            static_cast<short>(80 + 68 * (i / 8)), static_cast<short>(16 + 12 * (i % 8)), i == 0));
    }
    return items;
  }
  // Offers only the properties that can be read from the first object and selects the first of
  // them. If there are none, nothing is selected, and on a new page colour clicks have no effect.
  void Fill() override {
    int first_offered = -1;
    for (size_t i = 0; i < std::size(kStockColorProperties); ++i) {
      Variant value;
      bool offered = First() && SUCCEEDED(GetDispatchProperty(First(), kStockColorProperties[i].id, &value));
      EnableWindow(GetDlgItem(window_, kColorPagePropertyFirstId + static_cast<int>(i)), offered);
      if (offered && first_offered < 0) first_offered = static_cast<int>(i);
    }
    if (first_offered >= 0) SelectProperty(first_offered);
  }
  // Makes index the property that colour clicks apply to and shows its colour. A pending choice
  // wins over the object's value, so going back to a property shows what was picked. A colour
  // outside the table leaves every colour button unchecked.
  void SelectProperty(int index) {
    property_ = index;
    for (size_t i = 0; i < std::size(kStockColorProperties); ++i) {
      CheckDlgButton(window_, kColorPagePropertyFirstId + static_cast<int>(i),
                     static_cast<int>(i) == index ? BST_CHECKED : BST_UNCHECKED);
    }
    OLE_COLOR colour = 0;
    auto pending = pending_.find(index);
    if (pending != pending_.end()) {
      colour = pending->second;
    } else {
      Variant value;
      if (First() && SUCCEEDED(GetDispatchProperty(First(), kStockColorProperties[index].id, &value)) &&
          SUCCEEDED(VariantChangeType(&value, &value, 0, VT_I4))) {
        colour = static_cast<OLE_COLOR>(value.lVal);
      }
    }
    for (size_t i = 0; i < std::size(kStockColors); ++i) {
      CheckDlgButton(window_, kColorPageColorFirstId + static_cast<int>(i),
                     kStockColors[i].value == colour ? BST_CHECKED : BST_UNCHECKED);
    }
  }
  void OnCommand(int id, int code) override {
    if (code != BN_CLICKED) return;
    int property = id - kColorPagePropertyFirstId;
    if (property >= 0 && property < static_cast<int>(std::size(kStockColorProperties))) {
      // Switching to another property only changes what is shown and must not make the page dirty.
      filling_ = true;
      SelectProperty(property);
      filling_ = false;
      return;
    }
    int colour = id - kColorPageColorFirstId;
    // Without a selected property, there is no key to store the colour under.
    if (colour >= 0 && colour < static_cast<int>(std::size(kStockColors)) && property_ >= 0) {
      pending_[property_] = kStockColors[colour].value;
      MarkDirty();
    }
  }
  // Works property by property, in index order, over all objects. pending_ is emptied only after
  // the last put succeeds, so after a failure the next Apply repeats the whole set, including the
  // puts that had worked.
  HRESULT ApplyChanges() override {
    for (auto& [property, colour] : pending_) {
      Variant value;
      value.vt = VT_I4;
      // The cast keeps the bits: 0x80000005 travels as -2147483643, and the cast in SelectProperty
      // turns it back.
      value.lVal = static_cast<LONG>(colour);
      for (auto& object : objects_) {
        if (!object) return E_NOINTERFACE;
        HRESULT hr = PutDispatchProperty(object.Get(), kStockColorProperties[property].id, value);
        if (FAILED(hr)) return hr;
      }
    }
    pending_.clear();
    return S_OK;
  }

  // Index into kStockColorProperties, or -1 while none has been selected.
  int property_ = -1;
  std::map<int, OLE_COLOR> pending_;
};

// Edits face, size and four styles as one font. The controls themselves hold the choices until
// Apply, which builds a complete new font from them.
class FontPage final : public ComObject<FontPage, IPropertyPage> {
 private:
  std::u16string Title() override { return UiText{u"Fonts", u"Fuentes"}.Get(); }
  std::vector<DialogItem> Items() override {
    std::vector<DialogItem> items;
    items.push_back({.id = -1, .class_name = u"STATIC", .text = UiText{u"Font:", u"Fuente:"}.Get(),
                     .style = SS_LEFT, .x = 4, .y = 4, .cx = 70, .cy = 9});
    for (size_t i = 0; i < std::size(kStockFontFaces); ++i) {
      items.push_back(Radio(kFontPageFaceFirstId + static_cast<int>(i), kStockFontFaces[i], 4,
                            static_cast<short>(16 + 12 * i), i == 0));
      // Face names get more room than Radio gives: from x 4 the buttons now reach 94, just short
      // of the size column at 100.
      items.back().cx = 90;
    }
    items.push_back({.id = -1, .class_name = u"STATIC", .text = UiText{u"Size:", u"Tamaño:"}.Get(),
                     .style = SS_LEFT, .x = 100, .y = 4, .cx = 40, .cy = 9});
    // WS_GROUP here ends the group of face buttons above.
    items.push_back({.id = kFontPageSizeId, .class_name = u"EDIT", .text = u"",
                     .style = WS_TABSTOP | ES_AUTOHSCROLL | WS_GROUP, .x = 100, .y = 15, .cx = 40, .cy = 12,
                     .ex_style = WS_EX_CLIENTEDGE});
    const std::pair<int, UiText> checks[] = {{kFontPageBoldId, {u"Bold", u"Negrita"}},
                                             {kFontPageItalicId, {u"Italic", u"Cursiva"}},
                                             {kFontPageUnderlineId, {u"Underline", u"Subrayado"}},
                                             {kFontPageStrikeoutId, {u"Strikeout", u"Tachado"}}};
    short y = 32;
    for (const auto& [id, text] : checks) {
      items.push_back({.id = id, .class_name = u"BUTTON", .text = text.Get(),
                       .style = BS_AUTOCHECKBOX | WS_TABSTOP, .x = 100, .y = y, .cx = 70, .cy = 10});
      y = static_cast<short>(y + 12);
    }
    return items;
  }
  // Reads the first object's font through IFont. If it has none, the page starts with no face
  // checked, 8 points and no styles.
  void Fill() override {
    ComPtr<IFont> font;
    Variant value;
    if (First() && SUCCEEDED(GetDispatchProperty(First(), DISPID_FONT, &value)) && value.vt == VT_DISPATCH &&
        value.pdispVal) {
      value.pdispVal->QueryInterface(IidOf<IFont>(), font.OutVoid());
    }
    Bstr name;
    // CY counts in ten-thousandths, so 80000 stands for 8 points.
    CY size{80000};
    BOOL bold = FALSE, italic = FALSE, underline = FALSE, strikeout = FALSE;
    if (font) {
      font->get_Name(name.Out());
      font->get_Size(&size);
      font->get_Bold(&bold);
      font->get_Italic(&italic);
      font->get_Underline(&underline);
      font->get_Strikethrough(&strikeout);
    }
    for (size_t i = 0; i < std::size(kStockFontFaces); ++i) {
      bool match = name.Get() && std::u16string_view(name.Get()) == kStockFontFaces[i];
      CheckDlgButton(window_, kFontPageFaceFirstId + static_cast<int>(i), match ? BST_CHECKED : BST_UNCHECKED);
    }
    // Rounds to whole points: 82500 (8.25) shows as 8 and 97500 (9.75) as 10.
    SetDlgItemInt(window_, kFontPageSizeId, static_cast<UINT>((size.int64 + 5000) / 10000), FALSE);
    CheckDlgButton(window_, kFontPageBoldId, bold ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(window_, kFontPageItalicId, italic ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(window_, kFontPageUnderlineId, underline ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(window_, kFontPageStrikeoutId, strikeout ? BST_CHECKED : BST_UNCHECKED);
    // Remembers a face that is not in the list and so has no button. ApplyChanges starts from it,
    // which keeps such a face when only the size or a style is changed.
    base_name_ = name.Get() ? std::u16string(name.Get()) : std::u16string(kStockFontFaces[0]);
  }
  void OnCommand(int id, int code) override {
    // The size field reports typing with EN_CHANGE, the buttons report BN_CLICKED; other codes,
    // such as focus changes, are no edits.
    if ((id == kFontPageSizeId && code == EN_CHANGE) || (id != kFontPageSizeId && code == BN_CLICKED)) MarkDirty();
  }
  HRESULT ApplyChanges() override {
    // With no window there are no controls to read the choices from.
    if (!window_) return E_UNEXPECTED;
    std::u16string face = base_name_;
    for (size_t i = 0; i < std::size(kStockFontFaces); ++i) {
      if (IsDlgButtonChecked(window_, kFontPageFaceFirstId + static_cast<int>(i)) == BST_CHECKED) {
        face = kStockFontFaces[i];
      }
    }
    BOOL translated = FALSE;
    UINT points = GetDlgItemInt(window_, kFontPageSizeId, &translated, FALSE);
    // An empty or non-numeric size is refused here, before any object has been given a font.
    if (!translated || points < 1 || points > 1638) return E_INVALIDARG;
    // The description points into face, which therefore has to live until the last font is made.
    // The size is widened before it is scaled: 12 points become 120000.
    FONTDESC desc{sizeof(FONTDESC), face.data(), {static_cast<LONGLONG>(points) * 10000},
                  static_cast<SHORT>(IsDlgButtonChecked(window_, kFontPageBoldId) == BST_CHECKED ? 700 : 400), 0,
                  IsDlgButtonChecked(window_, kFontPageItalicId) == BST_CHECKED,
                  IsDlgButtonChecked(window_, kFontPageUnderlineId) == BST_CHECKED,
                  IsDlgButtonChecked(window_, kFontPageStrikeoutId) == BST_CHECKED};
    for (auto& object : objects_) {
      if (!object) return E_NOINTERFACE;
      // Each object gets a font of its own, so that a later change to one leaves the others.
      ComPtr<IDispatch> font;
      HRESULT hr = OleCreateFontIndirect(&desc, IidOf<IDispatch>(), font.OutVoid());
      if (FAILED(hr)) return hr;
      Variant value;
      value.vt = VT_DISPATCH;
      // Detach hands the reference over to the variant, so that the ComPtr does not release it as
      // well.
      value.pdispVal = font.Detach();
      hr = PutDispatchProperty(object.Get(), DISPID_FONT, value);
      // Objects earlier in the list keep the font they were just given; nothing is rolled back.
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  }

  std::u16string base_name_;
};

HRESULT CreateColorPage(IUnknown* outer, REFIID riid, void** out) {
  return ColorPage::CreateInstance(outer, riid, out);
}
HRESULT CreateFontPage(IUnknown* outer, REFIID riid, void** out) {
  return FontPage::CreateInstance(outer, riid, out);
}

constexpr ClassEntry kClasses[] = {
    {.clsid = &CLSID_StockColorPage, .description = u"Color Property Page", .create = &CreateColorPage,
     .registered = false},
    {.clsid = &CLSID_StockFontPage, .description = u"Font Property Page", .create = &CreateFontPage,
     .registered = false},
};
// Registers both pages during static initialization. The comma expression turns the call into a
// value for the constant, which exists only to make it run.
[[maybe_unused]] const bool kClassesRegistered = (RegisterBuiltinClasses(kClasses), true);

}  // namespace
