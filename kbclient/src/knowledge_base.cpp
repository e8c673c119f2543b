#include "kbclient/src/knowledge_base.h"

#include "kbclient/src/workspace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <span>
#include <vector>

#include "common/shared/zshared.h"
#include "platform/com/base64.h"
#include "platform/com/variant.h"
#include "platform/net/http_headers.h"
#include "platform/sys/files.h"
#include "platform/sys/locale.h"
#include "platform/sys/protect.h"
#include "platform/sys/text.h"
#include "platform/xml/mx_writer.h"

namespace zelvo::zio {

namespace {

constexpr HRESULT kShortcutError = static_cast<HRESULT>(0xC1000026u);
constexpr HRESULT kShortcutFatalError = static_cast<HRESULT>(0xC1000027u);
constexpr HRESULT kShortcutWarning = static_cast<HRESULT>(0xC1000028u);
constexpr HRESULT kFileNotFound = HRESULT_FROM_WIN32(2);
constexpr HRESULT kNoExtension = HRESULT_FROM_WIN32(1006);  // 0x800703EE
constexpr char16_t kLexicalHandlerProperty[] = u"http://xml.org/sax/properties/lexical-handler";
constexpr char16_t kAdminState[] = u"0F0F0F0FFFFF1000FF00FF00FF00FF00";

std::u16string_view View(const BSTR text) { return text ? std::u16string_view(text, SysStringLen(text)) : u""; }

/// A copy for the caller; null stays null.
HRESULT CopyOut(const Bstr& text, BSTR* out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!text.Get()) return S_OK;
  *out = SysAllocStringLen(text.Get(), SysStringLen(text.Get()));
  return *out ? S_OK : E_OUTOFMEMORY;
}

Bstr CopyIn(BSTR value) { return value ? Bstr(View(value)) : Bstr(); }

void Wipe(Bstr& text) {
  if (text.Get()) memset(text.Get(), 0, SysStringLen(text.Get()) * sizeof(OLECHAR));
  text.Reset();
}

bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'A' && x <= u'Z') x += 32;
    if (y >= u'A' && y <= u'Z') y += 32;
    if (x != y) return false;
  }
  return true;
}

/// The text from the last dot of the last path element; empty when it has none.
std::u16string_view Extension(std::u16string_view name) {
  const size_t slash = name.find_last_of(u"/\\");
  const std::u16string_view last = slash == std::u16string_view::npos ? name : name.substr(slash + 1);
  const size_t dot = last.rfind(u'.');
  return dot == std::u16string_view::npos ? std::u16string_view() : last.substr(dot);
}

/// Decimal as the shortcut file writes it: leading blanks, one sign, digits up to the first
/// other character, 32-bit wrap-around; no digits give 0.
uint32_t ReadNumber(std::u16string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\r' || text[i] == u'\n')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  uint32_t value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) value = value * 10 + (text[i] - u'0');
  return negative ? 0u - value : value;
}

/// The value of the attribute of that qualified name (letter case counts); empty when absent.
std::u16string Attribute(ISAXAttributes* attributes, std::u16string_view qname) {
  const char16_t* value = nullptr;
  int length = 0;
  if (!attributes || FAILED(attributes->getValueFromQName(qname.data(), static_cast<int>(qname.size()), &value,
                                                          &length)) ||
      !value || length <= 0)
    return {};
  return std::u16string(value, length);
}

HRESULT WriteErrorOf(int error) {
  // A full disk or quota is said as such; any other failure to write is a write fault.
  return HRESULT_FROM_WIN32(error == ENOSPC || error == EDQUOT ? 112 : 29);
}

/// Writes all of bytes to fd and flushes them to the disk; the errno of a failure, else 0.
int WriteAllAndSync(int fd, std::string_view bytes) {
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    written += static_cast<size_t>(n);
  }
  return fsync(fd) == 0 ? 0 : errno;
}

/// Replaces the file at path with bytes: they are written to a new file in the same folder,
/// flushed to the disk and renamed over path, so that a write cut short (a full disk, a file
/// size limit) leaves the old file whole; the new file is then removed. Only a regular file
/// that the user may write (or a new one) is replaced; a symbolic link is followed and the
/// file it names is replaced. The new file keeps the old one's permissions (a new one gets
/// 0666 less the umask), and is 0600 when secret (it holds a protected password).
HRESULT ReplaceFileBytes(const std::string& path, std::string_view bytes, bool secret) {
  std::string target = path;
  struct stat old {};
  const bool exists = stat(path.c_str(), &old) == 0;
  if (exists) {
    // A file the user may not write stays as it is, although the folder would let a new
    // file take its place.
    if (!S_ISREG(old.st_mode) || access(path.c_str(), W_OK) != 0) return HRESULT_FROM_WIN32(5);
    char* real = realpath(path.c_str(), nullptr);
    if (!real) return HRESULT_FROM_WIN32(5);
    target = real;
    free(real);
  } else if (errno != ENOENT) {
    return HRESULT_FROM_WIN32(errno == ENOTDIR ? 3 : 5);
  }

  std::string temp;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 16; ++attempt) {
    char suffix[32];
    snprintf(suffix, sizeof suffix, ".%d-%08x.tmp", static_cast<int>(getpid()),
             static_cast<unsigned>(std::random_device{}()));
    temp = target + suffix;
    // Created with no rights for others: widened below only when the old file had them.
    fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
              exists || secret ? 0600 : 0666);
    if (fd < 0 && errno != EEXIST) return HRESULT_FROM_WIN32(errno == ENOENT || errno == ENOTDIR ? 3 : 5);
  }
  if (fd < 0) return HRESULT_FROM_WIN32(5);
  int error = 0;
  if (exists && !secret && fchmod(fd, old.st_mode & 07777) != 0) error = errno;
  if (!error) error = WriteAllAndSync(fd, bytes);
  if (close(fd) != 0 && !error) error = errno;
  if (!error && rename(temp.c_str(), target.c_str()) != 0) error = errno;
  if (error) {
    unlink(temp.c_str());
    return WriteErrorOf(error);
  }
  // The rename itself is made lasting by flushing the folder; a folder that cannot be opened
  // for it leaves the file replaced all the same.
  const size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return S_OK;
}

