// A recording device context for tests of layout and drawing code: it stores every call made
// on it and answers text metrics from a fixed table instead of a real font, so expected
// positions can be worked out by hand.
//
// Fixed metrics, with H the selected font's height in device pixels (|lfHeight| after the
// mapping; 16 for a height of 0):
//   tmHeight H, tmAscent H * 3 / 4, tmDescent H - tmAscent, tmInternalLeading 0,
//   tmExternalLeading H / 8, tmAveCharWidth H / 2, tmMaxCharWidth H * 3 / 4;
//   character widths: H / 4 for the blank and "iIl.,:;!'|", H * 3 / 4 for "mwMW", H / 2 for
//   every other character.
// With the 16-pixel default: blank 4, "i" 4, "m" 12, "a" 8; a line is 16 high and 18 with the
// external leading.
//
// The context is 4096 x 4096 device pixels at 96 dots per inch unless given another size; it
// keeps all state (objects, colours, mapping, clipping) like the other kinds and draws nothing.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/ui_types.h"

/// One call: the function's name, its integer arguments in order (points as x, y; rectangles
/// as left, top, right, bottom) and its text, if any. DrawText records itself with its rect
/// and format, then one "TextLine" per line drawn with the line's x, y and width and its text.
struct RecordedCall {
  std::string name;
  std::vector<long long> args;
  std::u16string text;
};

HDC CreateRecordingDC(int width = 4096, int height = 4096);
/// The calls recorded so far, oldest first; empty for another kind of context.
std::vector<RecordedCall> RecordedCalls(HDC dc);
void ClearRecordedCalls(HDC dc);
