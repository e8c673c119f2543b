// The call of the error report service (urn:ZERRPTService): the proxy of its one method,
// ErrorReport, over the shared SOAP transport, and the sequence of transport kinds a report
// is sent with.
#pragma once

#include <string>
#include <vector>

#include "common/soap/soap_transport.h"
#include "platform/com/bstr.h"

/// The failure code a report that could not be delivered is mapped with.
constexpr HRESULT ZERR_E_REPORT_FAILED = static_cast<HRESULT>(0xC100000Du);

/// The address of the report service: the string value ErrorReportUrl of
/// HKEY_CURRENT_USER\Software\ZELVO\ErrorReport, else of the same key under
/// HKEY_LOCAL_MACHINE, else the built-in address. Values that are empty, too long or not an
/// http or https address are passed over.
std::string ErrorReportUrl();

/// The client proxy of the report service: one transport, its address set once.
class CZERRPTService {
 public:
  explicit CZERRPTService(std::string url) : url_(std::move(url)) {}

  /// Chooses the transport kind of the next calls (CZSoapTransport::Kind) and gives it the
  /// address.
  HRESULT SetKind(int kind);

  /// One call of ErrorReport: resets the transport, writes the envelope of the seven
  /// parameters (null strings are sent nil), sends it and reads the response. The transport's
  /// client error state tells where a failure happened.
  HRESULT ErrorReport(int code, BSTR detail, BSTR source, BSTR computer_name, BSTR comments,
                      BSTR windows_version, BSTR zelvo_version);

  zelvo::zio::CZSoapTransport& transport() { return transport_; }

 private:
  std::string url_;
  zelvo::zio::CZSoapTransport transport_;
};

/// The transport kinds of the calls a report may take, in order: two on method, then with
/// fallback WINHTTP (unless method is WINHTTP), without it WININET (unless method is WININET)
/// and twice MSXML (unless method is MSXML).
std::vector<int> ReportCallKinds(LONG method, bool fallback);

/// Sends report (the document's XML text) with the kinds method and fallback choose. A call
/// is made again, or on the next kind, only while the service surely did not receive the
/// report (no connection was made); a call it may have received ends the sequence. S_OK when
/// a call succeeded; otherwise the mapped failure (ZERR_E_REPORT_FAILED for a SOAP fault with
/// a detail, the HTTP status or client state codes of the transport), with error information.
HRESULT SendErrorReport(const std::string& url, BSTR report, LONG method, bool fallback);