/// One element with the attributes that have a value, as SAX events.
class ElementWriter {
 public:
  ElementWriter(ISAXContentHandler* handler, IMXAttributes* list, ISAXAttributes* attributes)
      : handler_(handler), list_(list), attributes_(attributes) {
    // A handler without lexical events gets no comments and plain text for CDATA sections.
    handler->QueryInterface(IidOf<ISAXLexicalHandler>(), lexical_.OutVoid());
  }

  void Add(std::u16string_view name, std::u16string_view value) {
    if (value.empty()) return;
    AddAlways(name, value);
  }
  /// An attribute as it was read, an empty value too.
  void AddAlways(std::u16string_view name, std::u16string_view value) {
    if (FAILED(hr_)) return;
    Bstr empty(u""), qname(name), text(value);
    hr_ = list_->addAttribute(empty.Get(), qname.Get(), qname.Get(), empty.Get(), text.Get());
  }
  void Text(std::u16string_view text) {
    if (FAILED(hr_)) return;
    hr_ = handler_->characters(text.data(), static_cast<int>(text.size()));
  }
  HRESULT Start(std::u16string_view name) {
    if (FAILED(hr_)) return hr_;
    hr_ = handler_->startElement(u"", 0, name.data(), static_cast<int>(name.size()), name.data(),
                                 static_cast<int>(name.size()), attributes_);
    if (SUCCEEDED(hr_)) hr_ = list_->clear();
    return hr_;
  }
  HRESULT End(std::u16string_view name) {
    if (FAILED(hr_)) return hr_;
    hr_ = handler_->endElement(u"", 0, name.data(), static_cast<int>(name.size()), name.data(),
                               static_cast<int>(name.size()));
    return hr_;
  }
  void Comment(std::u16string_view text) {
    if (FAILED(hr_) || !lexical_) return;
    hr_ = lexical_->comment(text.data(), static_cast<int>(text.size()));
  }
  void Instruction(std::u16string_view target, std::u16string_view data) {
    if (FAILED(hr_)) return;
    hr_ = handler_->processingInstruction(target.data(), static_cast<int>(target.size()), data.data(),
                                          static_cast<int>(data.size()));
  }
  void CData(bool start) {
    if (FAILED(hr_) || !lexical_) return;
    hr_ = start ? lexical_->startCDATA() : lexical_->endCDATA();
  }
  void Fail(HRESULT hr) {
    if (SUCCEEDED(hr_)) hr_ = hr;
  }
  HRESULT result() const { return hr_; }

 private:
  ISAXContentHandler* handler_;
  ComPtr<ISAXLexicalHandler> lexical_;
  IMXAttributes* list_;
  ISAXAttributes* attributes_;
  HRESULT hr_ = S_OK;
};

/// Characters of a shortcut file kept beyond its settings (names, values and texts): a file
/// of unknown elements larger than this keeps the first ones that fit.
constexpr size_t kMaxKeptCharacters = 256 * 1024;

/// The attributes of the shortcut file's elements that the settings read.
constexpr std::u16string_view kRootAttributes[] = {u"href", u"method", u"timeout"};
constexpr std::u16string_view kProxyAttributes[] = {u"server", u"port"};
constexpr std::u16string_view kRealmAttributes[] = {u"realm",  u"method", u"username", u"password",
                                                    u"domain", u"prefix", u"suffix",   u"protectedpassword"};

/// The attributes not in known, with their values as read, while *characters (which counts
/// them) stays within kMaxKeptCharacters; one that would pass it is left out, and *lost set.
std::vector<std::pair<std::u16string, std::u16string>> OtherAttributes(ISAXAttributes* attributes,
                                                                        std::span<const std::u16string_view> known,
                                                                        size_t* characters, bool* lost) {
  std::vector<std::pair<std::u16string, std::u16string>> others;
  int count = 0;
  if (!attributes || FAILED(attributes->getLength(&count))) return others;
  for (int i = 0; i < count; ++i) {
    const char16_t* name = nullptr;
    const char16_t* value = nullptr;
    int name_length = 0, value_length = 0;
    if (FAILED(attributes->getQName(i, &name, &name_length)) || !name || name_length <= 0) continue;
    if (FAILED(attributes->getValue(i, &value, &value_length)) || value_length < 0) continue;
    const std::u16string_view qname(name, name_length);
    if (std::find(known.begin(), known.end(), qname) != known.end()) continue;
    const size_t size = qname.size() + static_cast<size_t>(value ? value_length : 0);
    if (*characters + size > kMaxKeptCharacters) {
      *lost = true;
      continue;
    }
    others.emplace_back(qname, value ? std::u16string_view(value, value_length) : std::u16string_view());
    *characters += size;
  }
  return others;
}

}  // namespace

bool CZKnowledgeBase::RealmOrder::operator()(const std::u16string& a, const std::u16string& b) const {
  return CompareString(LOCALE_USER_DEFAULT, 0, a.data(), static_cast<int>(a.size()), b.data(),
                       static_cast<int>(b.size())) == CSTR_LESS_THAN;
}

