/*
 * Turns query XML into Query, Condition and Parameter trees and writes such trees back as XML. The
 * public readers parse text and hand the root element to recursive ones: ReadQueryAt,
 * ReadQueryChild and ReadCondition call each other for nested queries and conditions and pass on
 * one depth count. A reader that fails returns false, with a message in error. WriteQuery and
 * WriteCondition walk the same trees and leave out attributes whose values the reader gets without
 * them. Field masks and access values are converted by shared functions that work on UTF-16 text.
 */
#include "testing/kbserver/src/query.h"

#include <algorithm>
#include <charconv>

#include "common/shared/zshared.h"
#include "platform/sys/text.h"

namespace zelvo::kbserver {

namespace {

// Pairs one spelling with its operator code; two spellings may share a code, as those of not-equal
// do.
struct Word {
  const char* text;
  int op;
};

// The order in which words are tried when read: the first word that the text is the
// beginning of wins, as the client's reader does it.
constexpr Word kReadWords[] = {
    {"=", kOpEqual},
    {"<", kOpLess},
    {">", kOpGreater},
    {"<=", kOpLessEqual},
    {">=", kOpGreaterEqual},
    {"!=", kOpNotEqual},
    {"<>", kOpNotEqual},
    {"LIKE", kOpLike},
    {"CONTAINS", kOpContains},
    {"NOT CONTAINS", kOpNotContains},
    {"AND", kOpAnd},
    {"OR", kOpOr},
    {"AND NOT", kOpAndNot},
    {"OR NOT", kOpOrNot},
    {"IN", kOpIn},
    {"NOT IN", kOpNotIn},
    {"IS CHILD OF", 128},
    {"IS CHILD LEVEL1 OF", 129},
    {"IS CHILD LEVEL2 OF", 130},
    {"IS CHILD LEVEL3 OF", 131},
    {"IS CHILD LEVEL4 OF", 132},
    {"IS CHILD LEVEL5 OF", 133},
    {"IS CHILD LEVEL6 OF", 134},
};

// Reads a whole decimal number with spaces allowed around it. "12x" puts 12 in value and yet
// returns false, so value counts only when the result is true. A number too large for an int is
// refused as well.
bool ReadInt(std::string_view text, int* value) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  // from_chars takes a leading minus but no plus, so " +7 " is cut down to "7" first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return ec == std::errc() && end == text.data() + text.size();
}

// A missing attribute is a success that leaves value alone, so the caller must have set the
// default beforehand. One that is present but empty fails, since ReadInt finds no digits in it.
bool ReadIntAttribute(const XmlElement& element, std::string_view name, int* value, std::string* error) {
  const XmlAttribute* attribute = element.Attribute(name);
  if (!attribute) return true;
  if (!ReadInt(attribute->value, value)) {
    *error = "the attribute " + std::string(name) + " is no number: " + attribute->value;
    return false;
  }
  return true;
}

// Conditions can hold queries and queries hold conditions, so both readers are declared before
// either is defined.
bool ReadCondition(const XmlElement& item, int depth, Condition* condition, std::string* error);
bool ReadQueryAt(const XmlElement& zql, int depth, Query* query, std::string* error);

// An empty value, direction or attributes counts as missing, and the parameter keeps what it was
// constructed with. Only name has to be present.
bool ReadParameterElement(const XmlElement& element, Parameter* parameter, std::string* error) {
  const XmlAttribute* name = element.Attribute("name");
  if (!name) {
    *error = "a Parameter element without name";
    return false;
  }
  parameter->name = name->value;
  if (const XmlAttribute* value = element.Attribute("value"); value && !value->value.empty()) {
    parameter->value = value->value;
  }
  if (const XmlAttribute* direction = element.Attribute("direction");
      direction && !direction->value.empty()) {
    // A word other than "out" or "both" reads as input and is not an error.
    parameter->direction = EqualsNoCase(direction->value, "out")    ? kDirOutput
                           : EqualsNoCase(direction->value, "both") ? kDirBoth
                                                                    : kDirInput;
  }
  if (const XmlAttribute* attributes = element.Attribute("attributes");
      attributes && !attributes->value.empty()) {
    parameter->attributes = MaskFromText(attributes->value);
  }
  return true;
}

// Fills left, then right, and tells through placed whether there was room; the return value is
// always true. With both sides taken the operand is dropped: ReadCondition fails on a third Item
// but lets a third Value go.
bool PutOperand(Operand operand, Condition* condition, bool* placed) {
  if (condition->left.kind == Operand::Kind::kEmpty) {
    condition->left = std::move(operand);
    *placed = true;
  } else if (condition->right.kind == Operand::Kind::kEmpty) {
    condition->right = std::move(operand);
    *placed = true;
  } else {
    *placed = false;
  }
  return true;
}

// Reads one Item: its operator, then its children as operands in document order. Children with
// names other than Value, Item and ZQL are ignored, and fewer than two operands are accepted, so
// code that uses a Condition must expect empty sides.
bool ReadCondition(const XmlElement& item, int depth, Condition* condition, std::string* error) {
  // Nested Item and ZQL elements add to the same count, so mixing the two kinds gains no extra
  // levels.
  if (depth > kMaxQueryNesting) {
    *error = "conditions nested too deeply";
    return false;
  }
  const XmlAttribute* op = item.Attribute("op");
  if (!op) {
    *error = "an Item element without op";
    return false;
  }
  if (!OperatorFromWord(op->value, &condition->op)) {
    *error = "an operator that names nothing: " + op->value;
    return false;
  }
  for (const auto& child : item.children) {
    bool placed = false;
    if (EqualsNoCase(child->local, "Value")) {
      PutOperand(Operand::Text(child->text), condition, &placed);
    } else if (EqualsNoCase(child->local, "Item")) {
      auto nested = std::make_shared<Condition>();
      if (!ReadCondition(*child, depth + 1, nested.get(), error)) return false;
      PutOperand(Operand::Of(std::move(nested)), condition, &placed);
      if (!placed) {
        *error = "a condition with a third operand";
        return false;
      }
    } else if (EqualsNoCase(child->local, "ZQL")) {
      // The field has to come first: a Value followed by a ZQL reads as field, operator and
      // subquery, while a ZQL ahead of the Value finds left still empty and fails.
      if (condition->left.kind != Operand::Kind::kText) {
        *error = "a nested ZQL element in a condition whose left operand names no field";
        return false;
      }
      auto nested = std::make_shared<Query>();
      if (!ReadQueryAt(*child, depth + 1, nested.get(), error)) return false;
      // The subquery takes the right side even when an operand already stands there; resetting it
      // first leaves no old text or condition beside the query.
      condition->right = Operand{};
      condition->right.kind = Operand::Kind::kQuery;
      condition->right.query = std::move(nested);
    }
  }
  return true;
}

// The elements of the query level, which the client's reader takes inside Where as well as
// directly under ZQL.
bool ReadQueryChild(const XmlElement& element, int depth, Query* query, std::string* error) {
  // A later Parent, or a later Select or Order with fields, replaces the earlier one. Item,
  // FullText, Parameter and ZQL work the other way: the first is kept and later ones are skipped
  // unread, so a mistake inside those is not reported.
  const std::string& name = element.local;
  if (EqualsNoCase(name, "Select")) {
    if (const XmlAttribute* fields = element.Attribute("fields")) query->fields = MaskFromText(fields->value);
  } else if (EqualsNoCase(name, "Where")) {
    for (const auto& child : element.children) {
      if (!ReadQueryChild(*child, depth, query, error)) return false;
    }
  } else if (EqualsNoCase(name, "Parent")) {
    // Set before the attribute is read, so that a Parent without deep gets -1 even after an
    // earlier Parent gave a depth. WriteQuery leaves out negative depths to match.
    query->parent_deep = -1;
    if (!ReadIntAttribute(element, "deep", &query->parent_deep, error)) return false;
    query->parent = element.text;
  } else if (EqualsNoCase(name, "Item")) {
    // Only the first condition is the query's; the client writes no second one.
    if (!query->where) {
      auto condition = std::make_shared<Condition>();
      if (!ReadCondition(element, depth + 1, condition.get(), error)) return false;
      query->where = std::move(condition);
    }
  } else if (EqualsNoCase(name, "FullText")) {
    if (!query->has_full_text) {
      query->has_full_text = true;
      if (const XmlAttribute* fields = element.Attribute("fields")) {
        query->full_text_fields = MaskFromText(fields->value);
      }
      // The element's own text is stored in every case, even beside a nested Item or ZQL. An Item
      // goes before a ZQL, and WriteQuery picks in the same order: condition, query, then text.
      query->full_text = element.text;
      if (const XmlElement* item = element.Child("Item", true)) {
        auto condition = std::make_shared<Condition>();
        if (!ReadCondition(*item, depth + 1, condition.get(), error)) return false;
        query->full_text_condition = std::move(condition);
      } else if (const XmlElement* zql = element.Child("ZQL", true)) {
        auto nested = std::make_shared<Query>();
        if (!ReadQueryAt(*zql, depth + 1, nested.get(), error)) return false;
        query->full_text_query = std::move(nested);
      }
    }
  } else if (EqualsNoCase(name, "Order")) {
    if (const XmlAttribute* fields = element.Attribute("fields")) query->order = ReadOrderText(fields->value);
  } else if (EqualsNoCase(name, "Parameter")) {
    if (!query->result) {
      Parameter parameter;
      if (!ReadParameterElement(element, &parameter, error)) return false;
      query->result = std::move(parameter);
    }
  } else if (EqualsNoCase(name, "ZQL")) {
    if (!query->sub) {
      auto nested = std::make_shared<Query>();
      if (!ReadQueryAt(element, depth + 1, nested.get(), error)) return false;
      query->sub = std::move(nested);
    }
  } else {
    *error = "an element the query does not take: " + name;
    return false;
  }
  return true;
}

// Reads one ZQL element at the given nesting level. The query passed in should be new: the tests
// for a first Item, FullText, Parameter or ZQL take whatever it already holds as read.
bool ReadQueryAt(const XmlElement& zql, int depth, Query* query, std::string* error) {
  if (depth > kMaxQueryNesting) {
    *error = "queries nested too deeply";
    return false;
  }
  if (!EqualsNoCase(zql.local, "ZQL")) {
    *error = "the query's root element is " + zql.local + ", not ZQL";
    return false;
  }
  query->name = zql.AttributeOr("name", "");
  // Reading stops at the first malformed number, so error names that attribute.
  if (!ReadIntAttribute(zql, "loop", &query->loop, error) ||
      !ReadIntAttribute(zql, "from", &query->from, error) ||
      !ReadIntAttribute(zql, "to", &query->to, error)) {
    return false;
  }
  if (const XmlAttribute* access = zql.Attribute("accesscheck"))
    query->access_check = AccessFromText(access->value);
  for (const auto& child : zql.children) {
    if (!ReadQueryChild(*child, depth, query, error)) return false;
  }
  return true;
}

// Gathers Parameter elements at any depth, an outer one before those inside it. A name met again
// replaces its entry in place: A, B, A gives A, B, with A as last read. The whole walk shares ok;
// once it is false the remaining calls return at once and error keeps its message.
void CollectParameters(const XmlElement& element, std::vector<Parameter>* parameters, bool* ok,
                       std::string* error) {
  if (!*ok) return;
  if (EqualsNoCase(element.local, "Parameter")) {
    Parameter parameter;
    if (!ReadParameterElement(element, &parameter, error)) {
      *ok = false;
      return;
    }
    auto same = std::find_if(parameters->begin(), parameters->end(),
                             [&](const Parameter& p) { return p.name == parameter.name; });
    if (same != parameters->end()) {
      *same = std::move(parameter);
    } else {
      parameters->push_back(std::move(parameter));
    }
  }
  for (const auto& child : element.children) CollectParameters(*child, parameters, ok, error);
}

// The leading space lets calls follow the element name, or one another, without a separator.
void WriteAttribute(std::string* out, std::string_view name, std::string_view value) {
  *out += ' ';
  *out += name;
  *out += "=\"";
  *out += XmlEscape(value, true);
  *out += '"';
}

// An empty operand writes nothing, and neither does a condition or query operand with a null
// pointer. Text is escaped here, while nested conditions and queries come back as finished XML and
// must not be escaped again.
void WriteOperand(std::string* out, const Operand& operand) {
  switch (operand.kind) {
    case Operand::Kind::kEmpty:
      return;
    case Operand::Kind::kText:
      *out += "<Value>" + XmlEscape(operand.text) + "</Value>";
      return;
    case Operand::Kind::kCondition:
      if (operand.condition) *out += WriteCondition(*operand.condition);
      return;
    case Operand::Kind::kQuery:
      if (operand.query) *out += WriteQuery(*operand.query);
      return;
  }
}

// The direction is always written, and a code other than output or both goes out as "in". Name and
// attributes are left out when empty, and value when it is not set.
void WriteParameter(std::string* out, const Parameter& parameter) {
  *out += "<Parameter";
  if (!parameter.name.empty()) WriteAttribute(out, "name", parameter.name);
  WriteAttribute(out, "direction",
                 parameter.direction == kDirOutput ? "out"
                 : parameter.direction == kDirBoth ? "both"
                                                   : "in");
  std::string attributes = MaskText(parameter.attributes);
  if (!attributes.empty()) WriteAttribute(out, "attributes", attributes);
  if (parameter.value) WriteAttribute(out, "value", *parameter.value);
  *out += "/>";
}

// Produces text in the form that ReadOrderText takes, such as "A ASC, B DESC".
std::string OrderText(const std::vector<OrderEntry>& order) {
  std::string text;
  for (const OrderEntry& entry : order) {
    std::string names = MaskText(entry.mask);
    if (names.empty()) continue;
    // Testing the text and not the position in the list keeps a skipped first entry from leaving a
    // comma at the front.
    if (!text.empty()) text += ", ";
    text += names + (entry.ascending ? " ASC" : " DESC");
  }
  return text;
}

}  // namespace

