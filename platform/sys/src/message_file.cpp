/*
 * Compiles message source text into a checksummed binary file and finds texts in such files by
 * code and language. ParseSource turns lines into records, CompileMessageSource sorts them and
 * reports duplicates by line, and BuildMessageFile writes a header, an index sorted by (code,
 * language) and the UTF-16 texts. On the reading side, Parse checks the whole layout before it
 * stores anything, and the lookups rely on that instead of checking bounds again. FindMessage ties
 * the reading side together: it loads the file on each call and picks a language when the caller
 * names none.
 */
#include "platform/sys/message_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <tuple>

#include "platform/sys/files.h"
#include "platform/sys/module.h"
#include "platform/sys/text.h"
#include "platform/sys/ui_language.h"
#include "platform/sys/win_errors.h"

namespace {

constexpr char kMagic[4] = {'Z', 'M', 'S', 'G'};
constexpr uint16_t kVersion = 1;
// Header fields by byte offset: magic 0, version 4, header size 6, entry count 8, index offset 12,
// texts offset 16, texts size 20, checksum 24, zero 28. BuildMessageFile and Parse must agree on
// them.
constexpr size_t kHeaderSize = 32;
// Entry fields by byte offset: code 0, language 4, zero 6, text offset 8 (in bytes, from the start
// of the texts), text length 12 (in UTF-16 units).
constexpr size_t kEntrySize = 16;
// Applies to writing and reading alike. It also keeps every size and offset within the 32-bit
// fields of the format.
constexpr size_t kLargestFile = 64u << 20;

constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    // Eight shifts work one byte through the reflected CRC-32 polynomial, so Crc32 needs just one
    // table lookup per byte.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}
constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

// Empty input gives 0, since the two inversions cancel; that is the checksum of a file without
// messages.
uint32_t Crc32(std::span<const BYTE> bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (BYTE b : bytes) crc = kCrcTable[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

// Numbers are little-endian in the file. Putting them together from single bytes works on any host
// byte order and at unaligned addresses.
uint16_t Read16(const BYTE* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t Read32(const BYTE* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
void Put16(std::vector<BYTE>& out, uint16_t v) {
  out.push_back(static_cast<BYTE>(v));
  out.push_back(static_cast<BYTE>(v >> 8));
}
void Put32(std::vector<BYTE>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<BYTE>(v >> (8 * i)));
}
// Overwrites four bytes that must already be in out; it does not grow the vector.
void Patch32(std::vector<BYTE>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<BYTE>(v >> (8 * i));
}

// ---------------------------------------------------------------------------------------------
// The compiler

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

struct SourceMessage {
  DWORD code;
  LANGID language;
  std::u16string text;
  // The first physical line of the message, for error reports.
  size_t line;
};

// Reads "0x..." (up to max_hex_digits) or decimal up to limit from the front of text.
std::optional<uint32_t> ReadNumber(std::string_view& text, size_t max_hex_digits, uint64_t limit) {
  uint64_t value = 0;
  size_t i = 0;
  // A bare "0x" falls to the decimal branch and fails there on the x.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    i = 2;
    size_t digits = 0;
    for (; i < text.size() && !IsBlank(text[i]); ++i, ++digits) {
      char c = text[i];
      int d = c >= '0' && c <= '9'   ? c - '0'
              : c >= 'a' && c <= 'f' ? c - 'a' + 10
              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                     : -1;
      // Leading zeros count as digits: with a maximum of 4, "0x0409" passes and "0x00409" fails.
      if (d < 0 || digits >= max_hex_digits) return std::nullopt;
      value = value * 16 + static_cast<uint64_t>(d);
    }
    if (digits == 0) return std::nullopt;
  } else {
    for (; i < text.size() && !IsBlank(text[i]); ++i) {
      char c = text[i];
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<uint64_t>(c - '0');
      // Testing after each digit stops a long number before it can wrap the 64-bit value.
      if (value > limit) return std::nullopt;
    }
    if (i == 0) return std::nullopt;
  }
  if (value > limit) return std::nullopt;
  // The number is taken off the text only on success; the blank that ended it stays for the
  // caller.
  text.remove_prefix(i);
  return static_cast<uint32_t>(value);
}

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Resolves the backslash escapes of a message text.
bool Unescape(std::u16string_view text, std::u16string* out, std::string* what) {
  out->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != u'\\') {
      *out += text[i];
      continue;
    }
    if (++i == text.size()) {
      *what = "a backslash at the end of the text";
      return false;
    }
    switch (text[i]) {
      case u'\\':
        *out += u'\\';
        break;
      case u'n':
        *out += u'\n';
        break;
      case u'r':
        *out += u'\r';
        break;
      case u't':
        *out += u'\t';
        break;
      // ParseSource trims blanks around the text, so \s is the way to begin or end a message with
      // a space.
      case u's':
        *out += u' ';
        break;
      case u'x':
      case u'u': {
        size_t digits = text[i] == u'x' ? 2 : 4;
        // All digits must lie inside the text. In "\x4" i is 1 and the size 3, so 1 + 2 >= 3 and
        // the escape is cut short; "\x41" has size 4 and passes.
        if (i + digits >= text.size()) {
          *what = "an escape cut short";
          return false;
        }
        uint32_t value = 0;
        for (size_t k = 1; k <= digits; ++k) {
          int d = HexValue(text[i + k]);
          if (d < 0) {
            *what = "a bad hexadecimal digit in an escape";
            return false;
          }
          value = value * 16 + static_cast<uint32_t>(d);
        }
        if (value == 0) {
          *what = "a zero character in the text";
          return false;
        }
        *out += static_cast<char16_t>(value);
        i += digits;
        break;
      }
      default:
        *what = "an unknown escape \\" + Utf16ToUtf8(text.substr(i, 1));
        return false;
    }
  }
  return true;
}

// Returns false in every case, so that a caller can report and leave in one statement. A null
// error drops the message.
bool Fail(std::string* error, size_t line, const std::string& what) {
  if (error) *error = "line " + std::to_string(line) + ": " + what;
  return false;
}

// Each message is a code, a language and a text, parted by blanks, as in "0x10 0x0409 Hello".
// Parsing stops at the first bad line, and messages read before it stay in the vector.
bool ParseSource(std::string_view source, std::vector<SourceMessage>* messages, std::string* error) {
  if (source.substr(0, 3) == "\xEF\xBB\xBF") source.remove_prefix(3);
  size_t line_number = 0;
  size_t pos = 0;
  while (pos < source.size()) {
    // One logical line: physical lines joined where one ends in an odd number of backslashes.
    std::string logical;
    size_t first_line = line_number + 1;
    bool continued = true;
    bool first = true;
    while (continued && pos < source.size()) {
      size_t end = source.find('\n', pos);
      if (end == std::string_view::npos) end = source.size();
      std::string_view physical = source.substr(pos, end - pos);
      // Without a final newline this goes one past the end, which both loops treat as finished.
      pos = end + 1;
      ++line_number;
      // Trimming comes before the backslashes are counted, so a carriage return or blanks after a
      // final backslash do not hide the continuation.
      while (!physical.empty() && (physical.back() == '\r' || IsBlank(physical.back())))
        physical.remove_suffix(1);
      // Continuation lines may be indented: "one \" followed by "   two" joins to "one two", with
      // the space before the backslash kept.
      if (!first)
        while (!physical.empty() && IsBlank(physical.front())) physical.remove_prefix(1);
      size_t backslashes = 0;
      while (backslashes < physical.size() && physical[physical.size() - 1 - backslashes] == '\\')
        ++backslashes;
      // An even run is made of escaped backslashes and ends the message; with three, one escaped
      // backslash stays and the third joins the next line.
      continued = backslashes % 2 == 1;
      if (continued) physical.remove_suffix(1);
      logical += physical;
      first = false;
    }
    std::string_view line = logical;
    while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
    // Tested after joining, so a comment line that ends in a backslash takes the next line with
    // it.
    if (line.empty() || line.front() == '#') continue;
    if (Utf16ToUtf8(Utf8ToUtf16(line)) != line) return Fail(error, first_line, "the text is not valid UTF-8");
    std::optional<uint32_t> code = ReadNumber(line, 8, 0xFFFFFFFFu);
    if (!code || line.empty() || !IsBlank(line.front())) return Fail(error, first_line, "a bad message code");
    while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
    std::optional<uint32_t> language = ReadNumber(line, 4, 0xFFFFu);
    // The line may end after the language, which gives a message with an empty text.
    if (!language || (!line.empty() && !IsBlank(line.front())))
      return Fail(error, first_line, "a bad language");
    while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
    SourceMessage message{*code, static_cast<LANGID>(*language), {}, first_line};
    std::string what;
    if (!Unescape(Utf8ToUtf16(line), &message.text, &what)) return Fail(error, first_line, what);
    messages->push_back(std::move(message));
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Lookup

std::optional<std::vector<BYTE>> ReadWholeFile(const std::string& path, DWORD* error) {
  struct stat st {};
  int fd = OpenRegularFile(path.c_str(), 0, &st);
  // Failures to open or read are both reported as a file not found; only an excessive size gives
  // ERROR_INVALID_DATA here.
  if (fd < 0) {
    *error = ERROR_FILE_NOT_FOUND;
    return std::nullopt;
  }
  if (static_cast<uint64_t>(st.st_size) > kLargestFile) {
    close(fd);
    *error = ERROR_INVALID_DATA;
    return std::nullopt;
  }
  std::vector<BYTE> bytes;
  // The size is only a hint for the reservation. The loop reads to the real end and tests the
  // limit again, as the file can grow meanwhile.
  bytes.reserve(static_cast<size_t>(st.st_size));
  BYTE chunk[16384];
  for (;;) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      *error = ERROR_FILE_NOT_FOUND;
      return std::nullopt;
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + n);
    if (bytes.size() > kLargestFile) {
      close(fd);
      *error = ERROR_INVALID_DATA;
      return std::nullopt;
    }
  }
  close(fd);
  return bytes;
}

}  // namespace