HRESULT CZKnowledgeBase::CreateObject(IUnknown* outer, REFIID riid, void** out) {
  return CreateInstance(outer, riid, out);
}

CZKnowledgeBase::CZKnowledgeBase() : events_(GetControllingUnknown(), DIID__IZKnowledgeBaseEvents, CookiePolicy::kGrowing) {
  points_[0] = &events_;
}

CZKnowledgeBase::~CZKnowledgeBase() {
  // Sinks still advised learn that the knowledge base goes; it cannot be kept by them.
  Close();
  ClearSettings();
}

// ---------------------------------------------------------------------------------------------
// Settings

HRESULT CZKnowledgeBase::get_Server(BSTR* value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  std::u16string text(View(server_.Get()));
  if (text.empty()) return S_OK;
  char16_t separator = u'/';
  // An address with a scheme keeps it: an https address turned into http would send every
  // request, and Basic credentials with them, in clear. A transport that cannot speak the
  // scheme refuses it.
  const bool has_scheme = text.find(u"//", 1) != std::u16string::npos;
  if (!has_scheme) {
    if ((text.size() > 1 && text[1] == u':') || text[0] == u'\\' || (text.size() > 1 && text[1] == u'\\'))
      separator = u'\\';
    else
      text = u"http://" + text;
  }
  if (text.back() != separator) text += separator;
  *value = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return *value ? S_OK : E_OUTOFMEMORY;
}

HRESULT CZKnowledgeBase::put_Server(BSTR value) {
  server_ = CopyIn(value);
  return S_OK;
}

HRESULT CZKnowledgeBase::get_Timeout(LONG* value) {
  if (!value) return E_POINTER;
  *value = timeout_;
  return S_OK;
}

HRESULT CZKnowledgeBase::put_Timeout(LONG value) {
  timeout_ = value;
  return S_OK;
}

HRESULT CZKnowledgeBase::get_Method(BSTR* value) { return CopyOut(method_, value); }

HRESULT CZKnowledgeBase::put_Method(BSTR value) {
  method_ = CopyIn(value);
  return S_OK;
}

HRESULT CZKnowledgeBase::GetRealmField(BSTR realm, RealmField field, BSTR* value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  if (realms_.empty()) return S_OK;
  auto found = realms_.find(std::u16string(View(realm)));
  // A realm without a record of its own reads the first record, the default realm's when
  // there is one: credentials of the default realm answer every realm.
  const Realm& record = found != realms_.end() ? found->second : realms_.begin()->second;
  return CopyOut(record.*field, value);
}

HRESULT CZKnowledgeBase::PutRealmField(BSTR realm, RealmField field, BSTR value) {
  Realm& record = realms_[std::u16string(View(realm))];
  if (field == &Realm::password) {
    // A password protected for someone else stays until a password of this user's own
    // replaces it: writing back the empty password that was read changes nothing.
    if (SysStringLen(value) > 0 || SysStringLen(record.password.Get()) > 0) record.foreign_password.clear();
    Wipe(record.password);
  }
  record.*field = CopyIn(value);
  return S_OK;
}

HRESULT CZKnowledgeBase::get_AuthMethod(BSTR realm, BSTR* value) { return GetRealmField(realm, &Realm::auth_method, value); }
HRESULT CZKnowledgeBase::put_AuthMethod(BSTR realm, BSTR value) { return PutRealmField(realm, &Realm::auth_method, value); }
HRESULT CZKnowledgeBase::get_Username(BSTR realm, BSTR* value) { return GetRealmField(realm, &Realm::username, value); }
HRESULT CZKnowledgeBase::put_Username(BSTR realm, BSTR value) { return PutRealmField(realm, &Realm::username, value); }
HRESULT CZKnowledgeBase::get_Password(BSTR realm, BSTR* value) { return GetRealmField(realm, &Realm::password, value); }
HRESULT CZKnowledgeBase::put_Password(BSTR realm, BSTR value) { return PutRealmField(realm, &Realm::password, value); }
HRESULT CZKnowledgeBase::get_Domain(BSTR realm, BSTR* value) { return GetRealmField(realm, &Realm::domain, value); }
HRESULT CZKnowledgeBase::put_Domain(BSTR realm, BSTR value) { return PutRealmField(realm, &Realm::domain, value); }
HRESULT CZKnowledgeBase::get_Suffix(BSTR realm, BSTR* value) { return GetRealmField(realm, &Realm::suffix, value); }
HRESULT CZKnowledgeBase::put_Suffix(BSTR realm, BSTR value) { return PutRealmField(realm, &Realm::suffix, value); }
HRESULT CZKnowledgeBase::get_Prefix(BSTR realm, BSTR* value) { return GetRealmField(realm, &Realm::prefix, value); }
HRESULT CZKnowledgeBase::put_Prefix(BSTR realm, BSTR value) { return PutRealmField(realm, &Realm::prefix, value); }

HRESULT CZKnowledgeBase::get_ProxyServer(BSTR* value) { return CopyOut(proxy_server_, value); }

HRESULT CZKnowledgeBase::put_ProxyServer(BSTR value) {
  proxy_server_ = CopyIn(value);
  return S_OK;
}

HRESULT CZKnowledgeBase::get_ProxyPort(SHORT* value) {
  if (!value) return E_POINTER;
  *value = proxy_port_;
  return S_OK;
}

HRESULT CZKnowledgeBase::put_ProxyPort(SHORT value) {
  proxy_port_ = value;
  return S_OK;
}

