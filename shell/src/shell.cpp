#include "shell/src/shell.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>

#include "common/shared/zshared.h"
#include "interfaces/zcommon/zproperties.h"
#include "interfaces/zcommon/zql.h"
#include "platform/com/variant.h"
#include "platform/console/console.h"
#include "platform/sys/interrupt.h"
#include "platform/sys/module.h"
#include "platform/sys/text.h"
#include "platform/sys/win_errors.h"
#include "shell/src/command.h"
#include "shell/src/command_set.h"
#include "shell/src/secrets.h"

namespace zelvo::shell {
namespace {

constexpr char kNotConnected[] =
    "Not connected to any knowledge base.\nUse the 'CONNECT' command to establish a connection.\n";

// The root folder every workspace starts in.
constexpr char16_t kRootFolderId[] = u"0F0F0F0FFFFF1100FF00FF00FF00FF00";

constexpr HRESULT kObjectNotFound = static_cast<HRESULT>(0xC0400026u);

struct Preset {
  const char* name;
  const char* value;
};

constexpr Preset kVariables[] = {
    {"FLUSH_SKIP", "1"},
    {"FLUSH_COUNT", "0"},
    {"SEND_REPORT", "none"},
    {"SEND_REPORT_FULLNAME", ""},
    {"SEND_REPORT_MAIL", ""},
    {"SEND_REPORT_COMPANY", ""},
    {"SEND_REPORT_COMMENTS", ""},
    {"COLBREY_UPGRADE", "none"},
    {"READ_DEFAULT", "UpdateDate,Name,Class,Format"},
    {"TIMESTAMP", "none"},
    {"PROMPT", "$p$g"},
    {"EXECUTE", "yes"},
    {"PATH_IMPORT", ""},
    {"PATH_SCRIPT", ""},
    {"PATH_XSL", ""},
    {"PATH_ZQL", ""},
    {"PATH", ""},
    {"ECHO", "on"},
    {"CLIENT_CACHED", "on"},
    {"CLIENT_INDEXED", "on"},
};

constexpr Preset kAliases[] = {
    {"ROLLBACK", "ABORT"},
    {"LIST", "DIR"},
    {"OBJINFO", "OBJECTINFO"},
    {"ATTRIB", "ATTRIBUTES"},
    {"EXEC", "EXECUTE"},
    {"READDGM", "READDIAGRAM"},
    {"AUDIT", "OBJECTAUDIT"},
    {"PROPS", "PROPERTIES"},
    {"REN", "RENAME"},
    {"CD", "CHDIR"},
    {"SYSPROPS", "SYSPROPERTIES"},
    {"UNDELETE", "RESTORE"},
    {"CSD", "CHSYSDIR"},
    {"COMMIT", "FLUSH"},
    {"SCHEMA", "CATALOG"},
    {"CLS", "CLEAR"},
    {"QUIT", "EXIT"},
    {"SYS", "SYSTEM"},
    {"CPFLD", "COPYFIELD"},
    {"Q", "EXIT"},
    {"STATUS", "SERVICESTATUS"},
    {"INSERT", "CREATE"},
    {"MAN", "HELP"},
    {"CAT", "TYPE"},
    {"OPEN", "CONNECT"},
    {"H", "HELP"},
    {"USER", "USERNAME"},
    {"DEL", "DELETE"},
    {"MD", "MKDIR"},
    {"VER", "VERSION"},
    {"PURGE", "DESTROY"},
    {"MV", "MOVE"},
    {"XMLDGM", "XMLDIAGRAM"},
    {"LS", "DIR"},
    {"OBJAUDIT", "OBJECTAUDIT"},
    {"RUN", "SCRIPT"},
};

// The number of characters of a UTF-8 text (the bytes that begin one).
size_t CharacterCount(std::string_view text) {
  size_t count = 0;
  for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

bool IsRegularFile(const std::string& path) {
  struct stat facts {};
  return stat(path.c_str(), &facts) == 0 && S_ISREG(facts.st_mode);
}

}  // namespace

CZShell::CZShell() : commands_(std::make_unique<CZCommandSet>()), terminal_(console::InputIsTerminal()) {
  for (const Preset& preset : kVariables) variables_[preset.name] = preset.value;
  for (const Preset& preset : kAliases) aliases_[preset.name] = preset.value;
  // At a terminal Ctrl-C interrupts the running command or script and returns to the prompt;
  // ending the program there would drop the changes not flushed yet. Without a terminal there
  // is no prompt to return to, and it ends the program as usual. A request waiting on the
  // server is broken off too: a server that does not answer would keep the prompt away until
  // the request's time-out, hours for some actions.
  if (terminal_) {
    console::CatchInterrupts();
    sys::SetInterruptCheck(&console::Interrupted);
  }
}

CZShell::~CZShell() {
  workspace_.Reset();
  variables_.clear();
  aliases_.clear();
  commands_.reset();
}

void CZShell::SetVariable(const std::string& name, const std::string& value) {
  variables_[name] = value;
}

std::string CZShell::GetVariable(const std::string& name) const {
  auto found = variables_.find(name);
  return found == variables_.end() ? std::string() : found->second;
}

bool CZShell::HasVariable(const std::string& name) const {
  return variables_.count(name) != 0;
}

void CZShell::RemoveVariable(const std::string& name) {
  variables_.erase(name);
}

void CZShell::SetAlias(const std::string& alias, const std::string& command) {
  aliases_[alias] = command;
}

std::string CZShell::GetAlias(const std::string& alias) const {
  auto found = aliases_.find(alias);
  return found == aliases_.end() ? std::string() : found->second;
}

void CZShell::RemoveAlias(const std::string& alias) {
  aliases_.erase(alias);
}

CZCommand* CZShell::FindCommand(const std::string& name) {
  const std::string target = GetAlias(name);
  if (!target.empty()) {
    if (CZCommand* command = commands_->Find(target)) return command;
  }
  if (CZCommand* command = commands_->Find(name)) return command;
  return commands_->bad();
}

std::string CZShell::Masked(const std::string& line) const {
  return MaskPasswords(line, *this);
}

HRESULT CZShell::RunLine(const std::string& line, bool interactive) {
  if (line.size() > kMaxLineBytes)
    return RaiseShellError(E_INVALIDARG, "The line is longer than 1023 characters; it was not run.");
  if (line_depth_ >= kMaxLineDepth)
    return RaiseShellError(E_FAIL, "Commands run other commands too deeply (more than 64 levels).");
  // The splitter would let an unclosed quote take the rest of the line (the commands after a
  // backslash included) into one value: such a line is refused whole.
  if (std::count(line.begin(), line.end(), '"') % 2 != 0)
    return RaiseShellError(E_INVALIDARG, "Falta la comilla de cierre");
  ++line_depth_;
  HRESULT hr = S_OK;
  for (const TextPiece& piece : SplitPieces(line, '\\')) {
    // Every loop and script runs its lines through here: this is where Ctrl-C stops them.
    if (console::Interrupted()) {
      hr = RaiseInterrupted();
      break;
    }
    SetVariable("LAST_COMMAND", Masked(piece.text));
    hr = ExecuteCommand(piece.text, interactive);
    if (FAILED(hr)) {
      // A command Ctrl-C broke off (a request it was waiting on) fails as interrupted, after
      // what its own failure says (a flush then tells that its changes are kept).
      if (console::Interrupted() && hr != kInterruptedCode) hr = AppendInterrupted();
      break;
    }
  }
  --line_depth_;
  return hr;
}

HRESULT CZShell::ExecuteCommand(const std::string& piece, bool interactive) {
  CZCommandLine parsed;
  parsed.Parse(piece.c_str());
  std::string name;
  if (!parsed.parameters.empty() && !parsed.parameters.front().empty())
    name = UpperName(parsed.parameters.front().front());
  CZCommand* command = FindCommand(name);
  if (!command->Parse(piece, *this)) {
    if (command->GetSyntax())
      printf("Incorrect Syntax, use: %s %s instead.\n", name.c_str(), command->GetSyntax());
    else
      printf("Incorrect Syntax, use: %s instead.\n", name.c_str());
    return S_OK;
  }
  if (command->IsHelpRequested()) {
    const char* description = command->GetDescription();
    if (description && *description) printf("%s\n\n", description);
    command->PrintSyntax();
    printf("\n");
    command->PrintHelp();
    return S_OK;
  }
  // An error information left behind by an earlier call must not describe this command's
  // failure.
  SetErrorInfo(0, nullptr);
  if (!interactive) return command->Execute(*this);

  std::string execute = GetVariable("EXECUTE");
  if (execute.empty()) execute = "1";
  if (NamesEqual(execute, "ask")) {
    printf("Do you want to execute '%s' (Y/N)? ", Masked(piece).c_str());
    const int key = console::ReadKey(true);
    printf("\n");
    if (key == '\r' || key == '\n' || key == 'Y' || key == 'y' || key == 'S' || key == 's') execute = "1";
  }
  if (!IsYes(execute)) return S_OK;

  if (!IsYes(GetVariable("TIMESTAMP"))) return command->Execute(*this);
  const time_t started = time(nullptr);
  const HRESULT hr = command->Execute(*this);
  const time_t ended = time(nullptr);
  if (ended != started) {
    char text[64];
    printf("Task started:\t%s", ctime_r(&started, text));
    printf("Ended:\t\t%s", ctime_r(&ended, text));
    printf("Done in:\t%i second(s)\n", static_cast<int>(ended - started));
  }
  return hr;
}

HRESULT CZShell::ReadCommandLine(std::string* line, bool* too_long) {
  line->clear();
  *too_long = false;
  std::string prompt;
  HRESULT hr = ExpandPrompt(workspace_.Get(), GetVariable("PROMPT"), &prompt);
  if (FAILED(hr)) return hr;
  for (;;) {
    switch (console::ReadLine("\n" + prompt, kMaxLineBytes, line)) {
      case console::ReadResult::kLine:
        console::AddHistory(Masked(*line));
        return S_OK;
      case console::ReadResult::kInterrupted:
        // Ctrl-C at the prompt drops what was typed and asks again.
        console::ClearInterrupt();
        continue;
      case console::ReadResult::kEnd:
        return S_FALSE;
      case console::ReadResult::kTooLong:
        *too_long = true;
        return RaiseShellError(E_INVALIDARG, "The line is longer than 1023 characters; it was not run.");
      case console::ReadResult::kError:
        break;
    }
    return HRESULT_FROM_WIN32(ERROR_READ_FAULT);
  }
}

HRESULT CZShell::Run(const std::string& first_line) {
  HRESULT hr = RunLine(first_line, true);
  // A script of the command line that Ctrl-C interrupted returns to the prompt as any other.
  if (FAILED(hr) && !console::Interrupted()) return hr;
  if (FAILED(hr)) ReportError(hr);
  while (!exit_requested_) {
    std::string line;
    bool too_long = false;
    hr = ReadCommandLine(&line, &too_long);
    if (hr == S_FALSE) break;
    if (too_long) {
      ReportError(hr);
      continue;
    }
    if (FAILED(hr)) return hr;
    // A Ctrl-C pressed while nothing ran interrupts nothing that is typed after it.
    console::ClearInterrupt();
    if (HoldsMaskedSecret(line, *this)) {
      // The history keeps secrets masked: run, the mask would be taken for the secret.
      ReportError(RaiseShellError(E_INVALIDARG,
                                  "The line holds a password or pass phrase shown as " + std::string(kPasswordMask) +
                                      " (as the history keeps it); type it again."));
      continue;
    }
    hr = RunLine(line, true);
    if (FAILED(hr)) ReportError(hr);
  }
  return S_OK;
}

bool CZShell::IsConnected(bool verbose) const {
  if (workspace_) return true;
  if (verbose) printf("%s", kNotConnected);
  return false;
}

HRESULT CZShell::GetWorkspace(IZWorkspace** workspace) const {
  *workspace = nullptr;
  if (workspace_) workspace_.CopyTo(workspace);
  return S_OK;
}

HRESULT CZShell::SetWorkspace(IZWorkspace* workspace) {
  workspace_ = ComPtr<IZWorkspace>(workspace);
  SetVariable("FLUSH_COUNT", "0");
  if (!workspace) return S_OK;
  ZID root_id;
  ZIdFromText(kRootFolderId, &root_id);
  ComPtr<IZObject> root;
  HRESULT hr = workspace->GetCachedObject(root_id, root.Out());
  if (FAILED(hr)) return hr;
  if (!root) return ZRaise(kObjectNotFound);
  return SetCurrentFolder(root.Get());
}

HRESULT CZShell::CloseWorkspace() {
  if (!workspace_) return S_OK;
  // Changes that FLUSH_SKIP held back are not dropped silently: a terminal user is asked, a
  // script flushes them.
  const int pending = TextToInt(GetVariable("FLUSH_COUNT"));
  if (pending > 0) {
    bool flush = true;
    if (terminal_) {
      printf("There are %i update(s) not flushed yet.\n", pending);
      console::ClearInterrupt();  // a Ctrl-C pressed before is no answer to this
      const int key = AskKey("Do you want to flush them before closing (Y/N)? ");
      // Ctrl-C answers neither: the connection stays open with its changes.
      if (console::Interrupted()) return RaiseInterrupted();
      flush = key == 'Y' || key == 'y' || key == 'S' || key == 's' || key == '\r' || key == '\n';
    }
    // A flush the server refuses leaves the connection open with the changes pending: closing
    // now would drop them.
    if (flush) {
      HRESULT hr = FlushNow();
      if (FAILED(hr)) return hr;
    }
  }
  HRESULT hr = workspace_->Close();
  if (FAILED(hr)) return hr;
  workspace_.Reset();
  SetVariable("FLUSH_COUNT", "0");
  return S_OK;
}

HRESULT CZShell::FlushNow() {
  const int pending = TextToInt(GetVariable("FLUSH_COUNT"));
  const HRESULT hr = workspace_->Flush();
  if (FAILED(hr)) {
    // Refused: the updates stay counted, so that a later FLUSH, CLOSE or EXIT sends them again
    // or asks about them; the server's causes are shown first.
    const std::string count = std::to_string(pending > 0 ? pending : 1);
    SetVariable("FLUSH_COUNT", count);
    // Broken off while the server had it, the flush may have been applied all the same: sent
    // again, it is applied once.
    if (console::Interrupted()) {
      return AppendShellError(hr, "The flush was broken off; the server may have applied it. " + count +
                                      " update(s) are kept pending (FLUSH sends them again, and they are "
                                      "applied once).");
    }
    return AppendShellError(hr, "The changes were not flushed; " + count +
                                    " update(s) are still pending (FLUSH sends them again).");
  }
  SetVariable("FLUSH_COUNT", "0");
  ShowError(hr);
  return hr;
}

HRESULT CZShell::FlushIfDue(bool forced) {
  if (!IsConnected(true)) return S_OK;
  if (forced) return FlushNow();
  const int count = TextToInt(GetVariable("FLUSH_COUNT")) + 1;
  const int skip = TextToInt(GetVariable("FLUSH_SKIP"));
  // The count is kept also when FLUSH_SKIP is 0, so that closing knows what is pending; a
  // FLUSH_SKIP lowered below the count flushes at the next update.
  SetVariable("FLUSH_COUNT", std::to_string(count));
  if (skip > 0 && count >= skip) return FlushNow();
  return S_OK;
}

std::vector<std::string> CZShell::FileSearchFolders(const char* variable) const {
  std::vector<std::string> folders;
  char current[4096];
  if (getcwd(current, sizeof(current))) folders.push_back(current);
  const std::string program = ModuleFilePath(GetModuleHandle(nullptr));
  const size_t slash = program.rfind('/');
  if (slash != std::string::npos) folders.push_back(program.substr(0, slash));
  if (variable)
    for (const std::string& folder : SplitText(GetVariable(variable), ';')) folders.push_back(folder);
  return folders;
}

HRESULT CZShell::ResolveFilePath(const std::string& name, std::string* path, const char* variable) const {
  path->clear();
  if (!name.empty() && name[0] == '/') {
    *path = name;
    return S_OK;
  }
  for (const std::string& folder : FileSearchFolders(variable)) {
    const std::string candidate = folder + "/" + name;
    if (candidate.size() < 4096 && IsRegularFile(candidate)) {
      *path = candidate;
      return S_OK;
    }
  }
  return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
}

HRESULT CZShell::GetCurrentFolder(IZObject** folder) const {
  *folder = nullptr;
  if (!workspace_) return ZRaise(ZIO_E_NOT_BOUND);
  ComPtr<IZSystemObjects> system_objects;
  HRESULT hr = workspace_->get_SystemObjects(system_objects.Out());
  if (FAILED(hr)) return hr;
  Bstr current(u"Current");
  hr = system_objects->GetObject(current.Get(), FALSE, FALSE, folder);
  if (FAILED(hr)) return hr;
  return *folder ? S_OK : ZRaise(kObjectNotFound, current.Get());
}

HRESULT CZShell::SetCurrentFolder(IZObject* folder) const {
  if (!workspace_) return ZRaise(ZIO_E_NOT_BOUND);
  ComPtr<IZSystemObjects> system_objects;
  HRESULT hr = workspace_->get_SystemObjects(system_objects.Out());
  if (FAILED(hr)) return hr;
  Bstr current(u"Current");
  return system_objects->AttachObject(current.Get(), folder);
}

ZReadOptions CZShell::GetReadOptions() const {
  int options = zlvReadDefault;
  if (!IsYes(GetVariable("CLIENT_CACHED")) && !NamesEqual(GetVariable("CLIENT_CACHED"), "on"))
    options = zlvReadIndexed;
  if (!IsYes(GetVariable("CLIENT_INDEXED")) && !NamesEqual(GetVariable("CLIENT_INDEXED"), "on")) options &= ~2;
  return static_cast<ZReadOptions>(options);
}

namespace {

bool IsRoot(IZObject* object) {
  ZID id{}, root{};
  ZIdFromText(kRootFolderId, &root);
  return SUCCEEDED(object->GetId(ZMASK_ID, &id)) && InlineIsEqualZID(id, root);
}

// The parent of a folder; the root (and an object without a parent) stays where it is, so
// that ".." never climbs above the root.
HRESULT ParentOf(IZObject* object, IZObject** parent) {
  *parent = nullptr;
  if (!IsRoot(object)) {
    HRESULT hr = object->GetObject(ZMASK_PARENT, parent);
    if (FAILED(hr)) return hr;
  }
  if (!*parent) {
    object->AddRef();
    *parent = object;
  }
  return S_OK;
}

}  // namespace

HRESULT CZShell::ResolveObject(const std::string& text, IZObject** object, ULONG mask) const {
  *object = nullptr;
  if (!workspace_) return ZRaise(ZIO_E_NOT_BOUND);
  if (text.empty()) return E_INVALIDARG;
  ComPtr<IZObject> folder;
  HRESULT hr = GetCurrentFolder(folder.Out());
  if (FAILED(hr)) return hr;
  if (text == "." || text == "./") return folder.CopyTo(object);
  if (text == ".." || text == "../") return ParentOf(folder.Get(), object);
  // An identifier's text is 32 hexadecimal digits: a name of 32 bytes with letters outside
  // ASCII is shorter than that and stays a name.
  const bool identifier = CharacterCount(text) == 32 && text[0] != '/' && text.find('.') == std::string::npos;
  const bool key = text[0] == '.' && text.size() <= 16 && text.find('/') == std::string::npos && text != "..";
  // A type key names a class of the schema, whose parts the cache holds.
  if (identifier || key) return ResolveObjectById(text, object, identifier ? mask : 0);

  ComPtr<IZProperties> bag;
  if (mask != 0) {
    Bstr fields;
    hr = folder->BuildStringFromMask(mask, fields.Out());
    if (FAILED(hr)) return hr;
    hr = CoCreateInstance(CLSID_ZProperties, bag.Out());
    if (FAILED(hr)) return hr;
    Bstr name(u"Fields");
    hr = bag->put_Property(name.Get(), Variant(fields.Get()));
    if (FAILED(hr)) return hr;
  }
  // A path that begins with "/" starts at the root, as the prompt shows the root. Runs of names
  // go to the knowledge base in one request; "." stays and ".." steps to the parent here, so a
  // path never climbs above the root and no name is taken for a step.
  std::string run;
  size_t at = 0;
  if (text[0] == '/') {
    ZID root_id;
    ZIdFromText(kRootFolderId, &root_id);
    ComPtr<IZObject> root;
    hr = workspace_->GetCachedObject(root_id, root.Out());
    if (FAILED(hr)) return hr;
    if (!root) return ZRaise(kObjectNotFound, kRootFolderId);
    folder = root;
  }
  auto walk = [&]() -> HRESULT {
    if (run.empty()) return S_OK;
    Bstr parent_id;
    HRESULT result = folder->GetString(ZMASK_ID, parent_id.Out());
    if (FAILED(result)) return result;
    Bstr path = ToBstr(run);
    ComPtr<IZObject> found;
    result = workspace_->FindObjectFullName(parent_id.Get(), path.Get(), bag.Get(), GetReadOptions(), found.Out());
    if (result == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND))
      return AppendShellError(result, "The object '" + text + "' was not found.");
    if (FAILED(result)) return result;
    if (!found) return ZRaise(ZIO_E_PATH_NOT_FOUND, path.Get());
    folder = found;
    run.clear();
    return S_OK;
  };
  while (at <= text.size()) {
    size_t slash = text.find('/', at);
    if (slash == std::string::npos) slash = text.size();
    const std::string segment = text.substr(at, slash - at);
    at = slash + 1;
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") {
      hr = walk();
      if (FAILED(hr)) return hr;
      ComPtr<IZObject> parent;
      hr = ParentOf(folder.Get(), parent.Out());
      if (FAILED(hr)) return hr;
      folder = parent;
      continue;
    }
    if (!run.empty()) run += '/';
    run += segment;
  }
  hr = walk();
  if (FAILED(hr)) return hr;
  return folder.CopyTo(object);
}

