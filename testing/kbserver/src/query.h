// The query documents the client sends (root element ZQL, conditions as Item trees) and the
// parameter lists (root element Parameters), read into plain structures, and written back
// for the queries the server hands out with diagrams.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "interfaces/zcommon/zcommon_types.h"
#include "testing/kbserver/src/xml_tree.h"

namespace zelvo::kbserver {

enum QueryOperator : int {
  kOpLess = 1,
  kOpGreater = 2,
  kOpNotEqual = 3,
  kOpEqual = 4,
  kOpLessEqual = 5,
  kOpGreaterEqual = 6,
  kOpAnd = 8,
  kOpOr = 9,
  kOpContains = 16,
  kOpLike = 32,
  kOpIn = 64,
  kOpIsChildOf = 128,
  kOpIsChildLevel1Of = 129,
  kOpIsChildLevel6Of = 134,
  kOpNotContains = -17,
  kOpAndNot = -9,
  kOpOrNot = -10,
  kOpNotIn = -65,
};

/// The operator of a word ("=", "<>", "AND NOT", "IS CHILD LEVEL2 OF", ...; letter case
/// ignored). False for a word that names no operator.
bool OperatorFromWord(std::string_view word, int* op);
/// The word written for an operator; "#!op!#" for a code without one.
const char* OperatorWord(int op);

struct Query;
struct Condition;

/// One operand of a condition: a text (a field name or a value), a nested condition, or a
/// nested query.
struct Operand {
  enum class Kind { kEmpty, kText, kCondition, kQuery };
  Kind kind = Kind::kEmpty;
  std::string text;
  std::shared_ptr<Condition> condition;
  std::shared_ptr<Query> query;

  static Operand Text(std::string text);
  static Operand Of(std::shared_ptr<Condition> condition);
};

struct Condition {
  int op = kOpEqual;
  Operand left;
  Operand right;
};

/// [field op value]
std::shared_ptr<Condition> Leaf(std::string field, int op, std::string value);
/// (a op b) for AND, OR and their negated forms.
std::shared_ptr<Condition> Join(std::shared_ptr<Condition> a, int op, std::shared_ptr<Condition> b);

struct OrderEntry {
  uint32_t mask = 0;
  bool ascending = true;
};

enum ParameterDirection : int { kDirInput = 1, kDirOutput = 2, kDirBoth = 3 };

struct Parameter {
  std::string name;
  int direction = kDirInput;
  uint32_t attributes = 0;
  std::optional<std::string> value;
};

struct Query {
  std::string name;
  int loop = 1;
  int from = 0;
  int to = -1;
  uint32_t access_check = 0;
  uint32_t fields = ZMASK_ALL_REQUIRED;
  /// The parent restriction: an identifier text or the name of a parameter.
  std::optional<std::string> parent;
  int parent_deep = -1;
  std::shared_ptr<Condition> where;
  /// The full-text part: words (with the fields to look in), a condition, or a query.
  bool has_full_text = false;
  uint32_t full_text_fields = 0;
  std::string full_text;
  std::shared_ptr<Condition> full_text_condition;
  std::shared_ptr<Query> full_text_query;
  std::vector<OrderEntry> order;
  std::optional<Parameter> result;
  std::shared_ptr<Query> sub;
};

/// Reads a query document (its root element ZQL). False with *error for an element the
/// reader does not take, an operator word that names nothing, numbers that do not read, a
/// third operand, or nesting beyond kMaxQueryNesting.
bool ReadQuery(const XmlElement& zql, Query* query, std::string* error);
bool ReadQueryText(std::string_view text, Query* query, std::string* error);
/// Reads a condition document (its root element Item).
bool ReadConditionText(std::string_view text, std::shared_ptr<Condition>* condition, std::string* error);
/// Reads every Parameter element of a document, wherever it stands; a later parameter of a
/// name replaces an earlier one. False for a Parameter element without a name.
bool ReadParametersText(std::string_view text, std::vector<Parameter>* parameters, std::string* error);
/// Reads a property document (root element Properties, Property elements with name and
/// value). Nested bags are skipped. Names keep their letter case.
bool ReadPropertiesText(std::string_view text, std::vector<std::pair<std::string, std::string>>* properties,
                        std::string* error);

/// The query document of a query, without declaration, in the form the client writes.
std::string WriteQuery(const Query& query);
std::string WriteCondition(const Condition& condition);
std::string WriteParameters(const std::vector<Parameter>& parameters);

/// Deepest nesting of conditions and queries read.
constexpr int kMaxQueryNesting = 100;

/// The field names of a mask joined with ", " ("*" for all bits); empty when none is named.
std::string MaskText(uint32_t mask);
/// The bits of a list of field names.
uint32_t MaskFromText(std::string_view text);
/// The bits of a list of access names.
uint32_t AccessFromText(std::string_view text);

/// Reads an order text: entries at "," and ";", each names with " ASC" or " DESC".
std::vector<OrderEntry> ReadOrderText(std::string_view text);

}  // namespace zelvo::kbserver
