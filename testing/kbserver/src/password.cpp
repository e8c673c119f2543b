/*
 * Makes salts, derives password hashes from them, and checks a password by deriving its hash again
 * with the given salt and iteration count. HashPassword does the costly work for new hashes and
 * checks alike, and adds its iterations to one process-wide counter. Sha256 stands apart: one
 * unsalted pass that is not counted.
 */
#include "testing/kbserver/src/password.h"

#include <nettle/pbkdf2.h>
#include <nettle/sha2.h>
#include <sys/random.h>

#include <atomic>
#include <cerrno>

namespace zelvo::kbserver {

namespace {

std::atomic<uint64_t> iterations_worked{0};

}  // namespace

bool NewSalt(std::string* salt) {
  salt->assign(16, '\0');
  size_t filled = 0;
  // getrandom may be interrupted or return fewer bytes than asked for, so the loop goes on from
  // filled until all 16 are there.
  while (filled < salt->size()) {
    ssize_t n = getrandom(salt->data() + filled, salt->size() - filled, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    filled += static_cast<size_t>(n);
  }
  return true;
}

std::string HashPassword(std::string_view password, std::string_view salt, uint32_t iterations) {
  std::string hash(SHA256_DIGEST_SIZE, '\0');
  iterations_worked += iterations;
  pbkdf2_hmac_sha256(password.size(), reinterpret_cast<const uint8_t*>(password.data()), iterations,
                     salt.size(), reinterpret_cast<const uint8_t*>(salt.data()), hash.size(),
                     reinterpret_cast<uint8_t*>(hash.data()));
  return hash;
}

bool CheckPassword(std::string_view password, std::string_view salt, uint32_t iterations,
                   std::string_view hash) {
  // PBKDF2 is defined for at least one iteration, so a zero count is refused before any hashing.
  if (iterations == 0) return false;
  std::string computed = HashPassword(password, salt, iterations);
  if (computed.size() != hash.size()) return false;
  unsigned char difference = 0;
  for (size_t i = 0; i < hash.size(); ++i) difference |= static_cast<unsigned char>(computed[i] ^ hash[i]);
  return difference == 0;
}

uint64_t PasswordIterationsWorked() {
  return iterations_worked.load();
}

std::string Sha256(std::string_view text) {
  sha256_ctx context;
  sha256_init(&context);
  sha256_update(&context, text.size(), reinterpret_cast<const uint8_t*>(text.data()));
  std::string digest(SHA256_DIGEST_SIZE, '\0');
  sha256_digest(&context, digest.size(), reinterpret_cast<uint8_t*>(digest.data()));
  return digest;
}

}  // namespace zelvo::kbserver
