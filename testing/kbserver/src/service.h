// The server's work, apart from the listener that carries it: an HTTP request in, an answer
// out. Both listeners (the test harness's loopback server and the program's) hand every
// request to Handle; calls are serialised by the service's lock.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/sys/sync.h"
#include "testing/kbserver/kbserver.h"
#include "testing/kbserver/src/password.h"
#include "testing/kbserver/src/query.h"
#include "testing/kbserver/src/soap.h"
#include "testing/kbserver/src/store.h"
#include "testing/kbserver/src/values.h"
#include "testing/kbserver/src/view.h"

namespace zelvo::kbserver {

struct HttpIn {
  std::string method;
  std::string path;
  std::string query;
  std::vector<std::pair<std::string, std::string>> headers;
  /// The listener's own bytes, alive while the request is handled.
  std::string_view body;

  /// The first value of a header (name without letter case); "" when absent.
  std::string Header(std::string_view name) const;
};

struct HttpOut {
  enum class Wire { kNormal, kCloseWithoutAnswer, kCutBody };
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  Wire wire = Wire::kNormal;
  std::chrono::milliseconds delay{0};
  /// When set, produces the body (in place of body) while it is sent: write sends bytes and
  /// gives false once the connection failed; false when the body could not be finished.
  std::function<bool(const std::function<bool(std::string_view)>& write)> stream;
};

/// A failure of an action, answered as a SOAP fault.
struct ActionFault {
  uint32_t code = 0x80004005;
  std::string description;
  std::string fault_code = "soap:Server";
};

/// Codes of the faults the service gives.
constexpr uint32_t kCodeInvalidArg = 0x80070057;
constexpr uint32_t kCodeNotImplemented = 0x80004001;
constexpr uint32_t kCodeNotFound = 0x80070002;
constexpr uint32_t kCodeAccessDenied = 0x80070005;  // E_ACCESSDENIED
constexpr uint32_t kCodeLocked = 0x80070021;        // ERROR_LOCK_VIOLATION
constexpr uint32_t kCodeNotLocked = 0x8007009E;     // ERROR_NOT_LOCKED
constexpr uint32_t kCodeStoreFailure = 0x8007001F;  // ERROR_GEN_FAILURE
constexpr uint32_t kCodeRecordCorrupt = 0xC040004C;
constexpr uint32_t kCodeBadName = 0xC1000001;     // a name blank or with a forbidden character
constexpr uint32_t kCodeNameTooLong = 0xC1000002;  // a name of more than 255 characters
constexpr uint32_t kCodeNameExists = 0xC1000016;  // a live object of that name, parent and class
constexpr uint32_t kCodeCycle = 0xC100001A;
constexpr uint32_t kCodeFlushHistory = 0xC100004A;
constexpr uint32_t kCodeChangeHistory = 0xC100004C;
constexpr uint32_t kCodeSortHistory = 0xC100004F;
constexpr uint32_t kCodeDestroyHistory = 0xC1000051;

/// How many levels of links an answer follows up from its records: far more than any
/// knowledge base nests, and few enough that a chain gone wrong still gives a small answer.
constexpr int kMaxLinkLevels = 256;

class Service {
 public:
  Service();
  ~Service();

  /// Opens the store, makes the system objects when they are missing and, when asked, seeds
  /// the sample into a store that holds nothing else.
  bool Open(const ServerOptions& options, std::string* error);

  /// Looks at a request whose body has not been read: the answer that refuses it (no such
  /// address, not POST, credentials missing or wrong), or nullopt when it may go on.
  std::optional<HttpOut> CheckHead(const HttpIn& head);
  HttpOut Handle(const HttpIn& request);

