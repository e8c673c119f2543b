// The resource compiler: resource source text to a resource file. A resource file is a message
// file (platform/sys/message_file.h) whose messages are resources: the code is the kind in the
// high word and the id in the low word, the text the resource's payload in UTF-16 units.
//
// Payloads, in units (a long is two units, low first; a text is its length, then its units):
//   string        the text's units
//   menu          items: flags (MF_*), id, text; a popup's items follow it and end with 0x8000
//   dialog        style (long), extended style (long), x, y, cx, cy, point size, face, caption,
//                 item count; per item: id, style (long), extended style (long), x, y, cx, cy,
//                 class, text
//   accelerators  per key: flags (FVIRTKEY, ...), key, command
//   toolbar       image width, image height, button count, the buttons' ids (0: separator)
// This file is built into the library and into zrc, so it uses no Qt.
#include <cstdio>
#include <optional>
#include <set>
#include <tuple>

#include "platform/sys/message_file.h"
#include "platform/sys/text.h"
#include "platform/ui/animation.h"
#include "platform/ui/combo_box.h"
#include "platform/ui/controls.h"
#include "platform/ui/date_picker.h"
#include "platform/ui/header_control.h"
#include "platform/ui/list_view.h"
#include "platform/ui/menus.h"
#include "platform/ui/resources.h"
#include "platform/ui/tab_control.h"
#include "platform/ui/toolbar.h"
#include "platform/ui/tooltip.h"
#include "platform/ui/tree_view.h"
#include "platform/ui/updown.h"