// Accepts a whole table word or just its beginning, so the table's order settles abbreviations:
// "NOT" gives NOT CONTAINS, which stands before NOT IN, and "NOT I" gives NOT IN. A word longer
// than an entry cannot match it, which keeps "<=" from being taken for "<". An empty word matches
// the first entry and reads as "=".
bool OperatorFromWord(std::string_view word, int* op) {
  for (const Word& candidate : kReadWords) {
    std::string_view text = candidate.text;
    if (word.size() <= text.size() && EqualsNoCase(text.substr(0, word.size()), word)) {
      *op = candidate.op;
      return true;
    }
  }
  return false;
}

// The writing side of kReadWords: a new operator needs a line in both. Not-equal, which can be
// read in two spellings, is written as "!=".
const char* OperatorWord(int op) {
  switch (op) {
    case kOpLess:
      return "<";
    case kOpGreater:
      return ">";
    case kOpNotEqual:
      return "!=";
    case kOpEqual:
      return "=";
    case kOpLessEqual:
      return "<=";
    case kOpGreaterEqual:
      return ">=";
    case kOpAnd:
      return "AND";
    case kOpOr:
      return "OR";
    case kOpContains:
      return "CONTAINS";
    case kOpLike:
      return "LIKE";
    case kOpIn:
      return "IN";
    case 128:
      return "IS CHILD OF";
    case 129:
      return "IS CHILD LEVEL1 OF";
    case 130:
      return "IS CHILD LEVEL2 OF";
    case 131:
      return "IS CHILD LEVEL3 OF";
    case 132:
      return "IS CHILD LEVEL4 OF";
    case 133:
      return "IS CHILD LEVEL5 OF";
    case 134:
      return "IS CHILD LEVEL6 OF";
    case kOpNotIn:
      return "NOT IN";
    case kOpNotContains:
      return "NOT CONTAINS";
    case kOpOrNot:
      return "OR NOT";
    case kOpAndNot:
      return "AND NOT";
    default:
      // No word in kReadWords begins like this, so a condition written with an unknown code is
      // refused when it is read back.
      return "#!op!#";
  }
}

