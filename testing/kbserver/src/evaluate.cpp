/*
 * Runs parsed queries over the objects a StateView shows and tells whether a single object
 * satisfies a condition. Run has Collect gather matching objects level by level, then sorts them
 * and cuts out the requested range. Collect narrows the objects through Candidates where it can
 * and puts each through MatchesQuery, which hands condition trees to Eval, EvalOperand and
 * EvalLeaf; nested queries come back into Collect through QueryIds. These methods share frontier_,
 * which changes what Parent and Child are compared with after the first level, and caches of
 * values already read. Their bool return means that evaluation succeeded; the match itself goes
 * out through result.
 */
#include "testing/kbserver/src/evaluate.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <unordered_set>

#include "testing/kbserver/src/text_match.h"

namespace zelvo::kbserver {

namespace {

// Decides which getter reads a field and which operators and value syntax EvalLeaf accepts for it.
enum class FieldKind { kId, kText, kDate, kNumber };

struct Field {
  const char* name;
  FieldKind kind;
  // The record bit of the field, which also selects it in an order entry. It is 0 for Status, so
  // Status cannot be sorted by, and EvalLeaf recognises Status by that 0.
  uint32_t mask;
};

// The position in this table matters for sorting: when one order entry has several bits set, Run
// compares those fields in table order, so Id comes before Name whatever the query wrote.
constexpr Field kFields[] = {
    {"Id", FieldKind::kId, ZMASK_ID},
    {"State", FieldKind::kId, ZMASK_STATE},
    {"Parent", FieldKind::kId, ZMASK_PARENT},
    {"Child", FieldKind::kId, ZMASK_CHILD},
    {"Class", FieldKind::kId, ZMASK_CLASS},
    {"Format", FieldKind::kId, ZMASK_FORMAT},
    {"LockState", FieldKind::kId, ZMASK_LOCKSTATE},
    {"Name", FieldKind::kText, ZMASK_NAME},
    {"Description", FieldKind::kText, ZMASK_DESCRIPTION},
    {"Keywords", FieldKind::kText, ZMASK_KEYWORDS},
    {"CreateUser", FieldKind::kText, ZMASK_CREATEUSER},
    {"UpdateUser", FieldKind::kText, ZMASK_UPDATEUSER},
    {"DeleteUser", FieldKind::kText, ZMASK_DELETEUSER},
    {"CreateDate", FieldKind::kDate, ZMASK_CREATEDATE},
    {"UpdateDate", FieldKind::kDate, ZMASK_UPDATEDATE},
    {"DeleteDate", FieldKind::kDate, ZMASK_DELETEDATE},
    {"BeginDate", FieldKind::kDate, ZMASK_BEGINDATE},
    {"EndDate", FieldKind::kDate, ZMASK_ENDDATE},
    {"Attributes", FieldKind::kNumber, ZMASK_ATTRIBUTES},
    {"Status", FieldKind::kNumber, 0},
};

// Bounds the recursion through conditions and nested queries. The depth is handed on from one to
// the other, so a condition inside a query inside a condition counts towards the same limit.
constexpr int kMaxDepth = 200;
// A backstop for queries with a negative loop, which otherwise end when a level brings no new
// identifiers.
constexpr int kMaxLevels = 100000;

// Ignores case and one '%' at either end, so "%Name%", "%name" and "Name" give the same field.
// Null means that the name is unknown, which EvalLeaf turns into an error.
const Field* FindField(std::string_view name) {
  if (!name.empty() && name.front() == '%') name.remove_prefix(1);
  if (!name.empty() && name.back() == '%') name.remove_suffix(1);
  for (const Field& field : kFields) {
    if (EqualsNoCase(field.name, name)) return &field;
  }
  return nullptr;
}

// Takes only masks of kId fields. The default branch stands for LockState, so a new identifier
// field needs its own case here or it would silently read the lock state.
ZID IdOf(const ObjectRecord& record, uint32_t mask) {
  switch (mask) {
    case ZMASK_ID:
      return record.id;
    case ZMASK_STATE:
      return record.state;
    case ZMASK_PARENT:
      return record.parent;
    case ZMASK_CHILD:
      return record.child;
    case ZMASK_CLASS:
      return record.cls;
    case ZMASK_FORMAT:
      return record.format;
    default:
      return record.lock_state;
  }
}

// A part the record's mask does not include reads as empty, so conditions and sorting treat an
// absent text like an empty one.
std::string TextOf(const ObjectRecord& record, uint32_t mask) {
  for (int i = 0; i < kZPartCount; ++i) {
    if (kPartBits[i] == mask)
      return (record.mask & mask) ? record.Utf8(static_cast<ZPart>(i)) : std::string();
  }
  return {};
}

// Takes only masks of kDate fields; the default branch stands for EndDate.
double DateOf(const ObjectRecord& record, uint32_t mask) {
  switch (mask) {
    case ZMASK_CREATEDATE:
      return record.create_date;
    case ZMASK_UPDATEDATE:
      return record.update_date;
    case ZMASK_DELETEDATE:
      return record.delete_date;
    case ZMASK_BEGINDATE:
      return record.begin_date;
    default:
      return record.end_date;
  }
}

bool IsComparison(int op) {
  return op >= kOpLess && op <= kOpGreaterEqual;
}

// Reads a comparison operator as a set of bits, one for each outcome it accepts. With order -1 the
// result depends on the kOpLess bit alone, so an operator with the less and equal bits holds for
// -1 and 0 but not for 1.
bool Compare(int op, int order) {
  return (order < 0 && (op & kOpLess)) || (order == 0 && (op & kOpEqual)) || (order > 0 && (op & kOpGreater));
}

// Orders by the bytes in memory, which is enough for a consistent sort but need not follow the
// order of the identifiers' text.
int CompareIds(const ZID& a, const ZID& b) {
  return memcmp(&a, &b, sizeof(ZID));
}

// Turns a child operator into the depth limit IsAncestor takes: kOpIsChildOf itself gives -1, the
// whole subtree, and the operator two places after it gives 2.
int ChildLevels(int op) {
  return op == kOpIsChildOf ? -1 : op - kOpIsChildOf;
}

// Looks for State as the left operand of a leaf anywhere in the condition tree. Nested queries are
// not entered, because Collect makes this test for each of them itself. Stopping at the depth
// limit with false does no harm to the result, as Eval reports an error for a tree that deep when
// it reaches it.
bool MentionsState(const Condition& condition, int depth) {
  if (depth > kMaxDepth) return false;
  for (const Operand* operand : {&condition.left, &condition.right}) {
    if (operand->kind == Operand::Kind::kCondition && operand->condition &&
        MentionsState(*operand->condition, depth + 1)) {
      return true;
    }
  }
  if (condition.left.kind != Operand::Kind::kText) return false;
  const Field* field = FindField(condition.left.text);
  return field && field->mask == ZMASK_STATE;
}

}  // namespace

// Splits at ';' and ',' and drops blanks around values and empty values: "a; b,,c" gives "a", "b"
// and "c". Only the space character is trimmed, and a value that itself holds a separator cannot
// be written in a list.
std::vector<std::string> SplitList(std::string_view text) {
  std::vector<std::string> values;
  size_t start = 0;
  // start may equal the size, after a trailing separator or for empty text; that round yields an
  // empty value, which is dropped, and then start passes the end.
  while (start <= text.size()) {
    size_t end = text.find_first_of(";,", start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view value = text.substr(start, end - start);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
    if (!value.empty()) values.emplace_back(value);
    start = end + 1;
  }
  return values;
}

// A runner remembers values and nested results under the addresses of the Condition and Query
// objects. Those must stay in place and unchanged, and the parameters must keep their values, for
// as long as the runner is used, or an old result would answer for a new condition.
QueryRunner::QueryRunner(const StateView& view, const std::vector<Parameter>& parameters, ValueLocale locale)
    : view_(view), parameters_(parameters), locale_(locale) {}

const Parameter* QueryRunner::FindParameter(const std::string& name) const {
  for (const Parameter& parameter : parameters_) {
    if (parameter.name == name) return &parameter;
  }
  return nullptr;
}

bool QueryRunner::Matches(const Condition& condition, const Visible& object, bool* result,
                          std::string* error) {
  return Eval(condition, object, 0, result, error);
}

// total counts the matches before the range is cut, so a caller that pages can tell how many there
// are. On failure neither rows nor total is written.
bool QueryRunner::Run(const Query& query, std::vector<const Visible*>* rows, size_t* total,
                      std::string* error) {
  std::vector<const Visible*> found;
  if (!Collect(query, 0, &found, error)) return false;
  *total = found.size();
  if (!query.order.empty()) {
    auto less = [&](const Visible* a, const Visible* b) {
      for (const OrderEntry& entry : query.order) {
        for (const Field& field : kFields) {
          // One entry can name several fields; the first that differs decides, and only when all
          // are equal does the next entry count.
          if (!field.mask || !(entry.mask & field.mask)) continue;
          int order = 0;
          const ObjectRecord& x = a->record();
          const ObjectRecord& y = b->record();
          switch (field.kind) {
            case FieldKind::kId:
              order = CompareIds(IdOf(x, field.mask), IdOf(y, field.mask));
              break;
            case FieldKind::kText: {
              std::string tx = TextOf(x, field.mask), ty = TextOf(y, field.mask);
              std::string fx = FoldText(tx), fy = FoldText(ty);
              // Folded text decides first and the exact text breaks ties, so names that differ
              // only in what folding removes still get a fixed order.
              order = fx != fy ? (fx < fy ? -1 : 1) : (tx < ty ? -1 : tx > ty ? 1 : 0);
              break;
            }
            case FieldKind::kDate: {
              double dx = DateToLinear(DateOf(x, field.mask)), dy = DateToLinear(DateOf(y, field.mask));
              order = dx < dy ? -1 : dx > dy ? 1 : 0;
              break;
            }
            case FieldKind::kNumber:
              order = x.attributes < y.attributes ? -1 : x.attributes > y.attributes ? 1 : 0;
              break;
          }
          if (order != 0) return entry.ascending ? order < 0 : order > 0;
        }
      }
      return false;
    };
    // Stable, so objects equal in every order entry keep the order in which Collect found them.
    std::stable_sort(found.begin(), found.end(), less);
  }
  const size_t from = query.from > 0 ? static_cast<size_t>(query.from) : 0;
  size_t to = found.size();
  // Both ends are inclusive and count from 0, and a negative to means no upper end. With from 10,
  // to 19 and 15 matches, to becomes min(15, 20) = 15 and rows 10 to 14 go out. A from beyond the
  // end gives no rows.
  if (query.to >= 0) to = std::min(to, static_cast<size_t>(query.to) + 1);
  rows->clear();
  for (size_t i = from; i < to; ++i) rows->push_back(found[i]);
  return true;
}

namespace {

// The identifiers of a list; the null identifier for an empty one.
std::vector<ZID> IdValues(std::string_view value) {
  // The result has at least one element, so callers may use front() without a check.
  std::vector<ZID> values;
  for (const std::string& text : SplitList(value)) values.push_back(IdFromText(text));
  if (values.empty()) values.push_back(ZID{});
  return values;
}

}  // namespace

// True when candidates holds a sufficient set; false sends Collect to scan the whole view, and
// candidates may then be partly filled. Queries of more levels are refused because their later
// levels look for children of objects not known yet.
bool QueryRunner::Candidates(const Query& query, std::vector<const Visible*>* candidates) {
  // A query of one level whose condition requires Id or Parent to be one of a few values
  // needs only the objects those values name; every other condition is still checked on them.
  if (!query.where || (query.loop != 0 && query.loop != 1)) return false;
  std::vector<const Condition*> pending{query.where.get()};
  for (size_t walked = 0; !pending.empty() && walked < 1000; ++walked) {
    const Condition* condition = pending.back();
    pending.pop_back();
    // Only conditions that must hold can narrow the set: both sides of an "and", but just the left
    // of an "and not". An "or" is not entered, since an object may match through its other side.
    if (condition->op == kOpAnd || condition->op == kOpAndNot) {
      for (const Operand* operand : {&condition->left, &condition->right}) {
        if (operand == &condition->right && condition->op == kOpAndNot) break;
        if (operand->kind == Operand::Kind::kCondition && operand->condition)
          pending.push_back(operand->condition.get());
      }
      continue;
    }
    if ((condition->op != kOpEqual && condition->op != kOpIn) || condition->left.kind != Operand::Kind::kText ||
        condition->right.kind != Operand::Kind::kText) {
      continue;
    }
    const Field* field = FindField(condition->left.text);
    if (!field || (field->mask != ZMASK_ID && field->mask != ZMASK_PARENT)) continue;
    std::string value = condition->right.text;
    // Must resolve the value as EvalLeaf does: an input parameter without a value becomes empty
    // text and so the null identifier. If the two differed, matching objects would be missing from
    // the candidates.
    if (const Parameter* parameter = FindParameter(value)) {
      // A parameter without a value that goes out holds for every object.
      if (!parameter->value && parameter->direction != kDirInput) continue;
      value = parameter->value.value_or("");
    }
    // Guards against duplicates when the list repeats an identifier, as in "A;A".
    std::set<const StoredObject*> taken;
    candidates->clear();
    for (const ZID& id : IdValues(value)) {
      std::vector<const Visible*> named;
      if (field->mask == ZMASK_ID) {
        if (const Visible* visible = view_.Find(id)) named.push_back(visible);
      } else if (!view_.Children(id, &named)) {
        return false;
      }
      for (const Visible* visible : named) {
        if (taken.insert(visible->stored).second) candidates->push_back(visible);
      }
    }
    // The objects were gathered value by value; sorting keeps the result from depending on how the
    // list was written.
    std::sort(candidates->begin(), candidates->end(),
              [](const Visible* a, const Visible* b) { return DefaultOrderLess(*a, *b); });
    return true;
  }
  return false;
}

bool QueryRunner::Collect(const Query& query, int depth, std::vector<const Visible*>* found,
                          std::string* error) {
  if (depth > kMaxDepth) {
    *error = "queries nested too deeply";
    return false;
  }
  // A nested query can run in the middle of an outer query's level. It starts without a frontier,
  // so its first level compares with its own values, and the outer frontier is put back before
  // returning. Clearing it also makes nested results independent of the outer level, which lets
  // QueryIds keep them.
  const std::set<ZID, ZIdLess>* saved_frontier = frontier_;
  frontier_ = nullptr;
  // A query that looks at State may meet the other layers of an object too.
  std::vector<const Visible*> candidates;
  const bool mentions_state = query.where && MentionsState(*query.where, 0);
  // State queries skip the narrowing, because Candidates takes its objects from what the view
  // shows and the hidden layers are wanted as well.
  if (mentions_state || !Candidates(query, &candidates)) {
    candidates.clear();
    for (const Visible& object : view_.all()) candidates.push_back(&object);
  }
  if (mentions_state) {
    for (const Visible& object : view_.hidden()) candidates.push_back(&object);
  }
  std::unordered_set<const StoredObject*> seen;
  std::set<ZID, ZIdLess> frontier;
  // Identifiers that have been in a frontier once. They never enter another, so cycles of
  // relations come to an end.
  std::set<ZID, ZIdLess> used;
  bool ok = true;
  // Level 1 compares with the values written in the query; later levels put the frontier in their
  // place. For "Id = X or Parent = X" with loop 3, level 1 finds X and its children, level 2 the
  // grandchildren and level 3 the generation below. Loop 0 counts as 1, and a negative loop goes
  // on until nothing new turns up.
  for (int level = 1; ok && level < kMaxLevels; ++level) {
    std::vector<const Visible*> met;
    for (const Visible* object : candidates) {
      if (seen.count(object->stored)) continue;
      bool match = false;
      if (!MatchesQuery(query, *object, depth, &match, error)) {
        ok = false;
        break;
      }
      if (match) met.push_back(object);
    }
    if (!ok) break;
    // Matches are marked only after the whole level has been checked, so results come out level by
    // level and an object already found is not tested again.
    for (const Visible* object : met) {
      seen.insert(object->stored);
      found->push_back(object);
    }
    if (query.loop == 1 || query.loop == 0 || (query.loop > 0 && level >= query.loop)) break;
    std::set<ZID, ZIdLess> next;
    for (const Visible* object : met) {
      // A relation leads on to both its ends; an object leads on to what it contains, not back
      // up to the folder or process that holds it.
      const ObjectRecord& record = object->record();
      const bool relation = !InlineIsEqualZID_NULL(record.child);
      for (const ZID& id : {record.id, relation ? record.parent : ZID{}, record.child}) {
        if (!InlineIsEqualZID_NULL(id) && used.insert(id).second) next.insert(id);
      }
    }
    if (next.empty()) break;
    frontier = std::move(next);
    frontier_ = &frontier;
  }
  // Needed on the error path too: frontier_ may point at the local set, which ends with this call.
  frontier_ = saved_frontier;
  if (!ok) return false;
  // The sub-query adds its objects after the main ones, leaving out those already found. It does
  // not restrict them.
  if (query.sub) {
    std::vector<const Visible*> more;
    if (!Collect(*query.sub, depth + 1, &more, error)) return false;
    for (const Visible* object : more) {
      if (seen.insert(object->stored).second) found->push_back(object);
    }
  }
  return true;
}

// The condition, the parent and the full text must all hold. Returning true with result still
// false means that the object was checked and does not match.
bool QueryRunner::MatchesQuery(const Query& query, const Visible& object, int depth, bool* result,
                               std::string* error) {
  *result = false;
  if (query.where) {
    bool match = false;
    if (!Eval(*query.where, object, depth + 1, &match, error)) return false;
    if (!match) return true;
  }
  if (query.parent && !query.parent->empty()) {
    std::string text = *query.parent;
    if (const Parameter* parameter = FindParameter(text)) text = parameter->value.value_or("");
    // "deep" below 0 (not stated) covers the whole subtree, 0 the children, n the levels
    // down to the n-th.
    const int levels = query.parent_deep < 0 ? -1 : std::max(1, query.parent_deep);
    bool under = false;
    for (const std::string& value : SplitList(text)) {
      if (view_.IsAncestor(IdFromText(value), object.id(), levels)) {
        under = true;
        break;
      }
    }
    if (!under) return true;
  }
  if (query.has_full_text) {
    bool match = true;
    // A parsed condition takes precedence over a nested query, and that over the plain expression.
    // An expression without criteria matches every object.
    if (query.full_text_condition) {
      if (!Eval(*query.full_text_condition, object, depth + 1, &match, error)) return false;
    } else if (query.full_text_query) {
      const std::set<ZID, ZIdLess>* ids = nullptr;
      if (!QueryIds(*query.full_text_query, depth + 1, &ids, error)) return false;
      match = ids->count(object.id()) > 0;
    } else {
      TextCriteria criteria = CriteriaFromExpression(query.full_text);
      uint32_t fields =
          query.full_text_fields ? query.full_text_fields : ZMASK_NAME | ZMASK_DESCRIPTION | ZMASK_KEYWORDS;
      std::vector<std::string> texts;
      for (uint32_t bit : {ZMASK_NAME, ZMASK_DESCRIPTION, ZMASK_KEYWORDS}) {
        if (fields & bit) texts.push_back(TextOf(object.record(), bit));
      }
      match = criteria.empty() || MatchesCriteria(criteria, texts);
    }
    if (!match) return true;
  }
  *result = true;
  return true;
}

// Runs a nested query on first use and keeps its identifiers, since the same query is asked again
// for each object of the outer one. The set belongs to query_ids_; callers only read it.
bool QueryRunner::QueryIds(const Query& query, int depth, const std::set<ZID, ZIdLess>** ids,
                           std::string* error) {
  auto known = query_ids_.find(&query);
  if (known == query_ids_.end()) {
    std::vector<const Visible*> found;
    if (!Collect(query, depth, &found, error)) return false;
    std::set<ZID, ZIdLess> set;
    for (const Visible* object : found) set.insert(object->id());
    known = query_ids_.emplace(&query, std::move(set)).first;
  }
  *ids = &known->second;
  return true;
}

// The right side is evaluated only when the left does not settle the result, so an error in it
// shows up only for objects that get that far.
bool QueryRunner::Eval(const Condition& condition, const Visible& object, int depth, bool* result,
                       std::string* error) {
  if (depth > kMaxDepth) {
    *error = "conditions nested too deeply";
    return false;
  }
  switch (condition.op) {
    case kOpAnd:
    case kOpAndNot: {
      bool left = false, right = false;
      if (!EvalOperand(condition.left, object, depth, &left, error)) return false;
      if (!left) {
        *result = false;
        return true;
      }
      if (!EvalOperand(condition.right, object, depth, &right, error)) return false;
      *result = condition.op == kOpAnd ? right : !right;
      return true;
    }
    case kOpOr:
    case kOpOrNot: {
      bool left = false, right = false;
      if (!EvalOperand(condition.left, object, depth, &left, error)) return false;
      if (left) {
        *result = true;
        return true;
      }
      if (!EvalOperand(condition.right, object, depth, &right, error)) return false;
      *result = condition.op == kOpOr ? right : !right;
      return true;
    }
    default:
      return EvalLeaf(condition, object, depth, result, error);
  }
}

// Here an operand stands for a truth value: text must read as a boolean, and a query holds when
// the object is among its results.
bool QueryRunner::EvalOperand(const Operand& operand, const Visible& object, int depth, bool* result,
                              std::string* error) {
  switch (operand.kind) {
    case Operand::Kind::kCondition:
      return Eval(*operand.condition, object, depth + 1, result, error);
    case Operand::Kind::kText:
      if (ReadBoolValue(operand.text, locale_, result)) return true;
      *error = "a condition joins a value that is no condition: " + operand.text;
      return false;
    case Operand::Kind::kQuery: {
      const std::set<ZID, ZIdLess>* ids = nullptr;
      if (!QueryIds(*operand.query, depth + 1, &ids, error)) return false;
      *result = ids->count(object.id()) > 0;
      return true;
    }
    case Operand::Kind::kEmpty:
      break;
  }
  *error = "a condition with an operand missing";
  return false;
}

bool QueryRunner::EvalLeaf(const Condition& condition, const Visible& object, int depth, bool* result,
                           std::string* error) {
  *result = false;
  const int op = condition.op;
  if (condition.left.kind != Operand::Kind::kText) {
    *error =
        std::string("a condition with operator ") + OperatorWord(op) + " whose left operand names no field";
    return false;
  }
  const Field* field = FindField(condition.left.text);
  if (!field) {
    *error = "an unknown field: " + condition.left.text;
    return false;
  }
  const ObjectRecord& record = object.record();

  // The nested query's identifiers are compared with the field's value, not with the object's own
  // identifier, unless the field is Id.
  if (condition.right.kind == Operand::Kind::kQuery) {
    const std::set<ZID, ZIdLess>* ids = nullptr;
    if (!QueryIds(*condition.right.query, depth + 1, &ids, error)) return false;
    if (field->kind != FieldKind::kId) {
      *error = std::string("a nested query compared with the field ") + field->name;
      return false;
    }
    const bool member = ids->count(IdOf(record, field->mask)) > 0;
    if (op == kOpEqual || op == kOpIn) {
      *result = member;
    } else if (op == kOpNotEqual || op == kOpNotIn) {
      *result = !member;
    } else {
      *error = std::string("the operator ") + OperatorWord(op) + " does not take a nested query";
      return false;
    }
    return true;
  }
  if (condition.right.kind == Operand::Kind::kCondition) {
    *error = std::string("the field ") + field->name + " compared with a condition";
    return false;
  }

  // Text on the right is first taken as a parameter name and only otherwise as a literal. A
  // parameter without a value makes the leaf true if it goes out; an input one counts as empty
  // text, which for an identifier field means the null identifier.
  std::string value = condition.right.text;
  if (const Parameter* parameter = FindParameter(value)) {
    if (!parameter->value) {
      if (parameter->direction != kDirInput) {
        *result = true;
        return true;
      }
      value.clear();
    } else {
      value = *parameter->value;
    }
  }

  switch (field->kind) {
    case FieldKind::kId: {
      const ZID own = IdOf(record, field->mask);
      // Read once per condition, not once per object.
      auto [known, fresh] = id_values_.try_emplace(&condition);
      std::vector<ZID>& values = known->second;
      if (fresh) values = IdValues(value);
      // After the first level, equality on Parent or Child asks for membership in the frontier
      // instead. Values that are all null stay literal: "Child = null" goes on selecting objects
      // that are no relations at every level.
      const bool loops =
          frontier_ && (field->mask == ZMASK_PARENT || field->mask == ZMASK_CHILD) &&
          (op == kOpEqual || op == kOpIn) &&
          std::any_of(values.begin(), values.end(), [](const ZID& id) { return !InlineIsEqualZID_NULL(id); });
      if (loops) {
        *result = frontier_->count(own) > 0;
        return true;
      }
      auto any_equal = [&] {
        return std::any_of(values.begin(), values.end(),
                           [&](const ZID& id) { return InlineIsEqualZID(id, own); });
      };
      if (op == kOpEqual || op == kOpIn) {
        *result = any_equal();
      } else if (op == kOpNotEqual || op == kOpNotIn) {
        *result = !any_equal();
      } else if (IsComparison(op)) {
        *result = Compare(op, CompareIds(own, values.front()));
      } else if (op >= kOpIsChildOf && op <= kOpIsChildLevel6Of) {
        *result = std::any_of(values.begin(), values.end(), [&](const ZID& id) {
          return view_.IsAncestor(id, object.id(), ChildLevels(op));
        });
      } else if (op == kOpLike) {
        *result = MatchesLike(IdText(own), value);
      } else if (op == kOpContains || op == kOpNotContains) {
        const bool contains = FoldText(IdText(own)).find(FoldText(value)) != std::string::npos;
        *result = op == kOpContains ? contains : !contains;
      } else {
        *error = std::string("the operator ") + OperatorWord(op) + " does not apply to " + field->name;
        return false;
      }
      return true;
    }
    case FieldKind::kText: {
      const std::string own = TextOf(record, field->mask);
      // Equality and lists compare text exactly, including case; the contains operators compare
      // folded text.
      if (IsComparison(op)) {
        *result = Compare(op, own.compare(value));
      } else if (op == kOpIn || op == kOpNotIn) {
        std::vector<std::string> values = SplitList(value);
        const bool member = std::find(values.begin(), values.end(), own) != values.end();
        *result = op == kOpIn ? member : !member;
      } else if (op == kOpLike) {
        *result = MatchesLike(own, value);
      } else if (op == kOpContains || op == kOpNotContains) {
        const bool contains = FoldText(own).find(FoldText(value)) != std::string::npos;
        *result = op == kOpContains ? contains : !contains;
      } else {
        *error = std::string("the operator ") + OperatorWord(op) + " does not apply to " + field->name;
        return false;
      }
      return true;
    }
    case FieldKind::kDate: {
      const double own = DateToLinear(DateOf(record, field->mask));
      auto [known, fresh] = date_values_.try_emplace(&condition);
      std::vector<double>& values = known->second;
      // Only the list operators split the value; the others read it whole as one date, which also
      // guarantees that front() exists below.
      if (fresh) {
        for (const std::string& text :
             op == kOpIn || op == kOpNotIn ? SplitList(value) : std::vector<std::string>{value}) {
          double date = 0;
          if (!ReadDateValue(text, locale_, &date)) {
            // Removes the entry just added, so that a later object does not find an unfinished
            // list and take it for values already read.
            date_values_.erase(known);
            *error = std::string("a value of ") + field->name + " that is no date: " + text;
            return false;
          }
          values.push_back(DateToLinear(date));
        }
      }
      // Dates match to the second.
      auto order_of = [&](double other) {
        // The tolerance is half a second expressed in days, one day being 86400 seconds. A date
        // 0.3 s after the value counts as equal, one 0.7 s after it as greater.
        return own < other - 0.5 / 86400 ? -1 : own > other + 0.5 / 86400 ? 1 : 0;
      };
      if (IsComparison(op)) {
        *result = Compare(op, order_of(values.front()));
      } else if (op == kOpIn || op == kOpNotIn) {
        const bool member =
            std::any_of(values.begin(), values.end(), [&](double d) { return order_of(d) == 0; });
        *result = op == kOpIn ? member : !member;
      } else {
        *error = std::string("the operator ") + OperatorWord(op) + " does not apply to " + field->name;
        return false;
      }
      return true;
    }
    case FieldKind::kNumber: {
      int64_t own = field->mask == ZMASK_ATTRIBUTES ? record.attributes : record.status;
      // Status is built for the view: the layer and dependency bits stored in the record are
      // dropped, and the layer bit is set again from the object's place in the view.
      if (field->mask == 0) {
        own = record.status & ~static_cast<uint32_t>(ZSTATUS_LAYER | ZSTATUS_DEPENDENCY);
        if (object.layer) own |= ZSTATUS_LAYER;
      }
      auto [known, fresh] = number_values_.try_emplace(&condition);
      std::vector<int64_t>& values = known->second;
      if (fresh) {
        for (const std::string& text : SplitList(value)) {
          int64_t number = 0;
          if (!ReadIntegerValue(text, locale_, &number)) {
            number_values_.erase(known);
            *error = std::string("a value of ") + field->name + " that is no number: " + text;
            return false;
          }
          // Values are cut to 32 bits and read as unsigned, so "-1" becomes 4294967295.
          values.push_back(static_cast<uint32_t>(number));
        }
      }
      // Unlike an empty identifier list, which means the null identifier, an empty number list is
      // an error, and it ends the whole query.
      if (values.empty()) {
        *error = std::string("no value for ") + field->name;
        return false;
      }
      if (IsComparison(op)) {
        *result = Compare(op, own < values.front() ? -1 : own > values.front() ? 1 : 0);
      } else if (op == kOpIn || op == kOpNotIn) {
        const bool member = std::find(values.begin(), values.end(), own) != values.end();
        *result = op == kOpIn ? member : !member;
      } else {
        *error = std::string("the operator ") + OperatorWord(op) + " does not apply to " + field->name;
        return false;
      }
      return true;
    }
  }
  return true;
}

}  // namespace zelvo::kbserver
