// The tab control: a Qt tab bar over a framed display area. The control keeps its items and
// its selection itself; the bar only shows them, and clicks and keys reach the control as
// messages, so that the parent can refuse a change before it happens.
#include <QEvent>
#include <QPainter>
#include <QStyleOptionTab>
#include <QStyleOptionTabWidgetFrame>
#include <QTabBar>
#include <QToolButton>
#include <vector>

#include "platform/ui/controls/src/common_internal.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/draw/src/icons_internal.h"
#include "platform/ui/icons.h"
#include "platform/ui/tab_control.h"

namespace zelvo::ui {
namespace {

constexpr DWORD kFocusOnButtonDown = 0x1000;  // TCS_FOCUSONBUTTONDOWN
// The display area lies this far inside the frame below the tabs.
constexpr int kMargin = 4;

// The row of tabs: the current tab's label shows the focus cue while the control has the
// keyboard (the bar itself never takes the focus).
class TabBar final : public QTabBar {
 public:
  TabBar(HWND handle, QWidget* parent) : QTabBar(parent), handle_(handle) {}

 protected:
  void paintEvent(QPaintEvent* event) override {
    QTabBar::paintEvent(event);
    const int current = currentIndex();
    if (current < 0 || !ShowsFocusCue(handle_)) return;
    QStyleOptionTab option;
    initStyleOption(&option, current);
    const QRect label = style()->subElementRect(QStyle::SE_TabBarTabText, &option, this);
    QPainter painter(this);
    DrawFocusCue(&painter, label.adjusted(-2, 0, 2, 0).intersected(tabRect(current).adjusted(2, 2, -2, -2)));
  }

 private:
  HWND handle_;
};

class TabFrame final : public QWidget {
 public:
  TabFrame(HWND handle, QWidget* parent) : QWidget(parent), bar_(new TabBar(handle, this)) {
    bar_->setDrawBase(false);
    bar_->setExpanding(false);
    // Tabs that do not fit in one row are scrolled with two arrows at the row's end, as the
    // platform's control does; they show only while some tab lies outside the row.
    bar_->setUsesScrollButtons(true);
    bar_->setElideMode(Qt::ElideNone);
    bar_->setFocusPolicy(Qt::NoFocus);
  }

  QTabBar* bar() const { return bar_; }

  /// The scroll arrow shown at point of the bar; null when none is.
  QToolButton* ArrowAt(QPoint point) const {
    for (QToolButton* arrow : bar_->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly))
      if (arrow->isVisible() && arrow->geometry().contains(point)) return arrow;
    return nullptr;
  }

  /// The height of the row of tabs: a tab's height in the bar's style and font.
  int RowHeight() const {
    QStyleOptionTab option;
    option.initFrom(bar_);
    option.shape = bar_->shape();
    option.text = QStringLiteral("X");
    const QFontMetrics metrics = bar_->fontMetrics();
    QSize content(metrics.horizontalAdvance(option.text) + style()->pixelMetric(QStyle::PM_TabBarTabHSpace, &option, bar_),
                  metrics.height() + style()->pixelMetric(QStyle::PM_TabBarTabVSpace, &option, bar_));
    return style()->sizeFromContents(QStyle::CT_TabBarTab, &option, content, bar_).height();
  }

 protected:
  void resizeEvent(QResizeEvent*) override { bar_->setGeometry(0, 0, width(), RowHeight()); }
  void changeEvent(QEvent* event) override {
    if (event->type() == QEvent::FontChange) bar_->setGeometry(0, 0, width(), RowHeight());
    QWidget::changeEvent(event);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    QStyleOptionTabWidgetFrame frame;
    frame.initFrom(this);
    frame.rect = QRect(0, RowHeight() - 1, width(), height() - RowHeight() + 1);
    frame.lineWidth = 2;
    style()->drawPrimitive(QStyle::PE_FrameTabWidget, &frame, &painter, this);
  }

 private:
  QTabBar* bar_;
};

struct TabItem {
  std::u16string text;
  int image = -1;
  LPARAM param = 0;
  DWORD state = 0;
};

class TabControl final : public Control {
 public:
  TabControl(Window* window, QWidget* parent)
      : Control(window->handle, new TabFrame(window->handle, parent)) {}

  LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam, bool* handled) override {
    switch (message) {
      case TCM_GETITEMCOUNT:
        return static_cast<LRESULT>(items_.size());
      case TCM_INSERTITEMW:
        return Insert(static_cast<int>(wparam), reinterpret_cast<const TCITEMW*>(lparam));
      case TCM_SETITEMW:
        return SetItem(static_cast<int>(wparam), reinterpret_cast<const TCITEMW*>(lparam));
      case TCM_GETITEMW:
        return GetItem(static_cast<int>(wparam), reinterpret_cast<TCITEMW*>(lparam));
      case TCM_DELETEITEM:
        return Delete(static_cast<int>(wparam));
      case TCM_DELETEALLITEMS:
        items_.clear();
        current_ = -1;
        Sync();
        return TRUE;
      case TCM_GETCURSEL:
      case TCM_GETCURFOCUS:
        return current_;
      case TCM_SETCURSEL:
      case TCM_SETCURFOCUS: {
        auto index = static_cast<int>(wparam);
        if (index >= Count()) return -1;
        int previous = current_;
        // A negative index leaves no tab selected.
        current_ = std::max(index, -1);
        Sync();
        return previous;
      }
      case TCM_GETITEMRECT: {
        auto index = static_cast<int>(wparam);
        auto* rect = reinterpret_cast<RECT*>(lparam);
        if (!rect || index < 0 || index >= Count()) return FALSE;
        QRect r = Frame()->bar()->tabRect(index);
        *rect = RECT{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
        return TRUE;
      }
      case TCM_HITTEST: {
        auto* info = reinterpret_cast<TCHITTESTINFO*>(lparam);
        if (!info) return -1;
        int index = HitTest(QPoint(info->pt.x, info->pt.y));
        info->flags = index < 0 ? TCHT_NOWHERE : TCHT_ONITEM;
        return index;
      }
      case TCM_ADJUSTRECT:
        AdjustRect(wparam != 0, reinterpret_cast<RECT*>(lparam));
        return 0;
      case TCM_GETROWCOUNT:
        return 1;
      case TCM_SETIMAGELIST: {
        auto previous = reinterpret_cast<LRESULT>(images_);
        images_ = reinterpret_cast<HIMAGELIST>(lparam);
        Sync();
        return previous;
      }
      case TCM_GETIMAGELIST:
        return reinterpret_cast<LRESULT>(images_);
      case WM_LBUTTONDOWN: {
        HWND self = handle();
        if ((GetWindowLongPtrW(self, GWL_STYLE) & kFocusOnButtonDown) && GetFocus() != self) SetFocus(self);
        if (!IsWindow(self)) return 0;
        // An arrow scrolls the row by one tab; the selection stays.
        if (QToolButton* arrow = Frame()->ArrowAt(QPoint(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)))) {
          if (arrow->isEnabled()) arrow->click();
          return 0;
        }
        int index = HitTest(QPoint(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)));
        if (index >= 0 && index != current_) SelectByUser(index);
        return 0;
      }
      case WM_LBUTTONDBLCLK:
      case WM_LBUTTONUP:
      case WM_MOUSEMOVE:
        return 0;
      case WM_KEYDOWN: {
        NMTCKEYDOWN key{};
        key.wVKey = static_cast<WORD>(wparam);
        key.flags = static_cast<UINT>(lparam);
        HWND self = handle();
        Notify(&key.hdr, TCN_KEYDOWN);
        if (!IsWindow(self) || Count() == 0) return 0;
        if (wparam == VK_LEFT || wparam == VK_RIGHT || wparam == VK_HOME || wparam == VK_END)
          NoteKeyboardNavigation(self);
        int target = current_;
        if (wparam == VK_LEFT) target = std::max(current_ - 1, 0);
        if (wparam == VK_RIGHT) target = std::min(current_ + 1, Count() - 1);
        if (wparam == VK_HOME) target = 0;
        if (wparam == VK_END) target = Count() - 1;
        if (target != current_) SelectByUser(target);
        return 0;
      }
      case WM_KEYUP:
      case WM_CHAR:
        return 0;
    }
    *handled = false;
    return 0;
  }

  LRESULT DialogCode(const MSG*) override { return DLGC_WANTARROWS; }
  void FocusChanged(bool) override { Frame()->bar()->update(); }

 private:
  TabFrame* Frame() const { return static_cast<TabFrame*>(widget()); }
  int Count() const { return static_cast<int>(items_.size()); }

  int HitTest(QPoint point) const {
    // The arrows lie over the tabs they scroll.
    if (Frame()->ArrowAt(point)) return -1;
    int index = Frame()->bar()->tabAt(point);
    return index >= 0 && index < Count() ? index : -1;
  }

  // The parent may refuse the change (a nonzero answer to TCN_SELCHANGING); it may also
  // destroy the control while it hears of it.
  void SelectByUser(int index) {
    HWND self = handle();
    NMHDR changing{};
    if (Notify(&changing, TCN_SELCHANGING)) return;
    TabControl* control = static_cast<TabControl*>(ControlOf(self));
    if (!control || index >= control->Count()) return;
    control->current_ = index;
    control->Sync();
    NMHDR changed{};
    control->Notify(&changed, TCN_SELCHANGE);
  }

  LRESULT Insert(int index, const TCITEMW* item) {
    if (!item || index < 0) return -1;
    index = std::min(index, Count());
    TabItem tab;
    Apply(item, &tab);
    items_.insert(items_.begin() + index, std::move(tab));
    if (current_ < 0) {
      current_ = 0;
    } else if (index <= current_) {
      ++current_;
    }
    Sync();
    return index;
  }

  LRESULT SetItem(int index, const TCITEMW* item) {
    if (!item || index < 0 || index >= Count()) return FALSE;
    Apply(item, &items_[static_cast<size_t>(index)]);
    Sync();
    return TRUE;
  }

  static void Apply(const TCITEMW* item, TabItem* tab) {
    if ((item->mask & TCIF_TEXT) && item->pszText) tab->text = item->pszText;
    if (item->mask & TCIF_IMAGE) tab->image = item->iImage;
    if (item->mask & TCIF_PARAM) tab->param = item->lParam;
    if (item->mask & TCIF_STATE) tab->state = (tab->state & ~item->dwStateMask) | (item->dwState & item->dwStateMask);
  }

  LRESULT GetItem(int index, TCITEMW* item) const {
    if (!item || index < 0 || index >= Count()) return FALSE;
    const TabItem& tab = items_[static_cast<size_t>(index)];
    if ((item->mask & TCIF_TEXT) && item->pszText && item->cchTextMax > 0)
      CopyText(tab.text, static_cast<WPARAM>(item->cchTextMax), reinterpret_cast<LPARAM>(item->pszText));
    if (item->mask & TCIF_IMAGE) item->iImage = tab.image;
    if (item->mask & TCIF_PARAM) item->lParam = tab.param;
    if (item->mask & TCIF_STATE) item->dwState = tab.state & item->dwStateMask;
    return TRUE;
  }

  LRESULT Delete(int index) {
    if (index < 0 || index >= Count()) return FALSE;
    items_.erase(items_.begin() + index);
    if (index == current_) {
      current_ = -1;  // the platform leaves no tab selected
    } else if (index < current_) {
      --current_;
    }
    Sync();
    return TRUE;
  }

  // FALSE: the window rectangle becomes the display area; TRUE: the other way.
  void AdjustRect(bool larger, RECT* rect) const {
    if (!rect) return;
    const int row = Frame()->RowHeight();
    const int sign = larger ? -1 : 1;
    rect->left += sign * kMargin;
    rect->top += sign * (row + kMargin - 2);
    rect->right -= sign * kMargin;
    rect->bottom -= sign * kMargin;
  }

  // Shows the items and the selection on the bar.
  void Sync() {
    QTabBar* bar = Frame()->bar();
    const QSignalBlocker block(bar);
    while (bar->count() > Count()) bar->removeTab(bar->count() - 1);
    while (bar->count() < Count()) bar->addTab(QString());
    for (int i = 0; i < Count(); ++i) {
      const TabItem& tab = items_[static_cast<size_t>(i)];
      std::u16string shown;
      for (size_t c = 0; c < tab.text.size(); ++c) {
        if (tab.text[c] == u'&' && c + 1 < tab.text.size()) ++c;
        shown += tab.text[c];
      }
      bar->setTabText(i, ToQt(shown));
      QIcon icon;
      if (images_ && tab.image >= 0) {
        if (HICON made = ImageList_GetIcon(images_, tab.image, ILD_NORMAL)) {
          if (IconObject* object = LookupIcon(made))
            icon = QIcon(QPixmap::fromImage(object->ImageAt(object->LargestSize())));
          DestroyIcon(made);
        }
      }
      bar->setTabIcon(i, icon);
    }
    if (current_ >= 0) bar->setCurrentIndex(current_);
    widget()->update();
  }

  std::vector<TabItem> items_;
  int current_ = -1;
  HIMAGELIST images_ = nullptr;
};

}  // namespace

void RegisterTabControlClass() {
  RegisterControlClass(WC_TABCONTROL, [](Window* w, QWidget* p) -> Control* { return new TabControl(w, p); });
}

}  // namespace zelvo::ui
