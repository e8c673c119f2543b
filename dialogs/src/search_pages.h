// The tab pages of the search dialog: child dialogs on one base, each turning its controls into
// criteria of the workspace's search object or into a condition item of the query model. The
// text page (words, fields and result limit), the folder tree, the class trees of objects and
// formats, the state and relations check lists and the date page.
#pragma once

#include <memory>
#include <string>

#include "dialogs/src/object_views.h"
#include "interfaces/zcommon/zql.h"
#include "interfaces/zio/zio.h"
#include "platform/com/com_ptr.h"
#include "platform/com/variant.h"
#include "platform/ui/controls.h"

namespace zelvo::zcontrol {

/// Codes the pages raise.
constexpr HRESULT kNoClassChecked = static_cast<HRESULT>(0xC100001Bu);
constexpr HRESULT kInvertedDateRange = static_cast<HRESULT>(0xC1000056u);

/// The deepest level the folder and class trees are filled to: server data may loop.
constexpr int kMaxTreeDepth = 256;

/// A BSTR's characters (none for null).
inline std::u16string_view BstrView(BSTR text) {
  return text ? std::u16string_view(text, SysStringLen(text)) : std::u16string_view();
}
/// object as a VT_DISPATCH operand, with a reference of its own.
Variant DispatchVariant(IDispatch* object);

/// A tab page: a child dialog of the search dialog created from its template. The page's own
/// dialog procedure hands every message to OnMessage; WM_INITDIALOG comes first.
class CZSearchPage {
 public:
  explicit CZSearchPage(IZWorkspace* workspace) : workspace_(workspace) {}
  virtual ~CZSearchPage();
  CZSearchPage(const CZSearchPage&) = delete;
  CZSearchPage& operator=(const CZSearchPage&) = delete;

  /// The page's messages; set *handled to answer with the value returned.
  virtual INT_PTR OnMessage(UINT message, WPARAM wparam, LPARAM lparam, bool* handled);
  /// Creates the page, hidden, as a child of parent; E_FAIL (or the last error) when the
  /// template cannot be made.
  virtual HRESULT CreatePage(HWND parent);
  /// The string of the tab's title.
  virtual UINT TitleId() const = 0;
  /// The name TabEnable knows the page by.
  virtual const char16_t* TabName() const = 0;
  /// Writes the page's criteria into search, or answers a condition item made with query in
  /// *item (null when the page has none). S_FALSE when the page adds nothing.
  virtual HRESULT ApplyCriteria(IZSearch* search, IZQL* query, IZQLItem** item) = 0;
  /// Prepares the page's data before the dialog opens.
  virtual HRESULT LoadData() { return S_OK; }
  /// Fills a tree page's tree when the page starts.
  virtual HRESULT FillTree() { return S_OK; }

  HWND window() const { return window_; }

 protected:
  virtual int TemplateId() const = 0;
  /// WM_INITDIALOG.
  virtual void OnInit() {}
  /// WM_COMMAND from a control; true when handled.
  virtual bool OnCommand(int /*id*/, WORD /*code*/) { return false; }
  /// WM_NOTIFY; set *handled to answer it.
  virtual LRESULT OnNotify(const NMHDR& /*header*/, bool* /*handled*/) { return 0; }

  IZWorkspace* workspace() const { return workspace_.Get(); }
  HWND Item(int id) const { return GetDlgItem(window_, id); }
  bool Checked(int id) const;
  void Check(int id, bool checked);
  void Enable(int id, bool enabled);
  /// Static 203 gets a string of this library.
  void SetCaption(UINT string_id);

