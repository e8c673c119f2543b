// The private interfaces between the view controls and the graphic frames. A view control
// creates one frame, places the diagram's objects into it and from then on draws, hit-tests,
// selects and edits through these interfaces; inside the frames library the same interfaces
// join the frame, its grid, its element factory, its collections, its tree and the graphic
// elements themselves. No type library describes them: both sides compile this header, and the
// order of the members below is the order of their slots.
//
// Conventions: coordinates are logical units of the device context the view draws into;
// rectangles include left and top and exclude right and bottom. A predicate answers twice,
// through its optional out argument and as S_OK (true) or S_FALSE (false). A lookup that finds
// nothing answers S_FALSE with a null out pointer, never an error; callers test == S_OK.
// Interfaces handed out carry a reference for the caller. Null out pointers give E_POINTER.
#pragma once

#include "interfaces/zxmldgm/zxmldgm.h"
#include "platform/com/color.h"
#include "platform/com/font.h"
#include "platform/com/unknown.h"
#include "platform/ui/ui_types.h"

struct IZGraphicObject;
struct IZGraphicObjects;
struct IZPointList;

// Draw modes: the second argument of every Draw.
/// Bit 0: printing (no selection inversion, no drop marks, no background fills of labels).
constexpr LONG ZDRAW_PRINTING = 0x1;
/// A node box drawn as selected, whatever its selection.
constexpr LONG ZDRAW_SELECTED = 0x1002;
/// A label drawn in the hot state (blue, underlined) for that one drawing.
constexpr LONG ZDRAW_HOT = 0x2002;
/// A node box drawn as unselected, whatever its selection.
constexpr LONG ZDRAW_UNSELECTED = 0x1;

/// Layers of a frame as HitTest names them; any other number is layer 1.
constexpr LONG ZLAYER_MAIN = 1;
constexpr LONG ZLAYER_SECOND = 2;
constexpr LONG ZLAYER_LINKED = 3;
constexpr LONG ZLAYER_DROPMARKS = 4;

/// View styles (ZViewStyles).
constexpr LONG ZVIEWSTYLE_SMALL = 1;
constexpr LONG ZVIEWSTYLE_LARGE = 2;
constexpr LONG ZVIEWSTYLE_SHAPE = 3;

/// A frame: the graphic objects of one view in layers over a grid of cells.
struct IZFrame : IUnknown {
  /// Measures the cell size for the current style.
  virtual HRESULT STDMETHODCALLTYPE MeasureCells(HDC dc) = 0;
  /// The view style; a new frame has ZVIEWSTYLE_SHAPE.
  virtual HRESULT STDMETHODCALLTYPE get_Style(LONG* style) = 0;
  /// Takes effect at the next MeasureCells, InsertObject and Rebuild.
  virtual HRESULT STDMETHODCALLTYPE put_Style(LONG style) = 0;
  /// A new collection of the selected objects of layer 1, in layer order.
  virtual HRESULT STDMETHODCALLTYPE get_Selection(IZGraphicObjects** selection) = 0;
  /// The first object of the layer hit at the point; S_FALSE when none.
  virtual HRESULT STDMETHODCALLTYPE HitTest(LONG layer, POINT* point, LONG mask, IZGraphicObject** hit) = 0;
  /// Creates (does not add) the graphic object of a diagram object in a grid cell.
  virtual HRESULT STDMETHODCALLTYPE InsertObject(HDC dc, LONG style, LONG column, LONG row, IZDgmObject* object,
                                                 VARIANT_BOOL with_icons, LONG flags,
                                                 IZGraphicObject** created) = 0;
  /// A new empty collection.
  virtual HRESULT STDMETHODCALLTYPE CreateObjects(IZGraphicObjects** objects) = 0;
  /// The largest right edge and the largest bottom edge of the objects added so far.
  virtual HRESULT STDMETHODCALLTYPE GetExtent(SIZE* extent) = 0;
  /// The layer-2 collection itself, not a copy.
  virtual HRESULT STDMETHODCALLTYPE get_Layer2(IZGraphicObjects** layer) = 0;
  /// Rebuilds the drop marks from the drawn objects; always S_OK.
  virtual HRESULT STDMETHODCALLTYPE Rebuild() = 0;
  /// One drop mark before (flag 0x10000000) or after (0x20000000) from, added to layer 4.
  virtual HRESULT STDMETHODCALLTYPE AddDropMark(IZDgmObject* object, IZGraphicObject* from, IZGraphicObject* to,
                                                LONG flags) = 0;
};
ZELVO_IID(IZFrame, "70D48B7B-F8CE-467F-9212-5799462C9482");

