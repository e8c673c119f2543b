// The ZIMPORT library: the transfer managers and the plug-ins of their own, created by class
// identifier.
#include "interfaces/zimport/zimport.h"
#include "platform/com/class_table.h"
#include "transfer/src/import_files.h"
#include "transfer/src/kb_import.h"
#include "transfer/src/transfer_manager.h"

namespace {

using namespace zelvo::zimport;

// A class's row: "ZIMPORT.<name>.1" and "ZIMPORT.<name>", "<name> Class", Apartment,
// Programmable and the library's TypeLib.
constexpr ClassEntry ImportRow(const CLSID* clsid, const char16_t* prog_id, const char16_t* independent,
                               const char16_t* text, HRESULT (*create)(IUnknown*, REFIID, void**)) {
  return ClassEntry{.clsid = clsid,
                    .prog_id = prog_id,
                    .version_independent_prog_id = independent,
                    .description = text,
                    .threading_model = u"Apartment",
                    .create = create,
                    .type_lib = &LIBID_ZIMPORTLib};
}

constexpr ClassEntry kClasses[] = {
    ImportRow(&CLSID_ZImport, u"ZIMPORT.ZImport.1", u"ZIMPORT.ZImport", u"ZImport Class", &CreateImport),
    ImportRow(&CLSID_ZExport, u"ZIMPORT.ZExport.1", u"ZIMPORT.ZExport", u"ZExport Class", &CreateExport),
    ImportRow(&CLSID_ZImportFiles, u"ZIMPORT.ZImportFiles.1", u"ZIMPORT.ZImportFiles", u"ZImportFiles Class",
              &CreateImportFiles),
    ImportRow(&CLSID_ZImportKnowledgeBase, u"ZIMPORT.ZImportKnowledgeBase.1", u"ZIMPORT.ZImportKnowledgeBase",
              u"ZImportKnowledgeBase Class", &CreateImportKnowledgeBase),
};

}  // namespace

ZELVO_DEFINE_MODULE(kClasses)
