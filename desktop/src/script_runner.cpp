#include "desktop/src/script_runner.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "common/shared/zshared.h"
#include "desktop/src/app.h"
#include "desktop/src/diagram_frame.h"
#include "desktop/src/frame_helpers.h"
#include "desktop/src/html_doc.h"
#include "desktop/src/html_frame.h"
#include "desktop/src/main_frame.h"
#include "platform/com/com_ptr.h"
#include "platform/com/com_runtime.h"
#include "platform/sys/message_file.h"
#include "platform/sys/text.h"
#include "platform/sys/win_errors.h"
#include "platform/ui/combo_box.h"
#include "platform/ui/html_edit.h"
#include "platform/ui/menus.h"
#include "platform/ui/ole_host.h"
#include "platform/ui/synthetic_input.h"
#include "platform/ui/tab_control.h"

namespace zelvo::desktop {
namespace {

constexpr size_t kMaxScriptBytes = 1 << 20;
constexpr UINT kTickMs = 10;
// The step of a "waitfile" line: the file comes from another program, which a tenth of a second
// more does not hold up, and the program is not woken 100 times a second meanwhile.
constexpr UINT kFileStepMs = 100;
constexpr DWORD kDialogTimeoutMs = 30000;
constexpr DWORD kMaxWaitMs = 600000;
constexpr char16_t kRootFolderId[] = u"0F0F0F0FFFFF1100FF00FF00FF00FF00";

constexpr HRESULT kBadLine = E_INVALIDARG;
constexpr HRESULT kDisabled = HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
constexpr HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
constexpr HRESULT kPathNotFound = HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
constexpr HRESULT kUnanswered = HRESULT_FROM_WIN32(ERROR_TIMEOUT);
constexpr HRESULT kCannotWrite = HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);

/// A whole decimal number in [low, high]; false for anything else.
bool ParseNumber(const std::string& text, unsigned long low, unsigned long high, unsigned long* value) {
  if (text.empty() || text.size() > 9) return false;
  unsigned long number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + static_cast<unsigned long>(c - '0');
  }
  if (number < low || number > high) return false;
  *value = number;
  return true;
}

std::u16string WindowText(HWND window) {
  int length = ::GetWindowTextLengthW(window);
  if (length <= 0) return {};
  std::u16string text(static_cast<size_t>(length) + 1, u'\0');
  text.resize(static_cast<size_t>(::GetWindowTextW(window, text.data(), length + 1)));
  return text;
}

std::u16string ComboItemText(HWND combo, int index) {
  LRESULT length = ::SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
  if (length <= 0 || length > 0x10000) return {};
  std::u16string text(static_cast<size_t>(length) + 1, u'\0');
  LRESULT copied =
      ::SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
  text.resize(copied > 0 ? std::min(static_cast<size_t>(copied), static_cast<size_t>(length)) : 0);
  return text;
}

/// The enabled and checked state a command's routed update handlers give it.
class ProbeCmdUI : public CCmdUI {
 public:
  void Enable(BOOL on) override {
    enabled = on;
    m_bEnableChanged = TRUE;
  }
  void SetCheck(int check) override { checked = check; }
  void SetRadio(BOOL on) override { checked = on ? 1 : 0; }
  void SetText(const char16_t*) override {}
  BOOL enabled = TRUE;
  int checked = 0;
};

ProbeCmdUI ProbeCommand(CFrameWnd* frame, UINT id) {
  ProbeCmdUI probe;
  probe.m_nID = id;
  probe.DoUpdate(frame, TRUE);
  return probe;
}

/// Key names of "key" lines and their virtual keys.
struct KeyName {
  const char* name;
  int key;
};
constexpr KeyName kKeyNames[] = {
    {"enter", VK_RETURN}, {"return", VK_RETURN}, {"esc", VK_ESCAPE},     {"escape", VK_ESCAPE},
    {"tab", VK_TAB},      {"space", VK_SPACE},   {"backspace", VK_BACK}, {"delete", VK_DELETE},
    {"del", VK_DELETE},   {"insert", VK_INSERT}, {"home", VK_HOME},      {"end", VK_END},
    {"pgup", VK_PRIOR},   {"pgdn", VK_NEXT},     {"up", VK_UP},          {"down", VK_DOWN},
    {"left", VK_LEFT},    {"right", VK_RIGHT},   {"alt", VK_MENU},       {"apps", VK_APPS},
};

