// A probe for the tests that run zpropsheet as a process: a property sheet handler that the
// tests name for ".zkb" beside the knowledge base page (under the extension's own key, so it
// follows the page). It adds no page; when ZKBPPSPROBE_SCRIPT is set, its AddPages answers the sheet whose
// caption is ZKBPPSPROBE_CAPTION as a responder would once it is shown, and prints on standard
// output what the page showed, one "name: value" line each:
//   server, timeout, method (the list's text), proxy ("checked"/"unchecked", "enabled"/
//   "disabled"), enabled (the enabled buttons among 218, 217, 214, 216), apply ("on"/"off").
// With ZKBPPSPROBE_PNG set, the sheet's picture is written there first. The script "cancel"
// presses Cancel, "ok" presses OK.
#pragma once

#include "platform/com/guid.h"

constexpr CLSID CLSID_ZKbSheetProbe = MakeGuid("5E0C7A42-1B9D-4F3A-8C61-2D7E90B4A1F5");
