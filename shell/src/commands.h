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

#undef ZCLI_COMMAND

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
