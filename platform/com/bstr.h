// BSTR: length-prefixed UTF-16 strings, and the Bstr owner.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "platform/com/unknown.h"

/// A BSTR points at the first character; the 32-bit byte length is stored just before it and
/// a zero character follows the last one. A null BSTR is the empty string throughout.
BSTR SysAllocString(const OLECHAR* text);
/// len characters from text (or zeroed characters when text is null), plus the terminator.
BSTR SysAllocStringLen(const OLECHAR* text, UINT len);
/// len bytes (an odd count is allowed), plus a zero character after them.
BSTR SysAllocStringByteLen(const char* bytes, UINT len);
/// Replaces *bstr with a copy of text; FALSE when memory runs out (*bstr is then kept).
BOOL SysReAllocString(BSTR* bstr, const OLECHAR* text);
BOOL SysReAllocStringLen(BSTR* bstr, const OLECHAR* text, UINT len);
void SysFreeString(BSTR bstr);
/// Characters (bytes / 2); 0 for null.
UINT SysStringLen(BSTR bstr);
UINT SysStringByteLen(BSTR bstr);

/// Owns one BSTR. No copies; Out() for out-parameters, Detach() to hand it on.
class Bstr {
 public:
  Bstr() = default;
  explicit Bstr(const OLECHAR* text) : s_(text ? SysAllocString(text) : nullptr) {}
  explicit Bstr(std::u16string_view text)
      : s_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
  /// From UTF-8 text.
  static Bstr FromUtf8(std::string_view text);
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  Bstr(Bstr&& other) noexcept : s_(std::exchange(other.s_, nullptr)) {}
  Bstr& operator=(Bstr&& other) noexcept {
    if (this != &other) Reset(std::exchange(other.s_, nullptr));
    return *this;
  }
  ~Bstr() { SysFreeString(s_); }

  /// Adopts a BSTR the caller owns.
  static Bstr Adopt(BSTR s) {
    Bstr b;
    b.s_ = s;
    return b;
  }

  BSTR Get() const { return s_; }
  operator BSTR() const { return s_; }
  BSTR* Out() {
    Reset();
    return &s_;
  }
  [[nodiscard]] BSTR Detach() { return std::exchange(s_, nullptr); }
  /// A new copy that the caller owns (null stays null).
  [[nodiscard]] BSTR Copy() const { return s_ ? SysAllocStringLen(s_, SysStringLen(s_)) : nullptr; }
  /// Stores a new copy in *out for the caller (null stays null): the usual getter of a BSTR
  /// property. E_POINTER for a null out, E_OUTOFMEMORY when the copy cannot be made.
  [[nodiscard]] HRESULT CopyTo(BSTR* out) const {
    if (!out) return E_POINTER;
    *out = Copy();
    return s_ && !*out ? E_OUTOFMEMORY : S_OK;
  }
  /// Holds a copy of text, embedded zeros included (null stays null): the usual setter of a
  /// BSTR property. On E_OUTOFMEMORY what was held is kept.
  [[nodiscard]] HRESULT Assign(BSTR text) {
    BSTR copy = text ? SysAllocStringLen(text, SysStringLen(text)) : nullptr;
    if (text && !copy) return E_OUTOFMEMORY;
    Reset(copy);
    return S_OK;
  }
  void Reset(BSTR s = nullptr) {
    if (s_ != s) SysFreeString(std::exchange(s_, s));
  }
  UINT Length() const { return SysStringLen(s_); }
  bool Empty() const { return Length() == 0; }
  std::u16string_view View() const { return s_ ? std::u16string_view(s_, Length()) : std::u16string_view(); }
  std::string Utf8() const;

 private:
  BSTR s_ = nullptr;
};
