// The XML HTTP request objects, XMLHTTP40 and ServerXMLHTTP40, served by this layer as
// built-in classes (CoCreateInstance finds them once the layer is loaded):
//
//   ComPtr<IServerXMLHTTPRequest> request;
//   HRESULT hr = CoCreateInstance(CLSID_ServerXMLHTTP40, request.Out());
//   if (FAILED(hr)) return hr;
//   hr = request->open(Bstr(u"POST"), Bstr(url), Variant(false), Variant(), Variant());
//   ...setRequestHeader, setTimeouts, send(Variant(body)), get_status, get_responseStream...
//
// Both run over libcurl. Requests are synchronous only. XMLHTTP40 takes its proxy from the
// system's settings (http_proxy, https_proxy, no_proxy); ServerXMLHTTP40 goes direct, as its
// original does until configured. https certificates are always checked, redirects are not
// followed, and only http and https are spoken.
//
// Differences from the originals, each for a reason:
// - A header name or value with CR, LF or NUL is refused (E_INVALIDARG); a line end at the
//   very end of a value is dropped. No caller can add header lines through a value.
// - Content-Length, Transfer-Encoding and Host are refused (E_INVALIDARG): the request is
//   framed from what send is given, and no caller can make the server read it otherwise.
// - setRequestHeader replaces an earlier header of the same name, and a second send repeats
//   the opened request with its headers, so a caller may retry without opening again.
// - responseXML answers E_NOTIMPL (callers read responseStream or responseText);
//   onreadystatechange and asynchronous requests answer E_NOTIMPL.
// - The objects also answer IHttpRequestState, which tells where the last send failed.
#pragma once

#include "platform/com/dispatch.h"
#include "platform/com/dispatch_table.h"
#include "platform/com/stream.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"

struct IXMLHTTPRequest : IDispatch {
  /// method must be a token and url an http or https URL (E_INVALIDARG otherwise); async
  /// true answers E_NOTIMPL, a missing async is taken as false. user and password (text, or
  /// missing; without them the URL's own user info) are sent as Basic credentials when the
  /// server asks. Clears the headers and any previous answer.
  virtual HRESULT STDMETHODCALLTYPE open(BSTR method, BSTR url, VARIANT async, VARIANT user,
                                         VARIANT password) = 0;
  /// E_UNEXPECTED before open; E_INVALIDARG for a refused name or value, or a header that
  /// frames the request (see above).
  virtual HRESULT STDMETHODCALLTYPE setRequestHeader(BSTR header, BSTR value) = 0;
  /// The answer header's value; S_FALSE with an empty string when the answer has none;
  /// E_PENDING before an answer.
  virtual HRESULT STDMETHODCALLTYPE getResponseHeader(BSTR header, BSTR* value) = 0;
  /// "Name: value\r\n" for each answer header; E_PENDING before an answer.
  virtual HRESULT STDMETHODCALLTYPE getAllResponseHeaders(BSTR* headers) = 0;
  /// Sends the request with body: missing, empty or null for none; a BSTR (sent as UTF-8,
  /// Content-Type "text/plain; charset=UTF-8" unless a header names one); an array of bytes;
  /// or an object with IStream (read to its end, at most 256 MiB). S_OK when a whole answer
  /// was read, whatever its status. Failures are HRESULT_FROM_WIN32 of ERROR_INTERNET_*
  /// codes (or E_INVALIDARG for a body of another type); IHttpRequestState tells the step.
  /// E_UNEXPECTED before open.
  virtual HRESULT STDMETHODCALLTYPE send(VARIANT body) = 0;
  /// Drops the answer; the opened request stays.
  virtual HRESULT STDMETHODCALLTYPE abort() = 0;
  /// E_PENDING before an answer.
  virtual HRESULT STDMETHODCALLTYPE get_status(LONG* status) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_statusText(BSTR* status) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_responseXML(IDispatch** body) = 0;
  /// The body decoded by its charset (UTF-8 when none is named; a UTF-16 or UTF-8 byte
  /// order mark decides first; ISO-8859-1 and Windows-1252 as the ANSI code page).
  virtual HRESULT STDMETHODCALLTYPE get_responseText(BSTR* body) = 0;
  /// The body as VT_ARRAY | VT_UI1.
  virtual HRESULT STDMETHODCALLTYPE get_responseBody(VARIANT* body) = 0;
  /// The body as VT_UNKNOWN holding a read-only IStream.
  virtual HRESULT STDMETHODCALLTYPE get_responseStream(VARIANT* body) = 0;
  /// 0 before open, 1 opened, 4 once an answer (or a failure) ended the send.
  virtual HRESULT STDMETHODCALLTYPE get_readyState(LONG* state) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_onreadystatechange(IDispatch* sink) = 0;
};
ZELVO_IID(IXMLHTTPRequest, "ED8C108D-4349-11D2-91A4-00C04F7969E8");

