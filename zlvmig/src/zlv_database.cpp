// The manual reader over the manual run time.
#include "zlvmig/src/zlv_database.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "common/shared/zshared.h"
#include "interfaces/zerror/zerror.h"
#include "platform/com/variant.h"
#include "platform/sys/files.h"
#include "platform/sys/global_memory.h"
#include "platform/sys/text.h"
#include "zlvmig/src/manual_format.h"
#include "zlvmig/src/zlv_stream.h"

namespace zelvo::zlvmig {

namespace {

constexpr int kTaskOption = 64;
constexpr DWORD kMaxRootsCharacters = 4096;

// The length comes from the BSTR's own prefix and not from a search for a zero. A null BSTR gives
// an empty string.
std::string Utf8Path(BSTR text) {
  return text ? Utf16ToUtf8(std::u16string_view(text, SysStringLen(text))) : std::string();
}

// The caller owns the new BSTR and has to free it. An empty text comes back as an allocated empty
// BSTR, so a null *out means that the allocation failed and not that the text was empty.
HRESULT ReturnText(const std::u16string& text, BSTR* out) {
  *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}

// A stream over a movable global block holding bytes. The stream makes and frees the block
// itself, so whatever fails, the block has exactly one owner.
HRESULT StreamOf(const std::string& bytes, IStream** stream) {
  *stream = nullptr;
  // Holds the stream until Detach hands it to the caller. Each early return below releases it, and
  // with it the block, while *stream stays null.
  ComPtr<IStream> made;
  HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, made.Out());
  if (FAILED(hr)) return hr;
  ULARGE_INTEGER size{};
  size.QuadPart = bytes.size();
  // The size is fixed before the bytes are written, so the stream ends exactly where they do,
  // whatever size the block is rounded up to. For empty bytes this is all there is to do: a stream
  // of length 0.
  hr = made->SetSize(size);
  if (FAILED(hr)) return hr;
  if (!bytes.empty()) {
    // Write takes its length as a ULONG. A larger size would be cut by the cast below and only
    // part of the text stored.
    if (bytes.size() > std::numeric_limits<ULONG>::max()) return E_OUTOFMEMORY;
    ULONG written = 0;
    hr = made->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
    if (FAILED(hr)) return hr;
    // Write can succeed and still store less than asked. A short stream would pass for the whole
    // text.
    if (written != bytes.size()) return STG_E_MEDIUMFULL;
    // Write leaves the position behind the last byte. A reader that starts there would get
    // nothing.
    hr = RewindStream(made.Get());
    if (FAILED(hr)) return hr;
  }
  *stream = made.Detach();
  return S_OK;
}

}  // namespace

// The text is a literal with static lifetime: callers keep or copy the pointer and do not free it.
// A status without a row still gets words, so an error text can be built for any number.
const char16_t* StatusText(int status) {
  struct Row {
    int status;
    const char16_t* text;
  };
  static constexpr Row kRows[] = {
      {kStatusNoTask, u"el motor de manuales no tiene una tarea abierta"},
      {kStatusNoDatabase, u"la base de datos del manual no está abierta"},
      {kStatusNoCurrent, u"no hay un registro actual"},
      {kStatusNoOwner, u"el conjunto no tiene un propietario actual"},
      {kStatusNoMember, u"el conjunto no tiene un miembro actual"},
      {kStatusBadAddress, u"no hay ningún registro en esa dirección"},
      {kStatusBadArgument, u"el motor de manuales no admite el argumento"},
      {kStatusFileMissing, u"el archivo no existe"},
      {kStatusNotAManual, u"el archivo no es la base de datos de un manual"},
      {kStatusRecordDamaged, u"un registro está dañado: su largo no es el de su tipo"},
      {kStatusSetCycle, u"un conjunto vuelve a un miembro ya recorrido"},
      {kStatusIoFailure, u"el archivo no se pudo leer"},
      {kStatusNotMember, u"el registro no es miembro del conjunto"},
      {kStatusTextDamaged, u"un texto no contiene lo que declara"},
  };
  for (const Row& row : kRows) {
    if (row.status == status) return row.text;
  }
  return u"estado desconocido del motor de manuales";
}

