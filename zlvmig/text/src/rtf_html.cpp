// RTF to HTML: paragraphs, bold, italic, underline, strikethrough, superscript and subscript,
// font names, sizes and colours, tables (cells merged across and down), lists with the numbers
// the document shows, links and footnotes; hidden text is left out. The page is well-formed XML in ASCII: every character outside ASCII is a numeric
// character reference, markup characters of the text are escaped, and attribute values are
// built only from numbers and font names cut down to letters, digits and a few separators, so
// nothing of the text can become markup, script or style.
#include <algorithm>
#include <array>
#include <charconv>
#include <iterator>
#include <vector>

#include "zlvmig/text/rtf_reader.h"
#include "zlvmig/text/src/rtf_writers.h"

namespace {

// The sink's own stop, when a picture makes the HTML pointless.
constexpr HRESULT kStopAtPicture = E_ABORT;

constexpr size_t kMaxFonts = 1024;
constexpr size_t kMaxColors = 1024;
constexpr size_t kMaxFontNameLength = 64;
constexpr size_t kMaxListTextLength = 64;
constexpr int32_t kMaxListLevel = 8;
constexpr size_t kMaxRowCells = 64;
constexpr int32_t kMaxFontSize = 3276;  // half points
constexpr size_t kMaxFieldInstructionLength = 2048;
// What a note's paragraph in the closing section takes besides its text, counted against the
// result's bound with the text (its number three times, the tags, the record the note is kept in).
constexpr size_t kNoteSize = 128;
// What a cell's tags take at most once its row ends, counted the same way while the row is open.
constexpr size_t kCellTagsSize = 32;
// The most cells merged down one table keeps.
constexpr size_t kMaxVerticalMerges = size_t{1} << 16;

// The address of a field instruction "HYPERLINK "address"" (or "HYPERLINK \l "mark"", a place
// in the same page: "#mark"); empty for any other field, and for an address whose scheme could
// run script when the page is shown.
std::u16string HyperlinkAddress(std::u16string_view instruction) {
  auto skip_blanks = [&](size_t at) {
    while (at < instruction.size() && (instruction[at] == ' ' || instruction[at] == '\t')) ++at;
    return at;
  };
  size_t at = skip_blanks(0);
  constexpr std::u16string_view kWord = u"HYPERLINK";
  if (instruction.size() - at < kWord.size()) return {};
  for (size_t i = 0; i < kWord.size(); ++i) {
    char16_t c = instruction[at + i];
    if (c >= 'a' && c <= 'z') c = static_cast<char16_t>(c - 'a' + 'A');
    if (c != kWord[i]) return {};
  }
  at = skip_blanks(at + kWord.size());
  std::u16string address;
  bool place = false;
  while (at < instruction.size()) {
    if (instruction[at] == '\\') {
      // A switch: \l names a place in the page; the others (\o tip, \t frame...) are passed
      // over with their argument.
      const char16_t option = at + 1 < instruction.size() ? instruction[at + 1] : 0;
      place = place || option == 'l';
      at = skip_blanks(at + 2);
      if (option == 'l') continue;
      if (at < instruction.size() && instruction[at] == '"') {
        const size_t end = instruction.find('"', at + 1);
        at = end == std::u16string_view::npos ? instruction.size() : end + 1;
      }
      at = skip_blanks(at);
      continue;
    }
    std::u16string taken;
    if (instruction[at] == '"') {
      const size_t end = instruction.find('"', at + 1);
      // In a field instruction's quoted text "\\" stands for one backslash (a path's).
      const std::u16string_view quoted =
          instruction.substr(at + 1, (end == std::u16string_view::npos ? instruction.size() : end) - at - 1);
      for (size_t i = 0; i < quoted.size(); ++i) {
        taken.push_back(quoted[i]);
        if (quoted[i] == '\\' && i + 1 < quoted.size() && quoted[i + 1] == '\\') ++i;
      }
      at = end == std::u16string_view::npos ? instruction.size() : end + 1;
    } else {
      size_t end = at;
      while (end < instruction.size() && instruction[end] != ' ' && instruction[end] != '\t') ++end;
      taken = std::u16string(instruction.substr(at, end - at));
      at = end;
    }
    at = skip_blanks(at);
    if (address.empty() && !taken.empty()) address = (place ? u"#" : u"") + taken;
  }
  // A drive letter, a colon and a backslash (or slash) is a path on a disk, a file to open,
  // not an address with the scheme "C".
  const auto is_letter = [](char16_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (address.size() >= 3 && is_letter(address[0]) && address[1] == ':' && (address[2] == '\\' || address[2] == '/')) {
    return u"file:///" + address;
  }
  // A scheme is letters, digits, "+", "-" and "." before the first ":"; only those that open a
  // document or a mail are kept.
  const size_t colon = address.find(u':');
  if (colon != std::u16string::npos && address.find_first_of(u"/?#") > colon) {
    std::string scheme;
    for (size_t i = 0; i < colon; ++i) {
      char16_t c = address[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char16_t>(c - 'A' + 'a');
      scheme.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    }
    constexpr std::string_view kSchemes[] = {"http", "https", "ftp", "mailto", "file", "news"};
    if (std::find(std::begin(kSchemes), std::end(kSchemes), scheme) == std::end(kSchemes)) return {};
  }
  return address;
}

enum class Action : uint8_t {
  kSkip,
  kFontTable,
  kColorTable,
  kListText,
  kPicture,
  kBold,
  kItalic,
  kUnderline,
  kUnderlineNone,
  kPlain,
  kFont,
  kFontSize,
  kColor,
  kDefaultFont,
  kRed,
  kGreen,
  kBlue,
  kPar,
  kLine,
  kPard,
  kInTable,
  kCell,
  kRow,
  kNestCell,
  kRowDefaults,
  kCellEdge,
  kMergeFirst,
  kMergeNext,
  kAlignLeft,
  kAlignCenter,
  kAlignRight,
  kAlignJustify,
  kListOverride,
  kListLevel,
  kFieldInstruction,
  kFieldResult,
  kHidden,
  kSuper,
  kSub,
  kNoSuperSub,
  kUp,
  kDown,
  kStrike,
  kStrikeDouble,
  kFootnote,
  kFootnoteMark,
  kVerticalMergeFirst,
  kVerticalMergeNext,
};

struct WordAction {
  std::string_view word;
  Action action;
};

// Destinations whose text is not part of the page are skipped with everything inside them.
constexpr WordAction kWordActions[] = {
    {"annotation", Action::kSkip},
    {"atnauthor", Action::kSkip},
    {"atndate", Action::kSkip},
    {"atnid", Action::kSkip},
    {"atnparent", Action::kSkip},
    {"atnref", Action::kSkip},
    {"atntime", Action::kSkip},
    {"author", Action::kSkip},
    {"b", Action::kBold},
    {"bkmkend", Action::kSkip},
    {"bkmkstart", Action::kSkip},
    {"blue", Action::kBlue},
    {"buptim", Action::kSkip},
    {"category", Action::kSkip},
    {"cell", Action::kCell},
    {"cellx", Action::kCellEdge},
    {"cf", Action::kColor},
    {"chftn", Action::kFootnoteMark},
    {"clmgf", Action::kMergeFirst},
    {"clmrg", Action::kMergeNext},
    {"clvmgf", Action::kVerticalMergeFirst},
    {"clvmrg", Action::kVerticalMergeNext},
    {"colortbl", Action::kColorTable},
    {"comment", Action::kSkip},
    {"company", Action::kSkip},
    {"creatim", Action::kSkip},
    {"datastore", Action::kSkip},
    {"deff", Action::kDefaultFont},
    {"dn", Action::kDown},
    {"doccomm", Action::kSkip},
    {"docvar", Action::kSkip},
    {"f", Action::kFont},
    {"falt", Action::kSkip},
    {"fchars", Action::kSkip},
    {"filetbl", Action::kSkip},
    {"fldinst", Action::kFieldInstruction},
    {"fldrslt", Action::kFieldResult},
    {"fonttbl", Action::kFontTable},
    {"footer", Action::kSkip},
    {"footerf", Action::kSkip},
    {"footerl", Action::kSkip},
    {"footerr", Action::kSkip},
    {"footnote", Action::kFootnote},
    {"fs", Action::kFontSize},
    {"ftncn", Action::kSkip},
    {"ftnsep", Action::kSkip},
    {"ftnsepc", Action::kSkip},
    {"generator", Action::kSkip},
    {"green", Action::kGreen},
    {"header", Action::kSkip},
    {"headerf", Action::kSkip},
    {"headerl", Action::kSkip},
    {"headerr", Action::kSkip},
    {"hlinkbase", Action::kSkip},
    {"i", Action::kItalic},
    {"ilvl", Action::kListLevel},
    {"info", Action::kSkip},
    {"intbl", Action::kInTable},
    {"keywords", Action::kSkip},
    {"latentstyles", Action::kSkip},
    {"lchars", Action::kSkip},
    {"line", Action::kLine},
    {"listoverridetable", Action::kSkip},
    {"listtable", Action::kSkip},
    {"listtext", Action::kListText},
    {"ls", Action::kListOverride},
    {"manager", Action::kSkip},
    {"nestcell", Action::kNestCell},
    {"nestrow", Action::kLine},
    {"nonshppict", Action::kSkip},
    {"nosupersub", Action::kNoSuperSub},
    {"objclass", Action::kSkip},
    {"objdata", Action::kSkip},
    {"objname", Action::kSkip},
    {"operator", Action::kSkip},
    {"panose", Action::kSkip},
    {"par", Action::kPar},
    {"pard", Action::kPard},
    {"pict", Action::kPicture},
    {"plain", Action::kPlain},
    {"pn", Action::kSkip},
    {"pnseclvl", Action::kSkip},
    {"pntext", Action::kListText},
    {"pntxta", Action::kSkip},
    {"pntxtb", Action::kSkip},
    {"printim", Action::kSkip},
    {"private", Action::kSkip},
    {"protusertbl", Action::kSkip},
    {"qc", Action::kAlignCenter},
    {"qj", Action::kAlignJustify},
    {"ql", Action::kAlignLeft},
    {"qr", Action::kAlignRight},
    {"red", Action::kRed},
    {"revtbl", Action::kSkip},
    {"revtim", Action::kSkip},
    {"row", Action::kRow},
    {"rsidtbl", Action::kSkip},
    {"sect", Action::kPar},
    {"shp", Action::kSkip},
    {"shpinst", Action::kSkip},
    {"shppict", Action::kSkip},
    {"strike", Action::kStrike},
    {"striked", Action::kStrikeDouble},
    {"stylesheet", Action::kSkip},
    {"sub", Action::kSub},
    {"subject", Action::kSkip},
    {"super", Action::kSuper},
    {"tc", Action::kSkip},
    {"template", Action::kSkip},
    {"themedata", Action::kSkip},
    {"title", Action::kSkip},
    {"trowd", Action::kRowDefaults},
    {"txe", Action::kSkip},
    {"ul", Action::kUnderline},
    {"uld", Action::kUnderline},
    {"uldash", Action::kUnderline},
    {"uldb", Action::kUnderline},
    {"ulnone", Action::kUnderlineNone},
    {"ulth", Action::kUnderline},
    {"ulw", Action::kUnderline},
    {"ulwave", Action::kUnderline},
    {"up", Action::kUp},
    {"userprops", Action::kSkip},
    {"v", Action::kHidden},
    {"xe", Action::kSkip},
    {"xmlnstbl", Action::kSkip},
};

// The table above as an open-addressing hash table of the words themselves: one lookup per
// control word of the text, most of them words the page has no use for, so the lookup stays
// in a few cache lines and hashes without a loop.
class ActionIndex {
 public:
  ActionIndex() {
    for (const WordAction& entry : kWordActions) {
      size_t slot = Hash(entry.word) & kMask;
      while (slots_[slot].entry) slot = (slot + 1) & kMask;
      Slot& target = slots_[slot];
      target.entry = &entry;
      target.length = static_cast<uint8_t>(entry.word.size());
      for (size_t i = 0; i < entry.word.size(); ++i) target.text[i] = entry.word[i];
    }
  }

  const WordAction* Find(std::string_view word) const {
    if (word.empty() || word.size() > kMaxLength) return nullptr;
    size_t slot = Hash(word) & kMask;
    for (;;) {
      const Slot& candidate = slots_[slot];
      if (!candidate.entry) return nullptr;
      if (candidate.length == word.size() && SameText(candidate.text, word)) return candidate.entry;
      slot = (slot + 1) & kMask;
    }
  }

 private:
  static constexpr size_t kMaxLength = 18;
  static_assert(std::all_of(std::begin(kWordActions), std::end(kWordActions),
                            [](const WordAction& entry) { return entry.word.size() <= kMaxLength; }));
  static constexpr size_t kSlots = 512;  // a power of two, over four times the entries
  static constexpr size_t kMask = kSlots - 1;
  static_assert(std::size(kWordActions) * 4 <= kSlots);

  struct Slot {
    const WordAction* entry = nullptr;
    uint8_t length = 0;
    char text[kMaxLength] = {};
  };

  static bool SameText(const char* text, std::string_view word) {
    for (size_t i = 0; i < word.size(); ++i) {
      if (text[i] != word[i]) return false;
    }
    return true;
  }

  static size_t Hash(std::string_view word) {
    size_t n = word.size();
    return n * 131 + static_cast<unsigned char>(word[0]) * 31 + static_cast<unsigned char>(word[n - 1]) * 7 +
           static_cast<unsigned char>(word[n / 2]) * 3;
  }

  std::array<Slot, kSlots> slots_{};
};

const WordAction* FindAction(std::string_view word) {
  static const ActionIndex index;
  return index.Find(word);
}

enum class Destination : uint8_t { kText, kSkip, kFontTable, kColorTable, kListText, kFieldInstruction, kFootnote };
enum class Script : uint8_t { kNone, kSuper, kSub };
enum class Align : uint8_t { kLeft, kCenter, kRight, kJustify };

struct CharFormat {
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strike = false;
  bool hidden = false;
  Script script = Script::kNone;
  int32_t font = -1;  // -1: the document's default font
  int32_t size = 0;   // half points; 0: not given
  int32_t color = 0;  // index into the colour table; 0: automatic
  bool operator==(const CharFormat&) const = default;
};

struct ParaFormat {
  bool in_table = false;
  int32_t list_level = -1;  // -1: not a list paragraph
  Align align = Align::kLeft;
};

struct GroupState {
  CharFormat chars;
  ParaFormat para;
  Destination destination = Destination::kText;
  bool link_result = false;  // the result of a hyperlink field: its end closes the link
};

// What a span's style is made of: the font (the default one resolved), size and colour.
struct SpanKey {
  int32_t font = -1;
  int32_t size = 0;
  int32_t color = 0;
  bool operator==(const SpanKey&) const = default;
};

struct Font {
  int32_t number;
  std::string css_name;  // already escaped for an attribute
};

void AppendNumber(std::string* out, uint32_t value) {
  char buffer[16];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out->append(buffer, static_cast<size_t>(result.ptr - buffer));
}

bool AllowedInXml(uint32_t code_point) {
  return code_point == 0x9 || code_point == 0xA || code_point == 0xD ||
         (code_point >= 0x20 && code_point <= 0xD7FF) || (code_point >= 0xE000 && code_point <= 0xFFFD) ||
         (code_point >= 0x10000 && code_point <= 0x10FFFF);
}

// A numeric character reference into buffer (at least 12 bytes); code points XML cannot hold
// are left out. Returns the end of what was written.
char* WriteReference(char* to, uint32_t code_point) {
  if (!AllowedInXml(code_point)) return to;
  *to++ = '&';
  *to++ = '#';
  to = std::to_chars(to, to + 8, code_point).ptr;
  *to++ = ';';
  return to;
}

void AppendReference(std::string* out, uint32_t code_point) {
  char buffer[16];
  out->append(buffer, static_cast<size_t>(WriteReference(buffer, code_point) - buffer));
}

char* WriteLiteral(char* to, std::string_view literal) {
  for (char c : literal) *to++ = c;
  return to;
}

// Printable ASCII that stands in element content as it is.
constexpr std::array<bool, 128> kPlainAscii = [] {
  std::array<bool, 128> plain{};
  for (int c = 0x20; c < 0x7F; ++c) plain[c] = c != '<' && c != '>' && c != '&';
  return plain;
}();

// Text as element content: printable ASCII as it is ("<", ">" and "&" escaped), the rest as
// references. Written through a buffer: runs of plain characters are copied while there is
// room, and any other character takes at most 12 bytes of the 16 kept free.
void AppendEscaped(std::string* out, std::u16string_view text) {
  char buffer[1024];
  char* to = buffer;
  char* const flush_at = buffer + sizeof buffer - 16;
  size_t i = 0;
  while (i < text.size()) {
    if (to >= flush_at) {
      out->append(buffer, static_cast<size_t>(to - buffer));
      to = buffer;
    }
    size_t limit = std::min(text.size(), i + static_cast<size_t>(flush_at - to));
    while (i < limit && text[i] < 0x80 && kPlainAscii[text[i]]) *to++ = static_cast<char>(text[i++]);
    if (i == limit) continue;
    char16_t c = text[i++];
    switch (c) {
      case '<':
        to = WriteLiteral(to, "&lt;");
        continue;
      case '>':
        to = WriteLiteral(to, "&gt;");
        continue;
      case '&':
        to = WriteLiteral(to, "&amp;");
        continue;
      default:
        break;
    }
    uint32_t code_point = c;
    if (c >= 0xD800 && c <= 0xDBFF && i < text.size() && text[i] >= 0xDC00 && text[i] <= 0xDFFF) {
      code_point = 0x10000 + ((c - 0xD800u) << 10) + (text[i] - 0xDC00u);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      code_point = 0xFFFD;
    }
    to = WriteReference(to, code_point);
  }
  out->append(buffer, static_cast<size_t>(to - buffer));
}

// Text as a quoted attribute value: printable ASCII but the markup characters and the quote
// as it is, the rest as references.
void AppendAttribute(std::string* out, std::u16string_view text) {
  for (char16_t c : text) {
    if (c < 0x80 && kPlainAscii[c] && c != '"') {
      out->push_back(static_cast<char>(c));
    } else {
      AppendReference(out, c >= 0xD800 && c <= 0xDFFF ? 0xFFFD : c);
    }
  }
}

// A font name as it may stand inside a quoted CSS string inside an attribute: letters (of any
// script), digits, blanks, "-", "_" and "."; anything else is dropped.
std::string CssFontName(std::u16string_view name) {
  std::string out;
  size_t begin = name.find_first_not_of(u' ');
  size_t end = name.find_last_not_of(u' ');
  if (begin == std::u16string_view::npos) return out;
  for (char16_t c : name.substr(begin, end - begin + 1)) {
    bool ascii_ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
                    c == '-' || c == '_' || c == '.';
    if (ascii_ok) {
      out.push_back(static_cast<char>(c));
    } else if (c >= 0xC0 && (c < 0xD800 || c > 0xDFFF) && c != 0xFFFE && c != 0xFFFF) {
      AppendReference(&out, c);
    }
  }
  return out;
}

class HtmlSink final : public RtfSink {
 public:
  explicit HtmlSink(std::string* out) : out_(out) {
    stack_.reserve(kRtfMaxGroupDepth + 1);
    stack_.emplace_back();
    out_->append(
        "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\"/>"
        "</head><body>\n");
  }

  bool has_picture() const { return has_picture_; }

  void Finish() {
    EndBlock();
    CloseTable();
    CloseLists();
    WriteNotes();
    out_->append("</body></html>\n");
  }

  HRESULT OnGroupStart() override {
    stack_.push_back(stack_.back());
    return S_OK;
  }

  HRESULT OnGroupEnd() override {
    if (stack_.size() < 2) return S_OK;
    Destination ending = stack_.back().destination;
    Destination parent = stack_[stack_.size() - 2].destination;
    if (ending == Destination::kFontTable) CommitFont();
    if (ending == Destination::kListText && parent != Destination::kListText) EndListText();
    if (ending == Destination::kFieldInstruction && parent != Destination::kFieldInstruction) {
      link_address_ = HyperlinkAddress(field_instruction_);
    }
    if (stack_.back().link_result) CloseLink();
    stack_.pop_back();
    return S_OK;
  }

  HRESULT OnControlSymbol(char symbol) override {
    if (symbol == '*') Top().destination = Destination::kSkip;
    return S_OK;
  }

  HRESULT OnBinary(std::string_view) override { return S_OK; }

  HRESULT OnText(std::u16string_view text) override {
    if (TooLarge()) return RTF_E_TOO_LARGE;
    switch (Top().destination) {
      case Destination::kText:
        if (Top().chars.hidden) break;
        EnsureBlock();
        EnsureRun();
        AppendEscaped(out_, text);
        break;
      case Destination::kFootnote:
        if (Top().chars.hidden || notes_.empty()) break;
        AppendNoteText(text);
        break;
      case Destination::kFontTable:
        for (char16_t c : text) {
          if (c == ';') {
            CommitFont();
          } else if (font_name_.size() < kMaxFontNameLength) {
            font_name_.push_back(c);
          }
        }
        break;
      case Destination::kColorTable:
        for (char16_t c : text) {
          if (c != ';') continue;
          if (colors_.size() < kMaxColors) {
            colors_.push_back(color_given_ ? static_cast<int32_t>(color_) : -1);
            ForgetSpanTags();
          }
          color_ = 0;
          color_given_ = false;
        }
        break;
      case Destination::kListText:
        for (char16_t c : text) {
          if (list_text_.size() < kMaxListTextLength) list_text_.push_back(c);
        }
        break;
      case Destination::kFieldInstruction:
        field_instruction_.append(text.substr(0, kMaxFieldInstructionLength - field_instruction_.size()));
        break;
      case Destination::kSkip:
        break;
    }
    return S_OK;
  }

  HRESULT OnControlWord(std::string_view word, bool has_parameter, int32_t parameter) override {
    if (TooLarge()) return RTF_E_TOO_LARGE;
    const WordAction* entry = FindAction(word);
    if (!entry) return S_OK;
    GroupState& top = Top();
    bool on = !has_parameter || parameter != 0;
    bool in_text = top.destination == Destination::kText;
    switch (entry->action) {
      case Action::kSkip:
        top.destination = Destination::kSkip;
        break;
      case Action::kFontTable:
        if (top.destination != Destination::kSkip) top.destination = Destination::kFontTable;
        break;
      case Action::kColorTable:
        if (top.destination != Destination::kSkip) top.destination = Destination::kColorTable;
        break;
      case Action::kListText:
        if (in_text) {
          top.destination = Destination::kListText;
          list_text_.clear();
        }
        break;
      case Action::kPicture:
        has_picture_ = true;
        return kStopAtPicture;
      case Action::kBold:
        top.chars.bold = on;
        break;
      case Action::kItalic:
        top.chars.italic = on;
        break;
      case Action::kUnderline:
        top.chars.underline = on;
        break;
      case Action::kUnderlineNone:
        top.chars.underline = false;
        break;
      case Action::kPlain:
        top.chars = CharFormat{};
        break;
      case Action::kFont:
        if (top.destination == Destination::kFontTable) {
          CommitFont();
          font_number_ = parameter;
        } else {
          top.chars.font = has_parameter ? parameter : -1;
        }
        break;
      case Action::kFontSize:
        top.chars.size = has_parameter && parameter > 0 ? std::min(parameter, kMaxFontSize) : 0;
        break;
      case Action::kColor:
        top.chars.color = has_parameter && parameter > 0 ? parameter : 0;
        break;
      case Action::kDefaultFont:
        default_font_ = has_parameter ? parameter : -1;
        break;
      case Action::kRed:
        SetColorPart(16, parameter);
        break;
      case Action::kGreen:
        SetColorPart(8, parameter);
        break;
      case Action::kBlue:
        SetColorPart(0, parameter);
        break;
      case Action::kPar:
        // A paragraph that is hidden whole, its mark included, leaves no empty line.
        if (in_text && !(top.chars.hidden && block_ == Block::kNone)) EndParagraph();
        if (top.destination == Destination::kFootnote) NoteLineBreak();
        break;
      case Action::kLine:
        if (top.destination == Destination::kFootnote) NoteLineBreak();
        if (in_text && !top.chars.hidden) {
          EnsureBlock();
          out_->append("<br/>");
        }
        break;
      case Action::kPard:
        top.para = ParaFormat{};
        break;
      case Action::kInTable:
        top.para.in_table = on;
        break;
      case Action::kCell:
        if (in_text) EndCell();
        break;
      case Action::kRow:
        if (in_text) EndRow();
        break;
      case Action::kNestCell:
        // A table inside a cell is not rebuilt: its cells are separated by a blank.
        if (in_text) {
          EnsureBlock();
          out_->push_back(' ');
        }
        break;
      case Action::kRowDefaults:
        if (in_text) {
          row_cells_.clear();
          next_merge_ = Merge::kNone;
          next_vertical_ = VerticalMerge::kNone;
        }
        break;
      case Action::kCellEdge:
        if (in_text) {
          if (row_cells_.size() < kMaxRowCells) row_cells_.push_back({next_merge_, next_vertical_});
          next_merge_ = Merge::kNone;
          next_vertical_ = VerticalMerge::kNone;
        }
        break;
      case Action::kMergeFirst:
        next_merge_ = Merge::kFirst;
        break;
      case Action::kMergeNext:
        next_merge_ = Merge::kNext;
        break;
      case Action::kAlignLeft:
        top.para.align = Align::kLeft;
        break;
      case Action::kAlignCenter:
        top.para.align = Align::kCenter;
        break;
      case Action::kAlignRight:
        top.para.align = Align::kRight;
        break;
      case Action::kAlignJustify:
        top.para.align = Align::kJustify;
        break;
      case Action::kListOverride:
        if (top.para.list_level < 0) top.para.list_level = 0;
        break;
      case Action::kListLevel:
        top.para.list_level = std::clamp(has_parameter ? parameter : 0, 0, kMaxListLevel);
        break;
      case Action::kFieldInstruction:
        // "\*" before the word made the group a skipped one: the instruction is read when the
        // field stands in the text.
        if (stack_.size() >= 2 && stack_[stack_.size() - 2].destination == Destination::kText) {
          top.destination = Destination::kFieldInstruction;
          field_instruction_.clear();
          link_address_.clear();
        } else {
          top.destination = Destination::kSkip;
        }
        break;
      case Action::kFieldResult:
        if (in_text && !link_address_.empty() && !link_open_) OpenLink();
        link_address_.clear();
        break;
      case Action::kHidden:
        top.chars.hidden = on;
        break;
      case Action::kSuper:
        top.chars.script = Script::kSuper;
        break;
      case Action::kSub:
        top.chars.script = Script::kSub;
        break;
      case Action::kNoSuperSub:
        top.chars.script = Script::kNone;
        break;
      case Action::kUp:  // a raise of N half points, 6 when not given
        top.chars.script = on ? Script::kSuper : Script::kNone;
        break;
      case Action::kDown:
        top.chars.script = on ? Script::kSub : Script::kNone;
        break;
      case Action::kStrike:
      case Action::kStrikeDouble:
        top.chars.strike = on;
        break;
      case Action::kFootnote:
        // The note's text goes to the closing section; a hidden note, and a note inside
        // anything but the text (another note, a skipped destination), is skipped. A note
        // after a numbered mark takes its number; one without (its mark is its own text, "*")
        // takes none.
        if (in_text && !top.chars.hidden) {
          top.destination = Destination::kFootnote;
          notes_.push_back({pending_mark_, {}});
          notes_size_ += kNoteSize;
          pending_mark_ = 0;
        } else {
          top.destination = Destination::kSkip;
        }
        break;
      case Action::kFootnoteMark:
        // The number of the next note, in the text; in the note itself the section writes it.
        if (in_text && !top.chars.hidden) WriteNoteMark();
        break;
      case Action::kVerticalMergeFirst:
        next_vertical_ = VerticalMerge::kFirst;
        break;
      case Action::kVerticalMergeNext:
        next_vertical_ = VerticalMerge::kNext;
        break;
    }
    return S_OK;
  }

 private:
  enum class Block : uint8_t { kNone, kParagraph, kCell, kItem };
  enum class Merge : uint8_t { kNone, kFirst, kNext };
  enum class VerticalMerge : uint8_t { kNone, kFirst, kNext };
  // What the row's definition gives of a cell: its merging across and down.
  struct CellDefinition {
    Merge across = Merge::kNone;
    VerticalMerge down = VerticalMerge::kNone;
  };
  // A cell that starts a merge down: where its rowspan goes in the page, and the rows it spans.
  struct VerticalSpan {
    size_t at;
    uint32_t rows;
  };
  // A footnote: the number of the mark in the text that links to it (0 for a note whose mark
  // is its own text, "*"), and its text.
  struct Note {
    int32_t number;
    std::string html;
  };

  GroupState& Top() { return stack_.back(); }

  // Whether the page, with the notes and the open row's tags still to come, passes the bound.
  bool TooLarge() const {
    return out_->size() + notes_size_ + cell_ends_.size() * kCellTagsSize > kRtfMaxOutputSize;
  }

  static std::array<int32_t, kMaxRowCells> MakeNoSpans() {
    std::array<int32_t, kMaxRowCells> spans{};
    spans.fill(-1);
    return spans;
  }

  // A link opens inside the block of the field's result and closes at the end of the result's
  // group or of the block, whichever comes first, so that the page stays well-formed.
  void OpenLink() {
    EnsureBlock();
    CloseRun();
    out_->append("<a href=\"");
    AppendAttribute(out_, link_address_);
    out_->append("\">");
    link_open_ = true;
    Top().link_result = true;
  }

  void CloseLink() {
    if (!link_open_) return;
    CloseRun();
    out_->append("</a>");
    link_open_ = false;
  }

  void SetColorPart(int shift, int32_t value) {
    uint32_t part = static_cast<uint32_t>(std::clamp(value, 0, 255));
    color_ = (color_ & ~(0xFFu << shift)) | (part << shift);
    color_given_ = true;
  }

  void CommitFont() {
    if (font_name_.empty()) return;
    auto at = LowerFont(font_number_);
    if (fonts_.size() < kMaxFonts && (at == fonts_.end() || at->number != font_number_)) {
      fonts_.insert(at, {font_number_, CssFontName(font_name_)});
      ForgetSpanTags();
    }
    font_name_.clear();
  }

  // The font table is kept sorted by number and searched by halves: a text that goes round
  // more combinations of font, size and colour than the span tags kept builds a tag, and looks
  // its font up, at nearly every change, in a table of up to kMaxFonts.
  std::vector<Font>::const_iterator LowerFont(int32_t number) const {
    return std::lower_bound(fonts_.begin(), fonts_.end(), number,
                            [](const Font& font, int32_t n) { return font.number < n; });
  }

  const Font* FindFont(int32_t number) const {
    auto at = LowerFont(number);
    return at != fonts_.end() && at->number == number ? &*at : nullptr;
  }

  // A list paragraph's number or bullet. One character other than a digit is a bullet (the
  // symbol fonts' dots, squares and checks, a dash), whose item is the list's own; anything
  // else is a number the item shows as the document gives it ("3.", "b)", "(a)", "1º",
  // "A-", "1.2."), not one the page counts afresh.
  void EndListText() {
    size_t i = 0;
    while (i < list_text_.size() && (list_text_[i] == ' ' || list_text_[i] == '\t')) ++i;
    size_t end = list_text_.size();
    while (end > i && (list_text_[end - 1] == ' ' || list_text_[end - 1] == '\t')) --end;
    const bool bullet = end - i == 0 || (end - i == 1 && !(list_text_[i] >= '0' && list_text_[i] <= '9'));
    item_pending_ = true;
    item_ordered_ = !bullet;
    item_number_.assign(list_text_, i, end - i);
  }

  // The pending item's number (or a bullet) as the start of a paragraph in a table cell, where
  // no list is opened.
  void WriteItemInCell() {
    CloseRun();
    if (item_ordered_) {
      AppendEscaped(out_, item_number_);
    } else {
      AppendEscaped(out_, u"\u2022");
    }
    out_->push_back(' ');
    item_pending_ = false;
  }

  void EnsureBlock() {
    if (block_ != Block::kNone) {
      if (item_pending_ && block_ == Block::kCell) WriteItemInCell();
      return;
    }
    const ParaFormat& para = Top().para;
    if (para.in_table) {
      OpenCell();
      if (item_pending_) WriteItemInCell();
      return;
    }
    CloseTable();
    if (para.list_level >= 0 || item_pending_) {
      const bool ordered = item_pending_ && item_ordered_;
      OpenListItem(std::max(para.list_level, 0), ordered);
      if (ordered) {
        AppendEscaped(out_, item_number_);
        out_->push_back(' ');
      }
      return;
    }
    CloseLists();
    switch (para.align) {
      case Align::kLeft:
        out_->append("<p>");
        break;
      case Align::kCenter:
        out_->append("<p style=\"text-align:center\">");
        break;
      case Align::kRight:
        out_->append("<p style=\"text-align:right\">");
        break;
      case Align::kJustify:
        out_->append("<p style=\"text-align:justify\">");
        break;
    }
    block_ = Block::kParagraph;
  }

  // A cell's content is written as it comes, and the row's cells take their tags when the row
  // ends: a row's definition (its \trowd and \cellx words, which say how its cells merge) may
  // come before its cells or after them, just before its \row.
  void OpenCell() {
    CloseLists();
    if (!table_open_) {
      out_->append("<table border=\"1\">\n");
      table_open_ = true;
    }
    if (!row_open_) {
      out_->append("<tr>");
      row_open_ = true;
      row_begin_ = out_->size();
      cell_ends_.clear();
    }
    block_ = Block::kCell;
  }

  // The open row's cells in the tags the row's definition gives them: a cell merged into the
  // one on its left is part of it, which spans it (its own content is left out); a cell merged
  // into the one above is part of that one, which spans one more row.
  void WriteRow() {
    row_text_.assign(*out_, row_begin_, std::string::npos);
    out_->resize(row_begin_);
    size_t from = 0;
    for (size_t index = 0; index < cell_ends_.size(); ++index) {
      const std::string_view content = std::string_view(row_text_).substr(from, cell_ends_[index] - row_begin_ - from);
      from = cell_ends_[index] - row_begin_;
      const CellDefinition cell = index < row_cells_.size() ? row_cells_[index] : CellDefinition{};
      if (cell.across == Merge::kNext) continue;
      int32_t* open_span = index < kMaxRowCells ? &open_spans_[index] : nullptr;
      if (cell.down == VerticalMerge::kNext && open_span && *open_span >= 0) {
        ++vertical_spans_[static_cast<size_t>(*open_span)].rows;
        continue;
      }
      if (open_span) *open_span = -1;
      size_t span = 1;
      if (cell.across == Merge::kFirst) {
        while (index + span < row_cells_.size() && row_cells_[index + span].across == Merge::kNext) ++span;
      }
      out_->append("<td");
      if (cell.down == VerticalMerge::kFirst && open_span && vertical_spans_.size() < kMaxVerticalMerges) {
        *open_span = static_cast<int32_t>(vertical_spans_.size());
        vertical_spans_.push_back({out_->size(), 1});
      }
      if (span > 1) {
        out_->append(" colspan=\"");
        AppendNumber(out_, static_cast<uint32_t>(span));
        out_->append("\"");
      }
      out_->push_back('>');
      out_->append(content);
      out_->append("</td>");
    }
    out_->append("</tr>\n");
    cell_ends_.clear();
    row_open_ = false;
  }

  // The rowspans of the table's cells merged down, known once the table ends, go in at the
  // places noted, the table's page written again once from the first of them (inserting each
  // in turn would move the rest of the table once per cell).
  void WriteVerticalSpans() {
    const auto spanning = [](const VerticalSpan& span) { return span.rows > 1; };
    const auto first = std::find_if(vertical_spans_.begin(), vertical_spans_.end(), spanning);
    if (first != vertical_spans_.end()) {
      std::string rest;
      rest.reserve(out_->size() - first->at + 16 * static_cast<size_t>(vertical_spans_.end() - first));
      size_t copied = first->at;
      for (auto span = first; span != vertical_spans_.end(); ++span) {
        if (!spanning(*span)) continue;
        rest.append(*out_, copied, span->at - copied);
        rest.append(" rowspan=\"");
        AppendNumber(&rest, span->rows);
        rest.push_back('"');
        copied = span->at;
      }
      rest.append(*out_, copied, std::string::npos);
      out_->resize(first->at);
      out_->append(rest);
    }
    vertical_spans_.clear();
    open_spans_.fill(-1);
  }

  // The note mark in the text: the note's number, raised, linking to the note.
  void WriteNoteMark() {
    EnsureBlock();
    EnsureRun();
    pending_mark_ = ++note_count_;
    const bool raised = run_format_.script == Script::kSuper;
    if (!raised) out_->append("<sup>");
    out_->append("<a id=\"ref-");
    AppendNumber(out_, static_cast<uint32_t>(pending_mark_));
    out_->append("\" href=\"#nota-");
    AppendNumber(out_, static_cast<uint32_t>(pending_mark_));
    out_->append("\">");
    AppendNumber(out_, static_cast<uint32_t>(pending_mark_));
    out_->append("</a>");
    if (!raised) out_->append("</sup>");
  }

  // A run of a note's text inside the tags of its formatting: each run the reader hands over
  // has one formatting, since every change of it comes as a control word between runs.
  void AppendNoteText(std::u16string_view text) {
    const CharFormat& format = Top().chars;
    std::string& html = notes_.back().html;
    static constexpr std::pair<std::string_view, std::string_view> kTags[] = {
        {"<b>", "</b>"}, {"<i>", "</i>"}, {"<u>", "</u>"}, {"<s>", "</s>"}, {"<sup>", "</sup>"}, {"<sub>", "</sub>"}};
    const bool on[] = {format.bold,   format.italic,
                       format.underline, format.strike,
                       format.script == Script::kSuper, format.script == Script::kSub};
    const size_t before = html.size();
    for (size_t i = 0; i < std::size(kTags); ++i) {
      if (on[i]) html.append(kTags[i].first);
    }
    AppendEscaped(&html, text);
    for (size_t i = std::size(kTags); i-- > 0;) {
      if (on[i]) html.append(kTags[i].second);
    }
    notes_size_ += html.size() - before;
  }

  void NoteLineBreak() {
    if (notes_.empty() || notes_.back().html.empty()) return;
    notes_.back().html.append("<br/>");
    notes_size_ += 5;
  }

  // The notes after the text, each with its number linking back to its mark.
  void WriteNotes() {
    if (notes_.empty()) return;
    out_->append("<div class=\"notas\"><hr/>\n");
    for (const Note& note : notes_) {
      std::string_view html = note.html;
      while (!html.empty() && html.front() == ' ') html.remove_prefix(1);
      while (html.size() >= 5 && html.substr(html.size() - 5) == "<br/>") html.remove_suffix(5);
      if (note.number == 0 && html.empty()) continue;
      if (note.number != 0) {
        out_->append("<p id=\"nota-");
        AppendNumber(out_, static_cast<uint32_t>(note.number));
        out_->append("\"><sup><a href=\"#ref-");
        AppendNumber(out_, static_cast<uint32_t>(note.number));
        out_->append("\">");
        AppendNumber(out_, static_cast<uint32_t>(note.number));
        out_->append("</a></sup> ");
      } else {
        out_->append("<p>");
      }
      out_->append(html);
      out_->append("</p>\n");
    }
    out_->append("</div>\n");
  }

  // Lists nest one level at a time: a paragraph that claims a level deeper than the one below
  // it opens only the next one.
  void OpenListItem(int32_t level, bool ordered) {
    size_t depth = std::min(static_cast<size_t>(level), lists_.size());
    while (lists_.size() > depth + 1) CloseList();
    if (lists_.size() == depth + 1) {
      out_->append("</li>\n");
      if (lists_.back() != ordered) {
        out_->append(lists_.back() ? "</ol>\n" : "</ul>\n");
        lists_.pop_back();
      }
    }
    if (lists_.size() == depth) {
      // A numbered list shows the numbers its items carry, not its own.
      out_->append(ordered ? "<ol style=\"list-style-type:none\">\n" : "<ul>\n");
      lists_.push_back(ordered);
    }
    out_->append("<li>");
    block_ = Block::kItem;
  }

  void CloseList() {
    out_->append(lists_.back() ? "</li></ol>\n" : "</li></ul>\n");
    lists_.pop_back();
  }

  void CloseLists() {
    while (!lists_.empty()) CloseList();
  }

  void CloseTable() {
    if (!table_open_) return;
    if (row_open_) WriteRow();
    out_->append("</table>\n");
    WriteVerticalSpans();
    table_open_ = false;
    row_open_ = false;
  }

  // Ends what the current block writes; a list item stays open for a list nested in it.
  void EndBlock() {
    CloseLink();
    CloseRun();
    if (block_ == Block::kParagraph) out_->append("</p>\n");
    if (block_ == Block::kCell) cell_ends_.push_back(out_->size());
    block_ = Block::kNone;
  }

  void EndParagraph() {
    bool in_table = Top().para.in_table;
    if (block_ == Block::kCell && in_table) {
      EnsureBlock();  // an item's number with no text after it
      out_->append("<br/>");
      return;
    }
    if (block_ == Block::kNone) {
      EnsureBlock();
      if (block_ == Block::kCell) {
        out_->append("<br/>");
        return;
      }
      if (block_ == Block::kParagraph) out_->append("&#160;");  // an empty line keeps its height
    }
    EndBlock();
    item_pending_ = false;
  }

  void EndCell() {
    if (block_ != Block::kCell) {
      EndBlock();
      OpenCell();
    }
    EnsureBlock();  // an item's number with no text after it
    EndBlock();
    item_pending_ = false;
  }

  void EndRow() {
    EndBlock();
    if (row_open_) WriteRow();
    item_pending_ = false;
  }

  // A run is a span for the font, size and colour around the tags for bold, italic and
  // underline; a change of only the latter keeps the span open.
  void EnsureRun() {
    const CharFormat& format = Top().chars;
    if (run_open_ && format == run_format_) return;
    if (run_open_ && SameSpan(format, run_format_)) {
      CloseInline();
    } else {
      CloseRun();
      OpenSpan(format);
    }
    if (format.bold) out_->append("<b>");
    if (format.italic) out_->append("<i>");
    if (format.underline) out_->append("<u>");
    if (format.strike) out_->append("<s>");
    if (format.script == Script::kSuper) out_->append("<sup>");
    if (format.script == Script::kSub) out_->append("<sub>");
    run_format_ = format;
    run_open_ = true;
  }

  bool SameSpan(const CharFormat& a, const CharFormat& b) const {
    return a.size == b.size && a.color == b.color &&
           (a.font >= 0 ? a.font : default_font_) == (b.font >= 0 ? b.font : default_font_);
  }

  // Span tags are kept for the last few combinations of font, size and colour, which a text
  // goes back and forth between; a tag is built only for a combination not among them.
  void OpenSpan(const CharFormat& format) {
    SpanKey key{format.font >= 0 ? format.font : default_font_, format.size, format.color};
    SpanTag* found = nullptr;
    for (SpanTag& tag : span_tags_) {
      if (tag.valid && tag.key == key) {
        found = &tag;
        break;
      }
    }
    if (!found) {
      found = &span_tags_[next_span_tag_];
      next_span_tag_ = (next_span_tag_ + 1) % span_tags_.size();
      BuildSpanTag(key, &found->text);
      found->key = key;
      found->valid = true;
    }
    run_span_ = !found->text.empty();
    if (run_span_) out_->append(found->text);
  }

  void BuildSpanTag(const SpanKey& key, std::string* tag) {
    tag->clear();
    if (const Font* font = FindFont(key.font); font && !font->css_name.empty()) {
      tag->append("font-family:'").append(font->css_name).append("'");
    }
    if (key.size > 0) {
      if (!tag->empty()) tag->push_back(';');
      tag->append("font-size:");
      AppendNumber(tag, static_cast<uint32_t>(key.size / 2));
      if (key.size % 2) tag->append(".5");
      tag->append("pt");
    }
    if (key.color > 0 && static_cast<size_t>(key.color) < colors_.size() && colors_[key.color] >= 0) {
      if (!tag->empty()) tag->push_back(';');
      static constexpr char kHex[] = "0123456789ABCDEF";
      uint32_t rgb = static_cast<uint32_t>(colors_[key.color]);
      tag->append("color:#");
      for (int shift = 20; shift >= 0; shift -= 4) tag->push_back(kHex[(rgb >> shift) & 0xF]);
    }
    if (!tag->empty()) tag->insert(0, "<span style=\"").append("\">");
  }

  void ForgetSpanTags() {
    for (SpanTag& tag : span_tags_) tag.valid = false;
  }

  void CloseInline() {
    if (run_format_.script == Script::kSuper) out_->append("</sup>");
    if (run_format_.script == Script::kSub) out_->append("</sub>");
    if (run_format_.strike) out_->append("</s>");
    if (run_format_.underline) out_->append("</u>");
    if (run_format_.italic) out_->append("</i>");
    if (run_format_.bold) out_->append("</b>");
  }

  void CloseRun() {
    if (!run_open_) return;
    CloseInline();
    if (run_span_) out_->append("</span>");
    run_open_ = false;
  }

  std::string* out_;
  std::vector<GroupState> stack_;
  bool has_picture_ = false;

  std::vector<Font> fonts_;  // sorted by number, each number once
  int32_t font_number_ = 0;
  std::u16string font_name_;
  int32_t default_font_ = -1;
  std::vector<int32_t> colors_;  // 0xRRGGBB, or -1 for an automatic entry
  uint32_t color_ = 0;
  bool color_given_ = false;
  std::u16string list_text_;

  Block block_ = Block::kNone;
  bool table_open_ = false;
  std::vector<CellDefinition> row_cells_;  // the merging of each cell the row's definition gives
  Merge next_merge_ = Merge::kNone;
  VerticalMerge next_vertical_ = VerticalMerge::kNone;
  std::vector<VerticalSpan> vertical_spans_;  // of the table being written
  // For each column, the span of vertical_spans_ a cell merged down there adds to; -1: none.
  std::array<int32_t, kMaxRowCells> open_spans_ = MakeNoSpans();
  std::vector<Note> notes_;
  size_t notes_size_ = 0;
  int32_t note_count_ = 0;
  int32_t pending_mark_ = 0;  // the number of the mark met, for the note that follows it
  bool row_open_ = false;
  size_t row_begin_ = 0;            // where the open row's first cell begins in the page
  std::vector<size_t> cell_ends_;   // where each of its ended cells ends
  std::string row_text_;            // the row's cells while their tags are written
  std::vector<bool> lists_;  // open lists, innermost last: true for a numbered one
  bool item_pending_ = false;
  bool item_ordered_ = false;
  std::u16string item_number_;  // the number the pending item shows
  bool run_open_ = false;
  bool run_span_ = false;
  std::u16string field_instruction_;
  std::u16string link_address_;  // the address of the field whose result comes next
  bool link_open_ = false;
  CharFormat run_format_;
  struct SpanTag {
    SpanKey key;
    bool valid = false;
    std::string text;  // empty when the combination needs no span
  };
  std::array<SpanTag, 4> span_tags_;
  size_t next_span_tag_ = 0;
};

}  // namespace

HRESULT WriteRtfAsHtml(std::string_view rtf, std::string* html, bool* has_picture) {
  html->clear();
  *has_picture = false;
  html->reserve(rtf.size() + rtf.size() / 2 + 256);
  HtmlSink sink(html);
  HRESULT hr = ReadRtf(rtf, &sink);
  if (sink.has_picture()) {
    *has_picture = true;
    return S_OK;
  }
  if (FAILED(hr)) return hr;
  sink.Finish();
  return S_OK;
}
