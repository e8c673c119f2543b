// The ZGRAPHIC library: the graphic elements of the views. It serves no class by itself yet:
// elements are made by the element factory, which the frames hand out.
#include <span>

#include "platform/com/class_table.h"

namespace {

constexpr std::span<const ClassEntry> kClasses{};

}  // namespace

ZELVO_DEFINE_MODULE(kClasses)