 private:
  static INT_PTR Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  ComPtr<IZWorkspace> workspace_;
  HWND window_ = nullptr;
};

/// "Search": full-text words, the fields searched and the result limit.
class CZTextPage final : public CZSearchPage {
 public:
  static constexpr int kTemplate = 143;
  static constexpr int kContent = 197;
  static constexpr int kName = 198;
  static constexpr int kText = 199;
  static constexpr int kPhrase = 200;
  static constexpr int kAllWords = 201;
  static constexpr int kAnyWords = 202;
  static constexpr int kDescription = 196;
  static constexpr int kKeywords = 204;
  static constexpr int kBoolean = 206;
  static constexpr int kLimit = 226;
  static constexpr int kLimitCount = 229;

  using CZSearchPage::CZSearchPage;
  UINT TitleId() const override { return 32776; }
  const char16_t* TabName() const override { return u"Search"; }
  HRESULT ApplyCriteria(IZSearch* search, IZQL* query, IZQLItem** item) override;

 protected:
  int TemplateId() const override { return kTemplate; }
  void OnInit() override;
  bool OnCommand(int id, WORD code) override;
};

/// What the tree pages share: the tree (control 209) without a context menu, a right click
/// selecting the item under the pointer.
class CZTreePage : public CZSearchPage {
 public:
  static constexpr int kCaption = 203;
  static constexpr int kTree = 209;
  using CZSearchPage::CZSearchPage;

 protected:
  LRESULT OnNotify(const NMHDR& header, bool* handled) override;
  CZObjectTreeView tree_;
};

/// "Folder": the folder hierarchy from the root, read the first time the page is shown; its
/// chosen folder becomes the search's Parent and the dialog's Folder.
class CZFolderPage final : public CZTreePage {
 public:
  static constexpr int kTemplate = 261;
  using CZTreePage::CZTreePage;

  UINT TitleId() const override { return 32777; }
  const char16_t* TabName() const override { return u"Folder"; }
  HRESULT ApplyCriteria(IZSearch* search, IZQL* query, IZQLItem** item) override;
  INT_PTR OnMessage(UINT message, WPARAM wparam, LPARAM lparam, bool* handled) override;

  /// The folder to select when the tree is filled: folder's identifier, or without one the
  /// "RootSearch" object's (when there is one).
  void Preset(IZObject* folder);
  /// The chosen folder (null when none): the selected item's object, else the "RootSearch"
  /// object; with a pending identifier the tree's object of it, or the cached object when the
  /// tree was never filled.
  HRESULT ChosenFolder(IZObject** out);
  /// Fills the tree from the root folder's hierarchy (once).
  HRESULT FillFolders();

 protected:
  int TemplateId() const override { return kTemplate; }
  void OnInit() override;

 private:
  /// The workspace's "RootSearch" object when it is not a system object; null otherwise.
  ComPtr<IZObject> RootSearch();
  HTREEITEM FindItem(const ZID& id) const;

  ZID pending_{};
  bool filled_ = false;
  bool root_search_read_ = false;
  ComPtr<IZObject> root_search_;
};

/// "Objects" and "Formats": the classes derived from a root class with check boxes.
class CZClassTreePage final : public CZTreePage {
 public:
  static constexpr int kTemplate = 197;
  static constexpr int kChildren = 221;
  enum class Kind { kObjects, kFormats };

  CZClassTreePage(IZWorkspace* workspace, Kind kind) : CZTreePage(workspace), kind_(kind) {}
  UINT TitleId() const override { return kind_ == Kind::kObjects ? 32797 : 32831; }
  const char16_t* TabName() const override { return kind_ == Kind::kObjects ? u"Objects" : u"Formats"; }
  HRESULT ApplyCriteria(IZSearch* search, IZQL* query, IZQLItem** item) override;
  HRESULT FillTree() override;
  /// The checked classes (with the items below a checked one while 221 is ticked), less
  /// the excluded ones. The objects page fails with 0xC100001B when nothing is collected.
  HRESULT Collect(IZObjects** out);

 protected:
  int TemplateId() const override { return kTemplate; }
  void OnInit() override;

