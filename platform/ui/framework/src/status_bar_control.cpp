// The status bar window class ("msctls_statusbar32"): parts with right edges and texts, drawn
// on a button-face strip, each part sunken unless it has no borders.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/ui/framework.h"
#include "platform/ui/framework/src/framework_internal.h"

namespace {

using zelvo::ui::framework::WindowState;

// SB_SETPARTS refuses a larger count. The text messages take the part index from one byte, so 256
// parts (0 to 255) is also as far as they can reach.
constexpr size_t kMaxParts = 256;
// In UTF-16 units; SB_SETTEXTW cuts longer texts. A length up to this fits the 16-bit low word in
// which SB_GETTEXTW returns it.
constexpr size_t kMaxText = 4096;

struct Part {
  // Right edge in client coordinates; a negative value stretches the part to the right end of the
  // bar.
  int right = -1;
  // The SBT_ flags, kept unshifted in bits 8 to 15 as they arrive in SB_SETTEXTW's wparam.
  UINT type = 0;
  std::u16string text;
};

struct StatusState {
  // Holds at least one part: it starts with one and SB_SETPARTS refuses zero, so WM_GETTEXT and
  // WM_SETTEXT can use parts[0] without a check.
  std::vector<Part> parts{Part{}};
  // Null means the stock GUI font. A font set by WM_SETFONT stays the sender's: nothing here
  // deletes it.
  HFONT font = nullptr;
  int min_height = 0;
};

// index must be below parts.size(). With edges {100, 200, -1} in a client area 300 wide and 20
// high, the parts are {0, 2, 100, 19}, {102, 2, 200, 19} and {202, 2, 300, 19}.
RECT PartRect(HWND window, const StatusState& state, size_t index) {
  RECT rc{};
  ::GetClientRect(window, &rc);
  // Part 0 starts at the bar's left edge, each later one two pixels after the one before.
  int left = index == 0 ? 0 : state.parts[index - 1].right + 2;
  int right = state.parts[index].right < 0 ? rc.right : state.parts[index].right;
  // An edge left of the part's own start gives an empty rectangle, not a negative width: edges
  // {100, 50} put part 1 at 102 to 102, which Paint skips.
  return RECT{std::max(left, 0), 2, std::max(right, left), rc.bottom - 1};
}

// The part under a point of the client area; -1 for none.
int PartAt(HWND window, const StatusState& state, POINT point) {
  for (size_t i = 0; i < state.parts.size(); ++i) {
    RECT box = PartRect(window, state, i);
    // Right and bottom are exclusive, so the two pixels between neighbouring parts belong to
    // neither and give -1.
    if (point.x >= box.left && point.x < box.right && point.y >= box.top && point.y < box.bottom)
      return static_cast<int>(i);
  }
  return -1;
}

// A click tells the parent which part it hit.
void NotifyClick(HWND window, const StatusState& state, UINT code, LPARAM lparam) {
  // The notice can live on the stack because SendMessageW returns after the parent has handled it.
  NMMOUSE notice{};
  notice.hdr.hwndFrom = window;
  notice.hdr.idFrom = static_cast<UINT_PTR>(::GetDlgCtrlID(window));
  notice.hdr.code = code;
  notice.pt = POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
  // Widening through intptr_t keeps a miss (-1) as all bits set in the unsigned field.
  notice.dwItemSpec = static_cast<DWORD_PTR>(static_cast<intptr_t>(PartAt(window, state, notice.pt)));
  ::SendMessageW(::GetParent(window), WM_NOTIFY, notice.hdr.idFrom, reinterpret_cast<LPARAM>(&notice));
}

// What a part shows: its text with control characters as blanks.
std::u16string Shown(const std::u16string& text) {
  // Works on a copy, so a tab drawn as a blank is still a tab when SB_GETTEXTW reads the part
  // back.
  std::u16string shown = text;
  for (char16_t& c : shown)
    if (c < u' ') c = u' ';
  return shown;
}

// FillRect leaves out the right and bottom edges, so a line one pixel thick needs bottom = top + 1
// or right = left + 1.
void FillLine(HDC dc, int left, int top, int right, int bottom, int colour) {
  RECT line{left, top, right, bottom};
  ::FillRect(dc, &line, ::GetSysColorBrush(colour));
}

void Paint(HWND window, StatusState* state) {
  PAINTSTRUCT paint{};
  HDC dc = ::BeginPaint(window, &paint);
  RECT rc{};
  ::GetClientRect(window, &rc);
  ::FillRect(dc, &rc, ::GetSysColorBrush(COLOR_BTNFACE));
  HGDIOBJ old_font = ::SelectObject(dc, state->font ? static_cast<HGDIOBJ>(state->font) : ::GetStockObject(DEFAULT_GUI_FONT));
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  for (size_t i = 0; i < state->parts.size(); ++i) {
    const Part& part = state->parts[i];
    RECT box = PartRect(window, *state, i);
    if (box.right <= box.left) continue;
    if (!(part.type & SBT_NOBORDERS)) {
      // Sunken: shadow on the top and left, highlight on the bottom and right (popped out: the other way).
      int dark = (part.type & SBT_POPOUT) ? COLOR_BTNHIGHLIGHT : COLOR_BTNSHADOW;
      int light = (part.type & SBT_POPOUT) ? COLOR_BTNSHADOW : COLOR_BTNHIGHLIGHT;
      // The order settles the corners: the light lines come last and so own the top right and
      // bottom left pixels they share with the dark ones.
      FillLine(dc, box.left, box.top, box.right, box.top + 1, dark);
      FillLine(dc, box.left, box.top, box.left + 1, box.bottom, dark);
      FillLine(dc, box.left, box.bottom - 1, box.right, box.bottom, light);
      FillLine(dc, box.right - 1, box.top, box.right, box.bottom, light);
    }
    RECT text = box;
    text.left += 3;
    text.right -= 2;
    const std::u16string shown = Shown(part.text);
    ::DrawTextW(dc, shown.c_str(), static_cast<int>(shown.size()), &text,
                DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | 0x0800 /* DT_NOPREFIX */);
  }
  ::SelectObject(dc, old_font);
  ::EndPaint(window, &paint);
}

// WM_GETTEXT's copy of part 0's text: at most size - 1 characters and the terminator.
LRESULT CopyPartText(const std::u16string& text, WPARAM size, LPARAM out) {
  auto* buffer = reinterpret_cast<char16_t*>(out);
  if (!buffer || size == 0) return 0;
  // size counts the terminator: with size 5, "Ready" is copied as "Read" plus the terminator and 4
  // is returned.
  size_t n = std::min(text.size(), static_cast<size_t>(size) - 1);
  std::copy_n(text.begin(), n, buffer);
  buffer[n] = u'\0';
  return static_cast<LRESULT>(n);
}

LRESULT StatusBarProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  StatusState* state = WindowState<StatusState>(window, message);
  if (message == WM_NCCREATE) return TRUE;
  if (!state) return ::DefWindowProcW(window, message, wparam, lparam);
  switch (message) {
    case SB_SETPARTS: {
      size_t count = static_cast<size_t>(wparam);
      const int* edges = reinterpret_cast<const int*>(lparam);
      if (count == 0 || count > kMaxParts || !edges) return FALSE;
      // Parts that remain keep their text and type, and added ones start empty. Going from three
      // parts to two drops the third one's text for good.
      std::vector<Part> parts(count);
      for (size_t i = 0; i < count; ++i) {
        parts[i].right = edges[i];
        if (i < state->parts.size()) {
          parts[i].type = state->parts[i].type;
          parts[i].text = std::move(state->parts[i].text);
        }
      }
      state->parts = std::move(parts);
      ::InvalidateRect(window, nullptr, TRUE);
      return TRUE;
    }
    case SB_GETPARTS: {
      size_t count = std::min(static_cast<size_t>(wparam), state->parts.size());
      int* edges = reinterpret_cast<int*>(lparam);
      // A null array just asks for the count. The result is the full number of parts even when
      // fewer edges were asked for.
      for (size_t i = 0; edges && i < count; ++i) edges[i] = state->parts[i].right;
      return static_cast<LRESULT>(state->parts.size());
    }
    case SB_SETTEXTW: {
      // The low byte is the part and the next byte its type: 0x0102 sets part 2 with type 0x0100.
      size_t index = wparam & 0xFF;
      if (index >= state->parts.size()) return FALSE;
      Part& part = state->parts[index];
      const char16_t* text = reinterpret_cast<const char16_t*>(lparam);
      std::u16string value = text ? std::u16string(text) : std::u16string();
      if (value.size() > kMaxText) value.resize(kMaxText);
      UINT type = static_cast<UINT>(wparam & 0xFF00);
      // Setting the same text and type again causes no repaint, so frequent updates do not
      // flicker.
      if (part.text == value && part.type == type) return TRUE;
      part.text = std::move(value);
      part.type = type;
      RECT box = PartRect(window, *state, index);
      // Takes in the gap before the part as well.
      box.left -= 2;
      ::InvalidateRect(window, &box, TRUE);
      return TRUE;
    }
    case SB_GETTEXTW: {
      size_t index = wparam & 0xFF;
      if (index >= state->parts.size()) return 0;
      const Part& part = state->parts[index];
      // The message carries no buffer size: the caller needs room for the length from
      // SB_GETTEXTLENGTHW plus the terminator.
      if (auto* out = reinterpret_cast<char16_t*>(lparam)) {
        std::copy(part.text.begin(), part.text.end(), out);
        out[part.text.size()] = u'\0';
      }
      return MAKELONG(static_cast<WORD>(part.text.size()), static_cast<WORD>(part.type));
    }
    case WM_GETTEXT:
      return CopyPartText(state->parts[0].text, wparam, lparam);
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(state->parts[0].text.size());
    case WM_SETTEXT:
      // The stored type has a zero low byte, so this wparam addresses part 0 and keeps its type.
      return ::SendMessageW(window, SB_SETTEXTW, state->parts[0].type, lparam);
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK: {
      // Single clicks are reported on release, double clicks on the second press; the latter
      // arrive because the class is registered with CS_DBLCLKS.
      const UINT code = message == WM_LBUTTONUP     ? NM_CLICK
                        : message == WM_LBUTTONDBLCLK ? NM_DBLCLK
                        : message == WM_RBUTTONUP     ? NM_RCLICK
                                                      : NM_RDBLCLK;
      NotifyClick(window, *state, code, lparam);
      return 0;
    }
    case SB_GETTEXTLENGTHW: {
      size_t index = wparam & 0xFF;
      if (index >= state->parts.size()) return 0;
      return MAKELONG(static_cast<WORD>(state->parts[index].text.size()), static_cast<WORD>(state->parts[index].type));
    }
    case SB_GETRECT: {
      size_t index = wparam;
      auto* rect = reinterpret_cast<RECT*>(lparam);
      if (index >= state->parts.size() || !rect) return FALSE;
      *rect = PartRect(window, *state, index);
      return TRUE;
    }
    case SB_SETMINHEIGHT:
      state->min_height = static_cast<int>(std::min<WPARAM>(wparam, 200));
      return 0;
    case WM_SETFONT:
      state->font = reinterpret_cast<HFONT>(wparam);
      if (lparam) ::InvalidateRect(window, nullptr, TRUE);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(state->font);
    // Parts with a negative edge and the bottom of every part follow the client size, so the whole
    // bar is drawn again.
    case WM_SIZE:
      ::InvalidateRect(window, nullptr, TRUE);
      return 0;
    case WM_ERASEBKGND:
      // Claims the erase as done, since Paint fills the whole client area itself; erasing first
      // would flicker.
      return 1;
    case WM_PAINT:
      Paint(window, state);
      return 0;
    default:
      return ::DefWindowProcW(window, message, wparam, lparam);
  }
}

}  // namespace

// The static is set on the first call, so the class is registered once and later calls return that
// first result, a failure included.
BOOL AfxRegisterStatusBarClass() {
  // No background: the procedure paints every pixel.
  static const bool registered =
      zelvo::ui::framework::RegisterFrameworkClass(STATUSCLASSNAME, &StatusBarProc, -1, CS_GLOBALCLASS | CS_DBLCLKS) != nullptr;
  return registered;
}