// The kind is set even for empty text, so an empty Value element still takes up a side in
// PutOperand.
Operand Operand::Text(std::string text) {
  Operand operand;
  operand.kind = Kind::kText;
  operand.text = std::move(text);
  return operand;
}

// The condition is shared, not copied: a later change to it shows in every tree that holds it.
Operand Operand::Of(std::shared_ptr<Condition> condition) {
  Operand operand;
  operand.kind = Kind::kCondition;
  operand.condition = std::move(condition);
  return operand;
}

// Builds the same shape that ReadCondition gives an Item with two Value children, the field on the
// left.
std::shared_ptr<Condition> Leaf(std::string field, int op, std::string value) {
  auto condition = std::make_shared<Condition>();
  condition->op = op;
  condition->left = Operand::Text(std::move(field));
  condition->right = Operand::Text(std::move(value));
  return condition;
}

// Both sides become nested conditions. A null side still counts as a condition operand, but
// WriteOperand writes nothing for it.
std::shared_ptr<Condition> Join(std::shared_ptr<Condition> a, int op, std::shared_ptr<Condition> b) {
  auto condition = std::make_shared<Condition>();
  condition->op = op;
  condition->left = Operand::Of(std::move(a));
  condition->right = Operand::Of(std::move(b));
  return condition;
}

