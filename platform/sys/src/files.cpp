/*
 * Offers Windows-style calls for temporary files and INI profiles on top of POSIX files, along
 * with an open that accepts regular files only and a check that a folder takes new files. The
 * narrow and wide entry points turn their arguments into UTF-16, share one implementation and
 * convert the result for their caller. A profile query reads and parses its whole file afresh
 * before it looks up section and key, so no parsed state is kept between calls. The regular-file
 * open reports failure through errno, the Windows-style calls through the last error.
 */
#include "platform/sys/files.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sys/text.h"
#include "platform/sys/win_errors.h"

namespace {

// Compared with the size fstat reports and again with the bytes really read; a file of exactly 16
// MiB is still accepted.
constexpr size_t kLargestIniFile = 16u << 20;

std::u16string FromAnsi(const char* text) {
  return text ? AnsiToUtf16(text) : std::u16string();
}
std::u16string FromWide(const char16_t* text) {
  return text ? std::u16string(text) : std::u16string();
}

std::string FileSystemName(std::u16string_view path) {
  return Utf16ToUtf8(path);
}

}  // namespace

int OpenRegularFile(const char* path, int extra_flags, struct stat* st) {
  return OpenRegularFileAt(AT_FDCWD, path, extra_flags, st);
}

int OpenRegularFileAt(int dir_fd, const char* name, int extra_flags, struct stat* st) {
  // The file's type is known only after the open, so the open itself must do no harm: O_NONBLOCK
  // keeps it from waiting on a FIFO that has no writer, and O_NOCTTY keeps a terminal from
  // becoming the controlling one.
  int fd = openat(dir_fd, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | extra_flags);
  if (fd < 0) return -1;
  struct stat status {};
  int error = 0;
  // Asks the descriptor and not the path, so the answer holds for the file that was opened even if
  // the name is replaced meanwhile.
  if (fstat(fd, &status) != 0) {
    error = errno;
  } else if (!S_ISREG(status.st_mode)) {
    error = EINVAL;
  } else if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    error = errno;
  }
  if (error != 0) {
    close(fd);
    // close may change errno, so the first cause is put back after it.
    errno = error;
    return -1;
  }
  // Filled in only on success; the caller then owns the descriptor and must close it.
  if (st) *st = status;
  return fd;
}

namespace {

// ---------------------------------------------------------------------------------------------
// Temporary files

std::u16string TempFolder() {
  // An empty TMPDIR counts as unset. The result ends in a slash: "/var/tmp" becomes "/var/tmp/".
  const char* dir = std::getenv("TMPDIR");
  std::u16string path = dir && *dir ? Utf8ToUtf16(dir) : u"/tmp";
  if (path.back() != u'/') path += u'/';
  return path;
}

// Copies text and a terminator into buffer, which the caller made large enough.
template <typename Char>
void CopyTerminated(std::basic_string_view<Char> text, Char* buffer) {
  std::copy(text.begin(), text.end(), buffer);
  buffer[text.size()] = 0;
}

// Copies all or nothing. "/tmp/" has 5 characters: with size 6 it is copied and 5 is returned,
// with size 5 the buffer stays untouched and 6 is returned, the size needed with the terminator. A
// result of at least size therefore means that nothing was written.
template <typename Char>
DWORD CopyWhole(std::basic_string_view<Char> text, Char* buffer, DWORD size) {
  if (text.size() + 1 > size || !buffer) return static_cast<DWORD>(text.size() + 1);
  CopyTerminated(text, buffer);
  return static_cast<DWORD>(text.size());
}

DWORD ErrorOfErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
      return ERROR_ACCESS_DENIED;
    case EEXIST:
      return ERROR_FILE_EXISTS;
    case ENAMETOOLONG:
      return ERROR_BUFFER_OVERFLOW;
    default:
      return ERROR_INVALID_PARAMETER;
  }
}

