// Classes the platform serves itself (as the system's own libraries do on the original
// platform), found before the registry is asked.
#pragma once

#include "platform/com/unknown.h"

/// The class factory of a built-in class; CLASS_E_CLASSNOTAVAILABLE when clsid is not one.
HRESULT BuiltinGetClassObject(REFCLSID clsid, REFIID riid, void** out);

struct ClassEntry;
/// The built-in table row that serves clsid (the row CoGetClassObject would use), or null.
const ClassEntry* BuiltinFindClass(REFCLSID clsid);
