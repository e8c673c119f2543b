// The status bar window class ("msctls_statusbar32"): parts with right edges and texts, drawn
// on a button-face strip, each part sunken unless it has no borders.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/ui/framework.h"
#include "platform/ui/framework/src/framework_internal.h"

namespace {

using zelvo::ui::framework::WindowState;

constexpr size_t kMaxParts = 256;
constexpr size_t kMaxText = 4096;

struct Part {
  int right = -1;
  UINT type = 0;
  std::u16string text;
};

struct StatusState {
  std::vector<Part> parts{Part{}};
  HFONT font = nullptr;
  int min_height = 0;
};

RECT PartRect(HWND window, const StatusState& state, size_t index) {
  RECT rc{};
  ::GetClientRect(window, &rc);
  int left = index == 0 ? 0 : state.parts[index - 1].right;
  int right = state.parts[index].right < 0 ? rc.right : state.parts[index].right;
  return RECT{std::max(left, 0) + 2, 2, std::max(right, left) , rc.bottom - 1};
}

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
      FillLine(dc, box.left, box.top, box.right, box.top + 1, dark);
      FillLine(dc, box.left, box.top, box.left + 1, box.bottom, dark);
      FillLine(dc, box.left, box.bottom - 1, box.right, box.bottom, light);
      FillLine(dc, box.right - 1, box.top, box.right, box.bottom, light);
    }
    RECT text = box;
    text.left += 3;
    text.right -= 2;
    ::DrawTextW(dc, part.text.c_str(), static_cast<int>(part.text.size()), &text,
                DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | 0x0800 /* DT_NOPREFIX */);
  }
  ::SelectObject(dc, old_font);
  ::EndPaint(window, &paint);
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
      for (size_t i = 0; edges && i < count; ++i) edges[i] = state->parts[i].right;
      return static_cast<LRESULT>(state->parts.size());
    }
    case SB_SETTEXTW: {
      size_t index = wparam & 0xFF;
      if (index >= state->parts.size()) return FALSE;
      Part& part = state->parts[index];
      const char16_t* text = reinterpret_cast<const char16_t*>(lparam);
      std::u16string value = text ? std::u16string(text) : std::u16string();
      if (value.size() > kMaxText) value.resize(kMaxText);
      UINT type = static_cast<UINT>(wparam & 0xFF00);
      if (part.text == value && part.type == type) return TRUE;
      part.text = std::move(value);
      part.type = type;
      RECT box = PartRect(window, *state, index);
      box.left -= 2;
      ::InvalidateRect(window, &box, TRUE);
      return TRUE;
    }
    case SB_GETTEXTW: {
      size_t index = wparam & 0xFF;
      if (index >= state->parts.size()) return 0;
      const Part& part = state->parts[index];
      if (auto* out = reinterpret_cast<char16_t*>(lparam)) {
        std::copy(part.text.begin(), part.text.end(), out);
        out[part.text.size()] = u'\0';
      }
      return MAKELONG(static_cast<WORD>(part.text.size()), static_cast<WORD>(part.type));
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
    case WM_SIZE:
      ::InvalidateRect(window, nullptr, TRUE);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      Paint(window, state);
      return 0;
    default:
      return ::DefWindowProcW(window, message, wparam, lparam);
  }
}

}  // namespace

BOOL AfxRegisterStatusBarClass() {
  // No background: the procedure paints every pixel.
  static const bool registered =
      zelvo::ui::framework::RegisterFrameworkClass(STATUSCLASSNAME, &StatusBarProc, -1, CS_GLOBALCLASS) != nullptr;
  return registered;
}
