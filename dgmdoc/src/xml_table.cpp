/*
 * Keeps a table of TR and TD elements inside a DOM document and lets callers reshape it and read,
 * change and find cells by row and column. The DOM holds the content; rows_ and columns_ are an
 * index over it that ReadRows rebuilds after Load, Insert and Delete. Cell access goes through
 * that index, so any change to the structure has to be followed by ReadRows. Load or an Insert at
 * 0, 0 brings a document into being, and Drop clears document, table and index together.
 */
#include "dgmdoc/src/xml_table.h"

#include <algorithm>
#include <limits>

#include "common/shared/zshared.h"
#include "dgmdoc/src/xml_dgm_internal.h"
#include "platform/sys/locale.h"

namespace {

/// FindCell's comparison: without regard to case, symbols and width; accents count.
constexpr ULONG kFindFlags = NORM_IGNORECASE | NORM_IGNORESYMBOLS | NORM_IGNOREWIDTH;

/// A new element named name, appended to parent (when given) or inserted before reference.
HRESULT AddElement(IXMLDOMDocument* document, const Bstr& name, IXMLDOMNode* parent, IXMLDOMNode* reference,
                   ComPtr<IXMLDOMElement>* added = nullptr) {
  ComPtr<IXMLDOMElement> element;
  HRESULT hr = document->createElement(name.Get(), element.Out());
  if (FAILED(hr)) return hr;
  // Parent is needed in both cases, and reference must be one of its children. Without a reference
  // the element goes last.
  if (reference)
    hr = parent->insertBefore(element.Get(), Variant(static_cast<IUnknown*>(reference)), nullptr);
  else
    hr = parent->appendChild(element.Get(), nullptr);
  if (FAILED(hr)) return hr;
  // Set only after the element is in place, so on failure the caller's pointer keeps what it had.
  if (added) *added = std::move(element);
  return S_OK;
}

/// The first element named TABLE (any case) in document order, the document element included;
/// null when there is none. The walk is iterative, so a deep document cannot exhaust the stack.
HRESULT FindTable(IXMLDOMNode* document, ComPtr<IXMLDOMNode>* table) {
  ComPtr<IXMLDOMNode> node;
  HRESULT hr = document->get_firstChild(node.Out());
  if (FAILED(hr)) return hr;
  // Counts the levels below the document's own children and tells the climb where to stop.
  size_t depth = 0;
  while (node) {
    DOMNodeType type = NODE_INVALID;
    hr = node->get_nodeType(&type);
    if (FAILED(hr)) return hr;
    // Declarations, comments and text are not entered; the walk goes on to their siblings.
    if (type == NODE_ELEMENT) {
      Bstr name;
      hr = node->get_nodeName(name.Out());
      if (FAILED(hr)) return hr;
      if (dgmdoc::NameIs(name.View(), u"TABLE")) {
        *table = std::move(node);
        return S_OK;
      }
      ComPtr<IXMLDOMNode> child;
      hr = node->get_firstChild(child.Out());
      if (FAILED(hr)) return hr;
      // Going down before going sideways is what makes this document order: a table inside the
      // first element is found before one that follows it.
      if (child) {
        node = std::move(child);
        ++depth;
        continue;
      }
    }
    // The next sibling, or that of the nearest ancestor that has one.
    for (;;) {
      ComPtr<IXMLDOMNode> next;
      hr = node->get_nextSibling(next.Out());
      if (FAILED(hr)) return hr;
      if (next) {
        node = std::move(next);
        break;
      }
      // At the top level there is no ancestor left to try. With HTML, BODY, P and no table, the
      // climb goes from P at depth 2 to BODY at 1 and HTML at 0, finds no sibling at any of them
      // and ends with table still null.
      if (depth == 0) {
        node.Reset();
        break;
      }
      ComPtr<IXMLDOMNode> parent;
      hr = node->get_parentNode(parent.Out());
      if (FAILED(hr)) return hr;
      node = std::move(parent);
      --depth;
    }
  }
  return S_OK;
}

}  // namespace

// Empties all four fields together, since the index and the table refer to nodes of the document.
// Afterwards the row and column counts are 0 and Save hands out no stream.
void CZXMLTable::Drop() {
  rows_.clear();
  columns_ = 0;
  table_.Reset();
  document_.Reset();
}

