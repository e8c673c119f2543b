// The reader of a SOAP response as its bytes arrive: the envelope is checked as it is parsed,
// parameters come out as SoapResponse texts, and a parameter named for it is decoded from
// base64 into a sink piece by piece, so that a large answer is never held as text.
//
//   SoapReplyReader reader(u"Search");
//   reader.DecodeInto(u"return", &sink);
//   for (piece : body) if (FAILED(hr = reader.Feed(piece))) break;
//   if (SUCCEEDED(hr)) hr = reader.Finish(&response);
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "common/soap/soap_envelope.h"

namespace zelvo::zio {

/// Takes the decoded bytes of a base64 parameter.
class SoapBytesSink {
 public:
  /// The parameter starts; nil tells whether it is nil. Called once per occurrence of the
  /// parameter, before its bytes.
  virtual HRESULT Begin(bool nil) = 0;
  /// The next bytes, in order.
  virtual HRESULT Write(std::span<const uint8_t> bytes) = 0;
  /// The parameter has ended; no more bytes come for it.
  virtual HRESULT End() = 0;

 protected:
  ~SoapBytesSink() = default;
};

class SoapReplyReader {
 public:
  /// A reader of the response to action ("<action>Response").
  explicit SoapReplyReader(std::u16string_view action);
  ~SoapReplyReader();
  SoapReplyReader(const SoapReplyReader&) = delete;
  SoapReplyReader& operator=(const SoapReplyReader&) = delete;

  /// The parameter name is decoded into sink instead of being kept as text: in the response
  /// it appears with its nil flag and an empty text. Set before the first Feed.
  void DecodeInto(std::u16string_view name, SoapBytesSink* sink);
  /// Parses the next piece of the answer body. Fails as ReadSoapResponse does (XML_E_* of the
  /// parser, E_FAIL for an envelope of another shape, or the sink's failure); once failed,
  /// every later call returns the same code.
  HRESULT Feed(std::string_view bytes);
  /// Ends the body: E_FAIL when it held no "<action>Response" element, else *response takes
  /// the parameters.
  HRESULT Finish(SoapResponse* response);

 private:
  class Handler;
  std::unique_ptr<Handler> handler_;
};

/// The text of the one element of that local name in an answer as it came, found without
/// parsing it, where the answer is plainly one: no fault, comment, CDATA section or
/// declaration, exactly one such element, and neither markup nor a reference inside it (its
/// text, less the white space around it, is then its value; empty for an empty element).
/// False otherwise: only the parser can tell. What it finds is not checked as parsing would.
bool FindPlainElementText(std::string_view answer, std::string_view name, std::string_view* text);

/// Reads stream (the whole answer body, from its start) through reader in pieces, then
/// finishes it into *response.
HRESULT ReadSoapReply(IStream* stream, SoapReplyReader* reader, SoapResponse* response);

}  // namespace zelvo::zio
