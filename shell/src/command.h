// The command framework: a command's syntax text parsed into a model, typed lines parsed the
// same way and checked against it, help, and the command objects every command derives from.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/hresult.h"

namespace zelvo::shell {

class CZShell;

/// A line cut into its parts (the syntax model of a command, or a typed line).
struct CZCommandLine {
  /// Each entry is the token's alternatives (split at "|"); in a typed line the first entry is
  /// the command name as typed.
  std::vector<std::vector<std::string>> parameters;
  /// Tokens written in square brackets.
  std::vector<std::vector<std::string>> optional_parameters;
  /// Switch letter (lower-cased) to the text after the first ":" of the token, if any.
  std::map<char, std::optional<std::string>> switches;
  std::map<char, std::optional<std::string>> optional_switches;

  /// Clears the parts and cuts text (null: a command without syntax) into them.
  void Parse(const char* text);
  /// Checks this typed line against model, printing the first fault found. The switch -h alone
  /// is always valid.
  bool Check(const CZCommandLine& model) const;
};

/// One row of the command table.
struct CommandInfo {
  const char* name;
  /// Null for a command that takes no arguments and no switches (but -h alone).
  const char* syntax;
  const char* description;
  /// Null for a command without help text of its own.
  const char* help;
};

class CZCommand {
 public:
  explicit CZCommand(const CommandInfo& info) : info_(info) {}
  virtual ~CZCommand() = default;
  CZCommand(const CZCommand&) = delete;
  CZCommand& operator=(const CZCommand&) = delete;

  /// Runs the command on the line last parsed. The base does nothing.
  virtual HRESULT Execute(CZShell& shell);
  const char* GetSyntax() const { return info_.syntax; }
  const char* GetDescription() const { return info_.description; }
  const char* name() const { return info_.name; }
  /// Prints the command's help text (nothing when it has none).
  virtual void PrintHelp() const;
  /// True when the parsed line holds the switch -h.
  virtual bool IsHelpRequested() const;
  /// Parses line, expands its variables and checks it against the syntax model.
  virtual bool Parse(const std::string& line, CZShell& shell);
  /// "Syntax: NAME syntax.\n" with the name as typed.
  void PrintSyntax() const;
  /// Parses the syntax text into the model.
  void Init();

 protected:
  /// The first alternative of argument n (1 = the first after the name), or "".
  std::string Param(size_t n) const;
  /// The number of arguments after the name.
  size_t ParamCount() const;
  bool HasSwitch(char letter) const;
  /// The value of a switch; "" when it is absent or has no value.
  std::string SwitchValue(char letter) const;
  /// The name as typed, upper-cased.
  std::string TypedName() const;
  /// Replaces arguments that begin with "$" and a set variable's name by its value.
  void ExpandVariables(const CZShell& shell);

  CommandInfo info_;
  CZCommandLine syntax_;
  CZCommandLine line_;
};

/// What a name that is no command and no alias finds.
class CZCmdBad final : public CZCommand {
 public:
  CZCmdBad();
  HRESULT Execute(CZShell& shell) override;
  bool IsHelpRequested() const override { return false; }
  bool Parse(const std::string& line, CZShell& shell) override;
};

/// A command of the table that this build does not carry yet: it checks its syntax and shows
/// its help like the others, and running it fails with a clear error.
class CZCmdNotAvailable final : public CZCommand {
 public:
  using CZCommand::CZCommand;
  HRESULT Execute(CZShell& shell) override;
};

/// argument with a leading variable reference ("$NAME" up to a character that ends names)
/// replaced by the variable's value; unchanged when it has none or the variable is empty.
std::string ExpandVariableReference(const std::string& argument, const CZShell& shell);

/// Attaches an error of the shell to the thread (source "ZCLI") and returns code.
HRESULT RaiseShellError(HRESULT code, const std::string& description);

/// Adds an error of the shell (source "ZCLI") after the causes already attached to the thread,
/// so that it is shown after them; without any, it is attached alone. Returns code.
HRESULT AppendShellError(HRESULT code, const std::string& description);

/// What a command or script that Ctrl-C interrupted fails with.
constexpr HRESULT kInterruptedCode = HRESULT_FROM_WIN32(ERROR_CANCELLED);
/// The failure of a command or script that Ctrl-C interrupted (with its error information).
HRESULT RaiseInterrupted();
/// The same after the causes already attached to the thread (what the command broken off
/// said of its own failure).
HRESULT AppendInterrupted();

}  // namespace zelvo::shell
