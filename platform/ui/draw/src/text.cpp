// Text: DrawText's own line breaking and ellipsis over the context's measurer, ExtTextOut
// with escapement and clipping, extents, metrics and the font families.
#include <QFontDatabase>
#include <QString>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/ui/draw/src/gdi_internal.h"

using namespace zelvo::ui;

namespace {

// Measures, breaks and paints text, and reports font metrics and families. Measuring goes through
// the context's TextFace in device units, which are then converted to logical ones; painting uses
// the font realized at the device height. DrawTextW strips prefixes, makes lines, places them and
// paints them, while ExtTextOutW sets one run at a point, rotated if the font asks for it. Both
// work out the area they touch in a callback to PainterWithin, then prepare and save the painter,
// paint with BeginText and PaintRun, and restore it.
constexpr size_t kMaxText = 1 << 20;
constexpr char16_t kEllipsis[] = u"...";

// A count of zero or more needs no terminator; a negative one reads up to the terminating zero.
// Either way at most kMaxText characters are taken, and the view points into the caller's memory.
std::u16string_view TextOf(LPCWSTR text, int count) {
  if (!text) return {};
  if (count >= 0) return std::u16string_view(text, std::min<size_t>(static_cast<size_t>(count), kMaxText));
  size_t length = 0;
  while (length < kMaxText && text[length]) ++length;
  return std::u16string_view(text, length);
}

// The text with "&" prefixes taken out; *marked is the index of the character a single "&"
// marked (-1 for none).
std::u16string StripPrefixes(std::u16string_view text, int* marked) {
  std::u16string out;
  out.reserve(text.size());
  *marked = -1;
  for (size_t i = 0; i < text.size(); ++i) {
    // "Save &As" becomes "Save As" with index 5 marked, and "A&&B" becomes "A&B" with none. A "&"
    // at the very end has nothing to mark and is kept.
    if (text[i] == u'&' && i + 1 < text.size()) {
      ++i;
      // The marked character has not been appended yet, so the output's length is its index. A
      // later mark replaces an earlier one.
      if (text[i] != u'&') *marked = static_cast<int>(out.size());
    }
    out += text[i];
  }
  return out;
}

struct Line {
  std::u16string text;
  int width = 0;  // logical units
};

class Layout {
 public:
  Layout(DeviceContext* dc, const TextFace& face) : dc_(dc), face_(face) {}
  int Width(std::u16string_view text) const { return dc_->ToLogicalWidth(face_.Width(text)); }

  // Greedy breaking at blanks: a line takes words while they fit; the blanks where a line
  // breaks are dropped; a word wider than the whole width stands alone on its line. Each word
  // and each run of blanks is measured once, so the work grows with the text's length.
  void BreakParagraph(std::u16string_view paragraph, int max_width, bool word_break, std::vector<Line>* out) const {
    if (!word_break || paragraph.empty()) {
      // An empty paragraph still makes a line, so blank lines keep their height.
      out->push_back(Line{std::u16string(paragraph), Width(paragraph)});
      return;
    }
    // Compared in device units, so that rounding words to logical units does not add up. The scale
    // can be negative on a mirrored axis, hence the absolute value.
    const double limit = max_width * std::fabs(dc_->ScaleX());
    size_t start = 0;
    while (start < paragraph.size()) {
      size_t end = start;     // end of the text taken so far (exclusive)
      double taken = 0;       // device width of paragraph[start, end)
      size_t scan = start;
      while (scan < paragraph.size()) {
        // The step covers the blanks from scan to word and the word up to word_end, so blanks
        // between words count toward the width.
        size_t word = scan;
        while (word < paragraph.size() && paragraph[word] == u' ') ++word;
        size_t word_end = word;
        while (word_end < paragraph.size() && paragraph[word_end] != u' ') ++word_end;
        const double width = taken + face_.Width(paragraph.substr(scan, word - scan)) +
                             face_.Width(paragraph.substr(word, word_end - word));
        // Breaks only once something is taken, so every line makes progress. With a limit of 60,
        // "one" at 24, a blank at 4 and "two" at 28 make 56; another blank and "six" at 20 would
        // make 80, so "six" starts the next line.
        if (width > limit && end > start) break;
        end = word_end;
        taken = width;
        scan = word_end;
        if (width > limit) break;  // a lone word too wide for the line
      }
      std::u16string_view line = paragraph.substr(start, end - start);
      while (!line.empty() && line.back() == u' ') line.remove_suffix(1);
      // Measured again because the width taken may include blanks that were just trimmed.
      out->push_back(Line{std::u16string(line), Width(line)});
      start = end;
      while (start < paragraph.size() && paragraph[start] == u' ') ++start;
    }
  }

