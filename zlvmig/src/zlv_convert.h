// ZZLVConvert: the import plug-in that converts a previous-generation manual into objects of
// the current knowledge base. The import manager creates it by class identifier and calls
// Import (with the settings dialog) or ImportFrom (with the manual's folder); the conversion
// runs as ten steps through the manager's call-back, each step only while the ones before it
// succeeded.
#pragma once

#include <cstdarg>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "common/shared/zpersist.h"
#include "common/shared/zshared.h"
#include "interfaces/zcommon/zfactory.h"
#include "interfaces/zimport/zimport.h"
#include "interfaces/zio/zio.h"
#include "platform/com/com_object.h"
#include "platform/com/com_ptr.h"
#include "zlvmig/src/made_before.h"
#include "zlvmig/src/mapping_tables.h"
#include "zlvmig/src/zlv_database.h"

namespace zelvo::zlvmig {

constexpr CLSID CLSID_ZZLVConvert = MakeGuid("C8502827-302D-49A9-AA24-E433497DD875");
/// The converter's debug log (CZLVDebugLog), created by class identifier for every run.
constexpr CLSID CLSID_ZLVDebugLog = MakeGuid("B624DF42-F90A-496E-82F0-A4316CDD93D2");

inline constexpr char16_t kConvertProgId[] = u"ZLVMIG.ZZLVConvert.1";

/// A manual older than the converter reads.
constexpr HRESULT ZLV_E_MANUAL_TOO_OLD = static_cast<HRESULT>(0xC1000017u);
/// A manual newer than the converter reads.
constexpr HRESULT ZLV_E_MANUAL_TOO_NEW = static_cast<HRESULT>(0xC1000018u);
/// The versions of manual the converter reads, both inclusive.
constexpr LONG kOldestVersion = 0x500;
constexpr LONG kNewestVersion = 0x600;
/// The knowledge base's time-out (seconds) below which a conversion does not start.
constexpr LONG kMinimumTimeout = 240;

/// The library's strings and the settings dialog's template.
constexpr UINT kStringChooseManual = 101;
constexpr UINT kStringTimeoutTooShort = 104;

/// The conversion steps in the order a run calls them.
enum class ZLVStep {
  kCreateCategories,
  kCreateVerbs,
  kCreateObjects,
  kCreateHierarchies,
  kCreateActivities,
  kCreateDgmsActivities,
  kCreateDgmsFlows,
  kCreateFlows,
  kCreateIndex,
  kCreateThemes,
};
inline constexpr int kStepCount = 10;
/// The operation name of step (its trace lines use it).
const char* StepName(ZLVStep step);

/// The themes step's arguments: theme group, folder name and the two sets it walks.
constexpr int kThemeGroup = 7;
inline constexpr char16_t kThemeFolderName[] = u"Mejores Apuestas";
constexpr int kThemeSet = 20017;
constexpr int kThemeViewSet = 20016;

/// What CreateFlows keeps while it walks the flows of a run (zlv_steps_flows.cpp).
struct ZLVFlowRun;
/// One numbered line of an activity, as the activity diagram step reads it from the four line
/// sets of the activity record.
struct ZLVActivityLine {
  int line = 0;
  DbAddress address = 0;
  /// The record type of the line record (10022, 10024, 10027 or 10028).
  LONG type = 0;
  /// The control code of a control line (10028); negative for plain text.
  int code = 0;
  std::u16string text;
};
/// The most lines taken of one activity.
constexpr size_t kMaxActivityLines = 4096;

class CZZLVConvert final : public ComObject<CZZLVConvert, IZExternalImport> {
 public:
  static constexpr bool kAggregatable = true;

  CZZLVConvert() = default;
  ~CZZLVConvert();

