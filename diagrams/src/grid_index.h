// Where the objects of a FlowChart grid stand: its table's cells carry "key" with the
// identifier text of the object shown there (or the braced form of the identifier; a cleared
// cell has 0). The index is read once per table state instead of searching the table for every
// node.
#pragma once

#include <string>
#include <unordered_map>

#include "interfaces/zxmldgm/zxmldgm.h"

namespace zelvo::zdiagram {

class GridIndex {
 public:
  /// Forgets what was read; the next Find reads the table again.
  void Invalidate() { built_ = false; }
  /// The first cell, row by row and within a row column by column, whose key is id's
  /// identifier text, else the first whose key is id's braced form. False when none is, or the
  /// table cannot be read.
  bool Find(IZXMLTable* table, REFZID id, LONG* row, LONG* column);

 private:
  struct Cell {
    LONG row;
    LONG column;
  };
  void Build(IZXMLTable* table);

  bool built_ = false;
  std::unordered_map<std::string, Cell> text_;
  std::unordered_map<std::string, Cell> braced_;
};

}  // namespace zelvo::zdiagram