bool CompileMessageSource(std::string_view source, std::vector<BYTE>* file, std::string* error) {
  file->clear();
  std::vector<SourceMessage> messages;
  if (!ParseSource(source, &messages, error)) return false;
  // A stable sort keeps duplicates in source order, so the error falls on the later line and
  // points back to the earlier one.
  std::stable_sort(messages.begin(), messages.end(), [](const SourceMessage& a, const SourceMessage& b) {
    return std::tie(a.code, a.language) < std::tie(b.code, b.language);
  });
  for (size_t i = 1; i < messages.size(); ++i) {
    if (messages[i].code == messages[i - 1].code && messages[i].language == messages[i - 1].language) {
      char what[96];
      snprintf(what, sizeof what, "message 0x%08X in language 0x%04X was already given on line %zu",
               messages[i].code, messages[i].language, messages[i - 1].line);
      return Fail(error, messages[i].line, what);
    }
  }
  std::vector<MessageEntry> entries;
  entries.reserve(messages.size());
  for (SourceMessage& m : messages) entries.push_back(MessageEntry{m.code, m.language, std::move(m.text)});
  if (!BuildMessageFile(std::move(entries), file)) return Fail(error, 0, "the messages exceed 64 MB");
  return true;
}

// Takes the messages in any order. On a duplicate (code, language) or too large a result it
// returns false and leaves file empty.
bool BuildMessageFile(std::vector<MessageEntry> messages, std::vector<BYTE>* file) {
  file->clear();
  std::stable_sort(messages.begin(), messages.end(), [](const MessageEntry& a, const MessageEntry& b) {
    return std::tie(a.code, a.language) < std::tie(b.code, b.language);
  });
  for (size_t i = 1; i < messages.size(); ++i)
    if (messages[i].code == messages[i - 1].code && messages[i].language == messages[i - 1].language)
      return false;
  uint64_t texts_size = 0;
  for (const MessageEntry& m : messages) texts_size += m.text.size() * 2;
  const uint64_t index_size = static_cast<uint64_t>(messages.size()) * kEntrySize;
  // Must come before the writing: the casts to 32 bits below lose nothing only because the total
  // is within the limit.
  if (kHeaderSize + index_size + texts_size > kLargestFile) return false;

  std::vector<BYTE> out;
  out.insert(out.end(), kMagic, kMagic + 4);
  Put16(out, kVersion);
  Put16(out, kHeaderSize);
  Put32(out, static_cast<uint32_t>(messages.size()));
  Put32(out, kHeaderSize);
  Put32(out, static_cast<uint32_t>(kHeaderSize + index_size));
  Put32(out, static_cast<uint32_t>(texts_size));
  Put32(out, 0);  // checksum, patched below
  Put32(out, 0);
  // Offsets count bytes and lengths count units. For "Hi" and "Bye" the entries hold offset 0,
  // length 2 and offset 4, length 3; the texts start at 32 + 2 * 16 = 64 and take 10 bytes.
  uint32_t offset = 0;
  for (const MessageEntry& m : messages) {
    Put32(out, m.code);
    Put16(out, m.language);
    Put16(out, 0);
    Put32(out, offset);
    Put32(out, static_cast<uint32_t>(m.text.size()));
    offset += static_cast<uint32_t>(m.text.size() * 2);
  }
  for (const MessageEntry& m : messages)
    for (char16_t c : m.text) Put16(out, c);
  // The checksum covers the index and the texts but not the header it stands in, so it can be
  // filled in last.
  Patch32(out, 24, Crc32(std::span<const BYTE>(out).subspan(kHeaderSize)));
  *file = std::move(out);
  return true;
}