/// "[ctrl+][shift+][alt+]NAME": NAME a letter, a digit, F1..F12 or one of kKeyNames.
bool ParseKey(std::string text, int* key, WPARAM* held) {
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  *held = 0;
  struct Modifier {
    const char* prefix;
    WPARAM flag;
  };
  static const Modifier kModifiers[] = {{"ctrl+", MK_CONTROL}, {"shift+", MK_SHIFT}, {"alt+", MK_ALT}};
  for (bool more = true; more;) {
    more = false;
    for (const Modifier& m : kModifiers) {
      size_t length = std::char_traits<char>::length(m.prefix);
      if (text.size() > length && text.compare(0, length, m.prefix) == 0) {
        *held |= m.flag;
        text.erase(0, length);
        more = true;
      }
    }
  }
  if (text.size() == 1 && ((text[0] >= 'a' && text[0] <= 'z') || (text[0] >= '0' && text[0] <= '9'))) {
    *key = text[0] >= 'a' ? text[0] - 'a' + 'A' : text[0];
    return true;
  }
  unsigned long number = 0;
  if (text.size() >= 2 && text[0] == 'f' && ParseNumber(text.substr(1), 1, 12, &number)) {
    *key = VK_F1 + static_cast<int>(number) - 1;
    return true;
  }
  for (const KeyName& k : kKeyNames) {
    if (text == k.name) {
      *key = k.key;
      return true;
    }
  }
  return false;
}

/// What a "respond" line arms: the next modal window of the caption or template gets the
/// texts, then the button.
struct ArmedAnswer {
  int template_id = 0;  // 0: by caption
  std::u16string caption;
  std::vector<int> buttons;  // pressed in turn while the window stays
  std::vector<std::pair<int, std::u16string>> texts;
  std::vector<std::u16string> rows;  // chosen in turn in the objects dialog's main pane
  bool SameTarget(const ArmedAnswer& other) const {
    return template_id == other.template_id && (template_id != 0 || caption == other.caption);
  }
};

/// The objects dialog (its template) and its main pane, whose rows "choose" picks.
constexpr int kObjectsDialog = 196;
constexpr int kObjectsMainPane = 217;

bool ParseButton(const std::string& text, int* button) {
  struct Named {
    const char* name;
    int id;
  };
  static const Named kButtons[] = {{"ok", IDOK},       {"cancel", IDCANCEL}, {"abort", IDABORT},
                                   {"retry", IDRETRY}, {"ignore", IDIGNORE}, {"yes", IDYES},
                                   {"no", IDNO}};
  for (const Named& b : kButtons) {
    if (text == b.name) {
      *button = b.id;
      return true;
    }
  }
  unsigned long id = 0;
  if (!ParseNumber(text, 1, 0xFFFF, &id)) return false;
  *button = static_cast<int>(id);
  return true;
}

class ScriptRunner;
ScriptRunner*& Active() {
  static ScriptRunner* runner = nullptr;
  return runner;
}

/// Runs the lines from a thread timer: a tick comes when the queue has nothing else, in the
/// application's loop or in a modal loop. Each tick also watches modal windows nobody answers.
class ScriptRunner {
 public:
  ScriptRunner(HWND frame, std::vector<std::string> lines, DWORD dialog_timeout)
      : frame_(frame), lines_(std::move(lines)), dialog_timeout_(dialog_timeout) {}

  bool Start() {
    timer_ = ::SetTimer(nullptr, 0, kTickMs, &ScriptRunner::Tick);
    return timer_ != 0;
  }

 private:
  using Words = std::vector<std::string>;
  using Handler = HRESULT (ScriptRunner::*)(const Words& words);
  struct Command {
    const char* name;
    size_t min_words;
    size_t max_words;  // 0: no limit
    Handler handler;
  };
  static const Command kCommands[];

  static void Tick(HWND, UINT, UINT_PTR, DWORD) {
    if (ScriptRunner* runner = Active()) runner->OnTick();
  }

  void OnTick() {
    if (finished_) return;
    Watch();
    ServeChoices();
    if (FAILED(failure_) && !running_) {
      Fail(failure_line_, failure_, failure_note_);
      return;
    }
    if (running_ || ::GetTickCountUi() < resume_at_) return;
    while (next_ < lines_.size()) {
      int number = static_cast<int>(++next_);
      std::string_view line = lines_[next_ - 1];
      while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.remove_suffix(1);
      while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
      if (line.empty() || line.front() == '#') continue;
      last_line_ = number;
      Words words;
      if (!SplitScriptWords(line, &words) || words.empty()) {
        Fail(number, kBadLine, u"");
        return;
      }
      ::SetErrorInfo(0, nullptr);
      running_ = true;
      HRESULT hr = RunLine(words);
      running_ = false;
      if (finished_) return;
      if (FAILED(failure_)) {
        Fail(failure_line_, failure_, failure_note_);
      } else if (FAILED(hr)) {
        Fail(number, hr, u"");
      }
      // One line a tick: what the line caused is handled before the next one runs.
      return;
    }
    Finish(0);
  }

  /// Runs a line by its command's row; E_INVALIDARG for an unknown command or a wrong count.
  HRESULT RunLine(const Words& words);

