// The header control over a QHeaderView: the headings are the control's own records, the Qt
// view only shows them; clicks and divider drags are the control's own (it takes the mouse).
#include "platform/ui/header_control.h"

#include <QAbstractTableModel>
#include <QHeaderView>

#include "platform/ui/controls/src/common_internal.h"

namespace zelvo::ui {
namespace {

// A divider at x = 100 is grabbed from x = 96 to x = 104, both ends included, and there it wins
// over the body of the heading on either side.
constexpr int kDividerSlop = 4;  // pixels either side of a divider that grab it
constexpr int kMaxItems = 4096;  // headings a header holds
// Upper bound of a heading's width, in pixels. Apply clamps widths set by message to it, and
// MouseMove clamps the dragged width.
constexpr int kMaxWidth = 1 << 20;

struct HeaderItem {
  std::u16string text;
  int width = 0;
  int format = HDF_LEFT | HDF_STRING;
  LPARAM param = 0;
  int image = -1;
};

// Read-only view of the records that Header owns. It has columns but no rows, so the Qt view asks
// it for headings alone. It holds a bare pointer, so the vector must live at least as long as the
// model.
class HeaderModel final : public QAbstractTableModel {
 public:
  explicit HeaderModel(const std::vector<HeaderItem>* items) : items_(items) {}
  int rowCount(const QModelIndex&) const override { return 0; }
  int columnCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : static_cast<int>(items_->size());
  }
  QVariant data(const QModelIndex&, int) const override { return {}; }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || section < 0 || section >= static_cast<int>(items_->size()))
      return {};
    const HeaderItem& item = (*items_)[section];
    switch (role) {
      case Qt::DisplayRole:
        return ToQt(item.text);
      case Qt::TextAlignmentRole: {
        int justify = item.format & HDF_JUSTIFYMASK;
        // Left is the fallback: a justify value that is neither right nor centre is shown
        // left-aligned.
        Qt::Alignment align = justify == HDF_RIGHT    ? Qt::AlignRight
                              : justify == HDF_CENTER ? Qt::AlignHCenter
                                                      : Qt::AlignLeft;
        return QVariant::fromValue(align | Qt::AlignVCenter);
      }
      case Qt::DecorationRole:
        // An image is drawn only when the heading carries HDF_IMAGE and an image list has been
        // set; one without the other gives no decoration.
        if ((item.format & HDF_IMAGE) && images) return ImageListPixmap(images, item.image);
        return {};
    }
    return {};
  }
  // Makes the view read the number of sections again. The model does not report widths, so the
  // callers run ApplyWidths afterwards to bring the sections back to the records' widths.
  void Reset() {
    beginResetModel();
    endResetModel();
  }
  // For a change within one heading that leaves the count alone. It refreshes the text, alignment
  // and image; width and sort arrow go through ApplyWidths.
  void Changed(int section) { emit headerDataChanged(Qt::Horizontal, section, section); }

  HIMAGELIST images = nullptr;

 private:
  const std::vector<HeaderItem>* items_;
};

// Messages change items_, the model shows them to the Qt view, and ApplyWidths copies the widths
// over. Hit tests and rectangles are computed from items_ and offset_ and not from the view, so
// both have to be kept in step. The mouse is in one of three states: idle, a pressed heading
// (pressed_) or a divider drag (tracking_).
class Header final : public Control {
 public:
  Header(Window* window, QWidget* parent)
      : Control(window->handle, new QHeaderView(Qt::Horizontal, parent)), model_(&items_) {
    auto* view = static_cast<QHeaderView*>(widget());
    view->setModel(&model_);
    // A heading may be 0 pixels wide, so the view must accept sections of that size. Fixed mode
    // below leaves resizing to the control's own drag code.
    view->setMinimumSectionSize(0);
    view->setStretchLastSection(false);
    view->setSectionResizeMode(QHeaderView::Fixed);
    view->setSectionsClickable(false);
    view->setHighlightSections(false);
    view->setFocusPolicy(Qt::NoFocus);
  }

