// The list view over Qt item views: a tree view without branches for the report view (under a
// header control of its own), a list view for the icon, small-icon and list views. Rows are the
// control's records (ListModel); selection, focus and check boxes are row state the control
// keeps and the delegate draws, and mouse and keys are the control's own, so that its
// notifications come in the platform's order whatever Qt would do.
#include "platform/ui/list_view.h"

#include <QHeaderView>
#include <QApplication>
#include <QListView>
#include <QPainter>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyleFactory>
#include <QTreeView>

#include "platform/ui/controls/src/common_internal.h"
#include "platform/ui/controls/src/list_view_model.h"
#include "platform/ui/dialogs.h"

namespace zelvo::ui {
namespace {

// Also bounds subitem numbers, which run from 0 to 255.
constexpr int kMaxColumns = 256;
constexpr int kMaxRows = 1 << 24;
// Characters asked of the parent for one callback text; a longer answer is cut at this length.
constexpr int kCallbackTextMax = 1024;
// The width of a column inserted without one.
constexpr int kDefaultColumnWidth = 10;

// State image 1 is the unchecked box and 2 the checked one. They sit in the state from bit 12 up,
// so the results are 0x1000 and 0x2000.
UINT CheckBits(bool checked) {
  return INDEXTOSTATEIMAGEMASK(checked ? 2 : 1);
}

// The margin before the icon (or the label) of a report row's first column.
constexpr int kReportMargin = 2;
// The width of a state image (a check box) before it.
constexpr int kStateImageWidth = 16;

using ReportView = OptionView<QTreeView>;
using IconView = OptionView<QListView>;

// The parts of a report row's first column: the state image (a check box) at the row's left,
// the margin, the small icon (its place kept whenever the list has small images), then the
// label to the column's right.
struct ReportParts {
  // Empty in width when the list has no check boxes.
  QRect state;
  QRect icon;
  QRect label;
  bool full_row = false;  // LVS_EX_FULLROWSELECT: the selection takes the whole cell
};

// The report view's style: Qt's, but the first column's check box, icon and text lie in the
// parts the list gives, and its selection on the label alone, so that what is drawn is where
// hit tests and LVM_GETITEMRECT find it.
class ReportStyle final : public QProxyStyle {
 public:
  using Parts = std::function<bool(const QStyleOptionViewItem&, ReportParts*)>;
  // QProxyStyle takes ownership of base. The parts function decides cell by cell whether the
  // list's layout applies.
  ReportStyle(QStyle* base, Parts parts) : QProxyStyle(base), parts_(std::move(parts)) {}

  // Replaces Qt's rectangles for the four item parts, and only where the list supplies its own;
  // everything else goes to the base style. The focus rectangle falls under the default case, so
  // the focus cue goes round the label.
  QRect subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const override {
    ReportParts parts;
    const bool item_part = element == SE_ItemViewItemCheckIndicator || element == SE_ItemViewItemDecoration ||
                           element == SE_ItemViewItemText || element == SE_ItemViewItemFocusRect;
    if (!item_part || !PartsOf(option, &parts)) return QProxyStyle::subElementRect(element, option, widget);
    switch (element) {
      case SE_ItemViewItemCheckIndicator: {
        // Qt's indicator, centred in the state image's place.
        QSize box(pixelMetric(PM_IndicatorWidth, option, widget), pixelMetric(PM_IndicatorHeight, option, widget));
        // The indicator never exceeds its place. In a state part of 16 by 20 at (0, 0) the centre
        // is (7, 9), so a 14 by 14 box starts at (0, 2).
        box = box.boundedTo(parts.state.size());
        return QRect(parts.state.center() - QPoint(box.width() / 2, box.height() / 2), box);
      }
      case SE_ItemViewItemDecoration:
        return parts.icon;
      default:
        return parts.label;
    }
  }

  // Takes over the item panel for first-column cells without full row selection. There the
  // highlight covers the label alone, and an unselected cell gets no panel at all.
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    ReportParts parts;
    if (element != PE_PanelItemViewItem || !PartsOf(option, &parts) || parts.full_row) {
      QProxyStyle::drawPrimitive(element, option, painter, widget);
      return;
    }
    if (!(option->state & State_Selected)) return;
    // The widget's enabled state decides first, and the option's own flag serves only when there
    // is no widget. An enabled but inactive item then uses the inactive highlight.
    QPalette::ColorGroup group =
        (widget ? widget->isEnabled() : (option->state & State_Enabled)) ? QPalette::Normal : QPalette::Disabled;
    if (group == QPalette::Normal && !(option->state & State_Active)) group = QPalette::Inactive;
    painter->fillRect(parts.label, option->palette.brush(group, QPalette::Highlight));
  }

 private:
  // False when the option is not an item view option, when no function was given or when the list
  // declines the cell. The callers then fall back to Qt's drawing.
  bool PartsOf(const QStyleOption* option, ReportParts* parts) const {
    auto* item = qstyleoption_cast<const QStyleOptionViewItem*>(option);
    return item && parts_ && parts_(*item, parts);
  }

  Parts parts_;
};

class ListView final : public ItemViewControl {
 public:
  ListView(Window* window, QWidget* parent) : ItemViewControl(window->handle, new QWidget(parent)) {
    style_ = window->style;
    view_ = style_ & LVS_TYPEMASK;
    report_ = new ReportView(widget());
    icons_ = new IconView(widget());
    HWND handle = window->handle;
    // The callbacks hold the window handle and look the control up on each call, and they cope
    // with finding none. Without LVS_SHOWSELALWAYS the selection is drawn only while the list has
    // the focus; without full row select it is drawn in column 0 alone.
    auto shows_selection = [handle](const QModelIndex& index) {
      auto* self = static_cast<ListView*>(ControlOf(handle));
      if (!self) return false;
      if (!(self->Style() & LVS_SHOWSELALWAYS) && GetFocus() != handle) return false;
      return index.column() == 0 || (self->ex_style_ & LVS_EX_FULLROWSELECT);
    };
    auto has_focus = [handle] { return GetFocus() == handle; };
    // The focused item's dotted cue, once the keyboard has moved the focus in the window.
    auto focus_rect = [handle](const QModelIndex& index) {
      return index.column() == 0 && (index.data(ListModel::kStateRole).toUInt() & LVIS_FOCUSED) != 0 &&
             ShowsFocusCue(handle);
    };
    for (QAbstractItemView* view :
         {static_cast<QAbstractItemView*>(report_), static_cast<QAbstractItemView*>(icons_)}) {
      auto* delegate = new StateDelegate(view, ListModel::kStateRole, LVIS_SELECTED, shows_selection,
                                         focus_rect, has_focus);
      delegate->DrawFocusAsCue();
      view->setItemDelegate(delegate);
      // Qt's own selection stays off. Selection lives in each row's state, which the delegate
      // reads through kStateRole.
      view->setSelectionMode(QAbstractItemView::NoSelection);
      view->setEditTriggers(QAbstractItemView::NoEditTriggers);
      view->setFrameShape(QFrame::NoFrame);
      view->hide();
    }
    // The report view's own style instance (Qt's kind of the application's) lays out the first
    // column as the list does.
    auto* report_style = new ReportStyle(QStyleFactory::create(QApplication::style()->name()),
                                         [handle](const QStyleOptionViewItem& option, ReportParts* parts) {
                                           auto* self = static_cast<ListView*>(ControlOf(handle));
                                           return self && self->ReportPartsOf(option, parts);
                                         });
    // setStyle does not take ownership, so the view is made the style's parent and deletes it.
    report_style->setParent(report_);
    report_->setStyle(report_style);
    report_->setRootIsDecorated(false);
    report_->setItemsExpandable(false);
    // Rows share one height, which is why RowHeight can measure row 0 alone.
    report_->setUniformRowHeights(true);
    // Qt's header is hidden but still holds the widths of the tree's columns. The header the user
    // sees is the separate control in header_.
    report_->setHeaderHidden(true);
    report_->setAllColumnsShowFocus(false);
    report_->header()->setMinimumSectionSize(0);
    report_->header()->setStretchLastSection(false);
    // Scrolling by pixel makes the scroll bar's value a pixel offset, which the handler below
    // passes to the header unchanged.
    report_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    QObject::connect(report_->horizontalScrollBar(), &QScrollBar::valueChanged, [handle](int value) {
      auto* self = static_cast<ListView*>(ControlOf(handle));
      if (self && self->header_) SetHeaderOffset(self->header_, value);
    });
    icons_->setMovement(QListView::Static);
    icons_->setResizeMode(QListView::Adjust);
    // Lets the model fetch callback texts through the same CallbackText that the messages use.
    model_.text_callback = [handle](int row, int subitem) -> std::u16string {
      auto* self = static_cast<ListView*>(ControlOf(handle));
      return self ? self->CallbackText(row, subitem) : std::u16string();
    };
  }

  LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam, bool* handled) override {
    LRESULT taken = 0;
    // Input is offered first; the messages below are looked at only when it was not taken.
    if (TakeInput(message, wparam, lparam, &taken)) return taken;
    switch (message) {
      case WM_CREATE:
        // The header is made for the report view, or when a column is first inserted.
        if (Report()) CreateHeader();
        // Sets up the view for the style the window was created with, header included, and ends in
        // a Layout.
        ApplyView();
        *handled = false;
        return 0;
      case WM_SIZE:
        Layout();
        *handled = false;
        return 0;
      case WM_STYLECHANGED: {
        const DWORD old_type = style_ & LVS_TYPEMASK;
        // The cached style is refreshed before ApplyView, because the layout, wrapping and header
        // decisions read style_.
        style_ = Style();
        // The style's view bits choose the view when they change; LVM_SETVIEW leaves them.
        if ((style_ & LVS_TYPEMASK) != old_type) view_ = style_ & LVS_TYPEMASK;
        if (Report() && !header_) CreateHeader();
        ApplyView();
        *handled = false;
        return 0;
      }
      case WM_DESTROY:
        Destroying();
        *handled = false;
        return 0;
      case WM_NOTIFY:
        return FromHeader(reinterpret_cast<NMHDR*>(lparam));
      case WM_SETFONT:
        *handled = false;
        for (QWidget* view : {static_cast<QWidget*>(report_), static_cast<QWidget*>(icons_)})
          view->setFont(widget()->font());
        if (header_) SendMessageW(header_, WM_SETFONT, wparam, lparam);
        // The header's height follows its font, so the view below it has to be placed again.
        Layout();
        return 0;
    }
    LRESULT result = ListMessage(message, wparam, lparam, handled);
    return result;
  }

  void Repaint() override { View()->viewport()->update(); }

 private:
  // -------------------------------------------------------------------------------------------
  // Messages.

  LRESULT ListMessage(UINT message, WPARAM wparam, LPARAM lparam, bool* handled) {
    // Several messages pass -1 in WPARAM to mean all rows or the start. The signed cast keeps it
    // at -1.
    auto index = static_cast<int>(static_cast<intptr_t>(wparam));
    switch (message) {
      case LVM_GETITEMCOUNT:
        return static_cast<LRESULT>(model_.rows.size());
      case LVM_INSERTITEMW:
        return Insert(reinterpret_cast<const LVITEMW*>(lparam));
      case LVM_SETITEMW:
        return SetItem(reinterpret_cast<const LVITEMW*>(lparam));
      case LVM_GETITEMW:
        return GetItem(reinterpret_cast<LVITEMW*>(lparam));
      case LVM_SETITEMTEXTW: {
        auto* item = reinterpret_cast<const LVITEMW*>(lparam);
        if (!item || !Valid(index)) return FALSE;
        // Only the row, subitem and text are taken over, so the caller's mask does not matter.
        // Going through SetItem gives the same callback handling and notifications as LVM_SETITEM.
        LVITEMW change{};
        change.mask = LVIF_TEXT;
        change.iItem = index;
        change.iSubItem = item->iSubItem;
        change.pszText = item->pszText;
        return SetItem(&change);
      }
      case LVM_GETITEMTEXTW: {
        auto* item = reinterpret_cast<LVITEMW*>(lparam);
        if (!item || !Valid(index) || !item->pszText || item->cchTextMax <= 0) return 0;
        return CopyText(TextOf(index, item->iSubItem), static_cast<WPARAM>(item->cchTextMax),
                        reinterpret_cast<LPARAM>(item->pszText));
      }
      case LVM_DELETEITEM:
        return Delete(index);
      case LVM_DELETEALLITEMS:
        return DeleteAll();
      case LVM_SETITEMSTATE: {
        auto* item = reinterpret_cast<const LVITEMW*>(lparam);
        if (!item) return FALSE;
        // Index -1 addresses all rows.
        if (index == -1) return SetAllStates(item->state, item->stateMask);
        if (!Valid(index)) return FALSE;
        return ChangeState(index, item->state, item->stateMask);
      }
      case LVM_GETITEMSTATE:
        return Valid(index) ? static_cast<LRESULT>(model_.rows[index].state & static_cast<UINT>(lparam)) : 0;
      case LVM_GETNEXTITEM:
        return NextItem(index, static_cast<UINT>(lparam));
      case LVM_GETSELECTEDCOUNT:
        return SelectedCount();
      case LVM_GETSELECTIONMARK:
        return mark_;
      case LVM_SETSELECTIONMARK: {
        int previous = mark_;
        // A row that does not exist clears the mark.
        mark_ = Valid(static_cast<int>(lparam)) ? static_cast<int>(lparam) : -1;
        return previous;
      }
      case LVM_SETITEMCOUNT:
        // Only a hint to reserve memory: no rows are added, and a count at or above the limit is
        // ignored without an error.
        if (wparam < static_cast<WPARAM>(kMaxRows)) model_.rows.reserve(wparam);
        return TRUE;
      case LVM_INSERTCOLUMNW:
        return InsertColumn(index, reinterpret_cast<const LVCOLUMNW*>(lparam));
      case LVM_DELETECOLUMN:
        return DeleteColumn(index);
      case LVM_GETCOLUMNW:
        return GetColumn(index, reinterpret_cast<LVCOLUMNW*>(lparam));
      case LVM_SETCOLUMNW:
        return SetColumn(index, reinterpret_cast<const LVCOLUMNW*>(lparam));
      case LVM_GETCOLUMNWIDTH:
        return ColumnWidth(index);
      case LVM_SETCOLUMNWIDTH:
        // The width is the signed low word, so the negative LVSCW_AUTOSIZE values survive: a low
        // word of 0xFFFF arrives as -1.
        return SetColumnWidth(index,
                              static_cast<int>(static_cast<SHORT>(LOWORD(static_cast<uintptr_t>(lparam)))));
      case LVM_GETHEADER:
        return reinterpret_cast<LRESULT>(header_);
      case LVM_SETIMAGELIST: {
        // Any value other than LVSIL_NORMAL and LVSIL_SMALL selects the state images.
        HIMAGELIST* slot = wparam == LVSIL_NORMAL  ? &model_.normal_images
                           : wparam == LVSIL_SMALL ? &model_.small_images
                                                   : &state_images_;
        HIMAGELIST previous = *slot;
        *slot = reinterpret_cast<HIMAGELIST>(lparam);
        ApplyIconSize();
        View()->viewport()->update();
        return reinterpret_cast<LRESULT>(previous);
      }
      case LVM_GETIMAGELIST:
        return reinterpret_cast<LRESULT>(wparam == LVSIL_NORMAL  ? model_.normal_images
                                         : wparam == LVSIL_SMALL ? model_.small_images
                                                                 : state_images_);
      case LVM_SETEXTENDEDLISTVIEWSTYLE: {
        DWORD previous = ex_style_;
        // A mask of 0 means the whole style is replaced. With a mask of LVS_EX_CHECKBOXES only
        // that bit changes, and a full row select set earlier stays.
        DWORD mask = wparam ? static_cast<DWORD>(wparam) : 0xFFFFFFFFu;
        SetExtendedStyle((ex_style_ & ~mask) | (static_cast<DWORD>(lparam) & mask));
        return previous;
      }
      case LVM_GETEXTENDEDLISTVIEWSTYLE:
        return ex_style_;
      case LVM_GETITEMRECT:
        return ItemRect(index, reinterpret_cast<RECT*>(lparam));
      case LVM_HITTEST:
      case LVM_SUBITEMHITTEST: {
        auto* info = reinterpret_cast<LVHITTESTINFO*>(lparam);
        if (!info) return -1;
        int column = 0;
        info->iItem = HitTest(info->pt.x, info->pt.y, &info->flags, &column);
        // Only the subitem hit test names a subitem; the item hit test leaves the field alone.
        if (message == LVM_SUBITEMHITTEST) info->iSubItem = info->iItem >= 0 ? SubitemOfColumn(column) : 0;
        return info->iItem;
      }
      case LVM_ENSUREVISIBLE:
        if (!Valid(index)) return FALSE;
        View()->scrollTo(model_.index(index, 0));
        return TRUE;
      case LVM_GETTOPINDEX: {
        // Looks a little inside the corner to land on the top row. An empty spot there gives row
        // 0.
        QModelIndex top = View()->indexAt(QPoint(2, 2));
        return top.isValid() ? top.row() : 0;
      }
      case LVM_GETCOUNTPERPAGE: {
        int row_height = RowHeight();
        // Counts whole rows only: a viewport 205 pixels high with rows of 20 holds 10.
        return row_height > 0 ? View()->viewport()->height() / row_height : 0;
      }
      case LVM_SORTITEMS:
      case LVM_SORTITEMSEX:
        return Sort(reinterpret_cast<PFNLVCOMPARE>(lparam), static_cast<LPARAM>(wparam),
                    message == LVM_SORTITEMSEX);
      case LVM_FINDITEMW:
        return Find(index, reinterpret_cast<const LVFINDINFOW*>(lparam));
      case LVM_GETSTRINGWIDTHW:
        return lparam
                   ? QFontMetrics(widget()->font()).horizontalAdvance(ToQt(reinterpret_cast<LPCWSTR>(lparam)))
                   : 0;
      case LVM_SETVIEW: {
        if (wparam > LV_VIEW_LIST) return -1;
        // The LV_VIEW values and the LVS view bits use the same numbers from 0 to 3, so the value
        // is stored as it is. The window style itself does not change.
        view_ = static_cast<DWORD>(wparam);
        if (Report() && !header_) CreateHeader();
        ApplyView();
        return 1;
      }
      case LVM_GETVIEW:
        return view_;
      case LVM_GETBKCOLOR:
        return background_;
      case LVM_SETBKCOLOR:
        background_ = static_cast<COLORREF>(lparam);
        ApplyColors();
        return TRUE;
      case LVM_SETTEXTCOLOR:
      case LVM_SETTEXTBKCOLOR:
        if (message == LVM_SETTEXTCOLOR) text_color_ = static_cast<COLORREF>(lparam);
        ApplyColors();
        return TRUE;
      case LVM_REDRAWITEMS:
      case LVM_UPDATE:
      case LVM_ARRANGE:
        View()->viewport()->update();
        return TRUE;
    }
    *handled = false;
    return 0;
  }

