/*
 * Answers the SOAP calls of a knowledge base server over objects kept in memory, with a store
 * behind them. Open fills the maps, the index and the users; after that Handle takes a request
 * through Admit, an injected fault if one matches, and the action itself, then records the call.
 * Three mutexes split the state: mutex_ covers the objects, clock and store settings, auth_mutex_
 * the users, realms and cached credentials, record_mutex_ the recorded calls and injected faults.
 * Changes to objects are made in the map first and listed in a Transaction, which Commit saves and
 * indexes, or whose destructor puts the stored state back.
 */
#include "testing/kbserver/src/service.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/com/base64.h"
#include "testing/kbserver/src/access.h"
#include "testing/kbserver/src/parts.h"
#include "testing/kbserver/src/password.h"
#include "testing/kbserver/src/sample.h"
#include "testing/kbserver/src/synthetic.h"
#include "testing/kbserver/src/xml_tree.h"

namespace zelvo::kbserver {

namespace {

/// Whether one of the record buffers of the request holds a record for which wanted answers
/// true; buffers that do not read hold none.
bool CarriesRecord(const SoapRequest& request, const std::function<bool(const ObjectRecord&)>& wanted) {
  for (const char* name : {"CreateObjects", "UpdateObjects", "DestroyObjects", "SortObjects"}) {
    const SoapArgument* param = request.Param(name);
    if (!param || param->nil) continue;
    std::vector<uint8_t> bytes;
    std::vector<ObjectRecord> records;
    std::string error;
    // A buffer that fails to decode or parse is passed over whole, even if some of its records
    // were read before the error; the remaining buffers are still searched.
    if (FAILED(Base64Decode(param->text, &bytes)) || !ParseRecordBuffer(bytes, &records, &error)) continue;
    for (const ObjectRecord& record : records) {
      if (wanted(record)) return true;
    }
  }
  return false;
}

// Display name and account name of a caller in a realm that has no users, and the name logged when
// a login is empty.
constexpr char kAnonymous[] = "Invitado";
// When the cache holds this many entries it is emptied before the next one goes in, so after the
// 1024th entry the next login leaves a cache of one.
constexpr size_t kMaxCachedCredentials = 1024;

// Makes an HTTP quoted string: a quote or backslash gets a backslash before it, so a"b becomes
// "a\"b". Line breaks are dropped, since one inside a header value would end the header early.
std::string Quote(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\r' || c == '\n') continue;
    out += c;
  }
  return out + "\"";
}

HttpOut PlainAnswer(int status, std::string body) {
  HttpOut out;
  out.status = status;
  out.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
  out.body = std::move(body);
  return out;
}

// Makes every folder along the path, outermost first: for /srv/kb it makes /srv, then /srv/kb. The
// empty piece before a leading slash is skipped, and a name that already exists is no error.
// Folders made before a failure stay.
bool MakeFolder(const std::string& path, std::string* error) {
  std::string partial;
  // Runs one step past the last character so that the final component, which has no slash after
  // it, is made too.
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      if (!partial.empty() && mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
        *error = "cannot make the folder " + partial;
        return false;
      }
    }
    if (i < path.size()) partial += path[i];
  }
  return true;
}

}  // namespace

// The first header of that name, in any letter case. A missing header and an empty one both give
// an empty string.
std::string HttpIn::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (EqualsNoCase(key, name)) return value;
  }
  return {};
}

// The pointer leads into params and holds only while that list is left unchanged. Names must match
// in letter case.
const SoapParam* RecordedCall::Param(std::string_view name) const {
  for (const auto& [key, value] : params) {
    if (key == name) return &value;
  }
  return nullptr;
}

// Gives an empty string for a missing, a nil and an empty parameter alike; Param tells them apart.
std::string RecordedCall::Text(std::string_view name) const {
  const SoapParam* param = Param(name);
  return param && !param->nil ? param->text : std::string();
}

Service::Service() = default;
Service::~Service() = default;

