// CZCommandSet: one object of every command, and the map from command names to them.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "shell/src/command.h"
#include "shell/src/shell_text.h"

namespace zelvo::shell {

class CZCommandSet {
 public:
  /// Makes every command of the table, parses its syntax, and enters its name.
  CZCommandSet();
  ~CZCommandSet();

  /// The command of that name (any case), or null.
  CZCommand* Find(const std::string& name) const;
  /// The fallback for names that are no command.
  CZCommand* bad() { return &bad_; }
  /// Every command in name order.
  const std::map<std::string, CZCommand*, NameLess>& names() const { return names_; }

 private:
  std::vector<std::unique_ptr<CZCommand>> commands_;
  std::map<std::string, CZCommand*, NameLess> names_;
  CZCmdBad bad_;
};

}  // namespace zelvo::shell
