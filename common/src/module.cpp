// The class table of ZCOMMON and its module entry points.
#include "common/src/classes.h"
#include "interfaces/zcommon/zfactory.h"
#include "interfaces/zcommon/zparameters.h"
#include "interfaces/zcommon/zproperties.h"
#include "interfaces/zcommon/zql.h"
#include "platform/com/class_table.h"

namespace {

// One row per class the library serves; rows with registered = false are created only by
// other classes of the library.
const ClassEntry kClasses[] = {
    // Rows are added with their classes.
    {&CLSID_ZProperties, u"ZCOMMON.ZProperties.1", u"ZCOMMON.ZProperties", u"Zelvo ZProperties Class",
     u"Apartment", &CreateZProperties, &LIBID_ZCOMMONLib},
    {&CLSID_ZObjectProperties, u"ZCOMMON.ZObjectProperties.1", u"ZCOMMON.ZObjectProperties",
     u"Zelvo ZObjectProperties Class", u"Both", &CreateZObjectProperties, &LIBID_ZCOMMONLib},
    {&CLSID_ZParameters, u"ZCOMMON.ZParameters.1", u"ZCOMMON.ZParameters", u"Zelvo ZParameters Class",
     u"Apartment", &CreateZParameters, &LIBID_ZCOMMONLib},
    {&CLSID_ZQL, u"ZCOMMON.ZQL.1", u"ZCOMMON.ZQL", u"Zelvo ZQL Class", u"Apartment", &CreateZQL,
     &LIBID_ZCOMMONLib},
    {&CLSID_ZObjects, u"ZCOMMON.ZObjects.1", u"ZCOMMON.ZObjects", u"Zelvo ZObjects Class", u"Free",
     &CreateZObjects, &LIBID_ZCOMMONLib},
    {&CLSID_ZObjectsNoIndex, u"ZCOMMON.ZObjectsNoIndex.1", u"ZCOMMON.ZObjectsNoIndex",
     u"Zelvo ZObjectsNoIndex Class", u"Free", &CreateZObjectsNoIndex, &LIBID_ZCOMMONLib},
    {&CLSID_ZObjectFactory, u"ZCOMMON.ZObjectFactory.1", u"ZCOMMON.ZObjectFactory",
     u"Zelvo ZObjectFactory Class", u"Both", &CreateZObjectFactory, &LIBID_ZCOMMONLib},
};

}  // namespace

ZELVO_DEFINE_MODULE(kClasses)