  // Cuts a line to fit max_width with "..." at its end, keeping the longest start that fits.
  void Ellipsize(Line* line, int max_width) const {
    if (line->width <= max_width) return;
    // Room for the dots is set aside first. If they alone do not fit, the limit is negative, no
    // character is kept and the line is just "...", wider than asked.
    const double limit = max_width * std::fabs(dc_->ScaleX()) - face_.Width(kEllipsis);
    const std::u16string_view text = line->text;
    size_t keep = 0;
    double width = 0;
    while (keep < text.size()) {
      // With characters 8 wide, dots 12 and a width of 40, the limit is 28, so "abcdef" keeps
      // three characters and becomes "abc...", 36 wide.
      const double next = width + face_.Width(text.substr(keep, 1));
      if (next > limit) break;
      width = next;
      ++keep;
    }
    line->text = std::u16string(text.substr(0, keep)) + kEllipsis;
    line->width = Width(line->text);
  }

 private:
  DeviceContext* dc_;
  // Borrowed, so the face must outlive the layout.
  const TextFace& face_;
};

// Readies the painter for text in the context's colours; the caller saves and restores it.
void BeginText(DeviceContext* dc, QPainter* painter, const RealizedFont& font) {
  painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter->setRenderHint(QPainter::TextAntialiasing, true);
  painter->setFont(font.font);
  painter->setPen(ToQColor(dc->state.text_color));
}

// Draws one run of text with its top-left at the point (in the painter's coordinates),
// filling its box with the background colour when the mode is opaque.
void PaintRun(DeviceContext* dc, QPainter* painter, const RealizedFont& font, QPointF at,
              const std::u16string& text, int underline_index) {
  const QString qtext = QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
  if (dc->state.bk_mode == OPAQUE) {
    // Covers ascent and descent but no leading, so opaque lines with external leading leave a gap
    // between their boxes.
    const double height = font.metrics.ascent() + font.metrics.descent();
    painter->fillRect(QRectF(at.x(), at.y(), font.Width(text), height), ToQColor(dc->state.bk_color));
  }
  // Qt places text by its baseline, so the ascent is added to the top.
  painter->drawText(QPointF(at.x(), at.y() + font.metrics.ascent()), qtext);
  // The index counts in the line before an ellipsis shortened it, so it may lie past the end; then
  // nothing is underlined.
  if (underline_index >= 0 && underline_index < qtext.size()) {
    // Both ends are widths of the text before them, so the underline follows the spacing of the
    // characters ahead of it.
    const double x0 = font.Width(std::u16string_view(text).substr(0, underline_index));
    const double x1 = font.Width(std::u16string_view(text).substr(0, underline_index + 1));
    // At least one pixel below the baseline, and on the middle of a pixel row so that the line is
    // not smeared over two.
    const double y = std::floor(at.y() + font.metrics.ascent() + std::max(1.0, font.metrics.underlinePos())) + 0.5;
    painter->drawLine(QPointF(at.x() + x0, y), QPointF(at.x() + x1 - 0.5, y));
  }
}

const RealizedFont& RealizedOf(DeviceContext* dc) {
  // The result follows the font and scale of the moment, so it has to be fetched again after
  // either changes.
  return dc->state.font->Realize(dc->ToDeviceHeight(dc->state.font->logfont.lfHeight));
}

}  // namespace