  /// Converts the manual in folder source. E_INVALIDARG for a null manager or an empty source
  /// (nothing else happens). A knowledge base whose time-out is below 240 seconds gives E_FAIL
  /// with string 104 as the thread's error text; version 0 gives E_FAIL, a version below
  /// 0x500 ZLV_E_MANUAL_TOO_OLD and above 0x600 ZLV_E_MANUAL_TOO_NEW, each raised through
  /// CreateZError. Otherwise the ten steps run in order while each succeeds; the first
  /// failure is the result. When every step succeeded but errors were reported on the way
  /// (ReportError), the result is S_FALSE and the log tells how many objects were not
  /// converted. *result (when given) is VARIANT_TRUE for S_OK and S_FALSE, so that the manager
  /// keeps what converted. The database is closed and the run's heap destroyed in
  /// every case once the run got that far.
  HRESULT STDMETHODCALLTYPE ImportFrom(BSTR source, IZTransferManager* manager,
                                       VARIANT_BOOL* result) override;
  /// Shows the settings dialog over parent_window. "Aceptar" keeps both options and converts
  /// the folder typed, as ImportFrom; "Cancelar" gives S_OK with *result VARIANT_FALSE. A
  /// dialog that cannot be made is a failure (the error of its creation), *result VARIANT_FALSE.
  HRESULT STDMETHODCALLTYPE Import(LONG_PTR parent_window, IZTransferManager* manager,
                                   VARIANT_BOOL* result) override;
  /// E_NOTIMPL: the class of every converted object comes from the manual's types.
  HRESULT STDMETHODCALLTYPE put_DefaultClass(REFZID value) override;
  HRESULT STDMETHODCALLTYPE get_DefaultClass(ZID* value) override;

  /// Writes one trace line (printf format, cut to 1024 characters) to the run's debug log;
  /// nothing without one.
  void Trace(const char* format, ...) __attribute__((format(printf, 2, 3)));
  /// Writes text, the old class of (type, group) and name to the transfer log.
  HRESULT LogMessage(std::u16string_view text, uint16_t type, uint16_t group, std::u16string_view name);
  /// Logs the failure and appends an error item for it to the thread's error information (the
  /// pending information kept in front). Always S_OK, so the step goes on; the run ends with
  /// S_FALSE when there were any reports. object is the address of the old object that failed:
  /// the log counts each object once however many of its parts failed (a report without an
  /// address counts alone).
  HRESULT ReportError(std::u16string_view text, HRESULT hr, uint16_t type = 0, uint16_t group = 0,
                      std::u16string_view name = {}, DbAddress object = 0);
  /// Appends an item with description (the converter as its source) to the thread's error
  /// collection, the pending information kept in front; with nothing pending the collection
  /// starts with hr's own system item when hr is a failure.
  void AppendErrorItem(std::u16string_view description, HRESULT hr);
  /// Validates the run's heap and gives its unused memory back. A heap whose blocks are
  /// damaged gives E_UNEXPECTED (the run ends: damaged records must not reach the server);
  /// S_OK otherwise, and when no heap is there.
  HRESULT CheckHeap();

  /// The options of the settings dialog (false on a new object).
  bool tables_as_html() const { return tables_as_html_; }
  bool texts_as_html() const { return texts_as_html_; }
  void set_options(bool tables_as_html, bool texts_as_html) {
    tables_as_html_ = tables_as_html;
    texts_as_html_ = texts_as_html;
  }

  /// The run's heap for object records; null outside a run.
  HANDLE heap() const { return heap_; }
  /// The most the run's heap held at once (blocks and their headers), for the current run, or
  /// for the last one once its heap is gone.
  size_t heap_peak() const;
  /// The errors reported during the current (or last) run.
  int reported_errors() const { return reported_errors_; }
  /// The objects the current (or last) run could not convert wholly.
  size_t failed_objects() const { return failed_objects_.size() + failures_without_object_; }
  /// The manual's records that the last run did not turn into objects (counted at its end).
  size_t records_not_converted() const { return records_not_converted_; }
  /// The texts the current (or last) run lost: refused by the converter, read from a damaged
  /// chain or not read at all. Their objects have no content.
  size_t refused_texts() const { return refused_texts_; }
  /// The objects the current (or last) run found already made by an earlier run and took.
  size_t objects_found_made() const { return made_before_.taken(); }

  // Object records and placement (zlv_objects.cpp).

