/*
 * Cuts command lines into parameters and switches, checks them against a command's syntax, and
 * attaches the error information that the shell's failures carry. One cutter,
 * CZCommandLine::Parse, serves both sides: Init feeds it the syntax text to fill syntax_, and
 * CZCommand::Parse feeds it the typed line to fill line_. Init has to come before a line is
 * checked, and Parse before Execute or the accessors, which read the line last parsed. The error
 * functions share the thread's COM error slot and either replace or extend what it holds.
 */
#include "shell/src/command.h"

#include <cstdio>

#include "interfaces/zerror/zerror.h"
#include "platform/com/com_ptr.h"
#include "platform/com/com_runtime.h"
#include "platform/sys/win_errors.h"
#include "shell/src/shell.h"
#include "shell/src/shell_text.h"

namespace zelvo::shell {
namespace {

// The letter sits at 1 in "-x" and at 2 in "[-x". A bare "-" is too short and yields '\0', which
// Check looks up like another letter.
char SwitchLetter(const std::string& token, size_t at) {
  if (at >= token.size()) return '\0';
  char c = token[at];
  if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return c;
}

// The first colon alone splits, so "-a:b:c" gives "b:c". "-v" gives nullopt, while "-v:" gives an
// empty value.
std::optional<std::string> SwitchText(const std::string& token) {
  const size_t colon = token.find(':');
  if (colon == std::string::npos) return std::nullopt;
  std::string value = token.substr(colon + 1);
  // -v:"a value with blanks": the quotes hold the value together, they are not part of it.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
  return value;
}

std::vector<std::string> Alternatives(const std::string& token) {
  std::vector<std::string> alternatives;
  size_t start = 0;
  for (;;) {
    const size_t bar = token.find('|', start);
    alternatives.push_back(token.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return alternatives;
}

// The characters that end a variable's name in an argument: "!", "*", "/", ":", "\", "|" and
// "<" to "@".
bool EndsVariableName(char c) {
  return c == '!' || c == '*' || c == '/' || c == ':' || c == '\\' || c == '|' || (c >= 60 && c <= 64);
}

}  // namespace

void CZCommandLine::Parse(const char* text) {
  parameters.clear();
  optional_parameters.clear();
  switches.clear();
  optional_switches.clear();
  if (!text) return;
  for (const std::string& token : SplitText(text, ' ')) {
    // Splitting gives no empty pieces but for a quoted empty text (""), a real argument.
    if (token.empty()) {
      parameters.push_back({token});
    } else if (token[0] == '-') {
      // emplace keeps the entry already there: "-f:a -F:b" leaves the value "a" and counts as one
      // switch.
      switches.emplace(SwitchLetter(token, 1), SwitchText(token));
    } else if (token.size() > 1 && token[0] == '[' && token[1] == '-') {
      optional_switches.emplace(SwitchLetter(token, 2), SwitchText(token));
    } else if (token[0] == '[') {
      // Just the opening bracket goes: "[ON|OFF]" becomes "ON" and "OFF]". Check compares counts,
      // not words, so the bracket left over does not matter to it.
      optional_parameters.push_back(Alternatives(token.substr(1)));
    } else {
      parameters.push_back(Alternatives(token));
    }
  }
}

bool CZCommandLine::Check(const CZCommandLine& model) const {
  // A typed line has the name as its first parameter, a model has none. For the syntax "object
  // [target]" the model holds 1 and 1, so 1 or 2 arguments pass.
  const size_t arguments = parameters.empty() ? 0 : parameters.size() - 1;
  // Comes before the counts, so that -h works for a command whose syntax requires arguments or
  // does not list -h.
  if (switches.count('h')) {
    if (arguments == 0) return true;
    printf("Use \"-h\" switch alone.\n");
    return false;
  }
  if (arguments < model.parameters.size() ||
      arguments > model.parameters.size() + model.optional_parameters.size()) {
    printf("Wrong number of parameters.\n");
    return false;
  }
  if (switches.size() < model.switches.size() ||
      switches.size() > model.switches.size() + model.optional_switches.size()) {
    printf("Wrong number of switches.\n");
    return false;
  }
  for (const auto& [letter, value] : switches) {
    if (!model.switches.count(letter) && !model.optional_switches.count(letter)) {
      printf("Invalid switch - \"%c\".\n", letter);
      return false;
    }
  }
  return true;
}

HRESULT CZCommand::Execute(CZShell&) {
  return S_OK;
}

void CZCommand::PrintHelp() const {
  if (info_.help) fputs(info_.help, stdout);
}

bool CZCommand::IsHelpRequested() const {
  return line_.switches.count('h') != 0;
}

bool CZCommand::Parse(const std::string& line, CZShell& shell) {
  line_.Parse(line.c_str());
  // Runs after the cut, so a value with blanks in it stays one argument and leaves the counts for
  // Check unchanged.
  ExpandVariables(shell);
  return line_.Check(syntax_);
}

void CZCommand::PrintSyntax() const {
  if (info_.syntax)
    printf("Syntax: %s %s.\n", TypedName().c_str(), info_.syntax);
  else
    printf("Syntax: %s.\n", TypedName().c_str());
}

void CZCommand::Init() {
  syntax_.Parse(info_.syntax);
}

std::string CZCommand::Param(size_t n) const {
  if (n >= line_.parameters.size() || line_.parameters[n].empty()) return {};
  return line_.parameters[n].front();
}

size_t CZCommand::ParamCount() const {
  return line_.parameters.empty() ? 0 : line_.parameters.size() - 1;
}

bool CZCommand::HasSwitch(char letter) const {
  return line_.switches.count(letter) != 0;
}

std::string CZCommand::SwitchValue(char letter) const {
  auto found = line_.switches.find(letter);
  if (found == line_.switches.end() || !found->second) return {};
  return *found->second;
}

std::string CZCommand::TypedName() const {
  return line_.parameters.empty() ? std::string() : UpperName(Param(0));
}

void CZCommand::ExpandVariables(const CZShell& shell) {
  // Starts at 1 to leave the command name as typed. Switch values are not expanded here.
  for (size_t i = 1; i < line_.parameters.size(); ++i) {
    if (line_.parameters[i].empty()) continue;
    std::string& argument = line_.parameters[i].front();
    argument = ExpandVariableReference(argument, shell);
  }
}

// With HOME set to "/Users", "$home/docs" stops at "/", looks up "HOME" and gives "/Users/docs".
// "$" does not end a name, so "$A$B" is one lookup of "A$B". The result is not scanned again.
std::string ExpandVariableReference(const std::string& argument, const CZShell& shell) {
  if (argument.empty() || argument[0] != '$') return argument;
  size_t end = 1;
  while (end < argument.size() && !EndsVariableName(argument[end])) ++end;
  const std::string value = shell.GetVariable(UpperName(argument.substr(1, end - 1)));
  if (value.empty()) return argument;
  return value + argument.substr(end);
}

CZCmdBad::CZCmdBad() : CZCommand(CommandInfo{"", nullptr, "", nullptr}) {}

// Neither expands nor checks: there is no syntax to hold the line to, and Execute needs just the
// typed name.
bool CZCmdBad::Parse(const std::string& line, CZShell&) {
  line_.Parse(line.c_str());
  return true;
}

HRESULT CZCmdBad::Execute(CZShell&) {
  const std::string name = TypedName();
  // A blank line, or one holding nothing but switches, has no name and passes silently.
  if (name.empty()) return S_OK;
  printf("'%s' is not recognized as an internal command.\n", name.c_str());
  return S_OK;
}

HRESULT CZCmdNotAvailable::Execute(CZShell&) {
  return RaiseShellError(E_NOTIMPL,
                         "The command " + std::string(info_.name) + " is not available in this build.");
}

namespace {

// An error information of the shell (source "ZCLI") with description; null when none can be made.
ComPtr<IErrorInfo> MakeShellError(const std::string& description) {
  ComPtr<ICreateErrorInfo> info;
  ComPtr<IErrorInfo> error;
  if (FAILED(CreateErrorInfo(info.Out()))) return error;
  Bstr text = ToBstr(description);
  Bstr source(u"ZCLI");
  info->SetDescription(text.Get());
  info->SetSource(source.Get());
  if (FAILED(info.As(&error))) error.Reset();
  return error;
}

}  // namespace

HRESULT RaiseShellError(HRESULT code, const std::string& description) {
  ComPtr<IErrorInfo> error = MakeShellError(description);
  // Replaces whatever the thread held. When no object could be made, the slot stays as it was and
  // the code alone reports the failure.
  if (error) SetErrorInfo(0, error.Get());
  return code;
}

HRESULT AppendShellError(HRESULT code, const std::string& description) {
  ComPtr<IErrorInfo> pending;
  if (GetErrorInfo(0, pending.Out()) != S_OK || !pending) {
    // No cause attached: the code's own text is the cause shown after the description.
    ComPtr<IZErrors> errors;
    ComPtr<IErrorInfo> cause;
    Bstr source(u"ZCLI");
    // The collection made here becomes pending, so the steps below find it through As and add the
    // description to it.
    if (FAILED(CoCreateInstance(CLSID_ZErrors, errors.Out())) ||
        FAILED(errors->CreateError(code, source.Get(), nullptr, cause.Out())) || FAILED(errors->Add(cause.Get())) ||
        FAILED(errors.As(&pending)))
      return RaiseShellError(code, description);
  }
  ComPtr<IZErrors> errors;
  ComPtr<IErrorInfo> error = MakeShellError(description);
  // A cause that is no collection of ours (the XML library's own error, say) becomes the first
  // item of a new one, so that the shell's line goes in front of it.
  if (error && FAILED(pending.As(&errors))) {
    ComPtr<IErrorInfo> collected;
    if (SUCCEEDED(CoCreateInstance(CLSID_ZErrors, errors.Out())) && SUCCEEDED(errors->Add(pending.Get())) &&
        SUCCEEDED(errors.As(&collected))) {
      pending = collected;
    } else {
      // The new collection may exist although a later step failed. Dropping it keeps the
      // description from being added to an object that is not the one put back.
      errors.Reset();
    }
  }
  if (error && errors) errors->Add(error.Get());
  // Taking the information cleared it: it goes back, with the new item when it took one.
  SetErrorInfo(0, pending.Get());
  return code;
}

namespace {
constexpr char kInterruptedText[] = "Interrupted (Ctrl-C).";
}  // namespace

HRESULT RaiseInterrupted() { return RaiseShellError(kInterruptedCode, kInterruptedText); }

HRESULT AppendInterrupted() { return AppendShellError(kInterruptedCode, kInterruptedText); }

}  // namespace zelvo::shell