// Success is decided by the sign alone. A status above 0, such as one that says a walk has ended,
// also gives S_OK, so a caller tells "found" from "nothing there" by the address or count and not
// by the result.
HRESULT StatusToHResult(int status, std::string_view file) {
  if (status >= 0) return S_OK;
  // The status in words and its number, after the file when it is known: the user reads it in
  // the general error's text.
  std::u16string text;
  // For a file "/m/x" and kStatusFileMissing the text reads "Manual /m/x: el archivo no existe
  // (estado N).", with N the number of the status. Without a file it starts at the words of the
  // status.
  if (!file.empty()) text = u"Manual " + Utf8ToUtf16(file) + u": ";
  text += StatusText(status);
  text += u" (estado " + Utf8ToUtf16(std::to_string(status)) + u").";
  Variant argument{std::u16string_view(text)};
  (void)CreateZError(ZGetThisModule(), ZLV_E_FAIL, &argument, S_OK);
  return ZLV_E_FAIL;
}

// Reached from Fail for negative statuses, so the path is put together when there is something to
// report. Open sets folder_ before it tries anything, so a failed opening names the folder asked
// for; before the first Open the text names no file.
HRESULT ZZLVDatabase::Failure(int status) const {
  return StatusToHResult(status, folder_.empty() ? std::string() : folder_ + "/" + std::string(kDatabaseName) +
                                                                     std::string(kDatabaseSuffix));
}

// Asks for an open task and not for open_, because an Open that failed halfway can leave the task
// open. The database goes before the task it was opened in, and the status of closing is dropped
// here, where Close would raise it.
ZZLVDatabase::~ZZLVDatabase() {
  if (db_.task_open()) {
    db_.CloseDatabase();
    db_.CloseTask();
  }
}

// Example: a record that starts with "abc" and a zero gives "abc"; one of 81 bytes without a zero
// gives its first 80. When no zero is found, end stands at the limit, so the search stays within
// the record.
std::string ZZLVDatabase::LineText(const std::vector<uint8_t>& bytes) {
  const size_t limit = std::min<size_t>(bytes.size(), kLineLength);
  const auto end = std::find(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(limit), 0);
  return std::string(bytes.begin(), end);
}

