// The plain diagram model: ZDgmObject (one object of a diagram read from a document),
// ZDgmObjectInfo (its descriptive texts) and ZDiagram (texts, grid layout and root list).
// The reader of the XML diagram document fills them; their users only read them.
#pragma once

#include <cstdint>

#include "dgmdoc/src/dgm_objects.h"

/// How a list reaches the plain objects it holds to break ownership cycles: Reset frees the
/// object's contents (texts, information, font, flow ends and lists) and keeps its key and
/// geometry. The list calls it while it holds the object. Unlink tells an object that list lets
/// it go: when that is its home list, it forgets the list and its parent (which own neither
/// reference), so that an object kept after its diagram went answers as a lone object.
struct IZDgmObjectReset : IUnknown {
  // ClearWithResets calls this before Unlink and then drops its own reference, so an object that
  // nobody else holds dies already emptied and one that a user still holds lives on without
  // contents.
  virtual void STDMETHODCALLTYPE ResetContents() = 0;
  // The list passes its own address, which CZDgmObject only compares with its home list. An object
  // that also sits in a second list therefore ignores that list's call and keeps its links until
  // the home list lets it go.
  virtual void STDMETHODCALLTYPE Unlink(const DgmObjectList* list) = 0;
};
ZELVO_IID(IZDgmObjectReset, "5B0F7C41-2E6A-4D8B-9C1F-3A7E5D2B8C60");

// Keeps sixteen texts in one array indexed by Field, written through Text and read through the
// getters. Ten getters pass their text straight to CopyTo, whatever it holds, while six go through
// NonEmpty and fail on an empty text. The remaining properties have no storage here and fail at
// once.
class CZDgmObjectInfo final : public ComObject<CZDgmObjectInfo, IZDgmObjectInfo> {
 public:
  enum Field {
    kClass,
    kFormat,
    kNameClass,
    kNameFormat,
    kNameState,
    kNameFolder,
    kNameStateClass,
    kNameFolderClass,
    kCreateDate,
    kUpdateDate,
    kDeleteDate,
    kApplyDate,
    kCreateUser,
    kUpdateUser,
    kDeleteUser,
    kApplyUser,
    // Sizes texts_, so a new field has to go above this line; with the sixteen names before it the
    // value is 16.
    kFieldCount
  };
  // Returns the stored text itself, so a change through the reference shows in the getters at
  // once. The index is not checked, and kFieldCount would reach one past the end of texts_.
  Bstr& Text(Field field) { return texts_[field]; }

  HRESULT STDMETHODCALLTYPE get_Class(BSTR* value) override { return texts_[kClass].CopyTo(value); }
  HRESULT STDMETHODCALLTYPE get_Format(BSTR* value) override { return texts_[kFormat].CopyTo(value); }
  HRESULT STDMETHODCALLTYPE get_NameClass(BSTR* value) override { return texts_[kNameClass].CopyTo(value); }
  HRESULT STDMETHODCALLTYPE get_NameFormat(BSTR* value) override { return texts_[kNameFormat].CopyTo(value); }
  HRESULT STDMETHODCALLTYPE get_NameState(BSTR* value) override { return texts_[kNameState].CopyTo(value); }
  HRESULT STDMETHODCALLTYPE get_NameFolder(BSTR* value) override { return texts_[kNameFolder].CopyTo(value); }
  HRESULT STDMETHODCALLTYPE get_NameStateClass(BSTR* value) override {
    return texts_[kNameStateClass].CopyTo(value);
  }
  HRESULT STDMETHODCALLTYPE get_NameFolderClass(BSTR* value) override {
    return texts_[kNameFolderClass].CopyTo(value);
  }
  // Fails without writing to the out argument, as do the other getters here that have no field, so
  // a caller must initialise its variable and test the result before using it.
  HRESULT STDMETHODCALLTYPE get_NameLockState(BSTR*) override { return E_FAIL; }
  HRESULT STDMETHODCALLTYPE get_NameLockStateClass(BSTR*) override { return E_FAIL; }
  HRESULT STDMETHODCALLTYPE get_CreateDate(BSTR* value) override { return texts_[kCreateDate].CopyTo(value); }
  HRESULT STDMETHODCALLTYPE get_UpdateDate(BSTR* value) override { return texts_[kUpdateDate].CopyTo(value); }
  // The deletion date goes through NonEmpty, unlike the creation and update dates above: an object
  // without one answers E_FAIL instead of an empty text.
  HRESULT STDMETHODCALLTYPE get_DeleteDate(BSTR* value) override { return NonEmpty(kDeleteDate, value); }
  HRESULT STDMETHODCALLTYPE get_CreateUser(BSTR* value) override { return NonEmpty(kCreateUser, value); }
  HRESULT STDMETHODCALLTYPE get_UpdateUser(BSTR* value) override { return NonEmpty(kUpdateUser, value); }
  HRESULT STDMETHODCALLTYPE get_DeleteUser(BSTR* value) override { return NonEmpty(kDeleteUser, value); }
  HRESULT STDMETHODCALLTYPE get_ApplyDate(BSTR* value) override { return NonEmpty(kApplyDate, value); }
  HRESULT STDMETHODCALLTYPE get_ApplyUser(BSTR* value) override { return NonEmpty(kApplyUser, value); }
  HRESULT STDMETHODCALLTYPE get_Attributes(LONG*) override { return E_FAIL; }
  HRESULT STDMETHODCALLTYPE get_Properties(IZObjectProperties**) override { return E_FAIL; }
  HRESULT STDMETHODCALLTYPE get_Audit(IZObjectAudit**) override { return E_FAIL; }

