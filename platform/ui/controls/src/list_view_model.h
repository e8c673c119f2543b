// The rows of a list view and the Qt model that shows them: rows are plain records (texts by
// subitem, image, lParam, state), so a list of many rows costs no Qt object per row or cell.
#pragma once

#include <QAbstractTableModel>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/list_view.h"

namespace zelvo::ui {

struct ListRow {
  std::vector<std::u16string> texts;  // by subitem; [0] is the item's own text
  LPARAM param = 0;
  UINT state = 0;
  int image = -1;
  int indent = 0;
  uint32_t callbacks = 0;  // bit n: the parent gives subitem n's text (LPSTR_TEXTCALLBACK)
};

struct ListColumn {
  int subitem = 0;
  int format = LVCFMT_LEFT;
  int image = -1;
};

class ListModel final : public QAbstractTableModel {
 public:
  /// The row's LVIS_* state (selection and focus are drawn from it, not from Qt's selection).
  static constexpr int kStateRole = Qt::UserRole + 1;

  int rowCount(const QModelIndex& parent) const override;
  int columnCount(const QModelIndex& parent) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  /// A row's text of a subitem as stored (empty past the row's texts).
  const std::u16string& Text(int row, int subitem) const;
  /// Inserts a row (at is clamped to the end) and tells the views.
  int InsertRow(int at, ListRow row);
  void RemoveRow(int at);
  void Clear();
  /// Sets a subitem's text and tells the views about the cell.
  void SetText(int row, int subitem, std::u16string text);
  /// Every cell of the row changed.
  void RowChanged(int row);
  /// The rows changed order or in bulk.
  void AllChanged();
  void InsertColumn(int at, ListColumn column);
  void RemoveColumn(int at);

  std::vector<ListRow> rows;
  std::vector<ListColumn> columns;
  HIMAGELIST small_images = nullptr;
  HIMAGELIST normal_images = nullptr;
  bool icon_view = false;
  bool checkboxes = false;
  /// Asks the parent for a text marked as a callback.
  std::function<std::u16string(int row, int subitem)> text_callback;
};

}  // namespace zelvo::ui
