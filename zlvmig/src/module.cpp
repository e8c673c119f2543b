// The ZLVMIG library: the converter of previous-generation manuals, an import plug-in of
// ZIMPORTLib, and the debug log its runs write to.
#include "interfaces/zimport/zimport.h"
#include "platform/com/class_table.h"
#include "zlvmig/src/zlv_convert.h"

namespace {

using namespace zelvo::zlvmig;

constexpr ClassEntry kClasses[] = {
    {.clsid = &CLSID_ZZLVConvert,
     .prog_id = kConvertProgId,
     .version_independent_prog_id = u"ZLVMIG.ZZLVConvert",
     .description = u"ZZLVConvert Class",
     .threading_model = u"Apartment",
     .create = &CreateZLVConvert,
     .type_lib = &LIBID_ZIMPORTLib},
    {.clsid = &CLSID_ZLVDebugLog,
     .prog_id = u"ZLVMIG.ZLVDebugLog.1",
     .version_independent_prog_id = u"ZLVMIG.ZLVDebugLog",
     .description = u"ZLVDebugLog Class",
     .threading_model = u"Apartment",
     .create = &CreateZLVDebugLog},
};

}  // namespace

ZELVO_DEFINE_MODULE(kClasses)