// Loads the state in an order the steps depend on: objects before the index and the sequence
// number, and all of these before Keep adds seeded records, which take new numbers and update the
// index. A false return can leave the service partly loaded.
bool Service::Open(const ServerOptions& options, std::string* error) {
  std::lock_guard lock(mutex_);
  verbose_ = options.verbose;
  if (options.locale != 0) locale_.lcid = options.locale;
  prefix_ = NormalPrefix(options.prefix);
  record_calls_ = options.record_calls;
  std::string path;
  if (!options.data_dir.empty()) {
    if (!MakeFolder(options.data_dir, error)) return false;
    path = options.data_dir + "/kb.db";
  }
  if (!store_.Open(path, error)) return false;
  size_t damaged = 0;
  if (!store_.LoadObjects(&objects_, &damaged, error)) return false;
  damaged_records_ = damaged;
  index_.Rebuild(objects_);
  if (damaged && verbose_) fprintf(stderr, "zkbserver: %zu damaged records left out\n", damaged);
  // New records are numbered after the highest one loaded: with 3, 7 and 5 in the store, the next
  // is 8.
  for (const auto& [key, stored] : objects_) seq_ = std::max(seq_, stored.seq);
  if (options.password_iterations > 0) password_iterations_ = options.password_iterations;
  // Read before the users, so a change that lands between the two reads shows up as a newer
  // version at the next check and is loaded then.
  users_version_ = store_.DataVersion();
  if (!store_.LoadUsers(&users_, error) || !store_.LoadRealms(&realms_, error)) return false;
  if (std::optional<std::string> version = store_.GetSetting("version")) {
    // Base 0 takes the decimal text that SetVersion writes and also a 0x form.
    version_ = static_cast<uint32_t>(strtoul(version->c_str(), nullptr, 0));
  }
  // Taken before the system objects are ensured, because any object added there would make a new
  // knowledge base look used and the sample would be left out.
  const bool fresh = objects_.empty();
  if (!EnsureSystemObjects(error)) return false;
  if (options.seed_sample && fresh) {
    std::vector<ObjectRecord> records;
    if (!LoadSample(options.sample_path.empty() ? DefaultSamplePath() : options.sample_path, Now(), &records,
                    error)) {
      return false;
    }
    if (!Keep(records, error)) return false;
  }
  // A knowledge base seeded before (its first synthetic record is there) is left as it is.
  if (options.synthetic_objects > 0) {
    // One record is enough to look for, which spares building the whole set when it is already
    // there.
    const std::vector<ObjectRecord> first = SyntheticRecords(1, options.synthetic_seed);
    if (!objects_.count(ObjectKey{first[0].id, first[0].state}) &&
        !Keep(SyntheticRecords(options.synthetic_objects, options.synthetic_seed), error)) {
      return false;
    }
  }
  return true;
}

// The callers here hold mutex_ exclusively. Numbers taken by a transaction that fails are not
// given back, so gaps can occur.
int64_t Service::NextSeq() {
  return ++seq_;
}

// A DATE counts days, so the offset in seconds is divided by 86400: an advance of 43200 seconds
// adds 0.5.
double Service::Now() const {
  DATE now = 0;
  ZGetCurrentDate(&now);
  return now + static_cast<double>(clock_offset_.count()) / 86400.0;
}

// Seconds on the steady clock, which changes to the system's date do not move but AdvanceClock
// does. The start is arbitrary, so only differences between two readings mean anything.
double Service::ClockSeconds() const {
  auto since = std::chrono::steady_clock::now().time_since_epoch();
  return std::chrono::duration<double>(since).count() + static_cast<double>(clock_offset_.count());
}

// The longest matching prefix wins: with realms for /a and /a/b, the path /a/b/c gets the second.
// Without a match the report path and the rest each have a built-in realm. The result is a copy,
// as the list may change once the lock is released.
std::string Service::RealmOf(const std::string& path) {
  std::lock_guard lock(auth_mutex_);
  const std::pair<std::string, std::string>* best = nullptr;
  for (const auto& entry : realms_) {
    if (path.starts_with(entry.first) && (!best || entry.first.size() > best->first.size())) best = &entry;
  }
  if (best) return best->second;
  if (path.starts_with(kReportPath)) return kReportRealm;
  return kServiceRealm;
}

// The caller holds auth_mutex_, since this replaces the users, the realms and the credential cache
// together.
void Service::ReloadUsersIfChanged() {
  // Another process (zkbserver --add-user or --remove-user) may have changed the users.
  const int64_t version = store_.DataVersion();
  if (version == users_version_) return;
  std::vector<UserEntry> users;
  std::vector<std::pair<std::string, std::string>> realms;
  std::string ignored;
  // Both lists are read into locals first. If either read fails the current ones stay in use, and
  // so does the old version number, which makes the next call try again.
  if (!store_.LoadUsers(&users, &ignored) || !store_.LoadRealms(&realms, &ignored)) return;
  users_ = std::move(users);
  realms_ = std::move(realms);
  users_version_ = version;
  // A cached entry stands for a password checked against the old list; if it were kept, a changed
  // password would go on being accepted.
  credential_cache_.clear();
}