 private:
  Kind kind_;
};

/// "State" and "Relations": objects in a list view with check boxes.
class CZCheckListPage : public CZSearchPage {
 public:
  static constexpr int kCaption = 203;
  static constexpr int kList = 209;
  using CZSearchPage::CZSearchPage;

  HRESULT LoadData() override;
  /// The objects of the ticked items.
  HRESULT Collect(IZObjects** out);

 protected:
  void OnInit() override;
  /// The page's objects.
  virtual HRESULT ReadObjects(IZObjects** out) = 0;
  virtual UINT CaptionId() const = 0;
  virtual ULONG NameMask() const = 0;
  virtual ZDISPNAME NameForm() const = 0;
  /// Lists the objects again with their names in form.
  void ListObjects(ZDISPNAME form);

  ComPtr<IZObjects> objects_;
  CZObjectListView list_;
};

/// "State": the workspace's state.
class CZStatePage final : public CZCheckListPage {
 public:
  static constexpr int kTemplate = 152;
  using CZCheckListPage::CZCheckListPage;
  UINT TitleId() const override { return 32793; }
  const char16_t* TabName() const override { return u"State"; }
  HRESULT ApplyCriteria(IZSearch* search, IZQL* query, IZQLItem** item) override;

 protected:
  int TemplateId() const override { return kTemplate; }
  HRESULT ReadObjects(IZObjects** out) override;
  UINT CaptionId() const override { return 32799; }
  ULONG NameMask() const override { return ZMASK_ID; }
  ZDISPNAME NameForm() const override { return ZDISPNAME_FULL; }
};

/// "Relations": the relation classes, with or without content, dominant or subordinate.
class CZRelationsPage final : public CZCheckListPage {
 public:
  static constexpr int kTemplate = 310;
  static constexpr int kDominant = 292;
  static constexpr int kSubordinate = 293;
  static constexpr int kWithContent = 294;
  static constexpr int kWithoutContent = 295;
  using CZCheckListPage::CZCheckListPage;
  UINT TitleId() const override { return 32784; }
  const char16_t* TabName() const override { return u"Relations"; }
  HRESULT ApplyCriteria(IZSearch* search, IZQL* query, IZQLItem** item) override;

 protected:
  int TemplateId() const override { return kTemplate; }
  void OnInit() override;
  bool OnCommand(int id, WORD code) override;
  HRESULT ReadObjects(IZObjects** out) override;
  UINT CaptionId() const override { return 32785; }
  ULONG NameMask() const override { return ZMASK_CLASS; }
  ZDISPNAME NameForm() const override { return ZDISPNAME_LEGEND; }
};

/// "Date": one date field between two days, or over the days or months before today.
class CZDatePage final : public CZSearchPage {
 public:
  static constexpr int kTemplate = 155;
  static constexpr int kAll = 160;
  static constexpr int kSome = 162;
  static constexpr int kField = 163;
  static constexpr int kDays = 164;
  static constexpr int kMonths = 166;
  static constexpr int kBetween = 167;
  static constexpr int kLastDays = 168;
  static constexpr int kLastMonths = 169;
  static constexpr int kDaysSpin = 174;
  static constexpr int kMonthsSpin = 181;
  static constexpr int kFrom = 182;
  static constexpr int kTo = 183;

  using CZSearchPage::CZSearchPage;
  UINT TitleId() const override { return 32778; }
  const char16_t* TabName() const override { return u"Date"; }
  HRESULT ApplyCriteria(IZSearch* search, IZQL* query, IZQLItem** item) override;

 protected:
  int TemplateId() const override { return kTemplate; }
  void OnInit() override;
  bool OnCommand(int id, WORD code) override;

 private:
  /// The enabling rules of the radio buttons and the list.
  void ApplyRules();
  /// The list's entry changed.
  void FieldChanged();
  /// Entries 3 and 4 ("Con Vigencia", "Sin Vigencia") take only a range of dates.
  bool ValidityEntry() const;
};

}  // namespace zelvo::zcontrol
