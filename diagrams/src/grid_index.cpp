#include "diagrams/src/grid_index.h"

#include "diagrams/src/activity_elements.h"
#include "platform/com/variant.h"

namespace zelvo::zdiagram {

namespace {

std::string Bytes(REFZID id) {
  return std::string(reinterpret_cast<const char*>(&id), sizeof(ZID));
}

}  // namespace

void GridIndex::Build(IZXMLTable* table) {
  text_.clear();
  braced_.clear();
  built_ = true;
  LONG rows = 0, columns = 0;
  if (!table || FAILED(table->GetRows(&rows)) || FAILED(table->GetColumns(&columns))) return;
  const Bstr key(u"key");
  for (LONG r = 0; r < rows; ++r) {
    for (LONG c = 0; c < columns; ++c) {
      Variant value;
      const HRESULT hr = table->GetAttribute(r, c, key.Get(), &value);
      // A row's cells stand from column 0 on: past its last one the row has no more. A table
      // whose last row is long and whose other rows are short is read in the time of its cells.
      if (hr == E_INVALIDARG) break;
      if (hr != S_OK || value.vt != VT_BSTR || !value.bstrVal) continue;
      const std::u16string_view text(value.bstrVal, SysStringLen(value.bstrVal));
      ZID id{};
      if (!ParseNid(text, &id)) continue;
      auto& index = text.front() == u'{' ? braced_ : text_;
      index.try_emplace(Bytes(id), Cell{r, c});
    }
  }
}

bool GridIndex::Find(IZXMLTable* table, REFZID id, LONG* row, LONG* column) {
  if (!built_) Build(table);
  const std::string bytes = Bytes(id);
  auto found = text_.find(bytes);
  if (found == text_.end()) {
    found = braced_.find(bytes);
    if (found == braced_.end()) return false;
  }
  *row = found->second.row;
  *column = found->second.column;
  return true;
}

}  // namespace zelvo::zdiagram