// Works in three stages: a cache lookup under the lock, the password hash without it, then a
// second look at the user under the lock before the result counts. A realm with no users admits
// everyone as anonymous. On false, user is left untouched.
bool Service::Authenticate(const HttpIn& request, const std::string& realm, User* user) {
  const std::string header = request.Header("Authorization");
  auto find = [&](std::string_view login) {
    return std::find_if(users_.begin(), users_.end(),
                        [&](const UserEntry& u) { return u.realm == realm && u.login == login; });
  };
  // Call with auth_mutex_ held, as it reads the group list. The names are worked out at each
  // request, so a new group member takes effect even for a cached login.
  auto identify = [&](const UserEntry& entry) {
    user->login = entry.login;
    user->display = entry.display.empty() ? entry.login : entry.display;
    user->names = AccountNamesLocked(entry.login);
  };
  std::string cache_key;
  {
    std::lock_guard lock(auth_mutex_);
    ReloadUsersIfChanged();
    const bool guarded =
        std::any_of(users_.begin(), users_.end(), [&](const UserEntry& u) { return u.realm == realm; });
    if (!guarded) {
      // The empty login marks the anonymous caller; Handle and ActionRow replace it with the
      // anonymous name when they log.
      user->login.clear();
      user->display = kAnonymous;
      user->names = AccountNamesLocked(kAnonymous);
      return true;
    }
    if (header.size() < 6 || !EqualsNoCase(std::string_view(header).substr(0, 6), "Basic ")) return false;
    // Digesting realm and header together gives the same credentials a separate entry in each
    // realm, and the cache then holds no header text. The zero character marks where the realm
    // ends.
    cache_key = Sha256(realm + '\0' + header);
    if (auto cached = credential_cache_.find(cache_key); cached != credential_cache_.end()) {
      // The cache keeps just the login, so the entry is looked up again to get its current display
      // name.
      auto entry = find(cached->second);
      if (entry == users_.end()) return false;
      identify(*entry);
      return true;
    }
  }
  std::vector<uint8_t> decoded;
  if (FAILED(Base64Decode(std::string_view(header).substr(6), &decoded))) return false;
  const std::string pair(decoded.begin(), decoded.end());
  // Only the first colon separates: ana:x:y is the login ana with the password x:y. This is why
  // AddUser refuses a login with a colon.
  const size_t colon = pair.find(':');
  const std::string name = pair.substr(0, colon == std::string::npos ? pair.size() : colon);
  const std::string password = colon == std::string::npos ? std::string() : pair.substr(colon + 1);
  UserEntry known;
  uint32_t most_iterations = 0;
  {
    // The entry is copied because users_ may change while the hash is worked out without the lock.
    std::lock_guard lock(auth_mutex_);
    if (auto entry = find(name); entry != users_.end()) known = *entry;
    for (const UserEntry& u : users_) {
      if (u.realm == realm) most_iterations = std::max(most_iterations, u.iterations);
    }
  }
  // The realm's users may have been removed since it was found guarded.
  if (most_iterations == 0) most_iterations = password_iterations_;
  // The hash is worked out without holding a lock. Every check works as many iterations as
  // the realm's costliest hash, an unknown login too (with a salt of no user), and a login
  // whose hash was kept with fewer iterations makes up the difference: a refusal takes as long
  // whether the login exists or not, and whichever count its hash was kept with. The hashes
  // are compared in constant time.
  static const std::string kNoUserSalt(16, '\x5A');
  // An empty login in known means that find came up empty. The result of this check is ignored; it
  // is run for its time alone.
  if (known.login.empty() || colon == std::string::npos) {
    CheckPassword(password, kNoUserSalt, most_iterations, std::string(32, '\0'));
    return false;
  }
  const bool matches = CheckPassword(password, known.salt, known.iterations, known.hash);
  // If the realm's highest count is 5000 and this login's hash was kept with 2000, another 3000
  // iterations are run here. It comes before the test of matches so that both outcomes do the same
  // work.
  if (known.iterations < most_iterations) {
    HashPassword(password, kNoUserSalt, most_iterations - known.iterations);
  }
  if (!matches) return false;
  std::lock_guard lock(auth_mutex_);
  auto entry = find(name);
  // The user may have been removed or given a new password meanwhile.
  if (entry == users_.end() || entry->hash != known.hash) return false;
  if (credential_cache_.size() >= kMaxCachedCredentials) credential_cache_.clear();
  // Only a password that passed the check gets here, so refused credentials are hashed again at
  // each attempt.
  credential_cache_[cache_key] = name;
  identify(*entry);
  return true;
}

HttpOut Service::Unauthorized(const std::string& realm) {
  HttpOut out = PlainAnswer(401, "Se requiere autenticación.\n");
  out.headers.emplace_back("WWW-Authenticate", "Basic realm=" + Quote(realm));
  return out;
}

