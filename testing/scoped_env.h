// Sets or clears an environment variable for the life of a scope, restoring it afterwards.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace zelvo::testing {

class ScopedEnv {
 public:
  /// A null value clears the variable.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ScopedEnv(const char* name, const std::string& value) : ScopedEnv(name, value.c_str()) {}
  ~ScopedEnv() {
    if (old_)
      setenv(name_.c_str(), old_->c_str(), 1);
    else
      unsetenv(name_.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

/// Pins the process locale (LC_ALL and LANG: numbers, dates) for the life of the scope.
class ScopedLocale {
 public:
  explicit ScopedLocale(const char* name) : all_("LC_ALL", name), lang_("LANG", name) {}

 private:
  ScopedEnv all_;
  ScopedEnv lang_;
};

}  // namespace zelvo::testing