  // Settings and inspection, for the library and the program; each takes the lock.
  void SetVersion(uint32_t version);
  /// The version a program start asks for: it is answered from now on unless it is the one an
  /// earlier start asked for, so that a repository upgraded since keeps its upgraded version
  /// across restarts with the same command line.
  void ApplyVersionOption(uint32_t version);
  bool AddUser(const std::string& realm, const std::string& login, const std::string& password,
               const std::string& display, std::string* error);
  /// Removes a user of a realm; false when there is none.
  bool RemoveUser(const std::string& realm, const std::string& login, std::string* error);
  bool SetRealm(const std::string& prefix, const std::string& realm, std::string* error);
  /// Makes login (or the anonymous user's name) a member of group, for access control lists.
  void AddGroupMember(const std::string& group, const std::string& login);
  bool HasUsers();
  /// Keeps records as they are, each under its own State, in one transaction.
  bool Seed(std::span<const ObjectRecord> records, std::string* error);
  bool SeedSample(const std::string& path, std::string* error);
  /// Seeds a synthetic knowledge base of count objects made from seed (SyntheticRecords);
  /// seeding the same again changes nothing.
  bool SeedSynthetic(size_t count, uint64_t seed, std::string* error);
  std::optional<ObjectRecord> Find(const ZID& id, const ZID& state);
  std::vector<ObjectRecord> Objects();
  std::vector<RecordedCall> Calls();
  void ClearCalls();
  void InjectFault(Fault fault);
  void ClearFaults();
  void SetFaultDetailAsText(bool as_text);
  void FailStoreAfterWrites(int writes, bool out_of_memory = false);
  uint64_t StoreSyncs() const { return store_.Syncs(); }
  void SetLockTimeout(int seconds);
  void AdvanceClock(std::chrono::seconds seconds);
  std::vector<ErrorReportEntry> ErrorReports();
  std::vector<std::string> LoggedActions();

 private:
  struct User {
    std::string login;
    std::string display;
    /// The names access control entries match: the login (the anonymous user's name when
    /// there is none) and the groups it belongs to.
    std::vector<std::string> names;
  };
  struct Lock {
    ZID id{};
    ZID state{};
    int32_t token = 0;
    int depth = 0;
    std::string user;
    double expires = 0;  // seconds of the server's clock
  };
  using Results = std::vector<std::pair<std::string, std::optional<std::string>>>;

  // Requests.
  /// The path the service knows for a request's path: the path itself, or what follows the
  /// prefix the server also answers under ("/kb/cgi-bin/..." for the prefix "/kb").
  std::string LocalPath(const std::string& path) const;
  /// The short page GET / answers: the service's name, version and endpoints.
  HttpOut IndexPage(const HttpIn& request);
  HttpOut Unauthorized(const std::string& realm);
  /// The checks of CheckHead; on success *report tells the endpoint and *user who asks.
  std::optional<HttpOut> Admit(const HttpIn& request, bool* report, User* user);
  HttpOut FaultAnswer(const ActionFault& fault, const std::string& actor);
  /// Checks the request's Basic credentials against the realm's users; password hashes are
  /// worked out without holding a lock.
  bool Authenticate(const HttpIn& request, const std::string& realm, User* user);
  /// The names user's entries match (User::names), with the auth lock held.
  std::vector<std::string> AccountNamesLocked(const std::string& name) const;
  /// Refuses a change of an object's Security part (change) that is no sound list, or that
  /// user may not make: when the list kept (kept, null for a new object) is not empty, the
  /// user needs the right to change permissions from it.
  bool CheckAccessChange(const User& user, const ObjectRecord* kept, const ObjectRecord& change, ActionFault* fault);
  /// Reads the users and realms again when the store changed under another process.
  void ReloadUsersIfChanged();
  std::string RealmOf(const std::string& path);
  /// The actions answered with results (Handle answers ReadObjects and Flush itself).
  bool Dispatch(const SoapRequest& request, const User& user, Results* results, ActionFault* fault);
  /// True for the actions that only read the kept objects and settings.
  static bool ReadsOnly(const std::string& action);
  /// Keeps a call for Calls() when calls are recorded.
  void Record(RecordedCall call);
  bool DispatchReport(const SoapRequest& request, const User& user, Results* results, ActionFault* fault);

