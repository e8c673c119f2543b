// The nodes of the Table diagram: the table node over the table object, whose content is a
// table document (ZXMLTable), one row node (a list node) per row, and one cell node per cell.
// A cell shows free text, or the object at the child end of the ".rinvoke" relation its "ZID"
// names. Every change is written back at once as the table object's new content through the
// workspace.
#pragma once

#include <memory>

#include "diagrams/src/dgm_node.h"
#include "interfaces/zxmldgm/zdgm_table.h"

namespace zelvo::zdiagram {

/// 0xC1000023: a cell takes one object, and only while it holds none.
constexpr HRESULT ZDGM_E_CELL_TAKEN = static_cast<HRESULT>(0xC1000023u);

/// What the table node and its cells share: the table document, the table object and its
/// content, and the shape the cells were made for.
struct TableGrid {
  ComPtr<IZXMLTable> table;
  ComPtr<IZObject> table_object;
  ComPtr<IZDgmSourcePrivate> content;
  /// Counts the changes of shape: a cell made before the last one no longer names its cell.
  uint32_t shape = 0;
  /// False for content that could not be read as a table, which no change may overwrite.
  bool writable = true;

  /// Saves the table and gives it to the table object as its content; a table without
  /// document is written as an empty TABLE document.
  [[nodiscard]] HRESULT WriteBack();
};

class CZDgmTableNode final : public CZDgmNode<CZDgmTableNode, IZDgmTable> {
 public:
  HRESULT FinalConstruct();

  /// Reads the table object's content and makes the rows and cells. Without content the table
  /// is empty; content that is no table document gives no rows and a grid that refuses every
  /// change. Any other failure is returned.
  [[nodiscard]] HRESULT Init(IZObject* table_object, IZDgmSourcePrivate* content);

  HRESULT STDMETHODCALLTYPE get_UserObject(IZObject** value) override;
  HRESULT STDMETHODCALLTYPE SortObjects(IZDgmObjects* objects, LONG where) override;
  HRESULT STDMETHODCALLTYPE GetChildClasses(IZObjects** value) override;
  HRESULT STDMETHODCALLTYPE GetRelationClasses(IZObjects** value) override;

  /// E_UNEXPECTED for a grid whose content could not be read.
  HRESULT STDMETHODCALLTYPE InsertCells(LONG row, LONG rows, LONG column, LONG columns) override;
  HRESULT STDMETHODCALLTYPE DeleteCells(LONG row, LONG rows, LONG column, LONG columns) override;

 private:
  template <class Change>
  HRESULT ChangeShape(Change&& change);

  std::shared_ptr<TableGrid> grid_ = std::make_shared<TableGrid>();
};

/// A cell of the grid. Changes of a cell made before the last InsertCells or DeleteCells of
/// its table node, or of a grid that could not be read, are refused with E_UNEXPECTED.
class CZDgmTableCellNode final
    : public CZDgmNode<CZDgmTableCellNode, IZLayout, IZSize, IZPoint> {
 public:
  /// objects is the content's collection, in which the cell's "ZID" is looked up.
  [[nodiscard]] HRESULT Init(IZDgmObject* row_node, IZDgmObjects* row_cells, LONG row, LONG column,
                             std::shared_ptr<TableGrid> grid, IZObjects* objects);

  /// The cell's text without object, else the shown object's name.
  HRESULT STDMETHODCALLTYPE get_Text(BSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_Text(BSTR value) override;
  HRESULT STDMETHODCALLTYPE get_Key(BSTR* value) override;
  /// The child of the cell's relation; E_FAIL without object.
  HRESULT STDMETHODCALLTYPE get_UserObject(IZObject** value) override;
  HRESULT STDMETHODCALLTYPE get_Multiline(VARIANT_BOOL* value) override;
  HRESULT STDMETHODCALLTYPE get_ReadOnly(VARIANT_BOOL* value) override;

  // IZDgmNode
  HRESULT STDMETHODCALLTYPE InsertObjects(IZDgmObjects* objects, IZDgmObject* position, LONG where) override;
  HRESULT STDMETHODCALLTYPE MoveObjects(IZDgmObjects* objects, IZDgmObject* position, LONG where) override;
  HRESULT STDMETHODCALLTYPE DeleteObject() override;
  HRESULT STDMETHODCALLTYPE GetChildClasses(IZObjects** value) override;
  HRESULT STDMETHODCALLTYPE GetRelationClasses(IZObjects** value) override;

  // IZLayout
  HRESULT STDMETHODCALLTYPE get_ForeColor(OLE_COLOR* value) override;
  HRESULT STDMETHODCALLTYPE put_ForeColor(OLE_COLOR value) override;
  /// Arial 8 regular unless the cell holds all six font attributes in readable form.
  HRESULT STDMETHODCALLTYPE get_Font(IFontDisp** value) override;
  HRESULT STDMETHODCALLTYPE put_Font(IFontDisp* value) override;
  HRESULT STDMETHODCALLTYPE putref_Font(IFontDisp* value) override;
  HRESULT STDMETHODCALLTYPE get_Alignment(SHORT* value) override;
  HRESULT STDMETHODCALLTYPE put_Alignment(SHORT value) override;
  HRESULT STDMETHODCALLTYPE get_FillColor(OLE_COLOR* value) override;
  HRESULT STDMETHODCALLTYPE put_FillColor(OLE_COLOR value) override;

  // IZSize
  HRESULT STDMETHODCALLTYPE get_CX(LONG* value) override;
  HRESULT STDMETHODCALLTYPE put_CX(LONG value) override;
  HRESULT STDMETHODCALLTYPE get_CY(LONG* value) override;
  HRESULT STDMETHODCALLTYPE put_CY(LONG value) override;

  // IZPoint
  /// The cell's span, kept inside the grid.
  HRESULT STDMETHODCALLTYPE GetPoint(tagPOINT* value) override;
  /// Sets the span (x cut to the row); the cells a wider span newly covers are emptied.
  HRESULT STDMETHODCALLTYPE SetPoint(tagPOINT value) override;

 private:
  /// E_UNEXPECTED when the cell may not be changed (see the class).
  HRESULT CanChange() const;
  /// The number of cells of the cell's row.
  LONG RowCells() const;
  HRESULT SetNumber(const char16_t* name, int64_t value);
  /// Replaces the cell's free text and writes the table back.
  HRESULT WriteText(BSTR text);

  std::shared_ptr<TableGrid> grid_;
  LONG row_ = 0;
  uint32_t shape_ = 0;
};

/// The root of a Table diagram over table_object.
[[nodiscard]] HRESULT BuildTableRoot(IZObject* table_object, IZDgmSourcePrivate* content, ComPtr<IZDgmObject>* root);

}  // namespace zelvo::zdiagram