// The former contents go first, so after a failed load the object holds no messages.
DWORD MessageFile::Load(const std::string& path) {
  bytes_.clear();
  count_ = 0;
  DWORD error = ERROR_SUCCESS;
  std::optional<std::vector<BYTE>> bytes = ReadWholeFile(path, &error);
  if (!bytes) return error;
  return Parse(*bytes);
}

DWORD MessageFile::Parse(std::span<const BYTE> bytes) {
  bytes_.clear();
  count_ = 0;
  // The size is tested before any header field is read, as those reads have no bounds check of
  // their own.
  if (bytes.size() < kHeaderSize || bytes.size() > kLargestFile) return ERROR_INVALID_DATA;
  const BYTE* p = bytes.data();
  if (!std::equal(kMagic, kMagic + 4, p) || Read16(p + 4) != kVersion || Read16(p + 6) != kHeaderSize ||
      Read32(p + 28) != 0)
    return ERROR_INVALID_DATA;
  const uint64_t count = Read32(p + 8);
  const uint64_t index = Read32(p + 12);
  const uint64_t texts = Read32(p + 16);
  const uint64_t texts_size = Read32(p + 20);
  // Sizes in 64 bits, so that no sum of 32-bit fields can wrap.
  if (index < kHeaderSize || index + count * kEntrySize > texts || texts + texts_size != bytes.size() ||
      texts_size % 2 != 0)
    return ERROR_INVALID_DATA;
  if (Crc32(bytes.subspan(kHeaderSize)) != Read32(p + 24)) return ERROR_INVALID_DATA;
  for (uint64_t i = 0; i < count; ++i) {
    const BYTE* e = p + index + i * kEntrySize;
    const uint64_t offset = Read32(e + 8);
    const uint64_t length = Read32(e + 12);
    // Keeps each text inside the text area, which lets TextOf read it without a check.
    if (Read16(e + 6) != 0 || offset % 2 != 0 || offset + length * 2 > texts_size) return ERROR_INVALID_DATA;
    if (i > 0) {
      const BYTE* prev = e - kEntrySize;
      // Strictly rising keys give LowerBound the order its search needs and rule out duplicates.
      if (std::make_pair(Read32(prev), Read16(prev + 4)) >= std::make_pair(Read32(e), Read16(e + 4)))
        return ERROR_INVALID_DATA;
    }
  }
  // The members are set only once every check has passed, and from a copy, so the caller's bytes
  // need not outlive the call.
  bytes_.assign(bytes.begin(), bytes.end());
  count_ = static_cast<size_t>(count);
  index_ = static_cast<size_t>(index);
  texts_ = static_cast<size_t>(texts);
  return ERROR_SUCCESS;
}

