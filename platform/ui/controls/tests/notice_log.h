// The notifications a parent hears from its common controls, written as short texts
// ("LVN_ITEMCHANGED 2 2<-0") so that tests compare them with expected lists.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/combo_box.h"
#include "platform/ui/list_view.h"
#include "platform/ui/testing/message_recorder.h"
#include "platform/ui/tree_view.h"

namespace zelvo::ui::testing {

/// An item's text as a tree view holds it: "0" for no item, "?" for a handle it does not know.
std::string TreeItemText(HWND tree, HTREEITEM item);

class NoticeLog {
 public:
  /// Installs WM_NOTIFY and WM_COMMAND handlers on the recorder; answer decides what the parent
  /// answers to a WM_NOTIFY (0 when unset).
  explicit NoticeLog(Recorder* recorder);

  std::vector<std::string> Take() {
    std::vector<std::string> taken;
    taken.swap(notices_);
    return taken;
  }
  void Clear() { notices_.clear(); }

  std::function<LRESULT(const NMHDR*)> answer;
  /// Keeps only notices whose text starts with one of these (all when empty).
  std::vector<std::string> only;

 private:
  void Add(std::string text);
  std::vector<std::string> notices_;
};

}  // namespace zelvo::ui::testing