  // Actions (Dispatch's helpers); each fills results or a fault.
  bool ReadObjects(const SoapRequest& r, bool count_only, Results* results, ActionFault* fault);
  /// The rows a read asks for in view, their total and the fields its query names.
  bool QueryRows(const SoapRequest& r, const StateView& view, std::vector<const Visible*>* rows, size_t* total,
                 uint32_t* mask, ActionFault* fault);
  /// ReadObjects answered as it is written: the query runs now, *out gets a stream that
  /// writes the envelope and the records' buffer as it goes, holding the shared lock.
  bool StreamReadObjects(const SoapRequest& r, HttpOut* out, ActionFault* fault);
  bool ReadDiagram(const SoapRequest& r, Results* results, ActionFault* fault);
  bool SystemObject(const SoapRequest& r, const User& user, Results* results, ActionFault* fault);
  bool FindObjectFullName(const SoapRequest& r, Results* results, ActionFault* fault);
  bool GetCachedObject(const SoapRequest& r, Results* results, ActionFault* fault);
  /// A flush; on success *body is the response envelope, whose return is the record buffer of
  /// the objects it changed as they are kept now.
  bool Flush(const SoapRequest& r, const User& user, std::string* body, ActionFault* fault);
  bool ObjectLock(const SoapRequest& r, const User& user, Results* results, ActionFault* fault);
  bool ObjectUnlock(const SoapRequest& r, const User& user, ActionFault* fault);
  bool Search(const SoapRequest& r, bool count_only, Results* results, ActionFault* fault);
  bool ApplyObject(const SoapRequest& r, const User& user, ActionFault* fault);
  bool LockInfo(Results* results);
  /// The ".dbsys_" object of name (letter case ignored) with its report in its properties,
  /// the filter applied where the object has entries; none for a name the server does not
  /// know. False with *fault for a filter that does not apply.
  bool DbSysObject(const std::string& name, const std::shared_ptr<Condition>& filter,
                   std::optional<ObjectRecord>* record, ActionFault* fault);
  /// A date as the server's locale writes it; "" for no date.
  std::string LocaleDate(double date) const;
  /// Brings an older repository to the current version (kDefaultVersion), kept in the store.
  bool Upgrade(const User& user, ActionFault* fault);
  void LogAction(const User& user, const std::string& action, const std::string& text);
  /// The log row of an action user asks for now.
  LogRow ActionRow(const User& user, const std::string& action, const std::string& text) const;
  /// Takes note of a row written to the log, for LoggedActions and the verbose output.
  void NoteLogged(const LogRow& row);

  // Helpers.
  bool ReadQueryArguments(const SoapRequest& r, Query* query, std::vector<Parameter>* parameters,
                          ActionFault* fault);
  bool ReadProperties(const SoapArgument* param, std::vector<std::pair<std::string, std::string>>* properties,
                      ActionFault* fault);
  std::string Buffer(const std::vector<ObjectRecord>& records);
  /// The buffer (base64) of the records for rows, then of the objects they link to (state,
  /// parent, child, lock state) that the rows do not hold, and so on up every chain of links
  /// (bounded), marked as dependencies.
  std::string RowsBuffer(const StateView& view, const std::vector<const Visible*>& rows, uint32_t mask);
  /// As RowsBuffer for records already made (of fields mask).
  std::string AnswerBuffer(const StateView& view, std::vector<ObjectRecord> records, uint32_t mask);
  /// A change of the kept objects, made in place in objects_ under the exclusive lock. Every
  /// key changed goes into changed; Commit writes them to the store, and a transaction that
  /// ends without a commit reads them back from the store, which still holds them as they were.
  class Transaction {
   public:
    explicit Transaction(Service* service) : service_(service) {}
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    std::vector<ObjectKey> changed;
    /// Where objects_ holds the record of each key of changed, in the same order, for a change
    /// that only put records in place (none left the map), so that Commit looks none of them
    /// up again; it is used only while it is as long as changed.
    std::vector<const StoredObject*> places;
    /// A row for the log, written in the same commit.
    std::optional<LogRow> log;
    bool committed = false;
    /// Whether the index holds the changed keys as objects_ does (CommitBeside brings it up to
    /// date before the store has written them): a transaction that ends without a commit puts
    /// it back with the records.
    bool indexed = false;