HRESULT CZKnowledgeBase::get_ServerSide(BOOL* value) {
  if (!value) return E_POINTER;
  *value = server_side_ ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT CZKnowledgeBase::put_ServerSide(BOOL value) {
  server_side_ = value == VARIANT_TRUE;
  return S_OK;
}

void CZKnowledgeBase::ClearSettings() {
  timeout_ = 0;
  proxy_port_ = 0;
  method_.Reset();
  server_.Reset();
  proxy_server_.Reset();
  for (auto& [name, realm] : realms_) Wipe(realm.password);
  realms_.clear();
  kept_root_ = {};
  kept_proxy_ = {};
  kept_owner_ = nullptr;
  unknown_depth_ = 0;
  keeping_ = false;
  kept_characters_ = 0;
}

// ---------------------------------------------------------------------------------------------
// Connecting

HRESULT CZKnowledgeBase::ConnectServer(CZServerAccess* access, BSTR state, IUnknown* connection, bool test_version,
                                       ULONG* version) {
  if (!connection && !access->connection()) {
    ComPtr<CZServerConnection> made;
    HRESULT hr = CZServerConnection::Create(&made);
    if (FAILED(hr)) return hr;
    hr = made->LoadSettings(this);
    if (FAILED(hr)) return hr;
    hr = access->SetConnection(static_cast<IZServerConnection*>(made.Get()), state);
    if (FAILED(hr)) return hr;
  }
  HRESULT hr = access->SetConnection(connection, state);
  if (FAILED(hr)) return hr;
  ULONG number = 0;
  hr = access->Version(&number);
  if (FAILED(hr)) return hr;
  if (version) *version = number;
  if (!test_version) return S_OK;
  if (number < ZIO_SERVER_VERSION) return ZRaise(ZIO_E_SERVER_OLDER);
  if (number > ZIO_SERVER_VERSION) return ZRaise(ZIO_E_SERVER_NEWER);
  return S_OK;
}

HRESULT CZKnowledgeBase::get_Version(LONG* value) {
  if (!value) return E_POINTER;
  CZServerAccess access;
  ULONG version = 0;
  HRESULT hr = ConnectServer(&access, nullptr, nullptr, false, &version);
  if (FAILED(hr)) return hr;
  *value = static_cast<LONG>(version);
  return S_OK;
}

HRESULT CZKnowledgeBase::Open(BOOL keep_auth_info) {
  if (keep_auth_info == VARIANT_TRUE) return ConnectServer(&kept_, nullptr, nullptr, true);
  CZServerAccess access;
  return ConnectServer(&access, nullptr, nullptr, true);
}

HRESULT CZKnowledgeBase::Close() {
  ZEventStatus status = zlvEventStatusOK;
  Fire(2, &status, nullptr);
  if (status != zlvEventStatusOK) return S_FALSE;
  kept_ = CZServerAccess();
  return S_OK;
}

HRESULT CZKnowledgeBase::CreateWorkspace(BSTR state, BOOL new_auth_info, IUnknown* unknown,
                                         IZWorkspace** workspace) {
  if (!workspace) return E_POINTER;
  *workspace = nullptr;
  Bstr state_text(kAdminState);
  if (SysStringLen(state) > 0 && View(state) != u"00000000000000000000000000000000") state_text = Bstr(View(state));
  ComPtr<CZWorkspace> made;
  HRESULT hr = CZWorkspace::Create(&made);
  if (FAILED(hr)) return hr;
  made->set_client_kind(client_kind_);
  if (new_auth_info == 0 && kept_.connection()) {
    hr = made->access().SetConnection(kept_.connection(), state_text.Get());
    if (FAILED(hr)) return hr;
  }
  hr = ConnectServer(&made->access(), state_text.Get(), unknown, true);
  ZEventStatus status = hr == S_OK ? zlvEventStatusOK : hr == S_FALSE ? zlvEventStatusCancel : zlvEventStatusErrorsOccurred;
  Fire(1, &status, nullptr);
  if (hr != S_OK) return hr;
  if (status != zlvEventStatusOK) {
    Close();
    return S_FALSE;
  }
  hr = made->Bind(this);
  if (FAILED(hr)) return hr;
  *workspace = ComPtr<IZWorkspace>(made.Get()).Detach();
  return S_OK;
}

HRESULT CZKnowledgeBase::Upgrade() {
  CZServerAccess access;
  HRESULT hr = ConnectServer(&access, nullptr, nullptr, false);
  if (FAILED(hr)) return hr;
  return access.Upgrade();
}

HRESULT CZKnowledgeBase::Maintenance(LONG operations, LONG sub_operations, BOOL run_now) {
  CZServerAccess access;
  HRESULT hr = ConnectServer(&access, nullptr, nullptr, true);
  if (FAILED(hr)) return hr;
  return access.Maintenance(static_cast<ULONG>(operations), static_cast<ULONG>(sub_operations),
                            static_cast<SHORT>(run_now));
}

HRESULT CZKnowledgeBase::ServiceStatus(BSTR status, BSTR* result) {
  if (!result) return E_POINTER;
  *result = nullptr;
  CZServerAccess access;
  HRESULT hr = ConnectServer(&access, nullptr, nullptr, true);
  if (FAILED(hr)) return hr;
  return access.ServiceStatus(status, result);
}

// ---------------------------------------------------------------------------------------------
// Events

HRESULT CZKnowledgeBase::Fire(DISPID id, ZEventStatus* status, BSTR realm) {
  LONG value = *status;
  VARIANT args[3];
  int count = 0;
  args[count].vt = VT_I4 | VT_BYREF;
  args[count++].plVal = &value;
  if (id == 3) {
    args[count].vt = VT_BSTR;
    args[count++].bstrVal = realm;
  }
  args[count].vt = VT_DISPATCH;
  args[count++].pdispVal = static_cast<IZKnowledgeBase*>(this);
  events_.FireDispatch(id, std::span<VARIANT>(args, count));
  *status = static_cast<ZEventStatus>(value);
  return S_OK;
}

HRESULT CZKnowledgeBase::FireAuthInfo(ZEventStatus* status, BSTR realm) {
  if (!status) return E_POINTER;
  return Fire(3, status, realm);
}

// ---------------------------------------------------------------------------------------------
// Shortcut files

HRESULT CZKnowledgeBase::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = CLSID_ZKnowledgeBase;
  return S_OK;
}

