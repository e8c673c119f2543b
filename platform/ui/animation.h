// The animation control ("SysAnimate32") playing a frame strip: a PNG of square frames, read
// left to right and row by row (the icon themes' animations, such as the Tango theme's
// "process-working"). A frame's side is the N of an "NxN" folder the file lies in (directly
// or one folder up, as in ".../32x32/animations/"), else the image's height (one row).
//
// ACM_OPEN takes a file path (wparam null) or a resource of a module: resource 132 of
// "/dir/libZCONTROL.so" is "/dir/libZCONTROL.so.res/animations/132.png", or 132.png in an
// "NxN" folder there. Null closes. Without ACS_CENTER the control takes the frame's size;
// ACS_AUTOPLAY plays at once, repeating. ACM_PLAY plays frames from .. to (0xFFFF: the last)
// repeat times (-1: until stopped), telling the parent ACN_START and, when it ends or
// ACM_STOP stops it, ACN_STOP (WM_COMMAND); from equal to to only shows that frame.
#pragma once

#include "platform/ui/controls.h"

constexpr DWORD ACS_CENTER = 0x0001;
constexpr DWORD ACS_TRANSPARENT = 0x0002;
constexpr DWORD ACS_AUTOPLAY = 0x0004;
constexpr DWORD ACS_TIMER = 0x0008;

constexpr UINT ACM_OPENA = WM_USER + 100;
constexpr UINT ACM_PLAY = WM_USER + 101;
constexpr UINT ACM_STOP = WM_USER + 102;
constexpr UINT ACM_OPENW = WM_USER + 103;
constexpr UINT ACM_ISPLAYING = WM_USER + 104;
constexpr UINT ACM_OPEN = ACM_OPENW;

constexpr WORD ACN_START = 1;
constexpr WORD ACN_STOP = 2;

/// Milliseconds each frame shows while playing.
constexpr UINT kAnimationFrameMs = 50;

inline constexpr const char16_t* ANIMATE_CLASS = u"SysAnimate32";
