// The up-down control ("msctls_updown32"): two arrows that step a position within a range.
// A step asks the parent first (UDN_DELTAPOS; a nonzero answer cancels it), then moves the
// position, writes it into the buddy window with UDS_SETBUDDYINT (which reads the buddy's text
// back before each step, so typed numbers count), and sends WM_VSCROLL (WM_HSCROLL with
// UDS_HORZ) with SB_THUMBPOSITION and the position; SB_ENDSCROLL follows when the arrow is
// released. An arrow held down steps again after half a second and then every tenth of a
// second, by the increment of the last acceleration (UDM_SETACCEL) whose time it was held.
// UDS_ARROWKEYS lets the Up and Down keys in the buddy step it too. UDS_SETBUDDYINT counts as
// the control was made with it; without it UDM_GETPOS and UDM_GETPOS32 always report an error.
// A position set outside the range goes to the lower end, then to the upper one.
#pragma once

#include "platform/ui/controls.h"

constexpr DWORD UDS_WRAP = 0x0001;
constexpr DWORD UDS_SETBUDDYINT = 0x0002;
constexpr DWORD UDS_ALIGNRIGHT = 0x0004;
constexpr DWORD UDS_ALIGNLEFT = 0x0008;
constexpr DWORD UDS_AUTOBUDDY = 0x0010;
constexpr DWORD UDS_ARROWKEYS = 0x0020;
constexpr DWORD UDS_HORZ = 0x0040;
constexpr DWORD UDS_NOTHOUSANDS = 0x0080;
constexpr DWORD UDS_HOTTRACK = 0x0100;

constexpr UINT UDM_SETRANGE = WM_USER + 101;
constexpr UINT UDM_GETRANGE = WM_USER + 102;
constexpr UINT UDM_SETPOS = WM_USER + 103;
constexpr UINT UDM_GETPOS = WM_USER + 104;
constexpr UINT UDM_SETBUDDY = WM_USER + 105;
constexpr UINT UDM_GETBUDDY = WM_USER + 106;
constexpr UINT UDM_SETACCEL = WM_USER + 107;
constexpr UINT UDM_GETACCEL = WM_USER + 108;
constexpr UINT UDM_SETBASE = WM_USER + 109;
constexpr UINT UDM_GETBASE = WM_USER + 110;
constexpr UINT UDM_SETRANGE32 = WM_USER + 111;
constexpr UINT UDM_GETRANGE32 = WM_USER + 112;
constexpr UINT UDM_SETPOS32 = WM_USER + 113;
constexpr UINT UDM_GETPOS32 = WM_USER + 114;

constexpr int UD_MAXVAL = 0x7FFF;
constexpr int UD_MINVAL = -UD_MAXVAL;

struct UDACCEL {
  UINT nSec;
  UINT nInc;
};

constexpr UINT UDN_FIRST = 0U - 721U;
constexpr UINT UDN_DELTAPOS = UDN_FIRST - 1;

struct NMUPDOWN {
  NMHDR hdr;
  int iPos;
  int iDelta;
};
using LPNMUPDOWN = NMUPDOWN*;

inline constexpr const char16_t* UPDOWN_CLASS = u"msctls_updown32";