  // A case that returns leaves *handled alone. Only WM_SIZE and messages without a case reach the
  // end, where *handled is cleared so that processing goes on elsewhere.
  LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam, bool* handled) override {
    switch (message) {
      case HDM_GETITEMCOUNT:
        return static_cast<LRESULT>(items_.size());
      case HDM_INSERTITEMW:
        return Insert(static_cast<int>(wparam), reinterpret_cast<const HDITEMW*>(lparam));
      case HDM_DELETEITEM:
        return Delete(static_cast<int>(wparam));
      case HDM_GETITEMW:
        return Get(static_cast<int>(wparam), reinterpret_cast<HDITEMW*>(lparam));
      case HDM_SETITEMW:
        return Set(static_cast<int>(wparam), reinterpret_cast<const HDITEMW*>(lparam), /*notify=*/true);
      case HDM_LAYOUT:
        return Layout(reinterpret_cast<HDLAYOUT*>(lparam));
      case HDM_GETITEMRECT: {
        auto* rect = reinterpret_cast<RECT*>(lparam);
        int index = static_cast<int>(wparam);
        // With offset_ = 30 and widths 50 and 80, heading 1 runs from x = 20 to x = 100. The
        // rectangle is the full height of the widget.
        if (!rect || !Valid(index)) return FALSE;
        *rect = RECT{Left(index), 0, Left(index) + items_[index].width, widget()->height()};
        return TRUE;
      }
      case HDM_HITTEST: {
        auto* info = reinterpret_cast<HDHITTESTINFO*>(lparam);
        if (!info) return -1;
        bool divider = false;
        info->iItem = HitTest(info->pt.x, info->pt.y, &divider);
        // The sides are tested before the item. At x = -5, over a heading scrolled partly out of
        // view, the flag is HHT_TOLEFT while iItem still names that heading.
        info->flags = info->pt.x < 0                    ? HHT_TOLEFT
                      : info->pt.x >= widget()->width() ? HHT_TORIGHT
                      : info->iItem < 0                 ? HHT_NOWHERE
                      : divider                         ? HHT_ONDIVIDER
                                                        : HHT_ONHEADER;
        return info->iItem;
      }
      case HDM_ORDERTOINDEX:
        // Headings are not reordered, so a heading's position is its index; HDI_ORDER in Get
        // answers the same way.
        return Valid(static_cast<int>(wparam)) ? static_cast<LRESULT>(wparam) : -1;
      case HDM_SETIMAGELIST: {
        // The old list goes back to the caller and is not destroyed here. Every heading's
        // decoration may change with the list, hence the full reset.
        HIMAGELIST previous = model_.images;
        model_.images = reinterpret_cast<HIMAGELIST>(lparam);
        model_.Reset();
        ApplyWidths();
        return reinterpret_cast<LRESULT>(previous);
      }
      case HDM_GETIMAGELIST:
        return reinterpret_cast<LRESULT>(model_.images);
      case WM_LBUTTONDOWN:
      case WM_LBUTTONDBLCLK:
        MouseDown(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam), message == WM_LBUTTONDBLCLK);
        return 0;
      case WM_MOUSEMOVE:
        MouseMove(GET_X_LPARAM(lparam));
        return 0;
      case WM_LBUTTONUP:
        MouseUp(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
        return 0;
      case WM_CAPTURECHANGED:
        // Losing the capture to another window cancels the drag. EndTrack clears tracking_ before
        // it releases the capture itself, so a normal end does not come through here a second
        // time.
        if (tracking_ >= 0 && reinterpret_cast<HWND>(lparam) != handle()) EndTrack(/*commit=*/false);
        return 0;
      case WM_RBUTTONDOWN:
      case WM_RBUTTONUP:
        return 0;
      case WM_SIZE:
        ApplyWidths();
        break;
    }
    *handled = false;
    return 0;
  }

  /// The list view scrolls its header with its rows.
  void SetOffset(int offset) {
    // The offset is kept here as well as in the view, because Left and HitTest compute from it.
    offset_ = offset;
    static_cast<QHeaderView*>(widget())->setOffset(offset);
  }

 private:
  bool Valid(int index) const { return index >= 0 && index < static_cast<int>(items_.size()); }

  DWORD Style() const { return static_cast<DWORD>(GetWindowLongPtrW(handle(), GWL_STYLE)); }

  // Client x of a heading's left edge, summed from the records. With offset_ = 30 and widths 50
  // and 80, Left(0) is -30 and Left(1) is 20.
  int Left(int index) const {
    int x = -offset_;
    for (int i = 0; i < index; ++i) x += items_[i].width;
    return x;
  }

  // Returns the heading at a point or -1, and tells whether its divider was hit. Each heading's
  // divider is tried before its body, so it also covers the first pixels of the next heading. With
  // offset 0 and widths 50 and 80, x = 52 is the divider of heading 0, x = 60 the body of heading
  // 1 and x = 128 the divider of heading 1.
  int HitTest(int x, int y, bool* divider) const {
    *divider = false;
    if (y < 0 || y >= widget()->height()) return -1;
    int left = -offset_;
    for (int i = 0; i < static_cast<int>(items_.size()); ++i) {
      int right = left + items_[i].width;
      // The divider at a heading's right edge belongs to it (the one being widened).
      if (std::abs(x - right) <= kDividerSlop) {
        // A zero-width heading after this one hides behind the same divider; the last wins.
        int j = i;
        while (j + 1 < static_cast<int>(items_.size()) && items_[j + 1].width == 0) ++j;
        *divider = true;
        return j;
      }
      if (x >= left && x < right) return i;
      left = right;
    }
    return -1;
  }

  LRESULT Insert(int index, const HDITEMW* item) {
    if (!item || index < 0 || static_cast<int>(items_.size()) >= kMaxItems) return -1;
    // An index past the end appends: with three headings, index 10 becomes 3. The index actually
    // used is returned.
    index = std::min(index, static_cast<int>(items_.size()));
    HeaderItem record;
    // Fields the mask does not name keep the defaults of HeaderItem.
    Apply(item, &record);
    items_.insert(items_.begin() + index, std::move(record));
    model_.Reset();
    ApplyWidths();
    return index;
  }

  LRESULT Delete(int index) {
    if (!Valid(index)) return FALSE;
    items_.erase(items_.begin() + index);
    model_.Reset();
    ApplyWidths();
    return TRUE;
  }

  // Fills only the fields named in the mask. Text needs a buffer with a positive length; without
  // one the call still succeeds and leaves the text out.
  LRESULT Get(int index, HDITEMW* item) const {
    if (!item || !Valid(index)) return FALSE;
    const HeaderItem& record = items_[index];
    if (item->mask & HDI_WIDTH) item->cxy = record.width;
    if (item->mask & HDI_FORMAT) item->fmt = record.format;
    if (item->mask & HDI_LPARAM) item->lParam = record.param;
    if (item->mask & HDI_IMAGE) item->iImage = record.image;
    if (item->mask & HDI_ORDER) item->iOrder = index;
    if ((item->mask & HDI_TEXT) && item->pszText && item->cchTextMax > 0)
      CopyText(record.text, static_cast<WPARAM>(item->cchTextMax), reinterpret_cast<LPARAM>(item->pszText));
    return TRUE;
  }

  // Copies only the masked fields. A width of -5 becomes 0, and a null text with HDI_TEXT set
  // clears the heading's text.
  static void Apply(const HDITEMW* item, HeaderItem* record) {
    if (item->mask & HDI_WIDTH) record->width = std::clamp(item->cxy, 0, kMaxWidth);
    if (item->mask & HDI_FORMAT) record->format = item->fmt;
    if (item->mask & HDI_LPARAM) record->param = item->lParam;
    if (item->mask & HDI_IMAGE) record->image = item->iImage;
    if (item->mask & HDI_TEXT)
      record->text = item->pszText ? std::u16string(item->pszText) : std::u16string();
  }

  // Returns FALSE when the parent vetoes the change or the index is not valid. The parent is shown
  // a copy of the structure, and the record is then set from item itself.
  LRESULT Set(int index, const HDITEMW* item, bool notify) {
    if (!item || !Valid(index)) return FALSE;
    HDITEMW copy = *item;
    if (notify && NotifyItem(HDN_ITEMCHANGING, index, &copy)) return FALSE;
    if (!Valid(index)) return FALSE;  // the parent deleted it meanwhile
    Apply(item, &items_[index]);
    model_.Changed(index);
    ApplyWidths();
    if (notify) NotifyItem(HDN_ITEMCHANGED, index, &copy);
    return TRUE;
  }

  // Works out where the header should go without moving it. For a rectangle 200 wide with top 0
  // and a header 22 high, the position is 200 by 22 and the rectangle's top becomes 22, which
  // leaves the rest to the caller. A hidden header takes height 0.
  LRESULT Layout(HDLAYOUT* layout) {
    if (!layout || !layout->prc || !layout->pwpos) return FALSE;
    RECT* rect = layout->prc;
    int height = (Style() & HDS_HIDDEN) ? 0 : PreferredHeight();
    *layout->pwpos = WINDOWPOS{handle(),
                               nullptr,
                               rect->left,
                               rect->top,
                               rect->right - rect->left,
                               height,
                               SWP_NOZORDER | SWP_NOACTIVATE};
    rect->top += height;
    return TRUE;
  }

  int PreferredHeight() const {
    QFontMetrics metrics(widget()->font());
    return metrics.height() + 6;
  }

  // Copies the widths into the view, then sets the sort arrow. The view has a single sort
  // indicator, so the first heading with a sort flag gets it and later ones are passed over.
  void ApplyWidths() {
    auto* view = static_cast<QHeaderView*>(widget());
    for (int i = 0; i < static_cast<int>(items_.size()) && i < view->count(); ++i)
      if (view->sectionSize(i) != items_[i].width) view->resizeSection(i, items_[i].width);
    for (int i = 0; i < static_cast<int>(items_.size()); ++i) {
      int sort = items_[i].format & (HDF_SORTUP | HDF_SORTDOWN);
      if (sort) {
        view->setSortIndicatorShown(true);
        // A heading with both sort flags set shows the descending arrow, since only HDF_SORTUP
        // alone counts as ascending.
        view->setSortIndicator(i, sort == HDF_SORTUP ? Qt::AscendingOrder : Qt::DescendingOrder);
        return;
      }
    }
    view->setSortIndicatorShown(false);
  }

  LRESULT NotifyItem(UINT code, int index, HDITEMW* item, int button = 0) {
    NMHEADERW header{};
    header.iItem = index;
    header.iButton = button;
    header.pitem = item;
    return Notify(&header.hdr, code);
  }

  // A divider can be dragged in any style; pressing a heading counts only with HDS_BUTTONS. A
  // nonzero answer to HDN_BEGINTRACK refuses the drag.
  void MouseDown(int x, int y, bool double_click) {
    bool divider = false;
    int index = HitTest(x, y, &divider);
    if (index < 0) return;
    if (divider) {
      if (double_click) {
        NotifyItem(HDN_DIVIDERDBLCLICK, index, nullptr);
        return;
      }
      HDITEMW item{};
      item.mask = HDI_WIDTH;
      item.cxy = items_[index].width;
      if (NotifyItem(HDN_BEGINTRACK, index, &item)) return;
      // The parent's handler may have deleted headings or changed the width, so the index is
      // checked and the width read again before the drag starts.
      if (!Valid(index)) return;
      tracking_ = index;
      track_start_x_ = x;
      track_start_width_ = items_[index].width;
      track_width_ = track_start_width_;
      // With the capture, moves and the release arrive even when the pointer leaves the header.
      SetCapture(handle());
      return;
    }
    if (!(Style() & HDS_BUTTONS)) return;
    if (double_click) {
      NotifyItem(HDN_ITEMDBLCLICK, index, nullptr);
      return;
    }
    pressed_ = index;
    SetCapture(handle());
  }

  void MouseMove(int x) {
    if (tracking_ < 0 || !Valid(tracking_)) return;
    // Computed from the start of the drag and not from the last move, so clamping adds no drift.
    // Started at x = 98 with width 100, moving to x = 148 gives 150 and moving to x = -50 gives 0.
    int width = std::clamp(track_start_width_ + x - track_start_x_, 0, kMaxWidth);
    if (width == track_width_) return;
    track_width_ = width;
    HDITEMW item{};
    item.mask = HDI_WIDTH;
    item.cxy = width;
    // With HDS_FULLDRAG each step really sets the width. Otherwise the record stays as it was
    // until the release, and a nonzero answer to HDN_TRACK cancels the drag.
    if (Style() & HDS_FULLDRAG) {
      Set(tracking_, &item, /*notify=*/true);
    } else if (NotifyItem(HDN_TRACK, tracking_, &item)) {
      EndTrack(/*commit=*/false);
    }
  }

  void MouseUp(int x, int y) {
    if (tracking_ >= 0) {
      // Takes in the release position first. If the parent cancels the drag during that move,
      // tracking_ is already -1 and EndTrack returns without a second HDN_ENDTRACK.
      MouseMove(x);
      EndTrack(/*commit=*/true);
      return;
    }
    int index = pressed_;
    pressed_ = -1;
    if (GetCapture() == handle()) ReleaseCapture();
    bool divider = false;
    // A click needs the press and the release on the body of the same heading; a release over a
    // divider or another heading gives none.
    if (index >= 0 && Valid(index) && HitTest(x, y, &divider) == index && !divider)
      NotifyItem(HDN_ITEMCLICK, index, nullptr);
  }

  // Ends the drag and tells HDN_ENDTRACK whether or not it commits. The width is set here only
  // without HDS_FULLDRAG, as a full drag has already applied it.
  void EndTrack(bool commit) {
    int index = tracking_;
    // Cleared before ReleaseCapture, so the WM_CAPTURECHANGED this causes does not end the drag
    // again.
    tracking_ = -1;
    if (GetCapture() == handle()) ReleaseCapture();
    if (!Valid(index)) return;
    HDITEMW item{};
    item.mask = HDI_WIDTH;
    item.cxy = track_width_;
    NotifyItem(HDN_ENDTRACK, index, &item);
    if (commit && !(Style() & HDS_FULLDRAG) && Valid(index) && track_width_ != items_[index].width)
      Set(index, &item, /*notify=*/true);
  }

  // Declared before model_, which is built with its address.
  std::vector<HeaderItem> items_;
  HeaderModel model_;
  int offset_ = 0;
  // Heading pressed and awaiting its release, or -1.
  int pressed_ = -1;
  // Heading whose divider is being dragged, or -1.
  int tracking_ = -1;
  int track_start_x_ = 0;
  int track_start_width_ = 0;
  int track_width_ = 0;
};

}  // namespace

// Does nothing when the window has no control or its control is not a Header.
void SetHeaderOffset(HWND header, int offset) {
  if (auto* control = dynamic_cast<Header*>(ControlOf(header))) control->SetOffset(offset);
}

void RegisterHeaderClass() {
  RegisterControlClass(WC_HEADERW, [](Window* w, QWidget* p) -> Control* { return new Header(w, p); });
}

}  // namespace zelvo::ui