// The index i must be below count_.
MessageFile::Entry MessageFile::EntryAt(size_t i) const {
  const BYTE* e = bytes_.data() + index_ + i * kEntrySize;
  return {Read32(e), Read16(e + 4), Read32(e + 8), Read32(e + 12)};
}

// Returns the first entry not below (code, language), or count_ if there is none. With (5,
// 0x0409), (5, 0x0C0A), (7, 0x0409) and a search for (5, 0x0C0A), mid 1 lowers high to 1, mid 0
// raises low to 1, and the result is 1.
size_t MessageFile::LowerBound(DWORD code, LANGID language) const {
  size_t low = 0, high = count_;
  while (low < high) {
    size_t mid = low + (high - low) / 2;
    Entry e = EntryAt(mid);
    if (std::make_pair(e.code, e.language) < std::make_pair(code, language))
      low = mid + 1;
    else
      high = mid;
  }
  return low;
}

std::u16string MessageFile::TextOf(const Entry& entry) const {
  std::u16string text(entry.length, u'\0');
  const BYTE* t = bytes_.data() + texts_ + entry.offset;
  for (size_t i = 0; i < entry.length; ++i) text[i] = static_cast<char16_t>(Read16(t + 2 * i));
  return text;
}

DWORD MessageFile::Find(DWORD code, LANGID language, std::u16string* text) const {
  size_t i = LowerBound(code, language);
  if (i < count_) {
    Entry e = EntryAt(i);
    if (e.code == code && e.language == language) {
      *text = TextOf(e);
      return ERROR_SUCCESS;
    }
  }
  // Tells a code the file lacks altogether from one it holds only in other languages. The text is
  // left untouched in both cases.
  return Languages(code).empty() ? ERROR_MR_MID_NOT_FOUND : ERROR_RESOURCE_LANG_NOT_FOUND;
}