/// An ordered collection of graphic objects.
struct IZGraphicObjects : IUnknown {
  /// Draws every object in order.
  virtual HRESULT STDMETHODCALLTYPE Draw(HDC dc, LONG mode) = 0;
  /// Releases every object.
  virtual HRESULT STDMETHODCALLTYPE Clear() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Count(LONG* count) = 0;
  /// S_FALSE (and null) for an index that is negative or not below the count.
  virtual HRESULT STDMETHODCALLTYPE Item(LONG index, IZGraphicObject** object) = 0;
  /// A new diagram object collection of the items' diagram objects, each once.
  virtual HRESULT STDMETHODCALLTYPE get_DgmObjects(IZDgmObjects** objects) = 0;
  /// Appends; E_INVALIDARG for null.
  virtual HRESULT STDMETHODCALLTYPE Add(IZGraphicObject* object) = 0;
  /// Adds every item of other in order; a null collection adds nothing.
  virtual HRESULT STDMETHODCALLTYPE AddObjects(IZGraphicObjects* other) = 0;
  virtual HRESULT STDMETHODCALLTYPE SelectAll() = 0;
  virtual HRESULT STDMETHODCALLTYPE UnselectAll() = 0;
  /// The first object whose own hit test answers S_OK; S_FALSE when none.
  virtual HRESULT STDMETHODCALLTYPE HitTest(POINT* point, LONG mask, IZGraphicObject** hit) = 0;
  /// A new collection of everything the objects' rectangle tests answer (S_OK when empty too).
  virtual HRESULT STDMETHODCALLTYPE HitTestRect(RECT* rect, LONG mask, IZGraphicObjects** hits) = 0;
};
ZELVO_IID(IZGraphicObjects, "68CDA131-B87D-11D3-BF23-000021A36794");

/// A graphic object: a rectangle, a flags word, a selection and usually one diagram object.
struct IZGraphicObject : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Draw(HDC dc, LONG mode) = 0;
  /// The diagram object shown; null (S_FALSE) when none.
  virtual HRESULT STDMETHODCALLTYPE get_DgmObject(IZDgmObject** object) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Flags(LONG* flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRect(RECT* rect) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetRect(RECT* rect) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Selected(VARIANT_BOOL* selected) = 0;
  /// Takes effect only on a selectable object (flag 0x2); otherwise ignored, S_OK.
  virtual HRESULT STDMETHODCALLTYPE put_Selected(VARIANT_BOOL selected) = 0;
  virtual HRESULT STDMETHODCALLTYPE ToggleSelected() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFont(HDC dc, IFont** font) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTextColor(HDC dc, COLORREF* color) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetBackColor(HDC dc, COLORREF* color) = 0;
  /// Predicate: the flags word shares a bit with mask.
  virtual HRESULT STDMETHODCALLTYPE TestFlags(LONG mask, VARIANT_BOOL* result) = 0;
};
ZELVO_IID(IZGraphicObject, "D972F5B1-B879-11D3-BF23-000021A36794");

