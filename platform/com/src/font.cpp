// The standard font: its properties, cloning, comparison, persistence and its row among the
// built-in classes.
#include "platform/com/font.h"

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/com/class_table.h"
#include "platform/com/com_object.h"
#include "platform/com/stream.h"
#include "platform/sys/text.h"

namespace {

constexpr SHORT kWeightNormal = 400;
constexpr SHORT kWeightBold = 700;
// The stored form keeps the size in four bytes, so this is the largest value that survives a save
// and load.
constexpr LONGLONG kMaxSize = 0xFFFFFFFFLL;

// The version fills a byte of its own, while the three values after it are bits combined in the
// flags byte.
constexpr BYTE kPersistVersion = 0x01;
constexpr BYTE kPersistItalic = 0x02;
constexpr BYTE kPersistUnderline = 0x04;
constexpr BYTE kPersistStrikethrough = 0x08;
// Version, charset, flags, weight, size and the name's length byte.
constexpr size_t kPersistFixedSize = 1 + 2 + 1 + 2 + 4 + 1;
// The length of a stored name is a single byte, hence 255.
constexpr size_t kMaxPersistedName = 255;

struct FontState {
  std::u16string name = u"MS Sans Serif";
  // Held in CY units of 1/10,000, so 80000 is 8 points.
  LONGLONG size = 80000;
  SHORT weight = kWeightNormal;
  SHORT charset = 0;
  bool italic = false;
  bool underline = false;
  bool strikethrough = false;
};

// Compares the names exactly, case included, because it decides whether a realised handle can be
// reused. IsEqual is looser and folds the case first.
bool SameState(const FontState& a, const FontState& b) {
  return a.name == b.name && a.size == b.size && a.weight == b.weight && a.charset == b.charset &&
         a.italic == b.italic && a.underline == b.underline && a.strikethrough == b.strikethrough;
}

// Not owned. Fonts keep the pointer to release their handles later, so a realizer must outlive
// each font that got a handle from it, even after it has been replaced here.
std::atomic<const FontRealizer*> g_realizer{nullptr};

// Zero passes. The upper bound is what lets SaveState narrow the size to 32 bits without loss.
bool SizeAllowed(LONGLONG size) {
  return size >= 0 && size <= kMaxSize;
}

// The limit counts converted bytes, not UTF-16 units. SaveState and GetSizeMax both go through
// here, so the announced size agrees with what is written.
std::string PersistedName(const std::u16string& name) {
  std::string ansi = Utf16ToAnsi(name);
  if (ansi.size() > kMaxPersistedName) ansi.resize(kMaxPersistedName);
  return ansi;
}

// Reads exactly size bytes, asking again after a partial read; E_FAIL when the stream ends
// first.
[[nodiscard]] HRESULT ReadExactly(IStream* stream, void* data, ULONG size) {
  auto* bytes = static_cast<BYTE*>(data);
  ULONG done = 0;
  while (done < size) {
    ULONG read = 0;
    HRESULT hr = stream->Read(bytes + done, size - done, &read);
    if (FAILED(hr)) return hr;
    // A successful read of nothing means the stream has ended, and looping on would never finish.
    // A count above what was asked for would carry done past size, so it is refused too.
    if (read == 0 || read > size - done) return E_FAIL;
    done += read;
  }
  return S_OK;
}

// Everything is gathered in a local and moved to state at the end, so a failure leaves the
// caller's state as it was. The stream position is not put back.
[[nodiscard]] HRESULT LoadState(IStream* stream, FontState* state) {
  BYTE fixed[kPersistFixedSize];
  HRESULT hr = ReadExactly(stream, fixed, sizeof(fixed));
  if (FAILED(hr)) return hr;
  if (fixed[0] != kPersistVersion) return E_FAIL;
  FontState loaded;
  loaded.charset = static_cast<SHORT>(fixed[1] | (fixed[2] << 8));
  const BYTE flags = fixed[3];
  loaded.italic = (flags & kPersistItalic) != 0;
  loaded.underline = (flags & kPersistUnderline) != 0;
  loaded.strikethrough = (flags & kPersistStrikethrough) != 0;
  // Low byte first: 0x90 then 0x01 gives 0x0190, which is 400.
  loaded.weight = static_cast<SHORT>(fixed[4] | (fixed[5] << 8));
  // Each byte is widened to uint32_t before the shift, so a high top byte cannot make the size
  // negative. The bytes 80 38 01 00 (hex) give 0x00013880, which is 80000. Any result lies within
  // SizeAllowed.
  loaded.size = static_cast<LONGLONG>(
      static_cast<uint32_t>(fixed[6]) | (static_cast<uint32_t>(fixed[7]) << 8) |
      (static_cast<uint32_t>(fixed[8]) << 16) | (static_cast<uint32_t>(fixed[9]) << 24));
  // A byte cannot exceed the 255 places of the array below, so the read needs no further bound. A
  // zero length reads nothing and gives an empty name.
  const BYTE name_length = fixed[10];
  std::array<char, kMaxPersistedName> name{};
  hr = ReadExactly(stream, name.data(), name_length);
  if (FAILED(hr)) return hr;
  loaded.name = AnsiToUtf16(std::string_view(name.data(), name_length));
  *state = std::move(loaded);
  return S_OK;
}

// Writes the fields in the order and byte layout that LoadState indexes, so the two must change
// together.
std::string SaveState(const FontState& state) {
  const std::string name = PersistedName(state.name);
  std::string out;
  out.reserve(kPersistFixedSize + name.size());
  auto put16 = [&](SHORT value) {
    // Going through uint16_t keeps the bit pattern of a negative value and makes the right shift
    // fill with zeros.
    const auto bits = static_cast<uint16_t>(value);
    out += static_cast<char>(bits & 0xFF);
    out += static_cast<char>(bits >> 8);
  };
  out += static_cast<char>(kPersistVersion);
  put16(state.charset);
  BYTE flags = 0;
  if (state.italic) flags |= kPersistItalic;
  if (state.underline) flags |= kPersistUnderline;
  if (state.strikethrough) flags |= kPersistStrikethrough;
  out += static_cast<char>(flags);
  put16(state.weight);
  // Nothing is lost here: the default, put_Size, OleCreateFontIndirect and LoadState all keep the
  // size between 0 and 0xFFFFFFFF.
  const auto size = static_cast<uint32_t>(state.size);
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((size >> shift) & 0xFF);
  // PersistedName has already cut the name to 255 bytes, so the length fits.
  out += static_cast<char>(name.size());
  out += name;
  return out;
}

// IPersistStreamInit repeats IPersistStream's members; IPersist is answered through
// IPersistStream, the first of the two.
class StdFont final : public ComObject<StdFont, IFont, IFontDisp, IPersistStream, IPersistStreamInit> {
 public:
  StdFont() = default;
  // Used by Clone and OleCreateFontIndirect, which have the complete state ready. No handle is
  // realised until get_hFont asks for one.
  explicit StdFont(const FontState& state) : state_(state) {}
  // The handle goes back to the realizer that made it, which need not be the one now in
  // g_realizer.
  ~StdFont() override {
    if (hfont_ && hfont_realizer_) hfont_realizer_->release(hfont_);
  }

