// Commands that open and close the connection, answer the server's requests for credentials,
// upgrade the repository, report versions and act on the whole knowledge base.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/shared/zio_events.h"
#include "common/shared/zshared.h"
#include "platform/com/connection_points.h"
#include "platform/com/stream.h"
#include "platform/console/console.h"
#include "platform/registry/registry.h"
#include "platform/sys/locale.h"
#include "platform/sys/module.h"
#include "platform/sys/system_info.h"
#include "platform/sys/text.h"
#include "shell/src/commands.h"
#include "shell/src/shell.h"
#include "shell/src/version.h"

namespace zelvo::shell {
namespace {

constexpr size_t kMaxPromptAnswer = 1023;

std::string VersionText(ULONG version) {
  char text[48];
  snprintf(text, sizeof(text), "%u.%u.%u", (version >> 24) & 0xFF, (version >> 16) & 0xFF, version & 0xFFFF);
  return text;
}

HRESULT KnowledgeBaseOf(CZShell& shell, ComPtr<IZKnowledgeBase>* kb) {
  ComPtr<IZWorkspace> workspace;
  shell.GetWorkspace(workspace.Out());
  if (!workspace) return ZRaise(ZIO_E_NOT_BOUND);
  HRESULT hr = workspace->get_KnowledgeBase(kb->Out());
  if (FAILED(hr)) return hr;
  return *kb ? S_OK : ZRaise(ZIO_E_NOT_BOUND);
}

// Answers the knowledge base's requests for credentials on the console while CONNECT opens
// it. The password is read whole without echo; at the end of the input the login is
// cancelled rather than tried with nothing.
class CZLogin final : public KnowledgeBaseEventSink<CZLogin> {
 public:
  /// A user name given without a password: it answers the first request for credentials,
  /// whose password is then asked.
  void set_user(const std::string& user) { user_ = user; }

  HRESULT AuthInfo(LONG* status, BSTR realm, IZKnowledgeBase* kb) {
    if (!kb) return S_OK;
    Bstr user, password, domain;
    HRESULT hr = kb->get_Username(realm, user.Out());
    if (SUCCEEDED(hr)) hr = kb->get_Password(realm, password.Out());
    if (SUCCEEDED(hr)) hr = kb->get_Domain(realm, domain.Out());
    if (FAILED(hr)) return hr;
    const bool asking = (SysStringLen(user.Get()) == 0 && user_.empty()) || SysStringLen(password.Get()) == 0;
    if (asking && SysStringLen(realm) > 0) printf("\nRealm: %s\n", ToConsole(realm).c_str());
    // The domain is asked only along with a user name or a password typed here: when both
    // were given, the login has what it needs, and the next lines of a script are commands,
    // not answers.
    bool answered = true, asked = false;
    if (SysStringLen(user.Get()) == 0 && !user_.empty()) {
      user = ToBstr(user_);
      user_.clear();
    } else if (SysStringLen(user.Get()) == 0) {
      asked = true;
      answered = PromptLine("Username: ", &user);
    }
    if (answered && SysStringLen(password.Get()) == 0) {
      asked = true;
      answered = PromptPassword(&password);
    }
    if (answered && asked && SysStringLen(domain.Get()) == 0 && UsesDomain(kb, realm))
      answered = PromptLine("Domain: ", &domain);
    if (!answered) {
      *status = zlvEventStatusCancel;
      return S_OK;
    }
    hr = kb->put_Username(realm, user.Get());
    if (SUCCEEDED(hr)) hr = kb->put_Password(realm, password.Get());
    if (SUCCEEDED(hr)) hr = kb->put_Domain(realm, domain.Get());
    std::u16string_view secret(password.Get() ? password.Get() : u"", SysStringLen(password.Get()));
    std::fill(const_cast<char16_t*>(secret.data()), const_cast<char16_t*>(secret.data()) + secret.size(),
              u'\0');
    return hr;
  }

 private:
  std::string user_;