namespace {

// One row of the name table: the word as it is written in resource source and the number it stands
// for.
struct NamedValue {
  const char* name;
  DWORD value;
};

// The names a style, an extended style or a key may be written with.
#define NAMED(name) \
  { #name, name }
// NAMED spells each constant once and takes its number from the headers, so the source text and
// the program agree on a value. The table is shared by styles, dialog control ids and accelerator
// keys, and Compiler::Value looks a word up without regard to which of these it is reading. A
// constant missing here can still be written as a number.
constexpr NamedValue kNames[] = {
    // Window styles.
    NAMED(WS_OVERLAPPED),
    NAMED(WS_POPUP),
    NAMED(WS_CHILD),
    NAMED(WS_MINIMIZE),
    NAMED(WS_VISIBLE),
    NAMED(WS_DISABLED),
    NAMED(WS_CLIPSIBLINGS),
    NAMED(WS_CLIPCHILDREN),
    NAMED(WS_MAXIMIZE),
    NAMED(WS_CAPTION),
    NAMED(WS_BORDER),
    NAMED(WS_DLGFRAME),
    NAMED(WS_VSCROLL),
    NAMED(WS_HSCROLL),
    NAMED(WS_SYSMENU),
    NAMED(WS_THICKFRAME),
    NAMED(WS_GROUP),
    NAMED(WS_TABSTOP),
    NAMED(WS_MINIMIZEBOX),
    NAMED(WS_MAXIMIZEBOX),
    NAMED(WS_OVERLAPPEDWINDOW),
    NAMED(WS_POPUPWINDOW),
    NAMED(WS_EX_DLGMODALFRAME),
    NAMED(WS_EX_NOPARENTNOTIFY),
    NAMED(WS_EX_TOPMOST),
    NAMED(WS_EX_TRANSPARENT),
    NAMED(WS_EX_TOOLWINDOW),
    NAMED(WS_EX_WINDOWEDGE),
    NAMED(WS_EX_CLIENTEDGE),
    NAMED(WS_EX_CONTEXTHELP),
    NAMED(WS_EX_STATICEDGE),
    NAMED(WS_EX_CONTROLPARENT),
    // Dialog styles.
    NAMED(DS_ABSALIGN),
    NAMED(DS_SETFONT),
    NAMED(DS_MODALFRAME),
    NAMED(DS_SETFOREGROUND),
    NAMED(DS_3DLOOK),
    NAMED(DS_FIXEDSYS),
    NAMED(DS_CONTROL),
    NAMED(DS_CENTER),
    NAMED(DS_SHELLFONT),
    // Buttons.
    NAMED(BS_PUSHBUTTON),
    NAMED(BS_DEFPUSHBUTTON),
    NAMED(BS_CHECKBOX),
    NAMED(BS_AUTOCHECKBOX),
    NAMED(BS_RADIOBUTTON),
    NAMED(BS_3STATE),
    NAMED(BS_AUTO3STATE),
    NAMED(BS_GROUPBOX),
    NAMED(BS_AUTORADIOBUTTON),
    NAMED(BS_OWNERDRAW),
    NAMED(BS_LEFTTEXT),
    NAMED(BS_ICON),
    NAMED(BS_BITMAP),
    NAMED(BS_MULTILINE),
    NAMED(BS_NOTIFY),
    NAMED(BS_FLAT),
    // Edits.
    NAMED(ES_LEFT),
    NAMED(ES_CENTER),
    NAMED(ES_RIGHT),
    NAMED(ES_MULTILINE),
    NAMED(ES_UPPERCASE),
    NAMED(ES_LOWERCASE),
    NAMED(ES_PASSWORD),
    NAMED(ES_AUTOVSCROLL),
    NAMED(ES_AUTOHSCROLL),
    NAMED(ES_NOHIDESEL),
    NAMED(ES_READONLY),
    NAMED(ES_WANTRETURN),
    NAMED(ES_NUMBER),
    // Statics.
    NAMED(SS_LEFT),
    NAMED(SS_CENTER),
    NAMED(SS_RIGHT),
    NAMED(SS_ICON),
    NAMED(SS_BLACKRECT),
    NAMED(SS_BITMAP),
    NAMED(SS_ETCHEDHORZ),
    NAMED(SS_ETCHEDFRAME),
    NAMED(SS_NOPREFIX),
    NAMED(SS_NOTIFY),
    NAMED(SS_CENTERIMAGE),
    NAMED(SS_SUNKEN),
    NAMED(SS_ENDELLIPSIS),
    NAMED(SS_PATHELLIPSIS),
    // Date pickers, tabs and up-downs.
    NAMED(DTS_UPDOWN),
    NAMED(DTS_SHOWNONE),
    NAMED(DTS_SHORTDATEFORMAT),
    NAMED(DTS_LONGDATEFORMAT),
    NAMED(DTS_TIMEFORMAT),
    NAMED(DTS_APPCANPARSE),
    NAMED(DTS_RIGHTALIGN),
    NAMED(TCS_FOCUSNEVER),
    NAMED(TCS_FIXEDWIDTH),
    NAMED(UDS_WRAP),
    NAMED(UDS_SETBUDDYINT),
    NAMED(UDS_ALIGNRIGHT),
    NAMED(UDS_ALIGNLEFT),
    NAMED(UDS_AUTOBUDDY),
    NAMED(UDS_ARROWKEYS),
    NAMED(UDS_HORZ),
    NAMED(UDS_NOTHOUSANDS),
    NAMED(UDS_HOTTRACK),
    // Animations and tooltips.
    NAMED(ACS_CENTER),
    NAMED(ACS_TRANSPARENT),
    NAMED(ACS_AUTOPLAY),
    NAMED(ACS_TIMER),
    NAMED(TTS_ALWAYSTIP),
    NAMED(TTS_NOPREFIX),
    NAMED(TTS_NOANIMATE),
    NAMED(TTS_NOFADE),
    NAMED(TTS_BALLOON),
    NAMED(TTS_CLOSE),
    // Toolbars.
    NAMED(CCS_TOP),
    NAMED(CCS_NOMOVEY),
    NAMED(CCS_BOTTOM),
    NAMED(CCS_NORESIZE),
    NAMED(CCS_NOPARENTALIGN),
    NAMED(CCS_ADJUSTABLE),
    NAMED(CCS_NODIVIDER),
    NAMED(TBSTYLE_TOOLTIPS),
    NAMED(TBSTYLE_WRAPABLE),
    NAMED(TBSTYLE_FLAT),
    NAMED(TBSTYLE_LIST),
    NAMED(TBSTYLE_TRANSPARENT),
    // Combo boxes, headers, list views and tree views.
    NAMED(CBS_SIMPLE),
    NAMED(CBS_DROPDOWN),
    NAMED(CBS_DROPDOWNLIST),
    NAMED(CBS_OWNERDRAWFIXED),
    NAMED(CBS_OWNERDRAWVARIABLE),
    NAMED(CBS_AUTOHSCROLL),
    NAMED(CBS_OEMCONVERT),
    NAMED(CBS_SORT),
    NAMED(CBS_HASSTRINGS),
    NAMED(CBS_NOINTEGRALHEIGHT),
    NAMED(CBS_DISABLENOSCROLL),
    NAMED(CBS_UPPERCASE),
    NAMED(CBS_LOWERCASE),
    NAMED(HDS_HORZ),
    NAMED(HDS_BUTTONS),
    NAMED(HDS_HOTTRACK),
    NAMED(HDS_HIDDEN),
    NAMED(HDS_DRAGDROP),
    NAMED(HDS_FULLDRAG),
    NAMED(LVS_ICON),
    NAMED(LVS_REPORT),
    NAMED(LVS_SMALLICON),
    NAMED(LVS_LIST),
    NAMED(LVS_SINGLESEL),
    NAMED(LVS_SHOWSELALWAYS),
    NAMED(LVS_SORTASCENDING),
    NAMED(LVS_SORTDESCENDING),
    NAMED(LVS_SHAREIMAGELISTS),
    NAMED(LVS_NOLABELWRAP),
    NAMED(LVS_AUTOARRANGE),
    NAMED(LVS_EDITLABELS),
    NAMED(LVS_NOSCROLL),
    NAMED(LVS_NOCOLUMNHEADER),
    NAMED(LVS_NOSORTHEADER),
    NAMED(TVS_HASBUTTONS),
    NAMED(TVS_HASLINES),
    NAMED(TVS_LINESATROOT),
    NAMED(TVS_EDITLABELS),
    NAMED(TVS_DISABLEDRAGDROP),
    NAMED(TVS_SHOWSELALWAYS),
    NAMED(TVS_NOTOOLTIPS),
    NAMED(TVS_CHECKBOXES),
    NAMED(TVS_TRACKSELECT),
    NAMED(TVS_SINGLEEXPAND),
    NAMED(TVS_FULLROWSELECT),
    // Command ids.
    NAMED(IDOK),
    NAMED(IDCANCEL),
    NAMED(IDABORT),
    NAMED(IDRETRY),
    NAMED(IDIGNORE),
    NAMED(IDYES),
    NAMED(IDNO),
    NAMED(IDCLOSE),
    NAMED(IDHELP),
    {"IDC_STATIC", 0xFFFF},
    // Virtual keys.
    NAMED(VK_BACK),
    NAMED(VK_TAB),
    NAMED(VK_RETURN),
    NAMED(VK_ESCAPE),
    NAMED(VK_SPACE),
    NAMED(VK_PRIOR),
    NAMED(VK_NEXT),
    NAMED(VK_END),
    NAMED(VK_HOME),
    NAMED(VK_LEFT),
    NAMED(VK_UP),
    NAMED(VK_RIGHT),
    NAMED(VK_DOWN),
    NAMED(VK_INSERT),
    NAMED(VK_DELETE),
    NAMED(VK_HELP),
    NAMED(VK_APPS),
    NAMED(VK_MULTIPLY),
    NAMED(VK_ADD),
    NAMED(VK_SUBTRACT),
    NAMED(VK_DIVIDE),
    NAMED(VK_F1),
    NAMED(VK_F2),
    NAMED(VK_F3),
    NAMED(VK_F4),
    NAMED(VK_F5),
    NAMED(VK_F6),
    {"VK_F7", VK_F6 + 1},
    {"VK_F8", VK_F6 + 2},
    {"VK_F9", VK_F6 + 3},
    NAMED(VK_F10),
    {"VK_F11", VK_F10 + 1},
    NAMED(VK_F12),
};
#undef NAMED

// Counts popups open at one time, not items. MenuLine tests it before opening one, so 16 nested
// popups pass and the 17th is refused.
constexpr int kMaxMenuDepth = 16;
// Must stay equal to the number in RT_TOOLBAR, because the kind becomes part of the code under
// which the resource is stored. The literals 4, 5, 6 and 9 passed to Add are tied to RT_MENU,
// RT_DIALOG, RT_STRING and RT_ACCELERATOR in the same way.
constexpr WORD kToolbarKind = 241;
// Separators count towards this limit too, since each takes one unit in the payload like a button
// does.
constexpr size_t kMaxToolbarButtons = 1024;

enum class TokenKind { kWord, kNumber, kText, kBar };

// A piece of a source line. Only the field that belongs to the kind carries a value, and a bar
// needs none. The number is 64 bits wide so that -1 and 0xFFFFFFFF stay different until a caller
// checks the range.
struct Token {
  TokenKind kind;
  std::string word;     // kWord
  int64_t number = 0;   // kNumber
  std::u16string text;  // kText
};

// Answers -1 for a character that is no hexadecimal digit. Tokenize uses it for decimal numbers as
// well and refuses digits above 9 there itself.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Splits one line into tokens; false with what set on a mistake.
bool Tokenize(std::string_view line, std::vector<Token>* tokens, std::string* what) {
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    // The carriage return counts as a blank, so lines ending in CR LF read the same as lines
    // ending in LF.
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
    } else if (c == '|') {
      tokens->push_back(Token{TokenKind::kBar, {}, 0, {}});
      ++i;
    } else if (c == '"') {
      std::string raw;
      ++i;
      // Stays false when the line runs out inside the quotes, which is how a text that would
      // continue on the next line is detected. A line break inside a text has to be written as \n.
      bool closed = false;
      std::u16string text;
      while (i < line.size()) {
        char d = line[i];
        if (d == '"') {
          closed = true;
          ++i;
          break;
        }
        if (d != '\\') {
          // Collect a run of plain bytes and convert it whole (UTF-8 sequences stay together).
          size_t start = i;
          while (i < line.size() && line[i] != '"' && line[i] != '\\') ++i;
          std::string_view run = line.substr(start, i - start);
          std::u16string wide = Utf8ToUtf16(run);
          // Converting there and back must give the same bytes. A malformed sequence that the
          // conversion replaces or drops comes back different and is reported instead of being
          // stored altered.
          if (Utf16ToUtf8(wide) != run) {
            *what = "the text is not valid UTF-8";
            return false;
          }
          text += wide;
          continue;
        }
        // A backslash as the last character of the line leaves the loop with the text still open,
        // so it is reported as a missing closing quote and line[i] is not read past the end.
        if (++i == line.size()) break;
        char e = line[i++];
        switch (e) {
          case '\\':
            text += u'\\';
            break;
          case '"':
            text += u'"';
            break;
          case 't':
            text += u'\t';
            break;
          case 'n':
            text += u'\n';
            break;
          case 'r':
            text += u'\r';
            break;
          case 'x':
          case 'u': {
            size_t digits = e == 'x' ? 2 : 4;
            uint32_t value = 0;
            for (size_t k = 0; k < digits; ++k) {
              int h = i < line.size() ? HexDigit(line[i]) : -1;
              if (h < 0) {
                *what = "a bad \\x or \\u escape";
                return false;
              }
              value = value * 16 + static_cast<uint32_t>(h);
              ++i;
            }
            if (value == 0) {
              *what = "a zero character in a text";
              return false;
            }
            text += static_cast<char16_t>(value);
            break;
          }
          default:
            *what = std::string("an unknown escape \\") + e;
            return false;
        }
      }
      if (!closed) {
        *what = "a text without its closing quote";
        return false;
      }
      tokens->push_back(Token{TokenKind::kText, {}, 0, std::move(text)});
    } else {
      size_t start = i;
      // A word also ends at a bar or a quote, so WS_CHILD|WS_VISIBLE gives three tokens without
      // any blanks around the bar.
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '|' && line[i] != '"' &&
             line[i] != '\r')
        ++i;
      std::string word(line.substr(start, i - start));
      // A lone "-" is not a number. It falls through and becomes a word, which the statement then
      // refuses if it does not expect it.
      bool negative = word.size() > 1 && word[0] == '-';
      std::string_view digits = std::string_view(word).substr(negative ? 1 : 0);
      // Whatever starts with a digit, after an optional minus, has to be a number to its end: 12ab
      // is a mistake and not a word. As a result no keyword, constant name or unquoted class name
      // can begin with a digit.
      if (!digits.empty() && digits[0] >= '0' && digits[0] <= '9') {
        int64_t value = 0;
        // Hexadecimal needs at least one digit after 0x and takes no minus. Both "0x" and "-0x10"
        // are read as decimal and fail at the x.
        bool hex =
            !negative && digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
        for (size_t k = hex ? 2 : 0; k < digits.size(); ++k) {
          int d = HexDigit(digits[k]);
          if (d < 0 || (!hex && d > 9)) {
            *what = "a bad number " + word;
            return false;
          }
          value = value * (hex ? 16 : 10) + d;
          // Checked after every digit, so value is at most 0xFFFFFFFF before the next
          // multiplication and the 64-bit arithmetic cannot overflow, however long the digits run.
          // The sign is applied afterwards, which makes -4294967295 the lowest number.
          if (value > 0xFFFFFFFFll) {
            *what = "a number too large: " + word;
            return false;
          }
        }
        tokens->push_back(Token{TokenKind::kNumber, {}, negative ? -value : value, {}});
      } else {
        tokens->push_back(Token{TokenKind::kWord, std::move(word), 0, {}});
      }
    }
  }
  return true;
}