  // IFont
  HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) override {
    if (!name) return E_POINTER;
    std::lock_guard lock(mutex_);
    *name = SysAllocStringLen(state_.name.data(), static_cast<UINT>(state_.name.size()));
    // An empty name still gives an allocated BSTR of length 0, so null can only mean that the
    // allocation failed.
    return *name ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE put_Name(BSTR name) override {
    // A null BSTR stands for the empty string. SysStringLen takes the stored length, so embedded
    // null characters are kept.
    std::u16string text(name ? std::u16string_view(name, SysStringLen(name)) : std::u16string_view());
    std::lock_guard lock(mutex_);
    state_.name = std::move(text);
    dirty_ = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Size(CY* size) override {
    if (!size) return E_POINTER;
    std::lock_guard lock(mutex_);
    size->int64 = state_.size;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Size(CY size) override {
    // Refused before anything changes, so the old size and the dirty flag stay.
    if (!SizeAllowed(size.int64)) return kFontInvalidPropertyValue;
    std::lock_guard lock(mutex_);
    state_.size = size.int64;
    dirty_ = true;
    return S_OK;
  }
  // Bold is not stored but derived from the weight: 700 and above is bold, 600 is not.
  HRESULT STDMETHODCALLTYPE get_Bold(BOOL* bold) override {
    if (!bold) return E_POINTER;
    std::lock_guard lock(mutex_);
    *bold = state_.weight >= kWeightBold ? TRUE : FALSE;
    return S_OK;
  }
  // Overwrites the weight, so a font of weight 900 drops to 700 when bold is set, and one of
  // weight 300 rises to 400 when it is cleared.
  HRESULT STDMETHODCALLTYPE put_Bold(BOOL bold) override {
    return put_Weight(bold ? kWeightBold : kWeightNormal);
  }
  HRESULT STDMETHODCALLTYPE get_Italic(BOOL* italic) override { return GetField(&FontState::italic, italic); }
  HRESULT STDMETHODCALLTYPE put_Italic(BOOL italic) override { return PutField(&FontState::italic, italic); }
  HRESULT STDMETHODCALLTYPE get_Underline(BOOL* underline) override {
    return GetField(&FontState::underline, underline);
  }
  HRESULT STDMETHODCALLTYPE put_Underline(BOOL underline) override {
    return PutField(&FontState::underline, underline);
  }
  HRESULT STDMETHODCALLTYPE get_Strikethrough(BOOL* strikethrough) override {
    return GetField(&FontState::strikethrough, strikethrough);
  }
  HRESULT STDMETHODCALLTYPE put_Strikethrough(BOOL strikethrough) override {
    return PutField(&FontState::strikethrough, strikethrough);
  }
  HRESULT STDMETHODCALLTYPE get_Weight(SHORT* weight) override {
    return GetField(&FontState::weight, weight);
  }
  HRESULT STDMETHODCALLTYPE put_Weight(SHORT weight) override { return PutField(&FontState::weight, weight); }
  HRESULT STDMETHODCALLTYPE get_Charset(SHORT* charset) override {
    return GetField(&FontState::charset, charset);
  }
  HRESULT STDMETHODCALLTYPE put_Charset(SHORT charset) override {
    return PutField(&FontState::charset, charset);
  }
  // Realises the handle on demand and caches it with the properties and realizer it came from. The
  // font keeps ownership, so a handle returned earlier goes stale when a later call realises a new
  // one or the font is destroyed.
  HRESULT STDMETHODCALLTYPE get_hFont(HFONT* font) override {
    if (!font) return E_POINTER;
    *font = nullptr;
    // Loaded once, so the null check, the cache test and the realize call agree even if
    // SetFontRealizer runs meanwhile.
    const FontRealizer* realizer = g_realizer.load();
    if (!realizer) return E_NOTIMPL;
    std::lock_guard lock(mutex_);
    // Setters do not drop the handle; a change is noticed only here. Going from size 80000 to
    // 120000 and back between two calls therefore keeps the same handle.
    if (hfont_ && hfont_realizer_ == realizer && SameState(hfont_state_, state_)) {
      *font = hfont_;
      return S_OK;
    }
    // The descriptor takes a pointer to writable text, so it gets a copy instead of state_.name.
    // The copy has to live until realize returns.
    std::u16string name = state_.name;
    FONTDESC desc{};
    desc.cbSizeofstruct = sizeof(FONTDESC);
    desc.lpstrName = name.data();
    desc.cySize.int64 = state_.size;
    desc.sWeight = state_.weight;
    desc.sCharset = state_.charset;
    desc.fItalic = state_.italic ? TRUE : FALSE;
    desc.fUnderline = state_.underline ? TRUE : FALSE;
    desc.fStrikethrough = state_.strikethrough ? TRUE : FALSE;
    HFONT made = nullptr;
    // Runs with mutex_ held, and std::mutex is not recursive, so a realizer must not call back
    // into this font.
    HRESULT hr = realizer->realize(desc, &made);
    if (FAILED(hr)) return hr;
    // The old handle is released only once the new one exists. When realize fails, the cache still
    // holds a matching handle, state and realizer.
    if (hfont_ && hfont_realizer_) hfont_realizer_->release(hfont_);
    hfont_ = made;
    hfont_realizer_ = realizer;
    hfont_state_ = state_;
    *font = made;
    return S_OK;
  }
  // Only the properties are copied. The clone has its own lock, starts dirty and realises its own
  // handle.
  HRESULT STDMETHODCALLTYPE Clone(IFont** clone) override {
    if (!clone) return E_POINTER;
    *clone = nullptr;
    FontState copy = Snapshot();
    return StdFont::CreateInstance(nullptr, IidOf<IFont>(), reinterpret_cast<void**>(clone), copy);
  }
  // An error from any getter of the other font is returned as it is, so S_FALSE means that a real
  // difference was found.
  HRESULT STDMETHODCALLTYPE IsEqual(IFont* other) override {
    if (!other) return E_POINTER;
    // Compare through the other's IFont (it may be another implementation, or this very
    // object), with no lock held.
    const FontState mine = Snapshot();
    Bstr name;
    CY size{};
    SHORT weight = 0;
    SHORT charset = 0;
    BOOL italic = FALSE;
    BOOL underline = FALSE;
    BOOL strikethrough = FALSE;
    HRESULT hr = other->get_Name(name.Out());
    if (FAILED(hr)) return hr;
    hr = other->get_Size(&size);
    if (FAILED(hr)) return hr;
    hr = other->get_Weight(&weight);
    if (FAILED(hr)) return hr;
    hr = other->get_Charset(&charset);
    if (FAILED(hr)) return hr;
    hr = other->get_Italic(&italic);
    if (FAILED(hr)) return hr;
    hr = other->get_Underline(&underline);
    if (FAILED(hr)) return hr;
    hr = other->get_Strikethrough(&strikethrough);
    if (FAILED(hr)) return hr;
    // Names are compared after FoldCase, unlike in SameState. The other font's flags are tested
    // against FALSE, so any nonzero BOOL counts as true.
    const bool equal = FoldCase(mine.name) == FoldCase(name.View()) && mine.size == size.int64 &&
                       mine.weight == weight && mine.charset == charset && mine.italic == (italic != FALSE) &&
                       mine.underline == (underline != FALSE) &&
                       mine.strikethrough == (strikethrough != FALSE);
    return equal ? S_OK : S_FALSE;
  }
  // No font handle is made here, so the ratio and the device context change nothing.
  HRESULT STDMETHODCALLTYPE SetRatio(LONG logical, LONG himetric) override {
    return logical == 0 || himetric == 0 ? E_INVALIDARG : S_OK;
  }
  HRESULT STDMETHODCALLTYPE QueryTextMetrics(TEXTMETRICOLE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE AddRefHfont(HFONT) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ReleaseHfont(HFONT) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetHdc(HDC) override { return S_OK; }

  // IPersistStream and IPersistStreamInit
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) override {
    if (!clsid) return E_POINTER;
    *clsid = CLSID_StdFont;
    return S_OK;
  }
  // Both answers are success codes, so callers must compare with S_OK and not use SUCCEEDED.
  HRESULT STDMETHODCALLTYPE IsDirty() override {
    std::lock_guard lock(mutex_);
    return dirty_ ? S_OK : S_FALSE;
  }
  // The stream is read into a local without the lock, so a slow stream does not block other
  // callers and a failed load keeps the old properties. A cached handle stays until get_hFont
  // compares the states.
  HRESULT STDMETHODCALLTYPE Load(IStream* stream) override {
    if (!stream) return E_POINTER;
    FontState loaded;
    HRESULT hr = LoadState(stream, &loaded);
    if (FAILED(hr)) return hr;
    std::lock_guard lock(mutex_);
    state_ = std::move(loaded);
    dirty_ = false;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Save(IStream* stream, BOOL clear_dirty) override {
    if (!stream) return E_POINTER;
    // The bytes come from a snapshot, so no lock is held while the stream writes.
    const std::string bytes = SaveState(Snapshot());
    ULONG written = 0;
    HRESULT hr = stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
    if (FAILED(hr)) return hr;
    // A short write counts as failure even when the stream reports success, and the dirty flag is
    // then left alone.
    if (written != bytes.size()) return STG_E_MEDIUMFULL;
    if (clear_dirty) {
      std::lock_guard lock(mutex_);
      dirty_ = false;
    }
    return S_OK;
  }
  // Gives the exact size for the current name: for the default "MS Sans Serif" it is 11 fixed
  // bytes plus 13, so 24. The class identifier that OleSaveToStream writes first is not counted.
  HRESULT STDMETHODCALLTYPE GetSizeMax(ULARGE_INTEGER* size) override {
    if (!size) return E_POINTER;
    size->QuadPart = kPersistFixedSize + PersistedName(Snapshot().name).size();
    return S_OK;
  }
  // Goes back to the FontState defaults, whatever was set or loaded before, and counts as an
  // unsaved change.
  HRESULT STDMETHODCALLTYPE InitNew() override {
    std::lock_guard lock(mutex_);
    state_ = FontState();
    dirty_ = true;
    return S_OK;
  }

 private:
  // Lets callers work on a consistent copy while they call streams or other fonts unlocked. It
  // takes mutex_ itself, so it must not be called with the lock held.
  FontState Snapshot() const {
    std::lock_guard lock(mutex_);
    return state_;
  }
  // A property of the state as the interface hands it (a bool flag as a BOOL).
  template <class Field, class Value>
  HRESULT GetField(Field FontState::*field, Value* value) const {
    if (!value) return E_POINTER;
    std::lock_guard lock(mutex_);
    *value = static_cast<Value>(state_.*field);
    return S_OK;
  }
  // Marks the font dirty even when the value is the same as before. For a bool field the cast
  // turns any nonzero BOOL into true.
  template <class Field, class Value>
  HRESULT PutField(Field FontState::*field, Value value) {
    std::lock_guard lock(mutex_);
    state_.*field = static_cast<Field>(value);
    dirty_ = true;
    return S_OK;
  }

  // Guards the fields below. It is mutable because Snapshot and GetField are const and still have
  // to lock.
  mutable std::mutex mutex_;
  FontState state_;
  // Starts true, so a font that has never been saved reports unsaved changes.
  bool dirty_ = true;
  // The realised handle and the properties it was made from.
  HFONT hfont_ = nullptr;
  // Kept beside the handle because g_realizer may have changed by the time the handle is released.
  const FontRealizer* hfont_realizer_ = nullptr;
  FontState hfont_state_;
};

HRESULT CreateStdFont(IUnknown* outer, REFIID riid, void** out) {
  return StdFont::CreateInstance(outer, riid, out);
}

// The safe_for_content mark is what CheckSafeForContent looks for, so OleLoadFromStream may create
// this class from stored bytes without a registry entry.
constexpr ClassEntry kFontClasses[] = {
    {.clsid = &CLSID_StdFont,
     .prog_id = u"StdFont",
     .description = u"Standard Font",
     .threading_model = u"Both",
     .create = &CreateStdFont,
     .registered = false,
     .safe_for_content = true},
};

// The comma expression runs the registration during static initialisation, and the constant exists
// only to give that call a place.
[[maybe_unused]] const bool kFontClassesRegistered = (RegisterBuiltinClasses(kFontClasses), true);

}  // namespace

// Null makes get_hFont answer E_NOTIMPL. Handles already made are not touched: each font replaces
// its own at its next get_hFont or releases it when destroyed.
void SetFontRealizer(const FontRealizer* realizer) {
  g_realizer.store(realizer);
}

// A null desc gives a font with the FontState defaults, not an error.
HRESULT OleCreateFontIndirect(FONTDESC* desc, REFIID riid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  FontState state;
  if (desc) {
    // The same limit as put_Size, but reported as E_INVALIDARG.
    if (!SizeAllowed(desc->cySize.int64)) return E_INVALIDARG;
    // A null name becomes the empty string, not the default name, once a descriptor is given.
    state.name = desc->lpstrName ? desc->lpstrName : u"";
    state.size = desc->cySize.int64;
    state.weight = desc->sWeight;
    state.charset = desc->sCharset;
    state.italic = desc->fItalic != FALSE;
    state.underline = desc->fUnderline != FALSE;
    state.strikethrough = desc->fStrikethrough != FALSE;
  }
  return StdFont::CreateInstance(nullptr, riid, out, state);
}
