// A manual's table as the converter writes it into an object's content, and as it is read back:
// the table's size, then cell records of 28 bytes as a manual stores them, each followed by the
// cell's text (a length byte, then the bytes of its lines in the ANSI code page, where a zero
// ends a line as the reader ends it). The HTML page must be ASCII, and the XML table
// document the converter saves must load again into a table of the same size with every cell's
// text readable, as the table frame reads it.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "interfaces/zxmldgm/zxmldgm.h"
#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"
#include "platform/com/com_runtime.h"
#include "platform/sys/text.h"
#include "zlvmig/src/zlv_tables.h"

namespace {

using namespace zelvo::zlvmig;

// The table's columns and rows, a byte each (modulo kMaxTableSide + 1): as a manual gives them
// after the reader's clamp, without making nearly every input a table of the largest size.
constexpr size_t kHeaderSize = 2;

ZLVTable TableOf(const uint8_t* data, size_t size) {
  ZLVTable table;
  if (size < kHeaderSize) return table;
  table.columns = data[0] % (kMaxTableSide + 1);
  table.rows = data[1] % (kMaxTableSide + 1);
  size_t at = kHeaderSize;
  while (at + kCellRecordSize + 1 <= size) {
    ZLVCell cell = CellOfRecord(std::vector<uint8_t>(data + at, data + at + kCellRecordSize));
    at += kCellRecordSize;
    const size_t length = std::min<size_t>(data[at], size - at - 1);
    ++at;
    std::string lines(reinterpret_cast<const char*>(data) + at, length);
    std::erase(lines, '\0');
    cell.text = AnsiToUtf16(lines);
    at += length;
    if (cell.column < table.columns && cell.row < table.rows) table.cells.push_back(std::move(cell));
  }
  return table;
}

void ReadBack(IStream* saved, const ZLVTable& table) {
  ComPtr<IZXMLTable> xml;
  if (FAILED(CoCreateInstance(CLSID_ZXMLTable, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZXMLTable>(), xml.OutVoid())))
    std::abort();
  if (FAILED(xml->Load(saved))) std::abort();
  LONG rows = -1, columns = -1;
  if (FAILED(xml->GetRows(&rows)) || FAILED(xml->GetColumns(&columns))) std::abort();
  // A table without rows or without columns has no cells, whatever its other side says.
  if (table.rows > 0 && table.columns > 0 && (rows != table.rows || columns != table.columns)) std::abort();
  for (const std::vector<ZLVPlacedCell>& row : PlaceCells(table)) {
    for (const ZLVPlacedCell& placed : row) {
      Bstr text;
      if (FAILED(xml->GetText(placed.cell->row, placed.cell->column, text.Out()))) std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zelvo::fuzz::RegisterLibraryOnce(ZXMLDGM_PATH);
  const ZLVTable table = TableOf(data, size);

  for (char c : TableToHtml(table)) {
    if (static_cast<unsigned char>(c) >= 0x80) std::abort();
  }
  ComPtr<IStream> saved;
  if (SUCCEEDED(TableToXml(table, saved.Out()))) ReadBack(saved.Get(), table);
  SetErrorInfo(0, nullptr);
  return 0;
}