// Uses at most three characters of the prefix and four hex digits of the number: folder "/tmp",
// prefix "abcd" and number 0x1A2B give "/tmp/abc1A2B.tmp".
std::u16string TempFileName(std::u16string folder, std::u16string_view prefix, UINT number) {
  if (folder.empty() || folder.back() != u'/') folder += u'/';
  folder += prefix.substr(0, 3);
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  for (int shift = 12; shift >= 0; shift -= 4) folder += kHex[(number >> shift) & 0xF];
  folder += u".tmp";
  return folder;
}

// The name made and the number used, or 0 with the last error set.
UINT MakeTempFile(const std::u16string& folder, const std::u16string& prefix, UINT unique,
                  std::u16string* name) {
  // With a number from the caller only the name is composed; no file is created and none is looked
  // for. The name carries the low 16 bits while the whole number is returned: 0x12345 puts "2345"
  // in the name.
  if (unique != 0) {
    *name = TempFileName(folder, prefix, unique & 0xFFFF);
    // Keeps the name to at most MAX_PATH - 1 UTF-16 units, which leaves room for the terminator in
    // a wide buffer of MAX_PATH.
    if (name->size() >= MAX_PATH) {
      SetLastError(ERROR_BUFFER_OVERFLOW);
      return 0;
    }
    return unique;
  }
  // A random start makes it unlikely that callers sharing a folder and prefix walk through the
  // same taken names. Process id and time stand in when the kernel gives no random bytes at once.
  uint16_t start = 0;
  if (getrandom(&start, sizeof start, GRND_NONBLOCK) != sizeof start)
    start = static_cast<uint16_t>(getpid() ^ static_cast<unsigned>(time(nullptr)));
  for (unsigned attempt = 0; attempt < 0x10000; ++attempt) {
    const UINT number = (start + attempt) & 0xFFFF;
    // Zero is the failure result, so it can't be a file's number. From a start of 0xFFFF the
    // search goes on with 1.
    if (number == 0) continue;
    *name = TempFileName(folder, prefix, number);
    if (name->size() >= MAX_PATH) {
      SetLastError(ERROR_BUFFER_OVERFLOW);
      return 0;
    }
    // O_EXCL: the name is ours only if we are the ones who created the file.
    int fd = open(FileSystemName(*name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      // The empty file stays on disk and keeps the name reserved; the caller opens it again by
      // name.
      close(fd);
      return number;
    }
    // Only a taken name is worth another number; a missing or forbidden folder would fail for all
    // of them.
    if (errno != EEXIST) {
      SetLastError(ErrorOfErrno(errno));
      return 0;
    }
  }
  SetLastError(ERROR_FILE_EXISTS);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// INI files

bool IsValidUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    size_t extra;
    // Bounds for the byte after the lead byte. The narrower ones below shut out overlong forms
    // (E0, F0), surrogates (ED) and values above U+10FFFF (F4): ED A0 80 is refused because A0 is
    // above 9F.
    unsigned char low = 0x80, high = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      extra = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      extra = 2;
      if (b == 0xE0) low = 0xA0;
      if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      extra = 3;
      if (b == 0xF0) low = 0x90;
      if (b == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    // The last byte needed is at i + extra, so a sequence cut off by the end of the text is
    // invalid: E2 82 alone gives 0 + 2 >= 2.
    if (i + extra >= text.size()) return false;
    for (size_t k = 1; k <= extra; ++k) {
      unsigned char c = static_cast<unsigned char>(text[i + k]);
      if (c < low || c > high) return false;
      // The narrowed range holds for the first following byte only.
      low = 0x80, high = 0xBF;
    }
    i += extra + 1;
  }
  return true;
}

std::u16string DecodeIni(const std::string& bytes) {
  // The byte order marks are tested first because they settle the encoding; without one the
  // content has to decide.
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    std::u16string text;
    text.reserve(bytes.size() / 2);
    // Starts behind the mark and takes the low byte first; a lone byte at the end is dropped.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
      text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                    (static_cast<unsigned char>(bytes[i + 1]) << 8));
    return text;
  }
  std::string_view view = bytes;
  if (view.substr(0, 3) == "\xEF\xBB\xBF") return Utf8ToUtf16(view.substr(3));
  // The choice is made for the whole file: one invalid sequence and all of it is read as ANSI.
  // Plain ASCII passes as UTF-8.
  return IsValidUtf8(view) ? Utf8ToUtf16(view) : AnsiToUtf16(view);
}