  // -------------------------------------------------------------------------------------------
  // Views.

  DWORD Style() const { return static_cast<DWORD>(GetWindowLongPtrW(handle(), GWL_STYLE)); }
  // The view shown, which after LVM_SETVIEW can differ from the view bits in style_.
  DWORD Type() const { return view_; }
  bool Report() const { return Type() == LVS_REPORT; }
  bool SingleSelect() const { return (style_ & LVS_SINGLESEL) != 0; }
  bool Valid(int index) const { return index >= 0 && index < static_cast<int>(model_.rows.size()); }

  // The view now shown. Geometry, hit testing and repainting go through it, as the other view has
  // no model while it is hidden.
  QAbstractItemView* View() const {
    return Report() ? static_cast<QAbstractItemView*>(report_) : static_cast<QAbstractItemView*>(icons_);
  }

  QStyleOptionViewItem OptionOf(const QModelIndex& index) const {
    return Report() ? report_->Option(index) : icons_->Option(index);
  }

  void CreateHeader() {
    // HDS_FULLDRAG makes the header set widths during the drag, so the columns follow the pointer.
    // Without HDS_BUTTONS the header sends no clicks, which is how LVS_NOSORTHEADER takes effect
    // at its source.
    DWORD style = WS_CHILD | HDS_HORZ | HDS_FULLDRAG | ((style_ & LVS_NOSORTHEADER) ? 0 : HDS_BUTTONS);
    // Created without a size and hidden; Layout places and shows it. Creation can fail and leave
    // header_ null.
    header_ = CreateWindowExW(0, WC_HEADERW, u"", style, 0, 0, 0, 0, handle(), nullptr, nullptr, nullptr);
    // A header made after the list was given its font shows that font too.
    if (auto font = static_cast<WPARAM>(SendMessageW(handle(), WM_GETFONT, 0, 0)); font && header_)
      SendMessageW(header_, WM_SETFONT, font, FALSE);
  }

  // Switches to the view named by view_. The hidden view gives up the model and the active one
  // takes it before the column widths are applied, since the tree has no columns to size without
  // it.
  void ApplyView() {
    model_.icon_view = Type() == LVS_ICON;
    QAbstractItemView* active = View();
    QAbstractItemView* other = active == report_ ? static_cast<QAbstractItemView*>(icons_) : report_;
    other->hide();
    other->setModel(nullptr);
    if (active->model() != &model_) active->setModel(&model_);
    switch (Type()) {
      case LVS_ICON:
        icons_->setViewMode(QListView::IconMode);
        icons_->setFlow(QListView::LeftToRight);
        icons_->setWrapping(true);
        icons_->setWordWrap(!(style_ & LVS_NOLABELWRAP));
        break;
      case LVS_SMALLICON:
        icons_->setViewMode(QListView::ListMode);
        // Small icons fill a row from left to right and then wrap. The list view below fills a
        // column from top to bottom and then starts the next one.
        icons_->setFlow(QListView::LeftToRight);
        icons_->setWrapping(true);
        break;
      case LVS_LIST:
        icons_->setViewMode(QListView::ListMode);
        icons_->setFlow(QListView::TopToBottom);
        icons_->setWrapping(true);
        break;
      default:
        ApplyColumnWidths();
        break;
    }
    icons_->setMovement(QListView::Static);
    ApplyIconSize();
    // Focus given to the container goes on to the view that is shown.
    widget()->setFocusProxy(active);
    active->show();
    Layout();
  }

  void ApplyIconSize() {
    HIMAGELIST images = Type() == LVS_ICON ? model_.normal_images : model_.small_images;
    // Sizes used while there is no image list: 32 for the icon view and 16 for the others.
    int cx = Type() == LVS_ICON ? 32 : 16, cy = cx;
    if (images) ImageList_GetIconSize(images, &cx, &cy);
    View()->setIconSize(QSize(cx, cy));
    if (Type() == LVS_ICON) {
      int line = QFontMetrics(widget()->font()).height();
      // The cell leaves room for the icon and two lines of text. A 32 pixel icon with a line
      // height of 16 gives 76 by 74; a 48 pixel icon gives 88 by 90.
      icons_->setGridSize(QSize(std::max(cx + 40, 76), cy + 2 * line + 10));
    } else {
      // An invalid size turns the grid off, so items take their own sizes.
      icons_->setGridSize(QSize());
    }
  }

  // Both views get the colours, so switching between them keeps them. A background of CLR_NONE
  // leaves the palette's Base colour as it is.
  void ApplyColors() {
    for (QWidget* view : {static_cast<QWidget*>(report_), static_cast<QWidget*>(icons_)}) {
      QPalette palette = view->palette();
      if (background_ != CLR_NONE)
        palette.setColor(QPalette::Base,
                         QColor(GetRValue(background_), GetGValue(background_), GetBValue(background_)));
      palette.setColor(QPalette::Text,
                       QColor(GetRValue(text_color_), GetGValue(text_color_), GetBValue(text_color_)));
      view->setPalette(palette);
    }
  }