// A finished resource waiting for the end of the source. The line is where its statement or block
// began and is kept so that a duplicate can be reported there.
struct Resource {
  WORD kind;
  WORD id;
  LANGID language;
  std::u16string data;
  size_t line;
};

// Reads the source line by line. Run splits a line into tokens and calls Statement, which either
// handles a one-line statement or opens a block; while a block is open its own line method gets
// each line until "end" closes it and Add stores the payload. Every parsing method answers false
// after noting the mistake through Fail, and Run stops at the first one. The line counter,
// language and resources start from their initial values and are not reset by Run, so an object
// compiles one source.
class Compiler {
 public:
  bool Run(std::string_view source, std::vector<BYTE>* file, std::string* error);

 private:
  // The tokens of the current line, read from the front.
  bool More() const { return at_ < tokens_.size(); }
  // The pointer refers into tokens_ and holds until the next line is read. Null means the line has
  // no more tokens.
  const Token* Next() { return More() ? &tokens_[at_++] : nullptr; }
  // Takes the token only when it matches, so callers can try one keyword after another. A quoted
  // "end" is a text token and does not match the keyword.
  bool Word(const char* word) {
    if (More() && tokens_[at_].kind == TokenKind::kWord && tokens_[at_].word == word) {
      ++at_;
      return true;
    }
    return false;
  }
  // Keeps the first message, which is the most specific one, and returns false so that a caller
  // can report and leave in one statement.
  bool Fail(const std::string& what) {
    if (what_.empty()) what_ = what;
    return false;
  }
  bool Number(int64_t min, int64_t max, const char* name, int64_t* value);
  bool Text(const char* name, std::u16string* text);
  // A value written as a number or names joined by "|".
  bool Value(const char* name, DWORD* value);
  // Called once a statement has everything it wants, so that leftover words are a mistake instead
  // of being silently ignored.
  bool End() { return More() ? Fail("unexpected words at the end of the line") : true; }

