// Building manuals from JSON descriptions and dumping them back.
#include "zlvmig/src/manual_description.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <tuple>
#include <variant>
#include <vector>

#include "platform/sys/text.h"
#include "zlvmig/src/manual_db.h"
#include "zlvmig/src/manual_format.h"

namespace zelvo::zlvmig {

namespace {

// A settings file read back for a dump is never larger than this.
constexpr std::streamsize kMaxFileBytes = 1 << 20;
// The counter of a text chain has seven decimal digits.
constexpr uint64_t kMaxCounter = 9'999'999;

/// The first character of utf8 that Windows-1252 does not hold, as "U+XXXX"; empty when it
/// holds them all.
std::string FirstOutsideAnsi(const std::string& utf8) {
  // The text is checked in UTF-16 units, before any conversion to single bytes, so the caller can
  // name the character that stopped it. The first unit with a negative AnsiByteOf ends the search;
  // an empty text gives an empty result.
  for (char16_t c : Utf8ToUtf16(utf8)) {
    if (AnsiByteOf(c) >= 0) continue;
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
    return text;
  }
  return {};
}

using Ref = std::variant<std::string, DbAddress>;

// One set of one owner, with its members in order. Owner and members stay unresolved until Write,
// because a "lines" or "text" entry may name an id that a later record defines.
struct PendingSet {
  int set;
  Ref owner;
  std::vector<Ref> members;
};

// A key from the "keys" section. Its record stays a Ref until Write, when ids_ is complete.
struct PendingKey {
  int field;
  std::vector<uint8_t> key;
  Ref record;
};

// Collects a whole description in memory and writes it at the end, so an error in the description
// is found before the database is created. Nothing resets the collected state: one Builder serves
// one Build.
class Builder {
 public:
  // Returns false at the first step that fails. "records", "sets" and "keys" may each be missing,
  // but a present one must be an array. Write has to come last, as it resolves the references the
  // other steps collected.
  bool Build(const JsonValue& d, const std::string& folder, std::string* error) {
    error_ = error;
    if (!d.is_object()) return Fail("the description is not an object");
    Layouts(d.Find("layouts"));
    if (const JsonValue* records = d.Find("records")) {
      if (!records->is_array()) return Fail("\"records\" is not an array");
      for (const JsonValue& r : records->items())
        if (!Record(r)) return false;
    }
    if (const JsonValue* sets = d.Find("sets")) {
      if (!sets->is_array()) return Fail("\"sets\" is not an array");
      for (const JsonValue& s : sets->items())
        if (!Set(s)) return false;
    }
    if (const JsonValue* keys = d.Find("keys")) {
      if (!keys->is_array()) return Fail("\"keys\" is not an array");
      for (const JsonValue& k : keys->items())
        if (!Key(k)) return false;
    }
    if (!Files(d)) return false;
    return Write(folder);
  }

 private:
  bool Fail(const std::string& message) {
    // The first message stays, so the most exact one, set deepest in the calls, is not overwritten
    // on the way out. This needs an empty string at the start, which BuildManual provides. A null
    // error_ drops the message.
    if (error_ && error_->empty()) *error_ = message;
    return false;
  }

  // A null v counts as a failure, so callers can pass the result of Find directly. Both bounds are
  // inclusive, and *out is written only on success.
  static bool Integer(const JsonValue* v, int64_t low, int64_t high, int64_t* out) {
    if (!v || !v->is_integer() || v->integer() < low || v->integer() > high) return false;
    *out = v->integer();
    return true;
  }

  // Without a "layouts" object the fixed table applies. A given object replaces that table
  // entirely rather than adding to it, so an empty one gives no layouts.
  void Layouts(const JsonValue* layouts) {
    if (!layouts || !layouts->is_object()) {
      for (const RecordLayout& layout : kFixedLayouts) layouts_[layout.type] = layout.size;
      return;
    }
    for (const auto& [name, size] : layouts->members()) {
      char* end = nullptr;
      // end must reach the closing zero: for "12x" it stops at the x and the entry is skipped. A
      // size that is negative or above kMaxRecordBytes is skipped too, without an error.
      const long type = std::strtol(name.c_str(), &end, 10);
      if (end && *end == 0 && size.is_integer() && size.integer() >= 0 &&
          static_cast<uint64_t>(size.integer()) <= kMaxRecordBytes)
        layouts_[static_cast<int>(type)] = static_cast<uint32_t>(size.integer());
    }
  }

