// The ZCONTROL library: the dialogs and property pages every client creates by class
// identifier. A class joins the table when it is built; until then it stays unregistered.
#include "interfaces/zcontrol/zcontrol.h"
#include "platform/com/class_table.h"
#include "dialogs/src/apply_dialog.h"
#include "dialogs/src/error_dialog.h"
#include "dialogs/src/format_dialog.h"
#include "dialogs/src/login_dialog.h"
#include "dialogs/src/order_dialog.h"
#include "dialogs/src/objects_dialog.h"
#include "dialogs/src/text_document.h"
#include "dialogs/src/search_dialog.h"
#include "dialogs/src/advanced_page.h"
#include "dialogs/src/attribute_page.h"
#include "dialogs/src/audit_page.h"
#include "dialogs/src/error_dialog.h"
#include "dialogs/src/general_page.h"
#include "dialogs/src/login_dialog.h"
#include "dialogs/src/property_sheet.h"
#include "dialogs/src/shortcut_page.h"
#include "dialogs/src/color_font_pages.h"
#include "dialogs/src/flow_page.h"
#include "dialogs/src/settings_dialog.h"

namespace {

using namespace zelvo::zcontrol;

// A dialog's row: "ZCONTROL.<name>.1" and "ZCONTROL.<name>", "<name> Class", Apartment,
// Programmable and the library's TypeLib.
constexpr ClassEntry DialogRow(const CLSID* clsid, const char16_t* prog_id, const char16_t* independent,
                               const char16_t* text, HRESULT (*create)(IUnknown*, REFIID, void**)) {
  // Fills in what the ordinary rows share, the Apartment threading model and the library's type
  // library, so that a row states just its identifier, names, description and factory. Identifiers
  // are held by address, not by value, which lets the row be a constant expression. Fields not
  // named here, such as extra_values, keep the defaults of ClassEntry; a class that needs them, or
  // that must leave some of these out, is written as a ClassEntry of its own in the table.
  return ClassEntry{.clsid = clsid,
                    .prog_id = prog_id,
                    .version_independent_prog_id = independent,
                    .description = text,
                    .threading_model = u"Apartment",
                    .create = create,
                    .type_lib = &LIBID_ZCONTROLLib};
}

// Each row ties a class identifier to the function that creates the class, and those functions
// share one signature: outer object, requested interface, result. To add a class, include its
// header and add a row whose identifier, both program names and factory all belong to it; the
// compiler cannot notice a factory paired with the wrong identifier, since the types match. Two
// rows do not use DialogRow: the text document, which adds its own extra_values, and the settings
// page, which has no program names and no type library and so cannot be looked up by name.
constexpr ClassEntry kClasses[] = {
    DialogRow(&CLSID_ZLoginDialog, u"ZCONTROL.ZLoginDialog.1", u"ZCONTROL.ZLoginDialog", u"ZLoginDialog Class",
              &CreateLoginDialog),
    DialogRow(&CLSID_ZErrorDialog, u"ZCONTROL.ZErrorDialog.1", u"ZCONTROL.ZErrorDialog", u"ZErrorDialog Class",
              &CreateErrorDialog),
    DialogRow(&CLSID_ZApplyDialog, u"ZCONTROL.ZApplyDialog.1", u"ZCONTROL.ZApplyDialog", u"ZApplyDialog Class",
              &CreateApplyDialog),
    DialogRow(&CLSID_ZFormatDialog, u"ZCONTROL.ZFormatDialog.1", u"ZCONTROL.ZFormatDialog", u"ZFormatDialog Class",
              &CreateFormatDialog),
    DialogRow(&CLSID_ZOrderDialog, u"ZCONTROL.ZOrderDialog.1", u"ZCONTROL.ZOrderDialog", u"ZOrderDialog Class",
              &CreateOrderDialog),
    DialogRow(&CLSID_ZObjectsDialog, u"ZCONTROL.ZObjectsDialog.1", u"ZCONTROL.ZObjectsDialog",
              u"ZObjectsDialog Class", &CreateObjectsDialog),
    ClassEntry{.clsid = &CLSID_ZTextDocument,
               .prog_id = u"ZCONTROL.ZTextDocument.1",
               .version_independent_prog_id = u"ZCONTROL.ZTextDocument",
               .description = u"ZTextDocument Class",
               .threading_model = u"Apartment",
               .create = &CreateTextDocument,
               .type_lib = &LIBID_ZCONTROLLib,
               .extra_values = kTextDocumentControlKeys},
    DialogRow(&CLSID_ZSearchDialog, u"ZCONTROL.ZSearchDialog.1", u"ZCONTROL.ZSearchDialog", u"ZSearchDialog Class",
              &CreateSearchDialog),
    DialogRow(&CLSID_ZPropertySheet, u"ZCONTROL.ZPropertySheet.1", u"ZCONTROL.ZPropertySheet",
              u"ZPropertySheet Class", &CreatePropertySheet),
    DialogRow(&CLSID_ZGeneralPage, u"ZCONTROL.ZGeneralPage.1", u"ZCONTROL.ZGeneralPage", u"ZGeneralPage Class",
              &CreateGeneralPage),
    DialogRow(&CLSID_ZAdvancedPage, u"ZCONTROL.ZAdvancedPage.1", u"ZCONTROL.ZAdvancedPage", u"ZAdvancedPage Class",
              &CreateAdvancedPage),
    DialogRow(&CLSID_ZAttributePage, u"ZCONTROL.ZAttributePage.1", u"ZCONTROL.ZAttributePage",
              u"ZAttributePage Class", &CreateAttributePage),
    DialogRow(&CLSID_ZAuditPage, u"ZCONTROL.ZAuditPage.1", u"ZCONTROL.ZAuditPage", u"ZAuditPage Class",
              &CreateAuditPage),
    DialogRow(&CLSID_ZShortcutPage, u"ZCONTROL.ZShortcutPage.1", u"ZCONTROL.ZShortcutPage",
              u"ZShortcutPage Class", &CreateShortcutPage),
    DialogRow(&CLSID_ZColorPage, u"ZCONTROL.ZColorPage.1", u"ZCONTROL.ZColorPage", u"ZColorPage Class",
              &CreateColorPage),
    DialogRow(&CLSID_ZFontPage, u"ZCONTROL.ZFontPage.1", u"ZCONTROL.ZFontPage", u"ZFontPage Class",
              &CreateFontPage),
    DialogRow(&CLSID_ZFlowPage, u"ZCONTROL.ZFlowPage.1", u"ZCONTROL.ZFlowPage", u"ZFlowPage Class",
              &CreateFlowPage),
    DialogRow(&CLSID_ZSettingsDialog, u"ZCONTROL.ZSettingsDialog.1", u"ZCONTROL.ZSettingsDialog",
              u"ZSettingsDialog Class", &CreateSettingsDialog),
    // The settings page is created by the property frame only, by class identifier.
    ClassEntry{.clsid = &CLSID_ZSettingsPage,
               .description = u"ZSettingsPage Class",
               .threading_model = u"Apartment",
               .create = &CreateSettingsPage},
};

}  // namespace

// Hands the table to the module macro. It stands in this source because kClasses has internal
// linkage and cannot be named from another one, and after the table because the array must be
// complete here. It is used at global scope, where names of the unnamed namespace are still
// visible without qualification.
ZELVO_DEFINE_MODULE(kClasses)