/// Hit tests of one graphic object.
struct IZHitTest : IUnknown {
  /// S_OK with the object that answers for the hit; S_FALSE when the mask does not match or
  /// the point misses.
  virtual HRESULT STDMETHODCALLTYPE HitTest(POINT* point, LONG mask, IZGraphicObject** hit) = 0;
  /// S_OK with a new collection of the objects the rectangle touches; S_FALSE when none.
  virtual HRESULT STDMETHODCALLTYPE HitTestRect(RECT* rect, LONG mask, IZGraphicObjects** hits) = 0;
};
ZELVO_IID(IZHitTest, "C9FDBE45-5E5F-4097-85CB-CFBA86C8A5F2");

/// A second object tied to this one, drawn after it (a node's expander box).
struct IZGraphicLink : IUnknown {
  /// S_FALSE when there is none.
  virtual HRESULT STDMETHODCALLTYPE get_Link(IZGraphicObject** link) = 0;
  /// Replaces the link; null clears it.
  virtual HRESULT STDMETHODCALLTYPE putref_Link(IZGraphicObject* link) = 0;
};
ZELVO_IID(IZGraphicLink, "2F30244E-A417-4196-93D2-C02F76DAD511");

/// Editing an object's label in place.
struct IZInPlaceEdit : IUnknown {
  /// Opens an edit box over the label in the window of the device context.
  virtual HRESULT STDMETHODCALLTYPE BeginEdit(HDC dc) = 0;
  /// Closes the edit box and writes the text back; S_OK when nothing was open.
  virtual HRESULT STDMETHODCALLTYPE EndEdit() = 0;
  /// Predicate: an edit box is open.
  virtual HRESULT STDMETHODCALLTYPE get_Editing(VARIANT_BOOL* editing) = 0;
};
ZELVO_IID(IZInPlaceEdit, "F4C0E661-10A4-11D4-BF7F-000021A36794");

/// The window class of an in-place editor's box: a child of the window it edits in, which moves
/// it when it scrolls what lies under it. A box moved wholly out of that window's client area
/// cancels its edit.
constexpr char16_t ZINPLACEEDIT_BOX_CLASS[] = u"ZGraphicInPlaceEditor";

/// How an edit ended, told to the window the box was in as it closes: WM_COMMAND with the code
/// in the high word of wparam (the low word 0) and the closed box's handle in lparam. The
/// keyboard focus, when the box had it, is back in that window by then. A box that refuses its
/// text (an empty name, a failed write) stays open and tells nothing.
/// The new text was written and flushed.
constexpr WORD ZIPEN_WRITTEN = 1;
/// The box closed with nothing written: the text was left as it was, the flush failed (its
/// error is shown), or the object takes no text.
constexpr WORD ZIPEN_UNCHANGED = 2;
/// The edit was cancelled: Esc, or the box scrolled out of sight.
constexpr WORD ZIPEN_CANCELLED = 3;

/// A node of a diagram drawn as a box.
struct IZGraphicNode : IUnknown {
  /// The node's icon object, whose rectangle anchors tree connectors; E_FAIL without one.
  virtual HRESULT STDMETHODCALLTYPE get_Anchor(IZGraphicObject** anchor) = 0;
};
ZELVO_IID(IZGraphicNode, "26D474CB-8BE3-44F4-8795-B8DCE0E04710");