  void Fail(int line, HRESULT code, const std::u16string& note) {
    std::string text = HResultText(code);
    if (!note.empty()) text += " [" + Utf16ToUtf8(note) + "]";
    std::fprintf(stderr, "line %d: %s\n", line, text.c_str());
    std::fflush(stderr);
    Finish(1);
  }

  void Finish(int code) {
    if (finished_) return;
    finished_ = true;
    ::KillTimer(nullptr, timer_);
    ::ClearModalResponders();
    ::PostQuitMessage(code);
  }

  // A modal window (a dialog, a box, a menu) that stays open dialog_timeout_ without an answer
  // is cancelled, and the line last run when it appeared fails.
  void Watch() {
    if (::ModalDepth() == 0) {
      watching_ = false;
      return;
    }
    HWND top = ::GetActiveWindow();
    if (top == frame_) top = nullptr;  // a menu loop over the frame
    DWORD now = ::GetTickCountUi();
    if (!watching_ || top != watched_) {
      watching_ = true;
      watched_ = top;
      since_ = now;
      opener_line_ = last_line_;
      cancels_ = 0;
      return;
    }
    if (now - since_ < dialog_timeout_) return;
    NoteFailure(kUnanswered, opener_line_, top ? WindowText(top) : u"menu");
    since_ = now;
    if (!top) {
      ::EndMenu();
    } else if (cancels_++ == 0) {
      ::SendMessageW(top, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    } else {
      ::EndDialog(top, IDCANCEL);  // a box without a way to cancel
    }
  }

  // Keeps the first failure found outside a line's own result, reported at the next chance.
  void NoteFailure(HRESULT code, int line, const std::u16string& note) {
    if (FAILED(failure_)) return;
    failure_ = code;
    failure_line_ = line;
    failure_note_ = note;
  }

  CZMainFrame* Frame() const {
    return ::IsWindow(frame_) ? dynamic_cast<CZMainFrame*>(CWnd::FromHandlePermanent(frame_)) : nullptr;
  }

  HRESULT Workspace(ComPtr<IZWorkspace>* workspace) const {
    CZMainFrame* frame = Frame();
    if (!frame) return E_UNEXPECTED;
    HRESULT hr = frame->GetWorkspace(workspace->Out());
    if (FAILED(hr)) return hr;
    return *workspace ? S_OK : ZIO_E_NOT_BOUND;
  }

  // The object at a path below the root folder, as the shell finds it: "" and "/" are the
  // root itself; "." steps are passed over, ".." is refused.
  HRESULT Resolve(IZWorkspace* workspace, const std::string& path, ComPtr<IZObject>* object) {
    ZID root_id;
    ZIdFromText(kRootFolderId, &root_id);
    ComPtr<IZObject> root;
    HRESULT hr = workspace->GetCachedObject(root_id, root.Out());
    if (FAILED(hr)) return hr;
    if (!root) return kPathNotFound;
    std::string below;
    std::stringstream segments(path);
    for (std::string segment; std::getline(segments, segment, '/');) {
      if (segment.empty() || segment == ".") continue;
      if (segment == "..") return kBadLine;
      below += (below.empty() ? "" : "/") + segment;
    }
    if (below.empty()) {
      *object = root;
      return S_OK;
    }
    Bstr parent;
    hr = root->GetString(ZMASK_ID, parent.Out());
    if (FAILED(hr)) return hr;
    Bstr wanted(Utf8ToUtf16(below).c_str());
    ComPtr<IZObject> found;
    hr = workspace->FindObjectFullName(parent.Get(), wanted.Get(), nullptr, zlvReadDefault, found.Out());
    if (FAILED(hr)) return hr;
    if (!found) return kPathNotFound;
    *object = found;
    return S_OK;
  }

  HRESULT SendCommand(UINT id) {
    CZMainFrame* frame = Frame();
    if (!frame) return E_UNEXPECTED;
    if (!ProbeCommand(frame, id).enabled) return kDisabled;
    frame->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), 0), 0);
    return S_OK;
  }

  // -- The commands --------------------------------------------------------------------------

  HRESULT Open(const Words& words) {
    ComPtr<IZWorkspace> workspace;
    HRESULT hr = Workspace(&workspace);
    if (FAILED(hr)) return hr;
    ComPtr<IZObject> object;
    hr = Resolve(workspace.Get(), words[1], &object);
    if (FAILED(hr)) return hr;
    std::u16string kind = words.size() > 2 ? Utf8ToUtf16(words[2]) : u"";
    return Frame()->OpenObject(object.Get(), nullptr, nullptr, kind.c_str(), workspace.Get());
  }

  // The new-diagram command. With a path, the object there counts as the active diagram's
  // selection, handled as the command handles one (CZMainFrame::NewDiagramOn).
  HRESULT Diagram(const Words& words) {
    unsigned long id = 0;
    if (!ParseNumber(words[1], ID_DIAGRAM_FIRST, ID_DIAGRAM_LAST, &id)) return kBadLine;
    if (words.size() == 2 || id == ID_DIAGRAM_DELETED) return SendCommand(static_cast<UINT>(id));
    CZMainFrame* frame = Frame();
    if (!frame) return E_UNEXPECTED;
    if (!ProbeCommand(frame, static_cast<UINT>(id)).enabled) return kDisabled;
    ComPtr<IZWorkspace> workspace;
    HRESULT hr = Workspace(&workspace);
    if (FAILED(hr)) return hr;
    ComPtr<IZObject> object;
    hr = Resolve(workspace.Get(), words[2], &object);
    if (FAILED(hr)) return hr;
    ComPtr<IZObjects> selection;
    hr = CoCreateInstance(CLSID_ZObjects, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZObjects>(),
                          selection.OutVoid());
    if (FAILED(hr)) return hr;
    ComPtr<IZUpdateObjects> update;
    hr = selection.As(&update);
    if (FAILED(hr)) return hr;
    hr = update->Add(object.Get());
    if (FAILED(hr)) return hr;
    return frame->NewDiagramOn(static_cast<UINT>(id), selection.Get(), nullptr, workspace.Get());
  }

  // The active diagram frame opens its shown object of that text as a double click does.
  HRESULT OpenItem(const Words& words) {
    CZMainFrame* frame = Frame();
    if (!frame) return E_UNEXPECTED;
    auto* diagram_frame = dynamic_cast<CZDiagramFrame*>(frame->MDIGetActive());
    if (!diagram_frame) return E_FAIL;
    return diagram_frame->OpenItem(Utf8ToUtf16(words[1]).c_str());
  }

  HRESULT CommandLine(const Words& words) {
    unsigned long id = 0;
    if (!ParseNumber(words[1], 1, 0xFFFF, &id)) return kBadLine;
    return SendCommand(static_cast<UINT>(id));
  }

  HRESULT Pick(const Words& words) {
    unsigned long id = 0;
    if (!ParseNumber(words[1], 1, 0xFFFF, &id)) return kBadLine;
    CZMainFrame* frame = Frame();
    if (!frame) return E_UNEXPECTED;
    HWND combo = nullptr;
    for (CControlBar* bar : frame->ControlBars()) {
      if (bar && bar->m_hWnd && (combo = ::GetDlgItem(bar->m_hWnd, static_cast<int>(id)))) break;
    }
    if (!combo) return kNotFound;
    HWND parent = ::GetParent(combo);
    auto notify = [&](WORD code) {
      ::SendMessageW(parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), code),
                     reinterpret_cast<LPARAM>(combo));
    };
    // As a user does: the list opens (its owner may fill it then), an item is chosen, it closes.
    notify(CBN_DROPDOWN);
    if (!::IsWindow(combo)) return E_UNEXPECTED;
    std::u16string wanted = Utf8ToUtf16(words[2]);
    LRESULT count = ::SendMessageW(combo, CB_GETCOUNT, 0, 0);
    int chosen = -1;
    for (int i = 0; i < count && chosen < 0; ++i)
      if (ComboItemText(combo, i).find(wanted) != std::u16string::npos) chosen = i;
    if (chosen < 0) {
      notify(CBN_SELENDCANCEL);
      notify(CBN_CLOSEUP);
      return kNotFound;
    }
    LRESULT before = ::SendMessageW(combo, CB_GETCURSEL, 0, 0);
    ::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(chosen), 0);
    notify(CBN_SELENDOK);
    notify(CBN_CLOSEUP);
    if (before != chosen) notify(CBN_SELCHANGE);
    return S_OK;
  }

  HRESULT Respond(const Words& words) {
    ArmedAnswer answer;
    unsigned long template_id = 0;
    if (words[1].size() > 1 && words[1][0] == '#') {
      if (!ParseNumber(words[1].substr(1), 1, 0xFFFF, &template_id)) return kBadLine;
      answer.template_id = static_cast<int>(template_id);
    } else {
      answer.caption = Utf8ToUtf16(words[1]);
    }
    std::stringstream buttons(words[2]);
    for (std::string button; std::getline(buttons, button, ',');) {
      int id = 0;
      if (!ParseButton(button, &id)) return kBadLine;
      answer.buttons.push_back(id);
    }
    if (answer.buttons.empty() || words[2].back() == ',') return kBadLine;
    for (size_t i = 3; i < words.size(); ++i) {
      size_t equals = words[i].find('=');
      unsigned long control = 0;
      if (equals == std::string::npos || !ParseNumber(words[i].substr(0, equals), 1, 0xFFFF, &control))
        return kBadLine;
      answer.texts.emplace_back(static_cast<int>(control), Utf8ToUtf16(words[i].substr(equals + 1)));
    }
    armed_.push_back(std::move(answer));
    Rearm();
    return S_OK;
  }

  // The next objects dialog gets its rows chosen in turn, as a double click chooses them.
  HRESULT Choose(const Words& words) {
    ArmedAnswer answer;
    answer.template_id = kObjectsDialog;
    for (size_t i = 1; i < words.size(); ++i) answer.rows.push_back(Utf8ToUtf16(words[i]));
    armed_.push_back(std::move(answer));
    Rearm();
    return S_OK;
  }

  // Selects the row of the dialog's main pane that shows text alone and presses "Abrir": a
  // folder opens in the pane, another object ends the dialog.
  static HRESULT ChooseRow(HWND dialog, const std::u16string& text) {
    ControlSite* site = ::ControlSiteOfWindow(::GetDlgItem(dialog, kObjectsMainPane));
    ComPtr<IZViewDiagram> view;
    if (!site || !site->Control() ||
        FAILED(site->Control()->QueryInterface(IidOf<IZViewDiagram>(), view.OutVoid())))
      return kNotFound;
    HRESULT hr = SelectShownObject(view.Get(), text.c_str());
    if (FAILED(hr)) return hr;
    ::SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                   reinterpret_cast<LPARAM>(::GetDlgItem(dialog, IDOK)));
    return S_OK;
  }

  // One responder per target: each answers with the oldest answer armed for it.
  void Rearm() {
    ::ClearModalResponders();
    for (size_t i = 0; i < armed_.size(); ++i) {
      bool first = true;
      for (size_t k = 0; k < i && first; ++k) first = !armed_[k].SameTarget(armed_[i]);
      if (!first) continue;
      ArmedAnswer target = armed_[i];
      auto respond = [this, target](HWND window) { Answer(target, window); };
      if (target.template_id) {
        ::RespondToDialog(target.template_id, respond);
      } else {
        ::RespondToCaption(target.caption, respond);
      }
    }
  }

  void Answer(const ArmedAnswer& target, HWND window) {
    auto found = std::find_if(armed_.begin(), armed_.end(),
                              [&](const ArmedAnswer& a) { return a.SameTarget(target); });
    if (found == armed_.end()) return;
    ArmedAnswer answer = std::move(*found);
    armed_.erase(found);
    Rearm();
    for (const auto& [control, text] : answer.texts) {
      if (!::SetDlgItemTextW(window, control, text.c_str()))
        NoteFailure(kNotFound, last_line_, WindowText(window));
    }
    if (!answer.rows.empty()) {
      // The rows are chosen from the ticks, once the dialog's pane shows its folder.
      choices_.push_back({window, std::move(answer), 0});
      return;
    }
    PressButtons(window, answer.buttons);
  }

  // An open dialog's window: neither destroyed nor ended (a modal one ended is hidden).
  static bool StaysOpen(HWND window) { return ::IsWindow(window) && ::IsWindowVisible(window); }

  // A row of each objects dialog waiting for its choices, one a tick: what a row opened is
  // shown by the next tick.
  void ServeChoices() {
    for (size_t i = 0; i < choices_.size();) {
      Choice& choice = choices_[i];
      if (!StaysOpen(choice.window) || choice.next >= choice.answer.rows.size()) {
        choices_.erase(choices_.begin() + static_cast<std::ptrdiff_t>(i));
        continue;
      }
      const std::u16string row = choice.answer.rows[choice.next++];
      const HWND window = choice.window;
      HRESULT hr = ChooseRow(window, row);
      if (FAILED(hr)) {
        NoteFailure(hr, last_line_, WindowText(window) + u": " + row);
        choices_.erase(choices_.begin() + static_cast<std::ptrdiff_t>(i));
        ::SendMessageW(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        return;
      }
      // Choosing may have run a loop that changed the list: the next tick goes on.
      return;
    }
  }

  void PressButtons(HWND window, const std::vector<int>& buttons) {
    for (size_t i = 0; i < buttons.size(); ++i) {
      const int id = buttons[i];
      // A button an earlier one closed the window with is not pressed.
      if (i > 0 && !StaysOpen(window)) return;
      HWND button = ::GetDlgItem(window, id);
      if (!button || !::IsWindowEnabled(button)) {
        // No user could press it: the window is cancelled and the line fails.
        NoteFailure(button ? kDisabled : kNotFound, last_line_, WindowText(window));
        ::SendMessageW(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        return;
      }
      ::SendMessageW(window, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED),
                     reinterpret_cast<LPARAM>(button));
    }
  }

  HRESULT Key(const Words& words) {
    int key = 0;
    WPARAM held = 0;
    if (!ParseKey(words[1], &key, &held)) return kBadLine;
    ::SyntheticKeyPress(key, held);
    return S_OK;
  }

  HRESULT Type(const Words& words) {
    std::u16string text = Utf8ToUtf16(words[1]);
    ::SyntheticType(text.c_str());
    return S_OK;
  }

  HRESULT Wait(const Words& words) {
    unsigned long ms = 0;
    if (!ParseNumber(words[1], 0, kMaxWaitMs, &ms)) return kBadLine;
    resume_at_ = ::GetTickCountUi() + static_cast<DWORD>(ms);
    return S_OK;
  }

  // Waits (the program going on meanwhile) until the file exists, at most the longest wait:
  // another program drives this one by it, as the window manager tests do.
  HRESULT WaitFile(const Words& words) {
    std::error_code error;
    if (std::filesystem::exists(words[1], error)) {
      // The driving program made its keys and clicks on the display before it wrote the file:
      // they are taken in first, so that the lines after this one see what they did.
      ::TakeDisplayInput();
      EndFileWait();
      return S_OK;
    }
    if (waiting_for_ != words[1]) {
      waiting_for_ = words[1];
      wait_until_ = ::GetTickCountUi() + kMaxWaitMs;
      Step(kFileStepMs);
    } else if (static_cast<LONG>(::GetTickCountUi() - wait_until_) >= 0) {
      EndFileWait();
      return HRESULT_FROM_WIN32(ERROR_TIMEOUT);
    }
    // The same line again at the next tick.
    --next_;
    return S_OK;
  }

  void EndFileWait() {
    if (waiting_for_.empty()) return;
    waiting_for_.clear();
    Step(kTickMs);
  }

  // The timer's period from now on (the same timer, so that its tick is not doubled).
  void Step(UINT ms) {
    if (!finished_ && timer_) timer_ = ::SetTimer(nullptr, timer_, ms, &ScriptRunner::Tick);
  }

  HRESULT Screenshot(const Words& words) {
    if (!::IsWindow(frame_)) return E_UNEXPECTED;
    return ::SaveWindowScreenPng(frame_, words[1].c_str()) ? S_OK : kCannotWrite;
  }

  HRESULT State(const Words& words) {
    CZMainFrame* frame = Frame();
    if (!frame) return E_UNEXPECTED;
    std::vector<UINT> ids;
    for (size_t i = 2; i < words.size(); ++i) {
      unsigned long id = 0;
      if (!ParseNumber(words[i], 1, 0xFFFF, &id)) return kBadLine;
      ids.push_back(static_cast<UINT>(id));
    }
    std::string out = "title=" + Utf16ToUtf8(WindowText(frame_)) + "\n";
    // The children, the active one first.
    CMDIChildWnd* active = frame->MDIGetActive();
    std::vector<HWND> children;
    if (active) children.push_back(active->m_hWnd);
    for (HWND child = ::GetWindow(frame->m_hWndMDIClient, GW_CHILD); child;
         child = ::GetWindow(child, GW_HWNDNEXT))
      if (!active || child != active->m_hWnd) children.push_back(child);
    for (HWND child : children) out += "child=" + Utf16ToUtf8(WindowText(child)) + "\n";
    // Each child's client area on the screen (its caption lies across the top of it), its caption's
    // height, its state and its title.
    for (HWND child : children) {
      RECT area{};
      ::GetClientRect(child, &area);
      ::MapWindowPoints(child, nullptr, reinterpret_cast<POINT*>(&area), 2);
      auto* mdi_child = dynamic_cast<CMDIChildWnd*>(CWnd::FromHandlePermanent(child));
      const char* shown = ::IsZoomed(child) ? "max" : ::IsIconic(child) ? "min" : "normal";
      out += "childplace=" + RectText(area) + "," +
             std::to_string(mdi_child ? mdi_child->CaptionHeight() : 0) + "," + shown + "," +
             Utf16ToUtf8(WindowText(child)) + "\n";
    }
    CStatusBar& status = frame->StatusBar();
    out += "status1=" + (status.m_hWnd ? Utf16ToUtf8(status.GetPaneText(1)) : std::string()) + "\n";
    out += "status2=" + (status.m_hWnd ? Utf16ToUtf8(status.GetPaneText(2)) : std::string()) + "\n";
    for (CControlBar* bar : frame->ControlBars()) {
      if (!bar || !bar->m_hWnd || !dynamic_cast<CToolBar*>(bar)) continue;
      out += "bar=" + Utf16ToUtf8(WindowText(bar->m_hWnd)) + "," + (bar->IsVisible() ? "1" : "0") + "\n";
    }
    // Where things are: the frame on the screen, its client area, and in it the MDI area, the
    // menu bar's titles and each shown toolbar.
    RECT rect{};
    ::GetWindowRect(frame_, &rect);
    out += "window=" + RectText(rect) + "\n";
    ::GetClientRect(frame_, &rect);
    out += "client=" + RectText(rect) + "\n";
    out += "mdi=" + RectText(PlaceIn(frame->m_hWndMDIClient)) + "\n";
    RECT item{};
    LONG titles_end = 0;
    for (int i = 0; frame->GetMenuBarItemRect(i, &item); ++i) titles_end = item.right;
    out += "menuend=" + std::to_string(titles_end) + "\n";
    for (CControlBar* bar : frame->ControlBars()) {
      if (!bar || !bar->m_hWnd || !dynamic_cast<CToolBar*>(bar) || !bar->IsVisible()) continue;
      out += "barplace=" + Utf16ToUtf8(WindowText(bar->m_hWnd)) + "," + RectText(PlaceIn(bar->m_hWnd)) + "\n";
    }
    HWND combo = frame->StateBar().StateCombo();
    std::u16string state;
    if (combo) {
      LRESULT selected = ::SendMessageW(combo, CB_GETCURSEL, 0, 0);
      if (selected >= 0) state = ComboItemText(combo, static_cast<int>(selected));
    }
    out += "state=" + Utf16ToUtf8(state) + "\n";
    if (CRecentFileList* recent = AfxGetApp() ? AfxGetApp()->m_pRecentFileList : nullptr) {
      for (int i = 0; i < recent->Count(); ++i) out += "recent=" + Utf16ToUtf8((*recent)[i]) + "\n";
    }
    // A window over the frame that has the keyboard (a dialog, a sheet): its caption, and the
    // page its tabs show.
    if (HWND top = ::GetActiveWindow(); top && top != frame_) {
      out += "modal=" + Utf16ToUtf8(WindowText(top)) + "\n";
      for (HWND child = ::GetWindow(top, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        char16_t name[32] = {};
        if (::GetClassNameW(child, name, 32) > 0 && std::u16string_view(name) == u"SysTabControl32")
          out += "modaltab=" + std::to_string(::SendMessageW(child, TCM_GETCURSEL, 0, 0)) + "\n";
      }
    }
    for (UINT id : ids) {
      ProbeCmdUI probe = ProbeCommand(frame, id);
      out += "cmd." + std::to_string(id) + "=" + (probe.enabled ? "1" : "0") + "," +
             std::to_string(probe.checked) + "\n";
    }
    return WriteWhole(words[1], out);
  }

  // Writes text to path whole: into a file beside it first, then renamed over it, so that
  // another program waiting for the file never reads it half written.
  static HRESULT WriteWhole(const std::string& path, const std::string& text) {
    const std::string part = path + ".part";
    std::ofstream file(part, std::ios::binary | std::ios::trunc);
    file << text;
    file.close();
    std::error_code error;
    if (file) std::filesystem::rename(part, path, error);
    if (!file || error) {
      std::filesystem::remove(part, error);
      return kCannotWrite;
    }
    return S_OK;
  }

  static std::string RectText(const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
  }

  // A child window's place in the frame's client area (empty when there is none).
  RECT PlaceIn(HWND child) const {
    RECT place{};
    if (!child || !::IsWindow(child)) return place;
    ::GetWindowRect(child, &place);
    ::MapWindowPoints(nullptr, frame_, reinterpret_cast<POINT*>(&place), 2);
    return place;
  }

  // The editing view of the active HTML editor; null when the active window is none.
  CZHtmlEditView* ActiveEditView() const {
    CZMainFrame* frame = Frame();
    CMDIChildWnd* active = frame ? frame->MDIGetActive() : nullptr;
    auto* editor = active ? dynamic_cast<CZHtmlChildFrame*>(active) : nullptr;
    return editor ? editor->EditView() : nullptr;
  }

  // The active HTML editor's text as it would be stored, written to the file.
  HRESULT Html(const Words& words) {
    if (!Frame()) return E_UNEXPECTED;
    CZHtmlEditView* view = ActiveEditView();
    CZHtmlEditDoc* document = view ? view->GetDocument() : nullptr;
    if (!document) return kNotFound;
    std::string html;
    HRESULT links = S_OK;
    HRESULT hr = document->StoredText(&html, &links);
    if (FAILED(hr)) return hr;
    return WriteWhole(words[1], html);
  }

  // Selects the first word of the first element of the tag in the active HTML editor.
  HRESULT SelectWord(const Words& words) {
    CZHtmlEditView* view = ActiveEditView();
    if (!view || !view->Editor()) return kNotFound;
    HTMLELEM element = 0;
    HRESULT hr = ::HtmlEditFindElement(view->Editor(), Utf8ToUtf16(words[1]).c_str(), &element);
    if (FAILED(hr)) return hr;
    if (hr == S_FALSE) return kNotFound;
    hr = ::HtmlEditSelectWord(view->Editor(), element, 0);
    if (FAILED(hr)) return hr;
    return hr == S_FALSE ? kNotFound : S_OK;
  }

  HRESULT Quit(const Words&) {
    Finish(0);
    return S_OK;
  }

  HWND frame_;
  std::vector<std::string> lines_;
  DWORD dialog_timeout_;
  UINT_PTR timer_ = 0;
  size_t next_ = 0;
  int last_line_ = 0;
  bool running_ = false;
  bool finished_ = false;
  DWORD resume_at_ = 0;
  std::string waiting_for_;  // the file a "waitfile" line waits for
  DWORD wait_until_ = 0;
  std::vector<ArmedAnswer> armed_;
  // Objects dialogs whose rows are being chosen.
  struct Choice {
    HWND window;
    ArmedAnswer answer;
    size_t next;  // the row chosen next
  };
  std::vector<Choice> choices_;
  // A failure found outside the line's own result: an unanswered window, an answer that could
  // not be given.
  HRESULT failure_ = S_OK;
  int failure_line_ = 0;
  std::u16string failure_note_;
  // The modal window being watched.
  bool watching_ = false;
  HWND watched_ = nullptr;
  DWORD since_ = 0;
  int opener_line_ = 0;
  int cancels_ = 0;
};

const ScriptRunner::Command ScriptRunner::kCommands[] = {
    {"open", 2, 3, &ScriptRunner::Open},         {"diagram", 2, 3, &ScriptRunner::Diagram},
    {"openitem", 2, 2, &ScriptRunner::OpenItem}, {"command", 2, 2, &ScriptRunner::CommandLine},
    {"pick", 3, 3, &ScriptRunner::Pick},         {"respond", 3, 0, &ScriptRunner::Respond},
    {"key", 2, 2, &ScriptRunner::Key},           {"type", 2, 2, &ScriptRunner::Type},
    {"wait", 2, 2, &ScriptRunner::Wait},         {"screenshot", 2, 2, &ScriptRunner::Screenshot},
    {"waitfile", 2, 2, &ScriptRunner::WaitFile},
    {"state", 2, 0, &ScriptRunner::State},       {"quit", 1, 1, &ScriptRunner::Quit},
    {"html", 2, 2, &ScriptRunner::Html},
    {"choose", 2, 0, &ScriptRunner::Choose},     {"selectword", 2, 2, &ScriptRunner::SelectWord},
};

HRESULT ScriptRunner::RunLine(const Words& words) {
  for (const Command& command : kCommands) {
    if (words[0] != command.name) continue;
    if (words.size() < command.min_words || (command.max_words && words.size() > command.max_words))
      return kBadLine;
    return (this->*command.handler)(words);
  }
  return kBadLine;
}

// The time an unanswered modal window is given: ZELVO_SCRIPT_DIALOG_TIMEOUT_MS, from 1 ms to the
// longest wait; another value is refused on stderr, and the usual time taken.
DWORD DialogTimeout() {
  const char* text = std::getenv("ZELVO_SCRIPT_DIALOG_TIMEOUT_MS");
  if (!text || !*text) return kDialogTimeoutMs;
  unsigned long ms = 0;
  if (ParseNumber(text, 1, kMaxWaitMs, &ms)) return static_cast<DWORD>(ms);
  std::fprintf(stderr,
               "zelvo: ZELVO_SCRIPT_DIALOG_TIMEOUT_MS=%.40s is not a number of milliseconds from 1 to %lu; "
               "%lu is used\n",
               text, static_cast<unsigned long>(kMaxWaitMs), static_cast<unsigned long>(kDialogTimeoutMs));
  std::fflush(stderr);
  return kDialogTimeoutMs;
}

}  // namespace