  /// A record on the run's heap with a 220-byte header (its SizeOf says 220; every reader
  /// finds the parts through it): class and format when not null, the name (ANSI, at most 255
  /// characters in UTF-16), the description (at most 255 characters), the parent (else the
  /// import's parent, else none) and the whole of content. Null when there is no heap or it is
  /// exhausted. Freed with ZPersistFree on heap().
  PZPERSIST BuildRecord(const ZID* class_key, const ZID* format_key, std::string_view name,
                        std::u16string_view description, const ZID* parent, IStream* content);
  /// Cleans the record's name and hands it to the transfer manager, after making its parent
  /// (and child) known to the workspace. An object an earlier run of the manual made with the
  /// same name, class, parent (and child) is taken instead (TakeMadeBefore).
  HRESULT WKSCreateObject(PZPERSIST record, IZObject** object);
  /// The object an earlier run made for record (same parent, class, child and name), when the
  /// parent is the import's parent or an object taken before: S_OK with *object, which is not
  /// found again; S_FALSE and null when there is none. A parent's children are read from the
  /// server once, the first time an object is made under it. A read that fails is reported and
  /// the object is made.
  HRESULT TakeMadeBefore(PZPERSIST record, IZObject** object);
  /// Makes sure the workspace holds id: from its cache, else read by identifier. A failure is
  /// reported (ReportError) and S_OK returned.
  HRESULT EnsureCached(const ZID& id);
  HRESULT CreateNamedObject(const ZID* class_key, const ZID* format_key, std::string_view name,
                            std::u16string_view description, const ZID* parent, IStream* content,
                            IZObject** object);
  /// A folder (".fld") named name under parent; *id is its identifier, zero on failure.
  HRESULT CreateFolder(std::string_view name, const ZID* parent, IZObject** folder, ZID* id);
  /// The new object of an old object record (type, group, name, dates), placed by its category
  /// and the prefix folders unless parent is given. E_FAIL for a record shorter than the
  /// converter reads or an unknown type without class_key.
  HRESULT CreateOldObject(const ZID* class_key, const ZID* format_key, const ZID* parent,
                          const std::vector<uint8_t>& old_record, std::u16string_view description,
                          IStream* content, IZObject** object, const std::string* name = nullptr);
  /// CreateOldObject, then the new object cached under link_address (activity cache) when that
  /// is nonzero, else under address (object cache); *id (when asked) is its identifier.
  /// name, when given, replaces the record's name.
  HRESULT CreateCachedObject(const ZID* class_key, const ZID* format_key, const ZID* parent,
                             DbAddress address, const std::vector<uint8_t>& old_record,
                             DbAddress link_address, std::u16string_view description, IStream* content,
                             ZID* id, const std::string* name = nullptr);
  /// One old object with its text, table, external reference and detailed description. The
  /// failures of its parts are reported (ReportError) and the conversion goes on; the failure
  /// of the object itself is returned.
  HRESULT ConvertObject(const ZID* parent, const ZID* class_key, int32_t address,
                        const std::vector<uint8_t>& old_record, DbAddress link_address, ZZLVDatabase* db);
  /// A relation of relation_key from parent to child; direct: straight to the workspace.
  HRESULT ConvertRelation(const ZID& parent, const ZID& child, const char* relation_key, IStream* content,
                          bool direct, IZObject** relation);
  /// The prefix folder whose prefix begins name (longest first), and the name without it;
  /// else name and default_parent (or the root folder's identifier when that is zero).
  void PlaceByPrefix(const ZID& default_parent, std::string_view name, std::string* name_out,
                     ZID* parent_out);
  /// The identifier of the root folder "Objetos"; E_FAIL while there is none.
  HRESULT RootFolderId(ZID* id);
  /// Sets the root folder and adds a prefix folder (the prefix in UTF-16).
  void SetRootFolder(IZObject* folder) { root_folder_ = folder; }
  void AddPrefixFolder(std::u16string prefix, IZObject* folder) {
    prefix_folders_[std::move(prefix)] = folder;
  }
  void SetCategoryFolder(int index, IZObject* folder) { maps_.categories[index] = folder; }
  void set_in_nested_creation(bool nested) { in_nested_creation_ = nested; }
  /// The database of the current run.
  ZZLVDatabase* database() { return &db_; }
  /// The run's debug log; null outside a run.
  IZDebug* debug_log() const { return debug_log_.Get(); }
  const ZLVRunMaps& maps() const { return maps_; }
  /// Keeps the transfer manager (and its workspace) for operations outside a run.
  HRESULT Attach(IZTransferManager* manager);
  /// Makes the run's heap when there is none.
  HRESULT EnsureHeap();

  /// Replaces the steps' bodies (each still traced, chained and checked as in a run); null
  /// gives the converter's own. For hosts that drive a run step by step.
  using StepBody = std::function<HRESULT(CZZLVConvert& converter, ZLVStep step)>;
  void SetStepBody(StepBody body) { step_body_ = std::move(body); }
  /// The converter's own body of step, as a run without a step body calls it (untraced).
  HRESULT RunOwnStep(ZLVStep step);

