#include "transfer/src/transfer_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "platform/sys/text.h"

namespace zelvo::zimport {

std::string FormatLogLine(const std::tm& when, std::u16string_view text) {
  char stamp[96];
  std::snprintf(stamp, sizeof(stamp), "%04d-%02d-%02d %02d:%02d:%02d", when.tm_year + 1900, when.tm_mon + 1,
                when.tm_mday, when.tm_hour, when.tm_min, when.tm_sec);
  std::string line = stamp;
  line += ' ';
  // A control character (a line break in a name among them) is written as \xNN: no text can
  // end its line early or forge one.
  const std::u16string escaped = EscapeControls(text);
  line += Utf16ToAnsi(escaped);
  line += "\r\n";
  return line;
}

bool TransferLog::Create(std::u16string_view path) {
  Close();
  const std::string name = Utf16ToUtf8(path);
  fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  return fd_ >= 0;
}

void TransferLog::Write(std::u16string_view text) {
  if (fd_ < 0) return;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const std::string line = FormatLogLine(local, text);
  size_t written = 0;
  while (written < line.size()) {
    const ssize_t n = ::write(fd_, line.data() + written, line.size() - written);
    if (n <= 0) return;
    written += static_cast<size_t>(n);
  }
}

void TransferLog::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace zelvo::zimport