// Counting starts at 0 for the root, so the query's own condition is level 1 and an Item inside
// that is level 2.
bool ReadQuery(const XmlElement& zql, Query* query, std::string* error) {
  return ReadQueryAt(zql, 0, query, error);
}

bool ReadQueryText(std::string_view text, Query* query, std::string* error) {
  std::unique_ptr<XmlElement> root;
  if (!ParseXmlText(text, &root, error)) return false;
  return ReadQuery(*root, query, error);
}

// Works on a Condition of its own and hands it over only once the whole tree has been read, so a
// failure leaves the caller's pointer as it was.
bool ReadConditionText(std::string_view text, std::shared_ptr<Condition>* condition, std::string* error) {
  std::unique_ptr<XmlElement> root;
  if (!ParseXmlText(text, &root, error)) return false;
  if (!EqualsNoCase(root->local, "Item")) {
    *error = "the condition's root element is " + root->local + ", not Item";
    return false;
  }
  auto read = std::make_shared<Condition>();
  if (!ReadCondition(*root, 0, read.get(), error)) return false;
  *condition = std::move(read);
  return true;
}

// The root's name is not checked, so the parameters inside a query are found as well as those of a
// plain list. They are merged by name into what the vector already holds.
bool ReadParametersText(std::string_view text, std::vector<Parameter>* parameters, std::string* error) {
  std::unique_ptr<XmlElement> root;
  if (!ParseXmlText(text, &root, error)) return false;
  bool ok = true;
  CollectParameters(*root, parameters, &ok, error);
  return ok;
}