  // A string is taken as an id and an integer as an address. Nothing is looked up here: an unknown
  // id comes to light in Resolve.
  bool ParseRef(const JsonValue* v, Ref* out) {
    if (v && v->is_string()) {
      *out = v->string();
      return true;
    }
    int64_t address = 0;
    // Addresses start at 1, the same lower bound that Add sets for a record's own "address", so 0
    // is refused.
    if (Integer(v, 1, UINT32_MAX, &address)) {
      *out = static_cast<DbAddress>(address);
      return true;
    }
    return Fail("a reference is neither an id nor an address");
  }

  // To be called once all records are added, since ids_ fills up as they are. A numeric address
  // passes through as it is, without a look at used_.
  bool Resolve(const Ref& ref, DbAddress* out) {
    if (const DbAddress* a = std::get_if<DbAddress>(&ref)) {
      *out = *a;
      return true;
    }
    const auto found = ids_.find(std::get<std::string>(ref));
    if (found == ids_.end()) return Fail("unknown id \"" + std::get<std::string>(ref) + "\"");
    *out = found->second;
    return true;
  }

  static int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Takes digits of either case, two to a byte: "1fA0" gives the bytes 0x1F and 0xA0. An empty
  // text is valid and gives no bytes. After a failure *out may hold the bytes read so far.
  static bool Hex(const std::string& text, std::vector<uint8_t>* out) {
    if (text.size() % 2) return false;
    out->clear();
    out->reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
      const int high = HexDigit(text[i]), low = HexDigit(text[i + 1]);
      if (high < 0 || low < 0) return false;
      out->push_back(static_cast<uint8_t>(high * 16 + low));
    }
    return true;
  }

  // Stores the low 16 bits of v with the low byte first: 0x1234 at 0 gives 34 12. The record grows
  // as needed, and a gap before at is filled with zeros.
  static void Put16(std::vector<uint8_t>& bytes, size_t at, uint32_t v) {
    if (bytes.size() < at + 2) bytes.resize(at + 2);
    bytes[at] = static_cast<uint8_t>(v);
    bytes[at + 1] = static_cast<uint8_t>(v >> 8);
  }
  // Two 16-bit halves, the low one first: 0x00012345 becomes 45 23 01 00.
  static void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t v) {
    Put16(bytes, at, v & 0xFFFF);
    Put16(bytes, at + 2, v >> 16);
  }
  // The text in Windows-1252, the code page a manual stores its names and texts in. A character
  // it does not hold is refused, naming the record, rather than stored as "?": an RTF text
  // writes such characters as escapes in the code page it declares.
  bool ToAnsi(const std::string& utf8, std::string* ansi) {
    const std::string outside = FirstOutsideAnsi(utf8);
    if (!outside.empty()) {
      return Fail("record " + std::to_string(record_number_) + (record_id_.empty() ? "" : " (\"" + record_id_ + "\")") +
                  ": " + outside + " is not a character of Windows-1252");
    }
    *ansi = Utf16ToAnsi(Utf8ToUtf16(utf8));
    return true;
  }