// SOAP 1.1 over HTTP sends a fault with status 500, whatever its cause; the fault code and the
// errors document carry the details.
HttpOut Service::FaultAnswer(const ActionFault& fault, const std::string& actor) {
  HttpOut out;
  out.status = 500;
  out.headers.emplace_back("Content-Type", "text/xml; charset=utf-8");
  const std::string source = actor.starts_with(kReportPath) ? "ZERRPTService" : "ZKnowledgeBaseService";
  out.body = WriteSoapFault(fault.fault_code, fault.description, actor,
                            ErrorsDocument(fault.code, fault.description, source), detail_as_text_);
  return out;
}

// Returns an answer when the request ends here, or nothing when the action may run, with report
// and user then filled in. The index page needs no login. Wrong paths, queries and methods are
// answered before Authenticate, so they cost no password hash.
std::optional<HttpOut> Service::Admit(const HttpIn& request, bool* report, User* user) {
  const std::string path = LocalPath(request.path);
  if (path == "/" && (request.method == "GET" || request.method == "HEAD")) {
    std::lock_guard lock(mutex_);
    return IndexPage(request);
  }
  *report = false;
  if (path == kServicePath) {
    if (!EqualsNoCase(request.query, kServiceQuery)) return PlainAnswer(404, "No existe ese servicio.\n");
  } else if (path == kReportPath) {
    if (!EqualsNoCase(request.query, kReportQuery)) return PlainAnswer(404, "No existe ese servicio.\n");
    *report = true;
  } else {
    return PlainAnswer(404, "No existe " + request.path + ".\n");
  }
  if (request.method != "POST") {
    HttpOut out = PlainAnswer(405, "Sólo se aceptan pedidos POST.\n");
    out.headers.emplace_back("Allow", "POST");
    return out;
  }
  const std::string realm = RealmOf(path);
  if (!Authenticate(request, realm, user)) return Unauthorized(realm);
  return std::nullopt;
}

// Runs the same checks as Handle on the head alone and drops the user found. Handle runs them
// again on the full request, where the credential cache spares a second hash.
std::optional<HttpOut> Service::CheckHead(const HttpIn& head) {
  bool report = false;
  User user;
  return Admit(head, &report, &user);
}