  bool Statement();
  bool MenuLine();
  bool AcceleratorLine();
  bool DialogLine();
  bool ToolbarLine();
  void Add(WORD kind, WORD id, std::u16string data);

  static void PutLong(std::u16string* out, DWORD value) {
    *out += static_cast<char16_t>(value & 0xFFFF);
    *out += static_cast<char16_t>(value >> 16);
  }
  // The length takes a single unit, so the text must not exceed 0xFFFF units. Text() enforces this
  // for quoted texts, and class names are limited to 255.
  static void PutText(std::u16string* out, const std::u16string& text) {
    *out += static_cast<char16_t>(text.size());
    *out += text;
  }

  std::vector<Token> tokens_;
  size_t at_ = 0;
  std::string what_;
  size_t line_ = 0;
  LANGID language_ = 0;
  std::vector<Resource> resources_;

  // The block being read: a menu (with its open popups), accelerators or a dialog.
  enum class Block { kNone, kMenu, kAccelerators, kDialog, kToolbar } block_ = Block::kNone;
  // Id and first line of the open block. The line is reported when the source ends before the
  // block does, and Add passes it on to the finished resource; Statement sets it to 0 for
  // statements outside a block.
  WORD block_id_ = 0;
  size_t block_line_ = 0;
  // The payload of a menu, accelerator table or toolbar as it grows line by line. Dialogs do not
  // use it.
  std::u16string block_data_;
  // Popups still open inside the current menu. It decides whether an "end" closes a popup or the
  // menu itself.
  int menu_depth_ = 0;
  // A dialog's header and items, written out at its "end".
  DWORD dialog_style_ = 0, dialog_ex_style_ = 0;
  int16_t dialog_rect_[4] = {};
  WORD point_size_ = 8;
  std::u16string face_, caption_;
  // Controls are encoded here, apart from the header, because style, font and caption lines may
  // come after them while the payload needs the header and the item count first.
  std::u16string items_;
  int item_count_ = 0;
};

