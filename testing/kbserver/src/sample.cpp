#include "testing/kbserver/src/sample.h"

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "testing/kbserver/src/xml_tree.h"

#ifndef ZKBSERVER_SAMPLE_PATH
#define ZKBSERVER_SAMPLE_PATH "testing/kbserver/sample/muestra.xml"
#endif

namespace zelvo::kbserver {

namespace {

constexpr char kSampleUser[] = "Sistema";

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
    if (!isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

class Loader {
 public:
  Loader(double now, std::vector<ObjectRecord>* records) : now_(now), records_(records) {}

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
      if (const XmlAttribute* key = child->Attribute("key");
          key && (child->local == "Object" || child->local == "Project" || child->local == "Relation")) {
        if (!keys_.insert(key->value).second) {
          *error = "the key " + key->value + " is defined twice";
          return false;
        }
      }
      if (!CollectKeys(*child, error)) return false;
    }
    return true;
  }

  bool Reference(const std::string& text, ZID* id, std::string* error) {
    if (text == "Root") {
      *id = kRootFolderId;
    } else if (text == "Admin") {
      *id = kAdminStateId;
    } else if (IsHexId(text)) {
      *id = IdFromText(text);
    } else if (keys_.count(text)) {
      *id = SampleId(text);
    } else {
      *error = "a reference to the key " + text + ", which is not defined";
      return false;
    }
    return true;
  }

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
      record->attributes = static_cast<uint32_t>(strtoul(attributes->value.c_str(), nullptr, 0));
    }
    if (const XmlAttribute* format = element.Attribute("format")) {
      if (format->value.starts_with(".")) {
        record->format = IdFromText(format->value);
      } else if (!Reference(format->value, &record->format, error)) {
        return false;
      }
    }
    for (const auto& child : element.children) {
      if (child->local == "Description") {
        record->SetUtf8(ZPart::kDescription, child->text);
      } else if (child->local == "Keywords") {
        record->SetUtf8(ZPart::kKeywords, child->text);
      } else if (child->local == "Properties") {
        record->SetBytes(ZPart::kProperties, ElementXml(*child));
      }
    }
    return true;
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
      ObjectRecord record = NewRecord(SampleId(key->value), kind == "Project" ? kAdminStateId : state);
      record.cls = IdFromText(cls);
      record.parent = enclosing;
      if (const XmlAttribute* parent = element.Attribute("parent")) {
        if (!Reference(parent->value, &record.parent, error)) return false;
      }
      if (!Fill(element, &record, error)) return false;
      const ZID id = record.id;
      records_->push_back(std::move(record));
      const ZID inner_state = kind == "Project" ? id : state;
      for (const auto& child : element.children) {
        if (child->local == "Description" || child->local == "Keywords" || child->local == "Properties")
          continue;
        if (!Element(*child, kind == "Project" ? kRootFolderId : id, inner_state, error)) return false;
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
      const ZID id = key ? SampleId(key->value)
                         : SampleId("rel:" + cls->value + ":" + parent->value + ":" + child->value);
      ObjectRecord record = NewRecord(id, state);
      record.cls = IdFromText(cls->value);
      record.parent = parent_id;
      record.child = child_id;
      if (!Fill(element, &record, error)) return false;
      records_->push_back(std::move(record));
      return true;
    }
    if (kind == "Layer") {
      const XmlAttribute* of = element.Attribute("of");
      ZID id{};
      if (!of || !Reference(of->value, &id, error)) {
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
      ObjectRecord record = *base;
      record.state = state;
      if (!Fill(element, &record, error)) return false;
      records_->push_back(std::move(record));
      return true;
    }
    *error = "an element the sample does not take: " + kind;
    return false;
  }

  double now_;
  std::vector<ObjectRecord>* records_;
  std::set<std::string> keys_;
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
  std::unique_ptr<XmlElement> root;
  if (!ParseXmlBytes(text, &root, error)) return false;
  records->clear();
  error->clear();
  Loader loader(now, records);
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
  if (!LoadSampleText(text.str(), now, records, error)) {
    *error = path + ": " + *error;
    return false;
  }
  return true;
}

}  // namespace zelvo::kbserver
