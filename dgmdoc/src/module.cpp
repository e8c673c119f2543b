// The ZXMLDGM library: the plain diagram model and the XML diagram document.
#include "dgmdoc/src/dgm_objects.h"
#include "dgmdoc/src/xml_dgm.h"
#include "dgmdoc/src/xml_table.h"
#include "platform/com/class_table.h"

namespace {

// Lists the three classes this library offers to COM and hands the table to the module macro. Each
// row ties a CLSID and its ProgIDs to the static CreateObject that makes the instance; the
// versioned ProgID is the version-independent one with ".1" added.
constexpr ClassEntry kClasses[] = {
    {.clsid = &CLSID_ZXMLDGM,
     .prog_id = u"ZXMLDGM.ZXMLDGM.1",
     .version_independent_prog_id = u"ZXMLDGM.ZXMLDGM",
     .description = u"Zelvo ZXMLDGM Class",
     .threading_model = u"Apartment",
     .create = &CZXMLDGM::CreateObject,
     .type_lib = &LIBID_ZXMLDGMLib},
    {.clsid = &CLSID_ZDgmObjects,
     .prog_id = u"ZXMLDGM.ZDgmObjects.1",
     .version_independent_prog_id = u"ZXMLDGM.ZDgmObjects",
     .description = u"Zelvo ZDgmObjects Class",
     .threading_model = u"Apartment",
     .create = &CZDgmObjects::CreateObject,
     .type_lib = &LIBID_ZXMLDGMLib},
    {.clsid = &CLSID_ZXMLTable,
     .prog_id = u"ZXMLDGM.ZXMLTable.1",
     .version_independent_prog_id = u"ZXMLDGM.ZXMLTable",
     .description = u"Zelvo ZXMLTable Class",
     .threading_model = u"Apartment",
     .create = &CZXMLTable::CreateObject,
     .type_lib = &LIBID_ZXMLDGMLib},
};

}  // namespace

// The macro takes the table by name, so kClasses has to be defined above it.
ZELVO_DEFINE_MODULE(kClasses)
