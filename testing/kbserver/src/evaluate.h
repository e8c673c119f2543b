// Runs queries over what a state sees.
//
// Conditions compare a field of an object with a value: [field op value], field first, so
// [CreateDate > x] holds for objects created after x. A value that names a parameter of the
// request's parameter list stands for the parameter's value; a parameter that goes out (or
// both ways) without a value holds for every object. Identifier fields take lists ("a;b")
// for "=" and "IN". A query runs level by level when its loop level is not 1: each level
// takes the objects met in the level before (their identifiers and the ends of relations) in
// place of the values of its Parent and Child conditions, until no new object is met or the
// level count is reached (-1: no limit).
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "testing/kbserver/src/query.h"
#include "testing/kbserver/src/values.h"
#include "testing/kbserver/src/view.h"

namespace zelvo::kbserver {

class QueryRunner {
 public:
  /// Values in conditions and parameters are read in locale (dates, numbers, booleans).
  QueryRunner(const StateView& view, const std::vector<Parameter>& parameters, ValueLocale locale = {});

  /// The matching objects, ordered and cut to the query's page; *total is the number of
  /// matches before the page was cut. False with *error for a query that cannot be run (an
  /// unknown field, a value that does not read for its field, an operator a field does not
  /// take, nesting too deep).
  bool Run(const Query& query, std::vector<const Visible*>* rows, size_t* total, std::string* error);
  /// Whether one object meets a condition.
  bool Matches(const Condition& condition, const Visible& object, bool* result, std::string* error);

 private:
  bool Collect(const Query& query, int depth, std::vector<const Visible*>* found, std::string* error);
  /// The objects a query's Id or Parent condition narrows it to, in the default order; false
  /// when it has none that does.
  bool Candidates(const Query& query, std::vector<const Visible*>* candidates);
  bool MatchesQuery(const Query& query, const Visible& object, int depth, bool* result, std::string* error);
  bool Eval(const Condition& condition, const Visible& object, int depth, bool* result, std::string* error);
  bool EvalOperand(const Operand& operand, const Visible& object, int depth, bool* result,
                   std::string* error);
  bool EvalLeaf(const Condition& condition, const Visible& object, int depth, bool* result,
                std::string* error);
  bool QueryIds(const Query& query, int depth, const std::set<ZID, ZIdLess>** ids, std::string* error);
  const Parameter* FindParameter(const std::string& name) const;

  const StateView& view_;
  const std::vector<Parameter>& parameters_;
  ValueLocale locale_;
  /// The objects of the level before, while a looping query runs its later levels.
  const std::set<ZID, ZIdLess>* frontier_ = nullptr;
  std::map<const Query*, std::set<ZID, ZIdLess>> query_ids_;
  /// The values of identifier, date and number conditions, read on first use.
  std::map<const Condition*, std::vector<ZID>> id_values_;
  std::map<const Condition*, std::vector<double>> date_values_;
  std::map<const Condition*, std::vector<int64_t>> number_values_;
};

/// Splits a list of values at ";" and ",", dropping blanks around them and empty entries.
std::vector<std::string> SplitList(std::string_view text);

}  // namespace zelvo::kbserver
