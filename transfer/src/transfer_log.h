// The transfer log of a run: one line per message, "yyyy-MM-dd HH:mm:ss text\r\n" in local
// time, the text in the ANSI code page, appended in call order with no header. Writes are not
// checked: a log that cannot be written loses its lines silently.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace zelvo::zimport {

/// One log line for text at the local time when; control characters of text are written as
/// "\xNN".
std::string FormatLogLine(const std::tm& when, std::u16string_view text);

class TransferLog {
 public:
  TransferLog() = default;
  TransferLog(const TransferLog&) = delete;
  TransferLog& operator=(const TransferLog&) = delete;
  ~TransferLog() { Close(); }

  /// Creates the file at path anew (an existing file is truncated). False when it cannot be
  /// made; the run then goes on without lines.
  bool Create(std::u16string_view path);
  /// Appends the line of text at the current local time (nothing when the log is not open).
  void Write(std::u16string_view text);
  void Close();
  bool is_open() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace zelvo::zimport
