/*
 * Turns a table stored in an old manual into a stream, either an HTML page or a table XML
 * document. ReadTable collects the cells into a ZLVTable within fixed limits, and ConvertTable
 * passes that to TableToHtml or TableToXml. Both take their layout from PlaceCells, which works
 * out the merged cells, so the two forms agree on spans. Grid and the placed cells hold pointers
 * into the table's cell list, so the table must stay alive and unchanged while they are in use.
 * Streams are handed out rewound, and reference texts take the same way out through BytesToStream.
 */
#include "zlvmig/src/zlv_tables.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "interfaces/zxmldgm/zxmldgm.h"
#include "platform/com/bstr.h"
#include "platform/com/com_runtime.h"
#include "platform/com/variant.h"
#include "platform/sys/text.h"
#include "zlvmig/src/zlv_objects.h"
#include "zlvmig/src/zlv_stream.h"

namespace zelvo::zlvmig {
namespace {

// Indexed by a cell's size code, 0 to 5. TableToXml checks that range before it looks here.
constexpr const char* kXmlSizes[] = {"8", "10", "12", "14", "18", "24"};

/// The cell grid of a table, cells outside the table's size left out; the last cell read for
/// a place wins.
class Grid {
 public:
  explicit Grid(const ZLVTable& table)
      : rows_(std::clamp(table.rows, 0, kMaxTableSide)),
        columns_(std::clamp(table.columns, 0, kMaxTableSide)),
        cells_(static_cast<size_t>(rows_ * columns_), nullptr) {
    for (const ZLVCell& cell : table.cells) {
      // Cells may name any place, so those outside the clamped size are dropped before the index
      // is computed; a column past the end would otherwise land in the next row.
      if (cell.row < 0 || cell.row >= rows_ || cell.column < 0 || cell.column >= columns_) continue;
      cells_[static_cast<size_t>(cell.row * columns_ + cell.column)] = &cell;
    }
  }
  const ZLVCell* At(int row, int column) const {
    // Returns null both for a place outside the grid and for one no cell was read for, so callers
    // can look past an edge without testing it first.
    if (row < 0 || row >= rows_ || column < 0 || column >= columns_) return nullptr;
    return cells_[static_cast<size_t>(row * columns_ + column)];
  }
  int rows() const { return rows_; }
  int columns() const { return columns_; }

 private:
  // The two sizes must stay declared before cells_, whose initializer multiplies them: members are
  // initialized in the order of declaration.
  int rows_;
  int columns_;
  std::vector<const ZLVCell*> cells_;
};

/// The text as ASCII HTML: markup characters escaped, CR LF as "<br>", every other character
/// outside ASCII as a numeric character reference, so that the page reads the same whatever
/// code page it is shown in (a surrogate pair is one reference, a lone surrogate U+FFFD).
std::string Escape(std::u16string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    // Only the pair makes a break. A CR or LF on its own is ASCII and is copied as it is.
    if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
      out += "<br>";
      ++i;
    } else if (c == u'&') {
      out += "&amp;";
    } else if (c == u'<') {
      out += "&lt;";
    } else if (c == u'>') {
      out += "&gt;";
    } else if (c == u'"') {
      out += "&quot;";
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      uint32_t code = c;
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
          text[i + 1] <= 0xDFFF) {
        // Each half of the pair carries ten bits. For D83D DE00 this is 0x10000 + (0x3D << 10) +
        // 0x200 = 0x1F600, written as "&#128512;".
        code = 0x10000 + ((static_cast<uint32_t>(c) - 0xD800) << 10) +
               (static_cast<uint32_t>(text[i + 1]) - 0xDC00);
        ++i;
      } else if (c >= 0xD800 && c <= 0xDFFF) {
        code = 0xFFFD;
      }
      out += "&#" + std::to_string(code) + ";";
    }
  }
  return out;
}