HRESULT ZZLVDatabase::Open(BSTR folder) {
  if (!folder || SysStringLen(folder) == 0) return E_INVALIDARG;
  // A task can be open while open_ is false, after an Open whose later steps failed. Testing the
  // task makes a second Open start afresh in that case too.
  if (db_.task_open()) Close();
  // The slashes at the end are dropped next, because each path below is joined with one of its
  // own: "/m/manual//" becomes "/m/manual". The root "/" alone keeps its slash.
  folder_ = Utf8Path(folder);
  while (folder_.size() > 1 && folder_.back() == '/') folder_.pop_back();
  struct stat st {};
  // The folder is checked before the task is opened, so a wrong folder leaves nothing to close.
  // This result is returned as it is, without the error text that Fail raises.
  if (stat(folder_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);

  int status = db_.OpenTask();
  // From here on each step runs when the status so far is okay, so the first failure is the one
  // reported. The paths have to be set before OpenDatabase at the end of the chain.
  if (status == kStatusOkay) status = db_.SetTaskOption(kTaskOption);
  if (status == kStatusOkay) status = db_.SetDictionaryPath(folder_);
  if (status == kStatusOkay) status = db_.SetTransactionFile(folder_ + "/vista.taf");
  if (status == kStatusOkay) status = db_.SetLogFile(folder_ + "/vista.log");
  if (status == kStatusOkay) status = db_.OpenDatabase(folder_ + "/" + std::string(kDatabaseName), "o");
  // True only when the whole chain went through. ReadVersion and ReadRoots rely on this flag and
  // not on the state of the task.
  open_ = status == kStatusOkay;
  return Fail(status);
}

// open_ is cleared first, so the reader counts as closed even when closing the task fails. The
// result is that of CloseTask alone. folder_ keeps its value, so later failures can still name the
// manual.
HRESULT ZZLVDatabase::Close() {
  open_ = false;
  if (!db_.task_open()) return S_OK;
  if (db_.database_open()) db_.CloseDatabase();
  return Fail(db_.CloseTask());
}

// Folds each failure into 0. A caller that has to tell a manual without a version from one that
// could not be read uses ReadVersion.
LONG ZZLVDatabase::GetVersion() {
  LONG version = 0;
  return SUCCEEDED(ReadVersion(&version)) ? version : 0;
}

HRESULT ZZLVDatabase::ReadVersion(LONG* version) {
  if (!version) return E_POINTER;
  *version = 0;
  if (!open_) return S_OK;
  int status = db_.FindFirstOfType(kVersionRecordType);
  // When the search ends without a record and without an error, Fail turns the status into S_OK
  // and *version stays 0. A negative status becomes the failure.
  if (status != kStatusOkay) return Fail(status);
  std::vector<uint8_t> bytes;
  status = db_.ReadCurrent(&bytes);
  if (status != kStatusOkay) return Fail(status);
  // A record shorter than four bytes has no such field: the version stays 0 and the result is
  // S_OK.
  if (bytes.size() >= 4) *version = static_cast<LONG>(ReadU32(bytes, 0));
  return S_OK;
}

HRESULT ZZLVDatabase::ReadRecord(DbAddress address, std::vector<uint8_t>* buffer) {
  if (!buffer) return E_POINTER;
  // Cleared before the lookup, so an address that cannot be made current leaves an empty buffer
  // and not the record of the call before.
  buffer->clear();
  int status = db_.MakeCurrent(address);
  if (status == kStatusOkay) status = db_.ReadCurrent(buffer);
  return Fail(status);
}

// The run time works from a current record. The methods that take an address therefore make it
// current first, then take it as the owner or member of a set, and then move. The position comes
// from the caller's address, so other reads can be made between two steps of a walk.
HRESULT ZZLVDatabase::CountMembers(DbAddress owner, int set, LONG* count) {
  if (!count) return E_POINTER;
  *count = -1;
  int32_t n = -1;
  int status = db_.MakeCurrent(owner);
  if (status == kStatusOkay) status = db_.SetOwnerFromCurrent(set);
  if (status == kStatusOkay) status = db_.CountMembers(set, &n);
  // The count goes out through a local, so *count is either the full answer or still -1.
  if (status == kStatusOkay) *count = n;
  return Fail(status);
}

// The object found may be of another type or group than the one asked for, because a missing key
// gives the next one in order. A caller that walks one group has to compare the fields of the
// record and stop by itself.
HRESULT ZZLVDatabase::FindFirstByKey(uint16_t type, uint16_t group, const char* name, DbAddress* address) {
  if (!address) return E_POINTER;
  *address = 0;
  // A null name is encoded as an empty one.
  int status = db_.FindKey(kObjectKeyField, EncodeObjectKey(type, group, name ? name : ""));
  // A key that is not there still leaves a place in the key order, and the next key from that
  // place is the first one after it. Without this step a search by type and group alone would need
  // an object with an empty name.
  if (status == kStatusNotFound) status = db_.FindNextKey(kObjectKeyField);
  if (status == kStatusOkay) status = db_.CurrentAddress(address);
  return Fail(status);
}

HRESULT ZZLVDatabase::NextByKey(DbAddress address, DbAddress* next) {
  if (!next) return E_POINTER;
  *next = 0;
  int status = db_.MakeCurrent(address);
  // The step is taken from the record just made current, not from wherever the last key search
  // ended.
  if (status == kStatusOkay) status = db_.FindNextKey(kObjectKeyField);
  if (status == kStatusOkay) status = db_.CurrentAddress(next);
  return Fail(status);
}

HRESULT ZZLVDatabase::FirstLink(DbAddress owner, int set, int owner_set, DbAddress* child, DbAddress* link) {
  if (!child || !link) return E_POINTER;
  *child = 0;
  *link = 0;
  int status = db_.MakeCurrent(owner);
  if (status == kStatusOkay) status = db_.SetOwnerFromCurrent(set);
  if (status == kStatusOkay) status = db_.FindFirstMember(set);
  // The link's address has to be taken before FindOwner, which makes the record at the other end
  // current. If that owner is not found, *link is set and *child is 0, which differs from the 0
  // and 0 after the last link.
  if (status == kStatusOkay) status = db_.CurrentAddress(link);
  if (status == kStatusOkay) status = db_.FindOwner(owner_set);
  if (status == kStatusOkay) status = db_.CurrentAddress(child);
  return Fail(status);
}

// Example: A has links L1 to B and L2 to C. FirstLink from A gives link L1 and child B; NextLink
// from L1 gives link L2 and child C. The caller passes back the link and not the child, since the
// link is the member of the walked set.
HRESULT ZZLVDatabase::NextLink(DbAddress link, int set, int owner_set, DbAddress* child,
                               DbAddress* next_link) {
  if (!child || !next_link) return E_POINTER;
  *child = 0;
  *next_link = 0;
  int status = db_.MakeCurrent(link);
  // Places the walk at this link within its set. FindNextMember moves on from there.
  if (status == kStatusOkay) status = db_.SetMemberFromCurrent(set);
  if (status == kStatusOkay) status = db_.FindNextMember(set);
  if (status == kStatusOkay) status = db_.CurrentAddress(next_link);
  if (status == kStatusOkay) status = db_.FindOwner(owner_set);
  if (status == kStatusOkay) status = db_.CurrentAddress(child);
  return Fail(status);
}

HRESULT ZZLVDatabase::FirstMember(DbAddress owner, int set, DbAddress* member) {
  if (!member) return E_POINTER;
  *member = 0;
  // Owner 0 means no record. It is refused before the database is asked, with a plain E_FAIL that
  // raises no error text.
  if (owner == 0) return E_FAIL;
  int status = db_.MakeCurrent(owner);
  if (status == kStatusOkay) status = db_.SetOwnerFromCurrent(set);
  if (status == kStatusOkay) status = db_.FindFirstMember(set);
  if (status == kStatusOkay) status = db_.CurrentAddress(member);
  return Fail(status);
}

HRESULT ZZLVDatabase::NextMember(DbAddress member, int set, DbAddress* next) {
  if (!next) return E_POINTER;
  *next = 0;
  int status = db_.MakeCurrent(member);
  // The record is taken as a member here and not as an owner, as in FirstMember. A record can be
  // both, in different sets.
  if (status == kStatusOkay) status = db_.SetMemberFromCurrent(set);
  if (status == kStatusOkay) status = db_.FindNextMember(set);
  if (status == kStatusOkay) status = db_.CurrentAddress(next);
  return Fail(status);
}

HRESULT ZZLVDatabase::OwnerOf(DbAddress record, int set, DbAddress* owner) {
  if (!owner) return E_POINTER;
  *owner = 0;
  int status = db_.MakeCurrent(record);
  // FindOwner makes the owner the current record, which is why CurrentAddress then gives the owner
  // and not the record that was passed.
  if (status == kStatusOkay) status = db_.FindOwner(set);
  if (status == kStatusOkay) status = db_.CurrentAddress(owner);
  return Fail(status);
}

HRESULT ZZLVDatabase::RecordType(DbAddress address, LONG* type) {
  if (!type) return E_POINTER;
  *type = 0;
  int record_type = 0;
  int status = db_.MakeCurrent(address);
  if (status == kStatusOkay) status = db_.CurrentType(&record_type);
  if (status == kStatusOkay) *type = record_type;
  return Fail(status);
}

HRESULT ZZLVDatabase::ReadLines(DbAddress owner, int set, BSTR* text) {
  if (!text) return E_POINTER;
  *text = nullptr;
  std::string lines;
  int status = db_.MakeCurrent(owner);
  if (status == kStatusOkay) status = db_.SetOwnerFromCurrent(set);
  if (status == kStatusOkay) status = db_.FindFirstMember(set);
  std::vector<uint8_t> bytes;
  while (status == kStatusOkay) {
    status = db_.ReadCurrent(&bytes);
    if (status != kStatusOkay) break;
    // The line as a buffer of 80 characters and its zero, whatever the record held.
    char line[kLineRecordSize] = {};
    std::copy_n(bytes.begin(), std::min<size_t>(bytes.size(), kLineLength), line);
    // Moving on comes before the line is added, because only the move shows whether this is the
    // last line. The bytes are already copied to line, so the move does not disturb them.
    status = db_.FindNextMember(set);
    if (status == kStatusOkay) {
      // Every line but the last is filled to 80 characters: its zeros at the end become blanks.
      for (size_t i = kLineLength - 1; i > 0 && line[i] == 0; --i) line[i] = ' ';
    }
    // A zero in the middle ends the line there, whatever follows it.
    lines.append(line, strnlen(line, kLineLength));
    // Set after the move, so it replaces the move's status and ends the loop, even at the last
    // line.
    if (lines.size() > kMaxTextBytes) status = kStatusTextDamaged;
  }
  // kStatusEnd is the normal way out of the loop, with the text complete.
  if (status != kStatusOkay && status != kStatusEnd) return Fail(status);
  return ReturnText(AnsiToUtf16(lines), text);
}

HRESULT ZZLVDatabase::GetText(DbAddress owner, int set, bool html_when_no_images, BOOL* is_html,
                              IStream** stream) {
  if (!is_html || !stream) return E_POINTER;
  *is_html = FALSE;
  *stream = nullptr;
  // The reason belongs to this call alone. ConvertObject reads it right after a failure, and one
  // left from an earlier object would be reported for the wrong text.
  text_refusal_.clear();
  int status = db_.MakeCurrent(owner);
  if (status == kStatusOkay) status = db_.SetOwnerFromCurrent(set);
  if (status == kStatusOkay) status = db_.FindFirstMember(set);
  if (status != kStatusOkay) return S_OK;

  // A damaged chain loses the text: the reason goes with the failure, so that the object is
  // reported and counted as one whose text did not arrive.
  auto damaged = [&](int damage, std::u16string reason) {
    text_refusal_ = std::move(reason);
    return Fail(damage);
  };
  auto number = [](size_t value) { return Utf8ToUtf16(std::to_string(value)); };
  std::vector<uint8_t> block;
  status = db_.ReadCurrent(&block);
  // Fails without words in text_refusal_. ConvertObject tells by this a text that could not be
  // read from one that was read and refused.
  if (status != kStatusOkay) return Fail(status);
  // Checked before anything is taken from the block: the digits, the marker and the copies below
  // count on kBlockSize bytes being there.
  if (block.size() < kBlockSize) {
    return damaged(kStatusRecordDamaged, u"la cadena del texto está dañada: un bloque mide " + number(block.size()) +
                                             u" bytes y no " + number(kBlockSize));
  }
  // The counter: seven decimal digits, the length of the chain's bytes in use, header included.
  size_t counter = 0;
  for (uint32_t i = 0; i < kBlockCounterDigits; ++i) {
    if (block[i] < '0' || block[i] > '9') {
      return damaged(kStatusTextDamaged, u"la cadena del texto está dañada: su contador no es un número");
    }
    // Digits "0001500" give 1500. Seven digits reach 9999999 at most, so the sum cannot overflow.
    counter = counter * 10 + (block[i] - '0');
  }
  // The byte after the digits decides how long the header is, and with it where the text starts.
  const size_t start = block[kBlockCounterDigits] == kBlockMarker ? kBlockMarkedStart : kBlockPlainStart;
  // The counter includes the header, so a counter equal to start is an empty text and passes. A
  // smaller one would put the end of the copy before its beginning when the chain has one block.
  if (counter < start) {
    return damaged(kStatusTextDamaged, u"la cadena del texto está dañada: su contador (" + number(counter) +
                                           u") es menor que su cabecera");
  }

  // Every block but the last is taken whole (the first from its start); the counter bounds the
  // last, as the length of the chain's bytes modulo a block. A counter that claims more than the
  // chain holds is damage; one that claims less leaves the chain's further blocks whole.
  std::string rtf;
  size_t from = start;
  size_t blocks = 1;
  for (;;) {
    // The database moves on while block still holds the bytes before the move. Those are added
    // once a next member is known to exist, which proves that their block was not the last.
    status = db_.FindNextMember(set);
    if (status == kStatusEnd) break;
    if (status != kStatusOkay) return Fail(status);
    rtf.append(block.begin() + static_cast<std::ptrdiff_t>(from), block.begin() + kBlockSize);
    // Checked at each block, so a long chain is given up before it takes more memory.
    if (rtf.size() > kMaxTextBytes) {
      return damaged(kStatusTextDamaged, u"la cadena del texto está dañada: pasa de " + number(kMaxTextBytes) +
                                             u" bytes");
    }
    // The header stands in the first block alone; later blocks are text from their first byte.
    from = 0;
    ++blocks;
    status = db_.ReadCurrent(&block);
    if (status != kStatusOkay) return Fail(status);
    if (block.size() < kBlockSize) {
      return damaged(kStatusRecordDamaged, u"la cadena del texto está dañada: un bloque mide " +
                                               number(block.size()) + u" bytes y no " + number(kBlockSize));
    }
  }
  if (counter > blocks * kBlockSize) {
    return damaged(kStatusTextDamaged, u"la cadena del texto está dañada: su contador declara " + number(counter) +
                                           u" bytes y la cadena guarda " + number(blocks * kBlockSize));
  }
  // A first block that is also the last holds the counter's bytes, its header among them.
  const size_t in_last = blocks == 1 ? counter : (counter % kBlockSize == 0 ? kBlockSize : counter % kBlockSize);
  // With one block, from is still start and the header is left out; otherwise from is 0.
  rtf.append(block.begin() + static_cast<std::ptrdiff_t>(from), block.begin() + static_cast<std::ptrdiff_t>(in_last));

  // A stored text with nothing in it (blanks or the zeros that fill a block) is an empty text,
  // converted as an empty document.
  const bool empty = rtf.find_first_not_of(std::string_view(" \t\r\n\0", 5)) == std::string::npos;
  ZLVTextConverter& converter = converter_ ? *converter_ : DefaultTextConverter();
  std::string document;
  bool html = false;
  const HRESULT converted =
      converter.Convert(empty ? std::string_view("{\\rtf1}") : std::string_view(rtf), html_when_no_images, &document, &html);
  if (FAILED(converted)) {
    // Gives the converter's refusal words as well, so ConvertObject treats it like a damaged
    // chain. *stream is still null here.
    text_refusal_ = TextRefusalReason(rtf, converted);
    return converted;
  }
  HRESULT hr = StreamOf(document, stream);
  if (FAILED(hr)) return hr;
  *is_html = html ? TRUE : FALSE;
  return S_FALSE;
}

HRESULT ZZLVDatabase::GetExternalReference(DbAddress owner, BSTR* text) {
  if (!text) return E_POINTER;
  *text = nullptr;
  Bstr lines;
  // The lines are joined before the tab is looked for, so an address that runs over several lines
  // comes back whole.
  HRESULT hr = ReadLines(owner, kExternalReferenceSet, lines.Out());
  if (FAILED(hr)) return hr;
  const std::u16string_view all(lines.Get() ? lines.Get() : u"", lines.Length());
  if (all.empty()) return S_OK;

  const size_t tab = all.find(u'\t');
  if (tab != std::u16string_view::npos) {
    // Example: "Norma*3", a tab and "norma.pdf" give "norma.pdf"; with nothing behind the tab the
    // result is "Norma". A star behind the tab belongs to the address and does not cut the name.
    const size_t star = all.find(u'*');
    const std::u16string_view name = all.substr(0, star < tab ? star : tab);
    const std::u16string_view address = all.substr(tab + 1);
    return ReturnText(std::u16string(address.empty() ? name : address), text);
  }

  // Without a tab: the first line, or the second without its leading blanks when there is one.
  std::string taken;
  // The lines are walked again because the joined text no longer shows where one ends.
  std::vector<uint8_t> bytes;
  int status = db_.MakeCurrent(owner);
  if (status == kStatusOkay) status = db_.SetOwnerFromCurrent(kExternalReferenceSet);
  if (status == kStatusOkay) status = db_.FindFirstMember(kExternalReferenceSet);
  if (status == kStatusOkay) status = db_.ReadCurrent(&bytes);
  if (status == kStatusOkay) {
    // Kept as the answer unless a second line can be read: any other status below leaves the first
    // line in place.
    taken = LineText(bytes);
    status = db_.FindNextMember(kExternalReferenceSet);
    if (status == kStatusOkay) status = db_.ReadCurrent(&bytes);
    if (status == kStatusOkay) {
      const std::string second = LineText(bytes);
      // "   norma.pdf" gives "norma.pdf". A second line of blanks alone is skipped whole and gives
      // an empty text, not the first line.
      const size_t skip = std::min<size_t>(
          second.find_first_not_of(' ') == std::string::npos ? second.size() : second.find_first_not_of(' '),
          kLineLength);
      taken = second.substr(skip);
    }
  }
  return ReturnText(AnsiToUtf16(taken), text);
}

// Reads the type records one after another until one matches, so the cost grows with their number.
HRESULT ZZLVDatabase::FindTypeRecord(uint16_t type, uint16_t group, DbAddress* address) {
  if (!address) return E_POINTER;
  *address = 0;
  std::vector<uint8_t> bytes;
  int status = db_.FindFirstOfType(kTypeRecordType);
  while (status == kStatusOkay) {
    status = db_.ReadCurrent(&bytes);
    if (status != kStatusOkay) break;
    if (ReadU16(bytes, 0) == type && ReadU16(bytes, 2) == group)
      return Fail(db_.CurrentAddress(address));
    status = db_.FindNextOfType();
  }
  // Running out of type records is the answer "none" and not an error: S_OK with *address 0.
  return Fail(status == kStatusNotFound ? kStatusOkay : status);
}

HRESULT ZZLVDatabase::ReadRoots(BSTR* roots) {
  if (!roots) return E_POINTER;
  *roots = nullptr;
  if (!open_) return Fail(kStatusNoDatabase);
  const std::string file = folder_ + "/" + std::string(kSettingsFileName);
  struct stat st {};
  // Checked beforehand because GetPrivateProfileString answers a missing file with the default,
  // and that would look like an empty setting.
  if (stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return Fail(kStatusFileMissing);
  std::u16string value(kMaxRootsCharacters, u'\0');
  const std::u16string section = Utf8ToUtf16(kRootsSection);
  const std::u16string key = Utf8ToUtf16(kRootsKey);
  const DWORD length = GetPrivateProfileString(section.c_str(), key.c_str(), u"", value.data(),
                                               kMaxRootsCharacters, Utf8ToUtf16(file).c_str());
  // length counts the characters copied without the final zero. Without the cut the BSTR would
  // carry the whole buffer, zeros included.
  value.resize(std::min<DWORD>(length, kMaxRootsCharacters));
  return ReturnText(value, roots);
}

HRESULT ZZLVDatabase::SetDebugLog(IZDebug* log) {
  debug_log_ = ComPtr<IZDebug>(log);
  return S_OK;
}

}  // namespace zelvo::zlvmig
