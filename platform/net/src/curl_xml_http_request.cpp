/*
 * Implements the XMLHTTP and ServerXMLHTTP COM objects over blocking libcurl exchanges. A shared
 * template holds the request, the last answer and the ready state; each concrete class adds its
 * proxy mode and time-outs through Configure, which send calls just before the transfer. Callers
 * go through open, optional setRequestHeader calls and send, then read the answer, whose getters
 * return E_PENDING while there is none. The member tables at the top expose the same methods by
 * name and identifier through IDispatch, and a static initializer at the bottom registers both
 * classes.
 */
#include "platform/net/curl_xml_http_request.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

#include "platform/com/bstr.h"
#include "platform/com/class_table.h"
#include "platform/com/com_object.h"
#include "platform/com/safearray.h"
#include "platform/net/http_answer.h"
#include "platform/net/http_url.h"
#include "platform/net/src/curl_transfer.h"
#include "platform/sys/text.h"

namespace {

// IServerXMLHTTPRequest serves IXMLHTTPRequest's members under the same identifiers, then its own.
constexpr DispMember kRequestMembers[] = {
    {u"open", 1, DISPATCH_METHOD, DispMethod<&IXMLHTTPRequest::open>},
    {u"setRequestHeader", 2, DISPATCH_METHOD, DispMethod<&IXMLHTTPRequest::setRequestHeader>},
    {u"getResponseHeader", 3, DISPATCH_METHOD, DispMethodRetVal<&IXMLHTTPRequest::getResponseHeader>},
    {u"getAllResponseHeaders", 4, DISPATCH_METHOD, DispMethodRetVal<&IXMLHTTPRequest::getAllResponseHeaders>},
    {u"send", 5, DISPATCH_METHOD, DispMethod<&IXMLHTTPRequest::send>},
    {u"abort", 6, DISPATCH_METHOD, DispMethod<&IXMLHTTPRequest::abort>},
    {u"status", 7, DISPATCH_PROPERTYGET, DispGet<&IXMLHTTPRequest::get_status>},
    {u"statusText", 8, DISPATCH_PROPERTYGET, DispGet<&IXMLHTTPRequest::get_statusText>},
    {u"responseXML", 9, DISPATCH_PROPERTYGET, DispGet<&IXMLHTTPRequest::get_responseXML>},
    {u"responseText", 10, DISPATCH_PROPERTYGET, DispGet<&IXMLHTTPRequest::get_responseText>},
    {u"responseBody", 11, DISPATCH_PROPERTYGET, DispGet<&IXMLHTTPRequest::get_responseBody>},
    {u"responseStream", 12, DISPATCH_PROPERTYGET, DispGet<&IXMLHTTPRequest::get_responseStream>},
    {u"readyState", 13, DISPATCH_PROPERTYGET, DispGet<&IXMLHTTPRequest::get_readyState>},
    {u"onreadystatechange", 14, DISPATCH_PROPERTYPUT, DispPut<&IXMLHTTPRequest::put_onreadystatechange>},
};

// Identifiers carry on from 14, the last shared one, so they stay unique once the two tables are
// joined.
constexpr DispMember kServerOnlyMembers[] = {
    {u"setTimeouts", 15, DISPATCH_METHOD, DispMethod<&IServerXMLHTTPRequest::setTimeouts>},
    {u"waitForResponse", 16, DISPATCH_METHOD,
     DispMethodRetVal<&IServerXMLHTTPRequest::waitForResponse, VT_BOOL>},
    {u"getOption", 17, DISPATCH_METHOD, DispMethodRetVal<&IServerXMLHTTPRequest::getOption>},
    {u"setOption", 18, DISPATCH_METHOD, DispMethod<&IServerXMLHTTPRequest::setOption>},
};

// Joined at compile time: 14 shared entries, then these 4, give 18. The array is sized from both
// tables, so adding a member to either needs no change here.
constexpr auto kServerMembers = [] {
  std::array<DispMember, std::size(kRequestMembers) + std::size(kServerOnlyMembers)> members{};
  auto next = std::copy(std::begin(kRequestMembers), std::end(kRequestMembers), members.begin());
  std::copy(std::begin(kServerOnlyMembers), std::end(kServerOnlyMembers), next);
  return members;
}();

}  // namespace