enum SERVERXMLHTTP_OPTION {
  SXH_OPTION_URL = -1,
  SXH_OPTION_URL_CODEPAGE = 0,
  SXH_OPTION_ESCAPE_PERCENT_IN_URL = 1,
  SXH_OPTION_IGNORE_SERVER_SSL_CERT_ERROR_FLAGS = 2,
  SXH_OPTION_SELECT_CLIENT_SSL_CERT = 3,
};

struct IServerXMLHTTPRequest : IXMLHTTPRequest {
  /// Time-outs in milliseconds for name resolution, connection, sending and receiving;
  /// 0 or -1 means none (the system's longest), below -1 is E_INVALIDARG. The send time-out
  /// bounds the sending of the request as a whole and the receive time-out the whole answer
  /// (from the end of the request to its last byte): a server that keeps a byte coming now
  /// and then is cut off as one that falls silent. Resolution and connection together bound
  /// the time to a connection. They apply to sends after the call and survive open.
  virtual HRESULT STDMETHODCALLTYPE setTimeouts(LONG resolve_timeout, LONG connect_timeout, LONG send_timeout,
                                                LONG receive_timeout) = 0;
  /// Requests are synchronous: *success is VARIANT_TRUE once a send has ended.
  virtual HRESULT STDMETHODCALLTYPE waitForResponse(VARIANT timeout_seconds, VARIANT_BOOL* success) = 0;
  /// SXH_OPTION_URL gives the opened URL; other options E_NOTIMPL.
  virtual HRESULT STDMETHODCALLTYPE getOption(SERVERXMLHTTP_OPTION option, VARIANT* value) = 0;
  /// E_NOTIMPL for every option: certificate errors in particular cannot be ignored.
  virtual HRESULT STDMETHODCALLTYPE setOption(SERVERXMLHTTP_OPTION option, VARIANT value) = 0;
};
ZELVO_IID(IServerXMLHTTPRequest, "2E9196BF-13BA-4DD4-91CA-6C571F281495");
ZELVO_INTERFACE_PARENT(IServerXMLHTTPRequest, IXMLHTTPRequest);

/// Served by this layer's request objects: the client error state of the last send (values
/// of zelvo::net::HttpClientError: 0 none, 4 connect, 5 send, 6 server error, 9 read).
struct IHttpRequestState : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetClientError(LONG* state) = 0;
};
ZELVO_IID(IHttpRequestState, "6A2E0C9B-51D4-4F37-9B8E-2C7D3A1F0E64");

constexpr CLSID CLSID_XMLHTTP40 = MakeGuid("88D969C5-F192-11D4-A65F-0040963251E5");
constexpr CLSID CLSID_ServerXMLHTTP40 = MakeGuid("88D969C6-F192-11D4-A65F-0040963251E5");

template <>
struct DispatchTableOf<IXMLHTTPRequest> {
  static std::span<const DispMember> Members();
};
template <>
struct DispatchTableOf<IServerXMLHTTPRequest> {
  static std::span<const DispMember> Members();
};
