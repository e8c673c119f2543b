// The ZSECURITY library: one registered class, the security object "ZSecurity.Win2000".
#include "platform/com/class_table.h"
#include "security/src/security_object.h"

namespace {

constexpr ClassEntry kClasses[] = {
    {.clsid = &CLSID_ZSecurity,
     .prog_id = kZSecurityProgId,
     .description = u"Zelvo Security Class",
     .threading_model = u"Both",
     .create = &zelvo::security::CZSecurity::CreateObject},
};

}  // namespace

ZELVO_DEFINE_MODULE(kClasses)