// Takes one token, which must be a plain number within min and max inclusive; names from the table
// are not accepted here. Callers choose the range so that their later cast to 16 bits loses
// nothing, apart from -1, which becomes 65535 on purpose.
bool Compiler::Number(int64_t min, int64_t max, const char* name, int64_t* value) {
  const Token* t = Next();
  if (!t || t->kind != TokenKind::kNumber) return Fail(std::string("expected ") + name);
  if (t->number < min || t->number > max) return Fail(std::string(name) + " out of range");
  *value = t->number;
  return true;
}

bool Compiler::Text(const char* name, std::u16string* text) {
  const Token* t = Next();
  if (!t || t->kind != TokenKind::kText) return Fail(std::string("expected ") + name + " in quotes");
  // The limit comes from the one-unit length that PutText writes before a text.
  if (t->text.size() > 0xFFFF) return Fail(std::string(name) + " is too long");
  *text = t->text;
  return true;
}

// Joins numbers and names with OR until no bar follows: 1 | 0x10 gives 0x11. The first token after
// the value that is not a bar is left for the caller, which lets "exstyle" follow a style
// directly. A bar with nothing after it fails, because the loop then expects another value. The
// result starts from 0, so a value replaces what the variable held.
bool Compiler::Value(const char* name, DWORD* value) {
  *value = 0;
  for (;;) {
    const Token* t = Next();
    if (!t) return Fail(std::string("expected ") + name);
    if (t->kind == TokenKind::kNumber) {
      *value |= static_cast<DWORD>(t->number);
    } else if (t->kind == TokenKind::kWord) {
      const NamedValue* found = nullptr;
      for (const NamedValue& n : kNames)
        if (t->word == n.name) found = &n;
      if (!found) return Fail("unknown name " + t->word);
      *value |= found->value;
    } else {
      return Fail(std::string("expected ") + name);
    }
    if (!More() || tokens_[at_].kind != TokenKind::kBar) return true;
    ++at_;
  }
}

// Uses the language in force now. It cannot have changed since the block began, because "language"
// is not accepted inside a block.
void Compiler::Add(WORD kind, WORD id, std::u16string data) {
  resources_.push_back(Resource{kind, id, language_, std::move(data), block_line_ ? block_line_ : line_});
}

