#include "dgmdoc/src/xml_dgm.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>

#include "dgmdoc/src/dgm_object.h"
#include "dgmdoc/src/xml_dgm_internal.h"
#include "platform/net/curl_xml_http_request.h"
#include "platform/net/http_answer.h"
#include "platform/net/http_url.h"
#include "platform/sys/files.h"
#include "platform/sys/text.h"

namespace {

/// Seconds an http load may take to resolve, connect, send and receive, each.
constexpr LONG kHttpTimeoutMs = 30000;
/// The longest encoding name Save writes.
constexpr size_t kMaxEncodingLength = 40;
/// What the XML layer answers for a document that cannot be found.
constexpr HRESULT kObjectNotFound = static_cast<HRESULT>(0x800C0006u);
/// A local file larger than the document may be (HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE)).
constexpr HRESULT kFileTooLarge = static_cast<HRESULT>(0x800700DFu);

/// The URL's scheme in lower case ("" for a local path).
std::u16string SchemeOf(std::u16string_view url) {
  const size_t colon = url.find(u':');
  if (colon == std::u16string_view::npos || colon == 0) return {};
  std::u16string scheme;
  for (size_t i = 0; i < colon; ++i) {
    const char16_t c = url[i];
    const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    const bool other = (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.';
    if (!letter && !(i > 0 && other)) return {};
    scheme.push_back(dgmdoc::LowerAscii(c));
  }
  return scheme;
}

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  c = dgmdoc::LowerAscii(c);
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

/// The local path a file:// URL names (host empty or "localhost"); empty when it names none.
std::string PathOfFileUrl(std::u16string_view url) {
  std::u16string_view rest = url.substr(7);  // "file://"
  if (rest.starts_with(u"localhost/")) rest.remove_prefix(9);
  if (!rest.starts_with(u"/")) return {};
  std::string utf8 = Utf16ToUtf8(rest);
  std::string path;
  for (size_t i = 0; i < utf8.size(); ++i) {
    if (utf8[i] == '%' && i + 2 < utf8.size() && HexValue(utf8[i + 1]) >= 0 && HexValue(utf8[i + 2]) >= 0) {
      path.push_back(static_cast<char>(HexValue(utf8[i + 1]) * 16 + HexValue(utf8[i + 2])));
      i += 2;
    } else {
      path.push_back(utf8[i]);
    }
  }
  return path;
}

/// Reads the document's bytes from a regular local file, at most as many as an HTTP answer may
/// hold. Anything else (a folder, a pipe, a device) is refused when it is opened, without
/// waiting on it, and a larger file by its size, before anything is read; the bytes are read
/// from the file that was checked, so a file changed meanwhile cannot pass either test.
HRESULT ReadLocal(const std::string& path, std::string* bytes) {
  if (path.empty()) return kObjectNotFound;
  struct stat info{};
  const int fd = OpenRegularFile(path.c_str(), 0, &info);
  if (fd < 0) {
    if (errno == EINVAL || errno == EACCES || errno == EPERM) return E_ACCESSDENIED;
    return kObjectNotFound;
  }
  HRESULT hr = S_OK;
  if (static_cast<uintmax_t>(info.st_size) > zelvo::net::kMaxAnswerBodyBytes) hr = kFileTooLarge;
  if (SUCCEEDED(hr)) bytes->reserve(static_cast<size_t>(info.st_size));
  char buffer[65536];
  while (SUCCEEDED(hr)) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      hr = STG_E_READFAULT;
    } else if (static_cast<size_t>(got) > zelvo::net::kMaxAnswerBodyBytes - bytes->size()) {
      hr = kFileTooLarge;
    } else {
      bytes->append(buffer, static_cast<size_t>(got));
    }
  }
  close(fd);
  return hr;
}

HRESULT LoadLocal(IXMLDOMDocument2* document, const std::string& path) {
  auto bytes = std::make_shared<std::string>();
  HRESULT hr = ReadLocal(path, bytes.get());
  if (FAILED(hr)) return hr;
  ComPtr<IStream> stream;
  hr = zelvo::net::CreateReadOnlyStream(std::move(bytes), stream.Out());
  if (FAILED(hr)) return hr;
  VARIANT_BOOL loaded = VARIANT_FALSE;
  hr = document->load(Variant(static_cast<IUnknown*>(stream.Get())), &loaded);
  if (FAILED(hr)) return hr;
  return loaded ? S_OK : S_FALSE;
}

HRESULT LoadHttp(IXMLDOMDocument2* document, BSTR url) {
  // A malformed address is refused before a request is made.
  zelvo::net::HttpUrl parsed;
  HRESULT hr = zelvo::net::ParseHttpUrl(Utf16ToUtf8(std::u16string_view(url, SysStringLen(url))), &parsed);
  if (FAILED(hr)) return hr;
  ComPtr<IServerXMLHTTPRequest> request;
  hr = CoCreateInstance(CLSID_ServerXMLHTTP40, request.Out());
  if (FAILED(hr)) return hr;
  hr = request->setTimeouts(kHttpTimeoutMs, kHttpTimeoutMs, kHttpTimeoutMs, kHttpTimeoutMs);
  if (FAILED(hr)) return hr;
  hr = request->open(Bstr(u"GET"), url, Variant(false), Variant(), Variant());
  if (FAILED(hr)) return hr;
  hr = request->send(Variant());
  if (FAILED(hr)) return hr;
  LONG status = 0;
  hr = request->get_status(&status);
  if (FAILED(hr)) return hr;
  if (status != 200) return kObjectNotFound;
  Variant body;
  hr = request->get_responseBody(body.Out());
  if (FAILED(hr)) return hr;
  VARIANT_BOOL loaded = VARIANT_FALSE;
  hr = document->load(body, &loaded);
  if (FAILED(hr)) return hr;
  return loaded ? S_OK : S_FALSE;
}