// Appends pairs in document order, repeated names included. When a Property without a name ends
// the reading, the pairs added before it stay in the list.
bool ReadPropertiesText(std::string_view text, std::vector<std::pair<std::string, std::string>>* properties,
                        std::string* error) {
  std::unique_ptr<XmlElement> root;
  if (!ParseXmlText(text, &root, error)) return false;
  if (!EqualsNoCase(root->local, "Properties")) {
    *error = "the property list's root element is " + root->local + ", not Properties";
    return false;
  }
  for (const auto& child : root->children) {
    if (!EqualsNoCase(child->local, "Property")) continue;
    const XmlAttribute* name = child->Attribute("name");
    const XmlAttribute* value = child->Attribute("value");
    if (!name || name->value.empty()) {
      *error = "a Property element without name";
      return false;
    }
    // A Property without a value attribute is passed over, while one with an empty value is kept.
    if (value) properties->emplace_back(name->value, value->value);
  }
  return true;
}

std::string WriteCondition(const Condition& condition) {
  std::string out = "<Item";
  WriteAttribute(&out, "op", OperatorWord(condition.op));
  out += ">";
  // Left goes before right because ReadCondition tells the sides apart by their order alone.
  WriteOperand(&out, condition.left);
  WriteOperand(&out, condition.right);
  out += "</Item>";
  return out;
}