   private:
    Service* service_;
  };
  /// Writes the transaction's changed keys to the store and brings the index up to date; on
  /// failure nothing is written and *fault (or *error) says why.
  bool Commit(Transaction& transaction, ActionFault* fault);
  bool Commit(Transaction& transaction, std::string* error);
  /// Commit, then meanwhile (when given), which may only read the kept objects: a flush's
  /// answer is written from them meanwhile. A large change is written to the store on a thread
  /// of its own while this one brings the index up to date and runs meanwhile. With the
  /// store's failure, *error says why.
  bool CommitBeside(Transaction& transaction, const std::function<void()>& meanwhile, std::string* error);
  /// The changed keys with where objects_ keeps each (null for a key it no longer holds).
  std::vector<ChangedObject> ChangedOf(const Transaction& transaction);
  /// Keeps records as they are, each under its own State (a kept sort position stays).
  bool Keep(std::span<const ObjectRecord> records, std::string* error);
  /// The view of a state over the kept objects and their index.
  StateView View(const ZID& state) const { return StateView(objects_, state, &index_); }
  double Now() const;
  double ClockSeconds() const;
  /// The system folder under parent named name (letter case ignored), made in the
  /// administration state when create is set.
  const StoredObject* SystemFolder(const ZID& parent, const std::string& name, bool create, ObjectMap* work,
                                   std::vector<ObjectKey>* changed);
  bool EnsureSystemObjects(std::string* error);
  int64_t NextSeq();

  /// Shared by requests that only read the kept objects, exclusive for those that change them
  /// and for the settings.
  std::shared_mutex mutex_;
  Store store_;
  ObjectMap objects_;
  ObjectIndex index_;
  /// The thread CommitBeside writes to the store from, made at its first use.
  std::unique_ptr<JobThread> writer_;
  /// Guards the recorded calls and the injected faults.
  std::mutex record_mutex_;
  int64_t seq_ = 0;
  uint32_t version_ = kDefaultVersion;
  /// Guards the users, the realms and the credential cache.
  std::mutex auth_mutex_;
  std::vector<UserEntry> users_;
  std::vector<std::pair<std::string, std::string>> realms_;
  /// Group and member pairs.
  std::vector<std::pair<std::string, std::string>> group_members_;
  int64_t users_version_ = 0;
  uint32_t password_iterations_ = kPasswordIterations;
  /// Digests of Authorization headers already checked, per realm, to the login they proved.
  std::map<std::string, std::string> credential_cache_;
  std::vector<RecordedCall> calls_;
  std::vector<Fault> faults_;
  std::atomic<bool> detail_as_text_{false};
  int lock_timeout_ = 300;
  std::chrono::seconds clock_offset_{0};
  std::map<ZID, Lock, ZIdLess> locks_;
  std::string service_status_ = "En servicio";
  std::vector<std::string> logged_;
  bool verbose_ = false;
  /// The locale in which values of documents are read.
  ValueLocale locale_;
  /// "" or "/kb": the prefix the service answers under besides the root.
  std::string prefix_;
  bool record_calls_ = true;
  /// Records the store held that did not read as sound records when it was opened.
  size_t damaged_records_ = 0;
};

/// The identifier of the system folder named name (letter case and accents ignored) under
/// parent, the same on every server.
ZID SystemFolderId(const ZID& parent, std::string_view name);

/// Whether a system object's name is one of the server's ".dbsys_" objects.
bool IsDbSysName(std::string_view name);

/// A prefix as the server keeps it: "" for none, else one leading "/" and no trailing one
/// ("kb/" gives "/kb").
std::string NormalPrefix(std::string_view prefix);

}  // namespace zelvo::kbserver
