// The rich edit as plain text over Qt's plain text editor: edit messages, the extended
// selection and limit, and text streamed through a caller's callback. Streamed bytes are the
// caller's (often a file's or a server's): every count the callback reports is checked against
// the buffer it was given, and a stream in reads no further than the text limit needs.
#include <QClipboard>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <cstring>

#include "platform/sys/text.h"
#include "platform/ui/controls/src/control_base.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/rich_edit.h"

namespace zelvo::ui {
namespace {

constexpr int kDefaultLimit = 32767;
constexpr int kZeroLimit = 65536;  // what a limit of 0 asks for
constexpr LONG kChunk = 4096;      // bytes handed to the callback at a time

DWORD StyleOf(HWND handle) {
  return static_cast<DWORD>(GetWindowLongPtrW(handle, GWL_STYLE));
}

// Line ends of any kind become the one character Qt keeps; NULs are dropped.
QString FromOutside(std::u16string_view text) {
  // "a\r\nb\rc" becomes "a\nb\nc": a pair counts as one line end, and a lone "\n" passes through
  // unchanged.
  QString out;
  out.reserve(static_cast<qsizetype>(text.size()));
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c == u'\r') {
      if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      out += QChar(u'\n');
    } else if (c != 0) {
      out += QChar(c);
    }
  }
  return out;
}

// Each line end grows to two characters, so "a\nb" has length 3 inside and 4 here. Lengths of this
// text therefore don't match the selection's positions, which count a line end as one.
std::u16string ToOutside(const QString& text) {
  std::u16string out;
  out.reserve(static_cast<size_t>(text.size()));
  for (QChar c : text) {
    // Qt's paragraph separator (U+2029) in a selection is a line end too.
    if (c == QChar(u'\n') || c == QChar(QChar::ParagraphSeparator)) {
      out += u"\r\n";
    } else {
      out += static_cast<char16_t>(c.unicode());
    }
  }
  return out;
}