/// The grid of cells a frame places its objects in.
struct IZGrid : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Draw(HDC dc, LONG mode) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetOrigin(POINT* origin) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetOrigin(POINT* origin) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Columns(LONG* columns) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Columns(LONG columns) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Rows(LONG* rows) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Rows(LONG rows) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Visible(VARIANT_BOOL* visible) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Visible(VARIANT_BOOL visible) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_VerticalLines(VARIANT_BOOL* lines) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_VerticalLines(VARIANT_BOOL lines) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_HorizontalLines(VARIANT_BOOL* lines) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_HorizontalLines(VARIANT_BOOL lines) = 0;
  /// The pen style of the lines.
  virtual HRESULT STDMETHODCALLTYPE put_LineMode(LONG pen_style) = 0;
  virtual HRESULT STDMETHODCALLTYPE CellRect(LONG column, LONG row, RECT* rect) = 0;
  /// Either out may be null.
  virtual HRESULT STDMETHODCALLTYPE CellFromPoint(POINT* point, LONG* column, LONG* row) = 0;
  virtual HRESULT STDMETHODCALLTYPE CellRangeFromRect(RECT* rect, LONG* column1, LONG* row1, LONG* column2,
                                                      LONG* row2) = 0;
  virtual HRESULT STDMETHODCALLTYPE ObjectRect(LONG column, LONG row, RECT* rect) = 0;
  virtual HRESULT STDMETHODCALLTYPE MeasureCells(HDC dc, LONG style) = 0;
  /// cell holds (column, row).
  virtual HRESULT STDMETHODCALLTYPE CreateCellFill(POINT* cell, OLE_COLOR color, VARIANT_BOOL whole_row,
                                                   VARIANT_BOOL whole_column) = 0;
  virtual HRESULT STDMETHODCALLTYPE ClearCellFills() = 0;
};
ZELVO_IID(IZGrid, "8516A982-D4E2-11D3-BF3C-000021A36794");

/// The size of a grid's cells.
struct IZCellSize : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_CellSize(SIZE* size) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_CellSize(SIZE* size) = 0;
};
ZELVO_IID(IZCellSize, "6C4C07DC-6E62-4C2F-909A-88712871BFB5");

/// The maker of graphic elements. Every creator answers the new element through its last
/// argument: E_POINTER when that is null, E_OUTOFMEMORY when the element cannot be made.
struct IZGraphicFactory : IUnknown {
  /// An edit region (flag 0x10000), a flow connector (a flow with flags exactly 0x1210000A),
  /// a flow item (any other flow) or a node box.
  virtual HRESULT STDMETHODCALLTYPE CreateObject(HDC dc, LONG style, RECT* rect, IZDgmObject* object,
                                                 VARIANT_BOOL with_icons, LONG flags, IZGraphicObject** created) = 0;
  /// icon may be null: the class icon of the object.
  virtual HRESULT STDMETHODCALLTYPE CreateIcon(HICON icon, POINT* top_left, IZDgmObject* object, LONG flags,
                                               IZGraphicObject** created) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateLabel(HDC dc, RECT* rect, IZDgmObject* object, LONG flags,
                                                IZGraphicObject** created) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateText(HDC dc, RECT* rect, BSTR text, IZLayout* default_layout, LONG flags,
                                               IZGraphicObject** created) = 0;
  /// An arrow head in the style of the flow's end arrow; direction is a direction code.
  virtual HRESULT STDMETHODCALLTYPE CreateEndArrow(POINT* tip, IZDgmObject* flow, LONG direction,
                                                   IZGraphicObject** created) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateBeginArrow(POINT* tip, IZDgmObject* flow, LONG direction,
                                                     IZGraphicObject** created) = 0;
  /// The plus/minus box of a tree node, with its line to the node.
  virtual HRESULT STDMETHODCALLTYPE CreateExpander(POINT* centre, IZGraphicObject* node, IZDgmObject* object,
                                                   LONG flags, IZGraphicObject** created) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreatePolyline(IZPointList* points, IZDgmObject* object, LONG flags,
                                                   IZGraphicObject** created) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateFrameRect(RECT* rect, IZDgmObject* object, LONG flags,
                                                    IZGraphicObject** created) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateForbiddenMark(RECT* rect, IZDgmObject* object, LONG flags,
                                                        IZGraphicObject** created) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateSpacer(RECT* rect, IZGraphicObject** created) = 0;
  /// E_FAIL for a null target.
  virtual HRESULT STDMETHODCALLTYPE CreateGrip(RECT* rect, IZGraphicObject* target, LONG flags,
                                               IZGraphicObject** created) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateDropMark(RECT* rect, IZDgmObject* object, LONG flags,
                                                   IZGraphicObject** created) = 0;
  /// cell holds (column, row).
  virtual HRESULT STDMETHODCALLTYPE CreateCellFill(POINT* cell, SIZE* cell_size, OLE_COLOR color,
                                                   VARIANT_BOOL whole_row, VARIANT_BOOL whole_column,
                                                   IZGraphicObject** created) = 0;
};
ZELVO_IID(IZGraphicFactory, "E81EA973-1B7D-11D4-BF8B-000021A36794");