 private:
  // Turns an empty text into a failure. The out argument is cleared before the test, so a caller
  // that frees its string after E_FAIL frees null and not a leftover pointer.
  HRESULT NonEmpty(Field field, BSTR* value) {
    if (!value) return E_POINTER;
    *value = nullptr;
    if (texts_[field].Empty()) return E_FAIL;
    return texts_[field].CopyTo(value);
  }
  Bstr texts_[kFieldCount];
};

// One class implements the interfaces of ordinary diagram objects and of flows, and QueryInterface
// decides which of them an instance shows. Its fields are public for whoever fills them. Of the
// setters only the five for a flow's line (type, width, colour and both arrows) store a value; the
// others answer E_UNEXPECTED and change nothing.
class CZDgmObject final
    : public ComObject<CZDgmObject, IZDgmObject, IZDgmBrowser, IZPoint, IZSize, IZHierarchicalInfo, IZLayout,
                       IZDgmFlows, IZDgmFlow, IZDgmResponsible, IZDgmObjectReset> {
 public:
  using Base = ComObject<CZDgmObject, IZDgmObject, IZDgmBrowser, IZPoint, IZSize, IZHierarchicalInfo, IZLayout,
                         IZDgmFlows, IZDgmFlow, IZDgmResponsible, IZDgmObjectReset>;
  // These constants are single bits of flags_ and can be combined. 0x01 to 0x40 are taken, which
  // leaves 0x80 as the last free bit of the uint8_t.
  static constexpr uint8_t kResetting = 0x01;
  static constexpr uint8_t kHoldsContents = 0x02;
  static constexpr uint8_t kMultiline = 0x04;
  static constexpr uint8_t kAlternate = 0x08;
  static constexpr uint8_t kAlternateText = 0x10;
  static constexpr uint8_t kCollapsed = 0x20;
  static constexpr uint8_t kBeside = 0x40;

  ~CZDgmObject() override;

  /// Answers only the interfaces the object's contents support (E_NOINTERFACE otherwise).
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
  using IUnknown::QueryInterface;

  /// Places the object under parent (when it has none yet) and into list (when given); the
  /// first list is its home list and fixes its child index. Answers the list's Add; with
  /// append_duplicate an object whose key the list already indexes is appended unindexed.
  HRESULT Attach(CZDgmObject* parent, DgmObjectList* list, bool append_duplicate = false);

  // What the reader fills.
  Bstr key_, id_, id_state_, open_, text_, description_, from_, to_, legend_;
  SHORT hidden_level_ = 0;
  // The getter reports this start value as an ordinary success, so a caller has to expect -1 as
  // well as real levels.
  SHORT project_level_ = -1;
  SHORT alignment_ = -1;
  // Both colours start with all bits set and are read through Colour, whereas color_line_ starts
  // at 0, which is black as an OLE_COLOR, and is read as it stands.
  OLE_COLOR fill_color_ = 0xFFFFFFFFu;
  OLE_COLOR fore_color_ = 0xFFFFFFFFu;
  LONG format_ = 0;
  LONG x_ = ZDGM_UNSET, y_ = ZDGM_UNSET, cx_ = ZDGM_UNSET, cy_ = ZDGM_UNSET;
  ComPtr<CZDgmObjectInfo> info_;
  ComPtr<IFontDisp> font_;
  // These are owning references, unlike parent_ and home_list_. A flow keeps its ends alive, and
  // an end that holds the same flow in one of its lists closes a cycle that reference counting
  // alone cannot free; ResetContents is there to open it.
  ComPtr<IZDgmObject> source_, target_, component_;
  // The getters hand out copies of these lists and not the lists themselves, so callers cannot
  // change the object's own membership through them.
  DgmObjectList children_, inner_flows_, outer_flows_, responsibles_;
  // The line style is kept as plain LONG values and cast to the enum types in the getters, so a
  // number outside an enum is stored and returned unchanged.
  LONG type_line_ = zlvDgmFlowTypeSolid;
  LONG width_line_ = zlvDgmFlowWidthOne;
  LONG begin_arrow_ = zlvDgmFlowArrowRectangle;
  LONG end_arrow_ = zlvDgmFlowArrowFilled;
  OLE_COLOR color_line_ = 0;
  // Starts at 0x02 and not at zero. Code that sets another flag must OR it in, because a plain
  // assignment would lose kHoldsContents.
  uint8_t flags_ = kHoldsContents;

  // IZDgmObject
  HRESULT STDMETHODCALLTYPE get_Text(BSTR* value) override { return text_.CopyTo(value); }
  HRESULT STDMETHODCALLTYPE put_Text(BSTR) override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE get__Default(BSTR* value) override { return text_.CopyTo(value); }
  // DgmObjectList takes a failure of this getter to mean that the object has no key: Add and
  // AddOrAppend then keep the object in the list without indexing it.
  HRESULT STDMETHODCALLTYPE get_Key(BSTR* value) override { return Required(key_, value); }
  HRESULT STDMETHODCALLTYPE get_Id(BSTR* value) override { return Required(id_, value); }
  // Since this and get_UserObject fail, plain objects add nothing to the set that
  // DgmObjectList::Objects builds; it skips the items whose getter fails.
  HRESULT STDMETHODCALLTYPE get_Object(IZObject**) override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE get_UserObject(IZObject**) override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE get_HiddenLevel(SHORT* value) override { return Store(value, hidden_level_); }
  HRESULT STDMETHODCALLTYPE get_ProjectLevel(SHORT* value) override { return Store(value, project_level_); }
  HRESULT STDMETHODCALLTYPE get_ObjectInfo(IZDgmObjectInfo** value) override;
  HRESULT STDMETHODCALLTYPE get_Multiline(VARIANT_BOOL* value) override { return Flag(kMultiline, value); }
  HRESULT STDMETHODCALLTYPE get_ReadOnly(VARIANT_BOOL* value) override;
  // A mask of 0 names none of the flag bits, so this answer and the next two do not depend on what
  // was set in flags_.
  HRESULT STDMETHODCALLTYPE get_ActiveEdit(VARIANT_BOOL* value) override { return Flag(0, value); }
  HRESULT STDMETHODCALLTYPE get_IsLayer(VARIANT_BOOL* value) override { return Flag(0, value); }
  HRESULT STDMETHODCALLTYPE get_IsLocked(VARIANT_BOOL* value) override { return Flag(0, value); }
  HRESULT STDMETHODCALLTYPE get_xml(BSTR*) override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE get_Open(BSTR* value) override { return Required(open_, value); }
  HRESULT STDMETHODCALLTYPE get_Description(BSTR* value) override { return description_.CopyTo(value); }
  HRESULT STDMETHODCALLTYPE get_IdState(BSTR* value) override { return Required(id_state_, value); }
  HRESULT STDMETHODCALLTYPE get_IdLockState(BSTR*) override { return E_UNEXPECTED; }

  // IZDgmBrowser
  HRESULT STDMETHODCALLTYPE get_FirstParent(IZDgmObject** value) override;
  HRESULT STDMETHODCALLTYPE get_FirstChild(IZDgmObject** value) override;
  // Both directions share one helper and differ only in the sign of the step.
  HRESULT STDMETHODCALLTYPE get_NextSibling(IZDgmObject** value) override { return Sibling(1, value); }
  HRESULT STDMETHODCALLTYPE get_PrevSibling(IZDgmObject** value) override { return Sibling(-1, value); }
  HRESULT STDMETHODCALLTYPE get_NextPartner(IZDgmObject** value) override { return NoObject(value); }
  HRESULT STDMETHODCALLTYPE get_PrevPartner(IZDgmObject** value) override { return NoObject(value); }
  // Each call builds a new collection that refers to the same objects. A caller that walks the
  // children should fetch it once, since asking again in a loop copies the whole list each time.
  HRESULT STDMETHODCALLTYPE get_Children(IZDgmObjects** value) override { return children_.Copy(value); }
  // The index is 0 for an object that was never placed in a list and again after Unlink, so 0
  // alone does not prove that the object is a first child.
  HRESULT STDMETHODCALLTYPE get_ChildIndex(LONG* value) override { return Store(value, child_index_); }
  HRESULT STDMETHODCALLTYPE FindChild(BSTR key, VARIANT_BOOL recursive, IZDgmObject** value) override;

  // IZPoint
  HRESULT STDMETHODCALLTYPE GetPoint(tagPOINT* value) override;
  HRESULT STDMETHODCALLTYPE SetPoint(tagPOINT) override { return E_UNEXPECTED; }

  // IZSize
  HRESULT STDMETHODCALLTYPE get_CX(LONG* value) override { return Coordinate(cx_, value); }
  HRESULT STDMETHODCALLTYPE put_CX(LONG) override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE get_CY(LONG* value) override { return Coordinate(cy_, value); }
  HRESULT STDMETHODCALLTYPE put_CY(LONG) override { return E_UNEXPECTED; }

  // IZHierarchicalInfo
  HRESULT STDMETHODCALLTYPE get_Collapsed(VARIANT_BOOL* value) override { return Flag(kCollapsed, value); }
  HRESULT STDMETHODCALLTYPE put_Collapsed(VARIANT_BOOL) override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE get_Beside(VARIANT_BOOL* value) override { return Flag(kBeside, value); }
  HRESULT STDMETHODCALLTYPE put_Beside(VARIANT_BOOL) override { return E_UNEXPECTED; }

  // IZLayout
  HRESULT STDMETHODCALLTYPE get_ForeColor(OLE_COLOR* value) override { return Colour(fore_color_, value); }
  HRESULT STDMETHODCALLTYPE put_ForeColor(OLE_COLOR) override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE get_Font(IFontDisp** value) override;
  HRESULT STDMETHODCALLTYPE put_Font(IFontDisp*) override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE putref_Font(IFontDisp*) override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE get_Alignment(SHORT* value) override;
  HRESULT STDMETHODCALLTYPE put_Alignment(SHORT) override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE get_FillColor(OLE_COLOR* value) override { return Colour(fill_color_, value); }
  HRESULT STDMETHODCALLTYPE put_FillColor(OLE_COLOR) override { return E_UNEXPECTED; }

  // IZDgmFlows
  HRESULT STDMETHODCALLTYPE get_HasComponent(VARIANT_BOOL* value) override;
  HRESULT STDMETHODCALLTYPE get_InnerFlows(IZDgmObjects** value) override { return inner_flows_.Copy(value); }
  HRESULT STDMETHODCALLTYPE get_OuterFlows(IZDgmObjects** value) override { return outer_flows_.Copy(value); }
  HRESULT STDMETHODCALLTYPE CreateInnerFlow(IZDgmObject*, IZDgmObject*) override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE CreateOuterFlow(IZDgmObject*, IZDgmObject*) override { return E_UNEXPECTED; }

  // IZDgmFlow
  HRESULT STDMETHODCALLTYPE get_Source(IZDgmObject** value) override { return Held(source_, value); }
  HRESULT STDMETHODCALLTYPE get_Target(IZDgmObject** value) override { return Held(target_, value); }
  HRESULT STDMETHODCALLTYPE get_Component(IZDgmObject** value) override { return Held(component_, value); }
  HRESULT STDMETHODCALLTYPE get_Alternate(VARIANT_BOOL* value) override { return Flag(kAlternate, value); }
  HRESULT STDMETHODCALLTYPE put_Alternate(VARIANT_BOOL) override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE get_AlternateText(VARIANT_BOOL* value) override { return Flag(kAlternateText, value); }
  HRESULT STDMETHODCALLTYPE put_AlternateText(VARIANT_BOOL) override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE get_From(BSTR* value) override { return from_.CopyTo(value); }
  HRESULT STDMETHODCALLTYPE get_To(BSTR* value) override { return to_.CopyTo(value); }
  HRESULT STDMETHODCALLTYPE get_Format(ZDgmFlowFormat* value) override {
    // The cast is required, as Store accepts only a value of exactly the out argument's type.
    return Store(value, static_cast<ZDgmFlowFormat>(format_));
  }
  HRESULT STDMETHODCALLTYPE get_Legend(BSTR* value) override { return legend_.CopyTo(value); }
  HRESULT STDMETHODCALLTYPE put_Legend(BSTR) override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE get_TypeLine(ZDgmFlowTypeLine* value) override {
    return Store(value, static_cast<ZDgmFlowTypeLine>(type_line_));
  }
  // Takes effect at once and is seen by the next get_TypeLine. The value is not checked against
  // the enum.
  HRESULT STDMETHODCALLTYPE put_TypeLine(ZDgmFlowTypeLine value) override { return Put(&type_line_, value); }
  HRESULT STDMETHODCALLTYPE get_WidthLine(ZDgmFlowWidthLine* value) override {
    return Store(value, static_cast<ZDgmFlowWidthLine>(width_line_));
  }
  HRESULT STDMETHODCALLTYPE put_WidthLine(ZDgmFlowWidthLine value) override { return Put(&width_line_, value); }
  HRESULT STDMETHODCALLTYPE get_ColorLine(OLE_COLOR* value) override { return Store(value, color_line_); }
  // Assigns directly because Put works on LONG fields and this one is an OLE_COLOR, which is
  // unsigned.
  HRESULT STDMETHODCALLTYPE put_ColorLine(OLE_COLOR value) override {
    color_line_ = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BeginArrow(ZDgmFlowArrow* value) override {
    return Store(value, static_cast<ZDgmFlowArrow>(begin_arrow_));
  }
  HRESULT STDMETHODCALLTYPE put_BeginArrow(ZDgmFlowArrow value) override { return Put(&begin_arrow_, value); }
  HRESULT STDMETHODCALLTYPE get_EndArrow(ZDgmFlowArrow* value) override {
    return Store(value, static_cast<ZDgmFlowArrow>(end_arrow_));
  }
  HRESULT STDMETHODCALLTYPE put_EndArrow(ZDgmFlowArrow value) override { return Put(&end_arrow_, value); }

  // IZDgmResponsible
  HRESULT STDMETHODCALLTYPE get_Responsibles(IZDgmObjects** value) override { return responsibles_.Copy(value); }

  // IZDgmObjectReset
  void STDMETHODCALLTYPE ResetContents() override;
  void STDMETHODCALLTYPE Unlink(const DgmObjectList* list) override {
    // The null test is needed because home_list_ is null too for an object without a home list.
    // Without it a null argument would match, and an object that has a parent but no list would
    // lose that parent.
    if (!list || list != home_list_) return;
    home_list_ = nullptr;
    parent_ = nullptr;
    // Goes back to its start value, because an index into a list that is no longer known would
    // mean nothing.
    child_index_ = 0;
  }

 private:
  // Both arguments deduce T, so a LONG field and an enum out argument do not compile together
  // until the getter casts the field. A null out argument gives E_POINTER and nothing is written.
  template <class T>
  static HRESULT Store(T* out, T value) {
    if (!out) return E_POINTER;
    *out = value;
    return S_OK;
  }
  // Accepts any type that converts to LONG, which lets the four enum setters share it. It cannot
  // fail, so those setters always return S_OK.
  template <class T>
  static HRESULT Put(LONG* field, T value) {
    *field = static_cast<LONG>(value);
    return S_OK;
  }
  static HRESULT Required(const Bstr& text, BSTR* value);
  static HRESULT NoObject(IZDgmObject** value);
  static HRESULT Held(const ComPtr<IZDgmObject>& object, IZDgmObject** value);
  static HRESULT Coordinate(LONG field, LONG* value);
  static HRESULT Colour(OLE_COLOR field, OLE_COLOR* value);
  HRESULT Flag(uint8_t bit, VARIANT_BOOL* value) const;
  HRESULT Sibling(LONG step, IZDgmObject** value);
  bool Answers(REFIID riid) const;

  // Means a position only while home_list_ is set; Unlink resets the two together.
  LONG child_index_ = 0;
  // Neither keeps anything alive: a child does not own its parent, nor its home list.
  CZDgmObject* parent_ = nullptr;
  DgmObjectList* home_list_ = nullptr;
};

// Holds the texts and grid flags of a diagram and owns its root objects through roots_. The model
// cannot be edited through its interfaces: the property setters and the workspace, reload, flush,
// abort and lock calls all answer E_UNEXPECTED.
class CZDiagram final : public ComObject<CZDiagram, IZDiagram, IZDiagramLayout> {
 public:
  // Releasing the roots alone would not be enough, because objects can own each other through flow
  // ends and lists. The resets empty them first. An object that a user still holds survives this
  // with its key and geometry but without its texts and children.
  ~CZDiagram() override { roots_.ClearWithResets(); }

  /// Answers IZDiagramLayout only when the document held a layout.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
  using IUnknown::QueryInterface;

  // name_ answers both the default property and Name, so the two cannot differ.
  Bstr name_, open_, state_;
  // Must be settled before the diagram is handed out: COM expects an object to give the same
  // answer each time it is asked for an interface, and this flag decides about IZDiagramLayout.
  bool has_layout_ = false;
  bool show_grid_ = false, horizontal_grid_ = false, vertical_grid_ = false;
  bool fill_first_column_ = false, fill_first_row_ = false;
  // The only list the diagram holds itself; deeper objects are reached through the children of
  // these roots.
  DgmObjectList roots_;

  // IZDiagram
  HRESULT STDMETHODCALLTYPE get__Default(BSTR* value) override { return name_.CopyTo(value); }
  // The out argument is left untouched, so a caller must not read it after this failure.
  HRESULT STDMETHODCALLTYPE get_Workspace(IZWorkspace**) override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE putref_Workspace(IZWorkspace*) override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE get_Open(BSTR* value) override { return open_.CopyTo(value); }
  HRESULT STDMETHODCALLTYPE get_Name(BSTR* value) override { return name_.CopyTo(value); }
  HRESULT STDMETHODCALLTYPE get_State(BSTR* value) override { return state_.CopyTo(value); }
  HRESULT STDMETHODCALLTYPE get_Root(IZDgmObject** value) override;
  HRESULT STDMETHODCALLTYPE CreateFromObject(IZObject*, IZObjects*, IZQLItem*) override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE ReLoad() override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE Clone(IZDiagram** value) override;
  HRESULT STDMETHODCALLTYPE Close() override;
  HRESULT STDMETHODCALLTYPE Flush() override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE Abort() override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE DiagramLock(LONG, LONG*, LONG*) override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE DiagramUnlock(LONG) override { return E_UNEXPECTED; }

  // IZDiagramLayout
  HRESULT STDMETHODCALLTYPE get_ShowGrid(VARIANT_BOOL* value) override { return Layout(show_grid_, value); }
  HRESULT STDMETHODCALLTYPE put_ShowGrid(VARIANT_BOOL) override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE get_HorizontalGrid(VARIANT_BOOL* value) override {
    return Layout(horizontal_grid_, value);
  }
  HRESULT STDMETHODCALLTYPE put_HorizontalGrid(VARIANT_BOOL) override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE get_VerticalGrid(VARIANT_BOOL* value) override { return Layout(vertical_grid_, value); }
  HRESULT STDMETHODCALLTYPE put_VerticalGrid(VARIANT_BOOL) override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE get_FillFirstColumn(VARIANT_BOOL* value) override {
    return Layout(fill_first_column_, value);
  }
  HRESULT STDMETHODCALLTYPE put_FillFirstColumn(VARIANT_BOOL) override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE get_FillFirstRow(VARIANT_BOOL* value) override { return Layout(fill_first_row_, value); }
  HRESULT STDMETHODCALLTYPE put_FillFirstRow(VARIANT_BOOL) override { return E_UNEXPECTED; }

 private:
  // A VARIANT_BOOL is -1 for true and not 1, so a bool field has to be converted before it goes to
  // a COM caller.
  HRESULT Layout(bool field, VARIANT_BOOL* value) const;
};
