// The animation control: frame strips from files and module resources, playing and stopping.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/sys/module.h"
#include "platform/ui/controls.h"
#include "platform/ui/controls/tests/notification_log.h"
#include "platform/ui/testing/ui_test_env.h"

namespace zelvo::ui::testing {
namespace {

// Drives an animation control from outside, by window messages, and checks what it answers, how
// large its client area becomes and which notifications reach its parent. The helpers write strips
// to disk, create the control as a child of a recorder's window and open a strip in it; the tests
// then play, seek, stop and close. A strip has to be open before playing can succeed. Where
// notifications matter, the log is attached before the control exists, so that a start during
// opening is already heard.
constexpr int kAnimationId = 147;
const std::string kTangoStrip = std::string(ZELVO_TANGO_DIR) + "/32x32/animations/process-working.png";

// Writes a strip of frames of side pixels, columns by rows, each frame a colour of its own.
std::string WriteStrip(const std::string& path, int side, int columns, int rows) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(nullptr, side * columns, side * rows);
  HGDIOBJ old = SelectObject(dc, bitmap);
  for (int i = 0; i < columns * rows; ++i) {
    // Red rises as blue falls: frame 0 is (0, 0, 255), frame 5 is (200, 0, 55). The BYTE casts
    // wrap from frame 7 on (280 becomes 24), which still leaves the first 32 frames different.
    HBRUSH brush = CreateSolidBrush(RGB(static_cast<BYTE>(40 * i), 0, static_cast<BYTE>(255 - 40 * i)));
    RECT frame{(i % columns) * side, (i / columns) * side, (i % columns + 1) * side, (i / columns + 1) * side};
    FillRect(dc, &frame, brush);
    DeleteObject(brush);
  }
  // The bitmap has to leave the context before it is deleted, since a selected bitmap cannot be
  // deleted.
  SelectObject(dc, old);
  DeleteDC(dc);
  EXPECT_TRUE(SaveBitmapPng(bitmap, path.c_str()));
  DeleteObject(bitmap);
  return path;
}

HWND MakeAnimation(HWND parent, DWORD style) {
  return MakeChild(parent, ANIMATE_CLASS, style, kAnimationId, 10, 10, 60, 60);
}

LRESULT OpenFile(HWND animation, const std::string& path) {
  // Widens byte by byte, so the path must be ASCII. The copy only has to outlive SendMessageW,
  // which returns once the message is handled.
  std::u16string wide(path.begin(), path.end());
  return SendMessageW(animation, ACM_OPENW, 0, reinterpret_cast<LPARAM>(wide.c_str()));
}

SIZE SizeOf(HWND window) {
  RECT rect{};
  GetClientRect(window, &rect);
  return SIZE{rect.right, rect.bottom};
}

// Runs the queue until the log has a line or the time is up.
void PumpUntilHeard(NotificationLog& log, const std::string& line, DWORD milliseconds) {
  const DWORD end = GetTickCountUi() + milliseconds;
  MSG msg;
  // The signed difference stays right when the tick count wraps: an end of 5 and a present of
  // 0xFFFFFFFB leave 10 milliseconds.
  while (static_cast<int>(end - GetTickCountUi()) > 0 &&
         std::find(log.lines.begin(), log.lines.end(), line) == log.lines.end()) {
    if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
}

TEST(AnimationTest, FramesComeFromStripsAndTheirFolders) {
  const std::string folder = UiTestOutputDir() + "/animation";
  struct Case {
    const char* name;
    std::string path;
    LRESULT opened;
    SIZE size;    // without ACS_CENTER the control takes the frame's size
    int frames;
  };
  // The strips are written while this table is built, which also creates the folder that the last
  // case opens. The grid is 48 by 32 pixels, so frames of 16 make 3 x 2 = 6.
  const Case kCases[] = {
      {"one row", WriteStrip(folder + "/row.png", 8, 4, 1), TRUE, {8, 8}, 4},
      {"a grid in an NxN folder", WriteStrip(folder + "/16x16/grid.png", 16, 3, 2), TRUE, {16, 16}, 6},
      {"the Tango theme's strip", kTangoStrip, TRUE, {32, 32}, 32},
      {"no such file", folder + "/none.png", FALSE, {60, 60}, 0},
      {"a folder", folder, FALSE, {60, 60}, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Recorder recorder;
    HWND animation = MakeAnimation(recorder.CreateTop(), ACS_TRANSPARENT);
    EXPECT_EQ(OpenFile(animation, c.path), c.opened);
    SIZE size = SizeOf(animation);
    EXPECT_EQ(size.cx, c.size.cx);
    EXPECT_EQ(size.cy, c.size.cy);
    // The last frame can be played to, not one past it.
    if (c.frames > 0) {
      EXPECT_TRUE(SendMessageW(animation, ACM_PLAY, 1, MAKELPARAM(0, static_cast<WORD>(c.frames - 1))));
      EXPECT_FALSE(SendMessageW(animation, ACM_PLAY, 1, MAKELPARAM(0, static_cast<WORD>(c.frames))));
    } else {
      // An end of 0xFFFF means the last frame; with no strip open there is none, so even that is
      // refused.
      EXPECT_FALSE(SendMessageW(animation, ACM_PLAY, 1, MAKELPARAM(0, 0xFFFF)));
    }
  }
  // A named pipe is not read (opening it would wait for a writer).
  const std::string fifo = folder + "/pipe.png";
  // A pipe left by an earlier run would make mkfifo fail.
  std::filesystem::remove(fifo);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  Recorder recorder;
  HWND animation = MakeAnimation(recorder.CreateTop(), 0);
  EXPECT_FALSE(OpenFile(animation, fifo));
  std::filesystem::remove(fifo);
}

TEST(AnimationTest, PlayingTellsTheParentWhenItStartsAndStops) {
  const std::string strip = WriteStrip(UiTestOutputDir() + "/animation/four.png", 8, 4, 1);
  struct Case {
    const char* name;
    UINT repeat;
    WORD from, to;
    LRESULT played;
    bool stop_by_message;
    std::vector<std::string> heard;
  };
  const Case kCases[] = {
      {"twice through, to its end", 2, 0, 0xFFFF, TRUE, false, {"147 command 1", "147 command 2"}},
      {"until stopped", static_cast<UINT>(-1), 1, 3, TRUE, true, {"147 command 1", "147 command 2"}},
      {"a seek shows one frame", 1, 2, 2, TRUE, false, {}},
      {"from after to", 1, 3, 1, FALSE, false, {}},
      {"past the last frame", 1, 0, 4, FALSE, false, {}},
      {"no times", 0, 0, 3, FALSE, false, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Recorder recorder;
    NotificationLog log(recorder);
    HWND animation = MakeAnimation(recorder.CreateTop(), ACS_CENTER);
    ASSERT_TRUE(OpenFile(animation, strip));
    EXPECT_EQ(SendMessageW(animation, ACM_PLAY, c.repeat, MAKELPARAM(c.from, c.to)), c.played);
    if (c.stop_by_message) {
      // No line reads "never", so this pumps for the full four frame times and shows that the
      // endless play is still running afterwards.
      PumpUntilHeard(log, "never", 4 * kAnimationFrameMs);
      EXPECT_TRUE(SendMessageW(animation, ACM_ISPLAYING, 0, 0));
      EXPECT_TRUE(SendMessageW(animation, ACM_STOP, 0, 0));
    } else {
      // Two passes of four frames need about eight frame times; 40 leave room for a slow machine.
      // Cases that expect silence still wait three, so a stray notification has time to arrive.
      PumpUntilHeard(log, "147 command 2", (c.heard.empty() ? 3 : 40) * kAnimationFrameMs);
    }
    EXPECT_EQ(log.Take(), c.heard);
    EXPECT_FALSE(SendMessageW(animation, ACM_ISPLAYING, 0, 0));
    EXPECT_EQ(SizeOf(animation).cx, 60);  // centred: the control keeps its size
  }
}

TEST(AnimationTest, ModuleResourcesAndAutoplay) {
  // This test program is the module: its resources lie beside it, the strip in a 32x32 folder.
  const std::string folder = ModuleFilePath(nullptr) + ".res/animations/32x32";
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(kTangoStrip, folder + "/203.png", std::filesystem::copy_options::overwrite_existing);

  Recorder recorder;
  NotificationLog log(recorder);
  HWND top = recorder.CreateTop();
  HWND animation = MakeAnimation(top, ACS_AUTOPLAY | ACS_TRANSPARENT);
  EXPECT_FALSE(SendMessageW(animation, ACM_OPENW, 0, reinterpret_cast<LPARAM>(MAKEINTRESOURCE(204))));
  EXPECT_TRUE(log.Take().empty());
  EXPECT_TRUE(SendMessageW(animation, ACM_OPENW, 0, reinterpret_cast<LPARAM>(MAKEINTRESOURCE(203))));
  EXPECT_EQ(log.Take(), std::vector<std::string>{"147 command 1"});  // autoplay: started at once
  EXPECT_TRUE(SendMessageW(animation, ACM_ISPLAYING, 0, 0));
  EXPECT_EQ(SizeOf(animation).cx, 32);

  // Stopped and sought to a frame, as a search dialog leaves it; then closed.
  SendMessageW(animation, ACM_STOP, 0, 0);
  SendMessageW(animation, ACM_PLAY, 1, MAKELPARAM(7, 7));
  // Only the stop is heard: the seek to frame 7 adds no line of its own.
  EXPECT_EQ(log.Take(), std::vector<std::string>{"147 command 2"});
  const std::string png = UiTestOutputDir() + "/animation.png";
  ASSERT_TRUE(SaveWindowScreenPng(top, png.c_str()));
  // A null name closes the strip and counts as success; playing afterwards is refused.
  EXPECT_TRUE(SendMessageW(animation, ACM_OPENW, 0, 0));
  EXPECT_FALSE(SendMessageW(animation, ACM_PLAY, 1, MAKELPARAM(0, 0xFFFF)));
}

}  // namespace
}  // namespace zelvo::ui::testing