/// Where a text element made by IZDeferredText reads its text.
struct IZTextSource : IUnknown {
  /// The text under key (a null text is an empty one). A failure leaves the element blank: it
  /// then draws nothing.
  virtual HRESULT STDMETHODCALLTYPE GetText(LONG key, BSTR* text) = 0;
};
ZELVO_IID(IZTextSource, "1FA78AF2-DC08-424D-BEA0-810D4A3DC69F");

/// The graphic factory's rows of text cells whose texts are read when they are first drawn, so
/// that a view of many rows reads the texts of the rows shown only, with one element a row.
struct IZDeferredText : IUnknown {
  /// One element for count text cells: cell i lies in cells[i] and shows the text that source
  /// answers for keys[i] (a failure leaves that cell blank: it draws nothing). Each cell draws
  /// as IZGraphicFactory::CreateText's element with these flags and layout would; its text is
  /// read when the cell is first drawn, and kept. E_INVALIDARG for no cells or more than 1024,
  /// null arrays or source, or flags that fit a text to its size.
  virtual HRESULT STDMETHODCALLTYPE CreateTextRow(HDC dc, LONG count, const RECT* cells, const LONG* keys,
                                                  IZTextSource* source, IZLayout* default_layout, LONG flags,
                                                  IZGraphicObject** created) = 0;
};
ZELVO_IID(IZDeferredText, "29023EB0-20CA-4ACC-BEE5-AF3690913529");

/// A tree of graphic objects. Queries answer S_FALSE when the object is not in the tree (and,
/// for GetNext and GetPrevious, when there is no such object), S_OK with null when it is in the
/// tree without such a relative.
struct IZGraphicTree : IUnknown {
  /// parent null makes a root.
  virtual HRESULT STDMETHODCALLTYPE AddChild(IZGraphicObject* parent, IZGraphicObject* child) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Roots(IZGraphicObjects** roots) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetParent(IZGraphicObject* object, IZGraphicObject** parent) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFirstChild(IZGraphicObject* object, IZGraphicObject** child) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetLastChild(IZGraphicObject* object, IZGraphicObject** child) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetNextSibling(IZGraphicObject* object, IZGraphicObject** sibling) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPrevSibling(IZGraphicObject* object, IZGraphicObject** sibling) = 0;
  /// The first child, else the next sibling, else the parent's next sibling.
  virtual HRESULT STDMETHODCALLTYPE GetNext(IZGraphicObject* object, IZGraphicObject** next) = 0;
  /// The previous sibling, else the parent.
  virtual HRESULT STDMETHODCALLTYPE GetPrevious(IZGraphicObject* object, IZGraphicObject** previous) = 0;
};
ZELVO_IID(IZGraphicTree, "9728FF31-1C7C-11D4-BF8C-000021A36794");

/// The two header frames of a matrix frame.
struct IZMatrixFrame : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_ColumnHeader(IZFrame** header) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_RowHeader(IZFrame** header) = 0;
};
ZELVO_IID(IZMatrixFrame, "63E151FA-1EF5-4C72-9EE9-D40279009836");

/// Ordered (x, y) pairs.
struct IZPointList : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Add(LONG x, LONG y) = 0;
  virtual HRESULT STDMETHODCALLTYPE Clear() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Count(LONG* count) = 0;
  /// S_FALSE for an index out of range.
  virtual HRESULT STDMETHODCALLTYPE Item(LONG index, LONG* x, LONG* y) = 0;
  virtual HRESULT STDMETHODCALLTYPE Clone(IZPointList** clone) = 0;
};
ZELVO_IID(IZPointList, "A223BA51-B9FA-11D3-BF25-000021A36794");