// An open block receives every line, so top-level statements are recognised only between blocks.
// Each branch that opens a block sets block_ after the rest of its line has been checked and
// resets the data that the block will fill.
bool Compiler::Statement() {
  if (block_ == Block::kMenu) return MenuLine();
  if (block_ == Block::kAccelerators) return AcceleratorLine();
  if (block_ == Block::kDialog) return DialogLine();
  if (block_ == Block::kToolbar) return ToolbarLine();
  int64_t value = 0;
  // Without this a string that follows a block would be recorded with the line of that block,
  // since Add prefers block_line_ when it is not 0.
  block_line_ = 0;
  if (Word("language")) {
    if (!Number(0, 0xFFFF, "a language", &value)) return false;
    // Stays in force until the next language statement, so it applies to all resources in between.
    language_ = static_cast<LANGID>(value);
    return End();
  }
  if (Word("string")) {
    std::u16string text;
    if (!Number(1, 0xFFFF, "a string id", &value) || !Text("the string", &text) || !End()) return false;
    Add(6, static_cast<WORD>(value), std::move(text));
    return true;
  }
  if (Word("menu") || Word("accelerators")) {
    // Word has already consumed the keyword, so it is looked up again at the front of the line to
    // tell the two statements apart.
    bool menu = tokens_[0].word == "menu";
    if (!Number(1, 0xFFFF, menu ? "a menu id" : "an accelerator table id", &value) || !End()) return false;
    block_ = menu ? Block::kMenu : Block::kAccelerators;
    block_id_ = static_cast<WORD>(value);
    block_line_ = line_;
    block_data_.clear();
    menu_depth_ = 0;
    return true;
  }
  if (Word("toolbar")) {
    int64_t width = 0, height = 0;
    if (!Number(1, 0xFFFF, "a toolbar id", &value) || !Number(1, 256, "an image width", &width) ||
        !Number(1, 256, "an image height", &height) || !End())
      return false;
    block_ = Block::kToolbar;
    block_id_ = static_cast<WORD>(value);
    block_line_ = line_;
    block_data_.clear();
    // The image size takes the first two units. ToolbarLine relies on them being there: it
    // subtracts 2 from the size to count buttons and inserts the count behind them.
    block_data_ += static_cast<char16_t>(width);
    block_data_ += static_cast<char16_t>(height);
    return true;
  }
  if (Word("dialog")) {
    if (!Number(1, 0xFFFF, "a dialog id", &value)) return false;
    block_id_ = static_cast<WORD>(value);
    for (int16_t& edge : dialog_rect_) {
      if (!Number(-32768, 32767, "the dialog's rectangle", &value)) return false;
      edge = static_cast<int16_t>(value);
    }
    caption_.clear();
    if (More() && !Text("the caption", &caption_)) return false;
    if (!End()) return false;
    block_ = Block::kDialog;
    block_line_ = line_;
    // Applies when the block has no style line. A style line replaces these flags as a whole, so
    // it has to repeat those it wants to keep.
    dialog_style_ = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    dialog_ex_style_ = 0;
    point_size_ = 8;
    face_.clear();
    items_.clear();
    item_count_ = 0;
    return true;
  }
  return Fail(More() ? "unknown statement " + tokens_[0].word : "unknown statement");
}

bool Compiler::MenuLine() {
  int64_t value = 0;
  if (Word("end")) {
    if (!End()) return false;
    // Closes the innermost popup first. The menu itself gets no end mark, as its items simply run
    // to the end of the payload. A popup "&Ver" holding one separator becomes MF_POPUP, 0, 4, the
    // four characters, MF_SEPARATOR, 0, 0, 0x8000.
    if (menu_depth_ > 0) {
      --menu_depth_;
      block_data_ += static_cast<char16_t>(0x8000);
      return true;
    }
    block_ = Block::kNone;
    Add(4, block_id_, std::move(block_data_));
    // A string that was moved from has an unspecified value, so it is emptied explicitly.
    block_data_.clear();
    return true;
  }
  if (Word("separator")) {
    if (!End()) return false;
    block_data_ += static_cast<char16_t>(MF_SEPARATOR);
    // A separator has the same three parts as an item, with id 0 and an empty text, so a reader
    // can step over all entries alike.
    block_data_ += u'\0';
    PutText(&block_data_, u"");
    return true;
  }
  bool popup = Word("popup");
  if (!popup && !Word("item")) return Fail("expected item, popup, separator or end in a menu");
  if (popup && menu_depth_ >= kMaxMenuDepth) return Fail("popups nest too deep");
  // Popups take no id in the source and are stored with 0; a number written after "popup" fails
  // because the text is expected there.
  WORD id = 0;
  if (!popup) {
    if (!Number(-1, 0xFFFF, "an item id", &value)) return false;
    id = static_cast<WORD>(value);
  }
  std::u16string text;
  if (!Text("the item's text", &text)) return false;
  WORD flags = popup ? MF_POPUP : 0;
  while (More()) {
    if (Word("grayed")) {
      flags |= MF_GRAYED;
    } else if (Word("disabled")) {
      flags |= MF_DISABLED;
    } else if (Word("checked")) {
      flags |= MF_CHECKED;
    } else if (Word("default")) {
      flags |= MFS_DEFAULT;
    } else if (Word("radio")) {
      flags |= MFT_RADIOCHECK;
    } else {
      return Fail("unknown item option");
    }
  }
  block_data_ += static_cast<char16_t>(flags);
  block_data_ += static_cast<char16_t>(id);
  PutText(&block_data_, text);
  // Raised only after the popup's own entry is written, so the entries that follow belong to it
  // until its "end".
  if (popup) ++menu_depth_;
  return true;
}