HRESULT CZShell::ResolveObjectById(const std::string& text, IZObject** object, ULONG mask) const {
  *object = nullptr;
  if (!workspace_) return ZRaise(ZIO_E_NOT_BOUND);
  ZID id;
  const std::u16string wide = Utf8ToUtf16(text);
  ZIdFromText(wide.c_str(), &id);
  // The cache holds what earlier reads brought: parts asked for (the content of TYPE) are read.
  HRESULT cached = mask != 0 ? S_OK : workspace_->GetCachedObject(id, object);
  if (SUCCEEDED(cached) && *object) return S_OK;
  if (*object) {
    (*object)->Release();
    *object = nullptr;
  }
  // Not in the cache and not sent by the server's cache call: ask by a query.
  ComPtr<IZQL> query;
  HRESULT hr = CoCreateInstance(CLSID_ZQL, query.Out());
  if (FAILED(hr)) return hr;
  ComPtr<IZQLItem> item;
  hr = query->CreateItem(item.Out());
  if (FAILED(hr)) return hr;
  Bstr id_text;
  hr = ZIdToText(id, id_text.Out(), true);
  if (FAILED(hr)) return hr;
  hr = item->Create(Variant(u"Id"), zqlOpEqual, Variant(id_text.Get()));
  if (FAILED(hr)) return hr;
  hr = query->putref_Item(item.Get());
  if (FAILED(hr)) return hr;
  if (mask != 0) {
    hr = query->AddFields(mask);
    if (FAILED(hr)) return hr;
  }
  ComPtr<IZObjects> objects;
  hr = workspace_->ReadObjects(query.Get(), nullptr, GetReadOptions(), objects.Out());
  if (FAILED(hr)) return hr;
  if (objects) {
    hr = objects->Find(id, object);
    if (SUCCEEDED(hr) && *object) return S_OK;
  }
  if (*object) {
    (*object)->Release();
    *object = nullptr;
  }
  Bstr argument = ToBstr(text);
  const unsigned facility = (static_cast<unsigned>(cached) >> 16) & 0x1FFF;
  const HRESULT inner = FAILED(cached) && facility != 0x40 && facility != 0x100 ? cached : S_OK;
  return ZRaise(kObjectNotFound, argument.Get(), inner);
}

int CZShell::AskKey(const char* question) {
  printf("%s", question);
  const int key = console::ReadKey(true);
  printf("\n");
  return key;
}

}  // namespace zelvo::shell