 private:
  /// The run after the argument checks; every exit after the heap was made goes through
  /// TearDown.
  HRESULT Run(BSTR source, IZTransferManager* manager);
  HRESULT AttachDebugLog(IZWorkspace* workspace);
  HRESULT CheckTimeout(IZKnowledgeBase* knowledge_base);
  /// The manual's version (source is its folder, for the error texts).
  HRESULT CheckVersion(std::u16string_view source);
  /// Makes code, with text (naming the manual and the cause), the thread's error information;
  /// returns code.
  HRESULT RaiseManualError(HRESULT code, std::u16string_view text);
  HRESULT RunSteps();
  /// Reads the children parent has on the server into made_before_.
  HRESULT ReadMadeBefore(const ZID& parent);
  /// The objects whose identifier field (u"Id", u"Parent") is id, read through the workspace.
  HRESULT ReadWhereIdIs(const char16_t* field, const ZID& id, IZObjects** objects);
  /// The object records of the manual (every type the converter makes objects of) that no
  /// object was made for, walked in key order; a walk that fails counts what it reached.
  size_t CountRecordsNotConverted();
  /// Ends a run whose steps succeeded: the log's closing lines, and the manager told how many
  /// objects were not transferred. S_FALSE when errors were reported.
  HRESULT ConcludeRun(IZTransferManager* manager);
  HRESULT RunStep(ZLVStep step);
  /// Empties the run's maps, closes the database, destroys the heap and lets the debug log go;
  /// failures are traced only.
  void TearDown();
  void ReleaseDebugLog();
  void DestroyHeap();
  /// The detailed description of the old object at address (once per address): a ".txt"
  /// object in the folder "Descripción Detallada"; *id zero when none was made.
  HRESULT DetailedDescription(DbAddress address, const std::vector<uint8_t>& old_record, const ZID* class_key,
                              ZZLVDatabase* db, ZID* id);
  /// The responsible person of an organisational unit, tied to the unit's object.
  HRESULT UnitResponsible(const ZID& unit, const std::vector<uint8_t>& old_record);

  // The steps. The conversion of each kind of old record fills them.
  HRESULT CreateCategories();
  HRESULT CreateVerbs();
  HRESULT CreateObjects();
  HRESULT CreateHierarchies();
  HRESULT CreateActivities();
  HRESULT CreateDgmsActivities();
  HRESULT CreateDgmsFlows();
  HRESULT CreateFlows();
  HRESULT CreateIndex();
  HRESULT CreateThemes(int group, std::u16string_view folder_name, int set, int view_set);

  /// Walks the old objects of (type, group) in key order and converts each with convert. The
  /// failure of one object is reported with failure and its name, and the walk goes on; a
  /// failing read of the walk itself is reported and ends it. S_OK.
  HRESULT ForEachByKey(uint16_t type, uint16_t group, std::u16string_view failure,
                       const std::function<HRESULT(DbAddress, const std::vector<uint8_t>&)>& convert);

  // Flow diagrams and flows (zlv_steps_flows.cpp).
  /// The flow diagram of the procedure at address: an XML table (".fc") of its components'
  /// grid places, set as the content of object and flushed. A failure leaves the workspace
  /// without this object's change and is returned.
  HRESULT CreateDgmFlows(IZObject* object, DbAddress address);
  /// One flow with its components and connections; a failure is returned for the step to report.
  HRESULT ConvertFlow(ZLVFlowRun& run, DbAddress address, const std::vector<uint8_t>& record);
  /// The attributes of a connection as a "ZFlow" document in a new, rewound stream.
  HRESULT ConvertFlwAttributes(std::u16string_view legend, bool alternate, bool alternate_text,
                               IStream** out);
  /// The new objects of an end of a flow or of a grid component at object, reached through
  /// link: an activity's from the activity cache, a procedure's from the external procedure
  /// cache, any other's from the object cache. E_FAIL when there are none. *record (when given)
  /// is the end's old record.
  HRESULT EndObjects(DbAddress object, DbAddress link, IZObjects** objects, std::vector<uint8_t>* record);
  /// Drops the workspace's pending changes of the objects (none of another object is touched).
  void DropPendingChanges(std::initializer_list<IZObject*> objects);