std::vector<LANGID> MessageFile::Languages(DWORD code) const {
  std::vector<LANGID> languages;
  // Language 0 is the lowest, so the search lands on the first entry of the code; its other
  // languages follow directly, in rising order.
  for (size_t i = LowerBound(code, 0); i < count_; ++i) {
    Entry e = EntryAt(i);
    if (e.code != code) break;
    languages.push_back(e.language);
  }
  return languages;
}

DWORD FindMessage(const std::string& path, DWORD code, LANGID language, std::u16string* text) {
  MessageFile file;
  DWORD error = file.Load(path);
  if (error != ERROR_SUCCESS) return error;
  // Any other language must match exactly, with no fallback. These three values leave the choice
  // to the thread's UI language.
  if (language != 0 && language != 0x0400 && language != 0x0800) return file.Find(code, language, text);

  std::vector<LANGID> held = file.Languages(code);
  if (held.empty()) return ERROR_MR_MID_NOT_FOUND;
  return file.Find(code, ChooseMessageLanguage(held, GetThreadUILanguage()), text);
}

// A text in language 0 wins even over an exact match. Next come the preferred language, one with
// the same low 10 bits (the primary language), 0x0409 and the first held. With 0x0409 and 0x0C0A
// held and 0x080A preferred, the low bits 0x00A match 0x0C0A.
LANGID ChooseMessageLanguage(const std::vector<LANGID>& held, LANGID preferred) {
  if (held.empty()) return 0;
  auto holds = [&](LANGID l) { return std::find(held.begin(), held.end(), l) != held.end(); };
  if (holds(0)) return 0;
  if (holds(preferred)) return preferred;
  for (LANGID l : held)
    if ((l & 0x3FF) == (preferred & 0x3FF)) return l;
  return holds(0x0409) ? LANGID{0x0409} : held.front();
}

std::string MessageFilePathBeside(HMODULE module, std::string_view file_name) {
  std::string path = ModuleFilePath(module);
  size_t slash = path.rfind('/');
  // Without a directory to build on, the bare name is returned, which as a relative path depends
  // on the working directory.
  if (path.empty() || slash == std::string::npos) return std::string(file_name);
  // Keeps the slash: "/opt/app/lib.so" becomes "/opt/app/" before the name is added.
  path.resize(slash + 1);
  path += file_name;
  return path;
}