HRESULT CZKnowledgeBase::Load(LPCOLESTR file_name, DWORD) {
  if (!file_name) return E_INVALIDARG;
  ClearSettings();
  kept_before_.clear();
  kept_after_.clear();
  lost_parts_ = root_seen_ = root_ended_ = own_text_lost_ = in_cdata_ = false;
  own_text_.clear();
  current_file_ = file_name;
  loaded_file_.clear();
  const std::u16string_view extension = Extension(current_file_);
  if (EqualsNoCase(extension, u".zkb") || EqualsNoCase(extension, u".xml")) {
    loaded_file_ = file_name;
    return ReadShortcut(file_name);
  }
  Bstr default_realm, ntlm(u"NTLM");
  if (EqualsNoCase(extension, u".url")) {
    // An internet shortcut: its URL is the server's address.
    char16_t url[2084] = {};
    GetPrivateProfileString(u"InternetShortcut", u"URL", u"", url, 2084, file_name);
    server_ = Bstr(std::u16string_view(url));
  } else {
    // Any other name is itself the server's address.
    server_ = Bstr(std::u16string_view(file_name));
  }
  return PutRealmField(default_realm.Get(), &Realm::auth_method, ntlm.Get());
}

HRESULT CZKnowledgeBase::ReadShortcut(LPCOLESTR file_name) {
  ComPtr<ISAXXMLReader> reader;
  HRESULT hr = CreateSaxReader(reader.Out());
  if (FAILED(hr)) return hr;
  hr = reader->putContentHandler(this);
  if (SUCCEEDED(hr)) hr = reader->putErrorHandler(this);
  // Comments and CDATA sections come through the lexical handler.
  if (SUCCEEDED(hr))
    hr = reader->putProperty(kLexicalHandlerProperty,
                             Variant(static_cast<IUnknown*>(static_cast<ISAXLexicalHandler*>(this))));
  if (FAILED(hr)) return hr;
  hr = reader->parseURL(file_name);
  // The reader keeps its handlers; let go of them so the reader does not hold us.
  reader->putContentHandler(nullptr);
  reader->putErrorHandler(nullptr);
  reader->putProperty(kLexicalHandlerProperty, Variant());
  if (hr == STG_E_FILENOTFOUND || hr == static_cast<HRESULT>(0x800C0006u)) return kFileNotFound;
  return hr;
}

HRESULT CZKnowledgeBase::startElement(const char16_t*, int, const char16_t* local_name, int local_name_length,
                                      const char16_t* qname, int qname_length, ISAXAttributes* attributes) {
  const std::u16string_view name(local_name, local_name_length > 0 ? local_name_length : 0);
  const std::u16string_view full_name(qname ? qname : u"", qname && qname_length > 0 ? qname_length : 0);
  EndOwnText();
  root_seen_ = true;
  if (unknown_depth_ > 0) {
    ++unknown_depth_;
    if (keeping_) KeepStart(full_name, attributes);
    return S_OK;
  }
  if (EqualsNoCase(name, u"KnowledgeBase")) {
    // What was kept before the root counts towards the bound as well.
    const size_t kept_before = kept_characters_;
    ClearSettings();
    kept_characters_ = kept_before;
    std::u16string value = Attribute(attributes, u"href");
    if (!value.empty()) server_ = Bstr(value);
    value = Attribute(attributes, u"method");
    if (!value.empty()) method_ = Bstr(value);
    value = Attribute(attributes, u"timeout");
    if (!value.empty()) timeout_ = static_cast<LONG>(ReadNumber(value));
    kept_root_.attributes = OtherAttributes(attributes, kRootAttributes, &kept_characters_, &lost_parts_);
    kept_owner_ = &kept_root_;
  } else if (EqualsNoCase(name, u"Proxy")) {
    std::u16string value = Attribute(attributes, u"server");
    if (!value.empty()) proxy_server_ = Bstr(value);
    value = Attribute(attributes, u"port");
    if (!value.empty()) proxy_port_ = static_cast<SHORT>(ReadNumber(value) & 0xFFFF);
    kept_proxy_.attributes = OtherAttributes(attributes, kProxyAttributes, &kept_characters_, &lost_parts_);
    kept_owner_ = &kept_proxy_;
  } else if (EqualsNoCase(name, u"Authentication")) {
    Realm& realm = realms_[Attribute(attributes, u"realm")];
    struct Field {
      const char16_t* attribute;
      RealmField field;
    } fields[] = {{u"method", &Realm::auth_method}, {u"username", &Realm::username},
                  {u"password", &Realm::password},  {u"domain", &Realm::domain},
                  {u"prefix", &Realm::prefix},      {u"suffix", &Realm::suffix}};
    for (const Field& f : fields) {
      std::u16string value = Attribute(attributes, f.attribute);
      if (value.empty()) continue;
      if (f.field == &Realm::password) Wipe(realm.password);
      realm.*f.field = Bstr(value);
      std::fill(value.begin(), value.end(), u'\0');
    }
    const std::u16string protected_text = Attribute(attributes, u"protectedpassword");
    std::vector<uint8_t> blob, plain;
    // A password protected for another user (or on another machine) stays unset: the user is
    // asked for it when a server wants it. Its protected text is kept for that user.
    if (!protected_text.empty() && SUCCEEDED(Base64Decode(protected_text, &blob)) &&
        UnprotectData(blob, &plain) && plain.size() % 2 == 0) {
      Wipe(realm.password);
      realm.password = Bstr(std::u16string_view(reinterpret_cast<const char16_t*>(plain.data()), plain.size() / 2));
      std::fill(plain.begin(), plain.end(), 0);
    } else if (!protected_text.empty() && kept_characters_ + protected_text.size() <= kMaxKeptCharacters) {
      realm.foreign_password = protected_text;
      kept_characters_ += protected_text.size();
    } else if (!protected_text.empty()) {
      lost_parts_ = true;
    }
    realm.kept.attributes = OtherAttributes(attributes, kRealmAttributes, &kept_characters_, &lost_parts_);
    kept_owner_ = &realm.kept;
  } else if (kept_owner_) {
    // An element the settings do not know, inside the file's root: kept whole. Outside the
    // root nothing is kept, and the known elements are looked for inside it.
    unknown_depth_ = 1;
    keeping_ = true;
    kept_start_ = kept_owner_->nodes.size();
    kept_start_characters_ = kept_characters_;
    KeepStart(full_name, attributes);
  }
  return S_OK;
}