// The text, selection, undo history and modified flag live in Qt's document; the control adds the
// limit, the event mask and a flag that holds notifications back. Positions in messages are Qt
// cursor positions, one per line end.
class RichEdit final : public Control {
 public:
  RichEdit(Window* window, QWidget* parent) : Control(window->handle, new QPlainTextEdit(parent)) {
    QPlainTextEdit* edit = Editor();
    DWORD style = window->style;
    edit->setReadOnly(style & ES_READONLY);
    edit->setTabChangesFocus(true);
    // Lines stay unwrapped only when a horizontal scroll style is set without WS_VSCROLL; with
    // both WS_HSCROLL and WS_VSCROLL the text wraps at the widget's width.
    edit->setLineWrapMode((style & (WS_HSCROLL | ES_AUTOHSCROLL)) && !(style & WS_VSCROLL) ? QPlainTextEdit::NoWrap
                                                                                           : QPlainTextEdit::WidgetWidth);
    edit->setVerticalScrollBarPolicy((style & WS_VSCROLL) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    edit->setHorizontalScrollBarPolicy((style & WS_HSCROLL) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    edit->setFrameShape((window->ex_style & WS_EX_CLIENTEDGE) ? QFrame::StyledPanel : QFrame::NoFrame);
    HWND handle = window->handle;
    // The lambda keeps the handle, not this, and looks the control up at each signal, so a lookup
    // that finds nothing ends quietly.
    QObject::connect(edit, &QPlainTextEdit::textChanged, [handle] {
      if (auto* rich = static_cast<RichEdit*>(ControlOf(handle))) rich->TextChanged();
    });
  }

  LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam, bool* handled) override {
    QPlainTextEdit* edit = Editor();
    switch (message) {
      case WM_SETTEXT:
        SetAll(FromOutside(lparam ? reinterpret_cast<const char16_t*>(lparam) : u""));
        return TRUE;
      case WM_GETTEXT:
        return CopyText(ToOutside(PlainText()), wparam, lparam);
      case WM_GETTEXTLENGTH:
        return static_cast<LRESULT>(ToOutside(PlainText()).size());
      case EM_GETSEL: {
        QTextCursor cursor = edit->textCursor();
        int start = cursor.selectionStart(), end = cursor.selectionEnd();
        if (wparam) *reinterpret_cast<DWORD*>(wparam) = static_cast<DWORD>(start);
        if (lparam) *reinterpret_cast<DWORD*>(lparam) = static_cast<DWORD>(end);
        // The packed result has 16 bits for each end: a position of 70000 comes back as 65535
        // here, while the pointers above receive it in full.
        return MAKELONG(static_cast<WORD>(std::min(start, 0xFFFF)), static_cast<WORD>(std::min(end, 0xFFFF)));
      }
      case EM_EXGETSEL: {
        auto* range = reinterpret_cast<CHARRANGE*>(lparam);
        if (range) {
          QTextCursor cursor = edit->textCursor();
          range->cpMin = cursor.selectionStart();
          range->cpMax = cursor.selectionEnd();
        }
        return 0;
      }
      case EM_SETSEL:
        return Select(static_cast<LONG>(static_cast<intptr_t>(wparam)), static_cast<LONG>(lparam));
      case EM_EXSETSEL: {
        auto* range = reinterpret_cast<const CHARRANGE*>(lparam);
        return range ? Select(range->cpMin, range->cpMax) : 0;
      }
      case EM_GETSELTEXT: {
        // The caller's buffer is taken to hold the selection and its terminator.
        std::u16string text = SelectedText();
        auto* out = reinterpret_cast<char16_t*>(lparam);
        if (!out) return 0;
        std::copy(text.begin(), text.end(), out);
        out[text.size()] = 0;
        return static_cast<LRESULT>(text.size());
      }
      case EM_GETTEXTRANGE:
        return TextRange(reinterpret_cast<TEXTRANGEW*>(lparam));
      case EM_REPLACESEL:
        Insert(FromOutside(lparam ? reinterpret_cast<const char16_t*>(lparam) : u""));
        return 0;
      case EM_GETMODIFY:
        return edit->document()->isModified() ? TRUE : FALSE;
      case EM_SETMODIFY:
        edit->document()->setModified(wparam != 0);
        return 0;
      case EM_LIMITTEXT:
        // A new limit does not shorten text already present, so Room() can turn negative
        // afterwards. The cap keeps the value within a positive int.
        limit_ = wparam ? static_cast<int>(std::min<WPARAM>(wparam, 0x7FFFFFFE)) : kZeroLimit;
        return 0;
      case EM_EXLIMITTEXT:
        limit_ = lparam > 0 ? static_cast<int>(std::min<LPARAM>(lparam, 0x7FFFFFFE))
                 : lparam == 0 ? kZeroLimit
                               : 0x7FFFFFFE;
        return 0;
      case EM_GETLIMITTEXT:
        return limit_;
      case EM_SETEVENTMASK: {
        DWORD previous = event_mask_;
        event_mask_ = static_cast<DWORD>(lparam);
        return previous;
      }
      case EM_GETEVENTMASK:
        return event_mask_;
      case EM_SETREADONLY:
        edit->setReadOnly(wparam != 0);
        // The style bit is kept in step with Qt's flag, so code that reads the window's style sees
        // the same read-only state as the editor.
        SetWindowLongPtrW(handle(), GWL_STYLE,
                          wparam ? (StyleOf(handle()) | ES_READONLY) : (StyleOf(handle()) & ~ES_READONLY));
        return TRUE;
      case EM_GETLINECOUNT:
        // Blocks are counted, that is, lines ended by a line break; a long line wrapped over three
        // rows still counts as one.
        return edit->document()->blockCount();
      case EM_CANUNDO:
        return edit->document()->isUndoAvailable() ? TRUE : FALSE;
      case EM_UNDO:
      case WM_UNDO:
        edit->undo();
        return TRUE;
      case EM_SETBKGNDCOLOR: {
        QPalette palette = edit->palette();
        const QColor old = palette.color(QPalette::Base);
        QColor color = wparam ? QColor(Qt::white)
                              : QColor(GetRValue(static_cast<COLORREF>(lparam)), GetGValue(static_cast<COLORREF>(lparam)),
                                       GetBValue(static_cast<COLORREF>(lparam)));
        palette.setColor(QPalette::Base, color);
        edit->setPalette(palette);
        return static_cast<LRESULT>(RGB(old.red(), old.green(), old.blue()));
      }
      case EM_STREAMIN:
        return StreamIn(wparam, reinterpret_cast<EDITSTREAM*>(lparam));
      case EM_STREAMOUT:
        return StreamOut(wparam, reinterpret_cast<EDITSTREAM*>(lparam));
      case WM_COPY:
        if (!SelectedText().empty()) QGuiApplication::clipboard()->setText(ToQt(SelectedText()));
        return 0;
      case WM_CUT:
      case WM_CLEAR:
        if (edit->isReadOnly()) return 0;
        // The copy has to come before the removal, which empties the selection. With nothing
        // selected the clipboard keeps what it had.
        if (message == WM_CUT && !SelectedText().empty()) QGuiApplication::clipboard()->setText(ToQt(SelectedText()));
        edit->textCursor().removeSelectedText();
        return 0;
      case WM_PASTE:
        if (!edit->isReadOnly()) Insert(FromOutside(FromQt(QGuiApplication::clipboard()->text())));
        return 0;
      case WM_CHAR:
        // Characters typed past the limit are refused.
        if ((wparam >= 0x20 || wparam == u'\r') && !edit->isReadOnly() && Room() <= 0) {
          Command(EN_MAXTEXT);
          return 0;
        }
        break;
      case WM_KEYDOWN:
        // Return is checked on the key press as well as in WM_CHAR. Room() counts the selection as
        // free, so at the limit a selection can still be typed over.
        if (wparam == VK_RETURN && !edit->isReadOnly() && Room() <= 0) {
          Command(EN_MAXTEXT);
          return 0;
        }
        break;
    }
    *handled = false;
    return 0;
  }

  LRESULT DialogCode(const MSG* msg) override { return EditDialogCode(handle(), msg); }

  void FocusChanged(bool focused) override { Command(focused ? EN_SETFOCUS : EN_KILLFOCUS); }

 private:
  QPlainTextEdit* Editor() const { return static_cast<QPlainTextEdit*>(widget()); }

  // Qt counts the paragraph separator that ends each document, so an empty one reports 1 character
  // and this gives 0.
  int Length() const { return Editor()->document()->characterCount() - 1; }

  // The text as it was given: Qt's own plain text turns no-break spaces (byte 0xA0 of the code
  // page) into spaces, which a text streamed in and out again must keep.
  QString PlainText() const {
    QString text = Editor()->document()->toRawText();
    // Each unit is replaced by exactly one, so offsets into the result equal cursor positions;
    // TextRange relies on that.
    for (QChar& c : text) {
      const char16_t unit = c.unicode();
      if (unit == QChar::ParagraphSeparator || unit == QChar::LineSeparator || unit == 0xFDD0 || unit == 0xFDD1)
        c = QChar(u'\n');
    }
    return text;
  }

  // Characters that may still come in place of the selection.
  int Room() const {
    // With a limit of 10, a length of 8 and 3 characters selected, 5 stay and 5 may come. The
    // result is negative when the text already exceeds the limit.
    QTextCursor cursor = Editor()->textCursor();
    return limit_ - (Length() - (cursor.selectionEnd() - cursor.selectionStart()));
  }

  void TextChanged() {
    if (quiet_ || creating) return;
    // The parent may destroy the control while it handles EN_UPDATE, so the handle is saved first
    // and the control looked up again before its members are read for EN_CHANGE.
    HWND self = handle();
    if (event_mask_ & ENM_UPDATE) Command(EN_UPDATE);
    auto* again = static_cast<RichEdit*>(ControlOf(self));
    if (again && (again->event_mask_ & ENM_CHANGE)) again->Command(EN_CHANGE);
  }

  // Replaces the whole text; the modified flag is clear afterwards.
  void SetAll(const QString& text) {
    // The limit is not applied here: WM_SETTEXT can exceed it, and StreamIn cuts its text before
    // calling.
    Editor()->setPlainText(text);
    Editor()->document()->setModified(false);
  }

  // Puts text in place of the selection, cut at the limit (EN_MAXTEXT when cut).
  int Insert(QString text) {
    // An overfull text gives a negative Room(), taken as 0. With room for 5, a text of 8
    // characters goes in as its first 5 and the parent then hears EN_MAXTEXT.
    const int room = std::max(Room(), 0);
    bool cut = text.size() > room;
    if (cut) text.truncate(room);
    Editor()->textCursor().insertText(text);
    if (cut) Command(EN_MAXTEXT);
    return static_cast<int>(text.size());
  }

  // cpMin 0 and cpMax -1 select everything; cpMin -1 leaves only the caret where it is.
  LRESULT Select(LONG start, LONG end) {
    const int length = Length();
    QTextCursor cursor = Editor()->textCursor();
    if (start < 0) {
      cursor.clearSelection();
    } else {
      // Ends past the text are pulled back, as Qt ignores a position outside the document. In a
      // text of 10, (0, -1) selects 0 to 10 and (20, 30) puts the caret at 10.
      if (end < 0 || end > length) end = length;
      start = std::min<LONG>(start, length);
      cursor.setPosition(start);
      cursor.setPosition(end, QTextCursor::KeepAnchor);
    }
    // textCursor() hands out a copy, so nothing changes on screen until it is set back.
    Editor()->setTextCursor(cursor);
    return cursor.selectionEnd();
  }

  // A line end is a single "\r" here, so the length equals the selection's width in positions,
  // unlike ToOutside with its "\r\n".
  std::u16string SelectedText() const {
    std::u16string text;
    for (QChar c : Editor()->textCursor().selectedText())
      text += (c == QChar(QChar::ParagraphSeparator)) ? u'\r' : static_cast<char16_t>(c.unicode());
    return text;
  }

  // The characters of the range (a line end is "\r"); the buffer holds them and a terminator.
  LRESULT TextRange(TEXTRANGEW* range) const {
    if (!range || !range->lpstrText) return 0;
    const QString all = PlainText();
    const LONG length = static_cast<LONG>(all.size());
    LONG start = std::clamp<LONG>(range->chrg.cpMin, 0, length);
    // The end is never below the start, so a reversed range is empty. In a text of 12, 8 to 20
    // yields 4 characters and 8 to 3 yields none.
    LONG end = range->chrg.cpMax < 0 ? length : std::clamp<LONG>(range->chrg.cpMax, start, length);
    LONG n = 0;
    for (LONG i = start; i < end; ++i, ++n) {
      QChar c = all[i];
      range->lpstrText[n] = c == QChar(u'\n') ? u'\r' : static_cast<char16_t>(c.unicode());
    }
    range->lpstrText[n] = 0;
    return n;
  }

  // Gathers all the bytes first, then decodes, unifies the line ends, cuts to the room and
  // inserts. Decoding at the end keeps a character whole when its bytes fall into two chunks.
  // Returns the number of characters taken, with a line end as one.
  LRESULT StreamIn(WPARAM format, EDITSTREAM* stream) {
    if (!stream || !stream->pfnCallback) return 0;
    stream->dwError = 0;
    if (!(format & SF_TEXT)) return 0;
    const bool unicode = (format & SF_UNICODE) != 0;
    const bool selection = (format & SFF_SELECTION) != 0;
    QTextCursor cursor = Editor()->textCursor();
    // Only text outside the selection uses up the limit: with limit 100, length 80 and 30
    // selected, 50 are kept and 50 may come. Replacing everything keeps none.
    const int kept = selection ? Length() - (cursor.selectionEnd() - cursor.selectionStart()) : 0;
    const size_t room = static_cast<size_t>(std::max(limit_ - kept, 0));
    // Enough bytes for room characters even when every one came as "\r\n".
    const size_t wanted = (room + 1) * (unicode ? 2 : 1) * 2;
    std::string bytes;
    BYTE buffer[kChunk];
    // Room for 50 asks for 102 bytes of code page text or 204 of UTF-16. The size is tested
    // between calls, so the last chunk may overshoot; the cut below deals with that.
    while (bytes.size() < wanted) {
      // Cleared first: bytes a callback claims but did not write are read as nothing.
      std::memset(buffer, 0, sizeof buffer);
      LONG done = 0;
      DWORD error = stream->pfnCallback(stream->dwCookie, buffer, kChunk, &done);
      // The failing call's bytes are dropped, but those from earlier calls still go into the text.
      if (error) {
        stream->dwError = error;
        break;
      }
      if (done <= 0) break;
      // The callback sets this count itself; the cap keeps append within the buffer.
      done = std::min(done, kChunk);
      bytes.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(done));
    }
    std::u16string text;
    if (unicode) {
      // An odd last byte is dropped: 5 bytes make 2 units. Units are read low byte first, and the
      // BYTE casts stop values from 0x80 up from spreading their sign into the high byte.
      text.resize(bytes.size() / 2);
      for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char16_t>(static_cast<BYTE>(bytes[2 * i]) | (static_cast<BYTE>(bytes[2 * i + 1]) << 8));
    } else {
      text = AnsiToUtf16(bytes);
    }
    QString taken = FromOutside(text);
    // Cut after FromOutside, so that "\r\n" has shrunk to one character and counts once against
    // the room.
    if (static_cast<size_t>(taken.size()) > room) taken.truncate(static_cast<qsizetype>(room));
    // One notification for the whole transfer.
    quiet_ = true;
    // Replacing the selection leaves the document marked as modified, while SetAll clears the
    // mark.
    if (selection) {
      cursor.insertText(taken);
    } else {
      SetAll(taken);
    }
    // Must be cleared before the call below, which returns at once while it is set.
    quiet_ = false;
    TextChanged();
    return taken.size();
  }