/// The text as an XML document can hold it: control characters other than tab, line feed and
/// carriage return, lone surrogates, U+FFFE and U+FFFF become blanks. A damaged manual may hold
/// any byte in a cell's lines, and a document with such a character would not load again.
std::u16string XmlText(std::u16string_view text) {
  std::u16string out(text);
  for (size_t i = 0; i < out.size(); ++i) {
    const char16_t c = out[i];
    // A valid pair is skipped whole; otherwise its second half would be taken for a lone surrogate
    // on the next pass and blanked.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < out.size() && out[i + 1] >= 0xDC00 && out[i + 1] <= 0xDFFF) {
      ++i;
      continue;
    }
    if ((c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') || (c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFE ||
        c == 0xFFFF)
      out[i] = u' ';
  }
  return out;
}

std::string Attribute(const char* name, const std::string& value) {
  return std::string(" ") + name + "=\"" + value + "\"";
}

std::string Color(int color) {
  char text[16];
  // The mask keeps the value to six hexadecimal digits, and shorter values are padded with zeros:
  // 0xFF gives "#0000FF".
  std::snprintf(text, sizeof text, "#%.6X", static_cast<unsigned>(color) & 0xFFFFFFu);
  return text;
}

/// The opening and closing tags of a cell's text: relative size, bold, italic, underline.
void TextTags(const ZLVCell& cell, std::string* open, std::string* close) {
  // Size code 1 is the base size and needs no tag. Others are relative to it: code 3 gives "+2",
  // code 0 gives "-1".
  if (cell.size_code != 1) {
    const int relative = cell.size_code - 1;
    *open += "<font size=" + std::string(relative < 0 ? "-" : "+") + std::to_string(std::abs(relative)) + ">";
    *close += "</font>";
  }
  const struct {
    uint16_t bit;
    const char* open;
    const char* close;
  } kStyles[] = {{2, "<strong>", "</strong>"}, {4, "<em>", "</em>"}, {8, "<u>", "</u>"}};
  for (const auto& style : kStyles) {
    if (!(cell.style & style.bit)) continue;
    *open += style.open;
    *close += style.close;
  }
}

}  // namespace

// Reads the fields at fixed byte offsets, the column before the row. The record must hold at least
// kCellRecordSize bytes, which ReadTable checks before it calls.
ZLVCell CellOfRecord(const std::vector<uint8_t>& record) {
  ZLVCell cell;
  cell.column = OldField16(record, 0);
  cell.row = OldField16(record, 2);
  cell.width = OldField16(record, 4);
  cell.style = OldField16(record, 8);
  // Read as signed, so that a stored 0xFFFF is -1 and not 65535; the size code is the one field
  // here that may be negative.
  cell.size_code = static_cast<int16_t>(OldField16(record, 10));
  cell.alignment = OldField16(record, 12);
  cell.no_merge_down = OldField16(record, 20) != 0;
  cell.grey = OldField16(record, 24) != 0;
  cell.starts = OldField16(record, 26) != 0;
  return cell;
}

// Works out which cells are drawn and how far each one spans, row by row. The result points into
// table.cells and must not outlive the table.
std::vector<std::vector<ZLVPlacedCell>> PlaceCells(const ZLVTable& table) {
  const Grid grid(table);
  std::vector<std::vector<bool>> covered(static_cast<size_t>(grid.rows()),
                                         std::vector<bool>(static_cast<size_t>(grid.columns()), false));
  std::vector<std::vector<ZLVPlacedCell>> rows(static_cast<size_t>(grid.rows()));
  for (int r = 0; r < grid.rows(); ++r) {
    for (int c = 0; c < grid.columns();) {
      // The span to the right counts the following cells that exist and do not start a cell of
      // their own. With start flags 1, 0, 0, 1 the first cell spans three columns and the fourth
      // stands alone. An empty place ends the run.
      int m = 1;
      for (int right = c + 1; right < grid.columns(); ++right) {
        const ZLVCell* next = grid.At(r, right);
        if (!next || next->starts) break;
        ++m;
      }
      const ZLVCell* cell = grid.At(r, c);
      // A place without a cell, or one already taken by a span from above, yields nothing, but its
      // run is still stepped over.
      if (!cell || covered[r][c]) {
        c += m;
        continue;
      }
      int v = 1;
      // The span down grows while the upper cell allows merging and the one below exists, has no
      // text and starts a cell of its own. A text in row 0 over two such empty cells gives a row
      // span of 3. Cells that span several columns never grow downwards. Covered places are marked
      // so that later rows leave them out.
      for (int n = r; n + 1 < grid.rows(); ++n) {
        const ZLVCell* upper = grid.At(n, c);
        if (!upper || upper->no_merge_down || m != 1) break;
        const ZLVCell* below = grid.At(n + 1, c);
        if (!below || !below->text.empty() || !below->starts) break;
        ++v;
        for (int k = c; k < c + m && k < grid.columns(); ++k) covered[n + 1][k] = true;
      }
      rows[r].push_back({cell, m, v});
      c += m;
    }
  }
  return rows;
}

