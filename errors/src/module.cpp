// The ZERROR library: one registered class, ZErrors (no program identifier, no type library).
#include "errors/src/errors_collection.h"
#include "platform/com/class_table.h"

namespace {

constexpr ClassEntry kClasses[] = {
    {.clsid = &CLSID_ZErrors,
     .description = u"Zelvo Errors Class",
     .threading_model = u"Both",
     .create = &CZErrors::CreateObject,
     .programmable = true},
};

}  // namespace

ZELVO_DEFINE_MODULE(kClasses)
