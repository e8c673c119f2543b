// The converter's debug log.
#include "zlvmig/src/debug_log.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/sys/text.h"

namespace zelvo::zlvmig {

namespace {

constexpr size_t kMaxLineCharacters = 1024;

HRESULT FromErrno(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
      return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    case ENOENT:
    case ENOTDIR:
      return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    default:
      return HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
  }
}

}  // namespace

std::string DefaultDebugLogPath() {
  std::string state;
  const char* xdg = std::getenv("XDG_STATE_HOME");
  if (xdg && xdg[0] == '/') {
    state = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return {};
    state = std::string(home) + "/.local/state";
  }
  return state + "/zelvo/migrationdebug.log";
}

HRESULT CZLVDebugLog::SetDebugLog(IZDebug* log) {
  // Chains change one at a time, so that two logs cannot be attached to each other at once.
  static std::mutex chain_mutex;
  std::lock_guard chain(chain_mutex);
  // A chain that leads back here would hand every line round for ever and keep its logs alive
  // by their references to each other. Logs of another kind end the walk: their chain is theirs.
  ComPtr<IZDebug> at(log);
  while (at) {
    if (at.Get() == static_cast<IZDebug*>(this)) return E_INVALIDARG;
    auto* ours = dynamic_cast<CZLVDebugLog*>(at.Get());
    if (!ours) break;
    std::lock_guard lock(ours->mutex_);
    ComPtr<IZDebug> next = ours->next_;
    at = std::move(next);
  }
  std::lock_guard lock(mutex_);
  next_ = ComPtr<IZDebug>(log);
  return S_OK;
}

HRESULT CZLVDebugLog::DebugLog(BSTR message) {
  // A log of another kind may hand a line back to the log it came from: there it is already
  // written and handed on, so it stops.
  thread_local std::vector<const CZLVDebugLog*> passing;
  if (std::find(passing.begin(), passing.end(), this) != passing.end()) return S_OK;
  std::u16string_view text(message ? message : u"", message ? SysStringLen(message) : 0);
  if (text.size() > kMaxLineCharacters) text = text.substr(0, kMaxLineCharacters);
  ComPtr<IZDebug> next;
  HRESULT hr = S_OK;
  {
    std::lock_guard lock(mutex_);
    next = next_;
    if (!file_.empty()) {
      // Kept open and unbuffered: a line is one write (a conversion traces some twenty-five
      // lines an object, and opening the file for each cost four calls more) and is in the
      // file when the call returns.
      const std::string line = Utf16ToUtf8(text) + "\n";
      // A file that would pass its limit becomes the older one and a new file begins: the
      // last runs stay within two files' size however many runs there were.
      if (!out_ || written_ + line.size() > kDebugLogLimit) OpenFile(line.size());
      if (!out_) {
        hr = FromErrno(errno);
      } else if (std::fwrite(line.data(), 1, line.size(), out_) != line.size()) {
        hr = HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
        // Opened again at the next line: a full disk may have room by then.
        CloseFile();
      } else {
        written_ += line.size();
      }
    }
  }
  if (next) {
    Bstr copy(text);
    passing.push_back(this);
    (void)next->DebugLog(copy.Get());
    passing.pop_back();
  }
  return hr;
}

CZLVDebugLog::~CZLVDebugLog() {
  CloseFile();
}

void CZLVDebugLog::OpenFile(size_t next_line) {
  CloseFile();
  struct stat st {};
  if (stat(file_.c_str(), &st) == 0 && static_cast<uint64_t>(st.st_size) + next_line > kDebugLogLimit) {
    // One older file is kept; a rename that fails leaves the lines going to the file as it is.
    (void)std::rename(file_.c_str(), (file_ + kOlderDebugLogSuffix).c_str());
  }
  out_ = std::fopen(file_.c_str(), "ae");
  if (!out_) return;
  std::setvbuf(out_, nullptr, _IONBF, 0);
  written_ = stat(file_.c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
}

void CZLVDebugLog::CloseFile() {
  if (out_) std::fclose(out_);
  out_ = nullptr;
}

HRESULT CZLVDebugLog::SetDebugFile(BSTR file_name) {
  std::string file = file_name ? Utf16ToUtf8(std::u16string_view(file_name, SysStringLen(file_name))) : "";
  if (!file.empty()) {
    const std::filesystem::path folder = std::filesystem::path(file).parent_path();
    std::error_code error;
    if (!folder.empty()) std::filesystem::create_directories(folder, error);
    if (error) return FromErrno(error.value());
  }
  std::lock_guard lock(mutex_);
  CloseFile();
  file_ = std::move(file);
  return S_OK;
}

}  // namespace zelvo::zlvmig
