/*
 * Writes each WM_NOTIFY and WM_COMMAND that a recorder hands over as one line of text. The
 * constructor registers a handler per message; the WM_NOTIFY one picks the text by notification
 * code, reads the structure that goes with that code, and may ask the sending tree for item
 * labels. Both handlers pass their text to Add, which drops what the prefix filter does not match
 * and stores the rest until a test takes it. The handlers hold a pointer to the log, so it must
 * stay in place while the recorder delivers messages.
 */
#include "platform/ui/controls/tests/notice_log.h"

#include <cstdio>

namespace zelvo::ui::testing {
namespace {

// Upper-case digits without a 0x prefix, and expected lists must match that: 46 gives "2E".
std::string Hex(UINT value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%X", value);
  return buffer;
}

}  // namespace

std::string TreeItemText(HWND tree, HTREEITEM item) {
  if (!item) return "0";
  char16_t buffer[32] = {};
  TVITEMW get{};
  get.mask = TVIF_TEXT | TVIF_HANDLE;
  get.hItem = item;
  get.pszText = buffer;
  get.cchTextMax = 32;
  // Describe calls this while the tree is still sending its notification, so the tree has to
  // answer a nested message here.
  if (!SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&get))) return "?";
  std::string text;
  // Only the low byte of each unit is kept, so test labels should be ASCII; 31 characters fit
  // before the terminator.
  for (const char16_t* c = buffer; *c; ++c) text += static_cast<char>(*c);
  return text;
}

namespace {

std::string Describe(const NMHDR* header) {
  switch (header->code) {
    case LVN_ITEMCHANGING:
    case LVN_ITEMCHANGED: {
      auto* change = reinterpret_cast<const NMLISTVIEW*>(header);
      std::string name = header->code == LVN_ITEMCHANGED ? "LVN_ITEMCHANGED " : "LVN_ITEMCHANGING ";
      // New and old states are printed only when the state alone changed. A change of text and
      // state together has the mask 1 | 8 and reads "LVN_ITEMCHANGED 0 fields 9".
      if (change->uChanged != LVIF_STATE)
        return name + std::to_string(change->iItem) + " fields " + Hex(change->uChanged);
      return name + std::to_string(change->iItem) + " " + Hex(change->uNewState) + "<-" +
             Hex(change->uOldState);
    }
    case LVN_INSERTITEM:
      return "LVN_INSERTITEM " + std::to_string(reinterpret_cast<const NMLISTVIEW*>(header)->iItem);
    case LVN_DELETEITEM:
      return "LVN_DELETEITEM " + std::to_string(reinterpret_cast<const NMLISTVIEW*>(header)->iItem);
    case LVN_DELETEALLITEMS:
      return "LVN_DELETEALLITEMS";
    case LVN_COLUMNCLICK:
      return "LVN_COLUMNCLICK " + std::to_string(reinterpret_cast<const NMLISTVIEW*>(header)->iSubItem);
    case LVN_KEYDOWN:
      return "LVN_KEYDOWN " + Hex(reinterpret_cast<const NMLVKEYDOWN*>(header)->wVKey);
    case LVN_ITEMACTIVATE:
      return "LVN_ITEMACTIVATE " + std::to_string(reinterpret_cast<const NMITEMACTIVATE*>(header)->iItem);
    case LVN_GETDISPINFOW: {
      // "LVN_GETDISPINFO <item>.<subitem> <mask>": which cell and what is asked for.
      const LVITEMW& item = reinterpret_cast<const NMLVDISPINFOW*>(header)->item;
      return "LVN_GETDISPINFO " + std::to_string(item.iItem) + "." + std::to_string(item.iSubItem) + " " +
             Hex(item.mask);
    }
    case NM_CLICK:
    case NM_DBLCLK:
    case NM_RCLICK: {
      std::string name = header->code == NM_CLICK    ? "NM_CLICK"
                         : header->code == NM_DBLCLK ? "NM_DBLCLK"
                                                     : "NM_RCLICK";
      // List views say which row; other controls send a bare header.
      char16_t cls[32] = {};
      GetClassNameW(header->hwndFrom, cls, 32);
      // A bare NMHDR ends before iItem, so the class is checked before the cast to the longer
      // structure.
      if (std::u16string(cls) == WC_LISTVIEWW)
        return name + " " + std::to_string(reinterpret_cast<const NMITEMACTIVATE*>(header)->iItem);
      return name;
    }
    case NM_RETURN:
      return "NM_RETURN";
    case NM_SETFOCUS:
      return "NM_SETFOCUS";
    case NM_KILLFOCUS:
      return "NM_KILLFOCUS";
    case HDN_ITEMCHANGINGW:
    case HDN_ITEMCHANGEDW:
    case HDN_BEGINTRACKW:
    case HDN_TRACKW:
    case HDN_ENDTRACKW: {
      auto* notice = reinterpret_cast<const NMHEADERW*>(header);
      std::string name = header->code == HDN_ITEMCHANGINGW  ? "HDN_ITEMCHANGING "
                         : header->code == HDN_ITEMCHANGEDW ? "HDN_ITEMCHANGED "
                         : header->code == HDN_BEGINTRACKW  ? "HDN_BEGINTRACK "
                         : header->code == HDN_TRACKW       ? "HDN_TRACK "
                                                            : "HDN_ENDTRACK ";
      std::string text = name + std::to_string(notice->iItem);
      // pitem may be null, and cxy means something only when the mask says so; otherwise the line
      // ends after the column index.
      if (notice->pitem && (notice->pitem->mask & HDI_WIDTH))
        text += " " + std::to_string(notice->pitem->cxy);
      return text;
    }
    case CBEN_INSERTITEM:
    case CBEN_DELETEITEM: {
      auto* notice = reinterpret_cast<const NMCOMBOBOXEXW*>(header);
      return std::string(header->code == CBEN_INSERTITEM ? "CBEN_INSERTITEM " : "CBEN_DELETEITEM ") +
             std::to_string(notice->ceItem.iItem);
    }
    case TVN_SELCHANGINGW:
    case TVN_SELCHANGEDW: {
      auto* notice = reinterpret_cast<const NMTREEVIEWW*>(header);
      // The order is cause, new item, old item. A mouse click on "b" while nothing was selected
      // gives "TVN_SELCHANGED 1 b 0".
      return std::string(header->code == TVN_SELCHANGINGW ? "TVN_SELCHANGING " : "TVN_SELCHANGED ") +
             std::to_string(notice->action) + " " + TreeItemText(header->hwndFrom, notice->itemNew.hItem) +
             " " + TreeItemText(header->hwndFrom, notice->itemOld.hItem);
    }
    case TVN_ITEMEXPANDINGW:
    case TVN_ITEMEXPANDEDW: {
      auto* notice = reinterpret_cast<const NMTREEVIEWW*>(header);
      return std::string(header->code == TVN_ITEMEXPANDINGW ? "TVN_ITEMEXPANDING " : "TVN_ITEMEXPANDED ") +
             TreeItemText(header->hwndFrom, notice->itemNew.hItem);
    }
    case TVN_DELETEITEMW:
      // The item is going away, so it is named by the lParam in the notice instead of a text
      // query; tests need distinct lParam values to tell items apart.
      return "TVN_DELETEITEM " + std::to_string(reinterpret_cast<const NMTREEVIEWW*>(header)->itemOld.lParam);
    case TVN_KEYDOWN:
      return "TVN_KEYDOWN " + Hex(reinterpret_cast<const NMTVKEYDOWN*>(header)->wVKey);
    case HDN_ITEMCLICKW:
      return "HDN_ITEMCLICK " + std::to_string(reinterpret_cast<const NMHEADERW*>(header)->iItem);
    case HDN_DIVIDERDBLCLICKW:
      return "HDN_DIVIDERDBLCLICK " + std::to_string(reinterpret_cast<const NMHEADERW*>(header)->iItem);
  }
  // Common control codes are negative numbers held in a UINT; the cast makes NM_CUSTOMDRAW read
  // "WM_NOTIFY -12".
  return "WM_NOTIFY " + std::to_string(static_cast<int>(header->code));
}

}  // namespace