// Nothing is held between the stages: each lock is taken for its own step and released before the
// answer is built or the call recorded, with Flush as the exception. Requests refused by Admit are
// not recorded.
HttpOut Service::Handle(const HttpIn& request) {
  bool report = false;
  User user;
  if (std::optional<HttpOut> refused = Admit(request, &report, &user)) return std::move(*refused);

  const std::string actor = request.path + "?" + request.query;
  RecordedCall call;
  call.soap_action = request.Header("SOAPAction");
  call.user_agent = request.Header("User-Agent");
  call.user = user.login;

  SoapRequest soap;
  std::string error;
  SoapReadError read = ReadSoapRequest(request.body, &soap, &error);
  HttpOut out;
  // A request that cannot be read is still recorded, without an action or parameters. It uses up
  // no injected fault, as these are matched further down.
  if (read != SoapReadError::kNone) {
    ActionFault fault{kCodeInvalidArg, "El pedido no es un sobre SOAP válido: " + error,
                      read == SoapReadError::kVersionMismatch ? "soap:VersionMismatch" : "soap:Client"};
    out = FaultAnswer(fault, actor);
    call.status = out.status;
    call.fault_code = fault.code;
    Record(std::move(call));
    return out;
  }
  call.service = soap.service_ns;
  call.action = soap.action;
  // Only a kept call needs its own copy of the parameters, which may be large.
  if (record_calls_) {
    for (const auto& [name, param] : soap.params)
      call.params.emplace_back(name, SoapParam{param.nil, std::string(param.text)});
  }

  std::optional<Fault> applied;
  {
    std::lock_guard lock(record_mutex_);
    Fault* injected = nullptr;
    // The first match in the order of injection is used, one per call. The record test comes last
    // because it decodes the request's buffers.
    for (Fault& fault : faults_) {
      if (fault.times != 0 && (fault.action.empty() || fault.action == soap.action) &&
          (!fault.on_record || CarriesRecord(soap, fault.on_record))) {
        injected = &fault;
        break;
      }
    }
    if (injected) {
      // A copy is kept, since the erase below may remove the fault. A positive count goes down by
      // one per use, so 2 serves two calls; a negative one is never lowered and lasts until
      // ClearFaults.
      applied = *injected;
      if (injected->times > 0) --injected->times;
      faults_.erase(
          std::remove_if(faults_.begin(), faults_.end(), [](const Fault& f) { return f.times == 0; }),
          faults_.end());
    }
  }

  // Runs before the action with none of the service's locks held by this call, so it may itself
  // call methods that take them.
  if (applied && applied->before) applied->before();
  // A cut or slow fault lets the action run and changes only how its answer is sent. The other
  // kinds replace the answer, and the action is not carried out.
  const bool instead = applied && applied->kind != FaultKind::kCutBody && applied->kind != FaultKind::kSlow;
  if (instead) {
    switch (applied->kind) {
      case FaultKind::kSoapFault: {
        ActionFault fault{applied->code, applied->description, applied->fault_code};
        out = FaultAnswer(fault, actor);
        call.fault_code = fault.code;
        break;
      }
      // Sent with status 200 so that the failure appears only on parsing: the entity is undefined
      // and several elements are never closed.
      case FaultKind::kBadXml:
        out.status = 200;
        out.headers.emplace_back("Content-Type", "text/xml; charset=utf-8");
        out.body = std::string("<?xml version=\"1.0\"?><soap:Envelope xmlns:soap=\"") + kSoapEnvelopeNs +
                   "\"><soap:Body><snp:" + soap.action + "Response xmlns:snp=\"" + soap.service_ns +
                   "\"><return>&bad;</soap:Body>";
        break;
      case FaultKind::kCloseConnection:
        out.wire = HttpOut::Wire::kCloseWithoutAnswer;
        // Status 0 in the recorded call stands for no answer at all.
        out.status = 0;
        break;
      case FaultKind::kHttpStatus:
        out.status = applied->status;
        out.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
        out.body = applied->body;
        break;
      default:
        break;
    }
  } else {
    const std::string expected = report ? kReportNs : kServiceNs;
    Results results;
    ActionFault fault;
    bool ok;
    // Whether the answer's body is written already (or is written while it is sent).
    bool written = false;
    if (soap.service_ns != expected) {
      fault = {kCodeInvalidArg, "El pedido no es de este servicio: " + soap.service_ns, "soap:Client"};
      ok = false;
    } else if (!report && soap.action == "ReadObjects" && !applied) {
      // The largest answers: sent as they are written, with no copy of the whole.
      ok = StreamReadObjects(soap, &out, &fault);
      written = true;
    } else if (!report && soap.action == "Flush") {
      // Its answer is written from the kept records, with the lock held, straight into the body.
      std::lock_guard lock(mutex_);
      // If this fails, whatever it had put in the body is dropped, because the fault answer below
      // replaces out entirely.
      ok = Flush(soap, user, &out.body, &fault);
      if (ok) {
        out.status = 200;
        out.headers.emplace_back("Content-Type", "text/xml; charset=utf-8");
        written = true;
      }
    } else if (!report && ReadsOnly(soap.action)) {
      // Reads go on side by side; the answer is written out after the lock is let go.
      std::shared_lock lock(mutex_);
      // The lock ends with this block, before WriteSoapResponse runs, so results must by then hold
      // everything the answer needs.
      ok = Dispatch(soap, user, &results, &fault);
    } else {
      std::lock_guard lock(mutex_);
      ok = report ? DispatchReport(soap, user, &results, &fault) : Dispatch(soap, user, &results, &fault);
    }
    if (ok && written) {
      // Written already, or while it is sent.
    } else if (ok) {
      out.status = 200;
      out.headers.emplace_back("Content-Type", "text/xml; charset=utf-8");
      out.body = WriteSoapResponse(soap.service_ns, soap.action, results);
    } else {
      out = FaultAnswer(fault, actor);
      call.fault_code = fault.code;
    }
    // Applies to whatever answer was made, a fault included.
    if (applied && applied->kind == FaultKind::kCutBody) out.wire = HttpOut::Wire::kCutBody;
    if (applied && applied->kind == FaultKind::kSlow) out.delay = applied->delay;
  }
  call.status = out.status;
  if (verbose_) {
    fprintf(stderr, "zkbserver: %s %s -> %d\n", call.user.empty() ? kAnonymous : call.user.c_str(),
            call.action.c_str(), call.status);
  }
  // Comes last because the call is moved from; the line printed above still needs its fields.
  Record(std::move(call));
  return out;
}

void Service::Record(RecordedCall call) {
  if (!record_calls_) return;
  std::lock_guard lock(record_mutex_);
  calls_.push_back(std::move(call));
}