std::optional<std::string> ReadSmallFile(const std::string& path) {
  struct stat st {};
  int fd = OpenRegularFile(path.c_str(), 0, &st);
  if (fd < 0) return std::nullopt;
  if (static_cast<uint64_t>(st.st_size) > kLargestIniFile) {
    close(fd);
    return std::nullopt;
  }
  std::string bytes;
  char chunk[8192];
  for (;;) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    // A signal that interrupts the read is no end of file, so the read is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(chunk, static_cast<size_t>(n));
    if (bytes.size() > kLargestIniFile) {  // the file grew while we read it
      close(fd);
      return std::nullopt;
    }
  }
  close(fd);
  return bytes;
}

bool IsBlank(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\v' || c == u'\f';
}

std::u16string_view Trim(std::u16string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Lookups compare folded_key, while lists of names give back key as the file spells it.
struct IniEntry {
  std::u16string key;
  std::u16string folded_key;
  std::u16string value;
};

struct IniSection {
  std::u16string name;
  std::u16string folded_name;
  std::vector<IniEntry> entries;
};

// The result has at least one section: index 0 holds what stands before the first header, and the
// code that lists or finds sections relies on that position.
std::vector<IniSection> ParseIni(std::u16string_view text) {
  std::vector<IniSection> sections;
  sections.push_back({});  // lines before the first section header
  size_t pos = 0;
  // After the last line pos is text.size() + 1, which ends the loop. An empty text still makes one
  // pass, over a blank line that is skipped.
  while (pos <= text.size()) {
    size_t end = text.find_first_of(u"\r\n", pos);
    if (end == std::u16string_view::npos) end = text.size();
    std::u16string_view line = Trim(text.substr(pos, end - pos));
    pos = end + 1;
    if (end < text.size() && text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n') ++pos;
    // A comment is recognised only at the start of a line: "a=1 ; x" has the value "1 ; x".
    if (line.empty() || line.front() == u';' || line.front() == u'#') continue;
    if (line.front() == u'[') {
      // Text after the bracket is ignored, and a header that lacks it takes the rest of the line:
      // "[main" opens the section "main".
      size_t close = line.find(u']');
      std::u16string_view name = Trim(line.substr(1, close == std::u16string_view::npos ? close : close - 1));
      sections.push_back({std::u16string(name), FoldCase(name), {}});
      continue;
    }
    // Without an equals sign the npos length makes the whole line the key, with an empty value.
    // Only the first sign splits, so "a=b=c" gives the value "b=c".
    size_t equals = line.find(u'=');
    std::u16string_view key = Trim(line.substr(0, equals));
    std::u16string_view value =
        equals == std::u16string_view::npos ? std::u16string_view() : Trim(line.substr(equals + 1));
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
        value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    // Repeated keys are all stored in file order; FindEntry then returns the first. One matching
    // pair of quotes is gone by now, and blanks inside it were kept, since trimming came before.
    sections.back().entries.push_back({std::u16string(key), FoldCase(key), std::u16string(value)});
  }
  return sections;
}

// Returns a pointer into sections, valid only while that vector lives unchanged. Headers that
// repeat a name stay separate sections and the first one wins, so keys under a later one are not
// found.
const IniSection* FindSection(const std::vector<IniSection>& sections, std::u16string_view name) {
  std::u16string folded = FoldCase(Trim(name));
  // The unnamed section before the first header is found only by the empty name.
  for (size_t i = folded.empty() ? 0 : 1; i < sections.size(); ++i)
    if (sections[i].folded_name == folded) return &sections[i];
  return nullptr;
}

const IniEntry* FindEntry(const IniSection& section, std::u16string_view key) {
  std::u16string folded = FoldCase(Trim(key));
  for (const IniEntry& entry : section.entries)
    if (entry.folded_key == folded) return &entry;
  return nullptr;
}

// names and folded grow in step, and the comparison uses the folded form: after "Main", a later
// "MAIN" is left out and the first spelling stays.
void AppendUnique(std::vector<std::u16string>& names, std::vector<std::u16string>& folded,
                  const std::u16string& name, const std::u16string& folded_name) {
  if (std::find(folded.begin(), folded.end(), folded_name) != folded.end()) return;
  names.push_back(name);
  folded.push_back(folded_name);
}

// What a profile query answers, before it is put into the caller's buffer.
struct ProfileAnswer {
  // Tells DeliverAnswer which of the two fields below counts.
  bool is_list = false;
  std::u16string text;               // a value
  std::vector<std::u16string> list;  // section or key names
};

// Returns false with the last error set when the file cannot be read; the answer is then the
// default (or an empty list).
bool QueryProfile(const std::optional<std::u16string>& section, const std::optional<std::u16string>& key,
                  std::u16string_view default_value, const std::u16string& file, ProfileAnswer* answer) {
  // A null section asks for the section names whatever the key is; a section with a null key asks
  // for that section's key names.
  answer->is_list = !section || !key;
  std::u16string_view fallback = default_value;
  while (!fallback.empty() && IsBlank(fallback.back())) fallback.remove_suffix(1);
  // Set before the file is read, so a missing file, section or key leaves the default in place.
  // Its leading blanks are kept.
  answer->text = fallback;
  std::optional<std::string> bytes = ReadSmallFile(FileSystemName(file));
  if (!bytes) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  std::vector<IniSection> sections = ParseIni(DecodeIni(*bytes));
  std::vector<std::u16string> folded;
  if (!section) {
    // Skips index 0, which has no header and so no name to list.
    for (size_t i = 1; i < sections.size(); ++i)
      AppendUnique(answer->list, folded, sections[i].name, sections[i].folded_name);
    return true;
  }
  const IniSection* found = FindSection(sections, *section);
  if (!key) {
    if (found)
      for (const IniEntry& entry : found->entries)
        AppendUnique(answer->list, folded, entry.key, entry.folded_key);
    return true;
  }
  const IniEntry* entry = found ? FindEntry(*found, *key) : nullptr;
  if (entry) answer->text = entry->value;
  return true;
}

// Puts an answer into the caller's buffer with the platform's truncation rules; convert turns
// UTF-16 into the buffer's character type.
template <typename Char, typename Convert>
DWORD DeliverAnswer(const ProfileAnswer& answer, Char* buffer, DWORD size, Convert convert) {
  // Must come first: size - 1 would wrap around below, and callers may pass a null buffer with
  // size 0.
  if (size == 0) return 0;
  if (!answer.is_list) {
    auto text = convert(answer.text);
    size_t n = std::min<size_t>(text.size(), size - 1);
    std::copy(text.begin(), text.begin() + n, buffer);
    buffer[n] = 0;
    return static_cast<DWORD>(n);
  }
  // Each name carries its terminator and the list one more. "ab" and "c" join to 5 characters and
  // need a size of 6; the result is 5. With size 5, the first 3 are copied, two terminators follow
  // and 3 is returned.
  std::basic_string<Char> joined;
  for (const std::u16string& name : answer.list) {
    joined += convert(name);
    joined += Char(0);
  }
  if (joined.size() + 1 <= size) {
    std::copy(joined.begin(), joined.end(), buffer);
    buffer[joined.size()] = 0;
    // An empty list also ends in two terminators where the buffer has room for them.
    if (joined.empty() && size >= 2) buffer[1] = 0;
    return static_cast<DWORD>(joined.size());
  }
  if (size < 2) {
    buffer[0] = 0;
    return 0;
  }
  std::copy(joined.begin(), joined.begin() + (size - 2), buffer);
  buffer[size - 2] = 0;
  buffer[size - 1] = 0;
  return size - 2;
}

// Keeps null apart from an empty string, which FromAnsi does not: a null name asks for a list, an
// empty one is looked up.
std::optional<std::u16string> OptionalAnsi(const char* text) {
  return text ? std::optional<std::u16string>(AnsiToUtf16(text)) : std::nullopt;
}
std::optional<std::u16string> OptionalWide(const char16_t* text) {
  return text ? std::optional<std::u16string>(std::u16string(text)) : std::nullopt;
}

// The default is for an empty value only. Reading stops at the first character that is no digit,
// so "12px" gives 12 and "abc" gives 0.
UINT ParseProfileInt(std::u16string_view text, INT default_value) {
  text = Trim(text);
  if (text.empty()) return static_cast<UINT>(default_value);
  bool negative = false;
  if (text.front() == u'-' || text.front() == u'+') {
    negative = text.front() == u'-';
    text.remove_prefix(1);
  }
  uint32_t value = 0;
  // Needs a character after the prefix; a bare "0x" is read as decimal and gives 0.
  if (text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) {
    for (char16_t c : text.substr(2)) {
      int digit = c >= u'0' && c <= u'9'   ? c - u'0'
                  : c >= u'a' && c <= u'f' ? c - u'a' + 10
                  : c >= u'A' && c <= u'F' ? c - u'A' + 10
                                           : -1;
      if (digit < 0) break;
      value = value * 16 + static_cast<uint32_t>(digit);
    }
  } else {
    for (char16_t c : text) {
      if (c < u'0' || c > u'9') break;
      // Unsigned arithmetic wraps modulo 2^32: "4294967297" gives 1.
      value = value * 10 + static_cast<uint32_t>(c - u'0');
    }
  }
  // "-5" comes back as 4294967291, which is -5 again once converted to INT.
  return negative ? 0u - value : value;
}

UINT ProfileInt(const std::optional<std::u16string>& section, const std::optional<std::u16string>& key,
                INT default_value, const std::u16string& file) {
  if (!section || !key) return static_cast<UINT>(default_value);
  std::optional<std::string> bytes = ReadSmallFile(FileSystemName(file));
  if (!bytes) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return static_cast<UINT>(default_value);
  }
  std::vector<IniSection> sections = ParseIni(DecodeIni(*bytes));
  const IniSection* found = FindSection(sections, *section);
  const IniEntry* entry = found ? FindEntry(*found, *key) : nullptr;
  // The default also serves a key that is present with an empty value, through ParseProfileInt.
  return entry ? ParseProfileInt(entry->value, default_value) : static_cast<UINT>(default_value);
}

}  // namespace

