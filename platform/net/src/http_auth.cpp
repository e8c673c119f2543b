/*
 * Splits authentication challenge header values into schemes with their token68 or parameters, and
 * answers a Basic challenge from credentials that callbacks supply. ParseAuthChallenges walks the
 * value with a Scanner and appends to the caller's list; the HTTP client then hands an entry to
 * the object registered for its scheme. BasicAuthObject reports the realm first, then asks for
 * user name and password, and writes the authorization text only once these steps have succeeded.
 * NtlmAuthObject declines with an error.
 */
#include "platform/net/http_auth.h"

#include <cstring>
#include <span>

#include "platform/com/base64.h"
#include "platform/net/http_headers.h"

namespace zelvo::net {

namespace {

constexpr size_t kMaxChallengeValue = 8192;
// Longest credential text asked for; a callback that wants a larger buffer is refused.
constexpr DWORD kMaxCredentialBytes = 64 * 1024;

bool IsTokenCharacter(char c) {
  return IsHttpToken(std::string_view(&c, 1));
}

bool IsToken68Character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~' || c == '+' || c == '/';
}

// A cursor over text it does not own, so the viewed text must outlive it. Peek gives '\0' at the
// end, which matches no delimiter the parser tests for; Skip does not check the end, so call it
// only after Peek has found a character.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  bool AtEnd() const { return pos_ >= text_.size(); }
  char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }
  size_t pos() const { return pos_; }
  void Rewind(size_t pos) { pos_ = pos; }
  void Skip() { ++pos_; }
  void SkipBlanks() {
    while (!AtEnd() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
  }
  void SkipBlanksAndCommas() {
    while (!AtEnd() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == ',')) ++pos_;
  }
  std::string_view Token() {
    size_t start = pos_;
    while (!AtEnd() && IsTokenCharacter(text_[pos_])) ++pos_;
    return text_.substr(start, pos_ - start);
  }
  std::string_view Token68() {
    size_t start = pos_;
    while (!AtEnd() && IsToken68Character(text_[pos_])) ++pos_;
    while (!AtEnd() && text_[pos_] == '=') ++pos_;
    return text_.substr(start, pos_ - start);
  }
  // After the opening quote: the unquoted text with escapes resolved; false when the
  // closing quote is missing.
  bool QuotedRest(std::string* out) {
    while (!AtEnd()) {
      char c = text_[pos_++];
      if (c == '"') return true;
      if (c == '\\') {
        if (AtEnd()) return false;
        c = text_[pos_++];
      }
      *out += c;
    }
    return false;
  }
  std::string_view Slice(size_t start, size_t end) const { return text_.substr(start, end - start); }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

// Asks one credential text of the callback, growing the buffer once when it asks for that.
HRESULT AskCredential(IAuthInfo* info, HRESULT (IAuthInfo::*get)(char*, DWORD*), std::string* out) {
  std::string buffer(256, '\0');
  DWORD size = static_cast<DWORD>(buffer.size());
  HRESULT hr = (info->*get)(buffer.data(), &size);
  // The callback reports the size it needs through size. A request for 257 to 65536 bytes gets one
  // retry; a second failure of whatever kind goes back to the caller.
  if (hr == E_OUTOFMEMORY && size > buffer.size() && size <= kMaxCredentialBytes) {
    buffer.assign(size, '\0');
    hr = (info->*get)(buffer.data(), &size);
  }
  if (FAILED(hr)) return hr;
  // Trust neither the size nor the terminator alone: the text ends at whichever comes first.
  const size_t limit = std::min<size_t>(size, buffer.size());
  out->assign(buffer.data(), strnlen(buffer.data(), limit));
  return S_OK;
}

}  // namespace

const std::string* AuthChallenge::Param(std::string_view name) const {
  // The first of several parameters with the same name wins; the pointer lasts only while params
  // stays unchanged.
  for (const auto& [key, value] : params) {
    if (EqualsIgnoreCase(key, name)) return &value;
  }
  return nullptr;
}