// The span points at a table with static storage, so it stays valid after the return.
std::span<const DispMember> DispatchTableOf<IXMLHTTPRequest>::Members() {
  return kRequestMembers;
}

std::span<const DispMember> DispatchTableOf<IServerXMLHTTPRequest>::Members() {
  return kServerMembers;
}

namespace zelvo::net {

namespace {

// Longest body read from a stream handed to send.
constexpr size_t kMaxRequestBodyBytes = kMaxAnswerBodyBytes;

// Automation passes an omitted optional argument as VT_ERROR with DISP_E_PARAMNOTFOUND. A VT_ERROR
// with another code is a real value and not missing.
bool IsMissing(const VARIANT& v) {
  return v.vt == VT_EMPTY || v.vt == VT_NULL || (v.vt == VT_ERROR && v.scode == DISP_E_PARAMNOTFOUND);
}

// Script engines may pass a variable by reference. One level is followed; with a null pointer the
// VARIANT itself comes back, which send then refuses as an unknown type. The result refers to the
// caller's storage.
const VARIANT& Deref(const VARIANT& v) {
  return v.vt == (VT_BYREF | VT_VARIANT) && v.pvarVal ? *v.pvarVal : v;
}

// A text argument that may be missing: empty then.
HRESULT OptionalText(const VARIANT& arg, std::string* out) {
  const VARIANT& v = Deref(arg);
  out->clear();
  if (IsMissing(v)) return S_OK;
  Variant text;
  // Other types are converted, so the number 42 becomes "42". What cannot become text is reported
  // as E_INVALIDARG, whatever the conversion returned.
  HRESULT hr = VariantChangeType(&text, &v, 0, VT_BSTR);
  if (FAILED(hr)) return E_INVALIDARG;
  *out = Utf16ToUtf8(std::u16string_view(text.bstrVal ? text.bstrVal : u"", SysStringLen(text.bstrVal)));
  return S_OK;
}

// A null BSTR is a valid empty string, and SysStringLen gives 0 for it. Taking the length from
// there also keeps embedded nulls.
std::string Utf8Of(BSTR text) {
  return Utf16ToUtf8(std::u16string_view(text ? text : u"", SysStringLen(text)));
}

// Reads from the stream's current position, without rewinding it. out is appended to and must not
// already exceed the limit, or the subtraction below would wrap.
HRESULT ReadWholeStream(IStream* stream, std::string* out) {
  char chunk[64 * 1024];
  for (;;) {
    ULONG read = 0;
    HRESULT hr = stream->Read(chunk, sizeof chunk, &read);
    if (FAILED(hr)) return hr;
    // A stream that claims more than it was given room for would make append read past chunk.
    if (read > sizeof chunk) return E_UNEXPECTED;
    if (read > kMaxRequestBodyBytes - out->size()) return E_INVALIDARG;
    out->append(chunk, read);
    // Checked after the append, because S_FALSE can come with a last, partly filled block.
    if (read == 0 || hr == S_FALSE) return S_OK;
  }
}

// The charset parameter of a Content-Type value, lower case; empty when none.
std::string CharsetOf(const std::string* content_type) {
  if (!content_type) return {};
  std::string lower;
  for (char c : *content_type) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  size_t at = lower.find("charset=");
  if (at == std::string::npos) return {};
  // 8 is the length of "charset=". From 'text/html; Charset="UTF-8"; a=b' this leaves '"utf-8";
  // a=b', the cut at ';' leaves '"utf-8"' and the trimming gives 'utf-8'.
  std::string value = lower.substr(at + 8);
  value = value.substr(0, value.find(';'));
  while (!value.empty() && (value.back() == ' ' || value.back() == '"')) value.pop_back();
  while (!value.empty() && (value.front() == ' ' || value.front() == '"')) value.erase(0, 1);
  return value;
}

// A byte order mark outranks the charset and is dropped from the text. Without a mark the charset
// decides, and an absent or unknown one means UTF-8.
std::u16string DecodeBody(std::string_view body, const std::string& charset) {
  auto utf16le = [](std::string_view bytes) {
    // Two bytes make one unit, low byte first: 41 00 is "A". An odd last byte is dropped, so 5
    // bytes give 2 units.
    std::u16string text(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i) {
      text[i] = static_cast<char16_t>(uint8_t(bytes[2 * i]) | (uint8_t(bytes[2 * i + 1]) << 8));
    }
    return text;
  };
  if (body.size() >= 2 && uint8_t(body[0]) == 0xFF && uint8_t(body[1]) == 0xFE)
    return utf16le(body.substr(2));
  if (body.size() >= 3 && body.substr(0, 3) == "\xEF\xBB\xBF") return Utf8ToUtf16(body.substr(3));
  if (charset == "utf-16" || charset == "utf-16le") return utf16le(body);
  if (charset == "iso-8859-1" || charset == "windows-1252" || charset == "us-ascii") return AnsiToUtf16(body);
  return Utf8ToUtf16(body);
}

HRESULT NewBstr(std::u16string_view text, BSTR* out) {
  *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  // Empty text gives an allocated BSTR of length 0, so null means that memory ran out. The caller
  // frees the result.
  return *out ? S_OK : E_OUTOFMEMORY;
}

// What both request objects share; T adds how its kind connects (proxy, time-outs).
template <class T, class I>
class XmlHttpRequestBase : public ComObject<T, I, IHttpRequestState> {
 public:
  // All arguments are checked into locals before any field changes, so a failed open leaves the
  // previous request and its answer as they were.
  HRESULT STDMETHODCALLTYPE open(BSTR method, BSTR url, VARIANT async, VARIANT user,
                                 VARIANT password) override {
    const std::string method_text = Utf8Of(method);
    if (!IsHttpToken(method_text)) return E_INVALIDARG;
    HttpUrl parsed;
    HRESULT hr = ParseHttpUrl(Utf8Of(url), &parsed);
    if (FAILED(hr)) return hr;
    const VARIANT& async_value = Deref(async);
    if (!IsMissing(async_value)) {
      Variant flag;
      hr = VariantChangeType(&flag, &async_value, 0, VT_BOOL);
      if (FAILED(hr)) return E_INVALIDARG;
      // send blocks until the exchange is over, so an asynchronous request is refused here. A
      // missing argument counts as synchronous.
      if (flag.boolVal != VARIANT_FALSE) return E_NOTIMPL;
    }
    std::string user_text;
    std::string password_text;
    hr = OptionalText(user, &user_text);
    if (SUCCEEDED(hr)) hr = OptionalText(password, &password_text);
    if (FAILED(hr)) return hr;
    // Without a user argument both credentials come from the URL, and a password given alone is
    // discarded.
    if (user_text.empty()) {
      user_text = parsed.user;
      password_text = parsed.password;
    }
    method_ = method_text;
    url_ = parsed.AbsoluteForm();
    user_ = std::move(user_text);
    password_ = std::move(password_text);
    // Headers belong to one open: those set for an earlier request must not leak into this one.
    headers_.clear();
    answer_ = HttpAnswer{};
    has_answer_ = false;
    client_error_ = kHttpClientErrorNone;
    ready_state_ = 1;
    return S_OK;
  }