  // A zero-terminated ANSI text at at, cut to fit size bytes when size is not 0.
  bool PutText(std::vector<uint8_t>& bytes, size_t at, const std::string& utf8, size_t size) {
    std::string ansi;
    // The conversion comes before the cut, so a character outside Windows-1252 is refused even
    // where the cut would have dropped it.
    if (!ToAnsi(utf8, &ansi)) return false;
    // size counts the closing zero. With size 8, a text of 10 bytes keeps 7 and the zero goes into
    // the eighth; a text of 7 bytes stays whole.
    if (size && ansi.size() >= size) ansi.resize(size - 1);
    // The record only grows here. When it is already longer, the bytes behind the closing zero
    // keep their values.
    if (bytes.size() < at + ansi.size() + 1) bytes.resize(at + ansi.size() + 1);
    std::copy(ansi.begin(), ansi.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    bytes[at + ansi.size()] = 0;
    return true;
  }

  // Every record passes through here to get its address and to have its address and id checked for
  // duplicates. Without an "address" it gets the one after the record added last, not after the
  // highest: after 10 and then 5, the next is 6.
  bool Add(const JsonValue& entry, int type, std::vector<uint8_t> bytes) {
    int64_t address = next_address_;
    if (const JsonValue* a = entry.Find("address")) {
      if (!Integer(a, 1, UINT32_MAX, &address)) return Fail("bad address");
    }
    // address is 64 bits wide, so the number after UINT32_MAX is caught here instead of wrapping
    // round to 0.
    if (address > UINT32_MAX) return Fail("too many records");
    if (!used_.insert(static_cast<DbAddress>(address)).second)
      return Fail("address " + std::to_string(address) + " is used twice");
    // An "id" that is not a string is ignored, not refused.
    if (const JsonValue* id = entry.Find("id"); id && id->is_string()) {
      if (!ids_.emplace(id->string(), static_cast<DbAddress>(address)).second)
        return Fail("id \"" + id->string() + "\" is used twice");
    }
    // Object, Lines and Text read last_address_ right after adding, to tie a key or a set to the
    // new record.
    last_address_ = static_cast<DbAddress>(address);
    next_address_ = address + 1;
    records_.push_back({static_cast<DbAddress>(address), type, std::move(bytes)});
    return true;
  }

  // Records that follow the one before, without an "address" or "id" of their own.
  bool AddPlain(int type, std::vector<uint8_t> bytes) {
    static const JsonValue kNone = JsonValue::Object();
    return Add(kNone, type, std::move(bytes));
  }

  // Patches bytes in the order of the list, so a later field overwrites an earlier one where they
  // overlap. A missing list counts as success and changes nothing.
  bool Fields(const JsonValue* fields, std::vector<uint8_t>& bytes) {
    if (!fields) return true;
    if (!fields->is_array()) return Fail("\"fields\" is not an array");
    for (const JsonValue& f : fields->items()) {
      int64_t at = 0;
      // The upper bound leaves at least 8 bytes behind "at", so a 16-bit or 32-bit value always
      // ends within kMaxRecordBytes.
      if (!Integer(f.Find("at"), 0, kMaxRecordBytes - 8, &at)) return Fail("a field without a good \"at\"");
      int64_t v = 0;
      // The first kind that fits decides, in the order u16, u32, text, hex. A "u16" of 70000 is
      // out of range, so the later kinds are tried before the field is refused.
      if (Integer(f.Find("u16"), 0, 0xFFFF, &v)) {
        Put16(bytes, static_cast<size_t>(at), static_cast<uint32_t>(v));
      } else if (Integer(f.Find("u32"), INT32_MIN, UINT32_MAX, &v)) {
        // Negative values are accepted and stored in two's complement: -1 becomes FF FF FF FF.
        Put32(bytes, static_cast<size_t>(at), static_cast<uint32_t>(v));
      } else if (const JsonValue* t = f.Find("text"); t && t->is_string()) {
        // Size 0 turns the cut off: the text goes in whole with its closing zero, and the record
        // grows to hold it.
        if (!PutText(bytes, static_cast<size_t>(at), t->string(), 0)) return false;
      } else if (const JsonValue* h = f.Find("hex"); h && h->is_string()) {
        std::vector<uint8_t> raw;
        if (!Hex(h->string(), &raw)) return Fail("bad hex field");
        if (bytes.size() < static_cast<size_t>(at) + raw.size())
          bytes.resize(static_cast<size_t>(at) + raw.size());
        std::copy(raw.begin(), raw.end(), bytes.begin() + at);
      } else {
        return Fail("a field of no known kind");
      }
      // Text and hex have lengths of their own that the bound on "at" does not cover, so the total
      // is checked after each field.
      if (bytes.size() > kMaxRecordBytes) return Fail("a record too long");
    }
    return true;
  }

  // Builds an object record from its parts and derives its key. entry is the outer record, which
  // carries "address" and "id"; o is the value of its "object" member. The record starts zeroed,
  // so optional parts left out stay zero.
  bool Object(const JsonValue& entry, const JsonValue& o) {
    int64_t type = 0, group = 0;
    if (!Integer(o.Find("type"), 0, 0xFFFF, &type) || !Integer(o.Find("group"), 0, 0xFFFF, &group))
      return Fail("an object without type and group");
    std::vector<uint8_t> bytes(kObjectRecordSize, 0);
    Put16(bytes, 0, static_cast<uint32_t>(type));
    Put16(bytes, 2, static_cast<uint32_t>(group));
    const JsonValue* name = o.Find("name");
    const std::string name_text = name && name->is_string() ? name->string() : "";
    if (!PutText(bytes, kObjectNameOffset, name_text, kObjectNameSize)) return false;
    if (const JsonValue* r = o.Find("responsible"); r && r->is_string()) {
      // The limit is the distance to the creation date, so a long text is cut before it can run
      // into that field.
      if (!PutText(bytes, kObjectResponsibleOffset, r->string(), kObjectCreatedOffset - kObjectResponsibleOffset))
        return false;
    }
    for (const auto& [member, offset] :
         {std::pair{"created", kObjectCreatedOffset}, {"modified", kObjectModifiedOffset}}) {
      const JsonValue* when = o.Find(member);
      if (!when) continue;
      int64_t date = 0, time = 0;
      if (!when->is_array() || when->items().size() != 2 ||
          !Integer(&when->items()[0], 0, UINT32_MAX, &date) ||
          !Integer(&when->items()[1], 0, UINT32_MAX, &time))
        return Fail(std::string("\"") + member + "\" is not [date, time]");
      // The date takes four bytes at the offset and the time the next four.
      Put32(bytes, offset, static_cast<uint32_t>(date));
      Put32(bytes, offset + 4, static_cast<uint32_t>(time));
    }
    if (!Add(entry, kObjectRecordType, std::move(bytes))) return false;
    // The key holds the name as the record holds it.
    const std::vector<uint8_t>& stored = records_.back().bytes;
    // The bytes were moved into records_, so they have to be read from there. A name that PutText
    // shortened goes into the key in its short form, up to the first zero.
    const auto name_begin = stored.begin() + kObjectNameOffset;
    const std::string stored_name(name_begin, std::find(name_begin, stored.end(), 0));
    keys_.push_back({kObjectKeyField,
                     EncodeObjectKey(static_cast<uint16_t>(type), static_cast<uint16_t>(group), stored_name),
                     last_address_});
    return true;
  }

  // Turns an array of texts into one record per line and joins them in a set under the owner, in
  // the order given. An "address" or "id" on the surrounding entry is not passed on to the line
  // records.
  bool Lines(const JsonValue& l) {
    PendingSet set{};
    int64_t number = 0;
    if (!Integer(l.Find("set"), kFirstSet, kLastSet, &number)) return Fail("lines without a set");
    set.set = static_cast<int>(number);
    if (!ParseRef(l.Find("owner"), &set.owner)) return false;
    const JsonValue* text = l.Find("text");
    if (!text || !text->is_array()) return Fail("lines without a \"text\" array");
    for (const JsonValue& line : text->items()) {
      if (!line.is_string()) return Fail("a line is not a text");
      std::vector<uint8_t> bytes(kLineRecordSize, 0);
      // A line longer than kLineRecordSize - 1 bytes is cut to that length.
      if (!PutText(bytes, 0, line.string(), kLineRecordSize)) return false;
      if (!AddPlain(kLineRecordType, std::move(bytes))) return false;
      set.members.push_back(last_address_);
    }
    sets_.push_back(std::move(set));
    return true;
  }

  // Packs an RTF text into a chain: a counter in decimal digits, a marker byte, then the content
  // from start on. The chain is split into blocks of equal size, and the set keeps their order,
  // which is needed to join them again.
  bool Text(const JsonValue& t) {
    PendingSet set{.set = kTextBlockSet, .owner = Ref(), .members = {}};
    int64_t number = kTextBlockSet;
    if (t.Find("set") && !Integer(t.Find("set"), kFirstSet, kLastSet, &number))
      return Fail("text with a bad set");
    set.set = static_cast<int>(number);
    if (!ParseRef(t.Find("owner"), &set.owner)) return false;
    const JsonValue* rtf = t.Find("rtf");
    if (!rtf || !rtf->is_string()) return Fail("text without \"rtf\"");
    std::string content;
    if (!ToAnsi(rtf->string(), &content)) return false;
    const JsonValue* marker = t.Find("marker");
    const bool marked = marker && marker->is_string() && marker->string() == "*";
    const size_t start = marked ? kBlockMarkedStart : kBlockPlainStart;
    // The length includes the header before the content, so the limit on the counter applies to
    // header and content together.
    const uint64_t length = start + content.size();
    if (length > kMaxCounter) return Fail("text too long");
    // The counter is the length unless "counter" gives another value. A given value is checked for
    // its range but not compared with the length.
    int64_t counter = static_cast<int64_t>(length);
    if (t.Find("counter") && !Integer(t.Find("counter"), 0, kMaxCounter, &counter))
      return Fail("bad counter");
    char digits[16];
    // Padding with zeros keeps the width fixed: 1234 becomes "0001234". Only the digits are
    // copied, not the zero that ends the string.
    std::snprintf(digits, sizeof digits, "%07u", static_cast<unsigned>(counter));
    std::vector<uint8_t> chain(start, 0);
    std::copy(digits, digits + kBlockCounterDigits, chain.begin());
    // The marker byte follows the digits directly, so start has to be greater than
    // kBlockCounterDigits.
    chain[kBlockCounterDigits] = marked ? kBlockMarker : ' ';
    chain.insert(chain.end(), content.begin(), content.end());
    // Rounds up to whole blocks and fills the rest with zeros. If a block had 100 bytes, a chain
    // of 250 would need (250 + 99) / 100 = 3 blocks and grow to 300.
    chain.resize(std::max<size_t>(1, (chain.size() + kBlockSize - 1) / kBlockSize) * kBlockSize, 0);
    for (size_t at = 0; at < chain.size(); at += kBlockSize) {
      if (!AddPlain(kBlockRecordType,
                    std::vector<uint8_t>(chain.begin() + at, chain.begin() + at + kBlockSize)))
        return false;
      set.members.push_back(last_address_);
    }
    sets_.push_back(std::move(set));
    return true;
  }

  // The first member found decides the form, in the order version, type_record, object, lines,
  // text; anything else is a raw record with a "type". An entry with both "version" and "object"
  // is therefore read as a version.
  bool Record(const JsonValue& r) {
    if (!r.is_object()) return Fail("a record is not an object");
    // Number and id are set before the form is read, because ToAnsi puts them into its message.
    ++record_number_;
    const JsonValue* id = r.Find("id");
    record_id_ = id && id->is_string() ? id->string() : std::string();
    int64_t v = 0;
    if (const JsonValue* version = r.Find("version")) {
      if (!Integer(version, 0, UINT32_MAX, &v)) return Fail("bad version");
      std::vector<uint8_t> bytes;
      Put32(bytes, 0, static_cast<uint32_t>(v));
      return Add(r, kVersionRecordType, std::move(bytes));
    }
    if (const JsonValue* tr = r.Find("type_record")) {
      int64_t type = 0, group = 0;
      if (!tr->is_array() || tr->items().size() != 2 || !Integer(&tr->items()[0], 0, 0xFFFF, &type) ||
          !Integer(&tr->items()[1], 0, 0xFFFF, &group))
        return Fail("\"type_record\" is not [type, group]");
      std::vector<uint8_t> bytes;
      Put16(bytes, 0, static_cast<uint32_t>(type));
      Put16(bytes, 2, static_cast<uint32_t>(group));
      // The fields are applied after type and group, so they can extend the four bytes or
      // overwrite them.
      if (!Fields(r.Find("fields"), bytes)) return false;
      return Add(r, kTypeRecordType, std::move(bytes));
    }
    if (const JsonValue* o = r.Find("object")) return Object(r, *o);
    if (const JsonValue* l = r.Find("lines")) return Lines(*l);
    if (const JsonValue* t = r.Find("text")) return Text(*t);
    if (!Integer(r.Find("type"), 0, INT32_MAX, &v)) return Fail("a record without a type");
    const int type = static_cast<int>(v);
    std::vector<uint8_t> bytes;
    if (const JsonValue* hex = r.Find("hex")) {
      if (!hex->is_string() || !Hex(hex->string(), &bytes) || bytes.size() > kMaxRecordBytes)
        return Fail("bad hex");
    }
    int64_t size = 0;
    if (r.Find("size") && !Integer(r.Find("size"), 0, kMaxRecordBytes, &size)) return Fail("bad size");
    // "size" only lengthens: hex "0102" with size 4 gives 01 02 00 00, while longer hex is not
    // cut. The fields are applied afterwards and can overwrite these bytes.
    if (bytes.size() < static_cast<size_t>(size)) bytes.resize(static_cast<size_t>(size), 0);
    if (!Fields(r.Find("fields"), bytes)) return false;
    return Add(r, type, std::move(bytes));
  }

  // Joins existing records into a set and adds none. The set number may be any from 0 to
  // INT32_MAX, where Lines and Text accept just kFirstSet to kLastSet.
  bool Set(const JsonValue& s) {
    PendingSet set{};
    int64_t number = 0;
    if (!Integer(s.Find("set"), 0, INT32_MAX, &number)) return Fail("a set without a number");
    set.set = static_cast<int>(number);
    if (!ParseRef(s.Find("owner"), &set.owner)) return false;
    const JsonValue* members = s.Find("members");
    if (!members || !members->is_array()) return Fail("a set without \"members\"");
    for (const JsonValue& m : members->items()) {
      Ref ref;
      if (!ParseRef(&m, &ref)) return false;
      set.members.push_back(std::move(ref));
    }
    sets_.push_back(std::move(set));
    return true;
  }

  bool Key(const JsonValue& k) {
    PendingKey key{};
    int64_t field = 0;
    if (!Integer(k.Find("field"), 0, INT32_MAX, &field)) return Fail("a key without a field");
    key.field = static_cast<int>(field);
    const JsonValue* hex = k.Find("hex");
    if (!hex || !hex->is_string() || !Hex(hex->string(), &key.key)) return Fail("a key without good \"hex\"");
    // DumpManual writes "address", so both names have to be accepted; "record" wins when both are
    // present. Either may hold an id or a number.
    const JsonValue* record = k.Find("record") ? k.Find("record") : k.Find("address");
    if (!ParseRef(record, &key.record)) return false;
    extra_keys_.push_back(std::move(key));
    return true;
  }

  // Accepts names for files directly in the manual's folder. A name that begins with kDatabaseName
  // is refused, because Write puts these files out after the database and could overwrite it.
  static bool PlainName(const std::string& name) {
    return !name.empty() && name.size() < 256 && name[0] != '.' && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos && name.rfind(kDatabaseName, 0) != 0;
  }

  bool Files(const JsonValue& d) {
    if (const JsonValue* roots = d.Find("roots")) {
      if (!roots->is_string()) return Fail("\"roots\" is not a text");
      // "roots" is a short form for a settings file with a single entry. The text goes in as the
      // JSON holds it, without ToAnsi.
      files_[std::string(kSettingsFileName)] = "[" + std::string(kRootsSection) + "]\r\n" +
                                               std::string(kRootsKey) + "=" + roots->string() + "\r\n";
    }
    if (const JsonValue* files = d.Find("files")) {
      if (!files->is_object()) return Fail("\"files\" is not an object");
      for (const auto& [name, content] : files->members()) {
        if (!PlainName(name) || !content.is_string()) return Fail("file \"" + name + "\" cannot be written");
        // This runs after "roots", so an entry for the settings file replaces the text made from
        // it.
        files_[name] = content.string();
      }
    }
    return true;
  }

  // Resolves the references, sorts and checks the rows, and only then creates the database. The
  // plain files follow once it is finished.
  bool Write(const std::string& folder) {
    // The order of the fields is the sort order, since the comparison is defaulted: set, owner,
    // position, member. Moving a field would change the order of the rows.
    struct Membership {
      int set;
      DbAddress owner;
      int64_t position;
      DbAddress member;
      auto operator<=>(const Membership&) const = default;
    };
    std::vector<Membership> members;
    // A later entry for the same set and owner goes on after the members of the earlier ones.
    std::map<std::pair<int, DbAddress>, int64_t> last_position;
    for (const PendingSet& s : sets_) {
      DbAddress owner = 0;
      if (!Resolve(s.owner, &owner)) return false;
      // A new pair starts at 0 and is raised before use, so positions begin at 1. Entries of two
      // members and then one, for the same set and owner, give 1, 2 and 3.
      int64_t& position = last_position[{s.set, owner}];
      for (const Ref& m : s.members) {
        DbAddress member = 0;
        if (!Resolve(m, &member)) return false;
        members.push_back({s.set, owner, ++position, member});
      }
    }
    for (const PendingKey& k : extra_keys_) {
      DbAddress address = 0;
      if (!Resolve(k.record, &address)) return false;
      // These join the keys that Object made, which already had a known address.
      keys_.push_back({k.field, k.key, address});
    }
    // Rows go in in storage order, so that equal contents give equal files.
    std::sort(records_.begin(), records_.end(),
              [](const auto& a, const auto& b) { return a.address < b.address; });
    std::sort(members.begin(), members.end());
    // The comparison covers all three parts, so equal keys end up side by side, as std::unique
    // needs.
    std::sort(keys_.begin(), keys_.end(), [](const auto& a, const auto& b) {
      return std::tie(a.field, a.key, a.address) < std::tie(b.field, b.key, b.address);
    });
    // Drops exact repeats, such as a key listed in "keys" that Object derived as well. Keys that
    // differ for the same field and record remain and are refused below.
    keys_.erase(std::unique(keys_.begin(), keys_.end(),
                            [](const auto& a, const auto& b) {
                              return std::tie(a.field, a.key, a.address) ==
                                     std::tie(b.field, b.key, b.address);
                            }),
                keys_.end());
    {
      // A record has one key in a field: the reader refuses a manual in which it has more.
      std::set<std::pair<int, DbAddress>> keyed;
      for (const auto& k : keys_)
        if (!keyed.insert({k.field, k.address}).second)
          return Fail("record " + std::to_string(k.address) + " has two keys in field " + std::to_string(k.field));
    }
    {
      // Two sets of one owner may not both give a position.
      std::set<std::tuple<int, DbAddress, int64_t>> seen;
      for (const Membership& m : members)
        if (!seen.insert({m.set, m.owner, m.position}).second)
          return Fail("set " + std::to_string(m.set) + " of owner " + std::to_string(m.owner) +
                      " is given twice");
    }

    ManualWriter writer;
    const std::string file = ManualDatabaseFile(folder + "/" + std::string(kDatabaseName));
    // From here hr carries the first failure: the loops run on but make no more calls, and Finish
    // is reached only when everything before it succeeded.
    HRESULT hr = writer.Create(file);
    for (const auto& [type, size] : layouts_)
      if (SUCCEEDED(hr)) hr = writer.AddLayout(type, size);
    for (const auto& r : records_)
      if (SUCCEEDED(hr)) hr = writer.AddRecord(r.address, r.type, r.bytes);
    for (const Membership& m : members)
      if (SUCCEEDED(hr)) hr = writer.AddMember(m.set, m.owner, m.member, m.position);
    for (const auto& k : keys_)
      if (SUCCEEDED(hr)) hr = writer.AddKey(k.field, k.key, k.address);
    if (SUCCEEDED(hr)) hr = writer.Finish();
    if (FAILED(hr)) return Fail("cannot write " + file);
    for (const auto& [name, content] : files_) {
      // Binary mode keeps the line ends exactly as the description gives them.
      std::ofstream out(folder + "/" + name, std::ios::binary | std::ios::trunc);
      out << content;
      // Closing flushes the buffer, so a write that fails late still shows in the stream state
      // tested next.
      out.close();
      if (!out) return Fail("cannot write " + folder + "/" + name);
    }
    return true;
  }

  // Belongs to the caller and may be null.
  std::string* error_ = nullptr;
  // The record being built: its place among "records" (from 1) and its "id", for messages.
  int record_number_ = 0;
  std::string record_id_;
  std::map<int, uint32_t> layouts_;
  // In the order of adding until Write sorts them; Object relies on the newest being last.
  std::vector<ManualContents::Record> records_;
  // Keys with a known address, ready to be written. extra_keys_ holds those still waiting for
  // Resolve.
  std::vector<ManualContents::Key> keys_;
  std::vector<PendingKey> extra_keys_;
  std::vector<PendingSet> sets_;
  std::map<std::string, DbAddress> ids_;
  std::set<DbAddress> used_;
  std::map<std::string, std::string> files_;
  // Wider than an address, so that it can hold UINT32_MAX + 1 for the check in Add.
  int64_t next_address_ = 1;
  DbAddress last_address_ = 0;
};

// The reverse of Hex, in lower case with two digits to a byte: 0x1F gives "1f".
std::string HexText(const std::vector<uint8_t>& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const uint8_t b : bytes) {
    text.push_back(kDigits[b >> 4]);
    text.push_back(kDigits[b & 15]);
  }
  return text;
}

}  // namespace