void CZKnowledgeBase::KeepStart(std::u16string_view name, ISAXAttributes* attributes) {
  size_t characters = name.size();
  XmlAttributes all = OtherAttributes(attributes, {}, &characters, &lost_parts_);
  kept_characters_ += characters;
  kept_owner_->nodes.push_back({KeptXml::Node::Kind::kStart, std::u16string(name), std::move(all), {}});
  if (kept_characters_ > kMaxKeptCharacters) DropKept();
}

void CZKnowledgeBase::DropKept() {
  // Too much to keep: the element being kept goes whole, and what it counted with it; the
  // file now holds more than its settings can write back.
  kept_owner_->nodes.resize(kept_start_);
  kept_characters_ = kept_start_characters_;
  keeping_ = false;
  lost_parts_ = true;
}

void CZKnowledgeBase::KeepOther(KeptXml::Node node, size_t characters) {
  EndOwnText();
  if (unknown_depth_ > 0) {
    // Inside an element of another name: kept with it, unless it is already dropped.
    if (!keeping_) return;
    kept_characters_ += characters;
    kept_owner_->nodes.push_back(std::move(node));
    if (kept_characters_ > kMaxKeptCharacters) DropKept();
    return;
  }
  std::vector<KeptXml::Node>* nodes = kept_owner_    ? &kept_owner_->nodes
                                      : !root_seen_  ? &kept_before_
                                      : root_ended_  ? &kept_after_
                                                     : nullptr;
  // Inside a root of another name nothing is kept.
  if (!nodes) return;
  if (kept_characters_ + characters > kMaxKeptCharacters) {
    lost_parts_ = true;
    return;
  }
  kept_characters_ += characters;
  nodes->push_back(std::move(node));
}

void CZKnowledgeBase::EndOwnText() {
  if (own_text_lost_) lost_parts_ = true;
  const bool keep = !own_text_lost_ && kept_owner_ && !own_text_.empty() &&
                    (in_cdata_ || std::any_of(own_text_.begin(), own_text_.end(), [](char16_t c) {
                       return c != u' ' && c != u'\t' && c != u'\r' && c != u'\n';
                     }));
  if (keep) {
    kept_characters_ += own_text_.size();
    kept_owner_->nodes.push_back({KeptXml::Node::Kind::kText, std::move(own_text_), {}, {}});
  }
  own_text_.clear();
  own_text_lost_ = false;
}

HRESULT CZKnowledgeBase::processingInstruction(const char16_t* target, int target_length, const char16_t* data,
                                               int data_length) {
  const std::u16string_view name(target ? target : u"", target && target_length > 0 ? target_length : 0);
  const std::u16string_view text(data ? data : u"", data && data_length > 0 ? data_length : 0);
  KeepOther({KeptXml::Node::Kind::kInstruction, std::u16string(name), {}, std::u16string(text)},
            name.size() + text.size());
  return S_OK;
}

HRESULT CZKnowledgeBase::comment(const char16_t* text, int length) {
  const std::u16string_view body(text ? text : u"", text && length > 0 ? length : 0);
  KeepOther({KeptXml::Node::Kind::kComment, std::u16string(body), {}, {}}, body.size());
  return S_OK;
}

HRESULT CZKnowledgeBase::startCDATA() {
  KeepOther({KeptXml::Node::Kind::kCDataStart, {}, {}, {}}, 0);
  in_cdata_ = true;
  return S_OK;
}

HRESULT CZKnowledgeBase::endCDATA() {
  EndOwnText();
  in_cdata_ = false;
  KeepOther({KeptXml::Node::Kind::kCDataEnd, {}, {}, {}}, 0);
  return S_OK;
}

