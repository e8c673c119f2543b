// Authentication of the socket client: challenges as servers and proxies send them, the
// callbacks that supply realms and credentials, and the objects registered per scheme.
//
//   BasicAuthObject basic;
//   basic.SetRealmCallback(&connection);          // told the realm of each challenge
//   client.AddAuthObj("BASIC", &basic, &connection);  // connection answers IAuthInfo
//
// NTLM needs the logged-on Windows user, which this platform does not have: NtlmAuthObject
// exists so that callers can hold one, but registering it fails with
// HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED). Callers learn from the platform's version answer
// that this is not the NT platform and register Basic in its place.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/com/hresult.h"

namespace zelvo::net {

/// Supplies credentials, in the member order callers implement. Each call fills an ANSI
/// buffer: on entry *size is the buffer's size in bytes; on success the buffer holds the
/// zero-terminated text and *size its length. A buffer too small answers E_OUTOFMEMORY with
/// *size set to the length plus one, and is asked again once with that size. Any other
/// failure cancels the authentication: the challenging answer (401 or 407) then stands.
class IAuthInfo {
 public:
  virtual HRESULT GetPassword(char* buffer, DWORD* size) = 0;
  virtual HRESULT GetUsername(char* buffer, DWORD* size) = 0;
  virtual HRESULT GetDomain(char* buffer, DWORD* size) = 0;

 protected:
  ~IAuthInfo() = default;
};

/// Told the realm of a Basic challenge (the ANSI text of realm=, "" when the challenge has
/// none) before any credential is asked. A failure cancels the authentication.
class IAuthRealmCallback {
 public:
  virtual HRESULT SetRealm(const char* realm) = 0;

 protected:
  ~IAuthRealmCallback() = default;
};

/// One challenge of a WWW-Authenticate or Proxy-Authenticate header.
struct AuthChallenge {
  std::string scheme;   // as sent ("Basic")
  std::string token68;  // the token form of a challenge ("NTLM TlRMTVNT..."), else empty
  /// Parameter names as sent; quoted values unquoted, their escapes resolved.
  std::vector<std::pair<std::string, std::string>> params;
  /// The challenge's own text, from its scheme to its last parameter.
  std::string text;

  /// The value of a parameter (name without regard to letter case), or null.
  const std::string* Param(std::string_view name) const;
};

/// Appends the challenges of one header value to *out. A value may hold several challenges
/// separated by commas ("Negotiate, Basic realm=\"x\""). E_INVALIDARG for a malformed value
/// (an unterminated quoted string, a parameter without a name, a value over 8192 bytes);
/// the challenges before the fault are kept.
HRESULT ParseAuthChallenges(std::string_view value, std::vector<AuthChallenge>* out);

/// An authentication scheme as the socket client uses it.
class AuthObject {
 public:
  virtual ~AuthObject() = default;
  /// False when the scheme cannot work on this platform; registration then fails.
  virtual bool IsAvailable() const { return true; }
  /// Answers challenge with the value of the Authorization header (Proxy-Authorization when
  /// proxy is true). A failure leaves the challenging answer as the result of the request.
  virtual HRESULT Authenticate(const AuthChallenge& challenge, bool proxy, IAuthInfo* info,
                               std::string* authorization) = 0;
};

/// Basic authentication: "Basic " and the base64 of user:password.
class BasicAuthObject final : public AuthObject {
 public:
  /// Longest challenge text taken, and longest realm.
  static constexpr size_t kMaxChallengeChars = 1024;
  static constexpr size_t kMaxRealmChars = 1023;

  /// The callback told each challenge's realm; null for none. Not owned.
  void SetRealmCallback(IAuthRealmCallback* callback) { realm_callback_ = callback; }

  /// Refuses (E_INVALIDARG) a challenge longer than kMaxChallengeChars or a realm longer
  /// than kMaxRealmChars; else tells the realm, then asks info for the user name and the
  /// password (not the domain). A user name holding a colon cannot be sent and gives
  /// E_INVALIDARG. Without info: E_POINTER.
  HRESULT Authenticate(const AuthChallenge& challenge, bool proxy, IAuthInfo* info,
                       std::string* authorization) override;

 private:
  IAuthRealmCallback* realm_callback_ = nullptr;
};

/// Stands for NTLM, which this platform cannot do (see the top of this header).
class NtlmAuthObject final : public AuthObject {
 public:
  bool IsAvailable() const override { return false; }
  /// Always HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED).
  HRESULT Authenticate(const AuthChallenge& challenge, bool proxy, IAuthInfo* info,
                       std::string* authorization) override;
};

}  // namespace zelvo::net