bool Compiler::AcceleratorLine() {
  if (Word("end")) {
    if (!End()) return false;
    block_ = Block::kNone;
    Add(9, block_id_, std::move(block_data_));
    block_data_.clear();
    return true;
  }
  if (!Word("key")) return Fail("expected key or end in an accelerator table");
  WORD key = 0;
  // Remembers that the key was written in quotes, because only then may virtkey turn a small
  // letter into its key: "n" is 110 and becomes 78, the key N. A key given by number or name must
  // not change, and VK_F1, which is 112, lies in the range of the small letters.
  bool character = false;
  if (More() && tokens_[at_].kind == TokenKind::kText) {
    std::u16string text = Next()->text;
    // Covers the control characters 0 to 31, from "^@" to "^_". Small letters are handled next, so
    // "^c" gives 3 as well. A lone "^" has one unit and is the caret character itself.
    if (text.size() == 2 && text[0] == u'^' && text[1] >= u'@' && text[1] <= u'_') {
      key = static_cast<WORD>(text[1] - u'@');  // "^C" is Ctrl+C's character, 3
    } else if (text.size() == 2 && text[0] == u'^' && text[1] >= u'a' && text[1] <= u'z') {
      key = static_cast<WORD>(text[1] - u'a' + 1);
    } else if (text.size() == 1) {
      key = text[0];
    } else {
      return Fail("a key text is one character or ^ and a letter");
    }
    character = true;
  } else {
    DWORD value = 0;
    if (!Value("a key", &value)) return false;
    // Value yields 32 bits, so a negative number such as -1 arrives as 0xFFFFFFFF and is refused
    // here.
    if (value > 0xFFFF) return Fail("a key out of range");
    key = static_cast<WORD>(value);
  }
  int64_t command = 0;
  if (!Number(0, 0xFFFF, "a command id", &command)) return false;
  BYTE flags = 0;
  while (More()) {
    if (Word("virtkey")) {
      flags |= FVIRTKEY;
    } else if (Word("shift")) {
      flags |= FSHIFT;
    } else if (Word("control")) {
      flags |= FCONTROL;
    } else if (Word("alt")) {
      flags |= FALT;
    } else if (Word("noinvert")) {
      flags |= FNOINVERT;
    } else {
      return Fail("unknown key option");
    }
  }
  // A key given as a letter with virtkey is the letter's key, the upper-case character.
  if (character && (flags & FVIRTKEY) && key >= u'a' && key <= u'z') key = static_cast<WORD>(key - 32);
  // A character already includes the effect of these keys: "N" differs from "n", and Ctrl+C is
  // written "^C". Alt and noinvert are allowed with both forms.
  if (!(flags & FVIRTKEY) && (flags & (FSHIFT | FCONTROL)))
    return Fail("shift and control apply to virtkey keys only");
  block_data_ += static_cast<char16_t>(flags);
  block_data_ += static_cast<char16_t>(key);
  block_data_ += static_cast<char16_t>(command);
  return true;
}

bool Compiler::ToolbarLine() {
  int64_t value = 0;
  if (Word("end")) {
    if (!End()) return false;
    // The count goes after the image size: width, height, count, ids.
    std::u16string data = block_data_.substr(0, 2);
    // Everything after the image size is one unit per button or separator, so the length gives the
    // count. A 16 by 15 toolbar with button 57600 and a separator becomes 16, 15, 2, 57600, 0.
    data += static_cast<char16_t>(block_data_.size() - 2);
    data += block_data_.substr(2);
    block_ = Block::kNone;
    Add(kToolbarKind, block_id_, std::move(data));
    block_data_.clear();
    return true;
  }
  // Tested after "end" has been handled, so a toolbar with exactly 1,024 entries can still be
  // closed.
  if (block_data_.size() - 2 >= kMaxToolbarButtons) return Fail("too many buttons");
  if (Word("separator")) {
    if (!End()) return false;
    block_data_ += u'\0';
    return true;
  }
  if (!Word("button")) return Fail("expected button, separator or end in a toolbar");
  // Id 0 is refused because a 0 in the payload means a separator.
  if (!Number(1, 0xFFFF, "a command id", &value) || !End()) return false;
  block_data_ += static_cast<char16_t>(value);
  return true;
}

