// The converter's debug log.
#include "zlvmig/src/debug_log.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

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
  if (log == this) return E_INVALIDARG;
  std::lock_guard lock(mutex_);
  next_ = ComPtr<IZDebug>(log);
  return S_OK;
}

HRESULT CZLVDebugLog::DebugLog(BSTR message) {
  std::u16string_view text(message ? message : u"", message ? SysStringLen(message) : 0);
  if (text.size() > kMaxLineCharacters) text = text.substr(0, kMaxLineCharacters);
  ComPtr<IZDebug> next;
  HRESULT hr = S_OK;
  {
    std::lock_guard lock(mutex_);
    next = next_;
    if (!file_.empty()) {
      FILE* out = std::fopen(file_.c_str(), "ae");
      if (!out) {
        hr = FromErrno(errno);
      } else {
        const std::string line = Utf16ToUtf8(text) + "\n";
        if (std::fwrite(line.data(), 1, line.size(), out) != line.size())
          hr = HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
        if (std::fclose(out) != 0 && SUCCEEDED(hr)) hr = HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
      }
    }
  }
  if (next) {
    Bstr copy(text);
    (void)next->DebugLog(copy.Get());
  }
  return hr;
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
  file_ = std::move(file);
  return S_OK;
}

}  // namespace zelvo::zlvmig