// Returns the distance from the rectangle's top to the end of the last line, also counting lines
// that clipping left out; 0 means a bad context, rectangle or text.
int DrawTextW(HDC handle, LPCWSTR text, int count, RECT* rect, UINT format) {
  DeviceContext* dc = LookupDc(handle);
  if (!dc || !rect || !text) return 0;
  const std::u16string_view given = TextOf(text, count);
  RecordCall(dc, "DrawText", {rect->left, rect->top, rect->right, rect->bottom, static_cast<long long>(format)},
             given);
  const std::unique_ptr<TextFace> face = dc->Face();
  const Layout layout(dc, *face);
  int marked = -1;
  const std::u16string plain =
      (format & DT_NOPREFIX) ? std::u16string(given) : StripPrefixes(given, &marked);
  // A reversed rectangle counts as zero width.
  const int max_width = std::max(0, static_cast<int>(rect->right - rect->left));
  const int leading = (format & DT_EXTERNALLEADING) ? face->ExternalLeading() : 0;
  // Kept at 1 or more, so lines still advance when a small scale rounds their height to 0.
  const int line_height = std::max(1, dc->ToLogicalHeight(face->Height() + leading));

  std::vector<Line> lines;
  if (format & DT_SINGLELINE) {
    std::u16string one = plain;
    // One blank per character, so "\r\n" turns into two and the marked index still fits the text.
    std::replace(one.begin(), one.end(), u'\r', u' ');
    std::replace(one.begin(), one.end(), u'\n', u' ');
    lines.push_back(Line{one, layout.Width(one)});
  } else {
    size_t start = 0;
    // The test includes the end, so text that finishes with a break gets a last empty line: "a\n"
    // makes two lines, and empty text makes one.
    while (start <= plain.size()) {
      size_t end = plain.find_first_of(u"\r\n", start);
      if (end == std::u16string::npos) end = plain.size();
      layout.BreakParagraph(std::u16string_view(plain).substr(start, end - start), max_width,
                            (format & DT_WORDBREAK) != 0, &lines);
      if (end == plain.size()) break;
      // "\r\n" counts as one break, and a lone "\r" or "\n" also as one.
      start = end + ((plain[end] == u'\r' && end + 1 < plain.size() && plain[end + 1] == u'\n') ? 2 : 1);
    }
  }
  const int text_height = line_height * static_cast<int>(lines.size());

  if (format & DT_CALCRECT) {
    // Only the right and bottom edges are written and nothing is drawn. The widths are those
    // before any ellipsis, and a long unbroken word can make the result wider than the rectangle
    // given.
    int widest = 0;
    for (const Line& line : lines) widest = std::max(widest, line.width);
    rect->right = rect->left + widest;
    rect->bottom = rect->top + text_height;
    return text_height;
  }

  int y = rect->top;
  // Vertical alignment applies to single lines alone; other text starts at the top.
  if (format & DT_SINGLELINE) {
    if (format & DT_BOTTOM) {
      y = rect->bottom - text_height;
    } else if (format & DT_VCENTER) {
      y = rect->top + (rect->bottom - rect->top - text_height) / 2;
    }
  }
  const int first_y = y;
  // Where each line goes, placed before anything is drawn so that their boxes bound the drawing.
  struct Placed {
    int x;
    int y;
    int chars;  // the line's characters before any ellipsis
  };
  std::vector<Placed> placed;
  for (Line& line : lines) {
    // Counted now because Ellipsize replaces the text.
    const int line_chars = static_cast<int>(line.text.size());
    // Lines wholly below a clipping rectangle cannot show.
    if (!(format & DT_NOCLIP) && y >= rect->bottom && dc->kind != DcKind::kRecording) break;
    // The three styles act alike here: the cut is at the end of the line, after breaking.
    if (format & (DT_END_ELLIPSIS | DT_WORD_ELLIPSIS | DT_PATH_ELLIPSIS)) layout.Ellipsize(&line, max_width);
    int x = rect->left;
    if (format & DT_CENTER) {
      // A line wider than the rectangle sticks out on both sides by the same amount.
      x = rect->left + (max_width - line.width) / 2;
    } else if (format & DT_RIGHT) {
      x = rect->right - line.width;
    }
    placed.push_back(Placed{x, y, line_chars});
    y += line_height;
  }
  const QRect clip = dc->ToDeviceRect(rect->left, rect->top, rect->right, rect->bottom);
  QPainter* painter = dc->PainterWithin([&] {
    const RealizedFont& font = RealizedOf(dc);
    QRect area;
    // Placing may stop early at the bottom edge, so there can be fewer places than lines; the
    // indexes still agree.
    for (size_t i = 0; i < placed.size(); ++i) {
      if (lines[i].text.empty()) continue;
      area |= font.Extent(lines[i].text).translated(dc->ToDevice(placed[i].x, placed[i].y)).toAlignedRect();
    }
    return (format & DT_NOCLIP) ? area : area & clip;
  });
  const RealizedFont* font = painter ? &RealizedOf(dc) : nullptr;
  if (painter) {
    dc->PreparePainter(painter);
    // Saved after the preparation, so that restoring undoes just the font, pen and clip set here.
    painter->save();
    BeginText(dc, painter, *font);
    // Intersecting narrows the clip already on the painter instead of replacing it.
    if (!(format & DT_NOCLIP)) painter->setClipRect(clip, Qt::IntersectClip);
  }
  int char_index = 0;
  for (size_t i = 0; i < placed.size(); ++i) {
    const Line& line = lines[i];
    const int line_chars = placed[i].chars;
    // Reported whether or not there is a painter, so a recording shows the final text and position
    // of the lines.
    RecordCall(dc, "TextLine", {placed[i].x, placed[i].y, line.width}, line.text);
    if (painter && !line.text.empty()) {
      const int underline = (format & DT_HIDEPREFIX) || marked < char_index || marked >= char_index + line_chars
                                ? -1
                                : marked - char_index;
      PaintRun(dc, painter, *font, dc->ToDevice(placed[i].x, placed[i].y), line.text, underline);
    }
    char_index += line_chars;
  }
  if (painter) painter->restore();
  return (first_y - rect->top) + text_height;
}