  // Index and themes (zlv_steps_index.cpp).
  /// The index tree under record as folders below folder, with shortcuts to what it indexes.
  /// An index record met twice is reported and not entered again.
  HRESULT CreateIndexFolders(DbAddress record, const ZID& folder, uint16_t type, uint16_t group);
  /// A shortcut (".lnk") in folder to every new object of the old object at address (object
  /// cache); none when it has none. direct: straight into the workspace.
  HRESULT ShortcutsTo(const ZID& folder, DbAddress address, bool direct);
  // What the first four steps call (zlv_steps_objects.cpp).
  /// The relations from parent (a new object of the old object owner) to the new objects of
  /// owner's links in set; the workspace is flushed once they are made, and the relations
  /// are dropped again when they cannot be. S_FALSE when a failure was reported and the
  /// pending changes dropped.
  HRESULT ConvertLinks(DbAddress owner, const ZID& parent, int set, int owner_set);
  /// The "Agente Externo" of a procedure met as a component (once per procedure).
  HRESULT CreateExternalAgent(const ZID& parent, DbAddress address, const std::vector<uint8_t>& old_record);
  /// Drops the workspace's pending changes, which are those of the object being converted (so
  /// that they do not ride on the next object's flush), and reports failure for the old object
  /// at address (ReportError: S_OK).
  HRESULT AbortObject(const char16_t* text, HRESULT failure, const std::vector<uint8_t>& old_record,
                      DbAddress address);

  // What the activity steps call (zlv_steps_activities.cpp).
  /// The responsible of the activity: the owner of its first "EJ" link in set 20026 that has
  /// one; *address 0 and *id zero when there is none.
  HRESULT GetResponsable(DbAddress activity, DbAddress* address, ZID* id);
  /// The activity's numbered lines in line order (at most kMaxActivityLines).
  HRESULT LoadDgmActivities(DbAddress activity, std::vector<ZLVActivityLine>* lines);
  /// The responsible relation and the content document of one activity object; flushed, or
  /// aborted and reported for the old activity at address (old_record names it).
  HRESULT CreateDgmActivities(IZObject* activity, const char* relation_key, const ZID& responsible,
                              const std::vector<ZLVActivityLine>& lines,
                              const std::vector<uint8_t>& old_record, DbAddress address);
  /// The content document of the lines, saved into *content. A block end without its opening
  /// word is reported for the activity and passed over.
  HRESULT BuildActivityContent(const ZID& activity, const std::vector<ZLVActivityLine>& lines,
                               const std::vector<uint8_t>& old_record, DbAddress address, IStream** content);
  /// The objects of type and group in key order: with *address 0 the first, else the one after
  /// *address; *record is read. *address becomes 0 after the last one (a record of another
  /// type or group).
  HRESULT ReadByKey(uint16_t type, uint16_t group, DbAddress* address, std::vector<uint8_t>* record);
  /// ReportError for the old object at address, named by its record when it is whole; the
  /// cause a failed CreateOldObject left (a bad date: its field and value) follows text.
  HRESULT ReportOld(const char16_t* text, HRESULT failure, const std::vector<uint8_t>& old_record,
                    DbAddress address);
  /// Transfer-log names of an old record: its type, group and name.
  static void OldNames(const std::vector<uint8_t>& old_record, uint16_t* type, uint16_t* group,
                       std::u16string* name);

  bool in_nested_creation_ = false;
  bool texts_as_html_ = false;
  bool tables_as_html_ = false;
  HANDLE heap_ = nullptr;
  /// The peak of the last heap destroyed.
  size_t last_heap_peak_ = 0;
  ComPtr<IZWorkspace> workspace_;
  ZLVRunMaps maps_;
  /// The prefix folders: root folder "Objetos" and prefix text -> folder.
  ComPtr<IZObject> root_folder_;
  /// Ordered by descending case-insensitive comparison, so that a prefix comes before every
  /// shorter prefix that begins it.
  struct PrefixOrder {
    bool operator()(const std::u16string& a, const std::u16string& b) const;
  };
  std::map<std::u16string, ComPtr<IZObject>, PrefixOrder> prefix_folders_;
  ComPtr<IZObject> external_procedures_folder_;
  ComPtr<IZObject> detailed_description_folder_;
  ComPtr<IZObject> parent_;
  ComPtr<IZTransferManager> manager_;
  ComPtr<IZDebug> debug_log_;
  ZZLVDatabase db_;
  int reported_errors_ = 0;
  std::set<DbAddress> failed_objects_;
  size_t failures_without_object_ = 0;
  /// The object records an object was made for (the plain object of each), this run.
  std::unordered_set<DbAddress> converted_records_;
  size_t records_not_converted_ = 0;
  size_t refused_texts_ = 0;
  /// Why the last CreateOldObject failed, in words, when its record was at fault; cleared by
  /// the next creation and by the next report.
  std::u16string failure_cause_;
  ZLVMadeBefore made_before_;
  StepBody step_body_;
};

HRESULT CreateZLVConvert(IUnknown* outer, REFIID riid, void** out);
HRESULT CreateZLVDebugLog(IUnknown* outer, REFIID riid, void** out);

}  // namespace zelvo::zlvmig
