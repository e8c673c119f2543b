// ZXMLTable: a table of cells kept as an XML document whose top-level TABLE element holds TR
// rows of TD cells; each cell has named attributes and a text.
#pragma once

#include <vector>

#include "interfaces/zxmldgm/zxmldgm.h"
#include "platform/com/com_object.h"
#include "platform/com/com_ptr.h"
#include "platform/xml/dom.h"

/// Rows and columns are 0-based. The row table (rows, and the cells of each row) is read from
/// the document by Load and read again after every Insert and Delete, so the counts and the
/// cell operations always describe the document as it is. The column count is the number of
/// cells of the last row; a cell exists when its row has a cell at that column and the
/// column is below the column count. No operation but Delete sets error information.
class CZXMLTable final : public ComObject<CZXMLTable, IZXMLTable> {
 public:
  static constexpr bool kAggregatable = true;
  static constexpr bool kFreeThreadedMarshaler = true;
  static HRESULT CreateObject(IUnknown* outer, REFIID riid, void** out) {
    return CreateInstance(outer, riid, out);
  }

  /// E_INVALIDARG for null. Drops the current document, then reads the stream (no DTD fetched,
  /// no external entity resolved); a document that does not parse answers E_FAIL and leaves
  /// the table as a new one, without document. The first element named TABLE (any case) in
  /// document order is the table, be it the document element or inside it; without one the
  /// document is kept and the table has no rows.
  HRESULT STDMETHODCALLTYPE Load(IStream* stream) override;
  /// Null and S_OK without document; otherwise a new memory stream holding the document,
  /// positioned at its start.
  HRESULT STDMETHODCALLTYPE Save(IStream** stream) override;
  HRESULT STDMETHODCALLTYPE GetRows(LONG* rows) override;
  HRESULT STDMETHODCALLTYPE GetColumns(LONG* columns) override;
  /// Inserts rows rows of columns + new columns cells before row `row` (at the end when row is
  /// the row count), and columns new cells before column `column` of every existing row.
  /// Without a table element a new document with an empty TABLE is made first (row and column
  /// must then be 0). E_INVALIDARG for negative counts or positions out of 0..count;
  /// E_OUTOFMEMORY, with nothing changed, when the table would gain more than kMaxNewCells.
  HRESULT STDMETHODCALLTYPE Insert(LONG row, LONG rows, LONG column, LONG columns) override;
  /// Removes rows row .. row + rows - 1 (as many as there are) and, from the other rows, the
  /// cells column .. column + columns - 1. Removing every row, or every column of a table that
  /// has columns, drops the document. Without document raises 0xC0400004.
  HRESULT STDMETHODCALLTYPE Delete(LONG row, LONG rows, LONG column, LONG columns) override;
  /// E_INVALIDARG for a cell that does not exist; E_FAIL when the cell has no such attribute.
  HRESULT STDMETHODCALLTYPE GetAttribute(LONG row, LONG column, BSTR attribute, VARIANT* value) override;
  /// The value is written as text.
  HRESULT STDMETHODCALLTYPE SetAttribute(LONG row, LONG column, BSTR attribute, VARIANT value) override;
  HRESULT STDMETHODCALLTYPE GetText(LONG row, LONG column, BSTR* text) override;
  /// Replaces the cell's content by the text.
  HRESULT STDMETHODCALLTYPE SetText(LONG row, LONG column, BSTR text) override;
  /// The first cell, row by row and column by column, whose attribute equals value without
  /// regard to case, symbols and width (accents count), under the invariant locale. E_FAIL,
  /// with the out arguments unchanged, when no cell matches.
  HRESULT STDMETHODCALLTYPE FindCell(BSTR attribute, VARIANT value, LONG* row, LONG* column) override;

  /// The most cells one Insert adds.
  static constexpr int64_t kMaxNewCells = int64_t{1} << 20;

 private:
  struct Row {
    ComPtr<IXMLDOMNode> element;
    std::vector<ComPtr<IXMLDOMElement>> cells;
  };

  /// The table as new: no document, no rows, no columns.
  void Drop();
  /// A new document object set up for untrusted input, replacing the current one.
  HRESULT NewDocument();
  /// Reads the row table from the table element.
  HRESULT ReadRows();
  /// The cell, or null when it does not exist.
  IXMLDOMElement* Cell(LONG row, LONG column) const;

  ComPtr<IXMLDOMDocument2> document_;
  ComPtr<IXMLDOMNode> table_;
  std::vector<Row> rows_;
  LONG columns_ = 0;
};
