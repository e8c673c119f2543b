// The setup of libxml2 that every parser of the layer shares (xml_private.h).
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>

#include "platform/sys/files.h"
#include "platform/sys/text.h"
#include "platform/xml/src/xml_private.h"

namespace zelvo::xml {

namespace {

thread_local ScopedEntityLoader* t_entity_loader = nullptr;

void SilentGenericError(void*, const char*, ...) {}
void SilentStructuredError(void*, xmlErrorPtr) {}

}  // namespace

// Every external entity, external DTD subset and document that libxml2 would open by URL
// comes here; only a loader the calling code installed for the moment may answer.
xmlParserInputPtr RefusingEntityLoader(const char* url, const char* id, xmlParserCtxtPtr ctxt) {
  if (t_entity_loader) return t_entity_loader->loader_(url, id, ctxt);
  return nullptr;
}

void InitLibxml() {
  static std::once_flag once;
  std::call_once(once, [] {
    InstallMemoryHooks();
    xmlInitParser();
    xmlSetExternalEntityLoader(&RefusingEntityLoader);
  });
  // libxml2 keeps its error functions per thread; without a parser context to report to, it
  // would print to stderr.
  thread_local bool thread_ready = false;
  if (!thread_ready) {
    xmlSetGenericErrorFunc(nullptr, &SilentGenericError);
    // A parser context's own serror callback still comes first.
    xmlSetStructuredErrorFunc(nullptr, &SilentStructuredError);
    thread_ready = true;
  }
}

int UseSafeOptions(xmlParserCtxtPtr ctxt, int extra) {
  int result = xmlCtxtUseOptions(ctxt, SafeParseOptions(extra));
  // Entities are never replaced in trees or loaded from outside; xmlCtxtUseOptions sets these
  // from the options, this only makes it explicit.
  ctxt->replaceEntities = 0;
  ctxt->loadsubset = 0;
  ctxt->validate = 0;
  return result;
}

int UseLayerLimits(xmlParserCtxtPtr ctxt, int extra) {
  const int result = UseSafeOptions(ctxt, extra);
  // What xmlCtxtUseOptions does for the option: the flag, and no bound on the dictionary.
  ctxt->options |= XML_PARSE_HUGE;
  if (ctxt->dict) xmlDictSetLimit(ctxt->dict, 0);
  return result;
}

void RestoreLibxmlLimits(xmlParserCtxtPtr ctxt) {
  // libxml2 reads the flag at every check, so clearing it takes effect at once.
  ctxt->options &= ~XML_PARSE_HUGE;
  if (ctxt->dict) xmlDictSetLimit(ctxt->dict, XML_MAX_DICTIONARY_LIMIT);
}

ScopedEntityLoader::ScopedEntityLoader(Loader loader)
    : loader_(std::move(loader)), previous_(t_entity_loader) {
  t_entity_loader = this;
}

ScopedEntityLoader::~ScopedEntityLoader() {
  t_entity_loader = previous_;
}

std::u16string Utf16FromXml(const xmlChar* text) {
  if (!text) return {};
  return Utf8ToUtf16(reinterpret_cast<const char*>(text));
}

std::u16string Utf16FromXml(const xmlChar* text, size_t length) {
  if (!text) return {};
  return Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(text), length));
}

Bstr BstrFromXml(const xmlChar* text) {
  std::u16string utf16 = Utf16FromXml(text);
  return Bstr(std::u16string_view(utf16));
}

std::string XmlFromUtf16(std::u16string_view text) {
  return Utf16ToUtf8(text);
}

