// The listing commands: each reads a collection of objects (or a property bag), and the base
// prints it with the columns of -f, one line per object or wide.
#pragma once

#include "interfaces/zcommon/zobject.h"
#include "interfaces/zcommon/zobjects.h"
#include "interfaces/zcommon/zproperties.h"
#include "shell/src/command.h"

namespace zelvo::shell {

class CZCommandRead : public CZCommand {
 public:
  using CZCommand::CZCommand;
  HRESULT Execute(CZShell& shell) final;
  /// The collection of the line last parsed, for commands that run a line per object.
  HRESULT ReadObjectsOf(CZShell& shell, IZObjects** objects);

 protected:
  /// The collection to list (null: nothing more is printed) and the object whose fields
  /// names turn -f into a mask.
  virtual HRESULT ReadObjects(CZShell& shell, IZObject** format_object, IZObjects** objects) = 0;
  /// DIR, HISTORY and READDIAGRAM: the diagram of the argument at index (or of the current
  /// folder) read with options.
  HRESULT ReadFolderDiagram(CZShell& shell, const std::string& diagram, size_t index, int options,
                            IZObject** format_object, IZObjects** objects);
};

class CZCommandProperties : public CZCommand {
 public:
  using CZCommand::CZCommand;
  HRESULT Execute(CZShell& shell) override;

 protected:
  virtual HRESULT ReadProperties(CZShell& shell, IZObjectProperties** properties) = 0;
};

#define ZCLI_READ_COMMAND(class_name)                                                             \
  class class_name final : public CZCommandRead {                                                \
   public:                                                                                       \
    using CZCommandRead::CZCommandRead;                                                          \
                                                                                                 \
   protected:                                                                                    \
    HRESULT ReadObjects(CZShell& shell, IZObject** format_object, IZObjects** objects) override; \
  };

ZCLI_READ_COMMAND(CZCmdDir)
ZCLI_READ_COMMAND(CZCmdHistory)
ZCLI_READ_COMMAND(CZCmdReadDiagram)
ZCLI_READ_COMMAND(CZCmdRead)
ZCLI_READ_COMMAND(CZCmdSearch)
ZCLI_READ_COMMAND(CZCmdCatalog)

#undef ZCLI_READ_COMMAND

class CZCmdSysProperties final : public CZCommandProperties {
 public:
  using CZCommandProperties::CZCommandProperties;

 protected:
  HRESULT ReadProperties(CZShell& shell, IZObjectProperties** properties) override;
};

}  // namespace zelvo::shell