std::string WriteQuery(const Query& query) {
  std::string out = "<ZQL";
  if (!query.name.empty()) WriteAttribute(&out, "name", query.name);
  // The values left out here, 1, 0 and -1, must be those a new Query starts with, because the
  // reader does not touch a field whose attribute is missing.
  if (query.loop != 1) WriteAttribute(&out, "loop", std::to_string(query.loop));
  if (query.from != 0) WriteAttribute(&out, "from", std::to_string(query.from));
  if (query.to != -1) WriteAttribute(&out, "to", std::to_string(query.to));
  if (query.access_check) {
    Bstr access;
    // An access value that cannot be put into words loses its attribute, and the rest of the query
    // is still written.
    if (SUCCEEDED(ZAccessToText(query.access_check, access.Out())) && access.Get()) {
      WriteAttribute(&out, "accesscheck", Utf16ToUtf8(access.Get()));
    }
  }
  out += ">";
  out += "<Select";
  std::string fields = MaskText(query.fields);
  // The mask is tested too, so a zero mask gives a Select without fields whatever text MaskText
  // has for it.
  if (query.fields && !fields.empty()) WriteAttribute(&out, "fields", fields);
  out += "/><Where>";
  if (query.parent && !query.parent->empty()) {
    out += "<Parent";
    if (query.parent_deep >= 0) WriteAttribute(&out, "deep", std::to_string(query.parent_deep));
    out += ">" + XmlEscape(*query.parent) + "</Parent>";
  }
  if (query.where) out += WriteCondition(*query.where);
  if (query.has_full_text) {
    out += "<FullText";
    std::string full_text_fields = MaskText(query.full_text_fields);
    if (query.full_text_fields && !full_text_fields.empty()) WriteAttribute(&out, "fields", full_text_fields);
    out += ">";
    if (query.full_text_condition) {
      out += WriteCondition(*query.full_text_condition);
    } else if (query.full_text_query) {
      out += WriteQuery(*query.full_text_query);
    } else {
      out += XmlEscape(query.full_text);
    }
    out += "</FullText>";
  }
  out += "</Where>";
  std::string order = OrderText(query.order);
  if (!order.empty()) {
    out += "<Order";
    WriteAttribute(&out, "fields", order);
    out += "/>";
  }
  if (query.result) WriteParameter(&out, *query.result);
  if (query.sub) out += WriteQuery(*query.sub);
  out += "</ZQL>";
  return out;
}

std::string WriteParameters(const std::vector<Parameter>& parameters) {
  // Sorting pointers leaves the caller's vector in its order and copies no parameter. As long as
  // the names differ, the same parameters give the same text in whatever order they come.
  std::vector<const Parameter*> sorted;
  for (const Parameter& parameter : parameters) sorted.push_back(&parameter);
  std::sort(sorted.begin(), sorted.end(),
            [](const Parameter* a, const Parameter* b) { return a->name < b->name; });
  std::string out = "<Parameters>";
  for (const Parameter* parameter : sorted) WriteParameter(&out, *parameter);
  out += "</Parameters>";
  return out;
}

// Gives an empty string when the conversion fails as well as when it yields no text; the writers
// here take that as nothing to write.
std::string MaskText(uint32_t mask) {
  Bstr text;
  if (FAILED(ZMaskToText(mask, text.Out())) || !text.Get()) return {};
  return Utf16ToUtf8(text.Get());
}

uint32_t MaskFromText(std::string_view text) {
  // The converted text needs a name of its own, since the call below gets only a pointer into it.
  std::u16string wide = Utf8ToUtf16(text);
  return ZMaskFromText(wide.c_str());
}

uint32_t AccessFromText(std::string_view text) {
  std::u16string wide = Utf8ToUtf16(text);
  return ZAccessFromText(wide.c_str());
}

// Splits at commas and semicolons, ascending being the default: with fields A and B, "A DESC; B"
// gives A descending, then B ascending. In "A,,B" the empty middle entry is dropped.
std::vector<OrderEntry> ReadOrderText(std::string_view text) {
  std::vector<OrderEntry> order;
  size_t start = 0;
  while (start < text.size()) {
    // The first character always belongs to the first entry, as the client reads it.
    size_t end = text.find_first_of(",;", start == 0 ? 1 : start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view entry = text.substr(start, end - start);
    start = end + 1;
    while (!entry.empty() && entry.front() == ' ') entry.remove_prefix(1);
    if (entry.empty()) continue;
    bool ascending = true;
    // The suffixes include their space, so a field name that merely ends in those letters is not
    // cut.
    auto ends_with = [&](std::string_view suffix) {
      return entry.size() > 4 && entry.size() >= suffix.size() &&
             EqualsNoCase(entry.substr(entry.size() - suffix.size()), suffix);
    };
    if (ends_with(" ASC")) {
      entry.remove_suffix(4);
    } else if (ends_with(" DESC")) {
      entry.remove_suffix(5);
      ascending = false;
    }
    const uint32_t mask = MaskFromText(entry);
    // An entry that yields no field is left out without an error, and the others keep their order.
    if (mask) order.push_back({mask, ascending});
  }
  return order;
}

}  // namespace zelvo::kbserver