// Discards the old document first, and stores the new one only when all its settings were
// accepted. A failure thus leaves the object empty and not half set up.
HRESULT CZXMLTable::NewDocument() {
  Drop();
  ComPtr<IXMLDOMDocument2> document;
  HRESULT hr = CreateDomDocument(document.Out());
  if (FAILED(hr)) return hr;
  // Load walks the tree as soon as the call returns, so parsing must be finished by then.
  hr = document->put_async(VARIANT_FALSE);
  if (FAILED(hr)) return hr;
  // Keeps the parser from fetching external definitions or entities that a document names.
  hr = document->put_resolveExternals(VARIANT_FALSE);
  if (FAILED(hr)) return hr;
  hr = document->setProperty(Bstr(u"NewParser"), Variant(true));
  if (FAILED(hr)) return hr;
  document_ = std::move(document);
  return S_OK;
}

// Rebuilds the index from the DOM. It works on local variables and stores them at the end, so a
// failure leaves an empty index and not a partial one.
HRESULT CZXMLTable::ReadRows() {
  rows_.clear();
  columns_ = 0;
  if (!table_) return S_OK;
  std::vector<Row> rows;
  size_t columns = 0;
  HRESULT hr =
      dgmdoc::ForEachElement(table_.Get(), [&](std::u16string_view name, IXMLDOMNode* node) -> HRESULT {
        if (!dgmdoc::NameIs(name, u"TR")) return S_OK;
        Row row{.element = ComPtr<IXMLDOMNode>(node), .cells = {}};
        HRESULT cells_hr =
            dgmdoc::ForEachElement(node, [&](std::u16string_view cell_name, IXMLDOMNode* cell) -> HRESULT {
              if (!dgmdoc::NameIs(cell_name, u"TD")) return S_OK;
              ComPtr<IXMLDOMElement> element;
              HRESULT element_hr = cell->QueryInterface(element.Out());
              if (FAILED(element_hr)) return element_hr;
              row.cells.push_back(std::move(element));
              return S_OK;
            });
        if (FAILED(cells_hr)) return cells_hr;
        // Each row overwrites the count, so the last row decides it: rows of 3, 5 and 2 cells give
        // 2 columns, and the further cells of the first two rows cannot be reached through Cell.
        columns = row.cells.size();
        rows.push_back(std::move(row));
        return S_OK;
      });
  if (FAILED(hr)) return hr;
  // A document is at most what the XML layer reads (1 GB), so neither count goes beyond LONG;
  // the check only keeps the conversion defined.
  constexpr size_t kMaxCount = static_cast<size_t>(std::numeric_limits<LONG>::max());
  if (rows.size() > kMaxCount || columns > kMaxCount) return E_OUTOFMEMORY;
  rows_ = std::move(rows);
  columns_ = static_cast<LONG>(columns);
  return S_OK;
}

// Null covers both a position outside the table and a gap in a row shorter than the column count.
// The pointer is borrowed from the index and must not be kept across Insert, Delete or Load.
IXMLDOMElement* CZXMLTable::Cell(LONG row, LONG column) const {
  if (row < 0 || static_cast<size_t>(row) >= rows_.size() || column < 0 || column >= columns_) return nullptr;
  const std::vector<ComPtr<IXMLDOMElement>>& cells = rows_[static_cast<size_t>(row)].cells;
  return static_cast<size_t>(column) < cells.size() ? cells[static_cast<size_t>(column)].Get() : nullptr;
}

// Replaces the current document. A null stream is refused before anything is touched; any later
// failure has already cost the old document.
HRESULT STDMETHODCALLTYPE CZXMLTable::Load(IStream* stream) {
  if (!stream) return E_INVALIDARG;
  HRESULT hr = NewDocument();
  if (FAILED(hr)) return hr;
  VARIANT_BOOL loaded = VARIANT_FALSE;
  hr = document_->load(Variant(static_cast<IUnknown*>(stream)), &loaded);
  // A parse error can come back as a success code with loaded still false, so it is turned into a
  // failure here.
  if (SUCCEEDED(hr) && !loaded) hr = E_FAIL;
  // A document without a table is no failure: it is kept and can be saved, with 0 rows and 0
  // columns.
  if (SUCCEEDED(hr)) hr = FindTable(document_.Get(), &table_);
  if (SUCCEEDED(hr)) hr = ReadRows();
  // A stream that does not read leaves no document behind, so that Save cannot hand out an
  // empty one in place of what the stream held.
  if (FAILED(hr)) Drop();
  return hr;
}

// Writes the document into a new memory stream that the caller owns. Without a document the result
// is S_OK and a null stream, so callers must test the pointer as well.
HRESULT STDMETHODCALLTYPE CZXMLTable::Save(IStream** stream) {
  if (!stream) return E_POINTER;
  *stream = nullptr;
  if (!document_) return S_OK;
  ComPtr<IStream> memory;
  // TRUE ties the memory to the stream, which frees it on its last release.
  HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, memory.Out());
  if (FAILED(hr)) return hr;
  hr = document_->save(Variant(static_cast<IUnknown*>(memory.Get())));
  if (FAILED(hr)) return hr;
  // Saving leaves the position at the end; without the rewind the caller would read nothing.
  hr = memory->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
  if (FAILED(hr)) return hr;
  *stream = memory.Detach();
  return S_OK;
}

