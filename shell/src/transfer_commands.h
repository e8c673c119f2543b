// The commands that hand work to other libraries: IMPORT (the import manager and the files
// plug-in), XMLDIAGRAM and XMLTRANSFORM (the diagram library and the platform's DOM and XSLT)
// and EXECUTE (a stored procedure on the server).
#pragma once

#include "shell/src/command.h"

namespace zelvo::shell {

#define ZCLI_TRANSFER_COMMAND(class_name)     \
  class class_name final : public CZCommand { \
   public:                                    \
    using CZCommand::CZCommand;               \
    HRESULT Execute(CZShell& shell) override; \
  };

/// IMPORT file_path [-c:class]: imports a file or a folder tree, found along PATH_IMPORT, under
/// the current folder; objects whose class no second extension names get -c's class (".dc"
/// without it).
ZCLI_TRANSFER_COMMAND(CZCmdImport)

/// EXECUTE sp_name [params]: runs a stored procedure of the server with the parameter text.
ZCLI_TRANSFER_COMMAND(CZCmdExecute)

/// XMLDIAGRAM diagram [object] [-e:encoding] [-p]: builds the diagram of that type from the
/// object (the current folder without one) through the class's diagram and prints the XML
/// document the diagram library saves; -p pauses after every 24 lines. -x is accepted and not
/// used.
ZCLI_TRANSFER_COMMAND(CZCmdXmlDiagram)

/// XMLTRANSFORM object [target] -x:xsl_file: applies the style sheet (found along PATH_XSL) to
/// the XML content of object and stores the result as the content of target (object itself
/// without one). The platform's XSLT reads no file and reaches no network.
ZCLI_TRANSFER_COMMAND(CZCmdXmlTransform)

#undef ZCLI_TRANSFER_COMMAND

}  // namespace zelvo::shell