std::string TableToHtml(const ZLVTable& table) {
  const Grid grid(table);
  std::vector<int> widths(static_cast<size_t>(grid.columns()), 0);
  for (const ZLVCell& cell : table.cells) {
    // Comparing addresses leaves out cells that lie outside the grid or were replaced by a later
    // one for the same place. Within a column, the last such cell in the list sets the width.
    if (grid.At(cell.row, cell.column) == &cell) widths[cell.column] = std::max(cell.width, 0) * 2;
  }
  long long total = 0;
  for (int width : widths) total += width;
  std::vector<int> percent(widths.size(), 0);
  int running = 0;
  // Shares are rounded down, so three equal columns get 33, 33 and 34. When no cell has a width,
  // the loop does not run and no width attributes are written, which also avoids dividing by zero.
  for (size_t c = 0; total > 0 && c < widths.size(); ++c) {
    // The last column takes what the others left, so that the shares add up to 100.
    percent[c] =
        c + 1 < widths.size() ? static_cast<int>(widths[c] * 100LL / total) : std::max(0, 100 - running);
    running += percent[c];
  }

  std::string html = "<html><head><meta" + Attribute("http-equiv", "Content-Type") +
                     Attribute("content", "text/html; charset=iso-8859-1") +
                     "><title>Tabla</title></head><body>";
  html += "<table" + Attribute("border", "1");
  if (total > 0) html += Attribute("width", std::to_string(total));
  html += ">";
  for (const std::vector<ZLVPlacedCell>& row : PlaceCells(table)) {
    html += "<tr>";
    for (const ZLVPlacedCell& placed : row) {
      const ZLVCell& cell = *placed.cell;
      html += "<td";
      if (total > 0) html += Attribute("width", std::to_string(percent[cell.column]) + "%");
      if (cell.grey) html += Attribute("bgcolor", Color(0xC0C0C0));
      if (placed.column_span > 1) html += Attribute("colspan", std::to_string(placed.column_span));
      if (placed.row_span > 1) html += Attribute("rowspan", std::to_string(placed.row_span));
      if (cell.alignment != 0) html += Attribute("align", cell.alignment == 1 ? "center" : "right");
      html += Attribute("valign", "top") + ">";
      html += "<font" + Attribute("face", "verdana, arial, helvetica") + Attribute("size", "2") + ">";
      // Only a cell in the first column can be placed without starting one, because elsewhere such
      // a cell belongs to the run on its left. It is written with no content.
      if (cell.starts) {
        if (cell.text.empty()) {
          html += "&nbsp;";
        } else {
          std::string open;
          std::string close;
          TextTags(cell, &open, &close);
          html += open + Escape(cell.text) + close;
        }
      }
      html += "</font></td>";
    }
    html += "</tr>";
  }
  html += "</table></body></html>";
  return html;
}

