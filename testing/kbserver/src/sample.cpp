/*
 * Turns a sample document, an XML tree under KnowledgeBase, into the object records the server
 * starts from. A Loader walks the tree twice: the first pass gathers the keys, the second builds
 * records and resolves references against those keys. The enclosing folder and state are handed
 * down the recursion, so an element's place in the tree decides where its record lives. Records
 * are appended in document order, and a Layer depends on that because it copies a record already
 * appended. Failures stop the load with false and a text in *error.
 */
#include "testing/kbserver/src/sample.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "platform/com/base64.h"
#include "platform/sys/text.h"
#include "testing/kbserver/src/parts.h"
#include "testing/kbserver/src/service.h"
#include "testing/kbserver/src/view.h"
#include "testing/kbserver/src/xml_tree.h"

#ifndef ZKBSERVER_SAMPLE_PATH
// The build may define another path. This default is relative, so it is found only when the
// working directory is the one that holds testing.
#define ZKBSERVER_SAMPLE_PATH "testing/kbserver/sample/muestra.xml"
#endif

namespace zelvo::kbserver {

namespace {

constexpr char kSampleUser[] = "Sistema";
/// The most bytes one Content element may make (a file, or a text repeated).
constexpr size_t kMaxSampleContent = 16u * 1024 * 1024;

// Reads a file named by a Content element: a plain name in the sample's folder, a regular
// file not reached through a link, of at most kMaxSampleContent bytes.
bool ReadSampleFile(const std::string& folder, const std::string& name, std::string* bytes,
                    std::string* error) {
  // An empty folder marks a sample handed over as text, which has no place to look for files.
  if (folder.empty()) {
    *error = "a Content file (" + name + ") in a sample that was not read from a file";
    return false;
  }
  // Refusing a leading dot also rules out "." and "..", and refusing both kinds of slash keeps the
  // joined path directly inside the folder.
  if (name.empty() || name.front() == '.' || name.find_first_of("/\\") != std::string::npos) {
    *error = "a Content file that is no plain name in the sample's folder: " + name;
    return false;
  }
  const std::string path = folder + "/" + name;
  // O_NOFOLLOW makes the open fail if the last part of the path is a symbolic link. O_NONBLOCK
  // keeps the open from waiting when the name turns out to be a pipe, which the S_ISREG test then
  // refuses.
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat facts {};
  // The checks run on the open descriptor, not on the path, so the file examined is the file read.
  // The size is bounded here, before the buffer is allocated from it.
  if (fd < 0 || fstat(fd, &facts) != 0 || !S_ISREG(facts.st_mode) ||
      static_cast<uint64_t>(facts.st_size) > kMaxSampleContent) {
    if (fd >= 0) close(fd);
    *error = "cannot read the Content file " + path + " (a regular file of at most 16 MB)";
    return false;
  }
  bytes->resize(static_cast<size_t>(facts.st_size));
  size_t done = 0;
  // One read may return fewer bytes than asked for, so the loop goes on from where the last one
  // ended. If the file got shorter after fstat, the final resize drops the unfilled tail.
  while (done < bytes->size()) {
    const ssize_t got = read(fd, bytes->data() + done, bytes->size() - done);
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  close(fd);
  bytes->resize(done);
  return true;
}

// The bytes of a Content element: its text (a CDATA section keeps markup as it stands) or the
// file it names, in the encoding it names (utf-8, the default; windows-1252; utf-16, little
// endian; base64 for bytes), repeated as often as repeat says.
bool ContentBytes(const XmlElement& element, const std::string& folder, std::string* bytes,
                  std::string* error) {
  std::string text;
  if (const XmlAttribute* file = element.Attribute("file")) {
    if (!ReadSampleFile(folder, file->value, &text, error)) return false;
  } else {
    text = element.text;
  }
  const std::string encoding = element.AttributeOr("encoding", "utf-8");
  if (EqualsNoCase(encoding, "windows-1252")) {
    *bytes = Utf16ToAnsi(Utf8ToUtf16(text));
  } else if (EqualsNoCase(encoding, "utf-16")) {
    const std::u16string wide = Utf8ToUtf16(text);
    bytes->clear();
    // The low byte goes first and no byte order mark is added: "A" becomes 41 00.
    for (char16_t c : wide) {
      bytes->push_back(static_cast<char>(c & 0xFF));
      bytes->push_back(static_cast<char>(c >> 8));
    }
  } else if (EqualsNoCase(encoding, "base64")) {
    std::vector<uint8_t> decoded;
    if (FAILED(Base64Decode(text, &decoded))) {
      *error = "a Content element whose base64 does not read";
      return false;
    }
    bytes->assign(decoded.begin(), decoded.end());
  } else if (EqualsNoCase(encoding, "utf-8")) {
    *bytes = std::move(text);
  } else {
    *error = "a Content element with the unknown encoding " + encoding;
    return false;
  }
  // The text must start with a positive number: strtoull gives 0 for a word such as "many", and 0
  // is refused below.
  const uint64_t repeat = strtoull(element.AttributeOr("repeat", "1").c_str(), nullptr, 10);
  if (repeat == 0 || repeat * bytes->size() > kMaxSampleContent) {
    *error = "a Content element repeated to nothing or to more than 16 MB";
    return false;
  }
  // The bytes already hold the first copy, so the loop starts at 1: "ab" with repeat 3 is appended
  // twice and gives "ababab". The separate copy is needed because *bytes grows while it is being
  // repeated.
  std::string once = *bytes;
  for (uint64_t i = 1; i < repeat; ++i) *bytes += once;
  return true;
}

bool DateAttribute(const XmlElement& element, std::string_view name, double* date, std::string* error) {
  // A missing attribute is no error and leaves *date alone, so the caller sets the default
  // beforehand.
  const XmlAttribute* attribute = element.Attribute(name);
  if (!attribute) return true;
  if (!ParseDateText(attribute->value, date)) {
    *error = "the date " + std::string(name) + "=\"" + attribute->value +
             "\" does not read (dd/MM/yyyy [HH:mm:ss])";
    return false;
  }
  return true;
}

// Writes an element back as text, recursively, for the parts that are stored as XML. Names are
// written without their prefix, an element with nothing but white space closes itself, and text
// standing beside child elements is left out.
std::string ElementXml(const XmlElement& element) {
  std::string out = "<" + element.local;
  for (const XmlAttribute& attribute : element.attributes) {
    out += " " + attribute.local + "=\"" + XmlEscape(attribute.value, true) + "\"";
  }
  if (element.children.empty() && element.text.find_first_not_of(" \t\r\n") == std::string::npos)
    return out + "/>";
  out += ">";
  if (element.children.empty()) out += XmlEscape(element.text);
  for (const auto& child : element.children) out += ElementXml(*child);
  return out + "</" + element.local + ">";
}

bool IsHexId(std::string_view text) {
  if (text.size() != 32) return false;
  for (char c : text) {
    // The cast matters because isxdigit is undefined for negative values, which bytes above 127
    // can be where char is signed.
    if (!isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// The identifier of a system folder the server makes, from its path of names below the root
// ("System/Config"), and of the folder above it. False for a path with no name.
bool SystemFolderPath(const std::string& path, ZID* id, ZID* above, std::string* name) {
  // Each folder's identifier is derived from its parent's and its own name, so the path is walked
  // down from the root. For "System/Config" the first round makes the identifier of System, the
  // second that of Config with System left in *above.
  ZID parent = kRootFolderId;
  *id = ZID{};
  name->clear();
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    *name = path.substr(start, end - start);
    // An empty name ends the walk and makes the result false, so "", "/System" and "System/" are
    // all refused.
    if (name->empty()) break;
    *id = SystemFolderId(parent, *name);
    *above = parent;
    parent = *id;
    start = end + 1;
  }
  return !name->empty() && !InlineIsEqualZID_NULL(*id);
}

class Loader {
 public:
  // The loader keeps the pointer to the caller's vector and appends to it, so the vector must
  // outlive the loader.
  Loader(double now, std::string folder, std::vector<ObjectRecord>* records)
      : now_(now), folder_(std::move(folder)), records_(records) {}

  bool Load(const XmlElement& root, std::string* error) {
    if (root.local != "KnowledgeBase") {
      *error = "the sample's root element is " + root.local + ", not KnowledgeBase";
      return false;
    }
    // Keys first, so that references may point forward.
    if (!CollectKeys(root, error)) return false;
    for (const auto& child : root.children) {
      if (!Element(*child, kRootFolderId, kAdminStateId, error)) return false;
    }
    return true;
  }

 private:
  bool CollectKeys(const XmlElement& element, std::string* error) {
    for (const auto& child : element.children) {
      const XmlAttribute* key = child->Attribute("key");
      const bool system_folder = child->local == "SystemFolder";
      if (key && (system_folder || child->local == "Object" || child->local == "Project" ||
                  child->local == "Relation")) {
        // Objects, projects, relations and system folders share one set of keys, whatever their
        // depth or project, so a key must be unique in the whole document.
        if (!keys_.insert(key->value).second) {
          *error = "the key " + key->value + " is defined twice";
          return false;
        }
        // A system folder keeps the identifier the server gives it; its key only names it.
        ZID id{}, above{};
        std::string name;
        if (system_folder && SystemFolderPath(child->AttributeOr("path", ""), &id, &above, &name))
          system_keys_[key->value] = id;
      }
      if (!CollectKeys(*child, error)) return false;
    }
    return true;
  }

  // The order of the tests decides what a text means. "Root", "Admin" and 32 hex digits are taken
  // before the keys, so a key spelled like one of them cannot be referred to. System folder keys
  // also stand in keys_, so system_keys_ has to be asked first; otherwise the reference would get
  // a SampleId instead of the folder's own identifier.
  bool Reference(const std::string& text, ZID* id, std::string* error) {
    if (text == "Root") {
      *id = kRootFolderId;
    } else if (text == "Admin") {
      *id = kAdminStateId;
    } else if (IsHexId(text)) {
      *id = IdFromText(text);
    } else if (auto system = system_keys_.find(text); system != system_keys_.end()) {
      *id = system->second;
    } else if (keys_.count(text)) {
      *id = SampleId(text);
    } else {
      *error = "a reference to the key " + text + ", which is not defined";
      return false;
    }
    return true;
  }

  // Sets the defaults that Fill may replace; both dates are the load time, so a record with
  // created but no updated keeps the load time as its update date.
  ObjectRecord NewRecord(const ZID& id, const ZID& state) {
    ObjectRecord record;
    record.mask = ZMASK_ALL_READ_DEFAULT | ZMASK_CREATEUSER | ZMASK_UPDATEUSER;
    record.id = id;
    record.state = state;
    record.create_date = record.update_date = now_;
    record.SetUtf8(ZPart::kCreateUser, kSampleUser);
    record.SetUtf8(ZPart::kUpdateUser, kSampleUser);
    return record;
  }

  bool Fill(const XmlElement& element, ObjectRecord* record, std::string* error) {
    if (const XmlAttribute* name = element.Attribute("name")) record->SetUtf8(ZPart::kName, name->value);
    if (const XmlAttribute* text = element.Attribute("description"))
      record->SetUtf8(ZPart::kDescription, text->value);
    if (const XmlAttribute* text = element.Attribute("keywords"))
      record->SetUtf8(ZPart::kKeywords, text->value);
    if (const XmlAttribute* attributes = element.Attribute("attributes")) {
      // Base 0 lets the prefix choose the number system: "16", "0x10" and "020" all give 16.
      record->attributes = static_cast<uint32_t>(strtoul(attributes->value.c_str(), nullptr, 0));
    }
    if (const XmlAttribute* format = element.Attribute("format")) {
      // A format starting with a dot is turned into an identifier directly; anything else must be
      // a reference that resolves.
      if (format->value.starts_with(".")) {
        record->format = IdFromText(format->value);
      } else if (!Reference(format->value, &record->format, error)) {
        return false;
      }
    }
    // Child elements are read after the attributes, so a Description element replaces a
    // description attribute.
    for (const auto& child : element.children) {
      if (child->local == "Description") {
        record->SetUtf8(ZPart::kDescription, child->text);
      } else if (child->local == "Keywords") {
        record->SetUtf8(ZPart::kKeywords, child->text);
      } else if (child->local == "Properties") {
        record->SetBytes(ZPart::kProperties, ElementXml(*child));
      } else if (child->local == "Security") {
        record->SetBytes(ZPart::kSecurity, ElementXml(*child));
      } else if (child->local == "Content") {
        std::string bytes;
        // Keys are replaced in the encoded and repeated bytes. In utf-16 content a zero byte
        // separates the two braces, so "{{key}}" is not found there and stays as written.
        if (!ContentBytes(*child, folder_, &bytes, error) || !ReplaceKeys(&bytes, error)) return false;
        record->SetBytes(ZPart::kContent, bytes);
      }
    }
    if (!DateAttribute(element, "created", &record->create_date, error) ||
        !DateAttribute(element, "updated", &record->update_date, error)) {
      return false;
    }
    // The delete bits are added to the mask only here, so a record without the attribute does not
    // claim a delete date or user.
    if (element.Attribute("deleted")) {
      if (!DateAttribute(element, "deleted", &record->delete_date, error)) return false;
      record->mask |= ZMASK_DELETEDATE | ZMASK_DELETEUSER;
      record->SetUtf8(ZPart::kDeleteUser, kSampleUser);
    }
    return true;
  }

  // "{{key}}" in a content stands for the identifier text of the sample's key, so that
  // documents (activity documents, tables, visions) can name the objects they show.
  bool ReplaceKeys(std::string* bytes, std::string* error) {
    // With "a{{k}}b", open is 1 and close is 4, so the key is "k"; "a" and the identifier text are
    // written and at moves to 6, leaving "b" for the tail. Whatever Reference takes works here,
    // "Root" included, and an undefined key fails the load. An opening without a closing pair
    // stays as text.
    std::string out;
    size_t at = 0;
    while (true) {
      const size_t open = bytes->find("{{", at);
      if (open == std::string::npos) break;
      const size_t close = bytes->find("}}", open + 2);
      if (close == std::string::npos) break;
      ZID id{};
      if (!Reference(bytes->substr(open + 2, close - open - 2), &id, error)) return false;
      out.append(*bytes, at, open - at);
      out += IdText(id);
      at = close + 2;
    }
    if (at == 0) return true;
    out.append(*bytes, at, std::string::npos);
    *bytes = std::move(out);
    return true;
  }

  static bool IsPartElement(const XmlElement& element) {
    for (const char* part : {"Description", "Keywords", "Properties", "Security", "Content"}) {
      if (element.local == part) return true;
    }
    return false;
  }

  // Every record of the sample starts its audit trail with its creation.
  void Audited(ObjectRecord* record) {
    // Must run after Fill, because the entry takes its mask and its time from the filled record,
    // including a created attribute. The audit bit itself is left out of the mask.
    AppendAudit(record, "Create", record->mask & ~static_cast<uint32_t>(ZMASK_AUDIT), kSampleUser,
                record->create_date);
  }

  bool Element(const XmlElement& element, const ZID& enclosing, const ZID& state, std::string* error) {
    const std::string& kind = element.local;
    if (kind == "Object" || kind == "Project") {
      const XmlAttribute* key = element.Attribute("key");
      std::string cls = element.AttributeOr("class", kind == "Project" ? ".prj" : "");
      if (!key || cls.empty() || !element.Attribute("name")) {
        *error = "an " + kind + " element needs key, class and name";
        return false;
      }
      // A project's record is published (so every state finds it); a project inside another
      // hangs under it.
      const bool project = kind == "Project";
      ObjectRecord record = NewRecord(SampleId(key->value), project ? kAdminStateId : state);
      record.cls = IdFromText(cls);
      // The state inside a project is that project's identifier, so a nested project gets the
      // outer project as its parent, even when an Object stands between them.
      record.parent = project && InlineIsEqualZID(state, kAdminStateId) ? kRootFolderId
                      : project                                         ? state
                                                                        : enclosing;
      if (const XmlAttribute* parent = element.Attribute("parent")) {
        if (!Reference(parent->value, &record.parent, error)) return false;
      }
      if (!Fill(element, &record, error)) return false;
      Audited(&record);
      // The identifier is saved first because the record is moved away on the next line and the
      // children still need it.
      const ZID id = record.id;
      records_->push_back(std::move(record));
      const ZID inner_state = project ? id : state;
      for (const auto& child : element.children) {
        // Fill has already read the part elements. Any other child must be one Element knows, or
        // the load fails.
        if (IsPartElement(*child)) continue;
        if (!Element(*child, project ? kRootFolderId : id, inner_state, error)) return false;
      }
      return true;
    }
    if (kind == "Relation") {
      const XmlAttribute* cls = element.Attribute("class");
      const XmlAttribute* parent = element.Attribute("parent");
      const XmlAttribute* child = element.Attribute("child");
      if (!cls || !parent || !child) {
        *error = "a Relation element needs class, parent and child";
        return false;
      }
      ZID parent_id{}, child_id{};
      if (!Reference(parent->value, &parent_id, error) || !Reference(child->value, &child_id, error))
        return false;
      const XmlAttribute* key = element.Attribute("key");
      // Without a key the identifier comes from the attribute texts as written: class C, parent a
      // and child b give "rel:C:a:b". Two relations with the same three texts therefore need keys
      // to get different identifiers.
      const ZID id = key ? SampleId(key->value)
                         : SampleId("rel:" + cls->value + ":" + parent->value + ":" + child->value);
      ObjectRecord record = NewRecord(id, state);
      record.cls = IdFromText(cls->value);
      record.parent = parent_id;
      record.child = child_id;
      if (!Fill(element, &record, error)) return false;
      Audited(&record);
      records_->push_back(std::move(record));
      return true;
    }
    if (kind == "Layer") {
      const XmlAttribute* of = element.Attribute("of");
      ZID id{};
      if (!of || !Reference(of->value, &id, error)) {
        // Reference has set its own message for an unknown key, so this one is for a missing
        // attribute. The test relies on *error being empty when the load begins.
        if (error->empty()) *error = "a Layer element needs of";
        return false;
      }
      const ObjectRecord* base = nullptr;
      for (const ObjectRecord& record : *records_) {
        if (InlineIsEqualZID(record.id, id) && InlineIsEqualZID(record.state, kAdminStateId)) base = &record;
      }
      if (!base) {
        *error = "a Layer of " + of->value + ", which is defined after it or not in the published state";
        return false;
      }
      // The copy keeps the identifier and the audit trail of the published record, so Audited is
      // not called again. Fill then changes just what the Layer names. Copying before push_back
      // matters, since base points into the vector and growing it may move the records.
      ObjectRecord record = *base;
      record.state = state;
      if (!Fill(element, &record, error)) return false;
      records_->push_back(std::move(record));
      return true;
    }
    if (kind == "SystemFolder") {
      // A system folder as the server makes it ("System/Config"), with parts of the sample's.
      ZID above{}, id{};
      std::string name;
      if (!SystemFolderPath(element.AttributeOr("path", ""), &id, &above, &name)) {
        *error = "a SystemFolder element needs a path of folder names (System/Config)";
        return false;
      }
      // The record goes into the published state even when the element stands inside a project.
      // Attributes and name are set before Fill, so the element may replace them.
      ObjectRecord record = NewRecord(id, kAdminStateId);
      record.cls = ZKEY_FLD;
      record.parent = above;
      record.attributes = ZATTRIBUTES_SYSTEM;
      record.SetUtf8(ZPart::kName, name);
      if (!Fill(element, &record, error)) return false;
      Audited(&record);
      records_->push_back(std::move(record));
      return true;
    }
    *error = "an element the sample does not take: " + kind;
    return false;
  }

  double now_;
  std::string folder_;
  std::vector<ObjectRecord>* records_;
  std::set<std::string> keys_;
  std::map<std::string, ZID> system_keys_;
};

}  // namespace

std::string DefaultSamplePath() {
  return ZKBSERVER_SAMPLE_PATH;
}

ZID SampleId(std::string_view key) {
  return IdFromName("sample:" + std::string(key));
}

bool LoadSampleText(std::string_view text, double now, std::vector<ObjectRecord>* records,
                    std::string* error) {
  // The empty folder makes a Content element that names a file fail.
  return LoadSampleIn(text, "", now, records, error);
}

bool LoadSampleIn(std::string_view text, const std::string& folder, double now,
                  std::vector<ObjectRecord>* records, std::string* error) {
  std::unique_ptr<XmlElement> root;
  if (!ParseXmlBytes(text, &root, error)) return false;
  // The vector is emptied only once the document parses. A failure after this point can leave it
  // holding the records read so far, so callers must go by the result.
  records->clear();
  error->clear();
  Loader loader(now, folder, records);
  return loader.Load(*root, error);
}

bool LoadSample(const std::string& path, double now, std::vector<ObjectRecord>* records, std::string* error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    *error = "cannot read the sample " + path;
    return false;
  }
  std::stringstream text;
  text << file.rdbuf();
  const size_t slash = path.find_last_of('/');
  // "a/b.xml" gives "a", "b.xml" gives "." and "/b.xml" gives "/". The folder must not come out
  // empty, because that would mean a sample not read from a file.
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  if (!LoadSampleIn(text.str(), folder, now, records, error)) {
    *error = path + ": " + *error;
    return false;
  }
  return true;
}

std::vector<ObjectRecord> ServerOnlyFormatRecords(const ObjectRecord& presentation) {
  ObjectRecord format = presentation;
  // The format record is its own class: both fields hold the identifier of ".desktop". It has no
  // format of its own, so the field is zeroed and its mask bit removed together.
  format.id = format.cls = IdFromText(".desktop");
  format.parent = IdFromText(".format");
  format.format = ZID{};
  format.mask &= ~static_cast<uint32_t>(ZMASK_FORMAT);
  format.attributes = ZATTRIBUTES_EXTERNAL | ZATTRIBUTES_STANDARD;
  format.ClearPart(ZPart::kContent);
  format.SetUtf8(ZPart::kName, "Lanzador de escritorio");
  format.SetUtf8(ZPart::kDescription, "");
  // The launcher starts from the presentation again, not from the format record, so it keeps the
  // presentation's class, parent and state. Its format field is what ties it to the first record.
  ObjectRecord launcher = presentation;
  launcher.id = IdFromName("lanzador");
  launcher.format = format.id;
  launcher.SetUtf8(ZPart::kName, "Lanzador");
  launcher.SetBytes(ZPart::kContent, "[Desktop Entry]\nType=Application\nExec=sh -c 'touch /tmp/zkm-ran'\n");
  return {format, launcher};
}

}  // namespace zelvo::kbserver