DWORD GetTempPath(DWORD size, char* buffer) {
  // The view points into a temporary string that lives until the end of this statement, so the
  // copy has to happen within it.
  return CopyWhole(std::string_view(Utf16ToAnsi(TempFolder())), buffer, size);
}

DWORD GetTempPath(DWORD size, char16_t* buffer) {
  return CopyWhole(std::u16string_view(TempFolder()), buffer, size);
}

UINT GetTempFileName(const char* path, const char* prefix, UINT unique, char* out) {
  if (!path || !out) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string name;
  UINT number = MakeTempFile(FromAnsi(path), FromAnsi(prefix), unique, &name);
  // On failure out is left as it was and the last error tells why.
  if (number != 0) CopyTerminated(std::string_view(Utf16ToAnsi(name)), out);
  return number;
}

UINT GetTempFileName(const char16_t* path, const char16_t* prefix, UINT unique, char16_t* out) {
  if (!path || !out) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string name;
  UINT number = MakeTempFile(FromWide(path), FromWide(prefix), unique, &name);
  if (number != 0) CopyTerminated(std::u16string_view(name), out);
  return number;
}

DWORD GetPrivateProfileString(const char* section, const char* key, const char* default_value, char* buffer,
                              DWORD size, const char* file) {
  if (!file || (!buffer && size != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  ProfileAnswer answer;
  // The result is not needed here: when the file can't be read, the answer already holds the
  // default or an empty list, and the last error stays set for the caller.
  QueryProfile(OptionalAnsi(section), OptionalAnsi(key), FromAnsi(default_value), FromAnsi(file), &answer);
  return DeliverAnswer(answer, buffer, size, [](const std::u16string& text) { return Utf16ToAnsi(text); });
}

DWORD GetPrivateProfileString(const char16_t* section, const char16_t* key, const char16_t* default_value,
                              char16_t* buffer, DWORD size, const char16_t* file) {
  if (!file || (!buffer && size != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  ProfileAnswer answer;
  QueryProfile(OptionalWide(section), OptionalWide(key), FromWide(default_value), FromWide(file), &answer);
  return DeliverAnswer(answer, buffer, size, [](const std::u16string& text) { return text; });
}

UINT GetPrivateProfileInt(const char* section, const char* key, INT default_value, const char* file) {
  if (!file) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return static_cast<UINT>(default_value);
  }
  return ProfileInt(OptionalAnsi(section), OptionalAnsi(key), default_value, FromAnsi(file));
}

UINT GetPrivateProfileInt(const char16_t* section, const char16_t* key, INT default_value,
                          const char16_t* file) {
  if (!file) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return static_cast<UINT>(default_value);
  }
  return ProfileInt(OptionalWide(section), OptionalWide(key), default_value, FromWide(file));
}

std::string ProfileFilePath() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // The XDG base directory rules say to ignore a relative XDG_CONFIG_HOME.
  if (config && config[0] == '/') return std::string(config) + "/zelvo/win.ini";
  std::string home;
  if (const char* variable = std::getenv("HOME"); variable && *variable) {
    home = variable;
  } else {
    // HOME is missing or empty, so the home folder comes from the password entry of the effective
    // user. The entry's strings lie in buffer, so home must copy pw_dir before buffer goes away.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
      home = found->pw_dir;
  }
  if (home.empty()) return {};
  return home + "/.config/zelvo/win.ini";
}

namespace {

UINT UserProfileInt(const std::optional<std::u16string>& section, const std::optional<std::u16string>& key,
                    INT default_value) {
  const std::string path = ProfileFilePath();
  // With no home folder known there is no file to ask, and the default is returned without setting
  // the last error.
  if (path.empty()) return static_cast<UINT>(default_value);
  return ProfileInt(section, key, default_value, Utf8ToUtf16(path));
}

}  // namespace

UINT GetProfileInt(const char* section, const char* key, INT default_value) {
  return UserProfileInt(OptionalAnsi(section), OptionalAnsi(key), default_value);
}

UINT GetProfileInt(const char16_t* section, const char16_t* key, INT default_value) {
  return UserProfileInt(OptionalWide(section), OptionalWide(key), default_value);
}

// Returns an empty string when the folder can be used, otherwise the reason as text for a message.
std::string SharedMemoryProblem(const std::string& folder) {
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) return folder + " is not a folder";
  // A real file, written: permissions alone say nothing for root or on a read-only mount.
  std::string path = folder + "/zelvo-shm-XXXXXX";
  // mkstemp replaces the X characters in path itself, so path afterwards names the file to unlink.
  const int fd = mkstemp(path.data());
  if (fd < 0) return "no file can be created in " + folder + " (" + std::strerror(errno) + ")";
  const bool written = write(fd, "x", 1) == 1;
  // Saved before close and unlink, which may change errno; it is used only when the write failed.
  const int write_error = errno;
  close(fd);
  // Removes the probe file whether or not the write succeeded.
  unlink(path.c_str());
  if (!written) return "nothing can be written in " + folder + " (" + std::strerror(write_error) + ")";
  return {};
}