  // Only NTLM carries a domain, and only on a system that offers NTLM; elsewhere the login is
  // Basic, which has none, so the question would only be one more line to answer.
  static bool UsesDomain(IZKnowledgeBase* kb, BSTR realm) {
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof(version);
    if (!GetVersionEx(&version) || version.dwPlatformId != VER_PLATFORM_WIN32_NT) return false;
    Bstr method;
    return SUCCEEDED(kb->get_AuthMethod(realm, method.Out())) && NamesEqual(ToConsole(method), "NTLM");
  }

  // False when the input ended or the answer was refused.
  static bool PromptLine(const char* prompt, Bstr* answer) {
    std::string line;
    const console::ReadResult read = console::ReadLine(prompt, kMaxPromptAnswer, &line);
    if (read != console::ReadResult::kLine) {
      if (read == console::ReadResult::kTooLong) printf("The answer is longer than 1023 characters.\n");
      return false;
    }
    *answer = ToBstr(line);
    return true;
  }

  static bool PromptPassword(Bstr* answer) {
    printf("Password: ");
    std::string line;
    const console::ReadResult read = console::ReadHiddenLine(kMaxHiddenBytes, &line);
    if (read != console::ReadResult::kLine) {
      if (read == console::ReadResult::kTooLong) printf("The password is longer than 1023 characters.\n");
      return false;
    }
    *answer = ToBstr(line);
    console::Wipe(&line);
    return true;
  }
};

bool AnsweredYes(int key) {
  return key == 'Y' || key == 'y';
}

bool StartsWithNoCase(const std::string& text, std::string_view prefix) {
  return text.size() >= prefix.size() && NamesEqual(std::string_view(text).substr(0, prefix.size()), prefix);
}

// A host name or address with an optional port: letters, digits, ".", "-" (or an IPv6 address
// in brackets), then ":" and a port number up to 65535.
bool IsHostAndPort(std::string_view text) {
  if (text.empty()) return false;
  size_t colon;
  if (text.front() == '[') {
    const size_t close = text.find(']');
    if (close == std::string_view::npos || close == 1) return false;
    for (char c : text.substr(1, close - 1))
      if (!isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
    if (close + 1 == text.size()) return true;
    if (text[close + 1] != ':') return false;
    colon = close + 1;
  } else {
    colon = text.find(':');
    for (char c : text.substr(0, colon))
      if (!isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') return false;
    if (colon == 0) return false;
    if (colon == std::string_view::npos) return true;
  }
  const std::string_view port = text.substr(colon + 1);
  if (port.empty() || port.size() > 5) return false;
  int number = 0;
  for (char c : port) {
    if (!isdigit(static_cast<unsigned char>(c))) return false;
    number = number * 10 + (c - '0');
  }
  return number <= 65535;
}

// What CONNECT takes: a shortcut file that exists, or an http:// or https:// address. Anything
// else is refused with what is wrong with it, before the knowledge base makes an address of it.
HRESULT CheckConnectTarget(const std::string& target) {
  if (target.empty()) return RaiseShellError(E_INVALIDARG, "No address or shortcut file was given.");
  struct stat facts {};
  if (stat(target.c_str(), &facts) == 0) {
    if (S_ISREG(facts.st_mode)) return S_OK;
    return RaiseShellError(E_INVALIDARG, "'" + target + "' is a folder, not a shortcut file.");
  }
  for (char c : target)
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7F)
      return RaiseShellError(E_INVALIDARG, "'" + target + "' is not an address: it holds blanks or control characters.");
  const size_t scheme = target.find("://");
  if (scheme != std::string::npos) {
    if (!StartsWithNoCase(target, "http://") && !StartsWithNoCase(target, "https://"))
      return RaiseShellError(E_INVALIDARG, "'" + target + "': only http:// and https:// addresses are supported.");
    const std::string rest = target.substr(scheme + 3);
    const std::string authority = rest.substr(0, rest.find_first_of("/?#"));
    const size_t at = authority.rfind('@');
    if (!IsHostAndPort(at == std::string::npos ? authority : authority.substr(at + 1)))
      return RaiseShellError(E_INVALIDARG, "'" + target + "' is not an address: its host or port is not valid.");
    return S_OK;
  }
  const size_t dot = target.rfind('.');
  const std::string extension = dot == std::string::npos ? "" : target.substr(dot);
  const bool file_like = target.front() == '/' || target.front() == '.' || target.front() == '~' ||
                         NamesEqual(extension, ".zkb") || NamesEqual(extension, ".xml") ||
                         NamesEqual(extension, ".url");
  if (file_like)
    return RaiseShellError(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
                           "The shortcut file '" + target + "' was not found.");
  // A host (and port) without its scheme is refused rather than guessed at: the knowledge base
  // would make it a plain http:// address and send the password over it.
  return RaiseShellError(E_INVALIDARG, "Not a server address or a shortcut file: " + target);
}

// Why the registry, through which every library is found, cannot be used; "" when it can.
// Without it the libraries' own errors cannot be had either: this is all that can tell the user.
std::string RegistryProblem() {
  // A key below a hive is looked up in the database (the hive itself is not).
  HKEY key = nullptr;
  const LONG opened = RegOpenKeyEx(HKEY_CLASSES_ROOT, u"CLSID", 0, KEY_READ, &key);
  if (opened == ERROR_SUCCESS) RegCloseKey(key);
  if (opened != ERROR_REGISTRY_IO_FAILED) return {};
  const std::string path = RegistryPath();
  // Opened as the registry opens it, for the system's reason.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  const int error = fd < 0 ? errno : 0;
  if (fd >= 0) ::close(fd);
  std::string text = "The registry " + path + " cannot be opened for writing";
  if (error) text += std::string(": ") + std::strerror(error);
  return text + "; nothing can be connected.";
}

}  // namespace

HRESULT CZCmdConnect::Execute(CZShell& shell) {
  if (shell.IsConnected(false)) {
    printf("There is a connection established.\nUse the 'CLOSE' command to close the active connection.\n");
    return S_OK;
  }
  // Every argument is read before anything runs other lines.
  const std::string target = Param(1);
  const std::string user = Param(2);
  std::string password = Param(3);
  const bool has_method = HasSwitch('m'), has_auth = HasSwitch('a'), has_timeout = HasSwitch('t');
  const std::string method = SwitchValue('m'), auth_method = SwitchValue('a');
  const int timeout = TextToInt(SwitchValue('t'));
  const bool verbose = HasSwitch('v');
  // Wipe the typed password from the parsed line once it is taken.
  if (line_.parameters.size() > 3)
    for (std::string& alternative : line_.parameters[3]) console::Wipe(&alternative);
  const HRESULT checked = CheckConnectTarget(target);
  if (FAILED(checked)) {
    console::Wipe(&password);
    return checked;
  }
  const std::string registry_problem = RegistryProblem();
  if (!registry_problem.empty()) {
    console::Wipe(&password);
    return RaiseShellError(HRESULT_FROM_WIN32(ERROR_REGISTRY_IO_FAILED), registry_problem);
  }

  ComPtr<CZLogin> login;
  HRESULT hr = CZLogin::Create(&login);
  if (FAILED(hr)) return hr;
  ComPtr<IZKnowledgeBase> kb;
  hr = CoCreateInstance(CLSID_ZKnowledgeBase, kb.Out());
  if (FAILED(hr)) return hr;
  DWORD cookie = 0;
  hr = AtlAdvise(kb.Get(), static_cast<IDispatch*>(login.Get()), DIID__IZKnowledgeBaseEvents, &cookie);
  if (FAILED(hr)) return hr;
  struct Unadvise {
    IZKnowledgeBase* kb;
    DWORD cookie;
    ~Unadvise() {
      if (cookie) AtlUnadvise(kb, DIID__IZKnowledgeBaseEvents, cookie);
    }
  } unadvise{kb.Get(), cookie};

  ComPtr<IPersistFile> file;
  hr = kb.As(&file);
  if (FAILED(hr)) return hr;
  const std::u16string path = Utf8ToUtf16(target);
  hr = file->Load(path.c_str(), 0);
  if (FAILED(hr)) return hr;
  Bstr server;
  hr = kb->get_Server(server.Out());
  if (FAILED(hr)) return hr;

  Bstr default_realm;
  if (!user.empty() && password.empty()) {
    // Without a password the user name waits for the server to ask for credentials: the
    // password is then asked on the console (the knowledge base asks only for realms that
    // have no user name).
    login->set_user(user);
  } else if (!user.empty()) {
    Bstr value = ToBstr(user);
    hr = kb->put_Username(default_realm.Get(), value.Get());
    if (FAILED(hr)) return hr;
    Bstr secret = ToBstr(password);
    console::Wipe(&password);
    hr = kb->put_Password(default_realm.Get(), secret.Get());
    if (FAILED(hr)) return hr;
  }
  console::Wipe(&password);
  if (has_method) {
    Bstr value = ToBstr(method);
    hr = kb->put_Method(value.Get());
    if (FAILED(hr)) return hr;
  }
  if (has_auth) {
    Bstr value = ToBstr(auth_method);
    hr = kb->put_AuthMethod(default_realm.Get(), value.Get());
    if (FAILED(hr)) return hr;
  }
  if (has_timeout) {
    hr = kb->put_Timeout(timeout);
    if (FAILED(hr)) return hr;
  }
  hr = kb->put_ServerSide(VARIANT_TRUE);
  if (FAILED(hr)) return hr;
  ComPtr<IZClientKind> kind;
  if (SUCCEEDED(kb.As(&kind))) kind->SetClientKind(zlvClientShell);

  // The address opened is the knowledge base's: say so when it is not the one typed (its
  // scheme or host changed), so that nobody believes a connection is what it is not.
  const std::string used = ToConsole(server);
  auto bare = [](std::string text) {
    while (!text.empty() && text.back() == '/') text.pop_back();
    return UpperName(text);
  };
  if (target.find("://") != std::string::npos && bare(used) != bare(target))
    printf("The address used is %s, not %s as given.\n", used.c_str(), target.c_str());
  printf("Opening %s...", used.c_str());
  fflush(stdout);
  HRESULT opened = kb->Open(VARIANT_TRUE);
  auto show_settings = [&] {
    if (!verbose) return;
    Bstr text;
    if (SUCCEEDED(kb->get_Method(text.Out())) && SysStringLen(text.Get()) > 0)
      printf("Method: %s\n", ToConsole(text).c_str());
    Bstr auth;
    if (SUCCEEDED(kb->get_AuthMethod(default_realm.Get(), auth.Out())) && SysStringLen(auth.Get()) > 0)
      printf("AuthMethod: %s\n", ToConsole(auth).c_str());
    LONG seconds = 0;
    kb->get_Timeout(&seconds);
    printf("Timeout: %i seconds\n", static_cast<int>(seconds));
  };
  // "OK." waits until the workspace is open and its first read done: until then nothing is
  // connected.
  bool line_open = true;
  auto end_line = [&](bool ok) {
    if (!line_open) return;
    printf(ok ? "OK.\n" : "Failed.\n");
    show_settings();
    line_open = false;
  };
  if (FAILED(opened)) end_line(false);

  const std::string upgrade_mode = shell.GetVariable("COLBREY_UPGRADE");
  bool upgrade = false;
  if (NamesEqual(upgrade_mode, "force")) {
    if (FAILED(opened) && opened != ZIO_E_SERVER_OLDER) return opened;
    upgrade = true;
  } else if (opened == ZIO_E_SERVER_OLDER) {
    if (NamesEqual(upgrade_mode, "auto")) {
      upgrade = true;
    } else if (NamesEqual(upgrade_mode, "ask")) {
      // The question reads the console: the error of Open waits until it is answered.
      ComPtr<IErrorInfo> pending;
      GetErrorInfo(0, pending.Out());
      upgrade = AnsweredYes(shell.AskKey("\nDo you want to upgrade the repository (Y/N)? "));
      if (!upgrade) SetErrorInfo(0, pending.Get());
    }
    if (!upgrade) return opened;
  } else if (FAILED(opened)) {
    return opened;
  }

  if (upgrade) {
    end_line(true);
    SetErrorInfo(0, nullptr);
    printf("Upgrading...");
    fflush(stdout);
    hr = kb->Upgrade();
    printf(FAILED(hr) ? "Failed.\n" : "OK.\n");
    if (FAILED(hr)) return hr;
    kb->Close();
    hr = kb->Open(VARIANT_TRUE);
    if (FAILED(hr)) return hr;
  }

  ComPtr<IZWorkspace> workspace;
  hr = kb->CreateWorkspace(nullptr, FALSE, nullptr, workspace.Out());
  if (SUCCEEDED(hr) && !workspace) hr = RaiseShellError(E_ABORT, "The knowledge base refused to open a workspace.");
  if (SUCCEEDED(hr)) {
    hr = shell.SetWorkspace(workspace.Get());
    if (FAILED(hr)) {
      // A workspace whose first read failed is no connection: it is let go of, its error kept.
      ComPtr<IErrorInfo> pending;
      GetErrorInfo(0, pending.Out());
      shell.SetWorkspace(nullptr);
      workspace->Close();
      kb->Close();
      SetErrorInfo(0, pending.Get());
    }
  }
  end_line(SUCCEEDED(hr));
  if (FAILED(hr)) return hr;

  AtlUnadvise(kb.Get(), DIID__IZKnowledgeBaseEvents, unadvise.cookie);
  unadvise.cookie = 0;
  hr = shell.RunLine("VER -k", false);
  if (FAILED(hr)) return hr;
  return shell.RunLine("USERNAME Display", false);
}

HRESULT CZCmdClose::Execute(CZShell& shell) {
  if (!shell.IsConnected(true)) return S_OK;
  HRESULT hr = shell.CloseWorkspace();
  if (FAILED(hr)) {
    printf("Failed to close.\n");
    return hr;
  }
  printf("Connection closed.\n");
  shell.RemoveVariable("VERSION_ZKB");
  return S_OK;
}

HRESULT CZCmdFlush::Execute(CZShell& shell) {
  return shell.FlushIfDue(true);
}

HRESULT CZCmdAbort::Execute(CZShell& shell) {
  if (!shell.IsConnected(true)) return S_OK;
  ComPtr<IZWorkspace> workspace;
  shell.GetWorkspace(workspace.Out());
  HRESULT hr = workspace->Abort();
  if (FAILED(hr)) return hr;
  shell.SetVariable("FLUSH_COUNT", "0");
  shell.ShowError(S_OK);
  return S_OK;
}

HRESULT CZCmdApply::Execute(CZShell& shell) {
  if (!shell.IsConnected(true)) return S_OK;
  const std::string object_text = Param(1), target_text = Param(2);
  Bstr object_id, target_id;
  if (!object_text.empty()) {
    ComPtr<IZObject> object;
    HRESULT hr = shell.ResolveObject(object_text, object.Out());
    if (FAILED(hr)) return hr;
    hr = object->GetString(ZMASK_ID, object_id.Out());
    if (FAILED(hr)) return hr;
  }
  if (!target_text.empty()) {
    ComPtr<IZObject> target;
    HRESULT hr = shell.ResolveObject(target_text, target.Out());
    if (FAILED(hr)) return hr;
    hr = target->GetString(ZMASK_ID, target_id.Out());
    if (FAILED(hr)) return hr;
  }
  ComPtr<IZWorkspace> workspace;
  shell.GetWorkspace(workspace.Out());
  HRESULT hr = workspace->ApplyObject(object_id.Get(), target_id.Get());
  if (FAILED(hr)) return hr;
  shell.ShowError(S_OK);
  return S_OK;
}

HRESULT CZCmdUpgrade::Execute(CZShell& shell) {
  if (!shell.IsConnected(true)) return S_OK;
  ComPtr<IZKnowledgeBase> kb;
  HRESULT hr = KnowledgeBaseOf(shell, &kb);
  if (FAILED(hr)) return hr;
  hr = kb->Upgrade();
  if (FAILED(hr)) return hr;
  shell.ShowError(hr);
  return hr;
}

HRESULT CZCmdServiceStatus::Execute(CZShell& shell) {
  if (!shell.IsConnected(true)) return S_OK;
  const std::string status = Param(1);
  ComPtr<IZKnowledgeBase> kb;
  HRESULT hr = KnowledgeBaseOf(shell, &kb);
  if (FAILED(hr)) return hr;
  Bstr new_status = ToBstr(status), last;
  hr = kb->ServiceStatus(new_status.Get(), last.Out());
  if (FAILED(hr)) return hr;
  printf("Last Status: %s\n", ToConsole(last).c_str());
  if (!status.empty()) printf("New Status: %s\n", status.c_str());
  return hr;
}

HRESULT CZCmdCache::Execute(CZShell& shell) {
  if (!shell.IsConnected(true)) return S_OK;
  const std::string type = Param(1);
  if (NamesEqual(type, "Client") || NamesEqual(type, "Server")) return E_NOTIMPL;
  return E_INVALIDARG;
}

HRESULT CZCmdUser::Execute(CZShell& shell) {
  if (!shell.IsConnected(true)) return S_OK;
  ComPtr<IZWorkspace> workspace;
  shell.GetWorkspace(workspace.Out());
  Bstr format = ToBstr(Param(1)), name;
  HRESULT hr = workspace->get_Username(format.Get(), name.Out());
  if (FAILED(hr)) return hr;
  printf("Username: %s\n", ToConsole(name).c_str());
  return hr;
}

HRESULT CZCmdMaintenance::Execute(CZShell& shell) {
  if (!shell.IsConnected(true)) return S_OK;
  struct Word {
    const char* word;
    LONG operations;
    LONG sub_operations;
  };
  static constexpr Word kWords[] = {
      {"compact", 0x10000, 0x103},         {"indexfulltextpublic", 0xD, 0x1},
      {"indexfulltextstates", 0xD, 0x2},   {"indexfulltexthistory", 0xD, 0x4},
      {"indexrelationspublic", 0xB, 0x1},  {"indexrelationsstates", 0xB, 0x2},
      {"indexrelationshistory", 0xB, 0x4}, {"searchrank", 0x10000, 0x200},
      {"fixadminstates", 0x10000, 0x400},
  };
  if (ParamCount() == 0) return S_OK;
  LONG operations = 0, sub_operations = 0;
  for (size_t i = 1; i <= ParamCount(); ++i) {
    const std::string argument = Param(i);
    const Word* found = nullptr;
    for (const Word& word : kWords)
      if (NamesEqual(argument, word.word)) found = &word;
    if (!found) return S_OK;
    operations |= found->operations;
    sub_operations |= found->sub_operations;
  }
  ComPtr<IZKnowledgeBase> kb;
  HRESULT hr = KnowledgeBaseOf(shell, &kb);
  if (FAILED(hr)) return hr;
  hr = kb->Maintenance(operations, sub_operations, HasSwitch('n') ? VARIANT_TRUE : VARIANT_FALSE);
  if (FAILED(hr)) return hr;
  shell.ShowError(S_OK);
  return S_OK;
}

HRESULT CZCmdWorkspace::Execute(CZShell& shell) {
  const std::string object_text = Param(1);
  ComPtr<IZObject> object;
  HRESULT hr = shell.ResolveObject(object_text, object.Out());
  if (FAILED(hr)) return hr;
  ComPtr<IZKnowledgeBase> kb;
  hr = KnowledgeBaseOf(shell, &kb);
  if (FAILED(hr)) return hr;
  Bstr state;
  hr = object->GetString(ZMASK_ID, state.Out());
  if (FAILED(hr)) return hr;
  object.Reset();
  hr = shell.CloseWorkspace();
  if (FAILED(hr)) return hr;
  ComPtr<IZWorkspace> workspace;
  hr = kb->CreateWorkspace(state.Get(), FALSE, nullptr, workspace.Out());
  if (FAILED(hr)) return hr;
  if (!workspace) return RaiseShellError(E_ABORT, "The knowledge base refused to open a workspace.");
  return shell.SetWorkspace(workspace.Get());
}

HRESULT CZCmdVer::Execute(CZShell& shell) {
  const bool all = HasSwitch('a');
  const bool server = all || HasSwitch('k'), system = all || HasSwitch('o'), modules = all || HasSwitch('l');
  const bool own = all || HasSwitch('s') || (!HasSwitch('k') && !HasSwitch('o') && !HasSwitch('l'));
  const bool verbose = HasSwitch('v');

  if (own) {
    char text[96];
    if (kVersionServicePack != 0)
      snprintf(text, sizeof(text), "%i.%i Service Pack %i (Build %i)", kVersionMajor, kVersionMinor,
               kVersionServicePack, kVersionBuild);
    else
      snprintf(text, sizeof(text), "%i.%i (Build %i)", kVersionMajor, kVersionMinor, kVersionBuild);
    printf("ZELVO Tembro Knowledge Management Suite\n");
    printf("ZELVO Colbrey Shell Client Version %s\n", text);
    shell.SetVariable("VERSION_ZCLI", text);
  }
  if (system) {
    const OperatingSystemInfo os = GetOperatingSystemInfo();
    printf("\n");
    printf("System Version:     %s %s", os.name.c_str(), os.release.c_str());
    if (!os.pretty_name.empty()) printf(" %s", os.pretty_name.c_str());
    printf("\n");
    printf("Internet Explorer:  (Unavailable)\n");
    printf("ComputerName:       %s\n", ComputerName().c_str());
    const LCID lcid = GetUserDefaultLCID();
    printf("Language:           %s [%i]\n", Utf16ToUtf8(LanguageName(lcid)).c_str(), static_cast<int>(lcid));
    printf("MAC Address:        %s\n", FormatHardwareAddress(HardwareAddress()).c_str());
    const std::string address = FirstIPv4Address();
    printf("hostname:           %s", HostName().c_str());
    if (!address.empty())
      printf(" [%s]\n", address.c_str());
    else
      printf("\n");
  }
  if (modules) {
    printf("Loaded files:\n");
    for (const ProcessModule& module : ListProcessModules()) {
      const size_t slash = module.path.rfind('/');
      const std::string base = slash == std::string::npos ? module.path : module.path.substr(slash + 1);
      const ModuleFileFacts facts = GetModuleFileFacts(module.path);
      printf("\t%s:\t%s", base.c_str(), facts.version.empty() ? "(Unavailable)" : facts.version.c_str());
      if (verbose) printf("\n\t%s\n", module.path.c_str());
      printf("\n");
    }
  }
  if (server) {
    if (!shell.IsConnected(false)) {
      printf("Not connected. Cannot obtain ZELVO Colbrey version. Use 'CONNECT -h' first.\n");
      return S_OK;
    }
    ComPtr<IZKnowledgeBase> kb;
    HRESULT hr = KnowledgeBaseOf(shell, &kb);
    if (FAILED(hr)) return hr;
    Bstr address;
    hr = kb->get_Server(address.Out());
    if (FAILED(hr)) return hr;
    LONG version = 0;
    hr = kb->get_Version(&version);
    if (FAILED(hr)) return hr;
    const std::string text = VersionText(static_cast<ULONG>(version));
    printf("ZELVO Colbrey:\n\t%s\n\tVersion: %s\n", ToConsole(address).c_str(), text.c_str());
    shell.SetVariable("VERSION_ZKB", text);
  }
  return S_OK;
}

}  // namespace zelvo::shell