// Knows a single action, ErrorReport, and writes its row to the store. Handle calls it with mutex_
// held exclusively.
bool Service::DispatchReport(const SoapRequest& request, const User& user, Results* results,
                             ActionFault* fault) {
  results->clear();
  if (request.action != "ErrorReport") {
    *fault = {kCodeNotImplemented, "El servicio de informes no conoce la acción " + request.action,
              "soap:Client"};
    return false;
  }
  ErrorReportRow row;
  row.received = DateText(Now());
  row.user = user.login;
  // A missing or nil code leaves the row's initial value, while text that is not a number reads as
  // 0. The copy is made because strtol needs a terminated string.
  const SoapArgument* code = request.Param("nCode");
  if (code && !code->nil)
    row.code = static_cast<int32_t>(strtol(std::string(code->text).c_str(), nullptr, 10));
  // Keeps a missing or nil parameter apart from an empty one: the first gives no value, the second
  // an empty string.
  auto text = [&](const char* name) -> std::optional<std::string> {
    const SoapArgument* param = request.Param(name);
    if (!param || param->nil) return std::nullopt;
    return std::string(param->text);
  };
  row.detail = text("bstrDetail");
  row.source = text("bstrSource");
  row.computer_name = text("bstrComputerName");
  row.comments = text("bstrComments");
  row.windows_version = text("bstrWindowsVersion");
  row.zelvo_version = text("bstrZelvoVersion");
  std::string error;
  if (!store_.AddErrorReport(row, &error)) {
    *fault = {kCodeStoreFailure, "No se pudo guardar el informe: " + error};
    return false;
  }
  return true;
}

// Settings and inspection.

void Service::SetVersion(uint32_t version) {
  std::lock_guard lock(mutex_);
  version_ = version;
  std::string ignored;
  // A failure to store is ignored: the new version is then in force only for the life of this
  // service.
  store_.PutSetting("version", std::to_string(version), &ignored);
}

// Adds the user, or replaces the one with the same login in that realm. A realm's first user also
// ends its anonymous access, as Authenticate asks for credentials once a realm has any.
bool Service::AddUser(const std::string& realm, const std::string& login, const std::string& password,
                      const std::string& display, std::string* error) {
  if (login.empty() || login.find(':') != std::string::npos) {
    *error = "a login may be neither empty nor hold a colon";
    return false;
  }
  UserEntry user{realm, login, display, {}, {}, password_iterations_};
  if (!NewSalt(&user.salt)) {
    *error = "no random bytes for a salt";
    return false;
  }
  // Hashed before the lock is taken, as the many iterations would otherwise hold up every login.
  user.hash = HashPassword(password, user.salt, user.iterations);
  std::lock_guard lock(auth_mutex_);
  // The store goes first, so when it fails the list in memory still agrees with it.
  if (!store_.PutUser(user, error)) return false;
  users_.erase(std::remove_if(users_.begin(), users_.end(),
                              [&](const UserEntry& u) { return u.realm == realm && u.login == login; }),
               users_.end());
  users_.push_back(std::move(user));
  // Without this the replaced password would still be accepted from the cache.
  credential_cache_.clear();
  return true;
}

// Removing a realm's last user leaves the realm unguarded, and Authenticate then admits its
// callers as anonymous.
bool Service::RemoveUser(const std::string& realm, const std::string& login, std::string* error) {
  std::lock_guard lock(auth_mutex_);
  auto entry = std::find_if(users_.begin(), users_.end(),
                            [&](const UserEntry& u) { return u.realm == realm && u.login == login; });
  if (entry == users_.end()) {
    *error = "the realm " + realm + " has no user " + login;
    return false;
  }
  if (!store_.RemoveUser(realm, login, error)) return false;
  users_.erase(entry);
  credential_cache_.clear();
  return true;
}

// A prefix has one realm, so an earlier entry for it is replaced. As with users, memory changes
// only after the store has accepted the change.
bool Service::SetRealm(const std::string& prefix, const std::string& realm, std::string* error) {
  std::lock_guard lock(auth_mutex_);
  if (!store_.PutRealm(prefix, realm, error)) return false;
  realms_.erase(
      std::remove_if(realms_.begin(), realms_.end(), [&](const auto& r) { return r.first == prefix; }),
      realms_.end());
  realms_.emplace_back(prefix, realm);
  credential_cache_.clear();
  return true;
}

// Kept in memory only. The credential cache needs no clearing, because it holds logins and not
// their groups.
void Service::AddGroupMember(const std::string& group, const std::string& login) {
  std::lock_guard lock(auth_mutex_);
  group_members_.emplace_back(group, login);
}

// The name itself comes first, then its groups in the order they were added. Groups that are
// members of other groups are not followed. The caller holds auth_mutex_.
std::vector<std::string> Service::AccountNamesLocked(const std::string& name) const {
  std::vector<std::string> names{name};
  for (const auto& [group, member] : group_members_)
    if (SameAccountName(member, name)) names.push_back(group);
  return names;
}

