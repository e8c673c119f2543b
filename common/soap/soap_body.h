// A SOAP request body held in parts: the envelope's text, and the bytes of base64Binary
// parameters, which are not copied but encoded as the body is read. A large parameter (a
// file's content in a flush) is so held once, by its owner, and never whole in its wire form.
#pragma once

#include <cstdint>
#include <span>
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
  /// The same for bytes given in parts: the Base64 of their run joined, whatever the parts'
  /// lengths.
  void AddBase64(std::vector<std::span<const uint8_t>> parts);

  uint64_t Size() const override;
  size_t ReadAt(uint64_t offset, char* out, size_t max) const override;

  bool empty() const { return Size() == 0; }
  /// The whole body as one text.
  std::string ToString() const;
  void clear() { pieces_.clear(); }

 private:
  struct Piece {
    std::string text;
    /// The bytes, in parts; none for a text.
    std::vector<std::span<const uint8_t>> parts;
    uint64_t size = 0;  // bytes in all parts; its text is 4 characters for each 3 of them or fewer
    bool bytes() const { return !parts.empty(); }
    uint64_t Length() const { return bytes() ? (size + 2) / 3 * 4 : text.size(); }
    /// Copies count bytes of the run from offset into out.
    void CopyBytes(uint64_t offset, size_t count, uint8_t* out) const;
  };
  /// Copies what piece holds from offset into out, at most max characters.
  static size_t ReadPiece(const Piece& piece, uint64_t offset, char* out, size_t max);

  std::vector<Piece> pieces_;
};

}  // namespace zelvo::zio