bool Compiler::DialogLine() {
  int64_t value = 0;
  if (Word("end")) {
    if (!End()) return false;
    std::u16string data;
    // The order of these writes is the payload format listed at the top, and whatever reads dialog
    // templates depends on it. Negative coordinates are stored as their 16-bit pattern, so -1
    // becomes 0xFFFF.
    PutLong(&data, dialog_style_);
    PutLong(&data, dialog_ex_style_);
    for (int16_t edge : dialog_rect_) data += static_cast<char16_t>(edge);
    data += static_cast<char16_t>(point_size_);
    PutText(&data, face_);
    PutText(&data, caption_);
    data += static_cast<char16_t>(item_count_);
    data += items_;
    block_ = Block::kNone;
    Add(5, block_id_, std::move(data));
    return true;
  }
  // When style, exstyle, caption or font is given more than once the last one holds, and a caption
  // line also replaces the caption from the dialog's first line.
  if (Word("style")) return Value("a style", &dialog_style_) && End();
  if (Word("exstyle")) return Value("an extended style", &dialog_ex_style_) && End();
  if (Word("caption")) return Text("the caption", &caption_) && End();
  if (Word("font")) {
    if (!Number(1, 200, "a point size", &value) || !Text("the face", &face_) || !End()) return false;
    point_size_ = static_cast<WORD>(value);
    return true;
  }
  if (!Word("control")) return Fail("expected control, style, exstyle, caption, font or end in a dialog");
  DWORD id = 0;
  // Has to come before Value, which would turn -1 into 0xFFFFFFFF and so fail the range check
  // below. Stored as 0xFFFF, it equals IDC_STATIC.
  if (More() && tokens_[at_].kind == TokenKind::kNumber && tokens_[at_].number == -1) {
    ++at_;
    id = 0xFFFF;
  } else if (!Value("a control id", &id)) {
    return false;
  }
  if (id > 0xFFFF) return Fail("a control id out of range");
  std::u16string class_name, text;
  const Token* cls = Next();
  if (!cls || (cls->kind != TokenKind::kWord && cls->kind != TokenKind::kText))
    return Fail("expected the control's class");
  // A class can be written bare or in quotes; one whose name contains a blank needs the quotes.
  // The name is not checked against known classes, so a misspelt one still compiles.
  class_name = cls->kind == TokenKind::kWord ? Utf8ToUtf16(cls->word) : cls->text;
  if (class_name.empty() || class_name.size() > 255) return Fail("a bad class name");
  if (!Text("the control's text", &text)) return false;
  int16_t rect[4];
  for (int16_t& edge : rect) {
    if (!Number(-32768, 32767, "the control's rectangle", &value)) return false;
    edge = static_cast<int16_t>(value);
  }
  DWORD style = 0, ex_style = 0;
  // The style may be left out, even when an exstyle follows, and is then 0. It is stored as
  // written, with no flags added here.
  if (More() && !(tokens_[at_].kind == TokenKind::kWord && tokens_[at_].word == "exstyle") &&
      !Value("a style", &style))
    return false;
  if (Word("exstyle") && !Value("an extended style", &ex_style)) return false;
  if (!End()) return false;
  // The item count is stored in one unit, so 65,535 controls are the most a template can hold.
  if (item_count_ == 0xFFFF) return Fail("too many controls");
  items_ += static_cast<char16_t>(id);
  PutLong(&items_, style);
  PutLong(&items_, ex_style);
  for (int16_t edge : rect) items_ += static_cast<char16_t>(edge);
  PutText(&items_, class_name);
  PutText(&items_, text);
  ++item_count_;
  return true;
}

bool Compiler::Run(std::string_view source, std::vector<BYTE>* file, std::string* error) {
  auto fail = [&](size_t line, const std::string& what) {
    *error = "line " + std::to_string(line) + ": " + what;
    return false;
  };
  // The byte order mark is dropped before the first line is read, as it would otherwise become
  // part of that line's first word.
  if (source.substr(0, 3) == "\xEF\xBB\xBF") source.remove_prefix(3);
  size_t pos = 0;
  while (pos < source.size()) {
    size_t end = source.find('\n', pos);
    if (end == std::string_view::npos) end = source.size();
    std::string_view line = source.substr(pos, end - pos);
    pos = end + 1;
    // Counts blank and comment lines too, so that messages give the line an editor shows.
    ++line_;
    size_t first = line.find_first_not_of(" \t\r");
    // A "#" starts a comment only as the first character after any blanks. Later in a line it is
    // part of a word or text.
    if (first == std::string_view::npos || line[first] == '#') continue;
    tokens_.clear();
    at_ = 0;
    std::string what;
    if (!Tokenize(line, &tokens_, &what)) return fail(line_, what);
    if (tokens_.empty()) continue;
    if (!Statement()) return fail(line_, what_);
  }
  if (block_ != Block::kNone) return fail(block_line_, "a block without its end");

  std::vector<MessageEntry> entries;
  // An id may recur under another kind or in another language; only the three together must be
  // unique. This is checked after the whole source has been read, so mistakes in the syntax are
  // reported before duplicates.
  std::set<std::tuple<WORD, WORD, LANGID>> seen;
  for (Resource& r : resources_) {
    if (!seen.insert({r.kind, r.id, r.language}).second) {
      char what[96];
      snprintf(what, sizeof what, "resource %u of this kind in language 0x%04X was given before", r.id,
               r.language);
      return fail(r.line, what);
    }
    // Kind and id together form the message code: menu 210 is 4 in the high word and 210 in the
    // low word, 0x000400D2. The payload is moved out, so resources_ holds no usable data after
    // this loop.
    entries.push_back(MessageEntry{(static_cast<DWORD>(r.kind) << 16) | r.id, r.language, std::move(r.data)});
  }
  if (!BuildMessageFile(std::move(entries), file)) return fail(line_, "the resources exceed 64 MB");
  return true;
}

}  // namespace

// Empties the output first, so the bytes of an earlier call do not survive a mistake, and uses a
// new Compiler each time because its state is not reset. The error text is written only on
// failure; on success it keeps whatever it held.
bool CompileResourceSource(std::string_view source, std::vector<BYTE>* file, std::string* error) {
  file->clear();
  Compiler compiler;
  return compiler.Run(source, file, error);
}
