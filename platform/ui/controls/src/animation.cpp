// The animation control: frames cut from a strip image, shown one after another by a timer.
// The strip is a file: it is read only when it is a regular file of bounded size and
// dimensions, and the dimensions are checked before its pixels are decoded.
#include <QImageReader>
#include <QPainter>
#include <filesystem>
#include <regex>
#include <vector>

#include "platform/sys/text.h"
#include "platform/ui/animation.h"
#include "platform/ui/controls/src/control_base.h"
#include "platform/ui/draw/src/icons_internal.h"

namespace zelvo::ui {
namespace {

// Plays a PNG strip as an animation: an open message finds the file, cuts it into square frames
// and shows the first, and each timer tick then moves to the next. Animation owns the frames and
// the playing state, while its widget only borrows a pointer to the frame on show. That pointer
// must be cleared before the frames are replaced. Playing starts by message or by style, and the
// parent is told when a run starts and stops.
constexpr UINT_PTR kFrameTimer = 1;
constexpr std::uintmax_t kMaxFileBytes = 8u << 20;
constexpr int kMaxSide = 8192;
constexpr int kMaxFrames = 1024;

DWORD StyleOf(HWND handle) {
  return static_cast<DWORD>(GetWindowLongPtrW(handle, GWL_STYLE));
}

// The N of a folder named "NxN", or 0.
int SideOfFolder(const std::filesystem::path& folder) {
  // The back-reference wants the same digits on both sides: "32x32" gives 32, "32x16" gives 0.
  // Four digits at most keep std::stoi within range.
  static const std::regex kSquare("([0-9]{1,4})x\\1");
  std::smatch match;
  const std::string name = folder.filename().string();
  return std::regex_match(name, match, kSquare) ? std::stoi(match[1].str()) : 0;
}

// The frames of a strip file; empty when it cannot be read or cut.
std::vector<QImage> ReadFrames(const std::filesystem::path& path) {
  std::error_code error;
  // On failure file_size yields the largest value of its type, so an unreadable size is refused
  // like an oversized one.
  if (!std::filesystem::is_regular_file(path, error) || std::filesystem::file_size(path, error) > kMaxFileBytes ||
      error)
    return {};
  QImageReader reader(QString::fromStdString(path.string()), "png");
  const QSize size = reader.size();
  if (!size.isValid() || size.width() > kMaxSide || size.height() > kMaxSide) return {};
  int side = SideOfFolder(path.parent_path());
  if (!side) side = SideOfFolder(path.parent_path().parent_path());
  // With no folder to tell the side, the strip is taken as one row of squares: 320 by 32 gives ten
  // frames of 32.
  if (!side) side = size.height();
  // Past this check there is at least one column and one row, and the divisions below cannot be by
  // zero.
  if (side <= 0 || size.width() < side || size.height() < side) return {};
  // Pixels short of a whole frame are dropped: a width of 100 with a side of 32 gives 3 columns
  // and leaves 4 pixels out.
  const int columns = size.width() / side;
  const int rows = size.height() / side;
  if (columns * rows > kMaxFrames) return {};
  QImage strip = reader.read();
  if (strip.isNull()) return {};
  strip = strip.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  std::vector<QImage> frames;
  for (int row = 0; row < rows; ++row)
    for (int column = 0; column < columns; ++column) frames.push_back(strip.copy(column * side, row * side, side, side));
  return frames;
}

// Where a module's animation resource lies: beside the module, or in an "NxN" folder there.
std::filesystem::path ResourceFile(HINSTANCE module, LPCWSTR name) {
  const std::filesystem::path direct = ImageResourcePath(module, name, "animations", ".png");
  if (direct.empty()) return {};
  std::error_code error;
  if (std::filesystem::exists(direct, error)) return direct;
  // Bounds the search in a large folder; entries that are not "NxN" count too. The directory's
  // order is unspecified, so among several matching folders the first one met wins.
  int looked = 0;
  for (const auto& entry : std::filesystem::directory_iterator(direct.parent_path(), error)) {
    if (++looked > 64) break;
    if (!SideOfFolder(entry.path())) continue;
    std::filesystem::path inside = entry.path() / direct.filename();
    if (std::filesystem::exists(inside, error)) return inside;
  }
  return {};
}

class FrameWidget final : public QWidget {
 public:
  FrameWidget(QWidget* parent, DWORD style) : QWidget(parent), style_(style) {}

  void SetFrame(const QImage* frame) {
    frame_ = frame;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // Filled before the test for a frame, so that a null frame wipes the old picture.
    if (!(style_ & ACS_TRANSPARENT)) painter.fillRect(rect(), palette().color(QPalette::Window));
    if (!frame_) return;
    QPoint at(0, 0);
    if (style_ & ACS_CENTER) at = QPoint((width() - frame_->width()) / 2, (height() - frame_->height()) / 2);
    painter.drawImage(at, *frame_);
  }

 private:
  DWORD style_;
  // Borrowed from Animation::frames_; null shows the background alone.
  const QImage* frame_ = nullptr;
};

class Animation final : public Control {
 public:
  Animation(Window* window, QWidget* parent) : Control(window->handle, new FrameWidget(parent, window->style)) {}

  LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam, bool* handled) override {
    switch (message) {
      case ACM_OPENW:
      case ACM_OPENA:
        return Open(reinterpret_cast<HINSTANCE>(wparam), lparam, message == ACM_OPENA);
      case ACM_PLAY:
        // The low word is the first frame and the high word the last, where 0xFFFF means the end
        // of the strip.
        return Play(static_cast<UINT>(wparam), LOWORD(static_cast<uintptr_t>(lparam)),
                    HIWORD(static_cast<uintptr_t>(lparam)));
      case ACM_STOP:
        Stop();
        return TRUE;
      case ACM_ISPLAYING:
        return playing_ ? TRUE : FALSE;
      case WM_TIMER:
        if (wparam == kFrameTimer) Advance();
        return 0;
      case WM_DESTROY:
        // Not Stop(), which would send ACN_STOP to the parent during destruction.
        KillTimer(handle(), kFrameTimer);
        playing_ = false;
        *handled = false;
        return 0;
    }
    *handled = false;
    return 0;
  }

 private:
  LRESULT Open(HINSTANCE module, LPARAM name, bool ansi) {
    HWND self = handle();
    Stop();
    // Takes the widget's pointer away before the frames it points into are freed.
    Show(-1);
    frames_.clear();
    if (!name) return TRUE;
    std::filesystem::path file;
    // A value that fits in 16 bits is a resource number, not a string pointer; only a real string
    // without a module is a file path.
    if (!module && (static_cast<uintptr_t>(name) >> 16) != 0) {
      std::string path = ansi ? Utf16ToUtf8(AnsiToUtf16(reinterpret_cast<const char*>(name)))
                              : Utf16ToUtf8(reinterpret_cast<const char16_t*>(name));
      file = path;
    } else {
      std::u16string wide;
      LPCWSTR resource = reinterpret_cast<LPCWSTR>(name);
      if (ansi && (static_cast<uintptr_t>(name) >> 16) != 0) {
        wide = AnsiToUtf16(reinterpret_cast<const char*>(name));
        resource = wide.c_str();
      }
      file = ResourceFile(module, resource);
    }
    if (file.empty()) return FALSE;
    frames_ = ReadFrames(file);
    if (frames_.empty()) return FALSE;
    const QSize size = frames_.front().size();
    if (!(StyleOf(self) & ACS_CENTER))
      SetWindowPos(self, nullptr, 0, 0, size.width(), size.height(), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    Show(0);
    if (StyleOf(self) & ACS_AUTOPLAY) Play(static_cast<UINT>(-1), 0, 0xFFFF);
    return TRUE;
  }

  // A refused request returns before Stop(), so a run in progress goes on. With 10 frames, a `to`
  // of 0xFFFF plays up to frame 9, while 10 is refused. A repeat of 0 must not get through: the
  // countdown in Advance would wrap around.
  LRESULT Play(UINT repeat, WORD from, WORD to) {
    const int count = static_cast<int>(frames_.size());
    if (count == 0) return FALSE;
    const int last = to == 0xFFFF ? count - 1 : to;
    if (from > last || last >= count || repeat == 0) return FALSE;
    // Kept in a local because Stop() notifies the parent, which may destroy the window; the check
    // after it must not touch members.
    HWND self = handle();
    Stop();
    if (!IsWindow(self)) return FALSE;
    Show(from);
    if (from == last) return TRUE;  // a seek: the frame alone
    from_ = from;
    to_ = last;
    repeat_ = repeat;
    playing_ = true;
    SetTimer(self, kFrameTimer, kAnimationFrameMs, nullptr);
    // Comes last, with the state already set: the parent may act on the control from its handler,
    // and no member is used afterwards.
    Command(ACN_START);
    return TRUE;
  }

  // The repeat count falls at the tick after the last frame. Frames 0 to 2 with a repeat of 2 show
  // 0, 1, 2, 0, 1, 2, and the sixth tick stops, leaving frame 2 on show.
  void Advance() {
    if (!playing_) return;
    if (current_ < to_) {
      Show(current_ + 1);
      return;
    }
    if (repeat_ != static_cast<UINT>(-1) && --repeat_ == 0) {
      Stop();
      return;
    }
    Show(from_);
  }

  void Stop() {
    if (!playing_) return;
    // Cleared before the notification, so a nested Stop() returns at once and each run reports one
    // ACN_STOP.
    playing_ = false;
    KillTimer(handle(), kFrameTimer);
    Command(ACN_STOP);
  }

  // An index outside the frames, such as -1, gives the widget null.
  void Show(int frame) {
    current_ = frame;
    static_cast<FrameWidget*>(widget())->SetFrame(frame >= 0 && frame < static_cast<int>(frames_.size())
                                                      ? &frames_[static_cast<size_t>(frame)]
                                                      : nullptr);
  }

  std::vector<QImage> frames_;
  int current_ = -1;
  int from_ = 0;
  int to_ = 0;
  // Passes left, the current one included; the value -1 repeats without end.
  UINT repeat_ = 0;
  bool playing_ = false;
};

}  // namespace

void RegisterAnimationClass() {
  RegisterControlClass(ANIMATE_CLASS, [](Window* w, QWidget* p) -> Control* { return new Animation(w, p); });
}

}  // namespace zelvo::ui