bool Service::HasUsers() {
  std::lock_guard lock(auth_mutex_);
  return !users_.empty();
}

bool Service::Seed(std::span<const ObjectRecord> records, std::string* error) {
  std::unique_lock lock(mutex_);
  return Keep(records, error);
}

// Unlike Open, this loads the sample into a knowledge base that already has objects; records with
// the same identifier and state are overwritten.
bool Service::SeedSample(const std::string& path, std::string* error) {
  std::vector<ObjectRecord> records;
  std::unique_lock lock(mutex_);
  if (!LoadSample(path.empty() ? DefaultSamplePath() : path, Now(), &records, error)) return false;
  return Keep(records, error);
}

// Puts the records in the map and commits them as one change. If the commit fails, the
// transaction's destructor undoes them all. The caller holds mutex_ exclusively.
bool Service::Keep(std::span<const ObjectRecord> records, std::string* error) {
  Transaction transaction(this);
  for (const ObjectRecord& record : records) {
    ObjectKey key{record.id, record.state};
    auto existing = objects_.find(key);
    // A record that replaces another keeps its sequence number. The same holds for a key given
    // twice in one call: the second finds the first and takes over its number.
    const int64_t seq = existing != objects_.end() ? existing->second.seq : NextSeq();
    objects_[key] = StoredObject{record, seq};
    transaction.changed.push_back(key);
  }
  return Commit(transaction, error);
}

// Undoes an uncommitted change by reading each key back from the store. A key the store does not
// have was new, so it is erased.
Service::Transaction::~Transaction() {
  if (committed || changed.empty()) return;
  // The store still holds every changed key as it was before the transaction.
  for (const ObjectKey& key : changed) {
    StoredObject stored;
    const StoredObject* back = nullptr;
    if (service_->store_.LoadObject(key, &stored)) {
      StoredObject& kept = service_->objects_[key];
      kept = std::move(stored);
      back = &kept;
    } else {
      service_->objects_.erase(key);
    }
    // The index is put right only if the commit had got as far as updating it; before that it
    // still matches the old records.
    if (indexed) service_->index_.Update(key, back);
  }
}

// Pairs each changed key with its record in the map, or with null if it was erased. Places
// recorded by the transaction save the lookups, but are used only when there is one for each key.
// The pointers require the map to stay unchanged while the list is in use.
std::vector<ChangedObject> Service::ChangedOf(const Transaction& transaction) {
  std::vector<ChangedObject> changed;
  changed.reserve(transaction.changed.size());
  const bool placed = transaction.places.size() == transaction.changed.size();
  for (size_t i = 0; i < transaction.changed.size(); ++i) {
    const ObjectKey& key = transaction.changed[i];
    if (placed) {
      changed.push_back({key, transaction.places[i]});
      continue;
    }
    const auto found = objects_.find(key);
    changed.push_back({key, found == objects_.end() ? nullptr : &found->second});
  }
  return changed;
}

bool Service::Commit(Transaction& transaction, std::string* error) {
  return CommitBeside(transaction, nullptr, error);
}

// Saves the changes while meanwhile runs, if there is enough to save. Meanwhile may have run even
// when this returns false: a failure on the other thread is learned only after the wait. When the
// save is made on this thread, a failure returns before meanwhile is called.
bool Service::CommitBeside(Transaction& transaction, const std::function<void()>& meanwhile, std::string* error) {
  // A transaction with just a log row is not empty and still goes to the store.
  if (transaction.changed.empty() && !transaction.log) {
    if (meanwhile) meanwhile();
    return true;
  }
  const std::vector<ChangedObject> changed = ChangedOf(transaction);
  const LogRow* log = transaction.log ? &*transaction.log : nullptr;
  bool saved = false;
  const auto save = [&] { saved = store_.SaveObjects(changed, log, error); };
  // A small change, or one with nothing to do meanwhile, is written here: handing it to the
  // other thread would cost about what it saves.
  constexpr size_t kFewest = 16;
  bool beside = false;
  // With 15 changed records the save is made here, with 16 it is handed over. If the writer does
  // not take the job, it is made here as well.
  if (meanwhile && changed.size() >= kFewest) {
    if (!writer_) writer_ = std::make_unique<JobThread>();
    beside = writer_->Post(save);
  }
  if (!beside) {
    save();
    // The index has not been touched yet, so the destructor has only the map to put back.
    if (!saved) return false;
  }
  // The writer's job names this frame: however it is left (what runs here may throw), the
  // job is done first.
  struct WaitForWriter {
    JobThread* writer;
    void Wait() {
      if (writer) writer->WaitAll();
      writer = nullptr;
    }
    ~WaitForWriter() { Wait(); }
  } wait_for_writer{beside ? writer_.get() : nullptr};
  // While the writer reads the changed records and writes the store, this thread reads them
  // too and writes only the index: nothing the two share is written until the writer is done.
  for (const auto& [key, stored] : changed) index_.Update(key, stored);
  // Set before meanwhile runs, so that if it throws or the save turns out to have failed, the
  // destructor restores the index along with the map.
  transaction.indexed = true;
  if (meanwhile) meanwhile();
  // Must come before saved is read, since the writer's thread sets it.
  wait_for_writer.Wait();
  if (!saved) return false;
  transaction.committed = true;
  return true;
}

