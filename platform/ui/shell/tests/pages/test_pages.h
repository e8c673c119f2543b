// A page library for the property sheet host's tests. ZTestPages adds one page, "Contenido",
// to the sheet of a ".ztp" file (type "ZTest.PageFile"): an edit holding the file's text, whose
// change enables Apply and whose Apply writes the edit's text over the file. ZTestRefusingPages,
// registered for ".zno" (type "ZTest.Refused"), refuses every file in Initialize.
//
// When ZTESTPAGES_SCRIPT is set, AddPages also answers the sheet as a responder would, and
// prints what it saw on standard output ("sheet: <caption>", "page: <text shown>",
// "apply: on|off" after typing):
//   "apply": types ZTESTPAGES_TEXT, presses Apply, then Cancel;
//   "ok": types it and presses OK;  "cancel": types it and presses Cancel.
// With ZTESTPAGES_PNG set, the sheet's picture is written there before anything is typed.
#pragma once

#include "platform/com/guid.h"

constexpr CLSID CLSID_ZTestPages = MakeGuid("9BFFC08E-6B46-4414-95A0-6BA05F4F0D88");
constexpr CLSID CLSID_ZTestRefusingPages = MakeGuid("BE900FF1-27FF-43A5-88DB-817E764B706B");

constexpr int kTestPageEdit = 101;