HRESULT CZKnowledgeBase::endElement(const char16_t*, int, const char16_t* local_name, int local_name_length,
                                    const char16_t* qname, int qname_length) {
  EndOwnText();
  if (unknown_depth_ > 0) {
    --unknown_depth_;
    if (keeping_) {
      const std::u16string_view name(qname ? qname : u"", qname && qname_length > 0 ? qname_length : 0);
      kept_owner_->nodes.push_back({KeptXml::Node::Kind::kEnd, std::u16string(name), {}, {}});
    }
    if (unknown_depth_ == 0) keeping_ = false;
    return S_OK;
  }
  const std::u16string_view name(local_name, local_name_length > 0 ? local_name_length : 0);
  if (EqualsNoCase(name, u"KnowledgeBase")) {
    kept_owner_ = nullptr;
    root_ended_ = true;
  }
  else if (kept_owner_ && (EqualsNoCase(name, u"Proxy") || EqualsNoCase(name, u"Authentication")))
    kept_owner_ = &kept_root_;
  return S_OK;
}

HRESULT CZKnowledgeBase::characters(const char16_t* text, int length) {
  if (!text || length <= 0) return S_OK;
  if (!keeping_) {
    // Text of a known element's own is gathered until its end shows whether it is more than
    // layout; one that cannot be kept is not gathered further.
    if (unknown_depth_ > 0 || !kept_owner_ || own_text_lost_) return S_OK;
    if (kept_characters_ + own_text_.size() + static_cast<size_t>(length) > kMaxKeptCharacters) {
      own_text_.clear();
      own_text_lost_ = true;
      return S_OK;
    }
    own_text_.append(text, static_cast<size_t>(length));
    return S_OK;
  }
  kept_characters_ += static_cast<size_t>(length);
  if (kept_characters_ > kMaxKeptCharacters) {
    DropKept();
    return S_OK;
  }
  std::vector<KeptXml::Node>& nodes = kept_owner_->nodes;
  if (!nodes.empty() && nodes.back().kind == KeptXml::Node::Kind::kText)
    nodes.back().text.append(text, static_cast<size_t>(length));
  else
    nodes.push_back({KeptXml::Node::Kind::kText, std::u16string(text, static_cast<size_t>(length)), {}, {}});
  return S_OK;
}

HRESULT CZKnowledgeBase::Raise(HRESULT code, const char16_t* message, HRESULT parser_code) {
  ZRaise(code, message ? message : u"", ZIsOwnErrorCode(parser_code) ? S_OK : parser_code);
  return S_OK;
}

HRESULT CZKnowledgeBase::error(ISAXLocator*, const char16_t* message, HRESULT code) {
  return Raise(kShortcutError, message, code);
}

HRESULT CZKnowledgeBase::fatalError(ISAXLocator*, const char16_t* message, HRESULT code) {
  return Raise(kShortcutFatalError, message, code);
}

HRESULT CZKnowledgeBase::ignorableWarning(ISAXLocator*, const char16_t* message, HRESULT code) {
  return Raise(kShortcutWarning, message, code);
}

HRESULT CZKnowledgeBase::Save(LPCOLESTR file_name, BOOL remember) {
  std::u16string target;
  if (remember && !current_file_.empty()) {
    target = current_file_;
  } else {
    if (!file_name) return E_INVALIDARG;
    target = file_name;
    current_file_ = target;
  }
  const std::u16string_view extension = Extension(target);
  if (extension.empty()) return kNoExtension;
  if (!EqualsNoCase(extension, u".zkb") && !EqualsNoCase(extension, u".xml")) return E_NOTIMPL;
  // A file read with parts that could not be kept stays as it is: writing it would lose them.
  if (lost_parts_ && target == loaded_file_) return ZRaise(ZIO_E_SHORTCUT_PARTS_NOT_KEPT, target.c_str());
  return WriteShortcut(target);
}

HRESULT CZKnowledgeBase::WriteShortcut(const std::u16string& file_name) {
  ComPtr<IMXWriter> writer;
  HRESULT hr = CreateMXWriter(writer.Out());
  if (FAILED(hr)) return hr;
  hr = writer->put_encoding(Bstr(u"UTF-8").Get());
  if (SUCCEEDED(hr)) hr = writer->put_indent(VARIANT_TRUE);
  ComPtr<ISAXContentHandler> handler;
  if (SUCCEEDED(hr)) hr = writer->QueryInterface(IidOf<ISAXContentHandler>(), handler.OutVoid());
  if (SUCCEEDED(hr)) hr = handler->startDocument();
  if (SUCCEEDED(hr)) hr = WriteOutsideRoot(handler.Get(), kept_before_);
  if (SUCCEEDED(hr)) hr = Save(handler.Get());
  if (SUCCEEDED(hr)) hr = WriteOutsideRoot(handler.Get(), kept_after_);
  if (SUCCEEDED(hr)) hr = handler->endDocument();
  Variant output;
  if (SUCCEEDED(hr)) hr = writer->get_output(&output);
  if (FAILED(hr)) return hr;
  if (output.vt != VT_BSTR) return E_UNEXPECTED;
  const bool secret = std::any_of(realms_.begin(), realms_.end(), [](const auto& entry) {
    return SysStringLen(entry.second.password.Get()) > 0 || !entry.second.foreign_password.empty();
  });
  return ReplaceFileBytes(Utf16ToUtf8(file_name), Utf16ToUtf8(View(output.bstrVal)), secret);
}

HRESULT CZKnowledgeBase::SaveCompleted(LPCOLESTR file_name) { return Save(file_name, TRUE); }