BOOL ExtTextOutW(HDC handle, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count, const INT* dx) {
  DeviceContext* dc = LookupDc(handle);
  if (!dc || (count > 0 && !text)) return FALSE;
  // Capped before the cast, since a count beyond the int range would turn negative and make TextOf
  // look for a terminator.
  const std::u16string run(TextOf(text, static_cast<int>(std::min<UINT>(count, kMaxText))));
  if (rect) {
    RecordCall(dc, "ExtTextOut", {x, y, static_cast<long long>(options), rect->left, rect->top, rect->right, rect->bottom}, run);
  } else {
    RecordCall(dc, "ExtTextOut", {x, y, static_cast<long long>(options)}, run);
  }
  const UINT align = dc->state.text_align;
  // The current position replaces the point given, but the call recorded above keeps the caller's
  // x and y.
  if (align & TA_UPDATECP) {
    x = dc->state.position.x;
    y = dc->state.position.y;
  }
  const std::unique_ptr<TextFace> face = dc->Face();
  int width = 0;
  if (dx) {
    for (UINT i = 0; i < count; ++i) width += dx[i];
  } else {
    width = dc->ToLogicalWidth(face->Width(run));
  }
  // Advanced before a painter is asked for, so the position moves even when nothing is painted.
  if (align & TA_UPDATECP) dc->state.position.x += width;
  // Where the run goes: worked out once a context that paints asks for it.
  struct Placement {
    const RealizedFont* font;
    double angle;   // degrees, counter-clockwise
    QPointF start;  // the run's top-left corner in device pixels
  };
  std::optional<Placement> placement;
  // The area callback and the painting below share one result: the first call computes it and
  // later ones return it.
  auto place = [&]() -> const Placement& {
    if (placement) return *placement;
    const RealizedFont& font = RealizedOf(dc);
    // The escapement is in tenths of a degree, so 900 is 90 degrees.
    const double angle = dc->state.font->logfont.lfEscapement / 10.0;
    const double radians = angle * M_PI / 180.0;
    const QPoint origin = dc->ToDevice(x, y);
    // Offsets along the baseline (horizontal alignment) and across it (vertical alignment).
    double along = 0;
    const double device_width = dx ? width * std::fabs(dc->ScaleX()) : face->Width(run);
    // TA_CENTER contains the TA_RIGHT bit, so it is compared in full and tested first; otherwise
    // centred text would be set as right-aligned.
    if ((align & TA_CENTER) == TA_CENTER) {
      along = -device_width / 2;
    } else if (align & TA_RIGHT) {
      along = -device_width;
    }
    double across = 0;
    // TA_BASELINE contains the TA_BOTTOM bit and needs the same order.
    if ((align & TA_BASELINE) == TA_BASELINE) {
      across = -font.metrics.ascent();
    } else if (align & TA_BOTTOM) {
      across = -(font.metrics.ascent() + font.metrics.descent());
    }
    // Device y grows downward, hence the minus for the sine along the baseline. A right-aligned
    // run 100 long at 90 degrees starts 100 below the point and climbs up to it.
    const QPointF start(origin.x() + along * std::cos(radians) + across * std::sin(radians),
                        origin.y() - along * std::sin(radians) + across * std::cos(radians));
    placement = Placement{&font, angle, start};
    return *placement;
  };
  // The run's pieces: the whole run, or one character at each dx offset (device pixels along
  // the baseline).
  auto each_piece = [&](auto paint) {
    // Without dx the run is painted whole, so the font's own spacing between characters applies.
    if (!dx) {
      paint(0.0, std::u16string_view(run));
      return;
    }
    double offset = 0;
    for (size_t i = 0; i < run.size(); ++i) {
      paint(offset, std::u16string_view(run).substr(i, 1));
      // With a scale of 1, dx of 10 and 12 put the first three characters at 0, 10 and 22.
      offset += dx[i] * std::fabs(dc->ScaleX());
    }
  };
  const QRect box = rect ? dc->ToDeviceRect(rect->left, rect->top, rect->right, rect->bottom) : QRect();
  QPainter* painter = dc->PainterWithin([&] {
    const Placement& at = place();
    QRectF text;
    each_piece([&](double offset, std::u16string_view piece) {
      text |= at.font->Extent(piece).translated(offset, 0);
    });
    QRect area =
        QTransform().translate(at.start.x(), at.start.y()).rotate(-at.angle).mapRect(text).toAlignedRect();
    if (rect && (options & ETO_CLIPPED)) area &= box;
    // Joined after the clipping step, because the opaque box is filled in full however little of
    // it the text covers.
    if (rect && (options & ETO_OPAQUE)) area |= box;
    return area;
  });
  if (!painter) return TRUE;
  dc->PreparePainter(painter);
  painter->save();
  if (rect && (options & ETO_OPAQUE)) {
    // Source mode replaces the pixels outright, alpha included; BeginText switches back to
    // blending for the text.
    painter->setCompositionMode(QPainter::CompositionMode_Source);
    painter->fillRect(box, ToQColor(dc->state.bk_color));
  }
  if (rect && (options & ETO_CLIPPED)) painter->setClipRect(box, Qt::IntersectClip);
  const Placement& at = place();
  BeginText(dc, painter, *at.font);
  // Shifted before the rotation, so that the run turns about its own start and pieces can be
  // placed by offset alone.
  painter->translate(at.start);
  if (at.angle != 0) painter->rotate(-at.angle);
  each_piece([&](double offset, std::u16string_view piece) {
    PaintRun(dc, painter, *at.font, QPointF(offset, 0), std::u16string(piece), -1);
  });
  painter->restore();
  return TRUE;
}

BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int count) {
  // Refused here, since the cast would turn a negative count into a huge one.
  if (count < 0) return FALSE;
  return ExtTextOutW(dc, x, y, 0, nullptr, text, static_cast<UINT>(count), nullptr);
}

BOOL GetTextExtentPoint32W(HDC handle, LPCWSTR text, int count, SIZE* size) {
  DeviceContext* dc = LookupDc(handle);
  if (!dc || !size || count < 0 || (count > 0 && !text)) return FALSE;
  const std::unique_ptr<TextFace> face = dc->Face();
  size->cx = dc->ToLogicalWidth(face->Width(TextOf(text, count)));
  // The height is that of one line, whatever breaks the text contains.
  size->cy = dc->ToLogicalHeight(face->Height());
  return TRUE;
}

BOOL GetTextMetricsW(HDC handle, TEXTMETRICW* metrics) {
  DeviceContext* dc = LookupDc(handle);
  if (!dc || !metrics) return FALSE;
  const std::unique_ptr<TextFace> face = dc->Face();
  const LOGFONTW& lf = dc->state.font->logfont;
  TEXTMETRICW tm{};
  tm.tmAscent = dc->ToLogicalHeight(face->Ascent());
  tm.tmDescent = dc->ToLogicalHeight(face->Descent());
  // Summed from the converted parts, so that height equals ascent plus descent after rounding.
  tm.tmHeight = tm.tmAscent + tm.tmDescent;
  tm.tmInternalLeading = dc->ToLogicalHeight(face->InternalLeading());
  tm.tmExternalLeading = dc->ToLogicalHeight(face->ExternalLeading());
  tm.tmAveCharWidth = dc->ToLogicalWidth(face->AverageCharWidth());
  tm.tmMaxCharWidth = dc->ToLogicalWidth(face->MaxCharWidth());
  // A weight of 0 leaves the choice open and is reported as normal.
  tm.tmWeight = lf.lfWeight == 0 ? FW_NORMAL : lf.lfWeight;
  tm.tmDigitizedAspectX = dc->DeviceCaps(LOGPIXELSX);
  tm.tmDigitizedAspectY = dc->DeviceCaps(LOGPIXELSY);
  tm.tmFirstChar = 0x20;
  tm.tmLastChar = 0xFFFC;
  tm.tmDefaultChar = 0x1F;
  tm.tmBreakChar = 0x20;
  tm.tmItalic = lf.lfItalic;
  tm.tmUnderlined = lf.lfUnderline;
  tm.tmStruckOut = lf.lfStrikeOut;
  // Judged by measurement: a narrow and a wide letter of equal width mean a fixed pitch.
  const bool fixed = face->Width(u"i") == face->Width(u"W");
  // The pitch bit is set for a variable-pitch font; 0x4 marks an outline font.
  tm.tmPitchAndFamily = static_cast<BYTE>((fixed ? 0 : 1) | 0x4 | (lf.lfPitchAndFamily & 0xF0));
  tm.tmCharSet = lf.lfCharSet;
  *metrics = tm;
  return TRUE;
}