HRESULT BytesToStream(const std::string& bytes, IStream** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  ComPtr<IStream> stream;
  // TRUE ties the memory to the stream: releasing the stream frees it.
  HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, stream.Out());
  if (FAILED(hr)) return hr;
  ULONG written = 0;
  // An empty string skips the write and still gives a valid stream of no bytes.
  if (!bytes.empty()) hr = stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
  if (FAILED(hr)) return hr;
  hr = RewindStream(stream.Get());
  if (FAILED(hr)) return hr;
  *out = stream.Detach();
  return S_OK;
}

// Builds the table at its full grid size first and then sets text and attributes on the starting
// cells, addressed by row and column. The out pointer stays null unless every step succeeds.
HRESULT TableToXml(const ZLVTable& table, IStream** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  const Grid grid(table);
  ComPtr<IZXMLTable> xml;
  HRESULT hr =
      CoCreateInstance(CLSID_ZXMLTable, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZXMLTable>(), xml.OutVoid());
  if (FAILED(hr)) return hr;
  hr = xml->Insert(0, grid.rows(), 0, grid.columns());
  if (FAILED(hr)) return hr;
  ComPtr<IStream> saved;
  hr = xml->Save(saved.Out());
  // A save that succeeds without handing back a stream skips the reload, and the cells are then
  // set on the table as it was inserted.
  if (SUCCEEDED(hr) && saved) {
    LARGE_INTEGER start{};
    saved->Seek(start, 0, nullptr);
    hr = xml->Load(saved.Get());
  }
  if (FAILED(hr)) return hr;
  for (const std::vector<ZLVPlacedCell>& row : PlaceCells(table)) {
    for (const ZLVPlacedCell& placed : row) {
      const ZLVCell& cell = *placed.cell;
      if (!cell.starts) continue;
      if (!cell.text.empty()) {
        hr = xml->SetText(cell.row, cell.column, Bstr(XmlText(cell.text)).Get());
        if (FAILED(hr)) return hr;
      }
      auto bit = [&](uint16_t mask) { return std::string(cell.style & mask ? "1" : "0"); };
      std::vector<std::pair<const char16_t*, std::string>> attributes = {
          {u"Face", "Arial"},
      };
      // A size code outside the table of sizes leaves the attribute out rather than failing the
      // conversion.
      if (cell.size_code >= 0 && cell.size_code <= 5)
        attributes.push_back({u"Size", kXmlSizes[cell.size_code]});
      attributes.push_back({u"Bold", bit(2)});
      attributes.push_back({u"Italic", bit(4)});
      attributes.push_back({u"Underline", bit(8)});
      attributes.push_back({u"Strikethrough", bit(0x10)});
      attributes.push_back({u"Alignment", std::to_string(cell.alignment)});
      attributes.push_back({u"CX", std::to_string(cell.width * 2)});
      // Spans are stored as the number of extra cells: a cell over three columns gets X "2", and
      // one without merging gets "0" for both.
      attributes.push_back({u"X", std::to_string(placed.column_span - 1)});
      attributes.push_back({u"Y", std::to_string(placed.row_span - 1)});
      // The same grey as in the HTML form, but written as a decimal number, 12632256.
      if (cell.grey) attributes.push_back({u"FillColor", std::to_string(0xC0C0C0)});
      for (const auto& [name, value] : attributes) {
        Variant text(Bstr(Utf8ToUtf16(value)).Get());
        hr = xml->SetAttribute(cell.row, cell.column, Bstr(name).Get(), text);
        if (FAILED(hr)) return hr;
      }
    }
  }
  ComPtr<IStream> result;
  hr = xml->Save(result.Out());
  if (FAILED(hr)) return hr;
  if (!result) return E_FAIL;
  LARGE_INTEGER start{};
  result->Seek(start, 0, nullptr);
  *out = result.Detach();
  return S_OK;
}