HRESULT CZKnowledgeBase::GetCurFile(LPOLESTR* file_name) {
  if (!file_name) return E_POINTER;
  *file_name = nullptr;
  if (current_file_.empty()) return E_INVALIDARG;
  const size_t bytes = (current_file_.size() + 1) * sizeof(OLECHAR);
  *file_name = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
  if (!*file_name) return E_OUTOFMEMORY;
  memcpy(*file_name, current_file_.c_str(), bytes);
  return S_OK;
}

namespace {

/// An attribute list for an ElementWriter: what the writer fills and the handler reads.
HRESULT NewAttributeList(ComPtr<IMXAttributes>* list, ComPtr<ISAXAttributes>* attributes) {
  HRESULT hr = CreateSaxAttributes(list->Out());
  if (FAILED(hr)) return hr;
  return (*list)->QueryInterface(IidOf<ISAXAttributes>(), attributes->OutVoid());
}

/// The other attributes of a kept element, before its Start.
void AddKept(ElementWriter& out, const std::vector<std::pair<std::u16string, std::u16string>>& attributes) {
  for (const auto& [name, value] : attributes) out.AddAlways(name, value);
}

/// text with each line end the reader gave (a line feed) written as the writer ends its own
/// lines (carriage return, line feed). The reader turns both into a line feed, so a file read
/// and written again stays the same byte for byte, also where the writer laid out a kept
/// element that came without layout of its own.
std::u16string WithWriterLineEnds(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\n' && (i == 0 || text[i - 1] != u'\r')) out += u'\r';
    out += text[i];
  }
  return out;
}

/// The kept elements of nodes, as they were read.
template <class Node>
void WriteKept(ElementWriter& out, const std::vector<Node>& nodes) {
  for (const Node& node : nodes) {
    switch (node.kind) {
      case Node::Kind::kStart:
        AddKept(out, node.attributes);
        out.Start(node.text);
        break;
      case Node::Kind::kEnd:
        out.End(node.text);
        break;
      case Node::Kind::kText:
        out.Text(WithWriterLineEnds(node.text));
        break;
      case Node::Kind::kComment:
        out.Comment(node.text);
        break;
      case Node::Kind::kInstruction:
        out.Instruction(node.text, node.data);
        break;
      case Node::Kind::kCDataStart:
      case Node::Kind::kCDataEnd:
        out.CData(node.kind == Node::Kind::kCDataStart);
        break;
    }
  }
}

}  // namespace

HRESULT CZKnowledgeBase::WriteOutsideRoot(ISAXContentHandler* handler, const std::vector<KeptXml::Node>& nodes) {
  if (nodes.empty()) return S_OK;
  ComPtr<IMXAttributes> list;
  ComPtr<ISAXAttributes> attributes;
  HRESULT hr = NewAttributeList(&list, &attributes);
  if (FAILED(hr)) return hr;
  ElementWriter out(handler, list.Get(), attributes.Get());
  WriteKept(out, nodes);
  return out.result();
}

HRESULT CZKnowledgeBase::Save(ISAXContentHandler* handler) {
  if (!handler) return E_INVALIDARG;
  ComPtr<IMXAttributes> list;
  ComPtr<ISAXAttributes> attributes;
  HRESULT hr = NewAttributeList(&list, &attributes);
  if (FAILED(hr)) return hr;
  ElementWriter out(handler, list.Get(), attributes.Get());

  out.Add(u"href", View(server_.Get()));
  if (timeout_) out.Add(u"timeout", Utf8ToUtf16(std::to_string(static_cast<uint32_t>(timeout_))));
  out.Add(u"method", View(method_.Get()));
  AddKept(out, kept_root_.attributes);
  out.Start(u"KnowledgeBase");
  for (const auto& [name, realm] : realms_) {
    out.Add(u"realm", name);
    out.Add(u"method", View(realm.auth_method.Get()));
    out.Add(u"username", View(realm.username.Get()));
    if (SysStringLen(realm.password.Get())) {
      // The password is kept only encrypted for the user who saves it.
      std::vector<uint8_t> blob;
      std::string text;
      const auto* bytes = reinterpret_cast<const uint8_t*>(realm.password.Get());
      if (!ProtectData(std::span<const uint8_t>(bytes, SysStringLen(realm.password.Get()) * sizeof(OLECHAR)), u"",
                       &blob)) {
        out.Fail(HRESULT_FROM_WIN32(GetLastError()));
      } else if (FAILED(hr = Base64Encode(blob, Base64Lines::kOneLine, &text))) {
        out.Fail(hr);
      } else {
        out.Add(u"protectedpassword", Utf8ToUtf16(text));
      }
    } else {
      // Another user's password goes back as it came, for that user to read.
      out.Add(u"protectedpassword", realm.foreign_password);
    }
    out.Add(u"domain", View(realm.domain.Get()));
    out.Add(u"prefix", View(realm.prefix.Get()));
    out.Add(u"suffix", View(realm.suffix.Get()));
    AddKept(out, realm.kept.attributes);
    out.Start(u"Authentication");
    WriteKept(out, realm.kept.nodes);
    out.End(u"Authentication");
  }
  out.Add(u"server", View(proxy_server_.Get()));
  if (proxy_port_) out.Add(u"port", Utf8ToUtf16(std::to_string(static_cast<uint16_t>(proxy_port_))));
  AddKept(out, kept_proxy_.attributes);
  out.Start(u"Proxy");
  WriteKept(out, kept_proxy_.nodes);
  out.End(u"Proxy");
  WriteKept(out, kept_root_.nodes);
  return out.End(u"KnowledgeBase");
}

}  // namespace zelvo::zio
