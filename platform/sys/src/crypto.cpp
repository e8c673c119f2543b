/*
 * Computes MD5 digests and applies the RC4 stream cipher through Nettle, whose contexts live in
 * raw byte storage inside the objects. A digest runs from constructor through Update to Final; a
 * cipher needs a successful SetKey before Crypt changes anything.
 */
#include "platform/sys/crypto.h"

#include <nettle/arcfour.h>
#include <nettle/md5.h>

#include <cstring>
#include <new>

namespace {

md5_ctx* Md5State(unsigned char* storage) {
  return std::launder(reinterpret_cast<md5_ctx*>(storage));
}
arcfour_ctx* Rc4State(unsigned char* storage) {
  return std::launder(reinterpret_cast<arcfour_ctx*>(storage));
}

}  // namespace

Md5Hash::Md5Hash() {
  static_assert(sizeof(md5_ctx) <= sizeof(state_) && alignof(md5_ctx) <= 8);
  md5_init(new (state_) md5_ctx);
}

void Md5Hash::Update(std::span<const BYTE> data) {
  md5_update(Md5State(state_), data.size(), data.data());
}

Md5Digest Md5Hash::Final() {
  Md5Digest digest{};
  md5_digest(Md5State(state_), digest.size(), digest.data());  // also resets the state
  return digest;
}

Md5Digest Md5(std::span<const BYTE> data) {
  Md5Hash hash;
  hash.Update(data);
  return hash.Final();
}

Md5Digest Md5(std::string_view text) {
  return Md5(std::span<const BYTE>(reinterpret_cast<const BYTE*>(text.data()), text.size()));
}

bool Rc4Cipher::SetKey(std::span<const BYTE> key) {
  static_assert(sizeof(arcfour_ctx) <= sizeof(state_) && alignof(arcfour_ctx) <= 8);
  // Cleared first, so a key of refused length leaves the cipher unkeyed even when an earlier key
  // had been accepted.
  keyed_ = false;
  if (key.size() < kRc4MinKeySize || key.size() > kRc4MaxKeySize) return false;
  arcfour_set_key(new (state_) arcfour_ctx, key.size(), key.data());
  keyed_ = true;
  return true;
}

void Rc4Cipher::Crypt(std::span<BYTE> data) {
  if (!keyed_ || data.empty()) return;
  // Works in place; a further call goes on in the key stream where this one stopped.
  arcfour_crypt(Rc4State(state_), data.size(), data.data(), data.data());
}

bool Rc4(std::span<const BYTE> key, std::span<BYTE> data) {
  Rc4Cipher cipher;
  if (!cipher.SetKey(key)) return false;
  cipher.Crypt(data);
  return true;
}