/// The load's failure: the parse error's code, or E_FAIL when it names none.
HRESULT LoadFailure(IXMLDOMDocument2* document) {
  ComPtr<IXMLDOMParseError> error;
  LONG code = 0;
  if (SUCCEEDED(document->get_parseError(error.Out())) && error && SUCCEEDED(error->get_errorCode(&code)) &&
      FAILED(static_cast<HRESULT>(code)))
    return static_cast<HRESULT>(code);
  return E_FAIL;
}

bool IsCharsetName(std::u16string_view name) {
  if (name.empty() || name.size() > kMaxEncodingLength) return false;
  for (char16_t c : name) {
    const bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'.' ||
                    c == u'_' || c == u'-';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

HRESULT STDMETHODCALLTYPE CZXMLDGM::Load(BSTR url, IDispatch** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  vision_.Reset();
  const std::u16string_view text(url ? std::u16string_view(url, SysStringLen(url)) : std::u16string_view());
  const std::u16string scheme = SchemeOf(text);
  if (!scheme.empty() && scheme != u"file" && scheme != u"http" && scheme != u"https") return E_ACCESSDENIED;
  if (scheme == u"file" && !text.substr(0, 7).ends_with(u"//")) return E_ACCESSDENIED;

  ComPtr<IXMLDOMDocument2> document;
  HRESULT hr = CreateDomDocument(document.Out());
  if (FAILED(hr)) return hr;
  for (auto [name, setting] : {std::pair{u"NewParser", true}, std::pair{u"ProhibitDTD", false}}) {
    hr = document->setProperty(Bstr(name), Variant(setting));
    if (FAILED(hr)) return hr;
  }
  hr = document->put_resolveExternals(VARIANT_FALSE);
  if (FAILED(hr)) return hr;
  // Texts are read as they stand: leading and trailing blanks of a description are data.
  hr = document->put_preserveWhiteSpace(VARIANT_TRUE);
  if (FAILED(hr)) return hr;
  if (scheme == u"http" || scheme == u"https")
    hr = LoadHttp(document.Get(), url);
  else
    hr = LoadLocal(document.Get(), scheme.empty() ? Utf16ToUtf8(text) : PathOfFileUrl(text));
  if (hr == S_FALSE) hr = LoadFailure(document.Get());
  if (FAILED(hr)) return hr;

  ComPtr<CZDiagram> diagram;
  hr = CZDiagram::Create(&diagram);
  if (FAILED(hr)) return hr;
  hr = dgmdoc::ReadDiagram(document.Get(), diagram.Get(), &vision_);
  if (FAILED(hr)) {
    // What was read is dropped with its cycles broken.
    diagram->Close();
    return hr;
  }
  return diagram->QueryInterface(IidOf<IDispatch>(), reinterpret_cast<void**>(value));
}

HRESULT STDMETHODCALLTYPE CZXMLDGM::Save(IDispatch* diagram_disp, VARIANT encoding, IDispatch** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  if (!diagram_disp) return E_INVALIDARG;
  ComPtr<IZDiagram> diagram;
  HRESULT hr = diagram_disp->QueryInterface(diagram.Out());
  if (FAILED(hr)) return hr;
  std::u16string_view charset = u"Windows-1252";
  const VARIANT* given = encoding.vt == (VT_BYREF | VT_VARIANT) ? encoding.pvarVal : &encoding;
  if (given && given->vt == VT_BSTR && given->bstrVal) {
    charset = std::u16string_view(given->bstrVal, SysStringLen(given->bstrVal));
    if (!IsCharsetName(charset)) return E_INVALIDARG;
  }
  ComPtr<IXMLDOMDocument2> document;
  hr = CreateDomDocument(document.Out());
  if (FAILED(hr)) return hr;
  hr = document->setProperty(Bstr(u"NewParser"), Variant(true));
  if (FAILED(hr)) return hr;
  hr = dgmdoc::WriteDiagram(diagram.Get(), document.Get(), charset);
  if (FAILED(hr)) return hr;
  return document->QueryInterface(IidOf<IDispatch>(), reinterpret_cast<void**>(value));
}

HRESULT STDMETHODCALLTYPE CZXMLDGM::GetInterfaceSafetyOptions(REFIID riid, DWORD* supported, DWORD* enabled) {
  if (!supported || !enabled) return E_POINTER;
  *supported = 0;
  *enabled = 0;
  ComPtr<IUnknown> answered;
  return QueryInterface(riid, answered.OutVoid());
}

HRESULT STDMETHODCALLTYPE CZXMLDGM::SetInterfaceSafetyOptions(REFIID riid, DWORD option_mask, DWORD) {
  ComPtr<IUnknown> answered;
  HRESULT hr = QueryInterface(riid, answered.OutVoid());
  if (FAILED(hr)) return hr;
  return option_mask ? E_FAIL : S_OK;
}
