// Types the UI layer speaks in: rectangles, points, sizes, the handle types, message argument
// types, and the rectangle helpers with the platform's rules.
//
// A rectangle includes its left and top edges and excludes its right and bottom edges: (0, 0,
// 10, 5) covers the ten columns 0 .. 9 and the five rows 0 .. 4. A rectangle whose right is not
// greater than its left, or whose bottom is not greater than its top, is empty.
#pragma once

#include <cstdint>

#include "platform/com/color.h"
#include "platform/sys/win_types.h"

struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};
using LPRECT = RECT*;
using LPCRECT = const RECT*;

struct POINT {
  LONG x;
  LONG y;
};
using LPPOINT = POINT*;

struct SIZE {
  LONG cx;
  LONG cy;
};
using LPSIZE = SIZE*;

using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

// Handles. Every drawing object (pen, brush, font, bitmap, region) is an HGDIOBJ; the specific
// handle types convert to it implicitly and back with static_cast, as callers of SelectObject
// expect. HDC and HFONT are the types platform/com/font.h names.
using HGDIOBJ = void*;
using HDC = struct HDC__*;
using HFONT = struct HFONT__*;
using HPEN = struct HPEN__*;
using HBRUSH = struct HBRUSH__*;
using HBITMAP = struct HBITMAP__*;
using HRGN = struct HRGN__*;
using HICON = struct HICON__*;
using HCURSOR = HICON;
using HWND = struct HWND__*;
using HIMAGELIST = struct IMAGELIST__*;

/// A resource identifier given as a number in a name argument.
inline LPCWSTR MAKEINTRESOURCE(WORD id) {
  return reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(id));
}
/// True when name is a number made by MAKEINTRESOURCE rather than a text.
inline bool IS_INTRESOURCE(LPCWSTR name) {
  return (reinterpret_cast<uintptr_t>(name) >> 16) == 0;
}

/// a * b / c computed in 64 bits and rounded half away from zero; -1 when c is 0 or the result
/// does not fit 32 bits.
int MulDiv(int a, int b, int c);

/// Sets the four edges; FALSE for a null rect.
BOOL SetRect(RECT* rect, int left, int top, int right, int bottom);
BOOL SetRectEmpty(RECT* rect);
BOOL CopyRect(RECT* to, const RECT* from);
/// TRUE for a null rect or one with no area (right <= left or bottom <= top).
BOOL IsRectEmpty(const RECT* rect);
/// TRUE when the point lies inside: left <= x < right and top <= y < bottom.
BOOL PtInRect(const RECT* rect, POINT point);
BOOL OffsetRect(RECT* rect, int dx, int dy);
/// Moves left and top out by dx, dy and right and bottom by the same amounts the other way
/// (negative values shrink it).
BOOL InflateRect(RECT* rect, int dx, int dy);
/// The common part of a and b. When they share no area the result is set empty (all zero) and
/// the answer is FALSE.
BOOL IntersectRect(RECT* result, const RECT* a, const RECT* b);
/// The smallest rectangle holding both; an empty one is ignored. Both empty: all zero, FALSE.
BOOL UnionRect(RECT* result, const RECT* a, const RECT* b);
BOOL EqualRect(const RECT* a, const RECT* b);
