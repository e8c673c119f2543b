// MD5 digests and the RC4 stream cipher, over byte spans.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "platform/sys/win_types.h"

constexpr size_t kMd5DigestSize = 16;
using Md5Digest = std::array<BYTE, kMd5DigestSize>;

/// The MD5 digest of data.
Md5Digest Md5(std::span<const BYTE> data);
/// The MD5 digest of the bytes of text, as they are (no conversion).
Md5Digest Md5(std::string_view text);

/// An MD5 digest fed in parts: Update any number of times, then Final, which gives the digest
/// and starts the object afresh.
class Md5Hash {
 public:
  Md5Hash();
  void Update(std::span<const BYTE> data);
  Md5Digest Final();

 private:
  alignas(8) unsigned char state_[128];
};

/// RC4 key lengths, in bytes.
constexpr size_t kRc4MinKeySize = 1;
constexpr size_t kRc4MaxKeySize = 256;

/// An RC4 key stream: Crypt encrypts or decrypts (the same operation) and continues the stream
/// from one call to the next, so a message may be handled in parts.
class Rc4Cipher {
 public:
  /// Returns false, leaving the cipher unusable, for a key outside 1 to 256 bytes.
  bool SetKey(std::span<const BYTE> key);
  /// Transforms data in place. Does nothing before a successful SetKey.
  void Crypt(std::span<BYTE> data);

 private:
  alignas(8) unsigned char state_[272];
  bool keyed_ = false;
};

/// Encrypts or decrypts data in place with a fresh stream of key. Returns false, leaving data
/// alone, for a key outside 1 to 256 bytes.
bool Rc4(std::span<const BYTE> key, std::span<BYTE> data);