// Returns a copy, so the result stays good after the lock is released and the object changes.
std::optional<ObjectRecord> Service::Find(const ZID& id, const ZID& state) {
  std::lock_guard lock(mutex_);
  auto found = objects_.find(ObjectKey{id, state});
  if (found == objects_.end()) return std::nullopt;
  return found->second.record;
}

std::vector<ObjectRecord> Service::Objects() {
  std::lock_guard lock(mutex_);
  // In key order, whatever order the map keeps.
  std::vector<std::pair<ObjectKey, const ObjectRecord*>> kept;
  for (const auto& [key, stored] : objects_) {
    if (!IsKeptHistoryState(key.state)) kept.emplace_back(key, &stored.record);
  }
  std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<ObjectRecord> records;
  records.reserve(kept.size());
  for (const auto& [key, record] : kept) records.push_back(*record);
  return records;
}

std::vector<RecordedCall> Service::Calls() {
  std::lock_guard lock(record_mutex_);
  return calls_;
}

void Service::ClearCalls() {
  std::lock_guard lock(record_mutex_);
  calls_.clear();
}

void Service::InjectFault(Fault fault) {
  std::lock_guard lock(record_mutex_);
  // A count of zero would never match a call, so such a fault is not kept.
  if (fault.times != 0) faults_.push_back(std::move(fault));
}

void Service::ClearFaults() {
  std::lock_guard lock(record_mutex_);
  faults_.clear();
}

void Service::SetFaultDetailAsText(bool as_text) {
  detail_as_text_ = as_text;
}

void Service::FailStoreAfterWrites(int writes, bool out_of_memory) {
  std::lock_guard lock(mutex_);
  store_.FailAfterWrites(writes, out_of_memory);
}

// Values under 1 become 1. The upper bound of 2000000 seconds is 2000000000 milliseconds, below
// the 32-bit limit of 2147483647.
void Service::SetLockTimeout(int seconds) {
  std::lock_guard lock(mutex_);
  // Bounded so that the Timeout answered in milliseconds fits a 32-bit integer.
  lock_timeout_ = std::clamp(seconds, 1, 2000000);
}

// Advances add up, and move the dates from Now and the seconds from ClockSeconds together.
void Service::AdvanceClock(std::chrono::seconds seconds) {
  std::lock_guard lock(mutex_);
  clock_offset_ += seconds;
}

std::vector<ErrorReportEntry> Service::ErrorReports() {
  std::lock_guard lock(mutex_);
  std::vector<ErrorReportEntry> entries;
  for (ErrorReportRow& row : store_.ErrorReports()) {
    entries.push_back({row.received, row.user, row.code, row.detail, row.source, row.computer_name,
                       row.comments, row.windows_version, row.zelvo_version});
  }
  return entries;
}

std::vector<std::string> Service::LoggedActions() {
  std::lock_guard lock(mutex_);
  return logged_;
}

// Writes the row to the store at once, outside any transaction. A failed write is ignored and the
// action still appears in LoggedActions.
void Service::LogAction(const User& user, const std::string& action, const std::string& text) {
  const LogRow row = ActionRow(user, action, text);
  std::string ignored;
  store_.AddLog(row.at, row.user, row.action, row.text, &ignored);
  NoteLogged(row);
}

// Only builds the row, so that it can also be put in a transaction's log and saved together with
// the changed objects.
LogRow Service::ActionRow(const User& user, const std::string& action, const std::string& text) const {
  return LogRow{DateText(Now()), user.login.empty() ? kAnonymous : user.login, action, text};
}

// Commit does not call this, so whoever saves a row through a transaction has to note it
// separately for LoggedActions to show it.
void Service::NoteLogged(const LogRow& row) {
  logged_.push_back(row.action + ": " + row.text);
  if (verbose_) {
    fprintf(stderr, "zkbserver: %s pide %s (%s)\n", row.user.c_str(), row.action.c_str(), row.text.c_str());
  }
}

}  // namespace zelvo::kbserver
