// The server's ".dbsys_" system objects: records whose properties report on the knowledge base
// itself. GetCachedObject answers them by key, and SystemObject by name with a filter, which
// the event log applies to its entries (StartTime, EndTime, Procedure).
//
//   .dbsys_kbsum     counts of objects, relations, states, deleted objects, earlier records
//   .dbsys_config    the server's settings (version, locale, lock time-out, service status)
//   .dbsys_dirties   the index work pending per procedure (always none: the server indexes
//                    nothing it would have to catch up with)
//   .dbsys_indexes   the state of each index and the last maintenance that rebuilt it
//   .dbsys_eventlog  the logged actions, one property per entry, maintenance runs named by the
//                    procedures they stand for
//   .dbsys_kbcorr    records left out as damaged, relations whose ends are missing, objects
//                    whose parent is missing
#include <algorithm>
#include <cstdio>

#include "platform/com/bstr.h"
#include "platform/com/oledate.h"
#include "platform/sys/locale.h"
#include "platform/sys/text.h"
#include "testing/kbserver/src/parts.h"
#include "testing/kbserver/src/service.h"
#include "testing/kbserver/src/text_match.h"

namespace zelvo::kbserver {

namespace {

constexpr size_t kMaxEventLogEntries = 1000;

struct SysProperty {
  std::string name;
  std::string value;
  const char* type = "String";
};

struct Event {
  double start = 0;
  double end = 0;
  std::string procedure;
  std::string text;
};

// The procedures a maintenance run stands for, from its operation and sub-operation bits.
std::vector<std::string> MaintenanceProcedures(uint32_t operations, uint32_t sub_operations) {
  std::vector<std::string> procedures;
  if (operations & 0x1) {
    if (sub_operations & 0x1) procedures.push_back("zlvPublicIndex");
    if (sub_operations & 0x2) procedures.push_back("zlvStatesIndex");
    if (sub_operations & 0x4) procedures.push_back("zlvHistoryIndex");
  }
  if ((operations & 0x10000) && (sub_operations & 0x400)) procedures.push_back("zlvFixHistoryAdminState");
  if (procedures.empty()) procedures.push_back("Maintenance");
  return procedures;
}

uint32_t NumberAfter(const std::string& text, std::string_view key) {
  const size_t at = text.find(key);
  return at == std::string::npos
             ? 0
             : static_cast<uint32_t>(strtoul(text.c_str() + at + key.size(), nullptr, 10));
}

std::vector<Event> Events(const std::vector<LogRow>& rows) {
  std::vector<Event> events;
  for (const LogRow& row : rows) {
    double when = 0;
    ParseDateText(row.at, &when);
    std::vector<std::string> procedures{row.action};
    if (row.action == "Maintenance") {
      procedures = MaintenanceProcedures(NumberAfter(row.text, "Operations="),
                                         NumberAfter(row.text, "SubOperations="));
    }
    for (const std::string& procedure : procedures) {
      events.push_back({when, when, procedure, row.user + (row.text.empty() ? "" : ": " + row.text)});
    }
  }
  return events;
}

int CompareTexts(const std::string& a, const std::string& b) {
  const std::string x = FoldText(a), y = FoldText(b);
  return x < y ? -1 : x > y ? 1 : 0;
}

// Whether an event meets a filter over StartTime, EndTime and Procedure.
bool EventMatches(const Condition& condition, const Event& event, ValueLocale locale, int depth, bool* result,
                  std::string* error) {
  if (depth > kMaxQueryNesting) {
    *error = "conditions nested too deeply";
    return false;
  }
  const int op = condition.op;
  if (op == kOpAnd || op == kOpAndNot || op == kOpOr || op == kOpOrNot) {
    bool left = false, right = false;
    for (auto [operand, out] : {std::pair{&condition.left, &left}, std::pair{&condition.right, &right}}) {
      if (operand->kind != Operand::Kind::kCondition || !operand->condition) {
        *error = "a filter joins a value that is no condition";
        return false;
      }
      if (!EventMatches(*operand->condition, event, locale, depth + 1, out, error)) return false;
    }
    *result = op == kOpAnd      ? left && right
              : op == kOpAndNot ? left && !right
              : op == kOpOr     ? left || right
                                : left || !right;
    return true;
  }
  if (condition.left.kind != Operand::Kind::kText || condition.right.kind != Operand::Kind::kText) {
    *error = "the event log's filter compares a field with a value";
    return false;
  }
  const std::string& field = condition.left.text;
  const std::string& value = condition.right.text;
  int order = 0;
  if (EqualsNoCase(field, "StartTime") || EqualsNoCase(field, "EndTime")) {
    double date = 0;
    if (!ReadDateValue(value, locale, &date)) {
      *error = "a date of the event log's filter that does not read: " + value;
      return false;
    }
    const double own = DateToLinear(EqualsNoCase(field, "StartTime") ? event.start : event.end);
    const double other = DateToLinear(date);
    order = own < other - 0.5 / 86400 ? -1 : own > other + 0.5 / 86400 ? 1 : 0;
  } else if (EqualsNoCase(field, "Procedure")) {
    order = CompareTexts(event.procedure, value);
  } else {
    *error = "the event log has no field " + field;
    return false;
  }
  switch (op) {
    case kOpEqual:
      *result = order == 0;
      return true;
    case kOpNotEqual:
      *result = order != 0;
      return true;
    case kOpLess:
      *result = order < 0;
      return true;
    case kOpGreater:
      *result = order > 0;
      return true;
    case kOpLessEqual:
      *result = order <= 0;
      return true;
    case kOpGreaterEqual:
      *result = order >= 0;
      return true;
    default:
      *error = std::string("the event log's filter does not take the operator ") + OperatorWord(op);
      return false;
  }
}

std::string PropertiesDocument(const std::vector<SysProperty>& properties) {
  std::string out = "<Properties>";
  for (const SysProperty& property : properties) {
    out += "<Property name=\"" + XmlEscape(property.name, true) + "\" value=\"" +
           XmlEscape(property.value, true) + "\" type=\"" + property.type + "\"/>";
  }
  return out + "</Properties>";
}

}  // namespace

bool IsDbSysName(std::string_view name) {
  return name.size() > 7 && EqualsNoCase(name.substr(0, 7), ".dbsys_");
}

std::string Service::LocaleDate(double date) const {
  if (date == 0) return {};
  Bstr text;
  if (FAILED(VarBstrFromDate(date, locale_.lcid, 0, text.Out())) || !text.Get()) return DateText(date);
  return Utf16ToUtf8(text.Get());
}

bool Service::DbSysObject(const std::string& name, const std::shared_ptr<Condition>& filter,
                          std::optional<ObjectRecord>* record, ActionFault* fault) {
  const std::string key = FoldText(name);
  std::vector<SysProperty> properties;
  auto number = [](std::string property, size_t value) {
    return SysProperty{std::move(property), std::to_string(value), "Int"};
  };
  // The counts come from the index, kept up to date as changes are committed, so that the
  // report costs the same whatever the size of the store.
  const ObjectIndex::Summary& summary = index_.summary();
  if (key == ".dbsys_kbsum") {
    properties = {number("Objects", summary.objects), number("Relations", summary.relations),
                  number("States", summary.states),   number("Deleted", summary.deleted),
                  number("Records", summary.records), number("EarlierRecords", summary.earlier),
                  number("Users", users_.size())};
  } else if (key == ".dbsys_config") {
    char version[32];
    snprintf(version, sizeof version, "0x%08X", version_);
    properties = {{"Version", version},
                  {"Locale", GetLocaleFacts(locale_.lcid).name},
                  {"LockTimeout", std::to_string(lock_timeout_), "Int"},
                  {"ServiceStatus", service_status_},
                  {"Prefix", prefix_.empty() ? "/" : prefix_},
                  {"MaxKeptRecords", std::to_string(kMaxKeptRecords), "Int"},
                  {"MaxAuditEntries", std::to_string(kMaxAuditEntries), "Int"}};
  } else if (key == ".dbsys_dirties") {
    for (const char* procedure :
         {"zlvDirtyHistoryInsertIndex", "zlvDirtyPublicDeleteIndex", "zlvDirtyPublicInsertIndex",
          "zlvDirtyPublicUpdateIndex", "zlvDirtyStatesDeleteIndex", "zlvDirtyStatesInsertIndex",
          "zlvDirtyStatesUpdateIndex"}) {
      properties.push_back(number(procedure, 0));
    }
  } else if (key == ".dbsys_indexes") {
    const std::vector<Event> events = Events(store_.Logs(kMaxEventLogEntries));
    for (const char* procedure : {"zlvPublicIndex", "zlvStatesIndex", "zlvHistoryIndex"}) {
      double last = 0;
      for (const Event& event : events) {
        if (event.procedure == procedure) last = event.end;
      }
      properties.push_back({procedure, last == 0 ? "Al día" : "Al día desde " + LocaleDate(last)});
    }
  } else if (key == ".dbsys_eventlog") {
    size_t n = 0;
    for (const Event& event : Events(store_.Logs(kMaxEventLogEntries))) {
      ++n;
      if (filter) {
        bool match = false;
        std::string error;
        if (!EventMatches(*filter, event, locale_, 0, &match, &error)) {
          *fault = {kCodeInvalidArg, "El filtro del registro de eventos no es válido: " + error,
                    "soap:Client"};
          return false;
        }
        if (!match) continue;
      }
      char entry[16];
      snprintf(entry, sizeof entry, "%04zu", n);
      properties.push_back({entry, LocaleDate(event.start) + " - " + LocaleDate(event.end) + " " +
                                       event.procedure + " (" + event.text + ")"});
    }
  } else if (key == ".dbsys_kbcorr") {
    properties = {number("DamagedRecords", damaged_records_),
                  number("BrokenRelations", summary.broken_relations), number("Orphans", summary.orphans)};
  } else {
    record->reset();
    return true;
  }
  ObjectRecord out;
  out.mask = ZMASK_ALL_READ_DEFAULT | ZMASK_CREATEUSER | ZMASK_UPDATEUSER | ZMASK_PROPERTIES;
  out.id = IdFromText(key);
  out.state = kAdminStateId;
  out.parent = kRootFolderId;
  // A folder: clients make live objects only of classes that stand for objects, and ".system"
  // is the base of every class, not one itself.
  out.cls = ZKEY_FLD;
  out.attributes = ZATTRIBUTES_READONLY | ZATTRIBUTES_SYSTEM;
  out.create_date = out.update_date = Now();
  out.SetUtf8(ZPart::kName, key);
  out.SetUtf8(ZPart::kCreateUser, "Sistema");
  out.SetUtf8(ZPart::kUpdateUser, "Sistema");
  out.SetBytes(ZPart::kProperties, PropertiesDocument(properties));
  *record = std::move(out);
  return true;
}

}  // namespace zelvo::kbserver
