// ZCONTROLLib: the type library of the dialog library, its identifier and the classes that no
// dialog interface header declares (the settings dialog, the property pages, the text document
// control). Each dialog's own class identifier is in its interface's header.
#pragma once

#include "interfaces/zcontrol/zapply_dialog.h"
#include "interfaces/zcontrol/zdialog.h"
#include "interfaces/zcontrol/zformat_dialog.h"
#include "interfaces/zcontrol/zlogin_dialog.h"
#include "interfaces/zcontrol/zobjects_dialog.h"
#include "interfaces/zcontrol/zorder_dialog.h"
#include "interfaces/zcontrol/zproperty_object.h"
#include "interfaces/zcontrol/zproperty_sheet.h"
#include "interfaces/zcontrol/zsearch_dialog.h"

/// Version 1.0, "Zelvo Controls 1.0": written as TypeLib of every class the library registers.
constexpr GUID LIBID_ZCONTROLLib = MakeGuid("DF0474F4-AF81-4C0F-BC99-E1D57C96D82D");

/// The settings dialog answers IZDialog only; DialogTitle is its property frame's caption.
constexpr CLSID CLSID_ZSettingsDialog = MakeGuid("AF7F5479-ED5B-4CE0-8141-5E048ECB867F");
/// The text document control (an embeddable control).
constexpr CLSID CLSID_ZTextDocument = MakeGuid("0914385F-AF7A-4206-A357-AE9825993CE9");

// The property pages (IPropertyPage), which the property sheet offers.
constexpr CLSID CLSID_ZGeneralPage = MakeGuid("1AADCF77-5B4B-49CD-A92F-D29A3C1D6C8C");
constexpr CLSID CLSID_ZAdvancedPage = MakeGuid("BADE3A2F-18D5-4f41-B173-0303BCB63B40");
constexpr CLSID CLSID_ZAttributePage = MakeGuid("42C65CDA-0060-4def-B73D-5DEAD5ED94B3");
constexpr CLSID CLSID_ZColorPage = MakeGuid("E4F78581-3584-404E-823A-862D0558C878");
constexpr CLSID CLSID_ZFontPage = MakeGuid("606346cc-170f-41b1-b565-6e7389a557c9");
constexpr CLSID CLSID_ZFlowPage = MakeGuid("BF761ED9-F7B4-41FF-A63C-DC12C50192BD");
constexpr CLSID CLSID_ZAuditPage = MakeGuid("AAF0EEC6-D698-4bf1-B97E-5BD229C47048");
constexpr CLSID CLSID_ZShortcutPage = MakeGuid("ED4FFDBB-88AA-44dc-879A-6BF15BBD4093");
