// The header every library compiles: identifiers and their text forms, the well-known type
// keys, dates, names of masks and access rights, and error raising.
#pragma once

#include <cstring>
#include <string_view>
#include <vector>

#include "interfaces/zcommon/zcommon_types.h"
#include "interfaces/zerror/zerror.h"
#include "platform/com/bstr.h"
#include "platform/com/variant.h"

// ---------------------------------------------------------------------------------------------
// Identifiers

/// True when the 16 bytes are equal.
inline bool InlineIsEqualZID(REFZID a, REFZID b) { return memcmp(&a, &b, sizeof(ZID)) == 0; }
/// True when all 16 bytes are zero.
inline bool InlineIsEqualZID_NULL(REFZID id) { return InlineIsEqualZID(id, GUID_NULL); }

/// The order of every map keyed by identifier: the 16 bytes compared as unsigned bytes, first
/// byte first.
struct ZIdLess {
  bool operator()(const ZID& a, const ZID& b) const { return memcmp(&a, &b, sizeof(ZID)) < 0; }
};

/// An identifier from its 16 stored bytes.
constexpr ZID ZIdFromBytes(const uint8_t (&b)[16]) {
  ZID id{};
  id.Data1 = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
             static_cast<uint32_t>(b[3]) << 24;
  id.Data2 = static_cast<uint16_t>(b[4] | b[5] << 8);
  id.Data3 = static_cast<uint16_t>(b[6] | b[7] << 8);
  for (int i = 0; i < 8; ++i) id.Data4[i] = b[8 + i];
  return id;
}

/// A type key: the text (a dot and at most 14 letters, digits or underscores) stored
/// left-aligned and zero-padded, so that byte 15 is always zero.
template <size_t N>
consteval ZID ZIdKey(const char (&text)[N]) {
  static_assert(N >= 2 && N <= 16, "a type key has 1 to 15 characters");
  if (text[0] != '.') throw "a type key starts with a dot";
  uint8_t bytes[16] = {};
  for (size_t i = 0; i + 1 < N; ++i) bytes[i] = static_cast<uint8_t>(text[i]);
  return ZIdFromBytes(bytes);
}

/// True when text is "." followed by ASCII letters, digits or "_", at most 15 characters in
/// all.
bool ZIdIsKeyText(const char* text);
/// True when byte 15 is zero and the bytes, read as a text, pass ZIdIsKeyText.
bool ZIdIsKey(const ZID& id);
/// The text form: the key text when allow_key is set and the identifier is a key as
/// ZIdFromText makes it (".", lower-case letters, digits or "_", then only zero bytes), else 32
/// upper-case hexadecimal digits of the bytes in stored order, so that ZIdFromText of the text
/// gives the identifier back. E_POINTER for a null out, E_OUTOFMEMORY when the text cannot be
/// allocated.
HRESULT ZIdToText(const ZID& id, BSTR* out, bool allow_key);
/// The identifier of a text form. Null gives the null identifier; a text starting with "."
/// gives a key (the low byte of each character, lower-cased; at most 16 stored); anything else
/// is read as pairs of hexadecimal digits, with nothing rejected and missing bytes zero.
void ZIdFromText(const OLECHAR* text, ZID* out);
/// The identifier a late-bound caller passes: its text form (VT_BSTR, read as ZIdFromText
/// reads it) or its 16 bytes in stored order (a one-dimensional VT_ARRAY | VT_UI1 of exactly
/// 16 elements), either also by reference. DISP_E_TYPEMISMATCH for anything else; *out is then
/// the null identifier.
HRESULT ZIdFromVariant(const VARIANT& value, ZID* out);
/// The bytes a late-bound caller passes as a one-dimensional array of bytes (VT_ARRAY | VT_UI1),
/// also by reference or inside a VARIANT by reference. DISP_E_TYPEMISMATCH for anything else;
/// *out is then empty.
HRESULT ZBytesFromVariant(const VARIANT& value, std::vector<uint8_t>* out);

// Well-known type keys, in their fixed order.
inline constexpr ZID ZKEY_SYSTEM = ZIdKey(".system");
inline constexpr ZID ZKEY_OBJECT = ZIdKey(".object");
inline constexpr ZID ZKEY_RELATION = ZIdKey(".relation");
inline constexpr ZID ZKEY_UNKNOWN = ZIdKey(".unknown");
inline constexpr ZID ZKEY_PRJ = ZIdKey(".prj");
inline constexpr ZID ZKEY_ADM = ZIdKey(".adm");
inline constexpr ZID ZKEY_HPRJ = ZIdKey(".hprj");
inline constexpr ZID ZKEY_HIS = ZIdKey(".his");
inline constexpr ZID ZKEY_FLD = ZIdKey(".fld");
inline constexpr ZID ZKEY_ZKB = ZIdKey(".zkb");
inline constexpr ZID ZKEY_FORMAT = ZIdKey(".format");
inline constexpr ZID ZKEY_EFORMAT = ZIdKey(".eformat");
inline constexpr ZID ZKEY_ERULE = ZIdKey(".erule");
inline constexpr ZID ZKEY_EMIDRULE = ZIdKey(".emidrule");
inline constexpr ZID ZKEY_RHIERARCHICAL = ZIdKey(".rhierarchical");
inline constexpr ZID ZKEY_RREFERENTIAL = ZIdKey(".rreferential");
inline constexpr ZID ZKEY_LNK = ZIdKey(".lnk");
inline constexpr ZID ZKEY_DC = ZIdKey(".dc");
inline constexpr ZID ZKEY_URL = ZIdKey(".url");
inline constexpr ZID ZKEY_VIS = ZIdKey(".vis");
inline constexpr ZID ZKEY_VERB = ZIdKey(".verb");
inline constexpr ZID ZKEY_RFLW = ZIdKey(".rflw");
inline constexpr ZID ZKEY_FLW = ZIdKey(".flw");
inline constexpr ZID ZKEY_HTM = ZIdKey(".htm");

