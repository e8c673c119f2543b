// The ZCTLDGM library: the seven view controls.
#include "interfaces/zctldgm/zctldgm.h"
#include "platform/com/class_table.h"

namespace {

constexpr ClassEntry kClasses[] = {
    {.clsid = &CLSID_ZViewDgmHierarchical, .registered = false},
};

}  // namespace

ZELVO_DEFINE_MODULE(kClasses)
