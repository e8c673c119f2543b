// IZDgmTable: the private interface through which the table view changes the shape of the grid
// of a table diagram. Only ZDIAGRAM serves it.
#pragma once

#include "platform/com/unknown.h"

/// Slots 3 and 4, IUnknown-based, described by no type library. Both change the table
/// document and write it back at once as the table object's content (it reaches the server
/// with the workspace's Flush); the nodes of the grid are built again only with a new root, and
/// the cell nodes made before refuse changes until then.
struct IZDgmTable : IUnknown {
  /// Inserts rows rows before row `row` and columns cells before column `column` of every row,
  /// as IZXMLTable::Insert does.
  virtual HRESULT STDMETHODCALLTYPE InsertCells(LONG row, LONG rows, LONG column, LONG columns) = 0;
  /// Deletes rows and cells as IZXMLTable::Delete does; deleting the whole table leaves an
  /// empty table.
  virtual HRESULT STDMETHODCALLTYPE DeleteCells(LONG row, LONG rows, LONG column, LONG columns) = 0;
};
ZELVO_IID(IZDgmTable, "E1273F4D-B86A-11D3-9D4D-00002148F361");
