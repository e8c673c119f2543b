// Commands that make the shell a small scripting language: conditions (IF, WHILE), loops over
// numbers (FOR), user input (INPUT, PAUSE), waits (SLEEP), and the system's own shell (SYSTEM,
// CLEAR).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/console/console.h"
#include "platform/sys/win_errors.h"
#include "shell/src/commands.h"
#include "shell/src/read_commands.h"
#include "shell/src/shell.h"

namespace zelvo::shell {
namespace {

// The longest answer INPUT LINE takes and the longest variable name it sets.
constexpr size_t kMaxInputBytes = 254;
constexpr size_t kMaxVariableName = 255;

// An integer text: an optional "-" and one or more decimal digits. The empty text counts as 0.
bool IsIntegerText(std::string_view text) {
  if (!text.empty() && text[0] == '-') text.remove_prefix(1);
  else if (text.empty()) return true;
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// Compares two integer texts by value, whatever their length: -1, 0 or 1.
int CompareIntegers(std::string_view a, std::string_view b) {
  const bool a_negative = !a.empty() && a[0] == '-', b_negative = !b.empty() && b[0] == '-';
  if (a_negative) a.remove_prefix(1);
  if (b_negative) b.remove_prefix(1);
  while (!a.empty() && a[0] == '0') a.remove_prefix(1);
  while (!b.empty() && b[0] == '0') b.remove_prefix(1);
  // "-0" is 0.
  const bool a_below = a_negative && !a.empty(), b_below = b_negative && !b.empty();
  if (a_below != b_below) return a_below ? -1 : 1;
  int magnitude = a.size() != b.size() ? (a.size() < b.size() ? -1 : 1) : a.compare(b);
  if (magnitude != 0) magnitude = magnitude < 0 ? -1 : 1;
  return a_below ? -magnitude : magnitude;
}

int CompareTexts(std::string_view a, std::string_view b) {
  const std::string upper_a = UpperName(a), upper_b = UpperName(b);
  const int order = upper_a.compare(upper_b);
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

// A condition that begins with a negative number ("-5<3") is the first argument, not a switch.
void KeepNegativeCondition(const std::string& line, CZCommandLine* parsed) {
  const std::vector<TextPiece> pieces = SplitPieces(line, ' ');
  if (pieces.size() < 2) return;
  const std::string& first = pieces[1].text;
  if (first.size() < 2 || first[0] != '-' || first[1] < '0' || first[1] > '9') return;
  parsed->switches.erase(first[1]);
  if (parsed->parameters.empty()) return;
  parsed->parameters.insert(parsed->parameters.begin() + 1, std::vector<std::string>{first});
}

}  // namespace

bool EvaluateCondition(const std::string& condition) {
  const size_t at = condition.find_first_of("=<>!");
  if (at == std::string::npos) return condition != "0";
  size_t length = 1;
  if (at + 1 < condition.size() && condition[at + 1] == '=') length = 2;
  const std::string op = condition.substr(at, length);
  const std::string left = condition.substr(0, at), right = condition.substr(at + length);
  const int order =
      IsIntegerText(left) && IsIntegerText(right) ? CompareIntegers(left, right) : CompareTexts(left, right);
  if (op == "=" || op == "==") return order == 0;
  if (op == "!=") return order != 0;
  if (op == ">") return order > 0;
  if (op == "<") return order < 0;
  if (op == ">=") return order >= 0;
  if (op == "<=") return order <= 0;
  printf("Operator \"%s\" is not supported.\n", op.c_str());
  return false;
}

bool CZCmdIf::Parse(const std::string& line, CZShell& shell) {
  line_.Parse(line.c_str());
  KeepNegativeCondition(line, &line_);
  ExpandVariables(shell);
  return line_.Check(syntax_);
}

HRESULT CZCmdIf::Execute(CZShell& shell) {
  if (EvaluateCondition(Param(1))) return shell.RunLine(Param(2), false);
  if (ParamCount() >= 3 && !Param(3).empty()) return shell.RunLine(Param(3), false);
  return S_OK;
}

bool CZCmdWhile::Parse(const std::string& line, CZShell& shell) {
  line_.Parse(line.c_str());
  KeepNegativeCondition(line, &line_);
  condition_ = Param(1);
  ExpandVariables(shell);
  return line_.Check(syntax_);
}

HRESULT CZCmdWhile::Execute(CZShell& shell) {
  // The body may run other commands that parse lines of their own; the condition as typed is
  // kept here.
  const std::string condition = condition_, body = Param(2);
  HRESULT hr = S_OK;
  while (SUCCEEDED(hr) && EvaluateCondition(ExpandVariableReference(condition, shell)))
    hr = shell.RunLine(body, false);
  return hr;
}

HRESULT CZCmdFor::Execute(CZShell& shell) {
  const std::string range = Param(1), body = Param(2);
  const size_t dots = range.find("..");
  if (dots == std::string::npos) return S_OK;
  const long long end = TextToInt(range.substr(dots + 2));
  const std::string head = range.substr(0, dots);
  const size_t equals = head.find('=');
  std::string variable = "FOR_INDEX";
  long long start;
  if (equals == std::string::npos) {
    start = TextToInt(head);
  } else {
    const std::string name = UpperName(Trim(head.substr(0, equals)));
    if (name.size() > kMaxVariableName)
      return RaiseShellError(E_INVALIDARG, "A name must have 1 to 255 characters.");
    if (!name.empty()) variable = name;
    start = TextToInt(head.substr(equals + 1));
  }
  HRESULT hr = S_OK;
  // A long long counter, so that a range ending at the largest int ends.
  for (long long i = start; i <= end && SUCCEEDED(hr); ++i) {
    shell.SetVariable(variable, std::to_string(i));
    hr = shell.RunLine(body, false);
  }
  return hr;
}

HRESULT CZCmdForEach::Execute(CZShell& shell) {
  if (!shell.IsConnected(true)) return S_OK;
  const std::string read_line = Param(1), body = Param(2).empty() ? "%s" : Param(2);
  CZCommandLine parsed;
  parsed.Parse(read_line.c_str());
  std::string name;
  if (!parsed.parameters.empty() && !parsed.parameters.front().empty())
    name = UpperName(parsed.parameters.front().front());
  CZCommand* command = shell.FindCommand(name);
  if (!command->Parse(read_line, shell)) {
    if (command->GetSyntax())
      printf("Incorrect Syntax, use: %s %s instead.\n", name.c_str(), command->GetSyntax());
    else
      printf("Incorrect Syntax, use: %s instead.\n", name.c_str());
    return S_OK;
  }
  auto* reader = dynamic_cast<CZCommandRead*>(command);
  if (!reader) return RaiseShellError(E_INVALIDARG, "FOREACH reads its objects with a listing command.");
  ComPtr<IZObjects> objects;
  HRESULT hr = reader->ReadObjectsOf(shell, objects.Out());
  if (FAILED(hr) || !objects) return hr;
  LONG count = 0;
  hr = objects->get_Count(&count);
  for (LONG i = 0; i < count && SUCCEEDED(hr); ++i) {
    ComPtr<IZObject> object;
    hr = objects->get_Item(i, object.Out());
    if (FAILED(hr)) break;
    if (!object) return E_UNEXPECTED;
    Bstr id;
    hr = object->GetString(ZMASK_ID, id.Out());
    if (FAILED(hr)) break;
    const std::string text = ToConsole(id);
    // Identifiers are hexadecimal digits or type keys; anything else from the server is never
    // put into a line that runs.
    if (text.empty() || text.find_first_not_of("0123456789ABCDEFabcdef.-_ghijklmnopqrstuvwxyzGHIJKLMNOPQRSTUVWXYZ") !=
                            std::string::npos)
      return RaiseShellError(E_UNEXPECTED, "An object's identifier is not one: " + text);
    std::string line;
    for (size_t at = 0; at < body.size(); ++at) {
      if (body[at] == '%' && at + 1 < body.size() && body[at + 1] == 's') {
        line += text;
        ++at;
      } else if (body[at] == '%' && at + 1 < body.size() && body[at + 1] == '%') {
        line += '%';
        ++at;
      } else {
        line += body[at];
      }
    }
    hr = shell.RunLine(line, false);
  }
  return hr;
}

HRESULT CZCmdInput::Execute(CZShell& shell) {
  const std::string kind = Param(1), message = Param(2);
  std::string name;
  if (HasSwitch('v')) {
    name = UpperName(Trim(SwitchValue('v')));
    if (name.size() > kMaxVariableName)
      return RaiseShellError(E_INVALIDARG, "A name must have 1 to 255 characters.");
  }
  if (!message.empty()) printf("%s", message.c_str());
  std::string input;
  if (NamesEqual(kind, "CHAR")) {
    const int key = console::ReadKey(false);
    printf("\n");
    if (console::Interrupted()) return RaiseInterrupted();
    if (key >= 0) input.assign(1, static_cast<char>(key));
  } else if (NamesEqual(kind, "LINE")) {
    switch (console::ReadLine("", kMaxInputBytes, &input)) {
      case console::ReadResult::kLine:
        break;
      case console::ReadResult::kEnd:
        input.clear();
        break;
      case console::ReadResult::kTooLong:
        // The whole line was read and dropped, so no part of it runs as a command.
        return RaiseShellError(E_INVALIDARG, "The input is longer than 254 characters.");
      case console::ReadResult::kError:
        return HRESULT_FROM_WIN32(ERROR_READ_FAULT);
      case console::ReadResult::kInterrupted:
        return RaiseInterrupted();
    }
  } else {
    printf("Invalid parameter value.");
  }
  if (!name.empty()) shell.SetVariable(name, input);
  return S_OK;
}

HRESULT CZCmdPause::Execute(CZShell& shell) {
  return shell.RunLine("INPUT CHAR \"Press any key to continue . . .\"", false);
}

HRESULT CZCmdSleep::Execute(CZShell&) {
  const int milliseconds = TextToInt(Param(1));
  fflush(stdout);
  // In short steps, so that Ctrl-C ends a long wait at once.
  constexpr int kStep = 50;
  for (int slept = 0; slept < milliseconds; slept += kStep) {
    if (console::Interrupted()) return RaiseInterrupted();
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(kStep, milliseconds - slept)));
  }
  return S_OK;
}

bool CZCmdSystem::Parse(const std::string& line, CZShell&) {
  line_.Parse(line.c_str());
  // The text after the command's name, as typed: the system shell reads its own quotes and
  // options.
  const std::vector<TextPiece> pieces = SplitPieces(line, ' ');
  text_.clear();
  if (pieces.size() > 1) text_ = Trim(std::string_view(line).substr(pieces[1].begin));
  return !text_.empty();
}

bool CZCmdSystem::IsHelpRequested() const {
  return NamesEqual(text_, "-h");
}

HRESULT CZCmdSystem::Execute(CZShell&) {
  fflush(stdout);
  if (system(text_.c_str()) == -1)
    return RaiseShellError(E_FAIL, "The system's command interpreter could not be started.");
  return S_OK;
}

HRESULT CZCmdClear::Execute(CZShell&) {
  // The terminal's own codes: cursor home, erase the screen and what scrolled out of it.
  if (isatty(STDOUT_FILENO)) printf("\033[H\033[2J\033[3J");
  return S_OK;
}

}  // namespace zelvo::shell
