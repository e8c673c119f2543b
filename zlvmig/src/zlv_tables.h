// The tables, texts and external references of old objects as object content: a table as an
// HTML page or an XML table document (format ".tbl", through ZXMLTable), a reference as the
// content of a ".url" object.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/stream.h"
#include "zlvmig/src/zlv_database.h"

namespace zelvo::zlvmig {

/// A table holds at most this many rows and columns; cells beyond are ignored.
constexpr int kMaxTableSide = 100;
/// The texts of a table's cells together hold at most this many bytes (UTF-16); the rest is cut.
constexpr size_t kMaxTableTextBytes = 16u << 20;
/// The sets of a table: object -> table record, table record -> cells, cell -> text lines.
constexpr int kSetObjectTable = 20022;
constexpr int kSetTableCells = 20023;
constexpr int kSetCellText = 20009;
/// The bytes of a cell record.
constexpr size_t kCellRecordSize = 28;

/// One cell of an old table.
struct ZLVCell {
  int column = 0;
  int row = 0;
  int width = 0;
  uint16_t style = 0;  // 2 bold, 4 italic, 8 underline, 0x10 strikethrough
  int size_code = 1;
  int alignment = 0;  // 0 left, 1 centre, other right
  bool no_merge_down = false;
  bool grey = false;
  bool starts = true;  // false: continues the cell to its left
  std::u16string text;
};

struct ZLVTable {
  int columns = 0;
  int rows = 0;
  std::vector<ZLVCell> cells;
};

/// A cell as it is written: where it starts, its spans (1 for none) and its cell data.
struct ZLVPlacedCell {
  const ZLVCell* cell;
  int column_span;
  int row_span;
};

/// The cell a cell record of at least kCellRecordSize bytes describes, without its text.
ZLVCell CellOfRecord(const std::vector<uint8_t>& record);

/// The cells of table row by row as they are written: cells that continue a cell to their
/// left widen it, empty starting cells under a cell that may merge down lengthen it, and
/// cells outside the declared size (or 100 x 100) are left out.
std::vector<std::vector<ZLVPlacedCell>> PlaceCells(const ZLVTable& table);

/// The table as an HTML page (ANSI bytes): every text escaped, CR LF as "<br>"; column
/// widths in percent unless the widths add up to zero.
std::string TableToHtml(const ZLVTable& table);
/// The table as an XML table document in a new stream, made with ZXMLTable (created by class
/// identifier); the creation's or the table's failure otherwise.
HRESULT TableToXml(const ZLVTable& table, IStream** out);

/// The table of the old object at address: its first table record and that record's cells,
/// one cell per place within the table's size (the last read wins). S_FALSE when the object
/// has no table.
HRESULT ReadTable(ZZLVDatabase* db, DbAddress address, ZLVTable* table);
/// The object's table converted: HTML when as_html, else an XML table document. S_OK with no
/// stream when the object has no table.
HRESULT ConvertTable(ZZLVDatabase* db, DbAddress address, bool as_html, IStream** out);
/// A new memory stream holding bytes.
HRESULT BytesToStream(const std::string& bytes, IStream** out);
/// The reference text in the ANSI code page with its terminating zero; no stream (S_OK) for
/// an empty text.
HRESULT ReferenceToStream(std::u16string_view text, IStream** out);

}  // namespace zelvo::zlvmig