// Returns S_FALSE with an empty table when the object has no table record, which ConvertTable
// tells apart from a failure.
HRESULT ReadTable(ZZLVDatabase* db, DbAddress address, ZLVTable* table) {
  if (!db || !table) return E_POINTER;
  *table = ZLVTable{};
  DbAddress table_record = 0;
  HRESULT hr = db->FirstMember(address, kSetObjectTable, &table_record);
  if (FAILED(hr)) return hr;
  if (!table_record) return S_FALSE;
  std::vector<uint8_t> bytes;
  hr = db->ReadRecord(table_record, &bytes);
  if (FAILED(hr)) return hr;
  table->columns = std::min<int>(OldField16(bytes, 0), kMaxTableSide);
  table->rows = std::min<int>(OldField16(bytes, 2), kMaxTableSide);
  DbAddress member = 0;
  hr = db->FirstMember(table_record, kSetTableCells, &member);
  // Bounded by the passes through the set, not by the cells kept: a manual whose set walks on
  // without end, or names one place again and again, is damaged. One cell is kept per place
  // (the last read wins) and the texts of a table together hold at most kMaxTableTextBytes.
  const size_t most_passes = static_cast<size_t>(kMaxTableSide) * kMaxTableSide * 4;
  // For each place, the index of its cell in table->cells, or -1 while there is none. This keeps
  // the list at one cell per place at most.
  std::vector<int> kept(static_cast<size_t>(table->rows) * static_cast<size_t>(table->columns), -1);
  size_t text_bytes = 0;
  for (size_t pass = 0; SUCCEEDED(hr) && member && pass < most_passes; ++pass) {
    hr = db->ReadRecord(member, &bytes);
    if (FAILED(hr)) break;
    // A record too short for a cell is skipped, and so is a cell outside the table's size; the
    // walk goes on with the next member.
    if (bytes.size() >= kCellRecordSize) {
      ZLVCell cell = CellOfRecord(bytes);
      if (cell.column < table->columns && cell.row < table->rows) {
        Bstr text;
        hr = db->ReadLines(member, kSetCellText, text.Out());
        if (FAILED(hr)) break;
        int& place = kept[static_cast<size_t>(cell.row) * static_cast<size_t>(table->columns) +
                          static_cast<size_t>(cell.column)];
        // The text about to be replaced gives its bytes back before the room is computed.
        // text_bytes thus equals the size of the texts held and never exceeds the limit, so the
        // subtraction below cannot wrap.
        if (place >= 0) text_bytes -= table->cells[static_cast<size_t>(place)].text.size() * sizeof(char16_t);
        const size_t room = (kMaxTableTextBytes - text_bytes) / sizeof(char16_t);
        // A text that does not fit is cut, not refused: with 10 bytes left, five characters are
        // kept. Once the room is used up, further cells are still stored, with empty text.
        cell.text = std::u16string(text.View().substr(0, room));
        text_bytes += cell.text.size() * sizeof(char16_t);
        if (place >= 0) {
          table->cells[static_cast<size_t>(place)] = std::move(cell);
        } else {
          place = static_cast<int>(table->cells.size());
          table->cells.push_back(std::move(cell));
        }
      }
    }
    hr = db->NextMember(member, kSetTableCells, &member);
  }
  return FAILED(hr) ? hr : S_OK;
}

HRESULT ConvertTable(ZZLVDatabase* db, DbAddress address, bool as_html, IStream** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  ZLVTable table;
  HRESULT hr = ReadTable(db, address, &table);
  // An object without a table is a success with a null stream, so callers must test the pointer as
  // well as the result.
  if (hr != S_OK) return FAILED(hr) ? hr : S_OK;
  if (as_html) return BytesToStream(TableToHtml(table), out);
  return TableToXml(table, out);
}

HRESULT ReferenceToStream(std::u16string_view text, IStream** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // An empty text gives success and no stream at all. Any other text is stored with its
  // terminating zero, so "abc" makes a stream of four bytes.
  if (text.empty()) return S_OK;
  std::string bytes = Utf16ToAnsi(text);
  bytes.push_back('\0');
  return BytesToStream(bytes, out);
}

}  // namespace zelvo::zlvmig
