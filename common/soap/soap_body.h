// A SOAP request body held in parts: the envelope's text, and the bytes of base64Binary
// parameters, which are not copied but encoded as the body is read. A large parameter (a
// file's content in a flush) is so held once, by its owner, and never whole in its wire form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/http_body.h"

namespace zelvo::zio {

class SoapBody final : public net::HttpBodySource {
 public:
  SoapBody() = default;
  SoapBody(const SoapBody&) = delete;
  SoapBody& operator=(const SoapBody&) = delete;
  SoapBody(SoapBody&&) = default;
  SoapBody& operator=(SoapBody&&) = default;

  /// The text at the body's end, to append to.
  std::string& text();
  /// Bytes sent as their Base64 (one line, padded). They are not copied: they must stay
  /// unchanged until the body is last read or cleared.
  void AddBase64(const uint8_t* data, size_t size);

  uint64_t Size() const override;
  size_t ReadAt(uint64_t offset, char* out, size_t max) const override;

  bool empty() const { return Size() == 0; }
  /// The whole body as one text.
  std::string ToString() const;
  void clear() { pieces_.clear(); }

 private:
  struct Piece {
    std::string text;
    const uint8_t* data = nullptr;
    size_t size = 0;  // bytes of data; its text is 4 characters for each 3 of them or fewer
    uint64_t Length() const { return data ? (size + 2) / 3 * 4 : text.size(); }
  };
  /// Copies what piece holds from offset into out, at most max characters.
  static size_t ReadPiece(const Piece& piece, uint64_t offset, char* out, size_t max);

  std::vector<Piece> pieces_;
};

}  // namespace zelvo::zio
