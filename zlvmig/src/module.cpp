// The ZLVMIG library: the converter of previous-generation manuals. Its classes join the table
// as they are built.
#include <span>

#include "platform/com/class_table.h"

namespace {

constexpr std::span<const ClassEntry> kClasses{};

}  // namespace

ZELVO_DEFINE_MODULE(kClasses)
