/*
 * Converts an old manual into new objects through a transfer manager. Import asks for the folder
 * and options and goes on to ImportFrom, which checks its arguments and calls Run. Run attaches
 * the debug log, checks the timeout, opens the manual, checks its version and then performs the
 * steps in order, with a heap check after each one that succeeds. TearDown closes what the run
 * opened, and ConcludeRun turns reported errors into a summary and S_FALSE. Counters, maps and the
 * manager are members shared by the steps, so Run resets the counters before anything else.
 */
#include "zlvmig/src/zlv_convert.h"

#include <cstdio>
#include <string>

#include "interfaces/zerror/zerror.h"
#include "interfaces/zio/zworkspace.h"
#include "platform/com/bstr.h"
#include "platform/com/com_runtime.h"
#include "platform/sys/heap.h"
#include "platform/sys/module.h"
#include "platform/sys/text.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/resources.h"
#include "zlvmig/src/debug_log.h"
#include "zlvmig/src/settings_dialog.h"

namespace zelvo::zlvmig {
namespace {

/// The longest trace line, in characters.
constexpr size_t kMaxTraceChars = 1024;
/// The longest module path put into an error item as its source.
constexpr DWORD kMaxModulePath = 260;

// Indexed by the numeric value of ZLVStep, so the names must stay in the order of its values.
constexpr const char* kStepNames[kStepCount] = {
    "CreateCategories",     "CreateVerbs",     "CreateObjects", "CreateHierarchies", "CreateActivities",
    "CreateDgmsActivities", "CreateDgmsFlows", "CreateFlows",   "CreateIndex",       "CreateThemes",
};

/// The library's path, as the source of the error items it adds.
Bstr ModulePath() {
  // One character longer than the size passed, so the path stays terminated. A failed call returns
  // length 0 and gives an empty source.
  char16_t path[kMaxModulePath + 1] = {};
  const DWORD length = GetModuleFileNameW(ZGetThisModule(), path, kMaxModulePath);
  return Bstr(std::u16string_view(path, std::min<DWORD>(length, kMaxModulePath)));
}

/// The type part of a log line or an error text: the old class name of (type, group).
std::u16string OldClassName(uint16_t type, uint16_t group) {
  return GetOldClassName(OldTypeCode(type, group));
}

/// Sets the thread's error information to one plain item: text from the string id of the
/// library, the converter's program identifier as source.
void SetStringError(UINT id) {
  // A string that cannot be loaded gives an item with an empty description; the class and source
  // still say where the error came from.
  std::u16string text;
  if (!LoadStringText(ZGetThisModule(), id, &text)) text.clear();
  ComPtr<ICreateErrorInfo> info;
  if (FAILED(CreateErrorInfo(info.Out()))) return;
  info->SetGUID(CLSID_ZZLVConvert);
  info->SetDescription(Bstr(text).Get());
  info->SetSource(Bstr(kConvertProgId).Get());
  ComPtr<IErrorInfo> error;
  if (SUCCEEDED(info->QueryInterface(IidOf<IErrorInfo>(), error.OutVoid()))) SetErrorInfo(0, error.Get());
}

/// An error item with a code of the error library's table and a text of the converter's own:
/// the code keeps what callers test for, the text says what happened here.
class CZLVCodedError final : public ComObject<CZLVCodedError, IErrorInfo, IZErrorCode> {
 public:
  void Set(HRESULT code, std::u16string_view description, Bstr source) {
    code_ = code;
    description_ = Bstr(description);
    source_ = std::move(source);
  }
  HRESULT STDMETHODCALLTYPE GetGUID(GUID* guid) override {
    if (!guid) return E_POINTER;
    *guid = CLSID_ZZLVConvert;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetSource(BSTR* source) override { return Copy(source_, source); }
  HRESULT STDMETHODCALLTYPE GetDescription(BSTR* description) override { return Copy(description_, description); }
  HRESULT STDMETHODCALLTYPE GetHelpFile(BSTR* help_file) override { return Copy(Bstr(), help_file); }
  HRESULT STDMETHODCALLTYPE GetHelpContext(DWORD* help_context) override {
    if (!help_context) return E_POINTER;
    *help_context = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCode(HRESULT* code) override {
    if (!code) return E_POINTER;
    *code = code_;
    return S_OK;
  }

 private:
  // Gives the caller its own copy to free. A text that is null comes back as a null string with
  // S_OK; E_OUTOFMEMORY is returned only when there was text to copy.
  static HRESULT Copy(const Bstr& text, BSTR* out) {
    if (!out) return E_POINTER;
    *out = text.Get() ? SysAllocStringLen(text.Get(), text.Length()) : nullptr;
    return text.Get() && !*out ? E_OUTOFMEMORY : S_OK;
  }
  HRESULT code_ = S_OK;
  Bstr description_;
  Bstr source_;
};

}  // namespace

const char* StepName(ZLVStep step) {
  const int index = static_cast<int>(step);
  return index >= 0 && index < kStepCount ? kStepNames[index] : "";
}

CZZLVConvert::~CZZLVConvert() {
  DestroyHeap();
}

HRESULT CZZLVConvert::put_DefaultClass(REFZID) {
  return E_NOTIMPL;
}

HRESULT CZZLVConvert::get_DefaultClass(ZID*) {
  return E_NOTIMPL;
}

HRESULT CZZLVConvert::Import(LONG_PTR parent_window, IZTransferManager* manager, VARIANT_BOOL* result) {
  ZLVSettings settings;
  // Cleared before the dialog opens, so a cancel returns S_OK with a false result: nothing was
  // imported and nothing failed.
  if (result) *result = VARIANT_FALSE;
  const int answer = ShowSettingsDialog(reinterpret_cast<HWND>(parent_window), &settings);
  if (answer == -1) {
    // The dialog could not be made: that is a failure, not the user's cancel.
    const DWORD error = GetLastError();
    return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
  }
  if (answer != IDOK) return S_OK;
  // Must come before ImportFrom, since the run takes its options from the members and not from an
  // argument.
  set_options(settings.tables_as_html, settings.texts_as_html);
  Bstr folder(settings.folder);
  return ImportFrom(folder.Get(), manager, result);
}

HRESULT CZZLVConvert::ImportFrom(BSTR source, IZTransferManager* manager, VARIANT_BOOL* result) {
  HRESULT hr = E_INVALIDARG;
  // SysStringLen gives 0 for a null string, so a null source and an empty one both end as
  // E_INVALIDARG, before any state of the last run is touched.
  if (manager && SysStringLen(source) > 0) hr = Run(source, manager);
  // A run that ended with errors reported for some objects (S_FALSE) still converted the rest:
  // the flag stays true so that the manager flushes them instead of aborting the last batch.
  if (result) *result = hr == S_OK || hr == S_FALSE ? VARIANT_TRUE : VARIANT_FALSE;
  return hr;
}

HRESULT CZZLVConvert::Run(BSTR source, IZTransferManager* manager) {
  // Reset at the start and not at the end, so the counts of a finished run can still be read until
  // the next one.
  reported_errors_ = 0;
  failed_objects_.clear();
  failures_without_object_ = 0;
  converted_records_.clear();
  records_not_converted_ = 0;
  refused_texts_ = 0;
  made_before_.Clear();
  workspace_.Reset();
  HRESULT hr = manager->GetWorkspace(workspace_.Out());
  if (FAILED(hr)) return hr;
  if (!workspace_) return E_FAIL;
  ComPtr<IZKnowledgeBase> knowledge_base;
  hr = workspace_->get_KnowledgeBase(knowledge_base.Out());
  if (FAILED(hr)) return hr;
  if (!knowledge_base) return E_FAIL;
  // Comes before the manual is opened, so that the database has its log when Open runs.
  hr = AttachDebugLog(workspace_.Get());
  if (SUCCEEDED(hr)) hr = CheckTimeout(knowledge_base.Get());
  // Only the log has been acquired so far, so it alone is let go here. Failures further down pass
  // through TearDown instead.
  if (FAILED(hr)) {
    ReleaseDebugLog();
    return hr;
  }

  parent_.Reset();
  hr = manager->GetParent(parent_.Out());
  if (SUCCEEDED(hr)) {
    // Destroys a heap still left over, so each run starts with a fresh one.
    DestroyHeap();
    hr = EnsureHeap();
  }
  const std::u16string folder(source, SysStringLen(source));
  if (SUCCEEDED(hr)) {
    hr = db_.Open(source);
    // Only a missing folder gets a text of its own; other failures of Open are returned as they
    // are.
    if (hr == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)) {
      (void)RaiseManualError(hr, u"No existe la carpeta del manual " + folder + u".");
    }
  }
  if (SUCCEEDED(hr)) hr = CheckVersion(folder);
  if (SUCCEEDED(hr)) {
    // From here on LogMessage reaches the manager; before this it silently does nothing. A manual
    // that fails to open or has a wrong version is therefore told through error information only.
    manager_ = manager;
    in_nested_creation_ = false;
    ZID root{};
    // Without a parent the root identifier stays zero.
    if (parent_) (void)parent_->GetId(ZMASK_ID, &root);
    made_before_.Reset(root);
    hr = RunSteps();
    // Counted while the manual is still open.
    if (hr == S_OK) records_not_converted_ = CountRecordsNotConverted();
  }
  // Runs whether the steps succeeded or not. ConcludeRun can follow it because it needs only the
  // counts and manager_, which is why manager_ is released after both.
  TearDown();
  if (hr == S_OK) hr = ConcludeRun(manager);
  made_before_.Clear();
  converted_records_.clear();
  manager_.Reset();
  parent_.Reset();
  return hr;
}

// Counts the manual's records whose address is not in converted_records_. It walks the 11 types of
// the key table and then activities and flows, record by record in key order.
size_t CZZLVConvert::CountRecordsNotConverted() {
  std::vector<std::pair<uint16_t, uint16_t>> kinds;
  ZLVTypeWalk walk;
  uint16_t type = 0;
  uint16_t group = 0;
  for (bool more = walk.FirstType(&type, &group); more; more = walk.NextType(&type, &group)) {
    kinds.emplace_back(type, group);
  }
  // Activities and flows have no class of their own in the type table: their steps give one.
  kinds.emplace_back(0, 2);
  kinds.emplace_back(4, 0);
  // The walk's own failures are traced: the errors the run reported stay the thread's.
  ComPtr<IErrorInfo> pending;
  // GetErrorInfo takes the information off the thread. It is put back after the walk, so that the
  // errors the steps reported reach the caller and not those of these reads.
  if (GetErrorInfo(0, pending.Out()) != S_OK) pending.Reset();
  size_t missing = 0;
  std::vector<uint8_t> record;
  for (const auto& [kind_type, kind_group] : kinds) {
    // Address 0 asks for the first record of the kind; passing the last address back gets the
    // following one, and 0 coming back ends the loop.
    DbAddress address = 0;
    HRESULT hr = ReadByKey(kind_type, kind_group, &address, &record);
    while (SUCCEEDED(hr) && address) {
      if (converted_records_.count(address) == 0) ++missing;
      hr = ReadByKey(kind_type, kind_group, &address, &record);
    }
    // A failed read ends only this kind: its remaining records are left out of the count and the
    // next kind is still walked.
    if (FAILED(hr)) Trace("CZZLVConvert::CountRecordsNotConverted hr=0x%X", static_cast<unsigned>(hr));
  }
  SetErrorInfo(0, pending.Get());
  return missing;
}

HRESULT CZZLVConvert::ConcludeRun(IZTransferManager* manager) {
  const auto number = [](size_t count) { return Utf8ToUtf16(std::to_string(count)); };
  if (made_before_.taken() > 0) {
    (void)LogMessage(u"Objetos encontrados ya creados por una conversión anterior: " + number(made_before_.taken()),
                     0, 0, {});
  }
  // Without a reported error the run ends as S_OK, and neither the summary line nor the tallies
  // are sent.
  if (reported_errors_ == 0) return S_OK;
  std::u16string line = u"Conversión terminada con errores; objetos no convertidos: " + number(records_not_converted_);
  if (refused_texts_ > 0) line += u"; objetos sin su texto: " + number(refused_texts_);
  (void)LogMessage(line, 0, 0, {});
  // The manager's closing message and the log's last line say what did not arrive, each count
  // apart: the records no object was made for, and the objects made without their text.
  const auto count = [](size_t value) { return static_cast<LONG>(std::min<size_t>(value, 0x7FFFFFFF)); };
  // The tally interfaces are optional: a manager that lacks one still gets the summary line above.
  ComPtr<IZTransferTally> tally;
  if (records_not_converted_ > 0 && SUCCEEDED(manager->QueryInterface(IidOf<IZTransferTally>(), tally.OutVoid())) &&
      tally) {
    (void)tally->NotTransferred(count(records_not_converted_));
  }
  ComPtr<IZTransferContentTally> without_text;
  if (refused_texts_ > 0 &&
      SUCCEEDED(manager->QueryInterface(IidOf<IZTransferContentTally>(), without_text.OutVoid())) && without_text) {
    (void)without_text->WithoutContent(count(refused_texts_));
  }
  return S_FALSE;
}

// One log object serves both the workspace and the database, so their lines go to the same file.
// The file is set before either gets the log. Any failure here ends the run before the manual is
// opened.
HRESULT CZZLVConvert::AttachDebugLog(IZWorkspace* workspace) {
  ComPtr<IZDebug> workspace_debug;
  HRESULT hr = workspace->QueryInterface(IidOf<IZDebug>(), workspace_debug.OutVoid());
  if (FAILED(hr)) return hr;
  debug_log_.Reset();
  hr = CoCreateInstance(CLSID_ZLVDebugLog, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZDebug>(),
                        debug_log_.OutVoid());
  if (FAILED(hr)) return hr;
  hr = debug_log_->SetDebugFile(Bstr(Utf8ToUtf16(DefaultDebugLogPath())).Get());
  if (FAILED(hr)) return hr;
  hr = workspace_debug->SetDebugLog(debug_log_.Get());
  if (FAILED(hr)) return hr;
  return db_.SetDebugLog(debug_log_.Get());
}

HRESULT CZZLVConvert::CheckTimeout(IZKnowledgeBase* knowledge_base) {
  LONG timeout = 0;
  HRESULT hr = knowledge_base->get_Timeout(&timeout);
  if (FAILED(hr)) return hr;
  // A timeout equal to the minimum passes.
  if (timeout >= kMinimumTimeout) return S_OK;
  SetStringError(kStringTimeoutTooShort);
  return E_FAIL;
}

HRESULT CZZLVConvert::CheckVersion(std::u16string_view source) {
  LONG version = 0;
  const HRESULT read = db_.ReadVersion(&version);
  if (FAILED(read)) return read;
  Trace("CZZLVConvert::ImportFrom version=0x%X", static_cast<unsigned>(version));
  // A version of 0 is taken as having no version record and gets its own text, instead of being
  // called too old.
  if (version == 0) {
    return RaiseManualError(E_FAIL, u"El manual de la carpeta " + std::u16string(source) +
                                        u" no tiene registro de versión: no es un manual o está dañado.");
  }
  HRESULT code = S_OK;
  // Both limits are accepted themselves. The message texts spell out 0x500 and 0x600, so they must
  // be changed together with the constants.
  if (version < kOldestVersion) code = ZLV_E_MANUAL_TOO_OLD;
  if (version > kNewestVersion) code = ZLV_E_MANUAL_TOO_NEW;
  if (code == S_OK) return S_OK;
  // The codes are those of server versions; the text says it is the manual's version.
  char hex[16];
  // Sixteen bytes are enough: the longest value, 0xFFFFFFFF, takes 11 with its zero.
  std::snprintf(hex, sizeof hex, "0x%X", static_cast<unsigned>(version));
  std::u16string text = u"La versión del manual (" + Utf8ToUtf16(hex);
  text += code == ZLV_E_MANUAL_TOO_OLD ? u") es anterior a 0x500, la más antigua que el conversor lee."
                                       : u") es posterior a 0x600, la más nueva que el conversor lee.";
  return RaiseManualError(code, text);
}

// Returns code in every case, so a caller can raise and return in one statement. If the collection
// or the item cannot be made, the code still goes back, without the text.
HRESULT CZZLVConvert::RaiseManualError(HRESULT code, std::u16string_view text) {
  const Bstr source = ModulePath();
  ComPtr<IZErrors> errors;
  ComPtr<IErrorInfo> item;
  if (SUCCEEDED(GetZErrorCollection(code, source.Get(), errors.Out())) &&
      SUCCEEDED(CZLVCodedError::CreateInstance(nullptr, IidOf<IErrorInfo>(), item.OutVoid()))) {
    // The cast holds because the item was created as this class just above.
    static_cast<CZLVCodedError*>(item.Get())->Set(code, text, Bstr(source.View()));
    (void)SetZErrorInfo(errors.Get(), item.Get());
  }
  return code;
}

HRESULT CZZLVConvert::RunSteps() {
  HRESULT hr = S_OK;
  for (int index = 0; index < kStepCount && SUCCEEDED(hr); ++index) {
    hr = RunStep(static_cast<ZLVStep>(index));
    if (SUCCEEDED(hr)) {
      // Checked only after a step that succeeded, so the step's own failure code is not replaced
      // by a heap error. Either failure ends the loop, and later steps do not run.
      const HRESULT heap = CheckHeap();
      if (FAILED(heap)) hr = heap;
    }
  }
  return hr;
}

HRESULT CZZLVConvert::RunStep(ZLVStep step) {
  Trace("begin: CZZLVConvert::%s", StepName(step));
  // When step_body_ is set it replaces every step's own work, while the trace lines and the heap
  // check remain.
  const HRESULT hr = step_body_ ? step_body_(*this, step) : RunOwnStep(step);
  Trace("end: CZZLVConvert::%s hr=0x%X", StepName(step), static_cast<unsigned>(hr));
  return hr;
}

HRESULT CZZLVConvert::RunOwnStep(ZLVStep step) {
  switch (step) {
    case ZLVStep::kCreateCategories:
      return CreateCategories();
    case ZLVStep::kCreateVerbs:
      return CreateVerbs();
    case ZLVStep::kCreateObjects:
      return CreateObjects();
    case ZLVStep::kCreateHierarchies:
      return CreateHierarchies();
    case ZLVStep::kCreateActivities:
      return CreateActivities();
    case ZLVStep::kCreateDgmsActivities:
      return CreateDgmsActivities();
    case ZLVStep::kCreateDgmsFlows:
      return CreateDgmsFlows();
    case ZLVStep::kCreateFlows:
      return CreateFlows();
    case ZLVStep::kCreateIndex:
      return CreateIndex();
    case ZLVStep::kCreateThemes:
      return CreateThemes(kThemeGroup, kThemeFolderName, kThemeSet, kThemeViewSet);
  }
  // Reached only by a value outside the enumeration.
  return E_INVALIDARG;
}

void CZZLVConvert::TearDown() {
  // The maps and folders hold references to objects and are dropped first. The log goes last,
  // because a failed close is traced and would otherwise leave no line. That failure does not
  // change the run's result.
  maps_.Clear();
  prefix_folders_.clear();
  root_folder_.Reset();
  external_procedures_folder_.Reset();
  const HRESULT closed = db_.Close();
  if (FAILED(closed)) Trace("CZZLVConvert::ImportFrom close hr=0x%X", static_cast<unsigned>(closed));
  DestroyHeap();
  ReleaseDebugLog();
}

void CZZLVConvert::ReleaseDebugLog() {
  // The workspace keeps its own reference: its trace lines still go to the file.
  (void)db_.SetDebugLog(nullptr);
  debug_log_.Reset();
}

// The peak of the live heap, or that of the last destroyed one when there is no heap or its usage
// cannot be read.
size_t CZZLVConvert::heap_peak() const {
  HeapUsage usage{};
  if (heap_ && HeapGetUsage(heap_, &usage)) return usage.peak;
  return last_heap_peak_;
}

void CZZLVConvert::DestroyHeap() {
  if (!heap_) return;
  // Must be read before the heap is destroyed; afterwards heap_peak has only this saved value to
  // return.
  last_heap_peak_ = heap_peak();
  if (!HeapDestroy(heap_)) {
    std::fprintf(stderr, "ZZLVConvert: the run's heap could not be destroyed (%u)\n",
                 static_cast<unsigned>(GetLastError()));
  }
  heap_ = nullptr;
}

void CZZLVConvert::Trace(const char* format, ...) {
  if (!debug_log_) return;
  // A UTF-8 character takes up to 4 bytes, so 1024 characters and the zero fit in any case. A
  // longer line is cut, not refused.
  char line[kMaxTraceChars * 4 + 1];
  va_list args;
  va_start(args, format);
  const int written = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (written < 0) return;
  std::u16string text = Utf8ToUtf16(line);
  if (text.size() > kMaxTraceChars) text.resize(kMaxTraceChars);
  (void)debug_log_->DebugLog(Bstr(text).Get());
}

HRESULT CZZLVConvert::LogMessage(std::u16string_view text, uint16_t type, uint16_t group,
                                 std::u16string_view name) {
  // With no manager there is nowhere to write, and that is not a failure.
  if (!manager_) return S_OK;
  // Type 0 with group 0 stands for "no type" here and gives "Objeto". Type 2 of group 1 with the
  // name "X" gives the line "Función Genérica: X"; without a name it is "Tipo: Función Genérica".
  const std::u16string type_part = type || group ? OldClassName(type, group) : std::u16string(u"Objeto");
  // The text and the line naming the object go as two messages, each a line of the log: the
  // log writes a line break inside a message as an escape, so that a name cannot break its
  // line or forge another.
  std::u16string object_line;
  if (!name.empty()) {
    object_line = type_part;
    object_line += u": ";
    object_line += name;
  } else {
    object_line = u"Tipo: ";
    object_line += type_part;
  }
  const HRESULT hr = manager_->Message(Bstr(text).Get());
  if (FAILED(hr)) return hr;
  return manager_->Message(Bstr(object_line).Get());
}

// Records a failure of one object and returns S_OK, so that a step can return or assign the result
// and go on with the next record. The count it raises is what later makes ConcludeRun answer
// S_FALSE.
HRESULT CZZLVConvert::ReportError(std::u16string_view text, HRESULT hr, uint16_t type, uint16_t group,
                                  std::u16string_view name, DbAddress object) {
  ++reported_errors_;
  if (object) {
    failed_objects_.insert(object);
  } else {
    ++failures_without_object_;
  }
  (void)LogMessage(text, type, group, name);
  // Nothing is put between the text and the class name or object name, so a separator has to come
  // at the end of the text.
  std::u16string description(text);
  if (type || group) {
    description += OldClassName(type, group);
    description += u": ";
  }
  description += name;
  AppendErrorItem(description, hr);
  // The cause belongs to this one report; left in place, it would still be there at the next
  // failure.
  failure_cause_.clear();
  return S_OK;
}

void CZZLVConvert::AppendErrorItem(std::u16string_view description, HRESULT hr) {
  const Bstr source = ModulePath();

  ComPtr<IErrorInfo> pending;
  // This takes the pending error off the thread, so the collection must be set again at the end or
  // the earlier errors would be lost.
  if (GetErrorInfo(0, pending.Out()) != S_OK) pending.Reset();
  ComPtr<IZErrors> errors;
  // A collection left by an earlier report is extended. Otherwise a new one is made, with the
  // cause first: the pending single error or, when there is none, the system's text for hr. Three
  // reports in a row thus give one collection with the first cause and three descriptions.
  if (!pending || FAILED(pending->QueryInterface(IidOf<IZErrors>(), errors.OutVoid()))) {
    errors.Reset();
    if (FAILED(CoCreateInstance(CLSID_ZErrors, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZErrors>(),
                                errors.OutVoid()))) {
      return;
    }
    if (pending) {
      (void)errors->Add(pending.Get());
    } else if (hr != S_OK) {
      ComPtr<IErrorInfo> system;
      if (SUCCEEDED(errors->CreateSystemError(hr, source.Get(), system.Out())) && system) {
        (void)errors->Add(system.Get());
      }
    }
  }
  // Added after the cause, so the collection reads from the underlying error to the object it
  // concerned.
  ComPtr<ICreateErrorInfo> item;
  if (SUCCEEDED(CreateErrorInfo(item.Out()))) {
    item->SetDescription(Bstr(description).Get());
    item->SetGUID(CLSID_ZZLVConvert);
    item->SetSource(source.Get());
    ComPtr<IErrorInfo> info;
    if (SUCCEEDED(item->QueryInterface(IidOf<IErrorInfo>(), info.OutVoid()))) (void)errors->Add(info.Get());
  }
  ComPtr<IErrorInfo> collection;
  if (SUCCEEDED(errors->QueryInterface(IidOf<IErrorInfo>(), collection.OutVoid()))) {
    SetErrorInfo(0, collection.Get());
  }
}

HRESULT CZZLVConvert::CheckHeap() {
  if (!heap_) return S_OK;
  // A null block pointer checks the whole heap. This comes before the compaction, and the result
  // is kept so that the answer is about the heap as the step left it.
  const bool valid = HeapValidate(heap_, 0, nullptr);
  (void)HeapCompact(heap_, 0);
  if (valid) return S_OK;
  Trace("CZZLVConvert::CheckHeap HEAP Inválido");
  (void)LogMessage(u"HEAP Inválido", 0, 0, {});
  // RunSteps takes this as the step's failure, so a damaged heap ends the run and no later step
  // allocates from it.
  return E_UNEXPECTED;
}

// The steps: each converts one kind of the manual's records. A manual's content reaches them
// in the order of the run; each returns its first unreported failure.
HRESULT CreateZLVConvert(IUnknown* outer, REFIID riid, void** out) {
  return CZZLVConvert::CreateInstance(outer, riid, out);
}

// The module's class table points here, and AttachDebugLog gets its log through CoCreateInstance
// with the class identifier, not by calling this directly.
HRESULT CreateZLVDebugLog(IUnknown* outer, REFIID riid, void** out) {
  return CZLVDebugLog::CreateInstance(outer, riid, out);
}

}  // namespace zelvo::zlvmig
