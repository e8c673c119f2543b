// The console the command shell talks through: lines typed at a terminal with editing and a
// history of earlier lines (libedit), plain lines read from a pipe or a file, single keys, and
// lines read without echo for secrets. Texts are the terminal's bytes (UTF-8).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zelvo::console {

enum class ReadResult {
  /// A line was read; the line end (LF, CR LF or CR) is not part of it.
  kLine,
  /// The input ended before anything was read.
  kEnd,
  /// The line was longer than allowed; it was read to its end and dropped.
  kTooLong,
  /// Reading failed.
  kError,
  /// Ctrl-C was pressed while waiting at the terminal (after CatchInterrupts); what was typed
  /// of the line is dropped.
  kInterrupted,
};

/// True when standard input is a terminal.
bool InputIsTerminal();

/// From now on Ctrl-C (SIGINT) no longer ends the program: it sets a flag that Interrupted()
/// reads until ClearInterrupt(), and a wait for a line or a key at the terminal ends with
/// kInterrupted. System calls under way are restarted, not broken off by the signal: other
/// waits end on Ctrl-C only when they watch the flag (the HTTP clients and XSLT transforms do
/// once the program sets Interrupted as the process's interrupt check, platform/sys/interrupt.h).
void CatchInterrupts();
/// True once Ctrl-C was pressed since the last ClearInterrupt().
bool Interrupted();
void ClearInterrupt();

/// Writes prompt and reads one line of at most max_bytes bytes. At a terminal the line can be
/// edited and earlier lines recalled (those given to AddHistory); otherwise the line is read
/// from standard input as it stands. Standard output is flushed first.
ReadResult ReadLine(std::string_view prompt, size_t max_bytes, std::string* line);

/// Keeps line among the earlier lines a terminal user can recall. Does nothing without a
/// terminal.
void AddHistory(const std::string& line);

/// Reads a whole line without echo (a terminal shows nothing while it is typed; Ctrl-C or a
/// hang-up restores the echo before the program ends, or, with CatchInterrupts, before
/// kInterrupted is returned) and then writes a line feed. A line
/// longer than max_bytes is read to its end and refused with kTooLong, so no part of it is
/// left to be read as something else. The caller wipes the line when it is done with it.
ReadResult ReadHiddenLine(size_t max_bytes, std::string* line);

/// Reads one key (one byte). At a terminal the key is taken as it is pressed, without waiting
/// for Enter, and written back when echo is set; from a pipe it is the next byte. Returns -1 at
/// the end of the input and when Ctrl-C interrupted the wait.
int ReadKey(bool echo);

/// Overwrites the bytes of text with zeros, in a way the compiler does not drop, and empties it.
void Wipe(std::string* text);

}  // namespace zelvo::console