HRESULT HResultFromXmlError(int code) {
  if (code >= XML_NS_ERR_XML_NAMESPACE && code < XML_DTD_ATTRIBUTE_DEFAULT) return XML_E_UNDECLAREDPREFIX;
  switch (code) {
    case XML_ERR_NO_MEMORY:
      return E_OUTOFMEMORY;
    case XML_ERR_INTERNAL_ERROR:  // "Excessive depth", "huge text node": libxml2's limits
    case XML_ERR_NAME_TOO_LONG:
      return XML_E_RESOURCELIMIT;
    case XML_ERR_DOCUMENT_EMPTY:
      return XML_E_MISSINGROOT;
    case XML_ERR_DOCUMENT_END:
    case XML_ERR_EXTRA_CONTENT:
      return XML_E_INVALIDATROOTLEVEL;
    case XML_ERR_INVALID_HEX_CHARREF:
    case XML_ERR_INVALID_DEC_CHARREF:
    case XML_ERR_INVALID_CHARREF:
    case XML_ERR_INVALID_CHAR:
    case XML_ERR_UNKNOWN_ENCODING:
    case XML_ERR_UNSUPPORTED_ENCODING:
    case XML_ERR_INVALID_ENCODING:
      return XML_E_BADCHARINDATA;
    case XML_ERR_NAME_REQUIRED:
      return XML_E_BADNAMECHAR;
    case XML_ERR_UNDECLARED_ENTITY:
    case XML_WAR_UNDECLARED_ENTITY:
    case XML_ERR_UNPARSED_ENTITY:
    case XML_ERR_ENTITY_IS_EXTERNAL:
    case XML_ERR_ENTITY_IS_PARAMETER:
    case XML_ERR_EXT_ENTITY_STANDALONE:
      return XML_E_ENTITYUNDEFINED;
    case XML_ERR_ENTITY_LOOP:
    case XML_ERR_ENTITY_BOUNDARY:
    case XML_ERR_ENTITY_PE_INTERNAL:
      return XML_E_ENTITYEXPANSION;
    case XML_ERR_TAG_NAME_MISMATCH:
      return XML_E_ENDTAGMISMATCH;
    case XML_ERR_TAG_NOT_FINISHED:
    case XML_ERR_GT_REQUIRED:
    case XML_ERR_LTSLASH_REQUIRED:
    case XML_ERR_COMMENT_NOT_FINISHED:
    case XML_ERR_PI_NOT_FINISHED:
    case XML_ERR_CDATA_NOT_FINISHED:
    case XML_ERR_NOT_WELL_BALANCED:
      return XML_E_UNCLOSEDTAG;
    default:
      return XML_E_SYNTAXERROR;
  }
}

std::u16string XmlErrorMessage(const xmlError* error) {
  std::string text = error && error->message ? error->message : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  if (text.empty()) text = "XML parse error";
  return Utf8ToUtf16(text);
}

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

HRESULT LocalPathFromUrl(std::u16string_view url, std::string* path) {
  std::string text = Utf16ToUtf8(url);
  if (text.empty()) return E_INVALIDARG;
  if (StartsWithNoCase(text, "file:")) {
    std::string_view rest = std::string_view(text).substr(5);
    if (rest.starts_with("//")) {
      rest.remove_prefix(2);
      size_t slash = rest.find('/');
      if (slash == std::string_view::npos) return E_INVALIDARG;
      std::string_view host = rest.substr(0, slash);
      if (!host.empty() && !StartsWithNoCase(host, "localhost")) return E_INVALIDARG;
      if (!host.empty() && host.size() != 9) return E_INVALIDARG;
      rest.remove_prefix(slash);
    }
    std::string decoded;
    for (size_t i = 0; i < rest.size(); ++i) {
      if (rest[i] == '%' && i + 2 < rest.size() && HexValue(rest[i + 1]) >= 0 && HexValue(rest[i + 2]) >= 0) {
        decoded += static_cast<char>(HexValue(rest[i + 1]) * 16 + HexValue(rest[i + 2]));
        i += 2;
      } else if (rest[i] == '?' || rest[i] == '#') {
        break;
      } else {
        decoded += rest[i];
      }
    }
    if (decoded.empty() || decoded.find('\0') != std::string::npos) return E_INVALIDARG;
    *path = std::move(decoded);
    return S_OK;
  }
  // A scheme of two or more letters ("http:", "ftp:") names something that is not a local
  // file; nothing is fetched.
  size_t colon = text.find(':');
  if (colon != std::string::npos && colon >= 2) {
    bool scheme = true;
    for (size_t i = 0; i < colon && scheme; ++i) {
      char c = text[i];
      scheme = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
    }
    if (scheme) return E_INVALIDARG;
  }
  if (text.find('\0') != std::string::npos) return E_INVALIDARG;
  *path = std::move(text);
  return S_OK;
}

namespace {

HRESULT OpenLocalPath(const std::string& path, FILE** file) {
  *file = nullptr;
  int fd = OpenRegularFile(path.c_str());
  if (fd < 0) return errno == EINVAL ? kNotRegularFile : STG_E_FILENOTFOUND;
  *file = fdopen(fd, "rb");
  if (!*file) {
    close(fd);
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

}  // namespace

HRESULT OpenLocalFile(std::u16string_view url, FILE** file) {
  *file = nullptr;
  std::string path;
  HRESULT hr = LocalPathFromUrl(url, &path);
  if (FAILED(hr)) return hr;
  return OpenLocalPath(path, file);
}

}  // namespace zelvo::xml
