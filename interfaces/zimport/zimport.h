// ZIMPORTLib, "ZELVO Import 1.0": the type library of the transfer managers and their plug-ins.
// Its four interfaces are IUnknown-based (none is dual, so none has a dispatch table); records
// travel as ZPERSIST pointers and identifiers as 16-byte ZID values.
#pragma once

#include "interfaces/zimport/zexternal_export.h"
#include "interfaces/zimport/zexternal_import.h"
#include "interfaces/zimport/ztransfer.h"

constexpr GUID LIBID_ZIMPORTLib = MakeGuid("5C9436C6-4CA0-4F63-9601-9A697405100A");

/// The plug-in that imports another knowledge base (a copy of objects between two servers).
constexpr CLSID CLSID_ZImportKnowledgeBase = MakeGuid("56D9E2E3-8C4D-4102-9080-63FD27AE1B6C");
