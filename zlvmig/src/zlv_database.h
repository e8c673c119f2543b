// ZZLVDatabase: the converter's reader of a previous-generation manual. It opens the manual's
// database from its folder, reads records, walks sets and the object key, reads text lines and
// text block chains, and turns every failing database status into ZLV_E_FAIL (0xC0400049)
// raised with the status as its one argument.
//
// Addresses are 32-bit; 0 is none. Every operation that returns an address or count sets it
// (to 0, or -1 for a count) before anything else, so a failure leaves no stale value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "interfaces/zcommon/zfactory.h"
#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"
#include "platform/com/stream.h"
#include "zlvmig/src/manual_db.h"
#include "zlvmig/src/text_conversion.h"

namespace zelvo::zlvmig {

/// The database status as the reader's result: S_OK for 0 and above; for a negative one
/// ZLV_E_FAIL raised through CreateZError with the library's module and one text argument: the
/// manual's file (when given), the status in words and its number.
HRESULT StatusToHResult(int status, std::string_view file = {});
/// A status of the manual run time in words (Spanish, lower case, no full stop).
const char16_t* StatusText(int status);

class ZZLVDatabase {
 public:
  ZZLVDatabase() = default;
  ~ZZLVDatabase();
  ZZLVDatabase(const ZZLVDatabase&) = delete;
  ZZLVDatabase& operator=(const ZZLVDatabase&) = delete;

  /// Opens the manual in folder: the task, its setting 64, the dictionary path (the folder),
  /// the files folder/vista.taf and folder/vista.log, then the database folder/ZELVO in mode
  /// "o"; each step only when the one before succeeded. The process's current directory is not
  /// changed. E_INVALIDARG for a null or empty folder, HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)
  /// when it is not a folder; a folder without the database gives ZLV_E_FAIL with
  /// kStatusFileMissing. A reader already open is closed first.
  HRESULT Open(BSTR folder);
  /// Closes the database and the task; S_OK when nothing is open.
  HRESULT Close();
  bool is_open() const { return open_; }

  /// The first 32-bit field of the first version record; 0 when the database is not open,
  /// there is no version record or it cannot be read.
  LONG GetVersion();
  /// The version as GetVersion, *version 0 when there is none; the failure of the search or
  /// the read when the database answers with an error.
  HRESULT ReadVersion(LONG* version);

  /// The record at address. E_POINTER for a null buffer.
  HRESULT ReadRecord(DbAddress address, std::vector<uint8_t>* buffer);
  /// The members of owner in set. E_POINTER for a null count.
  HRESULT CountMembers(DbAddress owner, int set, LONG* count);

  /// The object of type and group (and name, when not null or empty) in key order; when that
  /// key is not there, the first object after it, and 0 after the last key.
  HRESULT FindFirstByKey(uint16_t type, uint16_t group, const char* name, DbAddress* address);
  /// The object after address in key order; 0 after the last.
  HRESULT NextByKey(DbAddress address, DbAddress* next);

  /// Link records: members of set owned by the record whose links are walked, each a member of
  /// owner_set owned by the record at the other end (child). 0 and 0 after the last link.
  HRESULT FirstLink(DbAddress owner, int set, int owner_set, DbAddress* child, DbAddress* link);
  HRESULT NextLink(DbAddress link, int set, int owner_set, DbAddress* child, DbAddress* next_link);

  /// The first member of owner in set; E_FAIL for owner 0; 0 when there is none.
  HRESULT FirstMember(DbAddress owner, int set, DbAddress* member);
  /// The member after member in its set; 0 after the last. A member met twice in one walk is
  /// ZLV_E_FAIL with kStatusSetCycle.
  HRESULT NextMember(DbAddress member, int set, DbAddress* next);
  /// The owner of record in set.
  HRESULT OwnerOf(DbAddress record, int set, DbAddress* owner);
  HRESULT RecordType(DbAddress address, LONG* type);

  /// The members of owner in set read as text lines: every line but the last is filled with
  /// blanks to 80 characters. An empty set gives an empty text.
  HRESULT ReadLines(DbAddress owner, int set, BSTR* text);
  /// The text block chain of owner in set, converted: S_FALSE with *stream when converted;
  /// S_OK without a stream when owner has no chain. A text the converter refuses gives the
  /// converter's failure without a stream, and text_refusal() says why. A chain whose counter
  /// claims more than it holds, or whose counter is no number, is ZLV_E_FAIL with
  /// kStatusTextDamaged.
  HRESULT GetText(DbAddress owner, int set, bool html_when_no_images, BOOL* is_html, IStream** stream);
  /// Why the last GetText's text was refused, in words; empty when it was not.
  const std::u16string& text_refusal() const { return text_refusal_; }
  /// The object's external reference (the lines of set 20010); null when it has none.
  HRESULT GetExternalReference(DbAddress owner, BSTR* text);
  /// The first type record whose type and group match; 0 (and S_OK) when none does.
  HRESULT FindTypeRecord(uint16_t type, uint16_t group, DbAddress* address);
  /// Value "Raices" of section "Manuales" of folder/infgral.dat (at most 4096 characters).
  /// ZLV_E_FAIL with kStatusFileMissing when the file is not there, kStatusNoDatabase before
  /// Open.
  HRESULT ReadRoots(BSTR* roots);
  HRESULT SetDebugLog(IZDebug* log);

  /// The converter texts go through; the library's own unless one is set (not owned).
  void SetTextConverter(ZLVTextConverter* converter) { converter_ = converter; }

 private:
  /// StatusToHResult with the file of the manual open (or last opened). Success costs a test:
  /// every step of a walk comes through here.
  HRESULT Fail(int status) const { return status >= 0 ? S_OK : Failure(status); }
  HRESULT Failure(int status) const;
  // The text of line bytes as the reader takes it: up to its zero, at most 80 characters.
  static std::string LineText(const std::vector<uint8_t>& bytes);

  ManualDb db_;
  bool open_ = false;
  std::string folder_;
  ComPtr<IZDebug> debug_log_;
  ZLVTextConverter* converter_ = nullptr;
  std::u16string text_refusal_;
};

/// Texts read from one manual are never longer than this; a longer one counts as damaged.
constexpr size_t kMaxTextBytes = 16u << 20;

}  // namespace zelvo::zlvmig
