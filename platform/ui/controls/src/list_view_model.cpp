/*
 * Answers a Qt view's calls for counts, cells and flags from the rows and columns vectors, and
 * wraps its own changes to them in the signals Qt needs. A cell is found in two steps: the column
 * names a subitem, and the subitem picks the text, image or check state in the row. With no
 * columns the model still shows one, standing for subitem 0. Both vectors are public, so code that
 * edits them directly must report it through RowChanged or AllChanged.
 */
#include "platform/ui/controls/src/list_view_model.h"

#include "platform/ui/controls/src/common_internal.h"

namespace zelvo::ui {

int ListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows.size());
}

int ListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : std::max(1, static_cast<int>(columns.size()));
}

// The reference points into the row or to a shared empty string; use it before the rows or their
// texts change.
const std::u16string& ListModel::Text(int row, int subitem) const {
  static const std::u16string kEmpty;
  if (row < 0 || row >= static_cast<int>(rows.size()) || subitem < 0) return kEmpty;
  const ListRow& record = rows[row];
  return subitem < static_cast<int>(record.texts.size()) ? record.texts[subitem] : kEmpty;
}

QVariant ListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(rows.size())) return {};
  const ListRow& row = rows[index.row()];
  int column = index.column();
  // Columns need not follow subitem order: one whose subitem is 2 reads texts[2] wherever it
  // stands.
  int subitem = column < static_cast<int>(columns.size()) ? columns[column].subitem : 0;
  switch (role) {
    case Qt::DisplayRole:
      // Shifting by 32 or more is undefined, so higher subitems use the stored text. With
      // callbacks 0b101, subitems 0 and 2 are asked for.
      if (subitem < 32 && (row.callbacks & (1u << subitem)) && text_callback)
        return ToQt(text_callback(index.row(), subitem));
      return ToQt(Text(index.row(), subitem));
    case Qt::DecorationRole: {
      if (subitem != 0) return {};
      QVariant image = ImageListPixmap(icon_view ? normal_images : small_images, row.image);
      // An item without an image keeps the image's place in the icon view, so that its label
      // lies below it in line with the others'.
      if (image.isNull() && icon_view) {
        int cx = 32, cy = 32;
        if (normal_images) ImageList_GetIconSize(normal_images, &cx, &cy);
        QPixmap blank(cx, cy);
        blank.fill(Qt::transparent);
        return blank;
      }
      return image;
    }
    case Qt::CheckStateRole:
      if (!checkboxes || subitem != 0) return {};
      // The state image index decides: 0x2000 gives 2, checked; 0x1000 gives 1 and no state image
      // gives 0, both unchecked.
      return ((row.state & LVIS_STATEIMAGEMASK) >> 12) == 2 ? Qt::Checked : Qt::Unchecked;
    case Qt::TextAlignmentRole: {
      if (column >= static_cast<int>(columns.size())) return {};
      int justify = columns[column].format & LVCFMT_JUSTIFYMASK;
      Qt::Alignment align = justify == LVCFMT_RIGHT    ? Qt::AlignRight
                            : justify == LVCFMT_CENTER ? Qt::AlignHCenter
                                                       : Qt::AlignLeft;
      return QVariant::fromValue(align | Qt::AlignVCenter);
    }
    case kStateRole:
      return row.state;
  }
  return {};
}

Qt::ItemFlags ListModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags flags = Qt::ItemIsEnabled;
  if (checkboxes && index.column() == 0) flags |= Qt::ItemIsUserCheckable;
  return flags;
}

int ListModel::InsertRow(int at, ListRow row) {
  at = std::clamp(at, 0, static_cast<int>(rows.size()));
  beginInsertRows({}, at, at);
  rows.insert(rows.begin() + at, std::move(row));
  endInsertRows();
  return at;
}

void ListModel::RemoveRow(int at) {
  if (at < 0 || at >= static_cast<int>(rows.size())) return;
  beginRemoveRows({}, at, at);
  rows.erase(rows.begin() + at);
  endRemoveRows();
}

void ListModel::Clear() {
  beginResetModel();
  rows.clear();
  endResetModel();
}

void ListModel::SetText(int row, int subitem, std::u16string text) {
  if (row < 0 || row >= static_cast<int>(rows.size()) || subitem < 0) return;
  ListRow& record = rows[row];
  // Writing subitem 3 of a row with one text grows it to four, leaving the two between empty.
  if (subitem >= static_cast<int>(record.texts.size())) record.texts.resize(subitem + 1);
  record.texts[subitem] = std::move(text);
  // Several columns may show the same subitem, or none may, so the subitem can't serve as the
  // column number.
  for (int c = 0; c < columnCount({}); ++c) {
    int shown = c < static_cast<int>(columns.size()) ? columns[c].subitem : 0;
    if (shown == subitem) emit dataChanged(index(row, c), index(row, c), {Qt::DisplayRole});
  }
}

void ListModel::RowChanged(int row) {
  if (row < 0 || row >= static_cast<int>(rows.size())) return;
  emit dataChanged(index(row, 0), index(row, columnCount({}) - 1));
}

void ListModel::AllChanged() {
  beginResetModel();
  endResetModel();
}

void ListModel::InsertColumn(int at, ListColumn column) {
  at = std::clamp(at, 0, static_cast<int>(columns.size()));
  // The first column replaces the one the model shows when it has none.
  if (columns.empty()) {
    columns.push_back(column);
    emit headerDataChanged(Qt::Horizontal, 0, 0);
    AllChanged();
    return;
  }
  beginInsertColumns({}, at, at);
  columns.insert(columns.begin() + at, column);
  endInsertColumns();
}

void ListModel::RemoveColumn(int at) {
  if (at < 0 || at >= static_cast<int>(columns.size())) return;
  // columnCount stays at 1 when the last column goes, so a removal signal would be false; a reset
  // makes the views read again.
  if (columns.size() == 1) {
    columns.clear();
    AllChanged();
    return;
  }
  beginRemoveColumns({}, at, at);
  columns.erase(columns.begin() + at);
  endRemoveColumns();
}

}  // namespace zelvo::ui