bool SplitScriptWords(std::string_view line, std::vector<std::string>* words) {
  words->clear();
  std::string word;
  bool in_word = false;
  bool quoted = false;
  for (char c : line) {
    if (c == '"') {
      quoted = !quoted;
      in_word = true;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (in_word) words->push_back(std::move(word));
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (quoted) return false;
  if (in_word) words->push_back(std::move(word));
  return true;
}

HRESULT RunStartupScript(CZMainFrame* frame, const std::u16string& path, int* exit_code) {
  if (exit_code) *exit_code = 1;
  std::string file_path = Utf16ToUtf8(path);
  std::ifstream file(file_path, std::ios::binary);
  std::string text;
  if (file) {
    text.resize(kMaxScriptBytes + 1);
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(file.gcount()));
  }
  if (!file && !file.eof()) {
    std::fprintf(stderr, "zelvo: cannot read %s\n", file_path.c_str());
    return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  }
  if (text.size() > kMaxScriptBytes) {
    std::fprintf(stderr, "zelvo: %s is longer than %zu bytes\n", file_path.c_str(), kMaxScriptBytes);
    return E_INVALIDARG;
  }
  if (!frame || !frame->m_hWnd) return E_UNEXPECTED;
  std::vector<std::string> lines;
  std::stringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(std::move(line));
  static std::unique_ptr<ScriptRunner> runner;
  runner = std::make_unique<ScriptRunner>(frame->m_hWnd, std::move(lines), DialogTimeout());
  Active() = runner.get();
  if (!runner->Start()) return E_UNEXPECTED;
  if (exit_code) *exit_code = -1;
  return S_OK;
}

}  // namespace zelvo::desktop
