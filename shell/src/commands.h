// The command classes this build carries. Each takes its row of the command table.
#pragma once

#include "shell/src/command.h"

namespace zelvo::shell {

#define ZCLI_COMMAND(class_name)              \
  class class_name final : public CZCommand { \
   public:                                    \
    using CZCommand::CZCommand;               \
    HRESULT Execute(CZShell& shell) override; \
  };

// Connection and knowledge base commands.
ZCLI_COMMAND(CZCmdAbort)
ZCLI_COMMAND(CZCmdApply)
ZCLI_COMMAND(CZCmdCache)
ZCLI_COMMAND(CZCmdClose)
ZCLI_COMMAND(CZCmdConnect)
ZCLI_COMMAND(CZCmdFlush)
ZCLI_COMMAND(CZCmdMaintenance)
ZCLI_COMMAND(CZCmdServiceStatus)
ZCLI_COMMAND(CZCmdUpgrade)
ZCLI_COMMAND(CZCmdUser)
ZCLI_COMMAND(CZCmdVer)
ZCLI_COMMAND(CZCmdWorkspace)

// Console commands.
ZCLI_COMMAND(CZCmdAlias)
ZCLI_COMMAND(CZCmdExit)
ZCLI_COMMAND(CZCmdHelp)
ZCLI_COMMAND(CZCmdPrompt)
ZCLI_COMMAND(CZCmdScript)
ZCLI_COMMAND(CZCmdSet)

// Control flow, input and system commands.
ZCLI_COMMAND(CZCmdClear)
ZCLI_COMMAND(CZCmdFor)
ZCLI_COMMAND(CZCmdForEach)
ZCLI_COMMAND(CZCmdInput)
ZCLI_COMMAND(CZCmdPause)
ZCLI_COMMAND(CZCmdSleep)

// Access control and text encryption.
ZCLI_COMMAND(CZCmdCacls)
ZCLI_COMMAND(CZCmdEncrypt)

#undef ZCLI_COMMAND

/// The condition of IF and WHILE: "a<b", "a=b", "a!=b", ... compared as integers when both sides
/// are integers, otherwise as texts without regard to case; a text without an operator is true
/// unless it is "0". An operator that is none prints so and gives false.
bool EvaluateCondition(const std::string& condition);

/// IF: a condition may begin with a negative number ("-5<3").
class CZCmdIf final : public CZCommand {
 public:
  using CZCommand::CZCommand;
  HRESULT Execute(CZShell& shell) override;
  bool Parse(const std::string& line, CZShell& shell) override;
};

/// WHILE: keeps its condition as typed, so that every test sees the variables' current values.
class CZCmdWhile final : public CZCommand {
 public:
  using CZCommand::CZCommand;
  HRESULT Execute(CZShell& shell) override;
  bool Parse(const std::string& line, CZShell& shell) override;

 private:
  std::string condition_;
};

/// SYSTEM: the text after the name goes to the system shell as typed.
class CZCmdSystem final : public CZCommand {
 public:
  using CZCommand::CZCommand;
  HRESULT Execute(CZShell& shell) override;
  bool Parse(const std::string& line, CZShell& shell) override;
  bool IsHelpRequested() const override;

 private:
  std::string text_;
};

/// ECHO: parsed and expanded, not checked, so any number of words is accepted.
class CZCmdEcho final : public CZCommand {
 public:
  using CZCommand::CZCommand;
  HRESULT Execute(CZShell& shell) override;
  bool Parse(const std::string& line, CZShell& shell) override;
};

/// REM: parsed only; does nothing.
class CZCmdRem final : public CZCommand {
 public:
  using CZCommand::CZCommand;
  bool Parse(const std::string& line, CZShell& shell) override;
};

}  // namespace zelvo::shell