// The conversion cannot cut the count, as ReadRows refuses more rows than a LONG holds.
HRESULT STDMETHODCALLTYPE CZXMLTable::GetRows(LONG* rows) {
  if (!rows) return E_POINTER;
  *rows = static_cast<LONG>(rows_.size());
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CZXMLTable::GetColumns(LONG* columns) {
  if (!columns) return E_POINTER;
  *columns = columns_;
  return S_OK;
}

// Adds rows before row and columns before column in one call. An index equal to the count appends.
// Without a table only 0, 0 is accepted.
HRESULT STDMETHODCALLTYPE CZXMLTable::Insert(LONG row, LONG rows, LONG column, LONG columns) {
  if (rows < 0 || columns < 0) return E_INVALIDARG;
  const LONG row_count = static_cast<LONG>(rows_.size());
  if (table_) {
    if (row < 0 || row > row_count || column < 0 || column > columns_) return E_INVALIDARG;
  } else if (row != 0 || column != 0) {
    return E_INVALIDARG;
  }
  // Counts the cells to be created before anything is changed, in 64 bits because the product of
  // two LONGs may not fit in one. A table of 3 rows and 4 columns given 2 rows and 1 column needs
  // 2 * (4 + 1) + 3 * 1 = 13.
  const int64_t new_cells = int64_t{rows} * (int64_t{columns_} + columns) + int64_t{row_count} * columns;
  if (new_cells > kMaxNewCells) return E_OUTOFMEMORY;

  const Bstr tr(u"TR");
  const Bstr td(u"TD");
  HRESULT hr = S_OK;
  if (!table_) {
    // No table to insert into: a new document that holds an empty one.
    hr = NewDocument();
    ComPtr<IXMLDOMElement> table;
    if (SUCCEEDED(hr)) hr = AddElement(document_.Get(), Bstr(u"TABLE"), document_.Get(), nullptr, &table);
    if (FAILED(hr)) {
      Drop();
      return hr;
    }
    table_ = ComPtr<IXMLDOMNode>(table.Get());
  }

  // New rows are made at the final width at once, so the second loop has only the old rows to
  // widen.
  const LONG row_cells = columns_ + columns;
  // All new rows go before this same node, which keeps them in order; null appends them at the
  // end.
  IXMLDOMNode* before_row = row < row_count ? rows_[static_cast<size_t>(row)].element.Get() : nullptr;
  for (LONG i = 0; i < rows && SUCCEEDED(hr); ++i) {
    ComPtr<IXMLDOMElement> added;
    hr = AddElement(document_.Get(), tr, table_.Get(), before_row, &added);
    for (LONG j = 0; j < row_cells && SUCCEEDED(hr); ++j)
      hr = AddElement(document_.Get(), td, added.Get(), nullptr);
  }
  // rows_ still describes the table as it was before the first loop, so this visits the old rows
  // only.
  for (size_t i = 0; i < static_cast<size_t>(row_count) && SUCCEEDED(hr); ++i) {
    const Row& existing = rows_[i];
    // A row too short to have a cell at column gets the new ones at its end: with 2 cells and
    // column 3, they follow the second cell.
    IXMLDOMNode* before_cell = column < columns_ && static_cast<size_t>(column) < existing.cells.size()
                                   ? existing.cells[static_cast<size_t>(column)].Get()
                                   : nullptr;
    for (LONG j = 0; j < columns && SUCCEEDED(hr); ++j)
      hr = AddElement(document_.Get(), td, existing.element.Get(), before_cell);
  }
  // The row table follows the document, also when the work stopped half way.
  const HRESULT read = ReadRows();
  // An error from the edit is reported ahead of one from reading the rows again.
  return FAILED(hr) ? hr : read;
}

// Removes a band of rows and a band of columns in one call. Covering all rows or all columns drops
// the whole document, not just its cells. Ranges that run past the edge are cut, and a start
// beyond it removes nothing, where Insert would return an error.
HRESULT STDMETHODCALLTYPE CZXMLTable::Delete(LONG row, LONG rows, LONG column, LONG columns) {
  if (!document_) return ZRaise(ZIO_E_NOT_BOUND);
  if (row < 0 || rows < 0 || column < 0 || columns < 0) return E_INVALIDARG;
  const int64_t row_count = static_cast<int64_t>(rows_.size());
  // A table whose last row has no cells has no column count to compare with: removing its
  // columns removes nothing, rather than the rows that do have cells.
  if ((row == 0 && rows >= row_count) || (column == 0 && columns_ > 0 && columns >= columns_)) {
    Drop();
    return S_OK;
  }
  const int64_t first_cell = column;
  // With 5 columns, column 3 and columns 10 this is 3 + min(10, 2) = 5. For column 7 it is 7 - 2 =
  // 5, below the start, so the loop does not run.
  const int64_t end_cell = first_cell + std::min<int64_t>(columns, int64_t{columns_} - column);
  // With 4 rows, row 2 and rows 9 the clamp gives 2 and the end is 4. For row 6 the negative rest
  // is clamped to 0, which leaves an empty range.
  const int64_t end_row = row + std::clamp<int64_t>(row_count - row, 0, rows);
  HRESULT hr = S_OK;
  for (int64_t i = 0; i < row_count && SUCCEEDED(hr); ++i) {
    const Row& current = rows_[static_cast<size_t>(i)];
    if (i >= row && i < end_row) {
      // The row goes with all its cells, so the column band is not applied to it.
      hr = table_->removeChild(current.element.Get(), nullptr);
      continue;
    }
    for (int64_t c = first_cell; c < end_cell && SUCCEEDED(hr); ++c) {
      // A row shorter than the column count has fewer cells to lose.
      if (static_cast<size_t>(c) >= current.cells.size()) break;
      // The index is not updated during the loop, so removing one cell does not shift the
      // positions of the next.
      hr = current.element->removeChild(current.cells[static_cast<size_t>(c)].Get(), nullptr);
    }
  }
  const HRESULT read = ReadRows();
  return FAILED(hr) ? hr : read;
}

// The result is initialised and not cleared, so the caller must not pass in a variant that still
// owns something. A cell that lacks the attribute gives E_FAIL, a position without a cell
// E_INVALIDARG.
HRESULT STDMETHODCALLTYPE CZXMLTable::GetAttribute(LONG row, LONG column, BSTR attribute, VARIANT* value) {
  if (!value) return E_POINTER;
  VariantInit(value);
  IXMLDOMElement* cell = Cell(row, column);
  if (!cell) return E_INVALIDARG;
  Variant found;
  HRESULT hr = cell->getAttribute(attribute, found.Out());
  if (FAILED(hr)) return hr;
  // The DOM reports a missing attribute with a success code and a null variant, so FAILED alone
  // would not notice it.
  if (hr != S_OK || found.vt == VT_NULL) return E_FAIL;
  *value = found.Detach();
  return S_OK;
}

// Changes the element in the document directly. The index refers to that same element, so it need
// not be read again.
HRESULT STDMETHODCALLTYPE CZXMLTable::SetAttribute(LONG row, LONG column, BSTR attribute, VARIANT value) {
  IXMLDOMElement* cell = Cell(row, column);
  if (!cell) return E_INVALIDARG;
  return cell->setAttribute(attribute, value);
}

HRESULT STDMETHODCALLTYPE CZXMLTable::GetText(LONG row, LONG column, BSTR* text) {
  if (!text) return E_POINTER;
  *text = nullptr;
  IXMLDOMElement* cell = Cell(row, column);
  if (!cell) return E_INVALIDARG;
  return cell->get_text(text);
}

// Setting the text replaces all child nodes of the cell, including any elements inside it.
HRESULT STDMETHODCALLTYPE CZXMLTable::SetText(LONG row, LONG column, BSTR text) {
  IXMLDOMElement* cell = Cell(row, column);
  if (!cell) return E_INVALIDARG;
  return cell->put_text(text);
}

// Searches row by row, left to right, and returns the first match. Cells beyond the column count
// are not looked at. When nothing matches, the result is E_FAIL and row and column are left as
// they were.
HRESULT STDMETHODCALLTYPE CZXMLTable::FindCell(BSTR attribute, VARIANT value, LONG* row, LONG* column) {
  if (!row || !column) return E_POINTER;
  for (size_t r = 0; r < rows_.size(); ++r) {
    for (LONG c = 0; c < columns_; ++c) {
      IXMLDOMElement* cell = Cell(static_cast<LONG>(r), c);
      if (!cell) continue;
      Variant held;
      if (cell->getAttribute(attribute, held.Out()) != S_OK || held.vt == VT_NULL) continue;
      // VarCmp returns its verdict as a code in which less, equal and greater are all successes,
      // so it must be compared with VARCMP_EQ. A comparison that fails counts as no match.
      if (VarCmp(&value, &held, LOCALE_INVARIANT, kFindFlags) != VARCMP_EQ) continue;
      *row = static_cast<LONG>(r);
      *column = c;
      return S_OK;
    }
  }
  return E_FAIL;
}
