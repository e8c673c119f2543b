// The SOAP 1.1 envelopes of the service: reading a request (rpc style, parameters as
// unqualified child elements of the action element, a null as xsi:nil), writing a response
// (the action name followed by "Response", results as child elements) and writing a fault.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "testing/kbserver/kbserver.h"

namespace zelvo::kbserver {

constexpr char kSoapEnvelopeNs[] = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr char kSoapEncodingNs[] = "http://schemas.xmlsoap.org/soap/encoding/";
constexpr char kXsiNs[] = "http://www.w3.org/2001/XMLSchema-instance";
constexpr char kXsdNs[] = "http://www.w3.org/2001/XMLSchema";

struct XmlElement;

/// A parameter of a request as read: a null (xsi:nil), or a text that views the request's body
/// where it stands there as it reads, else the request's own copy.
struct SoapArgument {
  bool nil = false;
  std::string_view text;
};

/// A request as read. Its parameters' texts live as long as the request and the body it was
/// read from: a parameter of tens of megabytes is not copied out of the body.
struct SoapRequest {
  std::string service_ns;
  std::string action;
  std::vector<std::pair<std::string, SoapArgument>> params;
  /// The envelope as parsed; it holds the texts that are not in the body as they read.
  std::shared_ptr<const XmlElement> tree;

  const SoapArgument* Param(std::string_view name) const;
};

enum class SoapReadError { kNone, kNotXml, kNotEnvelope, kVersionMismatch, kNoAction };

/// Reads a request body, which must outlive the request. On failure *error says why.
SoapReadError ReadSoapRequest(std::string_view body, SoapRequest* request, std::string* error);

/// A response envelope for action in service_ns; results in order, a nullopt written as nil.
std::string WriteSoapResponse(std::string_view service_ns, std::string_view action,
                              const std::vector<std::pair<std::string, std::optional<std::string>>>& results);

/// The parts of a response envelope before its results and after them, for an answer written
/// as it is produced.
std::string SoapResponseHead(std::string_view service_ns, std::string_view action);
std::string SoapResponseTail(std::string_view action);

/// A fault envelope. The detail is written as markup inside the detail element, or as its
/// text when detail_as_text is set.
std::string WriteSoapFault(std::string_view fault_code, std::string_view fault_string,
                           std::string_view fault_actor, std::string_view detail, bool detail_as_text);

/// An errors document with one ErrorInfo item (code in upper-case hexadecimal).
std::string ErrorsDocument(uint32_t code, std::string_view description, std::string_view source);

}  // namespace zelvo::kbserver