  // Places the header and gives the active view the rest. Outside the report view, or with
  // LVS_NOCOLUMNHEADER, the header is only hidden, so it still holds its columns.
  void Layout() {
    RECT client{};
    GetClientRect(handle(), &client);
    QRect area = ClientArea();
    if (header_) {
      bool shown = Report() && !(style_ & LVS_NOCOLUMNHEADER);
      if (shown) {
        RECT rest = client;
        WINDOWPOS place{};
        HDLAYOUT layout{&rest, &place};
        // The header fills in its own position and moves rest.top down by its height. With a
        // height of 22 the view starts 22 pixels below the top of the client area.
        SendMessageW(header_, HDM_LAYOUT, 0, reinterpret_cast<LPARAM>(&layout));
        // The header is created hidden, so it needs SWP_SHOWWINDOW to appear.
        SetWindowPos(header_, nullptr, place.x, place.y, place.cx, place.cy,
                     SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
        area.setTop(ClientArea().top() + rest.top);
      } else {
        ShowWindow(header_, SW_HIDE);
      }
    }
    View()->setGeometry(area);
  }

  // Copies the widths into the tree. In the report view they come from the header, so this has to
  // follow each change to the header's columns or widths.
  void ApplyColumnWidths() {
    for (int c = 0; c < static_cast<int>(model_.columns.size()); ++c)
      report_->setColumnWidth(c, ColumnWidth(c));
  }

  int RowHeight() const {
    // With no row to measure, the height is estimated from the font.
    if (model_.rows.empty()) return QFontMetrics(widget()->font()).height() + 2;
    QRect rect = View()->visualRect(model_.index(0, 0));
    return rect.height();
  }

  // -------------------------------------------------------------------------------------------
  // Items.

  std::u16string TextOf(int row, int subitem) {
    // The row must be valid, as IsCallback indexes the rows without a check. Subitems from 32 up
    // are not treated as callbacks here.
    if (IsCallback(row, subitem)) return CallbackText(row, subitem);
    return model_.Text(row, subitem);
  }

  /// Asks the parent for a callback cell's text (LVN_GETDISPINFO). A parent that answers with
  /// LVIF_DI_SETITEM hands the text over: the list keeps it and asks no more.
  std::u16string CallbackText(int row, int subitem) {
    if (!Valid(row)) return {};
    std::u16string buffer(kCallbackTextMax, u'\0');
    NMLVDISPINFOW info{};
    info.item.mask = LVIF_TEXT;
    info.item.iItem = row;
    info.item.iSubItem = subitem;
    info.item.pszText = buffer.data();
    info.item.cchTextMax = kCallbackTextMax;
    info.item.lParam = model_.rows[row].param;
    // Saved before the notification: the parent may destroy the list in its handler, and no member
    // may be read after that.
    HWND self = handle();
    Notify(&info.hdr, LVN_GETDISPINFOW);
    // The parent may point pszText at a text of its own instead of filling the buffer.
    const char16_t* text =
        info.item.pszText && info.item.pszText != LPSTR_TEXTCALLBACKW ? info.item.pszText : buffer.data();
    // The scan stops at the buffer's length, so an answer without a terminator is cut at 1024
    // characters.
    size_t length = 0;
    while (length < static_cast<size_t>(kCallbackTextMax) && text[length]) ++length;
    // Copied at once, because the text may belong to the parent.
    std::u16string answer(text, length);
    // The parent may have removed the row, or the list, while it answered.
    if ((info.item.mask & LVIF_DI_SETITEM) && ControlOf(self) == this && Valid(row) && subitem >= 0 &&
        subitem < 32) {
      ListRow& kept = model_.rows[row];
      // Clearing the bit makes this an ordinary text, so later reads come from the row and the
      // parent is not asked again.
      kept.callbacks &= ~(1u << subitem);
      if (subitem >= static_cast<int>(kept.texts.size())) kept.texts.resize(subitem + 1);
      kept.texts[subitem] = answer;
    }
    return answer;
  }

  bool IsCallback(int row, int subitem) const {
    // One bit for each subitem from 0 to 31: subitem 3 is a callback when bit 3 is set.
    return subitem >= 0 && subitem < 32 && (model_.rows[row].callbacks & (1u << subitem));
  }

  static std::u16string TextFrom(LPCWSTR text) {
    // LPSTR_TEXTCALLBACKW is a marker value and not a string, so it must not be read. It yields an
    // empty text, and the callback bit records its meaning.
    return text && text != LPSTR_TEXTCALLBACKW ? std::u16string(text) : std::u16string();
  }

  // Binary search for the place after all equal texts, so items with the same text keep their
  // order of insertion. Ascending rows a, b, b, d take a new b at 3. It relies on the rows being
  // in order already. With both sort styles set, ascending wins.
  int SortedPosition(const std::u16string& text) const {
    bool descending = (style_ & LVS_SORTDESCENDING) && !(style_ & LVS_SORTASCENDING);
    QString key = ToQt(text);
    int low = 0, high = static_cast<int>(model_.rows.size());
    while (low < high) {
      int middle = (low + high) / 2;
      int order = QString::compare(ToQt(model_.Text(middle, 0)), key, Qt::CaseInsensitive);
      if (descending ? order >= 0 : order <= 0) {
        low = middle + 1;
      } else {
        high = middle;
      }
    }
    return low;
  }

  LRESULT Insert(const LVITEMW* item) {
    // Only whole items are inserted; subitem texts are set afterwards. LVIS_FOCUSED is dropped
    // from the given state, because focus moves only through ChangeState, which keeps focus_ in
    // step with the rows.
    if (!item || item->iSubItem != 0 || item->iItem < 0 ||
        model_.rows.size() >= static_cast<size_t>(kMaxRows))
      return -1;
    ListRow row;
    // Text 0 exists from the start, since SetItem reads texts[0] without checking the size.
    row.texts.resize(1);
    if (item->mask & LVIF_TEXT) {
      if (item->pszText == LPSTR_TEXTCALLBACKW) row.callbacks |= 1;
      row.texts[0] = TextFrom(item->pszText);
    }
    if (item->mask & LVIF_IMAGE) row.image = item->iImage;
    if (item->mask & LVIF_PARAM) row.param = item->lParam;
    if (item->mask & LVIF_INDENT) row.indent = item->iIndent;
    // A new item takes the whole state it is given when no mask names a part of it.
    if (item->mask & LVIF_STATE)
      row.state = item->state & (item->stateMask ? item->stateMask : ~0u) & ~LVIS_FOCUSED;
    // With check boxes every new item starts unchecked, whatever state image it was given.
    if (ex_style_ & LVS_EX_CHECKBOXES) row.state = (row.state & ~LVIS_STATEIMAGEMASK) | CheckBits(false);
    // With a sort style the requested position is ignored. Otherwise a position past the end
    // appends. An item with a callback text is sorted as an empty text, as the parent is not asked
    // here.
    int at = (style_ & (LVS_SORTASCENDING | LVS_SORTDESCENDING))
                 ? SortedPosition(row.texts[0])
                 : std::min(item->iItem, static_cast<int>(model_.rows.size()));
    at = model_.InsertRow(at, std::move(row));
    // Keeps focus and mark on the same rows: with the focus on row 3, an insertion at 1 or at 3
    // moves it to 4. A value of -1 stays below any position and is left alone.
    if (focus_ >= at) ++focus_;
    if (mark_ >= at) ++mark_;
    NMLISTVIEW inserted{};
    inserted.iItem = at;
    inserted.lParam = model_.rows[at].param;
    // Told last, when the row, the focus and the mark are already in place.
    Notify(&inserted.hdr, LVN_INSERTITEM);
    return at;
  }

  LRESULT GetItem(LVITEMW* item) {
    if (!item || !Valid(item->iItem)) return FALSE;
    const ListRow& row = model_.rows[item->iItem];
    if ((item->mask & LVIF_TEXT) && item->pszText && item->cchTextMax > 0)
      CopyText(TextOf(item->iItem, item->iSubItem), static_cast<WPARAM>(item->cchTextMax),
               reinterpret_cast<LPARAM>(item->pszText));
    // Image, parameter, state and indent belong to the row. A request for a subitem gets its text
    // and leaves those fields untouched.
    if (item->iSubItem == 0) {
      if (item->mask & LVIF_IMAGE) item->iImage = row.image;
      if (item->mask & LVIF_PARAM) item->lParam = row.param;
      // Only the state bits asked for in stateMask are returned.
      if (item->mask & LVIF_STATE) item->state = row.state & item->stateMask;
      if (item->mask & LVIF_INDENT) item->iIndent = row.indent;
    }
    return TRUE;
  }

  /// Changes what item names of its row: the row's own fields announce themselves with
  /// LVN_ITEMCHANGING and LVN_ITEMCHANGED; subitem texts change quietly.
  LRESULT SetItem(const LVITEMW* item) {
    // The subitem limit also stops a text from growing the row's list of texts beyond kMaxColumns
    // entries.
    if (!item || !Valid(item->iItem) || item->iSubItem < 0 || item->iSubItem >= kMaxColumns) return FALSE;
    int index = item->iItem;
    if (item->iSubItem > 0) {
      if (item->mask & LVIF_TEXT) {
        ListRow& row = model_.rows[index];
        uint32_t bit = 1u << std::min(item->iSubItem, 31);
        row.callbacks = item->pszText == LPSTR_TEXTCALLBACKW ? (row.callbacks | bit) : (row.callbacks & ~bit);
        model_.SetText(index, item->iSubItem, TextFrom(item->pszText));
      }
      // A subitem holds only text, so the other fields are ignored and the call succeeds.
      return TRUE;
    }
    const ListRow& row = model_.rows[index];
    // Collects the fields that really differ. If none do, the parent hears nothing and only a
    // state change is left to make.
    UINT changed = 0;
    // A callback set again is no change; a text is one when it differs from the held one.
    const bool to_callback = item->pszText == LPSTR_TEXTCALLBACKW;
    if ((item->mask & LVIF_TEXT) &&
        (to_callback != IsCallback(index, 0) || (!to_callback && TextFrom(item->pszText) != row.texts[0])))
      changed |= LVIF_TEXT;
    if ((item->mask & LVIF_IMAGE) && item->iImage != row.image) changed |= LVIF_IMAGE;
    if ((item->mask & LVIF_PARAM) && item->lParam != row.param) changed |= LVIF_PARAM;
    if ((item->mask & LVIF_INDENT) && item->iIndent != row.indent) changed |= LVIF_INDENT;
    if (changed) {
      NMLISTVIEW change{};
      change.iItem = index;
      change.uChanged = changed;
      change.lParam = row.param;
      // A veto leaves all the fields as they were, and a state change asked for in the same call
      // is skipped too.
      if (Notify(&change.hdr, LVN_ITEMCHANGING) || !Valid(index)) return FALSE;
      // Looked up again, because the parent's handler may have moved the rows in memory.
      ListRow& target = model_.rows[index];
      if (changed & LVIF_TEXT) {
        target.callbacks =
            item->pszText == LPSTR_TEXTCALLBACKW ? (target.callbacks | 1u) : (target.callbacks & ~1u);
        model_.SetText(index, 0, TextFrom(item->pszText));
      }
      if (changed & LVIF_IMAGE) target.image = item->iImage;
      if (changed & LVIF_PARAM) target.param = item->lParam;
      if (changed & LVIF_INDENT) target.indent = item->iIndent;
      model_.RowChanged(index);
      // The second notification carries the new parameter; the first one carried the old.
      change.lParam = target.param;
      Notify(&change.hdr, LVN_ITEMCHANGED);
    }
    // State goes last and through ChangeState, so it has its own pair of notifications and its own
    // veto. Its result becomes the result of the call.
    if ((item->mask & LVIF_STATE) && Valid(index)) return ChangeState(index, item->state, item->stateMask);
    return TRUE;
  }

  LRESULT Delete(int index) {
    if (!Valid(index)) return FALSE;
    NMLISTVIEW deleted{};
    deleted.iItem = index;
    deleted.lParam = model_.rows[index].param;
    // Sent while the row still exists, so the parent can read the item and release what its
    // parameter refers to.
    Notify(&deleted.hdr, LVN_DELETEITEM);
    if (!Valid(index)) return FALSE;
    model_.RemoveRow(index);
    // Deleting row 1 moves a focus on row 3 to row 2; deleting row 3 itself leaves no focus. The
    // mark follows the same rule.
    focus_ = focus_ == index ? -1 : focus_ > index ? focus_ - 1 : focus_;
    mark_ = mark_ == index ? -1 : mark_ > index ? mark_ - 1 : mark_;
    return TRUE;
  }

  /// destroying: the list goes, and tells LVN_DELETEALLITEMS even when it is empty.
  LRESULT DeleteAll(bool destroying = false) {
    if (model_.rows.empty() && !destroying) return TRUE;
    NMLISTVIEW all{};
    all.iItem = -1;
    // A nonzero answer skips the notification for each row; the rows are removed either way.
    if (!Notify(&all.hdr, LVN_DELETEALLITEMS)) {
      // The parent may change the list from its handler: each row is named as it stands.
      for (int i = 0; i < static_cast<int>(model_.rows.size()); ++i) {
        NMLISTVIEW deleted{};
        deleted.iItem = i;
        deleted.lParam = model_.rows[i].param;
        Notify(&deleted.hdr, LVN_DELETEITEM);
      }
    }
    // The rows go only after all the notifications, so each handler can still read them.
    model_.Clear();
    focus_ = mark_ = -1;
    return TRUE;
  }

  void Destroying() {
    // A parent that is already gone gets no notifications, and the rows are then left for the
    // model's own destruction.
    if (IsWindow(GetParent(handle()))) DeleteAll(/*destroying=*/true);
    if (!(style_ & LVS_SHAREIMAGELISTS)) {
      // The list view owns its image lists unless they are shared.
      for (HIMAGELIST* slot : {&model_.normal_images, &model_.small_images, &state_images_}) {
        if (*slot) ImageList_Destroy(*slot);
        *slot = nullptr;
      }
    }
  }

  // -------------------------------------------------------------------------------------------
  // State.

  /// One row's state: LVN_ITEMCHANGING (a veto keeps it), the change, LVN_ITEMCHANGED. Focus is
  /// one row's: the row that had it loses it first.
  bool ChangeState(int index, UINT state, UINT mask) {
    if (!Valid(index)) return false;
    // In a single-selection list the other rows lose their selection first. The nested calls only
    // clear the bit, so they do not recurse further.
    if ((mask & LVIS_SELECTED) && (state & LVIS_SELECTED) && SingleSelect()) {
      for (int i = 0; i < static_cast<int>(model_.rows.size()); ++i)
        if (i != index && (model_.rows[i].state & LVIS_SELECTED)) ChangeState(i, 0, LVIS_SELECTED);
    }
    if ((mask & LVIS_FOCUSED) && (state & LVIS_FOCUSED) && focus_ != index && Valid(focus_))
      if (!ChangeState(focus_, 0, LVIS_FOCUSED)) return false;
    // The nested calls notify the parent, which may have removed the row. The old state is read
    // only after them for the same reason.
    if (!Valid(index)) return false;
    UINT old_state = model_.rows[index].state;
    // Bits outside the mask are kept: a focused row given LVIS_SELECTED under a mask of
    // LVIS_SELECTED ends up both focused and selected.
    UINT new_state = (old_state & ~mask) | (state & mask);
    // Counts as success without a notification, so callers can set a state again at no cost.
    if (new_state == old_state) return true;
    NMLISTVIEW change{};
    change.iItem = index;
    change.uNewState = new_state;
    change.uOldState = old_state;
    change.uChanged = LVIF_STATE;
    change.lParam = model_.rows[index].param;
    if (Notify(&change.hdr, LVN_ITEMCHANGING)) return false;
    if (!Valid(index)) return false;
    model_.rows[index].state = new_state;
    // The single place where focus_ follows a row's focus bit. Setting the bit elsewhere would
    // leave two rows believing they have the focus.
    if (new_state & LVIS_FOCUSED) {
      focus_ = index;
    } else if (focus_ == index) {
      focus_ = -1;
    }
    model_.RowChanged(index);
    Notify(&change.hdr, LVN_ITEMCHANGED);
    return true;
  }

  /// Every row: each row whose state changes is told as one row's change (its own pair of
  /// notifications, its own veto). A single-selection list cannot select all its rows.
  LRESULT SetAllStates(UINT state, UINT mask) {
    mask &= ~LVIS_FOCUSED;  // one row holds the focus
    if (SingleSelect() && (state & mask & LVIS_SELECTED)) return FALSE;
    if (!mask) return TRUE;
    // Held in a local, because a handler may destroy the list between two rows and the loop must
    // then stop without reading a member.
    HWND self = handle();
    for (int i = 0; i < static_cast<int>(model_.rows.size()); ++i) {
      ChangeState(i, state, mask);
      if (ControlOf(self) != this) return FALSE;
    }
    return TRUE;
  }

  int SelectedCount() const {
    int count = 0;
    for (const ListRow& row : model_.rows) count += (row.state & LVIS_SELECTED) ? 1 : 0;
    return count;
  }

  /// Selects only index (all others lose their selection first) and gives it the focus.
  void SelectOnly(int index) {
    // The focus bit goes into the mask only for the row that has the focus. Both bits are then
    // cleared in one change, so the parent gets one pair of notifications for that row.
    for (int i = 0; i < static_cast<int>(model_.rows.size()); ++i)
      if (i != index && (model_.rows[i].state & (LVIS_SELECTED | LVIS_FOCUSED)))
        ChangeState(i, 0, LVIS_SELECTED | (i == focus_ ? LVIS_FOCUSED : 0));
    if (Valid(index)) ChangeState(index, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    // The row becomes the anchor from which a later Shift click or Shift key extends.
    mark_ = index;
  }

  // Selects from the mark to the target, clears the rows outside and focuses the target. The mark
  // does not move: with it on row 2, Shift and row 5 select 2 to 5, and Shift and row 1 then
  // select 1 to 2. Without a mark only the target is selected.
  void SelectRange(int from, int to) {
    if (!Valid(from)) from = to;
    int low = std::min(from, to), high = std::max(from, to);
    for (int i = 0; i < static_cast<int>(model_.rows.size()); ++i)
      if ((i < low || i > high) && (model_.rows[i].state & LVIS_SELECTED)) ChangeState(i, 0, LVIS_SELECTED);
    for (int i = low; i <= high && Valid(i); ++i) ChangeState(i, LVIS_SELECTED, LVIS_SELECTED);
    if (Valid(to)) ChangeState(to, LVIS_FOCUSED, LVIS_FOCUSED);
  }

  void ToggleCheck(int index) {
    // Only state image 2 counts as checked, so a row with no state image becomes checked. The
    // index must be valid. The change goes through ChangeState, so the parent can refuse it.
    bool checked = ((model_.rows[index].state & LVIS_STATEIMAGEMASK) >> 12) == 2;
    ChangeState(index, CheckBits(!checked), LVIS_STATEIMAGEMASK);
  }

  void SetExtendedStyle(DWORD style) {
    bool checkboxes = (style & LVS_EX_CHECKBOXES) != 0;
    // Check boxes turned on show every item unchecked, whatever state image it had.
    if (checkboxes && !(ex_style_ & LVS_EX_CHECKBOXES)) {
      // Written straight into the rows, so turning check boxes on sends no state notifications.
      for (ListRow& row : model_.rows) row.state = (row.state & ~LVIS_STATEIMAGEMASK) | CheckBits(false);
    }
    ex_style_ = style;
    model_.checkboxes = checkboxes;
    // Full row select also extends the tree's focus across the columns.
    report_->setAllColumnsShowFocus((style & LVS_EX_FULLROWSELECT) != 0);
    model_.AllChanged();
    ApplyColumnWidths();
  }

  LRESULT NextItem(int start, UINT flags) {
    int count = static_cast<int>(model_.rows.size());
    // Directions are read as row order in every view: above and to the left go back, all else goes
    // forward. The starting row is not itself examined.
    int step = (flags & (LVNI_ABOVE | LVNI_TOLEFT)) ? -1 : 1;
    UINT want = flags & (LVNI_SELECTED | LVNI_FOCUSED | LVNI_CUT);
    UINT state_want = ((want & LVNI_SELECTED) ? LVIS_SELECTED : 0) |
                      ((want & LVNI_FOCUSED) ? LVIS_FOCUSED : 0) | ((want & LVNI_CUT) ? LVIS_CUT : 0);
    bool directional = (flags & (LVNI_ABOVE | LVNI_BELOW | LVNI_TOLEFT | LVNI_TORIGHT)) != 0;
    // A direction needs a row to start from. A plain search may start at -1, which examines row 0
    // first.
    if (directional && !Valid(start)) return -1;
    for (int i = start < 0 && step > 0 ? 0 : start + step; i >= 0 && i < count; i += step)
      if ((model_.rows[i].state & state_want) == state_want) return i;
    return -1;
  }

  // -------------------------------------------------------------------------------------------
  // Columns (the header holds text, width and format; the model the subitem and format).

  LRESULT InsertColumn(int index, const LVCOLUMNW* column) {
    if (!column || index < 0 || model_.columns.size() >= static_cast<size_t>(kMaxColumns)) return -1;
    // In the other views the header may not exist yet, but the columns need it to hold their
    // widths and texts.
    if (!header_) {
      CreateHeader();
      if (!header_) return -1;
      Layout();
    }
    index = std::min(index, static_cast<int>(model_.columns.size()));
    HDITEMW item{};
    item.mask = HDI_FORMAT | HDI_WIDTH;
    // The justify bits of LVCFMT and HDF have the same values, so they are copied across.
    item.fmt = HDF_STRING | ((column->mask & LVCF_FMT) ? (column->fmt & LVCFMT_JUSTIFYMASK) : HDF_LEFT);
    item.cxy = (column->mask & LVCF_WIDTH) ? std::max(column->cx, 0) : kDefaultColumnWidth;
    std::u16string text;
    if ((column->mask & LVCF_TEXT) && column->pszText) {
      text = column->pszText;
      item.mask |= HDI_TEXT;
      item.pszText = text.data();
    }
    LRESULT at =
        SendMessageW(header_, HDM_INSERTITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
    // The model gets its column only once the header has accepted it, at the position the header
    // returned. Otherwise the two would no longer match.
    if (at < 0) return -1;
    ListColumn record;
    // A column without a subitem of its own shows the subitem with the number of its position.
    record.subitem = (column->mask & LVCF_SUBITEM) ? std::clamp(column->iSubItem, 0, kMaxColumns - 1) : index;
    record.format = item.fmt & LVCFMT_JUSTIFYMASK;
    model_.InsertColumn(static_cast<int>(at), record);
    ApplyColumnWidths();
    return at;
  }

  LRESULT DeleteColumn(int index) {
    if (index < 0 || index >= static_cast<int>(model_.columns.size())) return FALSE;
    // Removed from the header and from the model at the same index, which keeps the two lists
    // parallel.
    SendMessageW(header_, HDM_DELETEITEM, static_cast<WPARAM>(index), 0);
    model_.RemoveColumn(index);
    ApplyColumnWidths();
    return TRUE;
  }

  LRESULT GetColumn(int index, LVCOLUMNW* column) {
    if (!column || index < 0 || index >= static_cast<int>(model_.columns.size())) return FALSE;
    HDITEMW item{};
    item.mask = HDI_WIDTH | HDI_FORMAT | ((column->mask & LVCF_TEXT) ? HDI_TEXT : 0);
    // The caller's buffer goes straight to the header, which writes the heading into it.
    item.pszText = column->pszText;
    item.cchTextMax = column->cchTextMax;
    SendMessageW(header_, HDM_GETITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
    if (column->mask & LVCF_WIDTH) column->cx = item.cxy;
    if (column->mask & LVCF_FMT) column->fmt = model_.columns[index].format;
    if (column->mask & LVCF_SUBITEM) column->iSubItem = model_.columns[index].subitem;
    if (column->mask & LVCF_ORDER) column->iOrder = index;
    return TRUE;
  }

  LRESULT SetColumn(int index, const LVCOLUMNW* column) {
    if (!column || index < 0 || index >= static_cast<int>(model_.columns.size())) return FALSE;
    HDITEMW item{};
    if (column->mask & LVCF_WIDTH) {
      item.mask |= HDI_WIDTH;
      item.cxy = std::max(column->cx, 0);
    }
    if (column->mask & LVCF_FMT) {
      item.mask |= HDI_FORMAT;
      item.fmt = HDF_STRING | (column->fmt & LVCFMT_JUSTIFYMASK);
      model_.columns[index].format = column->fmt & LVCFMT_JUSTIFYMASK;
    }
    if ((column->mask & LVCF_TEXT) && column->pszText) {
      item.mask |= HDI_TEXT;
      item.pszText = column->pszText;
    }
    if (column->mask & LVCF_SUBITEM)
      model_.columns[index].subitem = std::clamp(column->iSubItem, 0, kMaxColumns - 1);
    // The header's notifications of a change the parent asked for are the list's own.
    quiet_header_ = true;
    // SendMessageW returns only after the header's notifications have been handled, so the flag
    // covers just this call. FromHeader then sees no parent and answers 0, and nothing can veto
    // the change.
    SendMessageW(header_, HDM_SETITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
    quiet_header_ = false;
    model_.AllChanged();
    ApplyColumnWidths();
    return TRUE;
  }

  int ColumnWidth(int index) const {
    // Outside the report view column 0 has the width of a grid cell, or 0 when there is no grid.
    // The header is not asked for it.
    if (!Report() && index == 0) return icons_->gridSize().isValid() ? icons_->gridSize().width() : 0;
    HDITEMW item{};
    item.mask = HDI_WIDTH;
    if (!header_ ||
        !SendMessageW(header_, HDM_GETITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item)))
      return 0;
    return item.cxy;
  }

  LRESULT SetColumnWidth(int index, int width) {
    if (!Report()) {
      // The list view has one adjustable width, that of its grid cells; the icon views accept
      // none.
      if (Type() != LVS_LIST || index != 0 || width < 0) return FALSE;
      icons_->setGridSize(QSize(width, RowHeight()));
      return TRUE;
    }
    if (index < 0 || index >= static_cast<int>(model_.columns.size())) return FALSE;
    // Resolved before the lower bound below, which would turn these negative values into a width
    // of 0.
    if (width == LVSCW_AUTOSIZE || width == LVSCW_AUTOSIZE_USEHEADER) width = FittingWidth(index, width);
    HDITEMW item{};
    item.mask = HDI_WIDTH;
    item.cxy = std::max(width, 0);
    // The tree is not touched here. The header answers with HDN_ITEMCHANGED, which comes back
    // through FromHeader and applies the widths. A parent that vetoes the change makes this FALSE.
    return SendMessageW(header_, HDM_SETITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
  }

  /// The width the column's texts need (and its heading's with LVSCW_AUTOSIZE_USEHEADER, where
  /// the last column also takes what is left of the client width).
  int FittingWidth(int index, int how) {
    QFontMetrics metrics(widget()->font());
    int subitem = model_.columns[index].subitem;
    int widest = 0;
    // Goes through every row, and a callback cell asks the parent for its text, so autosizing a
    // long list can send many notifications.
    for (int row = 0; row < static_cast<int>(model_.rows.size()); ++row)
      widest = std::max(widest, metrics.horizontalAdvance(ToQt(TextOf(row, subitem))));
    widest += 12;
    // Only the column of subitem 0 has a check box and an icon to make room for. A longest text of
    // 80 with 16 pixel icons and check boxes gives 80 + 12 + 20 + 20 = 132.
    if (subitem == 0) {
      if (model_.small_images) widest += View()->iconSize().width() + 4;
      if (ex_style_ & LVS_EX_CHECKBOXES) widest += 20;
    }
    if (how == LVSCW_AUTOSIZE_USEHEADER) {
      std::u16string heading(256, u'\0');
      HDITEMW item{};
      item.mask = HDI_TEXT;
      item.pszText = heading.data();
      item.cchTextMax = 256;
      SendMessageW(header_, HDM_GETITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
      // Reads up to the terminator, as the buffer is longer than most headings.
      widest = std::max(widest, metrics.horizontalAdvance(ToQt(heading.c_str())) + 12);
      if (index == static_cast<int>(model_.columns.size()) - 1) {
        int used = 0;
        for (int c = 0; c < index; ++c) used += ColumnWidth(c);
        // With a viewport of 400 and the columns before it taking 250, the last column becomes at
        // least 150 wide.
        widest = std::max(widest, report_->viewport()->width() - used);
      }
    }
    return widest;
  }

  /// Notifications of the header: passed on to the parent (whose answer stands), then acted on.
  LRESULT FromHeader(NMHDR* header) {
    // Accepts only the list's own header; a notification from any other window is answered with 0.
    if (!header || !header_ || header->hwndFrom != header_) return 0;
    LRESULT answer = 0;
    HWND parent = quiet_header_ ? nullptr : GetParent(handle());
    if (parent)
      answer = SendMessageW(parent, WM_NOTIFY, static_cast<WPARAM>(header->idFrom),
                            reinterpret_cast<LPARAM>(header));
    auto* notice = reinterpret_cast<NMHEADERW*>(header);
    switch (header->code) {
      case HDN_ITEMCHANGEDW:
        // The tree takes over the header's new width. During a full drag this runs at each step.
        ApplyColumnWidths();
        break;
      case HDN_ITEMCLICKW:
        if (!(style_ & LVS_NOSORTHEADER)) {
          NMLISTVIEW click{};
          // No row is involved, so iItem is -1 and iSubItem carries the position of the column
          // clicked.
          click.iItem = -1;
          click.iSubItem = notice->iItem;
          Notify(&click.hdr, LVN_COLUMNCLICK);
        }
        break;
      case HDN_DIVIDERDBLCLICKW:
        // A nonzero answer from the parent suppresses the automatic fit.
        if (!answer) SetColumnWidth(notice->iItem, LVSCW_AUTOSIZE);
        break;
    }
    return answer;
  }

  // Maps a column's position to the subitem it shows; the two differ when a column was given a
  // subitem of its own. A position out of range gives 0.
  int SubitemOfColumn(int column) const {
    return column >= 0 && column < static_cast<int>(model_.columns.size()) ? model_.columns[column].subitem
                                                                           : 0;
  }

  // -------------------------------------------------------------------------------------------
  // Geometry (client coordinates of the list view).

  /// The parts of a report row's first column in the cell option.rect (viewport coordinates);
  /// false for other cells and views.
  bool ReportPartsOf(const QStyleOptionViewItem& option, ReportParts* parts) const {
    // The row is checked because the option may name one that the list no longer has.
    if (!Report() || option.index.model() != &model_ || option.index.column() != 0 || !Valid(option.index.row()))
      return false;
    const QRect cell = option.rect;
    const int state_width = (ex_style_ & LVS_EX_CHECKBOXES) ? kStateImageWidth : 0;
    // The indent is counted in icon widths, so without small images it has no effect.
    const int icon_width = model_.small_images ? report_->iconSize().width() : 0;
    const int indent = std::clamp(model_.rows[option.index.row()].indent, 0, 255);
    const int end = cell.left() + cell.width();
    // Each edge is held to the cell's right end. With check boxes, 16 pixel icons and indent 1 in
    // a cell 100 wide at x = 0, the icon starts at 16 + 16 + 2 = 34 and the label at 50. In a cell
    // 10 wide, icon and label shrink to nothing at x = 10.
    const int icon_left = std::min(cell.left() + state_width + indent * icon_width + kReportMargin, end);
    const int label_left = std::min(icon_left + icon_width, end);
    parts->state = QRect(cell.left(), cell.top(), std::min(state_width, cell.width()), cell.height());
    parts->icon = QRect(icon_left, cell.top(), label_left - icon_left, cell.height());
    parts->label = QRect(label_left, cell.top(), end - label_left, cell.height());
    parts->full_row = (ex_style_ & LVS_EX_FULLROWSELECT) != 0;
    return true;
  }

  // Client coordinates start at the corner of ClientArea, so its offset is added before mapping
  // from the container to the viewport. FromViewport is the reverse and keeps the size.
  QPoint ToViewport(int x, int y) const {
    return View()->viewport()->mapFrom(widget(), QPoint(x, y) + ClientArea().topLeft());
  }
  QRect FromViewport(const QRect& rect) const {
    return QRect(View()->viewport()->mapTo(widget(), rect.topLeft()) - ClientArea().topLeft(), rect.size());
  }

  int HitTest(int x, int y, UINT* flags, int* column) {
    QPoint at = ToViewport(x, y);
    *column = 0;
    QRect inside = View()->viewport()->rect();
    // Outside the viewport the vertical side wins: a point both above and to the left is told as
    // LVHT_ABOVE.
    if (!inside.contains(at)) {
      *flags = at.y() < 0                  ? LVHT_ABOVE
               : at.y() >= inside.height() ? LVHT_BELOW
               : at.x() < 0                ? LVHT_TOLEFT
                                           : LVHT_TORIGHT;
      return -1;
    }
    QModelIndex index = View()->indexAt(at);
    if (!index.isValid()) {
      *flags = LVHT_NOWHERE;
      return -1;
    }
    *column = index.column();
    QModelIndex first = model_.index(index.row(), 0);
    // The parts are measured on the row's first cell whichever column was hit, as only that cell
    // has a check box and an icon.
    QStyleOptionViewItem option = OptionOf(first);
    // The same style that draws the view is asked for the rectangles. In the report view that is
    // ReportStyle, so a click finds what is on the screen.
    QStyle* style = View()->style();
    QRect check = (ex_style_ & LVS_EX_CHECKBOXES)
                      ? style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, View())
                      : QRect();
    QRect icon = style->subElementRect(QStyle::SE_ItemViewItemDecoration, &option, View());
    // The box is enlarged by 2 pixels on each side to make it easier to hit, and it is tested
    // before the icon. What is neither box nor icon counts as the label, other columns included.
    if (index.column() == 0 && check.isValid() && check.adjusted(-2, -2, 2, 2).contains(at)) {
      *flags = LVHT_ONITEMSTATEICON;
    } else if (index.column() == 0 && icon.isValid() && icon.contains(at)) {
      *flags = LVHT_ONITEMICON;
    } else {
      *flags = LVHT_ONITEMLABEL;
    }
    return index.row();
  }

  LRESULT ItemRect(int index, RECT* rect) {
    if (!rect || !Valid(index)) return FALSE;
    // The caller passes the wanted part in rect->left, so it must be read before the rectangle is
    // overwritten.
    int code = rect->left;
    QModelIndex first = model_.index(index, 0);
    QRect cell = View()->visualRect(first);
    QRect bounds = cell;
    if (Report()) {
      // In the report view the bounds span all the columns of the row.
      for (int c = 1; c < static_cast<int>(model_.columns.size()); ++c)
        bounds = bounds.united(View()->visualRect(model_.index(index, c)));
    }
    QStyleOptionViewItem option = OptionOf(first);
    ReportParts parts;
    // The report view uses the list's own parts. The icon views go on below and ask Qt's style.
    if (ReportPartsOf(option, &parts)) {
      // The icon's place may be empty: it still says where the label starts.
      QRect chosen = code == LVIR_ICON           ? parts.icon
                     : code == LVIR_LABEL        ? parts.label
                     : code == LVIR_SELECTBOUNDS ? QRect(parts.icon.topLeft(), parts.label.bottomRight())
                                                 : bounds;
      QRect out = FromViewport(chosen);
      *rect = RECT{out.left(), out.top(), out.left() + chosen.width(), out.top() + chosen.height()};
      return TRUE;
    }
    QStyle* style = View()->style();
    QRect icon = style->subElementRect(QStyle::SE_ItemViewItemDecoration, &option, View());
    QRect label = style->subElementRect(QStyle::SE_ItemViewItemText, &option, View());
    QRect chosen = code == LVIR_ICON           ? icon
                   : code == LVIR_LABEL        ? label
                   : code == LVIR_SELECTBOUNDS ? cell.united(label)
                                               : bounds;
    // A part that is missing, such as the icon of an item without one, becomes a strip of width 0
    // at the cell's left with the cell's height.
    if (!chosen.isValid()) chosen = QRect(cell.topLeft(), QSize(0, cell.height()));
    QRect out = FromViewport(chosen);
    *rect = RECT{out.left(), out.top(), out.left() + out.width(), out.top() + out.height()};
    return TRUE;
  }

  // -------------------------------------------------------------------------------------------
  // Mouse and keys.

  void MouseDown(UINT message, WPARAM keys, LPARAM lparam) override {
    int x = GET_X_LPARAM(lparam), y = GET_Y_LPARAM(lparam);
    // A press outside the viewport goes to Qt and does not set pressed_message_, so MouseUp
    // forwards the release as well.
    if (!View()->viewport()->geometry().contains(View()->mapFrom(widget(), QPoint(x, y) + ClientArea().topLeft()))) {
      Forward(message, keys, lparam);  // scroll bars
      return;
    }
    HWND self = handle();
    if (GetFocus() != self) SetFocus(self);
    // Taking the focus can run handlers that destroy the list, so no member is read until this
    // check has passed.
    if (!IsWindow(self) || ControlOf(self) != this) return;
    UINT flags = 0;
    int column = 0;
    int index = HitTest(x, y, &flags, &column);
    // Remembered before any selection change, because the click is reported at the release for the
    // row that was pressed.
    pressed_ = index;
    pressed_column_ = column;
    pressed_message_ = message;
    if (message == WM_RBUTTONDOWN) {
      // A right press on a selected row keeps the whole selection, so a context menu can act on
      // all of it.
      if (Valid(index) && !(model_.rows[index].state & LVIS_SELECTED)) SelectOnly(index);
      return;
    }
    // In a single-selection list the modifiers are ignored and each press is a plain one.
    bool control = (keys & MK_CONTROL) && !SingleSelect();
    bool shift = (keys & MK_SHIFT) && !SingleSelect();
    if (Valid(index) && flags == LVHT_ONITEMSTATEICON && (ex_style_ & LVS_EX_CHECKBOXES)) {
      // The second press of a double click arrives as WM_LBUTTONDBLCLK and does not toggle again.
      if (message == WM_LBUTTONDOWN) ToggleCheck(index);
    } else if (Valid(index)) {
      if (control) {
        // The exclusive or flips the selection bit: a selected row yields 0 and an unselected one
        // LVIS_SELECTED. The focus follows in a change of its own, so a veto of one does not stop
        // the other.
        ChangeState(index, (model_.rows[index].state & LVIS_SELECTED) ^ LVIS_SELECTED, LVIS_SELECTED);
        ChangeState(index, LVIS_FOCUSED, LVIS_FOCUSED);
        mark_ = index;
      } else if (shift) {
        SelectRange(mark_, index);
      } else {
        SelectOnly(index);
      }
    } else if (!control && !shift) {
      // A plain press on empty space clears the selection, while focus and mark stay where they
      // are.
      for (int i = 0; i < static_cast<int>(model_.rows.size()); ++i)
        if (model_.rows[i].state & LVIS_SELECTED) ChangeState(i, 0, LVIS_SELECTED);
    }
    if (message == WM_LBUTTONDBLCLK && IsWindow(self)) {
      NMITEMACTIVATE activate = Activation(index, column, x, y, keys);
      Notify(&activate.hdr, NM_DBLCLK);
      if (Valid(index) && IsWindow(self)) {
        // Built again after NM_DBLCLK, since the handler may have changed the row or its
        // parameter.
        activate = Activation(index, column, x, y, keys);
        Notify(&activate.hdr, LVN_ITEMACTIVATE);
      }
    }
  }

  void MouseUp(UINT message, WPARAM keys, LPARAM lparam) override {
    // Zero means that the press was not the list's, as with a scroll bar, so Qt gets the release
    // too.
    if (pressed_message_ == 0) {
      Forward(message, keys, lparam);
      return;
    }
    UINT pressed = pressed_message_;
    // Cleared before the notifications, so a handler that runs its own message loop starts with no
    // press pending.
    pressed_message_ = 0;
    int x = GET_X_LPARAM(lparam), y = GET_Y_LPARAM(lparam);
    if (pressed == WM_LBUTTONDBLCLK) return;  // the double click was the notice
    // Names the row and column of the press, with the position of the release.
    NMITEMACTIVATE click = Activation(pressed_, pressed_column_, x, y, keys);
    if (message == WM_RBUTTONUP) {
      // A nonzero answer means the parent dealt with the click, and no context menu message
      // follows.
      if (Notify(&click.hdr, NM_RCLICK)) return;
      POINT screen{x, y};
      // WM_CONTEXTMENU carries screen coordinates, while the mouse message came in client ones.
      ClientToScreen(handle(), &screen);
      SendMessageW(handle(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(handle()),
                   MAKELPARAM(static_cast<WORD>(screen.x), static_cast<WORD>(screen.y)));
      return;
    }
    Notify(&click.hdr, NM_CLICK);
  }

  NMITEMACTIVATE Activation(int index, int column, int x, int y, WPARAM keys) const {
    NMITEMACTIVATE activate{};
    // A click on empty space, or on a row that has since gone, is told with item -1, subitem 0 and
    // parameter 0.
    activate.iItem = Valid(index) ? index : -1;
    activate.iSubItem = Valid(index) ? SubitemOfColumn(column) : 0;
    activate.ptAction = POINT{x, y};
    activate.lParam = Valid(index) ? model_.rows[index].param : 0;
    activate.uKeyFlags = ((keys & MK_CONTROL) ? 0x0002u : 0u) | ((keys & MK_SHIFT) ? 0x0004u : 0u);
    return activate;
  }

  void KeyDown(int key) override {
    HWND self = handle();
    NMLVKEYDOWN down{};
    down.wVKey = static_cast<WORD>(key);
    // The parent hears of the key before the list acts on it, and may change or destroy the list.
    // The row count is therefore read only afterwards.
    Notify(&down.hdr, LVN_KEYDOWN);
    if (!IsWindow(self) || ControlOf(self) != this) return;
    int count = static_cast<int>(model_.rows.size());
    if (count == 0) {
      // Return is told even by an empty list; the other keys need a row.
      if (key == VK_RETURN) {
        NMHDR header{};
        Notify(&header, NM_RETURN);
      }
      return;
    }
    int from = Valid(focus_) ? focus_ : -1;
    int target = -1;
    // A page is one row less than fits, so one row stays in view as context: 10 visible rows move
    // the focus by 9. It is at least 1, so the keys work in a very low list.
    int page = std::max(1, static_cast<int>(SendMessageW(self, LVM_GETCOUNTPERPAGE, 0, 0)) - 1);
    switch (key) {
      case VK_DOWN:
      case VK_UP:
      case VK_LEFT:
      case VK_RIGHT:
        // Without a focused row the arrows start at row 0.
        target = from < 0 ? 0 : Neighbour(from, key);
        break;
      case VK_HOME:
        target = 0;
        break;
      case VK_END:
        target = count - 1;
        break;
      case VK_NEXT:
        // With 20 rows and a page of 9, row 4 goes to 13 and row 15 stops at 19. Without a focus
        // the count starts from row 0.
        target = std::min(count - 1, std::max(from, 0) + page);
        break;
      case VK_PRIOR:
        target = std::max(0, from - page);
        break;
      case VK_SPACE:
        // With check boxes Space toggles the focused row's box. Without them it does something
        // only together with Control, where it flips the selection. It does not move the focus.
        if ((ex_style_ & LVS_EX_CHECKBOXES) && Valid(focus_)) {
          ToggleCheck(focus_);
        } else if (Valid(focus_) && (GetKeyState(VK_CONTROL) < 0)) {
          ChangeState(focus_, (model_.rows[focus_].state & LVIS_SELECTED) ^ LVIS_SELECTED, LVIS_SELECTED);
        }
        return;
      case VK_RETURN: {
        NMHDR header{};
        Notify(&header, NM_RETURN);
        return;
      }
      default:
        return;
    }
    if (!Valid(target)) return;
    bool control = GetKeyState(VK_CONTROL) < 0 && !SingleSelect();
    bool shift = GetKeyState(VK_SHIFT) < 0 && !SingleSelect();
    if (control) {
      // Control moves the focus and leaves selection and mark alone, so Control and Space can then
      // pick single rows.
      ChangeState(target, LVIS_FOCUSED, LVIS_FOCUSED);
    } else if (shift) {
      SelectRange(mark_, target);
    } else {
      SelectOnly(target);
    }
    // The state changes ran the parent's handlers, so the row may no longer exist.
    if (Valid(target)) View()->scrollTo(model_.index(target, 0));
  }

  /// The row beside from in the direction of an arrow key: the next or previous row in a
  /// report or list, else the nearest row whose place lies that way.
  int Neighbour(int from, int key) {
    int count = static_cast<int>(model_.rows.size());
    bool vertical_list = Report() || Type() == LVS_LIST;
    // Rows lie one above the other in a report, so left and right stay on the same row.
    if (Report() && (key == VK_LEFT || key == VK_RIGHT)) return from;
    if (vertical_list && (key == VK_UP || key == VK_DOWN))
      return std::clamp(from + (key == VK_DOWN ? 1 : -1), 0, count - 1);
    if (!vertical_list && (key == VK_LEFT || key == VK_RIGHT))
      return std::clamp(from + (key == VK_RIGHT ? 1 : -1), 0, count - 1);
    // What is left is up and down among icons, and left and right between the columns of the list
    // view. These go by the centres of the rows' rectangles.
    QPoint origin = View()->visualRect(model_.index(from, 0)).center();
    int best = from;
    long long best_distance = -1;
    for (int i = 0; i < count; ++i) {
      if (i == from) continue;
      QPoint at = View()->visualRect(model_.index(i, 0)).center();
      int dx = at.x() - origin.x(), dy = at.y() - origin.y();
      bool ahead = key == VK_DOWN ? dy > 0 : key == VK_UP ? dy < 0 : key == VK_RIGHT ? dx > 0 : dx < 0;
      // Keeps only rows within 45 degrees of the arrow's direction. For Down, a row offset by (10,
      // 80) counts and one offset by (80, 80) does not.
      bool across =
          key == VK_DOWN || key == VK_UP ? std::abs(dx) < std::abs(dy) : std::abs(dy) < std::abs(dx);
      if (!ahead || !across) continue;
      long long distance = 1LL * dx * dx + 1LL * dy * dy;
      // On equal distance the lower index stays. When no row qualifies, the starting row is
      // returned.
      if (best_distance < 0 || distance < best_distance) {
        best = i;
        best_distance = distance;
      }
    }
    return best;
  }

  // -------------------------------------------------------------------------------------------
  // Sorting and finding.

  LRESULT Sort(PFNLVCOMPARE compare, LPARAM data, bool by_index) {
    if (!compare) return FALSE;
    // Sorts a list of old positions and leaves the rows in place, so the parent can still look
    // rows up by index while it compares.
    std::vector<int> order(model_.rows.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    std::vector<LPARAM> params;
    params.reserve(order.size());
    // Copied beforehand, so the comparison does not depend on the rows staying where they are in
    // memory.
    for (const ListRow& row : model_.rows) params.push_back(row.param);
    StableSortBy<int>(&order, [&](const int& a, const int& b) {
      return by_index ? compare(a, b, data) : compare(params[a], params[b], data);
    });
    // The comparison may have changed the list; a sort of another list's length does nothing.
    if (order.size() != model_.rows.size()) return FALSE;
    std::vector<ListRow> sorted;
    sorted.reserve(order.size());
    int focus = -1, mark = -1;
    for (size_t i = 0; i < order.size(); ++i) {
      // Focus and mark follow their rows. If the new order is 2, 0, 1, a focus on old row 0 moves
      // to position 1.
      if (order[i] == focus_) focus = static_cast<int>(i);
      if (order[i] == mark_) mark = static_cast<int>(i);
      sorted.push_back(std::move(model_.rows[order[i]]));
    }
    model_.rows = std::move(sorted);
    focus_ = focus;
    mark_ = mark;
    // The rows were replaced as a whole, so the model has to announce a change of all of them.
    model_.AllChanged();
    return TRUE;
  }

  LRESULT Find(int start, const LVFINDINFOW* find) {
    if (!find) return -1;
    int count = static_cast<int>(model_.rows.size());
    QString wanted = (find->flags & (LVFI_STRING | LVFI_PARTIAL)) && find->psz ? ToQt(find->psz) : QString();
    auto matches = [&](int i) {
      // A search by parameter takes precedence: the text flags are ignored when LVFI_PARAM is set.
      if (find->flags & LVFI_PARAM) return model_.rows[i].param == find->lParam;
      if (!(find->flags & (LVFI_STRING | LVFI_PARTIAL)) || !find->psz) return false;
      // A callback text is fetched from the parent, so a text search can send a notification for
      // each row it visits.
      QString text = ToQt(TextOf(i, 0));
      return (find->flags & LVFI_PARTIAL) ? text.startsWith(wanted, Qt::CaseInsensitive)
                                          : QString::compare(text, wanted, Qt::CaseInsensitive) == 0;
    };
    // The search begins after the starting row; a negative start examines all rows.
    int first = start < 0 ? 0 : start + 1;
    for (int i = first; i < count; ++i)
      if (matches(i)) return i;
    if (find->flags & LVFI_WRAP)
      for (int i = 0; i < std::min(first, count); ++i)
        if (matches(i)) return i;
    return -1;
  }

  ListModel model_;
  // Both views are children of the container widget, and Qt deletes them with it.
  ReportView* report_;
  IconView* icons_;
  HWND header_ = nullptr;
  // Copy of the window style, refreshed on WM_STYLECHANGED.
  DWORD style_ = 0;
  DWORD view_ = LVS_ICON;  // LVS_* of the view shown: the style's, or LVM_SETVIEW's
  DWORD ex_style_ = 0;
  bool quiet_header_ = false;  // the header's notifications stay with the list (LVM_SETCOLUMN)
  HIMAGELIST state_images_ = nullptr;
  COLORREF background_ = RGB(255, 255, 255);
  COLORREF text_color_ = 0;
  // Row that has LVIS_FOCUSED, or -1. Insert, Delete and Sort adjust it when rows move.
  int focus_ = -1;
  // Anchor of a range selection, or -1; it moves with its row in the same way.
  int mark_ = -1;
  int pressed_ = -1;
  int pressed_column_ = 0;
  // The message of a press not yet released, or 0. MouseUp uses it to tell the list's own presses
  // from those forwarded to Qt.
  UINT pressed_message_ = 0;
};

}  // namespace

void RegisterListViewClass() {
  RegisterControlClass(WC_LISTVIEWW, [](Window* w, QWidget* p) -> Control* { return new ListView(w, p); });
}

}  // namespace zelvo::ui