// Clearing the error is required, not just tidy: Fail writes only into an empty string, so an old
// message would hide the new one.
bool BuildManual(const JsonValue& description, const std::string& folder, std::string* error) {
  if (error) error->clear();
  return Builder().Build(description, folder, error);
}

bool BuildManualFromText(std::string_view json, const std::string& folder, std::string* error) {
  JsonValue description;
  if (!ParseJson(json, &description, error)) return false;
  return BuildManual(description, folder, error);
}

// Writes records in their raw form, with address, type and hex, so BuildManual can read the result
// without knowing what a record means. *json is set at the very end and stays untouched on
// failure.
bool DumpManual(const std::string& folder, std::string* json, std::string* error) {
  ManualContents contents;
  const std::string file = ManualDatabaseFile(folder + "/" + std::string(kDatabaseName));
  if (FAILED(ReadManualContents(file, &contents))) {
    if (error) *error = "cannot read the manual " + file;
    return false;
  }
  JsonValue d = JsonValue::Object();
  JsonValue layouts = JsonValue::Object();
  // A rebuild takes these sizes instead of the fixed table, as Layouts uses any object it is
  // given.
  for (const auto& [type, size] : contents.layouts)
    layouts.Add(std::to_string(type), JsonValue::Integer(size));
  d.Add("layouts", std::move(layouts));
  JsonValue records = JsonValue::Array();
  for (const auto& r : contents.records) {
    JsonValue record = JsonValue::Object();
    // An explicit address keeps the references in sets and keys valid when the dump is built
    // again.
    record.Add("address", JsonValue::Integer(r.address));
    record.Add("type", JsonValue::Integer(r.type));
    record.Add("hex", JsonValue::String(HexText(r.bytes)));
    records.Append(std::move(record));
  }
  d.Add("records", std::move(records));
  // Memberships come sorted by set, owner and position: one entry per set of an owner.
  JsonValue sets = JsonValue::Array();
  // The inner loop advances i. It takes at least the entry at i, which matches itself, so the
  // outer loop always moves on.
  for (size_t i = 0; i < contents.members.size();) {
    const auto& first = contents.members[i];
    JsonValue set = JsonValue::Object();
    set.Add("set", JsonValue::Integer(first.set));
    set.Add("owner", JsonValue::Integer(first.owner));
    // Positions are left out, and the order of the array stands for them. Write numbers members
    // anew from 1, so positions 2 and 5 would come back as 1 and 2.
    JsonValue members = JsonValue::Array();
    for (; i < contents.members.size() && contents.members[i].set == first.set &&
           contents.members[i].owner == first.owner;
         ++i)
      members.Append(JsonValue::Integer(contents.members[i].member));
    set.Add("members", std::move(members));
    sets.Append(std::move(set));
  }
  d.Add("sets", std::move(sets));
  // Object keys have to be listed as well, because a rebuild from raw records derives none.
  JsonValue keys = JsonValue::Array();
  for (const auto& k : contents.keys) {
    JsonValue key = JsonValue::Object();
    key.Add("field", JsonValue::Integer(k.field));
    key.Add("hex", JsonValue::String(HexText(k.key)));
    key.Add("address", JsonValue::Integer(k.address));
    keys.Append(std::move(key));
  }
  d.Add("keys", std::move(keys));
  // A missing settings file is no error; the dump then has no "files" member.
  std::ifstream settings(folder + "/" + std::string(kSettingsFileName), std::ios::binary);
  if (settings) {
    // One byte more than the limit is requested, to tell a file of exactly 1048576 bytes, which is
    // accepted, from a larger one.
    std::string content(static_cast<size_t>(kMaxFileBytes) + 1, '\0');
    settings.read(content.data(), kMaxFileBytes + 1);
    // A file shorter than the buffer leaves the stream in a failed state, so the count of bytes
    // read is used and not the state.
    content.resize(static_cast<size_t>(settings.gcount()));
    if (content.size() > static_cast<size_t>(kMaxFileBytes)) {
      if (error) *error = "the settings file is too large";
      return false;
    }
    // A file that is not UTF-8 is read as the ANSI code page.
    if (Utf16ToUtf8(Utf8ToUtf16(content)) != content) content = Utf16ToUtf8(AnsiToUtf16(content));
    JsonValue files = JsonValue::Object();
    files.Add(std::string(kSettingsFileName), JsonValue::String(content));
    d.Add("files", std::move(files));
  }
  *json = WriteJson(d);
  return true;
}

}  // namespace zelvo::zlvmig
