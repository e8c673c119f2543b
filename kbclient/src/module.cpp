// The ZIO library: the knowledge base client. Its one creatable class is ZKnowledgeBase; the
// connection, proxies and server access objects are made only inside the library.
#include "kbclient/src/knowledge_base.h"
#include "platform/com/class_table.h"

namespace {

constexpr ClassEntry kClasses[] = {
    {.clsid = &CLSID_ZKnowledgeBase,
     .prog_id = u"ZIO.ZKnowledgeBase.1",
     .version_independent_prog_id = u"ZIO.ZKnowledgeBase",
     .description = u"ZKnowledgeBase Class",
     .threading_model = u"Both",
     .create = &zelvo::zio::CZKnowledgeBase::CreateObject,
     .type_lib = &LIBID_ZIOLib},
};

}  // namespace

ZELVO_DEFINE_MODULE(kClasses)
