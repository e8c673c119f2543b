// The converter's debug log: an IZDebug that writes each trace line to a file, and hands it on
// to a log attached to it.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

#include "interfaces/zcommon/zfactory.h"
#include "platform/com/com_object.h"

namespace zelvo::zlvmig {

/// The log file of a conversion: "migrationdebug.log" in the folder "zelvo" of the user's
/// state folder ($XDG_STATE_HOME when it holds an absolute path, else ~/.local/state). Empty
/// when no home folder is known.
std::string DefaultDebugLogPath();

/// The most a debug log file holds: a line that would pass it moves the file to its older name
/// (the name and ".1", replacing the one there) and starts the file again.
constexpr size_t kDebugLogLimit = size_t{4} << 20;
inline constexpr char kOlderDebugLogSuffix[] = ".1";

class CZLVDebugLog final : public ComObject<CZLVDebugLog, IZDebug> {
 public:
  ~CZLVDebugLog();

  /// Attaches a log that gets every line too (one reference kept; null detaches it).
  HRESULT STDMETHODCALLTYPE SetDebugLog(IZDebug* log) override;
  /// Appends message (cut to 1024 characters) and a line end to the file, in UTF-8, with one
  /// write: a line is in the file when the call returns. A file that would pass
  /// kDebugLogLimit is moved to its older name first. Without a file only the attached log
  /// gets it. The file's failure is the result.
  HRESULT STDMETHODCALLTYPE DebugLog(BSTR message) override;
  /// The file the lines go to; its folder is made when missing. The file is opened (for
  /// appending) at the first line and stays open until another file is set or the log ends.
  /// A null or empty name stops the writing. A folder that cannot be made gives
  /// ERROR_ACCESS_DENIED or ERROR_PATH_NOT_FOUND.
  HRESULT STDMETHODCALLTYPE SetDebugFile(BSTR file_name) override;

 private:
  /// Opens file_ for appending, first moving it to its older name when next_line would take
  /// it past kDebugLogLimit (mutex_ held). out_ stays null when it cannot be opened.
  void OpenFile(size_t next_line);
  /// Closes the open file, if any (mutex_ held).
  void CloseFile();

  std::mutex mutex_;
  std::string file_;
  /// The open file, unbuffered; null until the first line and after a failed open.
  std::FILE* out_ = nullptr;
  /// The bytes in the open file.
  size_t written_ = 0;
  ComPtr<IZDebug> next_;
};

}  // namespace zelvo::zlvmig
