// The actions of the knowledge base service.
#include <algorithm>
#include <charconv>
#include <random>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "common/shared/znames.h"
#include "platform/com/base64.h"
#include "platform/sys/text.h"
#include "interfaces/zcommon/zsecurity.h"
#include "testing/kbserver/src/access.h"
#include "testing/kbserver/src/base64_writer.h"
#include "testing/kbserver/src/diagrams.h"
#include "testing/kbserver/src/evaluate.h"
#include "testing/kbserver/src/parts.h"
#include "testing/kbserver/src/service.h"
#include "testing/kbserver/src/text_match.h"

namespace zelvo::kbserver {

namespace {

/// What reads send when no query names the fields.
constexpr uint32_t kDefaultReadMask =
    ZMASK_ALL_READ_DEFAULT | ZMASK_CREATEUSER | ZMASK_UPDATEUSER | ZMASK_DELETEUSER;
/// What flush answers carry: every field the server keeps.
constexpr uint32_t kFullMask = kFixedFieldBits | kAllPartBits;

// A parameter's text where the request holds it: an action that reads a parameter of tens
// of megabytes does not copy it.
std::string_view Text(const SoapRequest& r, std::string_view name) {
  // An absent parameter and a nil one both read as empty text. The view points into the request,
  // so it must not outlive it.
  const SoapArgument* param = r.Param(name);
  return param && !param->nil ? param->text : std::string_view();
}

// Reads a number strictly: blanks around it and one leading plus are dropped, then the whole rest
// must be digits that fit T. " +12 " gives 12; "12x", an empty text, and 70000 for an int16_t are
// refused with a client fault. The caller must not use the value when this returns false.
template <class T>
bool NumberParam(const SoapRequest& r, std::string_view name, T* value, ActionFault* fault) {
  const SoapArgument* param = r.Param(name);
  std::string_view text = param && !param->nil ? param->text : std::string_view();
  while (!text.empty() && (text.front() == ' ' || text.front() == '\n' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\t'))
    text.remove_suffix(1);
  // std::from_chars takes a minus sign but not a plus, so the plus is dropped by hand.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
  // The test on end refuses a number followed by other text, which from_chars alone would accept
  // up to the first foreign character.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
    *fault = {kCodeInvalidArg, "El parámetro " + std::string(name) + " falta o no es un número válido.",
              "soap:Client"};
    return false;
  }
  return true;
}

// A request that names no state works in the administration state. The actions below take their
// state through here, so this default is shared by reads, locks and changes.
ZID StateOf(const SoapRequest& r) {
  const std::string_view text = Text(r, "State");
  return text.empty() ? kAdminStateId : IdFromText(text);
}

// Turns a Base64 parameter into records in two steps, decoding and then parsing, with a fault of
// its own for each. An absent or nil parameter goes through the same steps as empty text. Flush
// reads its four lists this way.
bool ReadBuffer(const SoapRequest& r, std::string_view name, std::vector<ObjectRecord>* records,
                ActionFault* fault) {
  // The text as it arrived, not a copy of it: a flush may carry tens of megabytes.
  const SoapArgument* param = r.Param(name);
  const std::string_view text = param && !param->nil ? param->text : std::string_view();
  std::vector<uint8_t> bytes;
  if (FAILED(Base64Decode(text, &bytes))) {
    *fault = {0x8007000E, "Sin memoria para " + std::string(name) + "."};
    return false;
  }
  std::string error;
  if (!ParseRecordBuffer(bytes, records, &error)) {
    *fault = {kCodeRecordCorrupt, "El búfer " + std::string(name) + " no es válido: " + error, "soap:Client"};
    return false;
  }
  return true;
}

// Finds a property by name without regard to case; when a name is repeated, the first one wins.
// Null means the property is absent, which callers can tell from one that is present but empty.
// The pointer is good only while the list is neither changed nor destroyed.
const std::string* Property(const std::vector<std::pair<std::string, std::string>>& properties,
                            std::string_view name) {
  for (const auto& [key, value] : properties) {
    if (EqualsNoCase(key, name)) return &value;
  }
  return nullptr;
}

// The content of an object as text, for searches: UTF-8 when it is, UTF-16 when it looks
// like it, else Windows-1252; markup left out.
std::string ContentText(const std::string& bytes) {
  // The guess at UTF-16 counts zero bytes at odd positions, where little-endian text in Latin
  // letters has its high bytes. "Hola" takes 8 bytes with 4 such zeros, and 4 * 4 >= 8 chooses
  // UTF-16; one zero in 8 bytes gives 4 < 8 and does not. In effect, half of the odd positions
  // must be zero.
  std::string text;
  size_t zeros = 0;
  for (size_t i = 1; i < bytes.size(); i += 2) zeros += bytes[i] == '\0';
  if (bytes.size() >= 2 && zeros * 4 >= bytes.size()) {
    // The division drops a last odd byte, which cannot make a whole UTF-16 unit.
    std::u16string wide(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < wide.size(); ++i) {
      // The casts to uint8_t come before the shift and the OR: a plain char above 0x7F may be
      // negative, and its sign bits would spill into the other half of the unit.
      wide[i] = static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                      static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
    }
    text = Utf16ToUtf8(wide);
  } else {
    text = Utf16ToUtf8(Utf8ToUtf16(bytes));
  }
  std::string plain;
  bool in_tag = false;
  for (char c : text) {
    // The order of the three tests matters: '<' starts a tag before the character could be copied,
    // and '>' ends it after the copy was skipped. The blank put in for a tag keeps the words
    // around it apart: "<b>uno</b>dos" becomes " uno dos", not "unodos".
    if (c == '<') in_tag = true;
    if (!in_tag) plain += c;
    if (c == '>') {
      in_tag = false;
      plain += ' ';
    }
  }
  return plain;
}

/// The visible objects the records link to (state, parent, child, lock state) that are not
/// among them, then what those link to in turn, level by level up to kMaxLinkLevels, each
/// once, in the order met. The client links the records through them, and names an object by
/// the names of all its parents up to the root, so a parent's parent must come along too.
/// Each identifier is taken once, so a cycle of links ends the walk. The administration state
/// is left out: the client makes it itself.
template <class Records, class RecordOf>
std::vector<const Visible*> LinkedObjects(const StateView& view, const Records& records, RecordOf record_of) {
  // The identifiers already in the answer, sorted so that each link can be checked by binary
  // search instead of a walk over the records.
  std::vector<ZID> present;
  present.reserve(std::size(records));
  for (const auto& item : records) present.push_back(record_of(item).id);
  std::sort(present.begin(), present.end(), ZIdLess());
  // Holds the identifiers followed so far, including those the view does not find, so that a
  // missing object that many records link to is looked up once.
  std::set<ZID, ZIdLess> linked_ids;
  std::vector<const Visible*> linked;
  auto follow = [&](const ObjectRecord& record) {
    for (const ZID& id : {record.state, record.parent, record.child, record.lock_state}) {
      // The insertion stands last in the condition on purpose: it changes linked_ids, and must run
      // only for an identifier that is not null, not the administration state and not among the
      // records.
      if (InlineIsEqualZID_NULL(id) || InlineIsEqualZID(id, kAdminStateId) ||
          std::binary_search(present.begin(), present.end(), id, ZIdLess()) || !linked_ids.insert(id).second)
        continue;
      if (const Visible* found = view.Find(id)) linked.push_back(found);
    }
  };
  for (const auto& item : records) follow(record_of(item));
  // The walk above gave the first level. Each turn follows the slice of linked that the turn
  // before added, and ends early when a level adds nothing. With kMaxLinkLevels at 3, the loop
  // runs for levels 1 and 2, which reaches objects up to three links away.
  size_t level_begin = 0;
  for (int level = 1; level < kMaxLinkLevels && level_begin < linked.size(); ++level) {
    // The end of the slice is fixed before the inner loop because follow appends to linked. The
    // loop goes by index for the same reason: growth of the vector would invalidate iterators.
    const size_t level_end = linked.size();
    for (size_t i = level_begin; i < level_end; ++i) follow(linked[i]->record());
    level_begin = level_end;
  }
  return linked;
}

// Encodes on one line. A failed encoding gives an empty text, which the caller cannot tell from
// the encoding of no bytes.
std::string Base64(const std::vector<uint8_t>& bytes) {
  std::string text;
  if (FAILED(Base64Encode(bytes, Base64Lines::kOneLine, &text))) return {};
  return text;
}

}  // namespace

// Derives a folder's identifier from its parent's identifier and its folded name, so the same
// folder gets the same identifier whenever it is made. SystemFolder relies on this to find a
// folder that was made earlier in a transaction and is not yet in the index of names.
ZID SystemFolderId(const ZID& parent, std::string_view name) {
  return IdFromName("system:" + IdText(parent) + "/" + FoldText(name));
}

// Packs records as they stand, without adding what they link to; AnswerBuffer and RowsBuffer are
// the ones that add it.
std::string Service::Buffer(const std::vector<ObjectRecord>& records) {
  return Base64(BuildRecordBuffer(records));
}

// Writes the rows and then the objects they link to, directly from the kept records with no copy
// of them. The linked ones are marked as dependencies through the second argument of OutputStatus,
// which lets the client tell them from the rows it asked for. StreamReadObjects writes the same
// sequence piece by piece, so a change to the order or the marks belongs in both.
std::string Service::RowsBuffer(const StateView& view, const std::vector<const Visible*>& rows, uint32_t mask) {
  RecordBufferWriter writer;
  for (const Visible* row : rows) writer.Add(row->record(), mask, OutputStatus(*row));
  for (const Visible* linked : LinkedObjects(view, rows, [](const Visible* row) -> const ObjectRecord& {
         return row->record();
       })) {
    writer.Add(linked->record(), mask, OutputStatus(*linked, true));
  }
  return Base64(writer.Finish());
}

// The counterpart of RowsBuffer for records that are already copies, such as history records.
// LinkedObjects has finished before the loop starts, and what it returns points into the view, so
// adding to records while looping disturbs nothing.
std::string Service::AnswerBuffer(const StateView& view, std::vector<ObjectRecord> records, uint32_t mask) {
  for (const Visible* linked : LinkedObjects(
           view, records, [](const ObjectRecord& record) -> const ObjectRecord& { return record; })) {
    records.push_back(OutputRecord(*linked, mask, true));
  }
  return Buffer(records);
}

namespace {

// Wraps the store's own message in a fault; Commit and Flush share it so that a refused write is
// answered the same way in both.
ActionFault StoreFailure(const std::string& error) {
  return {kCodeStoreFailure, "El almacén rechazó los cambios; no se aplicó ninguno: " + error};
}

}  // namespace

// A form of Commit for actions that answer with a fault: it calls the overload that gives an error
// text and turns that text into a store failure.
bool Service::Commit(Transaction& transaction, ActionFault* fault) {
  std::string error;
  if (!Commit(transaction, &error)) {
    *fault = StoreFailure(error);
    return false;
  }
  return true;
}

// Starts from an empty list, so whatever the caller had in it is lost. An absent, nil or empty
// parameter is a valid empty list, not a fault.
bool Service::ReadProperties(const SoapArgument* param,
                             std::vector<std::pair<std::string, std::string>>* properties,
                             ActionFault* fault) {
  properties->clear();
  if (!param || param->nil || param->text.empty()) return true;
  std::string error;
  if (!ReadPropertiesText(param->text, properties, &error)) {
    *fault = {kCodeInvalidArg, "La lista de propiedades no es válida: " + error, "soap:Client"};
    return false;
  }
  return true;
}

// Reads the query first and the parameters second, so a request with both wrong is answered for
// its query. What the request leaves out stays as the caller passed it in, which is why callers
// hand over freshly made objects.
bool Service::ReadQueryArguments(const SoapRequest& r, Query* query, std::vector<Parameter>* parameters,
                                 ActionFault* fault) {
  std::string error;
  if (const std::string_view text = Text(r, "ZQL"); !text.empty()) {
    if (!ReadQueryText(text, query, &error)) {
      *fault = {kCodeInvalidArg, "La consulta no es válida: " + error, "soap:Client"};
      return false;
    }
  }
  if (const std::string_view text = Text(r, "Parameters"); !text.empty()) {
    if (!ReadParametersText(text, parameters, &error)) {
      *fault = {kCodeInvalidArg, "La lista de parámetros no es válida: " + error, "soap:Client"};
      return false;
    }
  }
  return true;
}

// An action belongs in this set only if its work leaves the service's state alone. SystemObject is
// missing because it may make folders, and ObjectLock because it writes locks_. LockInfo can be
// here because it skips expired locks instead of erasing them. A name not known here counts as one
// that writes.
bool Service::ReadsOnly(const std::string& action) {
  static const std::set<std::string> kReading = {
      "Version", "UserName",    "ReadObjects",     "CountObjects", "ReadDiagram",
      "Search",  "SearchCount", "GetCachedObject", "LockInfo",     "FindObjectFullName"};
  return kReading.count(action) > 0;
}

// Picks the action by its exact, case-sensitive name. True means results holds the answer, which
// may be empty; false means fault is filled in. Flush has no branch here because it writes a whole
// response body rather than named results, so it has to be called another way.
bool Service::Dispatch(const SoapRequest& r, const User& user, Results* results, ActionFault* fault) {
  results->clear();
  const std::string& action = r.action;
  if (action == "Version") {
    results->emplace_back("return", std::to_string(version_));
    return true;
  }
  if (action == "UserName") {
    const std::string_view format = Text(r, "Format");
    // The login name is preferred and the display name stands in when there is no login. The
    // format "Display", in whatever case, asks for the display name even when there is a login.
    std::string name = user.login.empty() ? user.display : user.login;
    if (EqualsNoCase(format, "Display")) name = user.display;
    results->emplace_back("return", name);
    return true;
  }
  if (action == "Upgrade") return Upgrade(user, fault);
  if (action == "Maintenance") {
    uint32_t operations = 0, sub_operations = 0;
    int16_t run_now = 0;
    // The three numbers are read for validation and for the log row; no maintenance work follows
    // from them. RunNow is read as 16 bits, so 40000 is refused as not valid.
    if (!NumberParam(r, "Operations", &operations, fault) ||
        !NumberParam(r, "SubOperations", &sub_operations, fault) ||
        !NumberParam(r, "RunNow", &run_now, fault)) {
      return false;
    }
    LogAction(user, action,
              "Operations=" + std::to_string(operations) +
                  " SubOperations=" + std::to_string(sub_operations) + " RunNow=" + std::to_string(run_now));
    return true;
  }
  if (action == "ServiceStatus") {
    const std::string_view status = Text(r, "NewStatus");
    // An empty NewStatus leaves the status as it is, so a client can ask for the current one
    // without changing it. The call is logged in both cases.
    if (!status.empty()) service_status_ = status;
    LogAction(user, action, std::string(status));
    results->emplace_back("return", service_status_);
    return true;
  }
  // The call is recorded in the log with its arguments and succeeds without results; no procedure
  // is run.
  if (action == "ExecuteProcedure") {
    LogAction(user, action,
              "Name=" + std::string(Text(r, "Name")) + " Params=" + std::string(Text(r, "Params")) +
                  " State=" + std::string(Text(r, "State")));
    return true;
  }
  // Reading and counting share one method each for objects and for searches, and the flag decides
  // what goes into the answer, so the two forms cannot drift apart in what they select.
  if (action == "ReadObjects") return ReadObjects(r, false, results, fault);
  if (action == "CountObjects") return ReadObjects(r, true, results, fault);
  if (action == "ReadDiagram") return ReadDiagram(r, results, fault);
  if (action == "SystemObject") return SystemObject(r, user, results, fault);
  if (action == "FindObjectFullName") return FindObjectFullName(r, results, fault);
  if (action == "GetCachedObject") return GetCachedObject(r, results, fault);
  if (action == "ObjectLock") return ObjectLock(r, user, results, fault);
  if (action == "ObjectUnlock") return ObjectUnlock(r, user, fault);
  if (action == "Search") return Search(r, false, results, fault);
  if (action == "SearchCount") return Search(r, true, results, fault);
  if (action == "ApplyObject") return ApplyObject(r, user, fault);
  if (action == "LockInfo") return LockInfo(results);
  *fault = {kCodeNotImplemented, "El servicio no conoce la acción " + action + ".", "soap:Client"};
  return false;
}

// The common part of ReadObjects and StreamReadObjects: reads the query, runs it over the view and
// hands back the rows, the total and the fields asked for. The rows point into the view, which the
// caller must keep alive as long as it uses them. The mask is set only on success.
bool Service::QueryRows(const SoapRequest& r, const StateView& view, std::vector<const Visible*>* rows,
                        size_t* total, uint32_t* mask, ActionFault* fault) {
  Query query;
  std::vector<Parameter> parameters;
  if (!ReadQueryArguments(r, &query, &parameters, fault)) return false;
  QueryRunner runner(view, parameters, locale_);
  std::string error;
  if (!runner.Run(query, rows, total, &error)) {
    *fault = {kCodeInvalidArg, "La consulta no se puede resolver: " + error, "soap:Client"};
    return false;
  }
  *mask = query.fields;
  return true;
}

// Answers a query from one state. The count comes from the runner's total and not from the number
// of rows, and needs no buffer to be built.
bool Service::ReadObjects(const SoapRequest& r, bool count_only, Results* results, ActionFault* fault) {
  StateView view = View(StateOf(r));
  std::vector<const Visible*> rows;
  size_t total = 0;
  uint32_t mask = 0;
  if (!QueryRows(r, view, &rows, &total, &mask, fault)) return false;
  if (count_only) {
    results->emplace_back("return", std::to_string(total));
  } else {
    results->emplace_back("return", RowsBuffer(view, rows, mask));
  }
  return true;
}

// Runs the query at once but leaves the writing of the rows to a function that is called while the
// answer is being sent. It takes mutex_ itself, so the calling thread must not already hold it:
// std::shared_mutex does not allow a second lock by the same thread.
bool Service::StreamReadObjects(const SoapRequest& r, HttpOut* out, ActionFault* fault) {
  // The rows point into the kept objects: the answer is written under the shared lock, which
  // the writer holds until the answer has been sent (or its connection failed).
  struct Read {
    // The lock is taken first: the view reads the objects as it is made.
    Read(std::shared_mutex& mutex, const Service& service, const ZID& state)
        : lock(mutex), view(service.View(state)) {}
    // Declared before the view because members are made in the order of declaration and destroyed
    // in reverse. The view is thus built after the lock is taken and gone before it is released.
    std::shared_lock<std::shared_mutex> lock;
    StateView view;
    std::vector<const Visible*> rows;
    uint32_t mask = 0;
  };
  // Held by a shared pointer because the stream function may be copied, while a shared_lock cannot
  // be. The lock is released when the last copy of the function goes away.
  auto read = std::make_shared<Read>(mutex_, *this, StateOf(r));
  size_t total = 0;
  // A bad query must be found here, while a fault can still be answered: once the stream has
  // begun, the head of a successful response is already on its way. Returning here also drops the
  // lock, and leaves out untouched.
  if (!QueryRows(r, read->view, &read->rows, &total, &read->mask, fault)) return false;
  out->status = 200;
  out->headers.emplace_back("Content-Type", "text/xml; charset=utf-8");
  out->stream = [read, head = SoapResponseHead(r.service_ns, r.action),
                 tail = "</return>" + SoapResponseTail(r.action)](const std::function<bool(std::string_view)>& write) {
    // A false from write means the answer cannot go on, so nothing more is written and the failure
    // is passed to the caller.
    if (!write(head) || !write("<return>")) return false;
    const std::vector<const Visible*> linked =
        LinkedObjects(read->view, read->rows, [](const Visible* row) -> const ObjectRecord& { return row->record(); });
    // The buffer as RowsBuffer makes it: the count, the rows, then what they link to.
    const size_t rows = read->rows.size();
    Base64Writer base64(write);
    // The number of records is given before the first of them, so the linked objects must be known
    // by then and cannot be discovered while writing. Index i runs through both lists in turn:
    // with 3 rows and 2 linked objects, i = 3 takes linked[0] and i = 4 takes linked[1].
    const bool written = WriteRecordsBase64(&base64, rows + linked.size(), [&](RecordBufferWriter* writer, size_t i) {
      const bool dependency = i >= rows;
      const Visible* visible = dependency ? linked[i - rows] : read->rows[i];
      writer->Add(visible->record(), read->mask, OutputStatus(*visible, dependency));
    });
    return written && write(tail);
  };
  return true;
}

// Translates a diagram type, a root object and an optional filter into an ordinary query and runs
// it like one. The answer carries the records together with the query and parameters used.
bool Service::ReadDiagram(const SoapRequest& r, Results* results, ActionFault* fault) {
  const std::string type(Text(r, "Diagram"));
  const ZID root = IdFromText(Text(r, "Id"));
  std::shared_ptr<Condition> filter;
  std::string error;
  if (const std::string_view text = Text(r, "Filter");
      !text.empty() && !ReadConditionText(text, &filter, &error)) {
    *fault = {kCodeInvalidArg, "El filtro no es una condición válida: " + error, "soap:Client"};
    return false;
  }
  Query query;
  std::vector<Parameter> parameters;
  // The query is built before the root is looked up, so an unknown diagram is answered as an
  // invalid argument even when the root does not exist either.
  if (!DiagramQuery(type, root, filter, &query, &parameters, &error)) {
    *fault = {kCodeInvalidArg, error, "soap:Client"};
    return false;
  }
  StateView view = View(StateOf(r));
  // The root must be visible in the requested state; a missing one is a fault here, not an empty
  // diagram.
  if (!view.Find(root)) {
    *fault = {kCodeNotFound, "El objeto " + IdText(root) + " no existe en el estado pedido."};
    return false;
  }
  QueryRunner runner(view, parameters, locale_);
  std::vector<const Visible*> rows;
  size_t total = 0;
  if (!runner.Run(query, &rows, &total, &error)) {
    *fault = {kCodeInvalidArg, "La consulta del diagrama no se puede resolver: " + error};
    return false;
  }
  if (query.name == "ZDgmObjectHistory") {
    // The object's records, not its neighbours; a filter the object does not meet gives none.
    // Like every read, the answer carries what the records link to, so that the client can
    // place each record (its name runs from its parent) rather than leave it without links.
    std::vector<ObjectRecord> records;
    // History records are built from the whole object map, since the view shows one record of the
    // object. They are copies, so they go out through AnswerBuffer and not through RowsBuffer.
    if (!rows.empty()) records = ObjectHistoryRecords(objects_, view, root, query.fields);
    results->emplace_back("return", AnswerBuffer(view, std::move(records), query.fields));
  } else {
    results->emplace_back("return", RowsBuffer(view, rows, query.fields));
  }
  // The query and parameters as text go beside the rows in both cases, under the names
  // ReadQueryArguments reads them by, so a client can send them back as a ReadObjects request.
  results->emplace_back("ZQL", WriteQuery(query));
  results->emplace_back("Parameters", WriteParameters(parameters));
  return true;
}

// Finds a folder by name under a parent in the administration state and, if create is set, makes
// it when it is missing. Null comes back only when it is missing and create is false. The pointer
// leads into work, and callers hold several at once while more folders are made, so the map must
// keep its entries in place as it grows.
const StoredObject* Service::SystemFolder(const ZID& parent, const std::string& name, bool create,
                                          ObjectMap* work, std::vector<ObjectKey>* changed) {
  const std::string folded = FoldText(name);
  const ZID made_id = SystemFolderId(parent, name);
  // The parent's children of that name as committed, and the folder this would make, which
  // an earlier step of the same transaction may have made already; the first in key order
  // wins.
  std::vector<ObjectKey> keys{ObjectKey{made_id, kAdminStateId}};
  const std::vector<ObjectKey> named = index_.Named(kAdminStateId, parent, folded);
  keys.insert(keys.end(), named.begin(), named.end());
  // Sorting makes the choice depend on the keys alone and not on whether a folder came from the
  // index or from the derived identifier. The same key may be in the list twice; it then names the
  // same entry and changes nothing.
  std::sort(keys.begin(), keys.end());
  for (const ObjectKey& key : keys) {
    auto found = work->find(key);
    // The index speaks of the committed objects, while work may already have been changed by this
    // transaction, so a key can be gone and what the record says has to be compared again below.
    if (found == work->end()) continue;
    const ObjectRecord& record = found->second.record;
    // A relation, which has a child, is not taken for a folder even under the same name. The
    // deletion date is not looked at, so a folder marked as deleted is found rather than made a
    // second time.
    if (InlineIsEqualZID(key.state, kAdminStateId) && InlineIsEqualZID(record.parent, parent) &&
        InlineIsEqualZID_NULL(record.child) && FoldText(record.Utf8(ZPart::kName)) == folded) {
      return &found->second;
    }
  }
  if (!create) return nullptr;
  ObjectRecord record;
  record.mask = ZMASK_ALL_REQUIRED | ZMASK_CREATEUSER | ZMASK_UPDATEUSER;
  record.id = made_id;
  record.state = kAdminStateId;
  record.parent = parent;
  record.cls = ZKEY_FLD;
  // The system attribute is also what keeps these folders out of the results of Search.
  record.attributes = ZATTRIBUTES_SYSTEM;
  record.create_date = record.update_date = Now();
  record.SetUtf8(ZPart::kName, name);
  record.SetUtf8(ZPart::kCreateUser, "Sistema");
  record.SetUtf8(ZPart::kUpdateUser, "Sistema");
  ObjectKey key{record.id, record.state};
  StoredObject& stored = (*work)[key];
  stored = StoredObject{std::move(record), NextSeq()};
  // The key goes into changed along with the write to work; a write without it would be unknown to
  // the commit. This pairing holds wherever work is altered.
  changed->push_back(key);
  return &stored;
}

// Makes the fixed objects that the other actions take for granted: the root, the administration
// state and the system folders. What exists already is left alone, so running it again on a
// complete store adds nothing.
bool Service::EnsureSystemObjects(std::string* error) {
  Transaction transaction(this);
  ObjectMap& work = objects_;
  std::vector<ObjectKey>& changed = transaction.changed;
  auto ensure = [&](const ZID& id, const ZID& parent, const ZID& cls, const char* name) {
    ObjectKey key{id, kAdminStateId};
    // Looks at the key alone: an object that is there is kept as it is, even if its name or parent
    // has since changed.
    if (work.count(key)) return;
    ObjectRecord record;
    record.mask = ZMASK_ALL_REQUIRED | ZMASK_CREATEUSER | ZMASK_UPDATEUSER;
    record.id = id;
    record.state = kAdminStateId;
    record.parent = parent;
    record.cls = cls;
    record.attributes = ZATTRIBUTES_READONLY | ZATTRIBUTES_SYSTEM;
    record.create_date = record.update_date = Now();
    record.SetUtf8(ZPart::kName, name);
    record.SetUtf8(ZPart::kCreateUser, "Sistema");
    record.SetUtf8(ZPart::kUpdateUser, "Sistema");
    work[key] = StoredObject{std::move(record), NextSeq()};
    changed.push_back(key);
  };
  // Parents come before their children: the root has a null parent, the administration state hangs
  // from the root, and the folders below need the identifiers of those above them.
  ensure(kRootFolderId, ZID{}, ZKEY_FLD, "Root");
  ensure(kAdminStateId, kRootFolderId, ZKEY_ADM, "Admin");
  const StoredObject* system = SystemFolder(kRootFolderId, "System", true, &work, &changed);
  const ZID system_id = system->record.id;
  const StoredObject* users = SystemFolder(system_id, "Users", true, &work, &changed);
  const ZID users_id = users->record.id;
  SystemFolder(users_id, "All Users", true, &work, &changed);
  SystemFolder(users_id, "Default User", true, &work, &changed);
  SystemFolder(system_id, "Config", true, &work, &changed);
  return Commit(transaction, error);
}

// Answers for a system object named by the client. Names that IsDbSysName knows are made by
// DbSysObject with no transaction; the others are found among, or added to, the system folders,
// and then read through the requested state. A name that leads to nothing gives an empty buffer,
// not a fault.
bool Service::SystemObject(const SoapRequest& r, const User& user, Results* results, ActionFault* fault) {
  const std::string name(Text(r, "SystemObject"));
  if (name.empty()) {
    *fault = {kCodeInvalidArg, "Falta el nombre del objeto de sistema.", "soap:Client"};
    return false;
  }
  std::vector<std::pair<std::string, std::string>> properties;
  if (!ReadProperties(r.Param("Properties"), &properties, fault)) return false;
  if (IsDbSysName(name)) {
    std::shared_ptr<Condition> filter;
    std::string error;
    if (const std::string* filter_text = Property(properties, "Filter");
        filter_text && !filter_text->empty() && !ReadConditionText(*filter_text, &filter, &error)) {
      *fault = {kCodeInvalidArg, "El filtro no es una condición válida: " + error, "soap:Client"};
      return false;
    }
    std::optional<ObjectRecord> record;
    if (!DbSysObject(name, filter, &record, fault)) return false;
    std::vector<ObjectRecord> records;
    // The record is optional: without one, the answer is an empty buffer and still a success.
    if (record) records.push_back(std::move(*record));
    results->emplace_back("return", Buffer(records));
    return true;
  }
  // Create governs the user's own folder, its settings and names not in the list below. The
  // standard folders are made when missing whatever it says.
  const std::string* create_text = Property(properties, "Create");
  const bool create = create_text && IsTrueValue(*create_text, locale_);
  uint32_t mask = kDefaultReadMask;
  // Fields adds to the default fields and cannot take one of them away.
  if (const std::string* fields = Property(properties, "Fields")) mask |= MaskFromText(*fields);

  Transaction transaction(this);
  // work is another name for the live map, not a copy: folders appear in objects_ at once, and the
  // transaction records which keys were touched.
  ObjectMap& work = objects_;
  std::vector<ObjectKey>& changed = transaction.changed;
  const std::string login = user.login.empty() ? user.display : user.login;
  auto folder = [&](const ZID& parent, const std::string& folder_name, bool make) -> const StoredObject* {
    return SystemFolder(parent, folder_name, make, &work, &changed);
  };
  // These two are asked for with creation on, so they are not null and their identifiers can be
  // used below without a test.
  const StoredObject* system = folder(kRootFolderId, "System", true);
  const StoredObject* users = folder(system->record.id, "Users", true);
  ZID target{};
  const std::string lower = FoldText(name);
  const StoredObject* found = nullptr;
  // The states' hierarchy starts where the top-level projects hang: the root folder.
  if (lower == "root" || lower == "rootstate") {
    target = kRootFolderId;
  } else if (lower == "admin") {
    target = kAdminStateId;
  } else if (lower == "system") {
    found = system;
  } else if (lower == "users") {
    found = users;
  } else if (lower == "all users" || lower == "default user") {
    found = folder(users->record.id, name, true);
  } else if (lower == "config") {
    found = folder(system->record.id, "Config", true);
  } else if (lower == "currentuser") {
    found = folder(users->record.id, login, create);
  } else if (lower == "settings") {
    // The settings lie inside the user's folder. When that folder is missing and may not be made,
    // found stays null and the answer is empty.
    if (const StoredObject* mine = folder(users->record.id, login, create)) {
      found = folder(mine->record.id, "Settings", create);
    }
  } else {
    found = folder(system->record.id, name, create);
  }
  // The root and administration branches set target directly and leave found null, so this must
  // not overwrite target in their case.
  if (found) target = found->record.id;
  // Committed before the view is made, so that the view below can show a folder created a moment
  // ago.
  if (!Commit(transaction, fault)) return false;

  std::vector<ObjectRecord> records;
  StateView view = View(StateOf(r));
  // A null target means no branch found anything. The object may also be out of sight in the
  // requested state, since the folders live in the administration state; both cases give an empty
  // answer.
  if (const Visible* visible = InlineIsEqualZID_NULL(target) ? nullptr : view.Find(target)) {
    bool keep = true;
    if (const std::string* filter_text = Property(properties, "Filter");
        filter_text && !filter_text->empty()) {
      std::shared_ptr<Condition> filter;
      std::string error;
      if (!ReadConditionText(*filter_text, &filter, &error)) {
        *fault = {kCodeInvalidArg, "El filtro no es una condición válida: " + error, "soap:Client"};
        return false;
      }
      // The filter is a property of its own and has no parameter list, so it is resolved against
      // an empty one. An object that does not meet it is left out without a fault.
      std::vector<Parameter> none;
      QueryRunner runner(view, none, locale_);
      if (!runner.Matches(*filter, *visible, &keep, &error)) {
        *fault = {kCodeInvalidArg, "El filtro no se puede resolver: " + error, "soap:Client"};
        return false;
      }
    }
    if (keep) records.push_back(OutputRecord(*visible, mask));
  }
  results->emplace_back("return", AnswerBuffer(view, std::move(records), mask));
  return true;
}

// Walks a path of names down from a starting object and answers with one record for each step, in
// the order of the path, not just the last one. If a step is missing the records found so far are
// dropped, so a client sees either the full path or nothing.
bool Service::FindObjectFullName(const SoapRequest& r, Results* results, ActionFault* fault) {
  std::vector<std::pair<std::string, std::string>> properties;
  if (!ReadProperties(r.Param("Properties"), &properties, fault)) return false;
  uint32_t mask = kDefaultReadMask;
  if (const std::string* fields = Property(properties, "Fields")) mask |= MaskFromText(*fields);
  StateView view = View(StateOf(r));
  const std::string_view parent_text = Text(r, "Parent");
  const ZID start = parent_text.empty() ? kRootFolderId : IdFromText(parent_text);
  std::vector<ObjectRecord> records;
  const Visible* current = view.Find(start);
  // A starting object that the state does not see gives an empty buffer and success, the same
  // answer as a path that leads nowhere.
  if (!current) {
    results->emplace_back("return", Buffer(records));
    return true;
  }
  std::vector<std::string> segments;
  std::string segment;
  // The slash added at the end closes the last name, so no separate step is needed after the loop.
  // Both kinds of slash separate, and empty names are passed over: "/Docs//Plan" gives two
  // segments, the folded forms of Docs and Plan.
  for (char c : std::string(Text(r, "Path")) + "/") {
    if (c == '/' || c == '\\') {
      if (!segment.empty()) segments.push_back(FoldText(segment));
      segment.clear();
    } else {
      segment += c;
    }
  }
  // A path without names means the starting object itself.
  if (segments.empty()) records.push_back(OutputRecord(*current, mask));
  for (const std::string& wanted : segments) {
    const Visible* next = nullptr;
    std::vector<const Visible*> children;
    // When the view cannot list the children, the whole view is searched instead. The test of the
    // parent below is what makes the longer list give the same result.
    if (!view.Children(current->id(), &children)) {
      for (const Visible& object : view.all()) children.push_back(&object);
    }
    for (const Visible* object : children) {
      const ObjectRecord& record = object->record();
      // Relations are passed over: a step of the path has to be an object without a child.
      if (!InlineIsEqualZID(record.parent, current->id()) || !InlineIsEqualZID_NULL(record.child)) continue;
      if (FoldText(record.Utf8(ZPart::kName)) != wanted) continue;
      // A living object before a deleted one of the same name.
      if (!next || (next->record().delete_date != 0 && record.delete_date == 0)) next = object;
    }
    if (!next) {
      records.clear();
      break;
    }
    records.push_back(OutputRecord(*next, mask));
    // The next name is looked for under the object just found.
    current = next;
  }
  results->emplace_back("return", AnswerBuffer(view, std::move(records), mask));
  return true;
}

// Reads one object by its identifier, with its properties besides the default fields. An unknown
// identifier gives an empty buffer and not a fault.
bool Service::GetCachedObject(const SoapRequest& r, Results* results, ActionFault* fault) {
  std::vector<ObjectRecord> records;
  // Parsing the identifier and writing it out again gives IsDbSysName one uniform spelling,
  // however the client wrote it.
  if (const std::string id = IdText(IdFromText(Text(r, "Id"))); IsDbSysName(id)) {
    std::optional<ObjectRecord> record;
    if (!DbSysObject(id, nullptr, &record, fault)) return false;
    if (record) records.push_back(std::move(*record));
    results->emplace_back("return", Buffer(records));
    return true;
  }
  StateView view = View(StateOf(r));
  if (const Visible* visible = view.Find(IdFromText(Text(r, "Id")))) {
    records.push_back(OutputRecord(*visible, kDefaultReadMask | ZMASK_PROPERTIES));
  }
  results->emplace_back("return",
                        AnswerBuffer(view, std::move(records), kDefaultReadMask | ZMASK_PROPERTIES));
  return true;
}

// Decides whether a user may send the access list in a change. The tests run from the cheapest to
// the decisive one: no list sent, a list that cannot be read, nothing kept that restricts, the
// same list again, and last the user's rights. kept must be the record as it was before the
// change; null stands for a new object.
bool Service::CheckAccessChange(const User& user, const ObjectRecord* kept, const ObjectRecord& change,
                                ActionFault* fault) {
  if (!(change.mask & ZMASK_SECURITY)) return true;
  const std::string& wanted = change.Part(ZPart::kSecurity);
  std::vector<AccessEntry> entries;
  std::string error;
  // The sent list is parsed even where nobody's rights are in question, as for a new object: once
  // kept, an unreadable list would make the later test on the kept one refuse further changes to
  // it.
  if (!ParseAccessList(wanted, &entries, &error)) {
    *fault = {kCodeInvalidArg,
              "La lista de control de acceso del objeto " + IdText(change.id) + " no es válida: " + error + ".",
              "soap:Client"};
    return false;
  }
  // A new object, or one without a list, restricts nobody; sending the kept list again
  // changes nothing.
  if (!kept || !(kept->mask & ZMASK_SECURITY)) return true;
  const std::string& current_text = kept->Part(ZPart::kSecurity);
  if (current_text.empty() || current_text == wanted) return true;
  const std::string who = user.names.empty() ? user.display : user.names.front();
  std::vector<AccessEntry> current;
  // Rights cannot be drawn from a kept list that does not parse, so replacing it with another is
  // refused for everyone.
  if (!ParseAccessList(current_text, &current, &error)) {
    *fault = {kCodeAccessDenied, "La lista de control de acceso guardada del objeto " + IdText(change.id) +
                                     " está dañada; nadie puede cambiarla."};
    return false;
  }
  // The rights are taken from the kept list and not from the sent one; otherwise a user could pass
  // by naming himself in the new list.
  if (RightsOf(current, user.names) & ZACCESS_CHANGE_PERMISSIONS) return true;
  *fault = {kCodeAccessDenied, "El usuario '" + who + "' no tiene permiso para cambiar los permisos del objeto '" +
                                   kept->Utf8(ZPart::kName) + "'."};
  return false;
}

// Applies creations, updates, destructions and sorts, in that order, to the live map inside one
// transaction, so a later list sees what an earlier one did. The first fault ends the work before
// the commit. The answer is the complete response body with the changed records as they are kept,
// without the objects they link to.
bool Service::Flush(const SoapRequest& r, const User& user, std::string* body, ActionFault* fault) {
  const ZID state = StateOf(r);
  std::vector<ObjectRecord> creates, updates, destroys, sorts;
  // All four lists are read before the transaction begins, so a damaged buffer is refused before
  // anything has been touched.
  if (!ReadBuffer(r, "CreateObjects", &creates, fault) || !ReadBuffer(r, "UpdateObjects", &updates, fault) ||
      !ReadBuffer(r, "DestroyObjects", &destroys, fault) || !ReadBuffer(r, "SortObjects", &sorts, fault)) {
    return false;
  }
  if (IsHistoryState(objects_, state)) {
    *fault = {kCodeFlushHistory, "Un estado histórico no admite cambios."};
    return false;
  }
  // In a history project, records that belong to a history state may be changed; elsewhere frozen
  // refuses them.
  const bool history_project = IsHistoryProject(objects_, state);
  // The states whose records this one sees, with the state itself first. It is worked out once,
  // since the lookups in the loops below go through it.
  const std::vector<ZID> chain = StateChain(objects_, state);
  const std::string who = user.display;
  // The user's name as the parts hold it, made once for every record of the flush.
  ObjectRecord who_part;
  who_part.SetUtf8(ZPart::kUpdateUser, who);
  const std::string& who_bytes = who_part.Part(ZPart::kUpdateUser);
  const double now = Now();
  Transaction transaction(this);
  ObjectMap& work = objects_;
  std::vector<ObjectKey>& changed = transaction.changed;
  // The objects the answer carries, in the order first noted, each once; answer_at holds
  // where each one noted is in answer. A destroyed object leaves it (its entry in answer stays
  // and is passed over), and one noted again after that goes to the end.
  // While only creations were noted, answer_places holds where each record of answer is kept,
  // beside it, as transaction.places does for changed.
  std::vector<ZID> answer;
  std::vector<const StoredObject*> answer_places;
  std::unordered_map<ZID, size_t, IdHash, IdEqual> answer_at;
  answer.reserve(creates.size() + updates.size() + destroys.size() + sorts.size());
  answer_at.reserve(answer.capacity());
  // Each change goes into changed, but an identifier enters answer only if answer_at does not hold
  // it. Creating A and B and then updating A gives changed A, B, A and answer A, B. If A is then
  // destroyed and created as a layer or noted again, it gets index 2, and the old entry at 0 no
  // longer matches.
  auto note = [&](const ObjectKey& key) {
    changed.push_back(key);
    if (answer_at.try_emplace(key.id, answer.size()).second) answer.push_back(key.id);
  };
  // Judges by the state the visible record belongs to, which may be further up the chain than the
  // state being changed.
  auto frozen = [&](const ObjectRecord& record) {
    return !history_project && IsHistoryState(work, record.state);
  };
  auto stamp_update = [&](ObjectRecord* record) {
    record->update_date = now;
    record->mask |= ZMASK_UPDATEDATE;
    record->SetBytes(ZPart::kUpdateUser, who_bytes);
  };
  // The mask is checked besides the value: an identifier that is not marked as sent does not
  // count. The index in the message starts at 0.
  auto need_id = [&](const ObjectRecord& record, const char* list, size_t index) {
    if ((record.mask & ZMASK_ID) && !InlineIsEqualZID_NULL(record.id)) return true;
    *fault = {kCodeInvalidArg,
              std::string("El registro ") + std::to_string(index) + " de " + list + " no tiene Id.",
              "soap:Client"};
    return false;
  };

  // A name is refused as the server refuses it: more than 255 characters, one of the nine
  // forbidden characters, or nothing but blanks, so that a client that lets such a name pass
  // shows in its tests. A change may not empty a name either; a relation (it has a Child) may
  // go without one, and a new object may be made without one, to be named later, as a new
  // object of a class and a copy of a template are.
  auto name_fits = [&](const ObjectRecord& record, const char* list, size_t index, bool creating) {
    const std::u16string name = record.Text(ZPart::kName);
    const std::string where = " (registro " + std::to_string(index) + " de " + list + ").";
    // An empty name passes for a creation or a relation. What goes on to the switch with an empty
    // name is therefore a change to an ordinary object, and is treated as blank without asking
    // ZCheckNewName.
    if (name.empty() && (creating || !InlineIsEqualZID_NULL(record.child))) return true;
    switch (name.empty() ? ZNameFault::kBlank : ZCheckNewName(name)) {
      case ZNameFault::kNone:
        return true;
      case ZNameFault::kBlank:
        // A relation may carry a name made of blanks, just as it may carry none.
        if (!InlineIsEqualZID_NULL(record.child)) return true;
        *fault = {kCodeBadName, "El nombre no puede estar vacío" + where, "soap:Client"};
        return false;
      case ZNameFault::kTooLong:
        *fault = {kCodeNameTooLong, "El nombre tiene más de 255 caracteres" + where, "soap:Client"};
        return false;
      case ZNameFault::kForbiddenCharacter:
        *fault = {kCodeBadName, "El nombre tiene uno de los caracteres \\ / : * ? \" < > |" + where,
                  "soap:Client"};
        return false;
    }
    return true;
  };

  // A new object may not take a name that a live object of its parent and class already has
  // in this state (the real server refuses it too): the committed objects are found through
  // the index of names, those created earlier in this flush in taken.
  std::unordered_set<std::string> taken;
  // Tells whether a name is in use, and also reserves it for the rest of the flush when it is not.
  // Because of that second effect callers put it last in their conditions, after the tests that
  // make the question unnecessary.
  auto name_taken = [&](const ObjectRecord& record) {
    const std::string& name = record.Part(ZPart::kName);
    for (const ObjectKey& key : index_.Named(state, record.parent, FoldText(record.Text(ZPart::kName)))) {
      // The index still describes the committed objects. Records destroyed or renamed earlier in
      // this flush are recognised by looking at what work holds now.
      auto found = work.find(key);
      if (found == work.end()) continue;
      const ObjectRecord& other = found->second.record;
      // A rename that keeps the object's own name takes nothing.
      if (InlineIsEqualZID(other.id, record.id)) continue;
      // The index finds candidates by folded name, but the comparison is on the exact bytes, so
      // two names that differ only in case do not collide.
      if (other.delete_date == 0 && InlineIsEqualZID(key.state, state) &&
          InlineIsEqualZID(other.parent, record.parent) && InlineIsEqualZID(other.cls, record.cls) &&
          other.Part(ZPart::kName) == name)
        return true;
    }
    // The parent and the class take a fixed number of bytes at the front, so the name that follows
    // cannot run into them and two different triples cannot give the same key.
    std::string key(reinterpret_cast<const char*>(&record.parent), sizeof(ZID));
    key.append(reinterpret_cast<const char*>(&record.cls), sizeof(ZID));
    key += name;
    return !taken.insert(std::move(key)).second;
  };

  for (size_t i = 0; i < creates.size(); ++i) {
    if (!need_id(creates[i], "CreateObjects", i)) return false;
    if (!name_fits(creates[i], "CreateObjects", i, true)) return false;
    // The object's record in this state, when there is one, else where it goes: looked up
    // once for the checks and the write below.
    const ObjectKey key{creates[i].id, state};
    auto place = work.find(key);
    const bool exists = place != work.end();
    // A creation that finds its own record already there is a repetition and not a clash, so
    // exists skips the name test. Unnamed and deleted records take no name either.
    if (!creates[i].Part(ZPart::kName).empty() && creates[i].delete_date == 0 && !exists &&
        name_taken(creates[i])) {
      *fault = {kCodeNameExists, "Ya existe un objeto llamado " + creates[i].Utf8(ZPart::kName) + "."};
      return false;
    }
    // Kept before the server adds bits of its own to the mask, so that the audit entry tells what
    // the client sent.
    const uint32_t sent_mask = creates[i].mask;
    // In a state that sees only its own records the record looked up above is what it sees.
    const StoredObject* visible_before = chain.size() == 1 && InlineIsEqualZID(chain[0], state)
                                             ? (exists ? &place->second : nullptr)
                                             : FindVisible(work, chain, creates[i].id);
    if (!CheckAccessChange(user, visible_before ? &visible_before->record : nullptr, creates[i], fault)) {
      return false;
    }
    // The sent record is moved from here on, so the checks that need creates[i] must stay above
    // this line.
    ObjectRecord record = std::move(creates[i]);
    record.state = state;
    record.mask |= ZMASK_ID | ZMASK_STATE;
    // These two bits tell how an object is seen in an answer and are worked out again by
    // OutputStatus. Clearing them keeps a client from storing them by sending a record back as it
    // received it.
    record.status &= ~static_cast<uint32_t>(ZSTATUS_LAYER | ZSTATUS_DEPENDENCY);
    int64_t seq;
    if (exists) {
      // A creation sent again (a repeated request) keeps what the first one made.
      const ObjectRecord& before = place->second.record;
      record.create_date = before.create_date;
      record.SetBytes(ZPart::kCreateUser, before.Part(ZPart::kCreateUser));
      record.SetBytes(ZPart::kAudit, before.Part(ZPart::kAudit));
      // The old sequence number keeps the object's place in the order; a fresh one would move it.
      seq = place->second.seq;
    } else {
      record.create_date = now;
      record.SetBytes(ZPart::kCreateUser, who_bytes);
      // The audit trail is the server's own, whatever the client sent.
      record.ClearPart(ZPart::kAudit);
      AppendAudit(&record, "Create", sent_mask & ~static_cast<uint32_t>(ZMASK_AUDIT), who, now);
      seq = NextSeq();
    }
    record.mask |= ZMASK_CREATEDATE;
    stamp_update(&record);
    if (record.delete_date != 0) {
      record.SetBytes(ZPart::kDeleteUser, who_bytes);
    } else {
      // An object that is not deleted may not carry the name of someone who deleted it, even if
      // the client sent one.
      record.ClearPart(ZPart::kDeleteUser);
    }
    if (exists) {
      place->second = StoredObject{std::move(record), seq};
    } else {
      place = work.try_emplace(key, StoredObject{std::move(record), seq}).first;
    }
    note(key);
    // One place for each entry that creations add to changed, repeated ones included, so that the
    // two lists stay side by side.
    transaction.places.push_back(&place->second);
    // Added only when note put a new identifier in answer. If the same identifier is created
    // twice, answer keeps one entry, and its single place already points to the record that was
    // replaced in the map.
    if (answer_places.size() < answer.size()) answer_places.push_back(&place->second);
  }

  // The common start of updates and sorts: finds the object through the chain, refuses a frozen
  // one with the caller's own code, and hands out a copy. The map is not touched, so the caller
  // can still fail after this.
  auto visible_for_change = [&](const ZID& id, const char* list, size_t index, uint32_t history_code,
                                StoredObject* out) {
    const StoredObject* visible = FindVisible(work, chain, id);
    if (!visible) {
      *fault = {kCodeNotFound, std::string("El objeto ") + IdText(id) + " (registro " +
                                   std::to_string(index) + " de " + list + ") no existe en el estado."};
      return false;
    }
    if (frozen(visible->record)) {
      *fault = {history_code,
                "El objeto " + IdText(id) + " pertenece a un estado histórico y no admite cambios."};
      return false;
    }
    *out = *visible;
    // The copy is assigned to the state being changed. For an object seen from further up, writing
    // it makes a record of this state's own and leaves the one above as it was.
    out->record.state = state;
    out->record.status &= ~static_cast<uint32_t>(ZSTATUS_LAYER | ZSTATUS_DEPENDENCY);
    return true;
  };

  for (size_t i = 0; i < updates.size(); ++i) {
    const ObjectRecord& change = updates[i];
    if (!need_id(change, "UpdateObjects", i)) return false;
    StoredObject stored;
    if (!visible_for_change(change.id, "UpdateObjects", i, kCodeChangeHistory, &stored)) return false;
    // stored still holds the record before the change, which is what the access check has to judge
    // by.
    if (!CheckAccessChange(user, &stored.record, change, fault)) return false;
    // The record is put aside as an earlier one before the lines below overwrite it; after them
    // the former values would be lost.
    KeepEarlierRecord(work, &changed, stored.record, NextSeq());
    ObjectRecord& record = stored.record;
    const uint32_t m = change.mask;
    // Only the fields whose bits the client set are taken over; the others keep their values,
    // whatever the sent record holds in them.
    if (m & ZMASK_PARENT) record.parent = change.parent;
    if (m & ZMASK_CHILD) record.child = change.child;
    if (m & ZMASK_CLASS) record.cls = change.cls;
    if (m & ZMASK_FORMAT) record.format = change.format;
    if (m & ZMASK_LOCKSTATE) record.lock_state = change.lock_state;
    if (m & ZMASK_ATTRIBUTES) record.attributes = change.attributes;
    if (m & ZMASK_BEGINDATE) record.begin_date = change.begin_date;
    if (m & ZMASK_ENDDATE) record.end_date = change.end_date;
    // The kept mask gains the bits of the fields just set and loses none, so fields present before
    // remain marked as present.
    record.mask |= m & (ZMASK_PARENT | ZMASK_CHILD | ZMASK_CLASS | ZMASK_FORMAT | ZMASK_LOCKSTATE |
                        ZMASK_ATTRIBUTES | ZMASK_BEGINDATE | ZMASK_ENDDATE);
    // The parts a client may change. The creating, updating and deleting users and the audit trail
    // are missing on purpose: the server writes those itself, and what a client sends in them is
    // ignored.
    for (ZPart part : {ZPart::kName, ZPart::kDescription, ZPart::kKeywords, ZPart::kSecurity, ZPart::kContent,
                       ZPart::kProperties, ZPart::kSignatures}) {
      if (m & kPartBits[static_cast<int>(part)]) record.SetBytes(part, change.Part(part));
    }
    if (m & ZMASK_DELETEDATE) {
      record.delete_date = change.delete_date;
      record.mask |= ZMASK_DELETEDATE;
      // A date other than zero deletes and a zero restores, so the same bit serves for both and
      // the deleting user is set or cleared to match.
      if (change.delete_date != 0) {
        record.SetBytes(ZPart::kDeleteUser, who_bytes);
      } else {
        record.ClearPart(ZPart::kDeleteUser);
      }
    }
    // Checked after the merge, on the resulting record: whether an empty name is allowed depends
    // on its child, and whether the name is free depends on its parent and class, which this same
    // change may have set.
    if ((m & ZMASK_NAME) && !name_fits(record, "UpdateObjects", i, false)) return false;
    // A rename may not take the name of a live sibling of the same class in this state, as a
    // creation may not.
    if ((m & ZMASK_NAME) && record.delete_date == 0 && !record.Part(ZPart::kName).empty() &&
        name_taken(record)) {
      *fault = {kCodeNameExists, "Ya existe un objeto llamado " + record.Utf8(ZPart::kName) + "."};
      return false;
    }
    stamp_update(&record);
    // The audit entry is named by the effect: without the deletion date it is an update, with a
    // date other than zero a deletion, and with zero a restoration.
    AppendAudit(&record,
                !(m & ZMASK_DELETEDATE)   ? "Update"
                : change.delete_date != 0 ? "Delete"
                                          : "Restore",
                m & ~static_cast<uint32_t>(ZMASK_ID | ZMASK_AUDIT), who, now);
    if (m & (ZMASK_PARENT | ZMASK_CHILD)) {
      // The object may not become its own ancestor along parent and child links.
      std::set<ZID, ZIdLess> seen;
      // Starts from the new links, which are not in work yet. If A is moved under B while B's
      // parent is A, the walk visits B, adds A to pending, meets the record's own identifier and
      // refuses the change.
      std::vector<ZID> pending{record.parent, record.child};
      while (!pending.empty()) {
        ZID next = pending.back();
        pending.pop_back();
        if (InlineIsEqualZID_NULL(next) || !seen.insert(next).second) continue;
        if (InlineIsEqualZID(next, record.id)) {
          *fault = {kCodeCycle, "El objeto " + record.Utf8(ZPart::kName) + " quedaría dentro de sí mismo."};
          return false;
        }
        if (const StoredObject* above = FindVisible(work, chain, next)) {
          pending.push_back(above->record.parent);
          pending.push_back(above->record.child);
        }
      }
    }
    ObjectKey key{record.id, state};
    // Written only after the checks above have passed, the walk for cycles included.
    work[key] = std::move(stored);
    note(key);
  }

  for (size_t i = 0; i < destroys.size(); ++i) {
    const ObjectRecord& target = destroys[i];
    if (!need_id(target, "DestroyObjects", i)) return false;
    bool layer = false;
    const StoredObject* visible = FindVisible(work, chain, target.id, &layer);
    // An object already gone stays gone: a repeated request changes nothing.
    if (!visible) continue;
    if (frozen(visible->record)) {
      *fault = {kCodeDestroyHistory, "El objeto " + IdText(target.id) + " pertenece a un estado histórico."};
      return false;
    }
    ObjectKey key{target.id, state};
    const bool own = InlineIsEqualZID(visible->record.state, state);
    // A record that belongs to this state and covers nothing further up can simply be erased.
    // Erasing one that does cover something would bring the object above back into sight, so that
    // case goes on to the deleted layer below.
    if (own && !layer) {
      work.erase(key);
      changed.push_back(key);
      // The earlier records go too, but only if the object is really gone from the state's sight.
      // DropKeptRecords adds what it removes to changed.
      if (!FindVisible(work, chain, target.id)) DropKeptRecords(work, &changed, target.id);
      // Takes the object out of the answer, where an earlier step of the same flush may have put
      // it. A deleted layer, in contrast, is noted and answered.
      answer_at.erase(key.id);
      continue;
    }
    // An object the state sees from further up is kept as a deleted layer of this state.
    StoredObject stored = *visible;
    stored.record.state = state;
    stored.record.delete_date = now;
    stored.record.mask |= ZMASK_DELETEDATE;
    stored.record.SetBytes(ZPart::kDeleteUser, who_bytes);
    stamp_update(&stored.record);
    AppendAudit(&stored.record, "Delete", ZMASK_DELETEDATE, who, now);
    work[key] = std::move(stored);
    note(key);
  }

  for (size_t i = 0; i < sorts.size(); ++i) {
    if (!need_id(sorts[i], "SortObjects", i)) return false;
    StoredObject stored;
    if (!visible_for_change(sorts[i].id, "SortObjects", i, kCodeSortHistory, &stored)) return false;
    // The fresh sequence number is the whole effect of a sort: taken in the order of the list, the
    // numbers put the objects in that order.
    stored.seq = NextSeq();
    stamp_update(&stored.record);
    AppendAudit(&stored.record, "Sort", 0, who, now);
    ObjectKey key{stored.record.id, state};
    work[key] = std::move(stored);
    note(key);
  }

  // Records only put in place, in a state that sees only its own records, are what the state
  // sees of them now: the places noted are used rather than looked up again.
  const bool placed = transaction.places.size() == changed.size() && answer_places.size() == answer.size() &&
                      chain.size() == 1 && InlineIsEqualZID(chain[0], state);
  // The answer is written from the kept records while the store writes them: it only reads
  // them. It is let go of if the store refuses the change.
  const auto write_answer = [&] {
    std::vector<Visible> answered;
    answered.reserve(answer.size());
    size_t bytes = 4;
    for (size_t i = 0; i < answer.size(); ++i) {
      const ZID& id = answer[i];
      // Passes over entries that are no longer current: those of destroyed objects, which
      // answer_at does not hold, and old ones of objects noted again later, whose index there is a
      // different one.
      if (auto at = answer_at.find(id); at == answer_at.end() || at->second != i) continue;
      bool layer = false;
      const StoredObject* stored = placed ? answer_places[i] : FindVisible(objects_, chain, id, &layer);
      if (!stored) continue;
      answered.push_back(Visible{stored, layer});
      bytes += RecordBufferWriter::WireSize(stored->record, kFullMask);
    }
    // Written straight from the kept records into the envelope, made at its final size (Base64
    // needs no escaping): a flush may answer a hundred thousand records, and neither their
    // buffer nor its Base64 is held whole besides.
    const std::string tail = "</return>" + SoapResponseTail(r.action);
    size_t encoded = 0;
    // The length serves only to reserve memory. If it cannot be computed, nothing is reserved for
    // the records and the body grows as it is written.
    if (!Base64EncodedLength(answered.empty() ? 0 : bytes, Base64Lines::kOneLine, &encoded)) encoded = 0;
    *body = SoapResponseHead(r.service_ns, r.action);
    // The 8 is the length of "<return>", which is added apart from the head and the tail.
    body->reserve(body->size() + 8 + encoded + tail.size());
    *body += "<return>";
    Base64Writer base64(body);
    WriteRecordsBase64(&base64, answered.size(), [&](RecordBufferWriter* writer, size_t i) {
      writer->Add(answered[i].record(), kFullMask, OutputStatus(answered[i]));
    });
    *body += tail;
  };
  std::string error;
  // The answer is made while the commit is under way, so by the time the store refuses, body may
  // already hold it; that is why it is emptied before the fault is returned.
  if (!CommitBeside(transaction, write_answer, &error)) {
    body->clear();
    *fault = StoreFailure(error);
    return false;
  }
  return true;
}

// Takes or renews a lock on an object and, according to depth, on what lies below it. Locks are
// kept in locks_ by object and end by themselves after the timeout. A client renews by sending the
// token it was given; a different token on a live lock is refused.
bool Service::ObjectLock(const SoapRequest& r, const User& user, Results* results, ActionFault* fault) {
  int32_t depth = 0, token = 0;
  if (!NumberParam(r, "Depth", &depth, fault) || !NumberParam(r, "LockToken", &token, fault)) return false;
  const ZID id = IdFromText(Text(r, "Id"));
  const ZID state = StateOf(r);
  StateView view = View(state);
  if (InlineIsEqualZID_NULL(id) || !view.Find(id)) {
    *fault = {kCodeNotFound, "El objeto " + std::string(Text(r, "Id")) + " no existe en el estado."};
    return false;
  }
  const double now = ClockSeconds();
  // Expired locks are removed first, so that they neither block this request nor pass for a lock
  // to renew.
  for (auto it = locks_.begin(); it != locks_.end();) {
    it = it->second.expires <= now ? locks_.erase(it) : std::next(it);
  }
  // Depth 0 covers the object alone, a positive depth is passed on as the limit of levels, and a
  // negative one becomes -1, which means no limit.
  auto covers = [&](const ZID& holder, int holder_depth, const ZID& other) {
    if (InlineIsEqualZID(holder, other)) return true;
    return holder_depth != 0 && view.IsAncestor(holder, other, holder_depth < 0 ? -1 : holder_depth);
  };
  for (const auto& [locked_id, held] : locks_) {
    // The caller's own lock on this object does not stand in the way. Its locks on other objects
    // do, if they overlap.
    const bool same = InlineIsEqualZID(locked_id, id) && held.token == token;
    if (same) continue;
    // Overlap is tested both ways: a lock held above may reach down to this object, and the lock
    // asked for may reach down to one held below.
    if (covers(held.id, held.depth, id) || covers(id, depth, held.id)) {
      *fault = {kCodeLocked, "El objeto está bloqueado por " +
                                 (held.user.empty() ? std::string("otro usuario") : held.user) + "."};
      return false;
    }
  }
  // Makes an empty entry when there is none. The loop above has to come first, or this new entry
  // would be among the locks it examines.
  Lock& lock = locks_[id];
  // A renewal keeps its token; anything else gets a new one. Tokens are drawn from 1 upwards, so 0
  // can stand for a lock that has none yet. The generator is static and shared between calls, so
  // two calls must not run here at the same time.
  if (lock.token == 0 || lock.token != token) {
    static std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<int32_t> pick(1, 0x7FFFFFFF);
    lock.token = pick(random);
  }
  lock.id = id;
  lock.state = state;
  lock.depth = depth;
  lock.user = user.login.empty() ? user.display : user.login;
  lock.expires = now + lock_timeout_;
  results->emplace_back("LockToken", std::to_string(lock.token));
  // Clients renew by a timer, so the lock's length goes out in milliseconds.
  results->emplace_back("Timeout", std::to_string(lock_timeout_ * 1000));
  return true;
}

// Releases a lock given its token; the user is not compared. A lock that does not exist or has
// expired counts as released, so a repeated request succeeds.
bool Service::ObjectUnlock(const SoapRequest& r, const User&, ActionFault* fault) {
  int32_t token = 0;
  if (!NumberParam(r, "LockToken", &token, fault)) return false;
  const ZID id = IdFromText(Text(r, "Id"));
  auto found = locks_.find(id);
  if (found == locks_.end() || found->second.expires <= ClockSeconds()) {
    if (found != locks_.end()) locks_.erase(found);
    return true;
  }
  if (found->second.token != token) {
    *fault = {kCodeNotLocked, "La clave no corresponde al bloqueo del objeto.", "soap:Client"};
    return false;
  }
  locks_.erase(found);
  return true;
}

// Lists the live locks as XML text. Expired ones are skipped and left in the map, because this
// action only reads. The remaining time is cut to whole seconds: 59.8 is given as 59.
bool Service::LockInfo(Results* results) {
  const double now = ClockSeconds();
  std::string text = "<Locks>";
  for (const auto& [id, lock] : locks_) {
    if (lock.expires <= now) continue;
    text += "<Lock id=\"" + IdText(id) + "\" state=\"" + IdText(lock.state) + "\" user=\"" +
            XmlEscape(lock.user, true) + "\" token=\"" + std::to_string(lock.token) + "\" depth=\"" +
            std::to_string(lock.depth) + "\" seconds=\"" +
            std::to_string(static_cast<long>(lock.expires - now)) + "\"/>";
  }
  text += "</Locks>";
  results->emplace_back("return", text);
  return true;
}

// Searches the visible objects of a state by words, fields, class, format, parent, dates and
// filter, where an object has to meet all the criteria given. The properties are read and checked
// before the walk, and the hits are then counted, or sorted by name and cut to the page asked for.
bool Service::Search(const SoapRequest& r, bool count_only, Results* results, ActionFault* fault) {
  int32_t from = 0, to = -1;
  // A count has no page, so From and To are required only when objects are to be returned.
  if (!count_only && (!NumberParam(r, "From", &from, fault) || !NumberParam(r, "To", &to, fault)))
    return false;
  std::vector<std::pair<std::string, std::string>> properties;
  if (!ReadProperties(r.Param("Properties"), &properties, fault)) return false;
  auto property = [&](std::string_view name) {
    const std::string* value = Property(properties, name);
    return value ? *value : std::string();
  };
  const TextCriteria criteria = CriteriaFromParts(property("AllWords"), property("AnyWords"),
                                                  property("NotWords"), property("ExactPhrase"));
  struct Searched {
    const char* name;
    uint32_t mask;
  };
  constexpr Searched kSearched[] = {{"Name", ZMASK_NAME},
                                    {"Description", ZMASK_DESCRIPTION},
                                    {"Keywords", ZMASK_KEYWORDS},
                                    {"Content", ZMASK_CONTENT},
                                    {"Properties", ZMASK_PROPERTIES}};
  uint32_t fields = 0;
  for (const Searched& searched : kSearched) {
    if (const std::string* value = Property(properties, searched.name); value && IsTrueValue(*value, locale_))
      fields |= searched.mask;
  }
  // A request that switches on no field searches the name, description and keywords; content and
  // properties must be asked for.
  if (!fields) fields = ZMASK_NAME | ZMASK_DESCRIPTION | ZMASK_KEYWORDS;

  StateView view = View(StateOf(r));
  std::vector<Parameter> no_parameters;
  QueryRunner runner(view, no_parameters, locale_);
  std::shared_ptr<Condition> filter;
  std::string error;
  if (const std::string text = property("Filter");
      !text.empty() && !ReadConditionText(text, &filter, &error)) {
    *fault = {kCodeInvalidArg, "El filtro no es una condición válida: " + error, "soap:Client"};
    return false;
  }
  std::vector<ZID> classes, formats;
  for (const std::string& text : SplitList(property("Class"))) classes.push_back(IdFromText(text));
  for (const std::string& text : SplitList(property("Format"))) formats.push_back(IdFromText(text));
  const std::string parent_text = property("Parent");
  const ZID parent = IdFromText(parent_text);

  struct Bound {
    uint32_t mask;
    double from;
    double to;
  };
  std::vector<Bound> bounds;
  constexpr Searched kDates[] = {{"CreateDate", ZMASK_CREATEDATE},
                                 {"UpdateDate", ZMASK_UPDATEDATE},
                                 {"DeleteDate", ZMASK_DELETEDATE},
                                 {"BeginDate", ZMASK_BEGINDATE},
                                 {"EndDate", ZMASK_ENDDATE}};
  for (const Searched& date : kDates) {
    // A side the client leaves out stays at a limit far beyond real dates, so a single From or To
    // gives an open range.
    Bound bound{date.mask, -1e300, 1e300};
    bool any = false;
    for (const char* side : {"From", "To"}) {
      const std::string* text = Property(properties, std::string(side) + date.name);
      if (!text) continue;
      double value = 0;
      // Clients write search dates in the one fixed form "dd/MM/yyyy HH:mm:ss" whatever their
      // regional settings, so that form is read first: "01/03/2004" is the first of March.
      if (!ParseDateText(*text, &value) && !ReadDateValue(*text, locale_, &value)) {
        *fault = {kCodeInvalidArg, std::string("La fecha ") + side + date.name + " no es válida: " + *text,
                  "soap:Client"};
        return false;
      }
      (side[0] == 'F' ? bound.from : bound.to) = DateToLinear(value);
      any = true;
    }
    // Dates with neither side given add no bound, so they cost nothing in the walk below.
    if (any) bounds.push_back(bound);
  }

  std::vector<const Visible*> hits;
  for (const Visible& object : view.all()) {
    const ObjectRecord& record = object.record();
    // Relations, deleted objects and the system's own objects are not search results.
    if (!InlineIsEqualZID_NULL(record.child) || record.delete_date != 0 ||
        (record.attributes & ZATTRIBUTES_SYSTEM)) {
      continue;
    }
    // An empty list of classes restricts nothing; otherwise one match is enough. The formats below
    // work the same way.
    if (!classes.empty() && std::none_of(classes.begin(), classes.end(),
                                         [&](const ZID& id) { return InlineIsEqualZID(id, record.cls); })) {
      continue;
    }
    if (!formats.empty() && std::none_of(formats.begin(), formats.end(), [&](const ZID& id) {
          return InlineIsEqualZID(id, record.format);
        })) {
      continue;
    }
    // Tested by the text and not by the parsed identifier, so that leaving the property out means
    // no restriction. The -1 accepts the ancestor at whatever depth.
    if (!parent_text.empty() && !view.IsAncestor(parent, record.id, -1)) continue;
    bool in_bounds = true;
    for (const Bound& bound : bounds) {
      double value = bound.mask == ZMASK_CREATEDATE   ? record.create_date
                     : bound.mask == ZMASK_UPDATEDATE ? record.update_date
                     : bound.mask == ZMASK_DELETEDATE ? record.delete_date
                     : bound.mask == ZMASK_BEGINDATE  ? record.begin_date
                                                      : record.end_date;
      // The bounds went through the same conversion, so the values compared are on one scale.
      value = DateToLinear(value);
      if (value < bound.from || value > bound.to) in_bounds = false;
    }
    if (!in_bounds) continue;
    // Without words to look for the texts are not even gathered, so a search by class, parent or
    // dates alone works.
    if (!criteria.empty()) {
      std::vector<std::string> texts;
      if (fields & ZMASK_NAME) texts.push_back(record.Utf8(ZPart::kName));
      if (fields & ZMASK_DESCRIPTION) texts.push_back(record.Utf8(ZPart::kDescription));
      if (fields & ZMASK_KEYWORDS) texts.push_back(record.Utf8(ZPart::kKeywords));
      // Content and properties are raw bytes in an unknown encoding and may hold markup, so they
      // go through ContentText, unlike the parts above.
      if (fields & ZMASK_CONTENT) texts.push_back(ContentText(record.Part(ZPart::kContent)));
      if (fields & ZMASK_PROPERTIES) texts.push_back(ContentText(record.Part(ZPart::kProperties)));
      if (!MatchesCriteria(criteria, texts)) continue;
    }
    // The filter comes last because it is resolved for each object through the query runner; the
    // plain comparisons above have by then left fewer objects.
    if (filter) {
      bool match = false;
      if (!runner.Matches(*filter, object, &match, &error)) {
        *fault = {kCodeInvalidArg, "El filtro no se puede resolver: " + error, "soap:Client"};
        return false;
      }
      if (!match) continue;
    }
    hits.push_back(&object);
  }
  if (count_only) {
    results->emplace_back("return", std::to_string(hits.size()));
    return true;
  }
  // Equal folded names keep the order in which the view gave them, so pages asked for one after
  // another fit together as long as the objects do not change.
  std::stable_sort(hits.begin(), hits.end(), [](const Visible* a, const Visible* b) {
    return FoldText(a->record().Utf8(ZPart::kName)) < FoldText(b->record().Utf8(ZPart::kName));
  });
  std::vector<const Visible*> page;
  // From and To count from 0 and both belong to the page; a negative To means up to the end. With
  // 15 hits, From 10 and To 19 give last = min(15, 20) = 15, which is five objects. A From beyond
  // the end gives an empty page.
  const size_t first = from > 0 ? static_cast<size_t>(from) : 0;
  const size_t last = to < 0 ? hits.size() : std::min(hits.size(), static_cast<size_t>(to) + 1);
  for (size_t i = first; i < last; ++i) page.push_back(hits[i]);
  results->emplace_back("return", RowsBuffer(view, page, kDefaultReadMask));
  return true;
}

// Moves records from one state to another, by default the next one up. The object named may be a
// state, whose records are all moved, or an ordinary object, of which the one record in the
// request's state is moved. The moves and the log row are committed together.
bool Service::ApplyObject(const SoapRequest& r, const User& user, ActionFault* fault) {
  const ZID state = StateOf(r);
  const std::string_view id_text = Text(r, "Id");
  // Without an Id, the request is about its own state.
  const ZID id = id_text.empty() ? state : IdFromText(id_text);
  // A state with records of its own applies them all; any other object applies its record in
  // the workspace's state.
  bool whole_state = false;
  // The state's own object may itself have a record in that state, and that one does not count:
  // only the record of another object makes this a move of a whole state.
  if (const ObjectIndex::Ordered* own = index_.InState(id)) {
    whole_state = std::any_of(own->begin(), own->end(), [&](const std::pair<int64_t, ZID>& entry) {
      return !InlineIsEqualZID(entry.second, id);
    });
  }
  const ZID source = whole_state ? id : state;
  ZID target = IdFromText(Text(r, "Target"));
  if (Text(r, "Target").empty()) {
    std::vector<ZID> chain = StateChain(objects_, source);
    // The chain starts with the source itself, so the state next to it is at index 1. A state with
    // nothing above it applies to the administration state.
    target = chain.size() > 1 ? chain[1] : kAdminStateId;
  }
  // Applying a state to itself must be refused: the loop below writes the record and then erases
  // its source key, which would be the same one.
  if (InlineIsEqualZID(target, source)) {
    *fault = {kCodeInvalidArg, "El estado de destino es el mismo que el de origen.", "soap:Client"};
    return false;
  }
  if (IsHistoryState(objects_, target)) {
    *fault = {kCodeChangeHistory, "Un estado histórico no admite cambios."};
    return false;
  }
  Transaction transaction(this);
  ObjectMap& work = objects_;
  std::vector<ObjectKey>& changed = transaction.changed;
  // The source state's own records, from the index: in key order, as a walk of every record
  // would meet them.
  std::vector<ObjectKey> moving;
  if (!whole_state) {
    if (work.count(ObjectKey{id, source})) moving.push_back(ObjectKey{id, source});
  } else if (const ObjectIndex::Ordered* own = index_.InState(source)) {
    for (const auto& [seq, own_id] : *own) {
      // The record of the state object itself stays where it is; only what the state contains is
      // moved.
      if (!InlineIsEqualZID(own_id, source)) moving.push_back(ObjectKey{own_id, source});
    }
    // The index gives the records by sequence number, so they are sorted to get them in key order.
    std::sort(moving.begin(), moving.end());
  }
  if (moving.empty()) {
    *fault = {kCodeNotFound, "No hay cambios de " + IdText(id) + " para aplicar en ese estado."};
    return false;
  }
  for (const ObjectKey& key : moving) {
    // A copy, because the entries of the map are changed below while the record is still needed.
    StoredObject stored = work[key];
    ObjectKey to{key.id, target};
    if (auto existing = work.find(to); existing != work.end()) {
      // The record the target held becomes one of the object's earlier records.
      stored.seq = existing->second.seq;
      // The target's record must be put aside before the moved one is written over it. The moved
      // record has just taken over its sequence number, so the object keeps its place in the
      // target's order.
      KeepEarlierRecord(work, &changed, existing->second.record, NextSeq());
    }
    stored.record.state = target;
    AppendAudit(&stored.record, "Apply", 0, user.display, Now());
    stored.record.status &= ~static_cast<uint32_t>(ZSTATUS_LAYER | ZSTATUS_DEPENDENCY);
    work[to] = std::move(stored);
    // The source loses its record, so this is a move and not a copy. Both keys go into changed,
    // the one written and the one erased.
    work.erase(key);
    changed.push_back(to);
    changed.push_back(key);
  }
  // The log row goes into the same commit as the records it tells of.
  transaction.log = ActionRow(
      user, "ApplyObject",
      "Id=" + IdText(id) + " Target=" + IdText(target) + " registros=" + std::to_string(moving.size()));
  if (!Commit(transaction, fault)) return false;
  // Done only after the commit has succeeded, so a refused change is not noted as logged.
  NoteLogged(*transaction.log);
  return true;
}

}  // namespace zelvo::kbserver