// Appends to *out without clearing it, so the challenges of several headers can gather in one
// list. On a malformed value the entries completed before the fault stay in *out, and the HTTP
// client relies on that by ignoring the result.
HRESULT ParseAuthChallenges(std::string_view value, std::vector<AuthChallenge>* out) {
  if (value.size() > kMaxChallengeValue) return E_INVALIDARG;
  Scanner scan(value);
  for (;;) {
    scan.SkipBlanksAndCommas();
    if (scan.AtEnd()) return S_OK;
    const size_t start = scan.pos();
    AuthChallenge challenge;
    challenge.scheme = std::string(scan.Token());
    if (challenge.scheme.empty()) return E_INVALIDARG;
    size_t end = scan.pos();
    const bool blank = scan.Peek() == ' ' || scan.Peek() == '\t';
    scan.SkipBlanks();

    // The token form: one token68 and then the end of the challenge.
    if (blank && !scan.AtEnd() && scan.Peek() != ',') {
      // Token68 also swallows the start of a parameter: for realm="a" it reads realm= and stops at
      // the quote. Only when the end or a comma follows is it really a token68, as in abc==;
      // otherwise the scan goes back and reads parameters.
      const size_t before = scan.pos();
      std::string_view token68 = scan.Token68();
      const size_t after = scan.pos();
      scan.SkipBlanks();
      const bool alone = scan.AtEnd() || scan.Peek() == ',';
      if (!token68.empty() && alone) {
        challenge.token68 = std::string(token68);
        end = after;
        challenge.text = std::string(scan.Slice(start, end));
        out->push_back(std::move(challenge));
        continue;
      }
      scan.Rewind(before);

      // Parameters, until one turns out to be the next challenge's scheme.
      for (;;) {
        const size_t param_start = scan.pos();
        std::string_view name = scan.Token();
        if (name.empty()) return E_INVALIDARG;
        scan.SkipBlanks();
        // A comma separates both parameters and challenges, so only a missing '=' shows that a new
        // scheme has begun. In Basic realm="a", NTLM the name NTLM has none: the scan rewinds to
        // it, the outer loop reads it as a scheme, and the finished entry's text is Basic
        // realm="a".
        if (scan.Peek() != '=') {
          if (challenge.params.empty()) return E_INVALIDARG;
          scan.Rewind(param_start);
          break;
        }
        scan.Skip();
        scan.SkipBlanks();
        std::string param_value;
        if (scan.Peek() == '"') {
          scan.Skip();
          if (!scan.QuotedRest(&param_value)) return E_INVALIDARG;
        } else {
          param_value = std::string(scan.Token());
          if (param_value.empty()) return E_INVALIDARG;
        }
        challenge.params.emplace_back(std::string(name), std::move(param_value));
        // Marked before the blanks and commas are skipped, so that text ends with the last
        // parameter.
        end = scan.pos();
        scan.SkipBlanks();
        if (scan.AtEnd()) break;
        if (scan.Peek() != ',') return E_INVALIDARG;
        scan.SkipBlanksAndCommas();
        if (scan.AtEnd()) break;
      }
    }
    challenge.text = std::string(scan.Slice(start, end));
    out->push_back(std::move(challenge));
  }
}

HRESULT BasicAuthObject::Authenticate(const AuthChallenge& challenge, bool, IAuthInfo* info,
                                      std::string* authorization) {
  if (!info || !authorization) return E_POINTER;
  if (challenge.text.size() > kMaxChallengeChars) return E_INVALIDARG;
  const std::string* realm_param = challenge.Param("realm");
  const std::string realm = realm_param ? *realm_param : std::string();
  if (realm.size() > kMaxRealmChars) return E_INVALIDARG;
  // The realm goes out before the credentials are asked for, and a failure here stops the exchange
  // without asking for them.
  if (realm_callback_) {
    HRESULT hr = realm_callback_->SetRealm(realm.c_str());
    if (FAILED(hr)) return hr;
  }
  std::string user;
  HRESULT hr = AskCredential(info, &IAuthInfo::GetUsername, &user);
  if (FAILED(hr)) return hr;
  std::string password;
  hr = AskCredential(info, &IAuthInfo::GetPassword, &password);
  if (FAILED(hr)) return hr;
  // The first colon of the pair separates user from password: user a:b with password c would be
  // read back as user a with password b:c.
  if (user.find(':') != std::string::npos) return E_INVALIDARG;
  const std::string pair = user + ":" + password;
  std::string encoded;
  hr = Base64Encode(std::span(reinterpret_cast<const uint8_t*>(pair.data()), pair.size()),
                    Base64Lines::kOneLine, &encoded);
  if (FAILED(hr)) return hr;
  *authorization = "Basic " + encoded;
  return S_OK;
}

HRESULT NtlmAuthObject::Authenticate(const AuthChallenge&, bool, IAuthInfo*, std::string*) {
  return HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
}

}  // namespace zelvo::net