inline constexpr ZID kWellKnownKeys[] = {
    ZKEY_SYSTEM, ZKEY_OBJECT,  ZKEY_RELATION, ZKEY_UNKNOWN,       ZKEY_PRJ,           ZKEY_ADM,
    ZKEY_HPRJ,   ZKEY_HIS,     ZKEY_FLD,      ZKEY_ZKB,           ZKEY_FORMAT,        ZKEY_EFORMAT,
    ZKEY_ERULE,  ZKEY_EMIDRULE, ZKEY_RHIERARCHICAL, ZKEY_RREFERENTIAL, ZKEY_LNK,      ZKEY_DC,
    ZKEY_URL,    ZKEY_VIS,     ZKEY_VERB,     ZKEY_RFLW,          ZKEY_FLW,           ZKEY_HTM,
};

// Type keys the diagram library works with beside the table above: the relation classes its
// diagram types follow and the activity class.
inline constexpr ZID ZKEY_RCONTAIN = ZIdKey(".rcontain");
inline constexpr ZID ZKEY_RCOMPOUND = ZIdKey(".rcompound");
inline constexpr ZID ZKEY_RSUPERVISES = ZIdKey(".rsupervises");
inline constexpr ZID ZKEY_RINVOKE = ZIdKey(".rinvoke");
inline constexpr ZID ZKEY_RINVOKE_FC = ZIdKey(".rinvoke_fc");
inline constexpr ZID ZKEY_RRESPONSIBLE = ZIdKey(".rresponsible");
inline constexpr ZID ZKEY_AC = ZIdKey(".ac");

// ---------------------------------------------------------------------------------------------
// Dates (OLE Automation dates; 0 means no date)

/// The local date and time now.
void ZGetCurrentDate(DATE* out);
/// "dd/MM/yyyy HH:mm:ss", whatever the regional settings. TYPE_E_TYPEMISMATCH for a DATE
/// that does not convert, E_OUTOFMEMORY when the text cannot be allocated.
HRESULT ZDateToText(DATE date, BSTR* out);

// ---------------------------------------------------------------------------------------------
// Names of masks and access rights

enum ZACCESS : uint32_t {
  ZACCESS_READ = 0x1,
  ZACCESS_WRITE = 0x2,
  ZACCESS_CREATE = 0x4,
  ZACCESS_DELETE = 0x8,
  ZACCESS_READCHILDREN = 0x10,
  ZACCESS_WRITECHILDREN = 0x20,
  ZACCESS_READDESCRIPTION = 0x40,
  ZACCESS_WRITEDESCRIPTION = 0x80,
  ZACCESS_READKEYWORDS = 0x100,
  ZACCESS_WRITEKEYWORDS = 0x200,
  ZACCESS_APPLY = 0x400,
  ZACCESS_READATTRIBUTES = 0x1000,
  ZACCESS_WRITEATTRIBUTES = 0x2000,
  ZACCESS_READPROPERTIES = 0x4000,
  ZACCESS_WRITEPROPERTIES = 0x8000,
  ZACCESS_READAUDIT = 0x10000,
};

/// Reads a list of names ("Name, Class", "*,-Content"): each token adds the bits of the
/// first name it is a case-insensitive prefix of, or removes them after "-". Null or empty
/// gives 0; a token that names nothing adds nothing.
uint32_t ZMaskFromText(const OLECHAR* text);
/// The same for a text that need not end with a zero: it is read up to its end or its first
/// zero character.
uint32_t ZMaskFromText(std::u16string_view text);
/// "*" for all bits, else the names of the named bits joined with ", "; a null BSTR (and
/// S_OK) when no name is written.
HRESULT ZMaskToText(uint32_t mask, BSTR* out);
uint32_t ZAccessFromText(const OLECHAR* text);
HRESULT ZAccessToText(uint32_t rights, BSTR* out);

// ---------------------------------------------------------------------------------------------
// Error raising

/// The module handle of the library (or program) that compiles this: an address inside it.
inline HINSTANCE ZGetThisModule() {
  static const char marker = 0;
  return reinterpret_cast<HINSTANCE>(const_cast<char*>(&marker));
}

/// The module's full file path, or null when it cannot be read. The caller frees it.
BSTR ZGetModuleFileName(HINSTANCE module);

/// Attaches an error for code to the calling thread: the thread's pending error
/// information is kept in the errors collection, an inner cause outside the system's own
/// facilities (0x40, 0x100) is added as a system error item, then the new item; the module's
/// path is the source. When no item can be made for code (an argument that gives no text),
/// the collection is attached all the same and the failure of the item is returned. Returns
/// the HRESULT of its own bookkeeping, never code.
HRESULT CreateZError(HINSTANCE module, HRESULT code, VARIANT* args, HRESULT inner);
/// CreateZError with the source text given.
HRESULT CreateZErrorWithSource(BSTR source, HRESULT code, VARIANT* args, HRESULT inner);
/// The thread's collection (or a new one holding the pending foreign error information), with
/// a system item for code added when code is outside the system's own facilities.
HRESULT GetZErrorCollection(HRESULT code, BSTR source, IZErrors** out);
/// Adds item (when not null) and makes the collection the thread's error information.
HRESULT SetZErrorInfo(IZErrors* errors, IErrorInfo* item);

/// Raises code from the calling library, with one text argument. Returns code, so a method can
/// `return ZRaise(code, u"...");`.
HRESULT ZRaise(HRESULT code, const OLECHAR* text_arg = nullptr, HRESULT inner = S_OK);
