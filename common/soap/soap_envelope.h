// SOAP 1.1 rpc/encoded envelopes of the knowledge server's service: the request writer, the
// response reader and the fault reader.
//
// Requests: soap:Envelope declaring soap, xsi, xsd and soapenc; soap:Body with the encoding
// style; one element named after the action, prefix snp for the service namespace; the
// parameters as unqualified elements in the order given, without type attributes; a null
// string or buffer as an empty element with xsi:nil="1".
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/soap/soap_body.h"
#include "platform/com/bstr.h"
#include "platform/com/stream.h"

namespace zelvo::zio {

constexpr char kSoapEnvelopeNs[] = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr char kSoapEncodingNs[] = "http://schemas.xmlsoap.org/soap/encoding/";

class SoapRequestWriter {
 public:
  /// Starts the envelope of action in the service namespace.
  SoapRequestWriter(std::string_view service_ns, std::string_view action);
  SoapRequestWriter(const SoapRequestWriter&) = delete;
  SoapRequestWriter& operator=(const SoapRequestWriter&) = delete;

  /// A string parameter; null is written nil. A text that is no valid UTF-16 (a lone
  /// surrogate) cannot be sent: the writer then fails at Finish.
  void AddString(std::string_view name, const BSTR value);
  /// A base64Binary parameter; null data with size 0 is written as an empty element (an empty
  /// buffer), nil only when nil is asked for. The bytes are not copied: they are encoded as
  /// the envelope is read, and must stay unchanged until then (until the send that carries it
  /// has returned, or Finish to a text).
  void AddBase64(std::string_view name, const uint8_t* data, uint32_t size, bool nil = false);
  /// A base64Binary parameter of bytes given in parts (their run joined), held as AddBase64
  /// holds its bytes. No bytes give an empty element.
  void AddBase64(std::string_view name, std::vector<std::span<const uint8_t>> parts);
  void AddInt(std::string_view name, int32_t value);
  void AddUnsignedInt(std::string_view name, uint32_t value);
  void AddShort(std::string_view name, int16_t value);

  /// Closes the envelope and hands out its UTF-8 text. E_INVALIDARG when a string could not be
  /// written (invalid UTF-16), E_OUTOFMEMORY when the envelope would pass 2 GiB.
  HRESULT Finish(std::string* envelope);
  /// The same with the envelope handed out in its parts, the bytes of base64Binary parameters
  /// not yet encoded.
  HRESULT Finish(SoapBody* envelope);

 private:
  void Open(std::string_view name);
  void Close(std::string_view name);

  std::string action_;
  SoapBody body_;
  /// The text at the envelope's end (after the last base64Binary parameter).
  std::string* out_;
  bool failed_ = false;
};

/// One response parameter as it arrived: nil, or its text.
struct SoapValue {
  bool nil = false;
  std::u16string text;
};

/// The parameters of the response element ("<action>Response"), by name in arrival order.
struct SoapResponse {
  std::vector<std::pair<std::u16string, SoapValue>> params;
  /// The parameter of that name, or null.
  const SoapValue* Find(std::u16string_view name) const;
};

/// Reads the response of action from stream (the whole answer body). Fails (XML_E_* of the
/// reader, or E_FAIL for an envelope of another shape: no Body, a body element that is not
/// "<action>Response", markup inside a parameter) without a partial result. SoapReplyReader
/// (soap_reply.h) reads one piece by piece and decodes large parameters as they come.
HRESULT ReadSoapResponse(IStream* stream, std::u16string_view action, SoapResponse* response);

/// A SOAP fault's four texts and the error code its faultcode stands for.
struct SoapFault {
  enum Code : int32_t {
    kUnknown = 0,
    kVersionMismatch = 1,
    kMustUnderstand = 2,
    kClient = 3,
    kServer = 4,
  };
  Code soap_error_code = kUnknown;
  std::u16string fault_code;
  std::u16string fault_string;
  std::u16string fault_actor;
  /// The detail's content as markup when it came as child elements (re-serialised), or its
  /// text when it came escaped; either way a document of its own when it starts with "<".
  std::u16string detail;

  void Clear() { *this = SoapFault(); }
  bool empty() const {
    return fault_code.empty() && fault_string.empty() && fault_actor.empty() && detail.empty();
  }
};

/// Reads the fault of an answer body. E_FAIL when the body holds no soap:Fault.
HRESULT ReadSoapFault(IStream* stream, SoapFault* fault);

}  // namespace zelvo::zio