  // Needs an earlier open. Headers stay after send, so they also go out with a repeated send.
  HRESULT STDMETHODCALLTYPE setRequestHeader(BSTR header, BSTR value) override {
    if (ready_state_ == 0) return E_UNEXPECTED;
    const std::string name = Utf8Of(header);
    const std::string text = Utf8Of(value);
    HRESULT hr = CheckHeader(name, text);
    if (FAILED(hr)) return hr;
    std::string trimmed(TrimHeaderValue(text));
    for (HttpHeader& existing : headers_) {
      // A second value replaces the first: "accept" and then "Accept" leave one header, spelled
      // "accept", with the newer value.
      if (EqualsIgnoreCase(existing.name, name)) {
        existing.value = std::move(trimmed);
        return S_OK;
      }
    }
    headers_.push_back({name, std::move(trimmed)});
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE getResponseHeader(BSTR header, BSTR* value) override {
    if (!value) return E_POINTER;
    *value = nullptr;
    if (!header) return E_INVALIDARG;
    if (!has_answer_) return E_PENDING;
    const std::string* found = answer_.Header(Utf8Of(header));
    HRESULT hr = NewBstr(found ? AnsiToUtf16(*found) : std::u16string(), value);
    if (FAILED(hr)) return hr;
    // An absent header yields an empty string with S_FALSE, so success alone does not prove that
    // the header was there.
    return found ? S_OK : S_FALSE;
  }

  HRESULT STDMETHODCALLTYPE getAllResponseHeaders(BSTR* headers) override {
    if (!headers) return E_POINTER;
    *headers = nullptr;
    if (!has_answer_) return E_PENDING;
    std::string text;
    for (const HttpHeader& header : answer_.headers) text += header.name + ": " + header.value + "\r\n";
    return NewBstr(AnsiToUtf16(text), headers);
  }

  // Builds the request from copies, so the object can be sent again. Until the transfer starts, a
  // bad body returns early and leaves the last answer and the ready state untouched.
  HRESULT STDMETHODCALLTYPE send(VARIANT body) override {
    if (ready_state_ == 0) return E_UNEXPECTED;
    CurlRequest request;
    request.method = method_;
    request.url = url_;
    // A copy, so the Content-Type added below does not stay in headers_ for a later send.
    request.headers = headers_;
    const VARIANT& value = Deref(body);
    bool is_text = false;
    if (IsMissing(value)) {
      // No body.
    } else if (value.vt == VT_BSTR) {
      // Text always goes out as UTF-8, which the default Content-Type below states.
      request.body = Utf8Of(value.bstrVal);
      is_text = true;
    } else if (value.vt == (VT_ARRAY | VT_UI1)) {
      SAFEARRAY* array = value.parray;
      // A null array is accepted as an empty body.
      if (array) {
        LONG lower = 0;
        LONG upper = -1;
        if (FAILED(SafeArrayGetLBound(array, 1, &lower)) || FAILED(SafeArrayGetUBound(array, 1, &upper))) {
          return E_INVALIDARG;
        }
        // Both bounds are inclusive: 0 to 4 is 5 bytes. An empty array has its upper bound one
        // below the lower, which gives 0.
        const size_t count = upper >= lower ? static_cast<size_t>(upper - lower) + 1 : 0;
        void* data = nullptr;
        HRESULT hr = SafeArrayAccessData(array, &data);
        if (FAILED(hr)) return hr;
        request.body.assign(static_cast<const char*>(data), count);
        SafeArrayUnaccessData(array);
      }
    } else if (value.vt == VT_UNKNOWN || value.vt == VT_DISPATCH) {
      ComPtr<IStream> stream;
      // punkVal serves for VT_DISPATCH too, since IDispatch derives from IUnknown and both
      // pointers share the VARIANT's union.
      if (!value.punkVal || FAILED(value.punkVal->QueryInterface(stream.Out()))) return E_INVALIDARG;
      HRESULT hr = ReadWholeStream(stream.Get(), &request.body);
      if (FAILED(hr)) return hr;
    } else {
      return E_INVALIDARG;
    }
    // A POST without an argument still has a body, of length 0; a GET has one only when bytes were
    // given.
    request.has_body = !request.body.empty() || (method_ != "GET" && method_ != "HEAD");
    if (request.has_body && !FindHeader(request.headers, "Content-Type")) {
      if (is_text) {
        request.headers.push_back({"Content-Type", "text/plain; charset=UTF-8"});
      } else {
        // The type of raw bytes is unknown, so libcurl is kept from adding a Content-Type of its
        // own.
        request.removed_headers.push_back("Content-Type");
      }
    }
    request.user = user_;
    request.password = password_;
    // Resolved at compile time through T, so each concrete class must have an accessible
    // Configure.
    static_cast<T*>(this)->Configure(&request);

    CurlResult result = PerformCurlRequest(request);
    answer_ = std::move(result.answer);
    has_answer_ = SUCCEEDED(result.hr);
    client_error_ = result.error;
    // State 4 means that the exchange ended, not that it worked. After a failure has_answer_ is
    // false, the answer getters return E_PENDING and GetClientError tells the kind of error.
    ready_state_ = 4;
    return result.hr;
  }

  // Forgets the outcome but keeps URL, headers and credentials, so send may follow without a new
  // open. An object never opened stays at 0.
  HRESULT STDMETHODCALLTYPE abort() override {
    answer_ = HttpAnswer{};
    has_answer_ = false;
    client_error_ = kHttpClientErrorNone;
    if (ready_state_ != 0) ready_state_ = 1;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE get_status(LONG* status) override {
    if (!status) return E_POINTER;
    *status = 0;
    if (!has_answer_) return E_PENDING;
    *status = answer_.status;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE get_statusText(BSTR* status) override {
    if (!status) return E_POINTER;
    *status = nullptr;
    if (!has_answer_) return E_PENDING;
    return NewBstr(AnsiToUtf16(answer_.reason), status);
  }

  HRESULT STDMETHODCALLTYPE get_responseXML(IDispatch** body) override {
    if (!body) return E_POINTER;
    *body = nullptr;
    return E_NOTIMPL;
  }

  // Decoded anew on each call from the stored bytes; the Content-Type header supplies the charset.
  HRESULT STDMETHODCALLTYPE get_responseText(BSTR* body) override {
    if (!body) return E_POINTER;
    *body = nullptr;
    if (!has_answer_) return E_PENDING;
    return NewBstr(DecodeBody(answer_.Body(), CharsetOf(answer_.Header("Content-Type"))), body);
  }

  HRESULT STDMETHODCALLTYPE get_responseBody(VARIANT* body) override {
    if (!body) return E_POINTER;
    // VariantInit does not release earlier contents, so the caller must pass a VARIANT that owns
    // nothing.
    VariantInit(body);
    if (!has_answer_) return E_PENDING;
    std::string_view bytes = answer_.Body();
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
    if (!array) return E_OUTOFMEMORY;
    void* data = nullptr;
    HRESULT hr = SafeArrayAccessData(array, &data);
    if (FAILED(hr)) {
      // The array has not been handed over yet, so it must be freed here.
      SafeArrayDestroy(array);
      return hr;
    }
    if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
    SafeArrayUnaccessData(array);
    // Set last, so a failure leaves VT_EMPTY. From here the caller owns the array and VariantClear
    // frees it. An empty answer gives an array of no elements.
    body->vt = VT_ARRAY | VT_UI1;
    body->parray = array;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE get_responseStream(VARIANT* body) override {
    if (!body) return E_POINTER;
    VariantInit(body);
    if (!has_answer_) return E_PENDING;
    ComPtr<IStream> stream;
    HRESULT hr = CreateReadOnlyStream(answer_.body, stream.Out());
    if (FAILED(hr)) return hr;
    body->vt = VT_UNKNOWN;
    // Detach hands the stream's reference to the caller; without it ComPtr would release the
    // stream on return.
    body->punkVal = stream.Detach();
    return S_OK;
  }

  // Works at any time, unlike the answer getters, and reports 0 before open, 1 after it and 4
  // after an exchange.
  HRESULT STDMETHODCALLTYPE get_readyState(LONG* state) override {
    if (!state) return E_POINTER;
    *state = ready_state_;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE put_onreadystatechange(IDispatch*) override { return E_NOTIMPL; }

  // Needs no answer, so it can be read after a failed send.
  HRESULT STDMETHODCALLTYPE GetClientError(LONG* state) override {
    if (!state) return E_POINTER;
    *state = client_error_;
    return S_OK;
  }

 protected:
  const std::string& url() const { return url_; }
  LONG ready_state() const { return ready_state_; }

 private:
  std::string method_;
  std::string url_;
  std::string user_;
  std::string password_;
  std::vector<HttpHeader> headers_;
  HttpAnswer answer_;
  // Tells a real answer from a cleared one. It must change together with answer_.
  bool has_answer_ = false;
  HttpClientError client_error_ = kHttpClientErrorNone;
  LONG ready_state_ = 0;
};

// XMLHTTP40: the system's proxy settings and the session time-outs of the WinInet client.
class CXmlHttp40 final : public XmlHttpRequestBase<CXmlHttp40, IXMLHTTPRequest> {
 public:
  // One minute to connect and one hour each for sending and receiving.
  void Configure(CurlRequest* request) const {
    request->proxy_mode = CurlProxyMode::kSystem;
    request->connect_ms = 60000;
    request->send_ms = 3600000;
    request->receive_ms = 3600000;
  }
};

// ServerXMLHTTP40: a direct connection and the time-outs of setTimeouts.
class CServerXmlHttp40 final : public XmlHttpRequestBase<CServerXmlHttp40, IServerXMLHTTPRequest> {
 public:
  void Configure(CurlRequest* request) const {
    request->proxy_mode = CurlProxyMode::kDirect;
    // Resolution and connection are one step for libcurl: it gets both budgets together,
    // or none when either is unbounded.
    request->connect_ms = connect_ms_ == 0 ? 0 : resolve_ms_ == 0 ? connect_ms_ : resolve_ms_ + connect_ms_;
    request->send_ms = send_ms_;
    request->receive_ms = receive_ms_;
  }

  // All four values are checked before any is stored, so a bad one changes nothing. open does not
  // reset them, so they hold for later requests too.
  HRESULT STDMETHODCALLTYPE setTimeouts(LONG resolve_timeout, LONG connect_timeout, LONG send_timeout,
                                        LONG receive_timeout) override {
    for (LONG value : {resolve_timeout, connect_timeout, send_timeout, receive_timeout}) {
      if (value < -1) return E_INVALIDARG;
    }
    // Both 0 and -1 become 0, which CurlRequest takes as no time-out. The largest LONG is
    // 2147483647, so even two such values added in Configure make 4294967294, which fits a DWORD.
    auto milliseconds = [](LONG value) { return value <= 0 ? DWORD{0} : static_cast<DWORD>(value); };
    resolve_ms_ = milliseconds(resolve_timeout);
    connect_ms_ = milliseconds(connect_timeout);
    send_ms_ = milliseconds(send_timeout);
    receive_ms_ = milliseconds(receive_timeout);
    return S_OK;
  }

  // Returns at once and ignores the time-out, because send has already waited. Success means that
  // an exchange ended, even one that failed.
  HRESULT STDMETHODCALLTYPE waitForResponse(VARIANT, VARIANT_BOOL* success) override {
    if (!success) return E_POINTER;
    *success = ready_state() == 4 ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE getOption(SERVERXMLHTTP_OPTION option, VARIANT* value) override {
    if (!value) return E_POINTER;
    VariantInit(value);
    if (option != SXH_OPTION_URL) return E_NOTIMPL;
    if (ready_state() == 0) return E_UNEXPECTED;
    const std::u16string text = Utf8ToUtf16(url());
    value->bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (!value->bstrVal) return E_OUTOFMEMORY;
    // The type is set after the allocation succeeded, so on failure the caller gets VT_EMPTY and
    // not a null string.
    value->vt = VT_BSTR;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE setOption(SERVERXMLHTTP_OPTION, VARIANT) override { return E_NOTIMPL; }

 private:
  // The original's defaults: resolution unbounded, 60 s to connect, 30 s to send and receive.
  DWORD resolve_ms_ = 0;
  DWORD connect_ms_ = 60000;
  DWORD send_ms_ = 30000;
  DWORD receive_ms_ = 30000;
};

constexpr ClassEntry kClasses[] = {
    {.clsid = &CLSID_XMLHTTP40,
     .prog_id = u"Msxml2.XMLHTTP.4.0",
     .description = u"XML HTTP 4.0",
     .threading_model = u"Both",
     .create = &CXmlHttp40::CreateInstance<>,
     .registered = false},
    {.clsid = &CLSID_ServerXMLHTTP40,
     .prog_id = u"Msxml2.ServerXMLHTTP.4.0",
     .description = u"Server XML HTTP 4.0",
     .threading_model = u"Both",
     .create = &CServerXmlHttp40::CreateInstance<>,
     .registered = false},
};

// The comma expression runs the registration while static objects are initialized and gives the
// constant its value. kClasses is constant data, so it is ready by then.
[[maybe_unused]] const bool kClassesRegistered = (RegisterBuiltinClasses(kClasses), true);

}  // namespace

}  // namespace zelvo::net