NoticeLog::NoticeLog(Recorder* recorder) {
  recorder->On(WM_NOTIFY, [this](HWND, UINT, WPARAM, LPARAM lparam) -> LRESULT {
    auto* header = reinterpret_cast<const NMHDR*>(lparam);
    Add(Describe(header));
    // The notice is logged before this runs, and the answer is given even for a notice the filter
    // dropped.
    return answer ? answer(header) : 0;
  });
  recorder->On(WM_COMMAND, [this](HWND, UINT, WPARAM wparam, LPARAM) -> LRESULT {
    // Indexed by code + 1, because CBN_ERRSPACE is -1; the order must follow the CBN_ values up to
    // 10.
    static const char* const kCombo[] = {"CBN_ERRSPACE",   "CODE 0",         "CBN_SELCHANGE",
                                         "CBN_DBLCLK",     "CBN_SETFOCUS",   "CBN_KILLFOCUS",
                                         "CBN_EDITCHANGE", "CBN_EDITUPDATE", "CBN_DROPDOWN",
                                         "CBN_CLOSEUP",    "CBN_SELENDOK",   "CBN_SELENDCANCEL"};
    // The signed cast turns the high word 0xFFFF into -1, which selects the first name.
    int code = static_cast<SHORT>(HIWORD(wparam));
    if (code >= -1 && code <= 10) {
      Add(std::string(kCombo[code + 1]) + " " + std::to_string(LOWORD(wparam)));
    } else {
      Add("WM_COMMAND " + std::to_string(code));
    }
    return 0;
  });
}

void NoticeLog::Add(std::string text) {
  if (!only.empty()) {
    bool kept = false;
    // A match at position 0 means "starts with", so "LVN_ITEMCHANG" keeps both the changing and
    // the changed notices.
    for (const std::string& prefix : only) kept = kept || text.rfind(prefix, 0) == 0;
    if (!kept) return;
  }
  notices_.push_back(std::move(text));
}

}  // namespace zelvo::ui::testing