  LRESULT StreamOut(WPARAM format, EDITSTREAM* stream) {
    if (!stream || !stream->pfnCallback) return 0;
    stream->dwError = 0;
    if (!(format & SF_TEXT)) return 0;
    const bool unicode = (format & SF_UNICODE) != 0;
    std::u16string text = (format & SFF_SELECTION) ? SelectedText() : ToOutside(PlainText());
    // SelectedText ends lines with "\r" alone; widening it to "\r\n" gives a selection the same
    // line ends as the whole text. "a\rb" goes from 3 to 4 characters.
    if (format & SFF_SELECTION) {
      std::u16string crlf;
      for (char16_t c : text) crlf += c == u'\r' ? std::u16string(u"\r\n") : std::u16string(1, c);
      text = std::move(crlf);
    }
    std::string bytes;
    if (unicode) {
      bytes.reserve(text.size() * 2);
      for (char16_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
      }
    } else {
      bytes = Utf16ToAnsi(text);
    }
    size_t written = 0;
    while (written < bytes.size()) {
      // 10000 bytes go out as 4096, 4096 and 1808 if the callback takes each chunk whole.
      const LONG size = static_cast<LONG>(std::min<size_t>(bytes.size() - written, kChunk));
      BYTE buffer[kChunk];
      // The callback gets a copy in a local buffer, so whatever it writes there leaves the
      // remaining bytes as they were.
      std::memcpy(buffer, bytes.data() + written, static_cast<size_t>(size));
      LONG done = 0;
      DWORD error = stream->pfnCallback(stream->dwCookie, buffer, size, &done);
      if (error) {
        stream->dwError = error;
        break;
      }
      if (done <= 0) break;
      // Moves on only by what was taken: after 1000 of 4096, the next call starts at byte 1000. A
      // count above size is capped, so no bytes are skipped.
      written += static_cast<size_t>(std::min(done, size));
    }
    // UTF-16 is reported in characters, two bytes each, and code page text in bytes; both include
    // the "\r" added at line ends.
    return static_cast<LRESULT>(unicode ? written / 2 : written);
  }

  int limit_ = kDefaultLimit;
  DWORD event_mask_ = ENM_NONE;
  // Set while StreamIn changes the document, so that Qt's own change signals are not passed on to
  // the parent.
  bool quiet_ = false;
};

}  // namespace

void RegisterRichEditClasses() {
  for (const char16_t* name : {RICHEDIT_CLASSA, RICHEDIT_CLASSW, u"RICHEDIT50W"})
    RegisterControlClass(name, [](Window* w, QWidget* p) -> Control* { return new RichEdit(w, p); });
}

}  // namespace zelvo::ui
