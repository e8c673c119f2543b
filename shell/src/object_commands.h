// The current folder and the commands that create, change, move, delete and show single
// objects and their properties.
#pragma once

#include "shell/src/command.h"
#include "shell/src/read_commands.h"

namespace zelvo::shell {

#define ZCLI_OBJECT_COMMAND(class_name)       \
  class class_name final : public CZCommand { \
   public:                                    \
    using CZCommand::CZCommand;               \
    HRESULT Execute(CZShell& shell) override; \
  };

ZCLI_OBJECT_COMMAND(CZCmdAttributes)
ZCLI_OBJECT_COMMAND(CZCmdChdir)
ZCLI_OBJECT_COMMAND(CZCmdChsysdir)
ZCLI_OBJECT_COMMAND(CZCmdCopyField)
ZCLI_OBJECT_COMMAND(CZCmdCreate)
ZCLI_OBJECT_COMMAND(CZCmdDelete)
ZCLI_OBJECT_COMMAND(CZCmdDestroy)
ZCLI_OBJECT_COMMAND(CZCmdMkdir)
ZCLI_OBJECT_COMMAND(CZCmdMove)
ZCLI_OBJECT_COMMAND(CZCmdObjectAudit)
ZCLI_OBJECT_COMMAND(CZCmdObjectInfo)
ZCLI_OBJECT_COMMAND(CZCmdRename)
ZCLI_OBJECT_COMMAND(CZCmdRestore)
ZCLI_OBJECT_COMMAND(CZCmdType)
ZCLI_OBJECT_COMMAND(CZCmdUpdate)
ZCLI_OBJECT_COMMAND(CZCmdZPersist)

#undef ZCLI_OBJECT_COMMAND

/// PROPERTIES and CONFIG: list a property bag, or set or delete one property of it.
class CZCmdProperties final : public CZCommandProperties {
 public:
  using CZCommandProperties::CZCommandProperties;
  HRESULT Execute(CZShell& shell) override;

 protected:
  HRESULT ReadProperties(CZShell& shell, IZObjectProperties** properties) override;
};

class CZCmdConfig final : public CZCommandProperties {
 public:
  using CZCommandProperties::CZCommandProperties;
  HRESULT Execute(CZShell& shell) override;

 protected:
  HRESULT ReadProperties(CZShell& shell, IZObjectProperties** properties) override;
};

}  // namespace zelvo::shell
