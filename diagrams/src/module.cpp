// The ZDIAGRAM library: the live diagram types over the knowledge base. The table lists the
// diagram classes the library serves and registers.
#include "platform/com/class_table.h"

namespace {

constexpr std::span<const ClassEntry> kClasses{};

}  // namespace

ZELVO_DEFINE_MODULE(kClasses)
