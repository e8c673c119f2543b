// CZShell: the interpreter of the console program zcli. It holds the variables, the aliases,
// the command set and the one workspace of the connection, reads lines, cuts them into
// commands and runs them, counts updates towards a flush, and shows errors.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "interfaces/zio/zworkspace.h"
#include "platform/com/com_ptr.h"
#include "shell/src/shell_text.h"

namespace zelvo::shell {

class CZCommand;
class CZCommandSet;

using NameMap = std::map<std::string, std::string, NameLess>;

/// The longest line the shell reads or runs, in bytes; longer lines are refused whole.
constexpr size_t kMaxLineBytes = 1023;
/// The longest password or other hidden answer, in bytes.
constexpr size_t kMaxHiddenBytes = 1023;
/// How deep scripts may run scripts.
constexpr int kMaxScriptDepth = 32;
/// How deep lines may run lines (commands that run commands).
constexpr int kMaxLineDepth = 64;

/// The customer fields of an error report.
struct Customer {
  std::string full_name, mail, company, comments;
};

class CZShell {
 public:
  /// Builds the command set, then presets the variables and aliases.
  CZShell();
  ~CZShell();
  CZShell(const CZShell&) = delete;
  CZShell& operator=(const CZShell&) = delete;

  void SetVariable(const std::string& name, const std::string& value);
  /// The value; "" for a name that is not set.
  std::string GetVariable(const std::string& name) const;
  bool HasVariable(const std::string& name) const;
  void RemoveVariable(const std::string& name);
  const NameMap& variables() const { return variables_; }

  void SetAlias(const std::string& alias, const std::string& command);
  std::string GetAlias(const std::string& alias) const;
  void RemoveAlias(const std::string& alias);
  const NameMap& aliases() const { return aliases_; }

  CZCommandSet& commands() { return *commands_; }
  /// The command for a name or an alias; the fallback command for anything else.
  CZCommand* FindCommand(const std::string& name);

  /// Runs a line of commands joined by "\"; stops at the first failure and returns it.
  HRESULT RunLine(const std::string& line, bool interactive);
  /// Parses, checks and runs one command. Syntax errors and skipped commands give S_OK.
  HRESULT ExecuteCommand(const std::string& piece, bool interactive);
  /// Writes the prompt and reads one line. S_FALSE at the end of the input (line empty). A line
  /// longer than kMaxLineBytes is refused with an error (*too_long set, line empty).
  HRESULT ReadCommandLine(std::string* line, bool* too_long);
  /// Runs first_line, then lines read until EXIT or the end of the input.
  HRESULT Run(const std::string& first_line);

  /// True when a workspace is held; otherwise, when verbose, says how to connect.
  bool IsConnected(bool verbose) const;
  /// The held workspace with a new reference (null when not connected); always S_OK.
  HRESULT GetWorkspace(IZWorkspace** workspace) const;
  /// Holds workspace as the connection's and makes the root folder its current folder.
  HRESULT SetWorkspace(IZWorkspace* workspace);
  /// Flushes or asks about changes not flushed yet, then closes and releases the workspace.
  HRESULT CloseWorkspace();
  /// Counts an update and flushes when FLUSH_SKIP says so; forced flushes at once.
  HRESULT FlushIfDue(bool forced);
  /// The folders a file name is looked for in: the current folder, the program's folder and
  /// the folders of variable (";"-separated; none when variable is null).
  std::vector<std::string> FileSearchFolders(const char* variable) const;
  /// Finds name in the current folder, the program's folder and the folders of variable.
  HRESULT ResolveFilePath(const std::string& name, std::string* path, const char* variable) const;
  /// The object an argument names: "." (the current folder), ".." (its parent; the root stays
  /// the root), an identifier text (32 hexadecimal digits) or a type key, else a path relative
  /// to the current folder, read with the fields of mask (0: the server's default). A ".."
  /// inside a path steps to the parent and never climbs above the root.
  HRESULT ResolveObject(const std::string& text, IZObject** object, ULONG mask = 0) const;
  /// The object of an identifier text or a type key: from the cache, else read by a query;
  /// 0xC0400026 when the knowledge base holds no such object.
  /// mask: parts to read with the object (0: the cached object will do).
  HRESULT ResolveObjectById(const std::string& text, IZObject** object, ULONG mask = 0) const;
  /// The workspace's system object "Current".
  HRESULT GetCurrentFolder(IZObject** folder) const;
  /// Makes folder the workspace's system object "Current".
  HRESULT SetCurrentFolder(IZObject* folder) const;
  /// The read options the variables CLIENT_CACHED and CLIENT_INDEXED give.
  ZReadOptions GetReadOptions() const;

  /// Shows a failure of a line and reports it as SEND_REPORT says; the program's exit status
  /// then tells of a failure when no terminal runs it.
  void ReportError(HRESULT code);
  /// Prints the error of code with its nested causes (the thread's error information, or the
  /// code's own text), then sends a report when report_mode is "auto" or, answered yes, "ask".
  void ShowError(HRESULT code, const std::string* report_mode = nullptr, const Customer* customer = nullptr,
                 const std::string* last_command = nullptr);

  /// Asks a yes-or-no question and reads one key with echo.
  int AskKey(const char* question);

  void RequestExit() { exit_requested_ = true; }
  bool exit_requested() const { return exit_requested_; }
  /// True when standard input is a terminal.
  bool terminal() const { return terminal_; }
  bool failed() const { return failed_; }
  /// The script nesting level (0 outside scripts).
  int& script_depth() { return script_depth_; }
  /// The password masked in a line kept or shown (see secrets.h).
  std::string Masked(const std::string& line) const;

 private:
  HRESULT SendErrorReport(HRESULT code, IUnknown* errors, const Customer& customer,
                          const std::string& last_command);
  HRESULT FlushNow();

  std::unique_ptr<CZCommandSet> commands_;
  NameMap variables_;
  NameMap aliases_;
  ComPtr<IZWorkspace> workspace_;
  bool exit_requested_ = false;
  bool terminal_ = false;
  bool failed_ = false;
  int script_depth_ = 0;
  int line_depth_ = 0;
};

/// Expands the prompt codes of text ("$P$G") into *out: connected, the workspace's state and
/// current folder. E_INVALIDARG for a code that is not one.
HRESULT ExpandPrompt(IZWorkspace* workspace, const std::string& text, std::string* out);

}  // namespace zelvo::shell