int GetTextFaceW(HDC handle, int size, LPWSTR face) {
  DeviceContext* dc = LookupDc(handle);
  if (!dc) return 0;
  const LOGFONTW& lf = dc->state.font->logfont;
  int length = 0;
  while (length < LF_FACESIZE && lf.lfFaceName[length]) ++length;
  // Without a buffer the result counts the terminator, so it is the size to allocate; with one it
  // counts just the characters copied.
  if (!face) return length + 1;
  if (size <= 0) return 0;
  // One place is kept for the terminator: a name of 10 characters in a buffer of 5 gives 4
  // characters and returns 4.
  const int copied = std::min(length, size - 1);
  std::copy(lf.lfFaceName, lf.lfFaceName + copied, face);
  face[copied] = 0;
  return copied;
}

int EnumFontFamiliesW(HDC handle, LPCWSTR family, FONTENUMPROCW callback, LPARAM data) {
  DeviceContext* dc = LookupDc(handle);
  if (!dc || !callback) return 0;
  EnsureGuiApplication();
  auto describe = [](const QString& name, int weight, bool italic, BYTE pitch, LOGFONTW* lf, TEXTMETRICW* tm) {
    *lf = LOGFONTW{};
    lf->lfHeight = 16;
    lf->lfWeight = weight;
    lf->lfItalic = italic ? 1 : 0;
    lf->lfCharSet = ANSI_CHARSET;
    lf->lfPitchAndFamily = pitch;
    // Cut one short of the field, so that the zeroed structure leaves a terminator.
    const std::u16string utf16 = name.left(LF_FACESIZE - 1).toStdU16String();
    std::copy(utf16.begin(), utf16.end(), lf->lfFaceName);
    *tm = TEXTMETRICW{};
    tm->tmHeight = 16;
    tm->tmWeight = weight;
    tm->tmItalic = lf->lfItalic;
    tm->tmCharSet = ANSI_CHARSET;
    tm->tmPitchAndFamily = static_cast<BYTE>(((pitch & 0x3) == FIXED_PITCH ? 0 : 1) | 0x4);
  };
  QStringList families = QFontDatabase::families();
  families.sort(Qt::CaseInsensitive);
  int result = 1;
  LOGFONTW lf;
  TEXTMETRICW tm;
  // A null family reports one entry per family, sorted by name; a named one reports an entry per
  // style.
  if (!family) {
    for (const QString& name : families) {
      const BYTE pitch = QFontDatabase::isFixedPitch(name) ? FIXED_PITCH : VARIABLE_PITCH;
      describe(name, FW_NORMAL, false, pitch, &lf, &tm);
      result = callback(&lf, &tm, TRUETYPE_FONTTYPE, data);
      // A callback result of 0 ends the listing and is returned.
      if (result == 0) break;
    }
    return result;
  }
  const QString wanted = QString::fromUtf16(family, static_cast<qsizetype>(TextOf(family, -1).size()));
  const QString mapped = MapFaceName(wanted);
  for (const QString& name : families) {
    if (name.compare(mapped, Qt::CaseInsensitive) != 0) continue;
    const BYTE pitch = QFontDatabase::isFixedPitch(name) ? FIXED_PITCH : VARIABLE_PITCH;
    for (const QString& style : QFontDatabase::styles(name)) {
      // Looked up under the mapped name but described under the requested one, so the callback
      // sees the name its caller asked for.
      describe(wanted, QFontDatabase::weight(name, style), QFontDatabase::italic(name, style), pitch, &lf, &tm);
      result = callback(&lf, &tm, TRUETYPE_FONTTYPE, data);
      if (result == 0) return 0;
    }
  }
  // Stays 1 when no family matches, although the callback was not called.
  return result;
}
