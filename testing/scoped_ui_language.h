// Sets the calling thread's interface language for the life of a scope
// (platform/sys/ui_language.h).
#pragma once

#include "platform/sys/ui_language.h"

namespace zelvo::testing {

/// The thread speaks language (0: the process's or the user's) until the scope ends; then it
/// has no language of its own again.
class ScopedThreadLanguage {
 public:
  explicit ScopedThreadLanguage(LANGID language) { SetThreadUILanguage(language); }
  ~ScopedThreadLanguage() { SetThreadUILanguage(0); }
  ScopedThreadLanguage(const ScopedThreadLanguage&) = delete;
  ScopedThreadLanguage& operator=(const ScopedThreadLanguage&) = delete;
};

}  // namespace zelvo::testing
