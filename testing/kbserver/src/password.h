// Salted password hashes (PBKDF2 with HMAC-SHA-256) and a digest for keys of the server's
// credential cache. Passwords are never kept or written in the clear.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zelvo::kbserver {

/// Iterations of new hashes.
constexpr uint32_t kPasswordIterations = 60000;

/// A new random salt of 16 bytes; false when the system gives no random bytes.
bool NewSalt(std::string* salt);
/// The 32-byte PBKDF2-HMAC-SHA-256 hash of password with salt.
std::string HashPassword(std::string_view password, std::string_view salt, uint32_t iterations);
/// True when password hashes to hash (compared in constant time).
bool CheckPassword(std::string_view password, std::string_view salt, uint32_t iterations,
                   std::string_view hash);
/// The iterations of every hash worked out in this process so far (by HashPassword and
/// CheckPassword), for tests that compare the work of two paths.
uint64_t PasswordIterationsWorked();
/// SHA-256 of text, 32 bytes.
std::string Sha256(std::string_view text);

}  // namespace zelvo::kbserver
