// ZImportKnowledgeBase between two stand-in servers: a source named by a shortcut file and the
// target of the import manager. What the target is asked to create is read back from the
// flushes it recorded, in order.
#include <dlfcn.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "common/shared/zio_events.h"
#include "interfaces/zerror/zerror.h"
#include "platform/com/base64.h"
#include "platform/com/class_table.h"
#include "platform/com/connection_points.h"
#include "platform/ui/combo_box.h"
#include "platform/ui/common_dialogs.h"
#include "testing/kbserver/src/soap.h"
#include "transfer/tests/zimport_test_support.h"

namespace zimport_test {
namespace {

using zelvo::kbserver::IdFromName;
using zelvo::kbserver::IdText;
using zelvo::kbserver::kAdminStateId;
using zelvo::kbserver::kRootFolderId;
using zelvo::kbserver::ObjectRecord;
using zelvo::testing::GuidText;

constexpr HRESULT kNameExists = static_cast<HRESULT>(0xC1000016u);
constexpr HRESULT kFileNotFound = HRESULT_FROM_WIN32(2);
constexpr int kReplaceQuestion = 109;
constexpr int kLoginDialog = 240;
constexpr int kLoginUser = 243;
constexpr int kLoginPassword = 246;
constexpr int kLoginMessage = 258;
constexpr ZID kRelationClass = ZIdKey(".rcontain");


/// Counts the Disconnect events of the knowledge base it is advised on: one per Close.
class DisconnectCounter final : public ComObject<DisconnectCounter, IDispatch> {
 public:
  HRESULT QueryInterfaceExtra(REFIID riid, void** out) {
    if (riid != DIID__IZKnowledgeBaseEvents) return E_NOINTERFACE;
    *out = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    if (id == 2) ++disconnects;
    return S_OK;
  }
  int disconnects = 0;
};

/// The knowledge bases made while a test watches, each with a DisconnectCounter advised on it
/// before its creator sees it.
struct WatchedKnowledgeBases {
  bool on = false;
  std::vector<ComPtr<IZKnowledgeBase>> made;
  std::vector<ComPtr<DisconnectCounter>> counters;
};
WatchedKnowledgeBases& Watched() {
  static WatchedKnowledgeBases watched;
  return watched;
}

/// Makes a knowledge base with ZIO's own factory and, while watching, keeps it.
HRESULT CreateWatchedKnowledgeBase(IUnknown* outer, REFIID riid, void** out) {
  using GetClassObject = HRESULT (*)(REFCLSID, REFIID, void**);
  static const GetClassObject get =
      reinterpret_cast<GetClassObject>(dlsym(dlopen(ZIO_PATH, RTLD_NOW), "DllGetClassObject"));
  if (!get) return CLASS_E_CLASSNOTAVAILABLE;
  ComPtr<IClassFactory> factory;
  HRESULT hr = get(CLSID_ZKnowledgeBase, IidOf<IClassFactory>(), factory.OutVoid());
  if (FAILED(hr)) return hr;
  ComPtr<IUnknown> made;
  hr = factory->CreateInstance(outer, IidOf<IUnknown>(), made.OutVoid());
  if (FAILED(hr)) return hr;
  if (Watched().on) {
    ComPtr<IZKnowledgeBase> kb;
    ComPtr<DisconnectCounter> counter;
    DWORD cookie = 0;
    if (SUCCEEDED(made->QueryInterface(IidOf<IZKnowledgeBase>(), kb.OutVoid())) &&
        SUCCEEDED(DisconnectCounter::Create(&counter)) &&
        SUCCEEDED(AtlAdvise(made.Get(), static_cast<IDispatch*>(counter.Get()), DIID__IZKnowledgeBaseEvents,
                            &cookie))) {
      Watched().made.push_back(kb);
      Watched().counters.push_back(counter);
    }
  }
  return made->QueryInterface(riid, out);
}

constexpr ClassEntry kWatchedClasses[] = {
    {.clsid = &CLSID_ZKnowledgeBase, .description = u"Watched knowledge base", .threading_model = u"Both",
     .create = &CreateWatchedKnowledgeBase},
};

/// The sinks advised on kb's events.
size_t AdvisedSinks(IZKnowledgeBase* kb) {
  ComPtr<IConnectionPointContainer> container;
  ComPtr<IConnectionPoint> point;
  ComPtr<IEnumConnections> connections;
  if (FAILED(kb->QueryInterface(IidOf<IConnectionPointContainer>(), container.OutVoid())) ||
      FAILED(container->FindConnectionPoint(DIID__IZKnowledgeBaseEvents, point.Out())) ||
      FAILED(point->EnumConnections(connections.Out()))) {
    return static_cast<size_t>(-1);
  }
  size_t count = 0;
  CONNECTDATA data{};
  while (connections->Next(1, &data, nullptr) == S_OK) {
    if (data.pUnk) data.pUnk->Release();
    ++count;
  }
  return count;
}

ZID Id(std::string_view key) {
  return IdFromName("kb-import:" + std::string(key));
}

ObjectRecord SourceObject(std::string_view key, const ZID& cls, std::string_view name, const ZID& parent,
                          std::string_view content = {}) {
  ObjectRecord record;
  record.mask = ZMASK_ALL_REQUIRED;
  record.id = Id(key);
  record.state = kAdminStateId;
  record.parent = parent;
  record.cls = cls;
  record.SetUtf8(ZPart::kName, name);
  if (!content.empty()) record.SetBytes(ZPart::kContent, content);
  return record;
}

ObjectRecord Relation(std::string_view key, const ZID& parent, const ZID& child) {
  ObjectRecord record = SourceObject(key, kRelationClass, "", parent);
  record.child = child;
  return record;
}

class KbImportTest : public TransferTest {
 protected:
  void SetUp() override {
    TransferTest::SetUp();
    ASSERT_HR(S_OK, sandbox_.RegisterLibrary(ZCONTROL_PATH));
    ListPlugIn(u"Import", GuidText(CLSID_ZImportKnowledgeBase), u"Base de conocimiento");
    shortcut_ = Shortcut(source_, "origen");
    log_path_ = sandbox_.folder() + "/copia.log";
    org_ = zelvo::kbserver::SampleId("org");
    procesos_ = zelvo::kbserver::SampleId("carpeta.procesos");
  }

  /// A shortcut file named name that leads to server, with inner (markup) inside.
  std::string Shortcut(const zelvo::kbserver::KbServer& server, const std::string& name,
                       const std::string& inner = "") {
    const std::string path = sandbox_.folder() + "/" + name + ".zkb";
    std::ofstream(path) << "<KnowledgeBase href='" << server.BaseUrl() << "'>" << inner << "</KnowledgeBase>";
    return path;
  }

  /// Calls of action the source recorded.
  /// Seeds the source with records, copies it in batches of 100, and checks that the target
  /// made the objects of order, in that order.
  void CopyInOrder(const std::vector<ObjectRecord>& records, const std::vector<ZID>& order) {
    source_.Seed(records);
    VARIANT_BOOL result = VARIANT_FALSE;
    ASSERT_HR(S_OK, Run(&result, false, "", 100));
    EXPECT_EQ(VARIANT_TRUE, result);
    std::vector<std::string> created, expected;
    for (const ObjectRecord& record : Created()) created.push_back(IdText(record.id));
    for (const ZID& id : order) expected.push_back(IdText(id));
    EXPECT_EQ(expected, created);
  }

  size_t SourceCalls(const std::string& action) const {
    size_t count = 0;
    for (const zelvo::kbserver::RecordedCall& call : source_.Calls()) count += call.action == action;
    return count;
  }

  /// Makes every read of the source answer records, whatever it asks (the workspace's read of
  /// its state included, so the state comes first).
  void AnswerEveryRead(std::vector<ObjectRecord> records) {
    const std::optional<ObjectRecord> state = source_.Find(kAdminStateId, kAdminStateId);
    ASSERT_TRUE(state);
    records.insert(records.begin(), *state);
    std::string buffer;
    ASSERT_HR(S_OK, Base64Encode(zelvo::kbserver::BuildRecordBuffer(records), Base64Lines::kOneLine, &buffer));
    zelvo::kbserver::Fault answer =
        zelvo::kbserver::Fault::Of(zelvo::kbserver::FaultKind::kHttpStatus, "ReadObjects");
    answer.status = 200;
    answer.times = -1;
    answer.body =
        zelvo::kbserver::WriteSoapResponse(zelvo::kbserver::kServiceNs, "ReadObjects", {{"return", buffer}});
    source_.InjectFault(answer);
  }

  /// True when some line of the log starts with prefix.
  bool Logged(const char16_t* prefix) const {
    const std::string ansi = Utf16ToAnsi(prefix);
    for (const std::string& line : LogLines()) {
      if (line.rfind(ansi, 0) == 0) return true;
    }
    return false;
  }

  /// Runs the plug-in through an import manager on the sample's folder; logged, the run
  /// writes the fixture's log.
  HRESULT Run(VARIANT_BOOL* result, bool show_window = false, const std::string& source = "",
              SHORT flush_skip = 1, bool logged = true) {
    ComPtr<IZTransfer> manager = ImportManager();
    if (!manager) return E_FAIL;
    manager->SetShowWindow(show_window ? VARIANT_TRUE : VARIANT_FALSE);
    if (FAILED(manager->SetFlushSkip(flush_skip))) return E_FAIL;
    if (logged) manager->SetLogFileName(Bstr(Utf8ToUtf16(log_path_)).Get());
    server_.ClearCalls();
    return manager->TransferFrom(0, Bstr(Utf8ToUtf16(source.empty() ? shortcut_ : source)).Get(), result);
  }

  /// The records the target (the fixture's server by default) was asked to create, flush after
  /// flush.
  std::vector<ObjectRecord> Created() const { return Created(server_); }
  static std::vector<ObjectRecord> Created(const zelvo::kbserver::KbServer& target) {
    std::vector<ObjectRecord> created;
    for (const zelvo::kbserver::RecordedCall& call : target.Calls()) {
      if (call.action != "Flush") continue;
      std::vector<uint8_t> bytes;
      EXPECT_HR(S_OK, Base64Decode(call.Text("CreateObjects"), &bytes));
      std::vector<ObjectRecord> records;
      std::string error;
      EXPECT_TRUE(zelvo::kbserver::ParseRecordBuffer(bytes, &records, &error)) << error;
      created.insert(created.end(), records.begin(), records.end());
    }
    return created;
  }

  /// The identifiers of records, as "key" of the fixture (or the text of a foreign one).
  std::vector<std::string> Keys(const std::vector<ObjectRecord>& records) const {
    std::vector<std::string> keys;
    for (const ObjectRecord& record : records) keys.push_back(KeyOf(record.id));
    return keys;
  }

  std::string KeyOf(const ZID& id) const {
    if (InlineIsEqualZID(id, org_)) return "org";
    if (InlineIsEqualZID(id, procesos_)) return "procesos";
    for (const std::string& prefix : {std::string(), std::string("2"), std::string("3")}) {
      for (const char* letter : {"a", "b", "d", "x", "p", "q", "r", "s", "t"}) {
        if (InlineIsEqualZID(id, Id(prefix + letter))) return prefix + letter;
      }
    }
    return IdText(id);
  }

  /// The code the thread's error information carries (S_OK without one).
  static HRESULT ErrorInfoCode() {
    ComPtr<IErrorInfo> info;
    ComPtr<IZErrorCode> code;
    HRESULT value = S_OK;
    if (GetErrorInfo(0, info.Out()) == S_OK && info &&
        SUCCEEDED(info->QueryInterface(IidOf<IZErrorCode>(), code.OutVoid()))) {
      code->GetCode(&value);
    }
    return value;
  }

  /// The transfer log's lines (of the fixture's log by default) without their date and time.
  std::vector<std::string> LogLines() const { return LogLines(log_path_); }
  static std::vector<std::string> LogLines(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line.size() > 20 ? line.substr(20) : line);
    }
    return lines;
  }

  zelvo::kbserver::KbServer source_;
  std::string shortcut_;
  std::string log_path_;
  ZID org_{};
  /// The sample's folder "Procesos" under org, whose name the source takes again.
  ZID procesos_{};
};

// Two top-level folders, one holding a document and a project; a top-level project with its
// own child; a relation from the document to the second folder. The top-level project stays
// behind, everything else keeps its identifier, the folders hang under the manager's parent,
// and the relation comes after both of its ends.
TEST_F(KbImportTest, CopiesLevelByLevelKeepingIdentifiers) {
  const ObjectRecord kSource[] = {
      SourceObject("a", ZKEY_FLD, "Carpeta A", kRootFolderId),
      SourceObject("b", ZKEY_FLD, "Carpeta B", kRootFolderId),
      SourceObject("d", ZKEY_DC, "Documento", Id("a"), "contenido del documento"),
      SourceObject("q", ZKEY_PRJ, "Proyecto interior", Id("a")),
      SourceObject("p", ZKEY_PRJ, "Proyecto", kRootFolderId),
      SourceObject("x", ZKEY_DC, "Del proyecto", Id("p")),
      Relation("r", Id("d"), Id("b")),
  };
  source_.Seed(kSource);
  VARIANT_BOOL result = VARIANT_FALSE;
  ASSERT_HR(S_OK, Run(&result));
  EXPECT_EQ(VARIANT_TRUE, result);

  const std::vector<ObjectRecord> created = Created();
  EXPECT_EQ((std::vector<std::string>{"a", "d", "q", "b", "r"}), Keys(created));
  struct Expected {
    const char* key;
    const char* parent;
    const char* child;
    std::string content;
  };
  const Expected kExpected[] = {
      {"a", "org", nullptr, ""}, {"d", "a", nullptr, "contenido del documento"},
      {"q", "a", nullptr, ""},   {"b", "org", nullptr, ""},
      {"r", "d", "b", ""},
  };
  for (const Expected& e : kExpected) {
    SCOPED_TRACE(e.key);
    const std::optional<ObjectRecord> kept = server_.Find(Id(e.key), kAdminStateId);
    ASSERT_TRUE(kept);
    EXPECT_EQ(e.parent, KeyOf(kept->parent));
    EXPECT_EQ(e.child ? e.child : KeyOf(ZID{}), KeyOf(kept->child));
    EXPECT_EQ(e.content, kept->Part(ZPart::kContent));
    const std::optional<ObjectRecord> original = source_.Find(Id(e.key), kAdminStateId);
    ASSERT_TRUE(original);
    EXPECT_EQ(original->Utf8(ZPart::kName), kept->Utf8(ZPart::kName));
    EXPECT_TRUE(InlineIsEqualZID(original->cls, kept->cls));
  }
  for (const char* key : {"p", "x"}) EXPECT_FALSE(server_.Find(Id(key), kAdminStateId)) << key;
  // The top-level project stays behind because the first level's query leaves it out (the
  // deeper one is read with its parent's children, which ask nothing of the class).
  const std::string not_project = R"(<Item op="!="><Value>Class</Value><Value>.prj</Value></Item>)";
  const std::string first_level = R"(<Where><Item op="AND"><Item op="="><Value>Parent</Value><Value>)" +
                                  IdText(kRootFolderId) + "</Value></Item>" + not_project + "</Item></Where>";
  std::vector<std::string> leaving_projects;
  for (const zelvo::kbserver::RecordedCall& call : source_.Calls()) {
    const std::string zql = call.Text("ZQL");
    if (call.action == "ReadObjects" && zql.find(not_project) != std::string::npos) leaving_projects.push_back(zql);
  }
  ASSERT_EQ(1u, leaving_projects.size());
  EXPECT_NE(std::string::npos, leaving_projects[0].find(first_level)) << leaving_projects[0];
  // The source's own system objects stay out of the target.
  for (const ObjectRecord& record : created) EXPECT_EQ(0u, record.attributes & ZATTRIBUTES_SYSTEM);
}

// A source whose answers do not fit its tree: an object whose parent is not in the copy is
// hung under the manager's parent, an object answered twice (on the first level and under
// its folder) is copied once, each with a log line; the rest of the copy goes on.
TEST_F(KbImportTest, RecordsThatDoNotFitTheTreeAreLoggedAndPlaced) {
  source_.Seed(SourceObject("a", ZKEY_FLD, "Carpeta A", kRootFolderId));
  source_.Seed(SourceObject("t", ZKEY_DC, "Anexo", Id("a")));
  // The first level as this source answers it: A, a document of a folder the source never
  // names, and A's own document, which the read of A's children brings first. The same answer
  // serves the workspace's read of its state, which comes first.
  const std::optional<ObjectRecord> state = source_.Find(kAdminStateId, kAdminStateId);
  ASSERT_TRUE(state);
  const std::vector<ObjectRecord> kAnswer = {
      *state,
      SourceObject("a", ZKEY_FLD, "Carpeta A", kRootFolderId),
      SourceObject("d", ZKEY_DC, "Huérfano", Id("z")),
      SourceObject("t", ZKEY_DC, "Anexo", Id("a")),
  };
  std::string buffer;
  const std::vector<uint8_t> bytes = zelvo::kbserver::BuildRecordBuffer(kAnswer);
  ASSERT_HR(S_OK, Base64Encode(bytes, Base64Lines::kOneLine, &buffer));
  zelvo::kbserver::Fault answer =
      zelvo::kbserver::Fault::Of(zelvo::kbserver::FaultKind::kHttpStatus, "ReadObjects");
  answer.status = 200;
  answer.times = 2;
  answer.body =
      zelvo::kbserver::WriteSoapResponse(zelvo::kbserver::kServiceNs, "ReadObjects", {{"return", buffer}});
  source_.InjectFault(answer);
  VARIANT_BOOL result = VARIANT_FALSE;
  ASSERT_HR(S_OK, Run(&result));
  EXPECT_EQ(VARIANT_TRUE, result);
  EXPECT_EQ((std::vector<std::string>{"a", "d", "t"}), Keys(Created()));
  for (const auto& [key, parent] : {std::pair{"a", "org"}, std::pair{"t", "a"}, std::pair{"d", "org"}}) {
    const std::optional<ObjectRecord> kept = server_.Find(Id(key), kAdminStateId);
    ASSERT_TRUE(kept) << key;
    EXPECT_EQ(parent, KeyOf(kept->parent)) << key;
  }
  const std::vector<std::string> lines = LogLines();
  // Log lines are in the ANSI code page.
  for (const char16_t* expected :
       {u"Objeto cuya carpeta no está en la copia, colocado en la de destino: Huérfano",
        u"Objeto repetido en el origen, copiado una vez: Anexo"}) {
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), Utf16ToAnsi(expected)))
        << Utf16ToUtf8(expected);
  }
}

TEST_F(KbImportTest, AShortcutFileThatDoesNotLoadCreatesNothing) {
  const std::string broken = sandbox_.folder() + "/rota.zkb";
  std::ofstream(broken) << "<KnowledgeBase href='" << source_.BaseUrl() << "'";
  struct Case {
    const char* what;
    std::string path;
    bool not_found;
  };
  const Case kCases[] = {
      {"missing", sandbox_.folder() + "/no-existe.zkb", true},
      {"not well-formed", broken, false},
  };
  source_.Seed(SourceObject("a", ZKEY_FLD, "Carpeta A", kRootFolderId));
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    VARIANT_BOOL result = VARIANT_TRUE;
    const HRESULT hr = Run(&result, false, c.path);
    EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
    if (c.not_found) {
      EXPECT_HR(kFileNotFound, hr);
    }
    EXPECT_EQ(VARIANT_FALSE, result);
    EXPECT_TRUE(Created().empty());
    EXPECT_EQ(0u, source_.HttpRequestCount());
  }
}

// A source that asks for credentials: the login dialog shows the realm, and what the user
// types there opens the source; a cancelled dialog, or a host without windows, ends the import
// before anything is created.
TEST_F(KbImportTest, CredentialsAreAskedWithTheLoginDialog) {
  source_.AddUser(zelvo::kbserver::kServiceRealm, "ana", "secreto");
  source_.Seed(SourceObject("a", ZKEY_FLD, "Carpeta A", kRootFolderId));
  struct Case {
    const char* what;
    bool show_window;
    bool confirm;
    HRESULT expected;
    int dialogs;
  };
  const Case kCases[] = {
      {"no windows", false, false, ZIO_E_LOGIN_CANCELLED, 0},
      {"cancelled", true, false, ZIO_E_LOGIN_CANCELLED, 1},
      {"answered", true, true, S_OK, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    int dialogs = 0;
    std::string realm;
    RespondToDialog(kLoginDialog, [&](HWND dialog) {
      ++dialogs;
      char16_t shown[128] = {};
      GetDlgItemTextW(dialog, kLoginMessage, shown, 128);
      realm = Utf16ToUtf8(shown);
      SetDlgItemTextW(dialog, kLoginUser, u"ana");
      SetDlgItemTextW(dialog, kLoginPassword, u"secreto");
      SendMessageW(dialog, WM_COMMAND, c.confirm ? IDOK : IDCANCEL, 0);
    });
    VARIANT_BOOL result = VARIANT_FALSE;
    EXPECT_HR(c.expected, Run(&result, c.show_window));
    ClearModalResponders();
    EXPECT_EQ(c.expected == S_OK ? VARIANT_TRUE : VARIANT_FALSE, result);
    EXPECT_EQ(c.dialogs, dialogs);
    if (dialogs) {
      EXPECT_EQ(zelvo::kbserver::kServiceRealm, realm);
    }
    EXPECT_EQ(c.expected == S_OK, server_.Find(Id("a"), kAdminStateId).has_value());
  }
  EXPECT_EQ("ana", source_.LastCall().user);
}

// A host without windows asks nothing, but the user and password the shortcut file holds for the
// realm answer the source; the request is left to them, not cancelled.
TEST_F(KbImportTest, CredentialsInTheShortcutFileAnswerWithoutWindows) {
  source_.AddUser(zelvo::kbserver::kServiceRealm, "ana", "secreto");
  source_.Seed(SourceObject("a", ZKEY_FLD, "Carpeta A", kRootFolderId));
  int dialogs = 0;
  RespondToDialog(kLoginDialog, [&](HWND dialog) {
    ++dialogs;
    SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
  });
  const std::string shortcut =
      Shortcut(source_, "con-clave",
               std::string("<Authentication realm='") + zelvo::kbserver::kServiceRealm +
                   "' username='ana' password='secreto'/>");
  VARIANT_BOOL result = VARIANT_FALSE;
  EXPECT_HR(S_OK, Run(&result, false, shortcut));
  ClearModalResponders();
  EXPECT_EQ(VARIANT_TRUE, result);
  EXPECT_EQ(0, dialogs);
  EXPECT_TRUE(server_.Find(Id("a"), kAdminStateId));
  EXPECT_EQ("ana", source_.LastCall().user);
}

// Relations are created only between objects the target holds: one whose child stayed behind
// (a top-level project) is skipped with a log line rather than pointing at nothing; one to an
// object copied and one to an object the target has of its own under the same identifier (the
// state) are created with their ends as they were.
TEST_F(KbImportTest, ARelationIsCreatedOnlyWhenTheTargetHoldsBothEnds) {
  const ObjectRecord kSource[] = {
      SourceObject("a", ZKEY_FLD, "Carpeta A", kRootFolderId),
      SourceObject("d", ZKEY_DC, "Documento", Id("a")),
      SourceObject("p", ZKEY_PRJ, "Proyecto", kRootFolderId),
      Relation("r", Id("d"), Id("p")),
      Relation("t", Id("d"), Id("a")),
      Relation("x", Id("d"), kAdminStateId),
  };
  source_.Seed(kSource);
  VARIANT_BOOL result = VARIANT_FALSE;
  // The relation left out is counted: the run says so.
  ASSERT_HR(S_FALSE, Run(&result));
  EXPECT_EQ(VARIANT_FALSE, result);
  EXPECT_EQ(LeftOut(1), Utf16ToUtf8(AnsiToUtf16(LogLines().back())));
  EXPECT_EQ((std::vector<std::string>{"a", "d", "t", "x"}), Keys(Created()));
  EXPECT_FALSE(server_.Find(Id("r"), kAdminStateId));
  struct Expected {
    const char* key;
    ZID child;
  };
  const Expected kExpected[] = {{"t", Id("a")}, {"x", kAdminStateId}};
  for (const Expected& e : kExpected) {
    SCOPED_TRACE(e.key);
    const std::optional<ObjectRecord> kept = server_.Find(Id(e.key), kAdminStateId);
    ASSERT_TRUE(kept);
    EXPECT_EQ("d", KeyOf(kept->parent));
    EXPECT_TRUE(InlineIsEqualZID(e.child, kept->child));
  }
  EXPECT_TRUE(Logged(u"Relación con un extremo que no está en la copia ni en el destino, no se copia: "));
  // A relation made is logged with the names of its ends.
  const std::vector<std::string> lines = LogLines();
  for (const std::string& line : lines) EXPECT_EQ(std::string::npos, line.find("desconocido")) << line;
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find("Documento") != std::string::npos && line.find("Carpeta A") != std::string::npos;
  }));
}

// A source that ignores the query and answers its whole tree to every read: what was queued
// once is not queued again, so a chain of folders is copied in order, each once, with a few
// reads rather than one per level.
TEST_F(KbImportTest, ASourceThatIgnoresTheQueryIsReadAFewTimes) {
  constexpr int kDepth = 40;
  std::vector<ObjectRecord> chain;
  for (int i = 0; i < kDepth; ++i) {
    const std::string key = "c" + std::to_string(i);
    chain.push_back(SourceObject(key, ZKEY_FLD, "Nivel " + std::to_string(i),
                                 i == 0 ? kRootFolderId : Id("c" + std::to_string(i - 1))));
  }
  source_.Seed(chain);
  AnswerEveryRead(chain);
  VARIANT_BOOL result = VARIANT_FALSE;
  ASSERT_HR(S_OK, Run(&result));
  EXPECT_EQ(VARIANT_TRUE, result);
  const std::vector<ObjectRecord> created = Created();
  ASSERT_EQ(static_cast<size_t>(kDepth), created.size());
  for (int i = 0; i < kDepth; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(InlineIsEqualZID(chain[static_cast<size_t>(i)].id, created[static_cast<size_t>(i)].id));
    const std::optional<ObjectRecord> kept = server_.Find(chain[static_cast<size_t>(i)].id, kAdminStateId);
    ASSERT_TRUE(kept);
    EXPECT_TRUE(InlineIsEqualZID(i == 0 ? org_ : chain[static_cast<size_t>(i - 1)].id, kept->parent));
  }
  // The workspace's read of its state, the first level, and one chunk of its children.
  EXPECT_LE(SourceCalls("ReadObjects"), 3u);
}

// Thirty folders of three documents, one document with an attachment of its own: the children
// of the later folders' documents are asked for in the read of the first folder's, so the
// source is read a few times rather than once per folder, and every object still comes right
// after its parent and before its parent's next sibling.
TEST_F(KbImportTest, ManySmallFoldersAreReadAFewTimes) {
  constexpr int kFolders = 30;
  constexpr int kDocuments = 3;
  std::vector<ObjectRecord> records;
  std::vector<ZID> order;
  auto add = [&](const std::string& key, const ZID& cls, const ZID& parent) {
    records.push_back(SourceObject(key, cls, "Objeto " + key, parent));
    order.push_back(Id(key));
  };
  for (int f = 0; f < kFolders; ++f) {
    const std::string folder = "f" + std::to_string(f);
    add(folder, ZKEY_FLD, kRootFolderId);
    for (int d = 0; d < kDocuments; ++d) {
      const std::string document = folder + "d" + std::to_string(d);
      add(document, ZKEY_DC, Id(folder));
      if (f == 20 && d == 1) add("anexo", ZKEY_DC, Id(document));
    }
  }
  CopyInOrder(records, order);
  const std::optional<ObjectRecord> attachment = server_.Find(Id("anexo"), kAdminStateId);
  ASSERT_TRUE(attachment);
  EXPECT_EQ(IdText(Id("f20d1")), IdText(attachment->parent));
  // The state, the first level, the folders' documents, every document's children but the
  // attachment's, and the attachment's: one read per folder would make thirty more.
  EXPECT_EQ(5u, SourceCalls("ReadObjects"));
}

// A first level of more folders than one read asks for: the creations start once the children
// of its first sixteen folders are in, and each read after asks for twice as many, up to 256
// parents, rather than waiting for the children of 256 folders first. Every object is still
// copied after its parent and before its parent's next sibling.
TEST_F(KbImportTest, TheFirstReadsOfALargeLevelAskForFewParents) {
  constexpr int kFolders = 600;
  std::vector<ObjectRecord> records;
  std::vector<ZID> order;
  for (int f = 0; f < kFolders; ++f) {
    const std::string folder = "g" + std::to_string(f);
    records.push_back(SourceObject(folder, ZKEY_FLD, "Carpeta " + folder, kRootFolderId));
    order.push_back(Id(folder));
    records.push_back(SourceObject(folder + "d", ZKEY_DC, "Documento " + folder, Id(folder)));
    order.push_back(Id(folder + "d"));
  }
  CopyInOrder(records, order);
  // The folders each read asks for the children of, in order (the reads of the documents'
  // children name documents only).
  std::set<std::string> folders;
  for (int f = 0; f < kFolders; ++f) folders.insert(IdText(Id("g" + std::to_string(f))));
  std::vector<size_t> folders_asked;
  constexpr std::string_view kList = "<Value>Parent</Value><Value>";
  for (const zelvo::kbserver::RecordedCall& call : source_.Calls()) {
    for (const auto& [name, param] : call.params) {
      const size_t list = param.text.find(kList);
      if (call.action != "ReadObjects" || name != "ZQL" || list == std::string::npos) continue;
      const size_t from = list + kList.size();
      std::stringstream ids(param.text.substr(from, param.text.find('<', from) - from));
      size_t asked = 0;
      for (std::string id; std::getline(ids, id, ';');) asked += folders.count(id);
      if (asked > 0) folders_asked.push_back(asked);
    }
  }
  EXPECT_EQ((std::vector<size_t>{16, 32, 64, 128, 256, 104}), folders_asked);
}

// A source that ignores the query with a first level of many chunks answers its whole level to
// each chunk's read: the copy stops with E_UNEXPECTED and a log line once the records read pass
// a few times those queued, rather than reading the level once per chunk to the end.
TEST_F(KbImportTest, ASourceAnsweringFarMoreThanItHoldsStopsTheCopy) {
  constexpr int kDocuments = 1400;
  std::vector<ObjectRecord> level;
  for (int i = 0; i < kDocuments; ++i) {
    level.push_back(SourceObject("n" + std::to_string(i), ZKEY_DC, "Nota " + std::to_string(i), kRootFolderId));
  }
  AnswerEveryRead(level);
  VARIANT_BOOL result = VARIANT_TRUE;
  EXPECT_HR(E_UNEXPECTED, Run(&result, false, "", 100));
  EXPECT_EQ(VARIANT_FALSE, result);
  // The state, the first level, and a few chunks of 256 of its children.
  EXPECT_LE(SourceCalls("ReadObjects"), 6u);
  EXPECT_TRUE(Logged(u"El origen responde muchos más objetos de los que se copian: la copia se detiene."));
}

// The interactive run asks for the shortcut file with a chooser that offers shortcut files only,
// without the read-only box, and takes a name typed without extension as a ".zkb" file;
// cancelling the chooser is no failure.
TEST_F(KbImportTest, ImportAsksForTheShortcutFile) {
  source_.Seed(SourceObject("a", ZKEY_FLD, "Carpeta A", kRootFolderId));
  struct Case {
    const char* what;
    bool choose;
    VARIANT_BOOL expected;
  };
  const Case kCases[] = {{"cancelled", false, VARIANT_FALSE}, {"chosen", true, VARIANT_TRUE}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> filters;
    bool read_only_box = true;
    RespondToDialog(kOpenFileDialogId, [&](HWND dialog) {
      const LRESULT count = SendDlgItemMessageW(dialog, kFileTypeCombo, CB_GETCOUNT, 0, 0);
      for (LRESULT i = 0; i < count; ++i) {
        char16_t text[128] = {};
        SendDlgItemMessageW(dialog, kFileTypeCombo, CB_GETLBTEXT, static_cast<WPARAM>(i),
                            reinterpret_cast<LPARAM>(text));
        filters.push_back(Utf16ToUtf8(text));
      }
      read_only_box = GetDlgItem(dialog, kFileReadOnlyCheck) != nullptr;
      if (c.choose) {
        const std::string typed = shortcut_.substr(0, shortcut_.size() - std::string_view(".zkb").size());
        SetDlgItemTextW(dialog, kFileNameEdit, Utf8ToUtf16(typed).c_str());
        SendMessageW(dialog, WM_COMMAND, IDOK, 0);
      }
      if (IsWindowVisible(dialog)) SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    std::string closing;
    RespondToCaption(u"Importar/Exportar", [&](HWND box) {
      char16_t shown[256] = {};
      GetDlgItemTextW(box, 0xFFFF, shown, 256);
      closing = Utf16ToUtf8(shown);
      SendMessageW(box, WM_COMMAND, IDOK, 0);
    });
    ComPtr<IZTransfer> manager = ImportManager();
    ASSERT_TRUE(manager);
    VARIANT_BOOL result = VARIANT_FALSE;
    EXPECT_HR(S_OK, manager->Transfer(0, reinterpret_cast<LONG_PTR>(owner_), &result));
    ClearModalResponders();
    EXPECT_EQ(c.expected, result);
    EXPECT_EQ(std::vector<std::string>{"ZELVO Knowledge Base (*.zkb)"}, filters);
    EXPECT_FALSE(read_only_box);
    EXPECT_EQ(c.choose, server_.Find(Id("a"), kAdminStateId).has_value());
    EXPECT_EQ(c.choose ? "El proceso de importación/exportación de objetos finalizó exitosamente." : "",
              closing);
  }
}

// A name already taken in the target, refused by the server: with windows the replace question
// is answered "&Cancelar", without them the refusal comes back as it is. Either way the copy
// stops there; what was flushed before stays and nothing after is sent.
// An object the target refuses (a name its folder holds already): with the replace question
// answered "&Cancelar" the copy ends there; without windows the object is named and counted,
// what would hang from it is left out as well, and the copy goes on with the rest, with
// batches of a hundred objects too: the refused batch is made again one object at a time.
TEST_F(KbImportTest, ARefusedObjectIsCountedUnlessTheQuestionIsCancelled) {
  struct Case {
    const char* what;
    bool show_window;
    SHORT flush_skip;
    int questions;
    HRESULT expected;
    // Each case copies objects of its own.
    std::string prefix;
    std::vector<std::string> created;
    std::vector<std::string> held;
    std::vector<std::string> lines;
  };
  const Case kCases[] = {
      {"question cancelled", true, 1, 1, kNameExists, "", {"a", "b"}, {"a"}, {}},
      {"no windows",
       false,
       1,
       0,
       S_FALSE,
       "2",
       {"2a", "2b", "2s"},
       {"2a", "2s"},
       // The flush's failure, its description after the name.
       {"No se copió (0xC100000D): Procesos: ", "Objeto cuya carpeta no se copió, no se copia: Documento",
        LeftOut(2)}},
      // The batch of four refused at the end, then each alone.
      {"no windows, batches of a hundred",
       false,
       100,
       0,
       S_FALSE,
       "3",
       {"3a", "3b", "3d", "3s", "3a", "3b", "3s"},
       {"3a", "3s"},
       {"No se copió (0xC100000D): Procesos: ", "Objeto cuya carpeta no se copió, no se copia: Documento",
        LeftOut(2)}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string& k = c.prefix;
    zelvo::kbserver::KbServer source;
    const ObjectRecord kSource[] = {
        SourceObject(k + "a", ZKEY_FLD, "Carpeta A" + k, kRootFolderId),
        SourceObject(k + "b", ZKEY_FLD, "Procesos", kRootFolderId),
        SourceObject(k + "d", ZKEY_DC, "Documento", Id(k + "b")),
        SourceObject(k + "s", ZKEY_FLD, "Carpeta S" + k, kRootFolderId),
    };
    source.Seed(kSource);
    int questions = 0;
    RespondToDialog(kReplaceQuestion, [&](HWND dialog) {
      ++questions;
      SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    VARIANT_BOOL result = VARIANT_TRUE;
    EXPECT_HR(c.expected, Run(&result, c.show_window, Shortcut(source, "origen" + k), c.flush_skip));
    EXPECT_EQ(c.expected == S_OK ? VARIANT_TRUE : VARIANT_FALSE, result);
    ClearModalResponders();
    if (FAILED(c.expected)) {
      EXPECT_EQ(kNameExists, ErrorInfoCode());
      EXPECT_EQ(VARIANT_FALSE, result);
    }
    EXPECT_EQ(c.questions, questions);
    EXPECT_EQ(c.created, Keys(Created()));
    for (const std::string key : {"a", "b", "d", "s"}) {
      const bool held = std::count(c.held.begin(), c.held.end(), k + key) > 0;
      EXPECT_EQ(held, server_.Find(Id(k + key), kAdminStateId).has_value()) << key;
    }
    EXPECT_EQ(1u, CountNamed("Procesos", org_));
    // The log's lines that name what was left out, then the closing text.
    std::vector<std::string> lines;
    for (const std::string& line : LogLines()) {
      const std::string text = Utf16ToUtf8(AnsiToUtf16(line));
      if (text.starts_with("No se copió") || text.starts_with("Objeto cuya") || text.starts_with("El proceso")) {
        // The refusal's own description follows the name: only its start is compared.
        lines.push_back(text.starts_with("No se copió") ? text.substr(0, text.find(": ", 27) + 2) : text);
      }
    }
    EXPECT_EQ(c.lines, lines);
  }
}

/// A debug log that keeps the lines about flushes.
class FlushTrace final : public ComObject<FlushTrace, IZDebug> {
 public:
  HRESULT STDMETHODCALLTYPE SetDebugLog(IZDebug*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE DebugLog(BSTR line) override {
    const std::string text = Utf16ToUtf8(line ? std::u16string_view(line, SysStringLen(line)) : u"");
    if (text.find("CZWorkspace::Flush") != std::string::npos) lines.push_back(text);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetDebugFile(BSTR) override { return S_OK; }
  bool Saw(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
  std::vector<std::string> lines;
};

// With batches of several objects, a run that writes no log lets the target take each batch
// while the next is made (the flush is sent ahead), and one that writes a log waits for each
// flush. Both end the same: the same result and error, the same creations asked of the target
// in the same order, the same objects held. A batch refused midway is made again one object at
// a time in either run, although the run without a log had gone on making the next batch
// before it heard of the refusal: the refused object is left out with what hangs from it, and
// the copy goes on.
TEST_F(KbImportTest, ABatchFlushedAheadEndsAsOneWaitedFor) {
  struct Case {
    const char* what;
    // The source holds, third, a folder named as one the target's folder holds ("Procesos").
    bool refused;
  };
  struct Outcome {
    HRESULT hr = S_OK;
    VARIANT_BOOL result = VARIANT_FALSE;
    HRESULT error = S_OK;
    std::vector<std::string> created;
    std::vector<std::string> held;
    bool operator==(const Outcome&) const = default;
  };
  const Case kCases[] = {{"copied", false}, {"refused midway", true}};
  // Batches of two: a and q; then b and d (or, copied, s and t); then the rest. Each run has
  // identifiers and names of its own.
  const char* const kKeys[] = {"a", "q", "b", "d", "s", "t"};
  int run = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Outcome outcomes[2];
    for (const bool logged : {true, false}) {
      SCOPED_TRACE(logged ? "logged" : "not logged");
      const std::string k = "ahead" + std::to_string(++run) + "-";
      zelvo::kbserver::KbServer source;
      std::vector<ObjectRecord> records = {
          SourceObject(k + "a", ZKEY_FLD, "Carpeta A" + k, kRootFolderId),
          SourceObject(k + "q", ZKEY_FLD, "Carpeta Q" + k, kRootFolderId),
      };
      if (c.refused) {
        records.push_back(SourceObject(k + "b", ZKEY_FLD, "Procesos", kRootFolderId));
        records.push_back(SourceObject(k + "d", ZKEY_DC, "Documento" + k, Id(k + "b")));
      }
      records.push_back(SourceObject(k + "s", ZKEY_FLD, "Carpeta S" + k, kRootFolderId));
      records.push_back(SourceObject(k + "t", ZKEY_DC, "Anexo" + k, Id(k + "s")));
      // A relation to an object no knowledge base holds: left out and counted.
      records.push_back(Relation(k + "r", Id(k + "a"), Id(k + "ninguno")));
      source.Seed(records);
      ComPtr<FlushTrace> trace;
      ASSERT_HR(S_OK, FlushTrace::Create(&trace));
      ASSERT_HR(S_OK, ws_.As<IZDebug>()->SetDebugLog(trace.Get()));
      Outcome& outcome = outcomes[logged ? 0 : 1];
      outcome.hr = Run(&outcome.result, false, Shortcut(source, "origen-" + k), 2, logged);
      outcome.error = FAILED(outcome.hr) ? ErrorInfoCode() : S_OK;
      SetErrorInfo(0, nullptr);
      ws_.As<IZDebug>()->SetDebugLog(nullptr);
      for (const ObjectRecord& record : Created()) {
        std::string key = IdText(record.id);
        for (const char* letter : kKeys) {
          if (InlineIsEqualZID(record.id, Id(k + letter))) key = letter;
        }
        outcome.created.push_back(key);
      }
      for (const char* letter : kKeys) {
        if (server_.Find(Id(k + letter), kAdminStateId)) outcome.held.push_back(letter);
      }
      EXPECT_EQ(!logged, trace->Saw("begin: CZWorkspace::FlushAhead"));
    }
    EXPECT_EQ(outcomes[0], outcomes[1]);
    if (c.refused) {
      EXPECT_EQ(S_FALSE, outcomes[1].hr);
      EXPECT_EQ(VARIANT_FALSE, outcomes[1].result);
      // The refused batch, then "b" alone; "d" is left out with it.
      EXPECT_EQ((std::vector<std::string>{"a", "q", "b", "d", "b", "s", "t"}), outcomes[1].created);
      EXPECT_EQ((std::vector<std::string>{"a", "q", "s", "t"}), outcomes[1].held);
    } else {
      EXPECT_EQ(S_FALSE, outcomes[1].hr);
      EXPECT_EQ(VARIANT_FALSE, outcomes[1].result);
      EXPECT_EQ((std::vector<std::string>{"a", "q", "s", "t"}), outcomes[1].created);
      EXPECT_EQ(outcomes[1].created, outcomes[1].held);
    }
    EXPECT_EQ(1u, CountNamed("Procesos", org_));
  }
}

// However the copy ends, the source knowledge base is closed (its sinks hear Disconnect once)
// and the plug-in's login sink is unadvised, leaving only the watcher's own.
TEST_F(KbImportTest, TheSourceIsClosedAndItsSinkUnadvisedWhateverTheOutcome) {
  static const bool registered = (RegisterBuiltinClasses(kWatchedClasses), true);
  (void)registered;
  source_.Seed(SourceObject("a", ZKEY_FLD, "Carpeta A", kRootFolderId));
  zelvo::kbserver::KbServer guarded;
  guarded.AddUser(zelvo::kbserver::kServiceRealm, "ana", "secreto");
  zelvo::kbserver::KbServer conflicting;
  conflicting.Seed(SourceObject("2b", ZKEY_FLD, "Procesos", kRootFolderId));
  struct Case {
    const char* what;
    std::string shortcut;
    bool succeeds;
  };
  const Case kCases[] = {
      {"copied", shortcut_, true},
      {"login cancelled", Shortcut(guarded, "protegido"), false},
      // Made again one object at a time, the refused one left out: the copy ends with S_FALSE.
      {"refused midway", Shortcut(conflicting, "conflicto"), true},
  };
  const SHORT kFlushSkip = 2;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Watched() = {};
    Watched().on = true;
    VARIANT_BOOL result = VARIANT_FALSE;
    const HRESULT hr = Run(&result, false, c.shortcut, kFlushSkip);
    Watched().on = false;
    EXPECT_EQ(c.succeeds, SUCCEEDED(hr)) << std::hex << hr;
    ASSERT_EQ(1u, Watched().made.size());
    EXPECT_EQ(1, Watched().counters[0]->disconnects);
    EXPECT_EQ(1u, AdvisedSinks(Watched().made[0].Get()));
  }
  Watched() = {};
}

// The source's connection breaks midway (while the replace question is open, the source starts
// closing every read): the copy ends with the transport's failure. The objects flushed before
// stay: the folder replaced with "&Sí" keeps its place and takes the source folder's document,
// whose own children are never read.
TEST_F(KbImportTest, ASourceFailureMidwayEndsTheCopy) {
  const ObjectRecord kSource[] = {
      SourceObject("a", ZKEY_FLD, "Carpeta A", kRootFolderId),
      SourceObject("b", ZKEY_FLD, "Procesos", kRootFolderId),
      SourceObject("d", ZKEY_DC, "Documento", Id("b")),
      SourceObject("t", ZKEY_DC, "Anexo", Id("d")),
  };
  source_.Seed(kSource);
  RespondToDialog(kReplaceQuestion, [&](HWND dialog) {
    zelvo::kbserver::Fault fault =
        zelvo::kbserver::Fault::Of(zelvo::kbserver::FaultKind::kCloseConnection, "ReadObjects");
    fault.times = -1;
    source_.InjectFault(fault);
    SendMessageW(dialog, WM_COMMAND, IDYES, 0);
  });
  VARIANT_BOOL result = VARIANT_TRUE;
  const HRESULT hr = Run(&result, true);
  EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
  EXPECT_NE(kNameExists, hr);
  EXPECT_EQ(VARIANT_FALSE, result);
  EXPECT_EQ((std::vector<std::string>{"a", "b", "d"}), Keys(Created()));
  EXPECT_TRUE(server_.Find(Id("a"), kAdminStateId));
  EXPECT_FALSE(server_.Find(Id("b"), kAdminStateId));
  const std::optional<ObjectRecord> document = server_.Find(Id("d"), kAdminStateId);
  ASSERT_TRUE(document);
  EXPECT_EQ("procesos", KeyOf(document->parent));
  EXPECT_FALSE(server_.Find(Id("t"), kAdminStateId));
  EXPECT_EQ(1u, CountNamed("Procesos", org_));
}

// Without windows nothing but the source's answers comes between the walk's steps, and its reads
// run ahead of the creations on a thread of their own; with windows they wait for the creations.
// Both copy the same: the same records created flush by flush in the same order, the same log
// lines, the same reads of the source. The source takes several chunks of reads and reads ahead
// (300 folders), deeper folders, a deleted document with a child, an object without a name, and
// relations, one of them with an end that is not copied.
TEST_F(KbImportTest, ReadsAheadOfTheCreationsCopyAsReadsInStep) {
  std::vector<ObjectRecord> source;
  for (int f = 0; f < 300; ++f) {
    const std::string folder = "f" + std::to_string(f);
    source.push_back(SourceObject(folder, ZKEY_FLD, "Carpeta " + std::to_string(f), kRootFolderId));
    source.push_back(SourceObject(folder + "d", ZKEY_DC, "Documento " + std::to_string(f), Id(folder), "texto"));
    if (f % 60 == 0) {
      source.push_back(SourceObject(folder + "s", ZKEY_FLD, "Subcarpeta", Id(folder)));
      source.push_back(SourceObject(folder + "sd", ZKEY_DC, "", Id(folder + "s")));
    }
  }
  ObjectRecord deleted = SourceObject("f150x", ZKEY_DC, "Borrado", Id("f150"));
  deleted.delete_date = 45000.0;
  deleted.mask |= ZMASK_DELETEDATE;
  source.push_back(deleted);
  source.push_back(SourceObject("f150xa", ZKEY_DC, "Anexo del borrado", Id("f150x")));
  source.push_back(Relation("r1", Id("f1d"), Id("f250d")));
  source.push_back(Relation("r2", Id("f2d"), Id("ajeno")));
  source_.Seed(source);

  struct Outcome {
    HRESULT hr = E_FAIL;
    std::vector<std::string> created, log;
    size_t reads = 0;
  };
  auto copy = [&](IZWorkspace* ws, const zelvo::kbserver::KbServer& target, bool windows,
                  const std::string& log) {
    Outcome outcome;
    ComPtr<IZObject> parent;
    EXPECT_HR(S_OK, ws->GetCachedObject(org_, parent.Out()));
    ComPtr<IZTransfer> manager = Create<IZTransfer>(CLSID_ZImport);
    if (!manager || !parent) return outcome;
    EXPECT_HR(S_OK, manager->SetWorkspace(ws));
    EXPECT_HR(S_OK, manager->SetParent(parent.Get()));
    manager->SetShowWindow(windows ? VARIANT_TRUE : VARIANT_FALSE);
    EXPECT_HR(S_OK, manager->SetFlushSkip(100));
    EXPECT_HR(S_OK, manager->SetLogFileName(Bstr(Utf8ToUtf16(log)).Get()));
    source_.ClearCalls();
    VARIANT_BOOL result = VARIANT_FALSE;
    outcome.hr = manager->TransferFrom(0, Bstr(Utf8ToUtf16(shortcut_)).Get(), &result);
    EXPECT_EQ(outcome.hr == S_OK ? VARIANT_TRUE : VARIANT_FALSE, result);
    outcome.created = Keys(Created(target));
    outcome.log = LogLines(log);
    // Only a run without windows says it starts (the window says so otherwise).
    std::erase(outcome.log, std::string("Comenzando..."));
    outcome.reads = SourceCalls("ReadObjects");
    return outcome;
  };
  const Outcome in_step = copy(ws_.Get(), server_, true, sandbox_.folder() + "/en-paso.log");

  zelvo::kbserver::KbServer target;
  std::string error;
  ASSERT_TRUE(target.SeedSample(&error)) << error;
  ComPtr<IZKnowledgeBase> kb = Create<IZKnowledgeBase>(CLSID_ZKnowledgeBase);
  ASSERT_TRUE(kb);
  ASSERT_HR(S_OK, kb->put_Server(Bstr(Utf8ToUtf16(target.BaseUrl())).Get()));
  ComPtr<IZWorkspace> ws;
  ASSERT_HR(S_OK, kb->CreateWorkspace(nullptr, 0, nullptr, ws.Out()));
  const Outcome ahead = copy(ws.Get(), target, false, sandbox_.folder() + "/adelantada.log");
  ws->Close();

  // r2 is left out and counted.
  EXPECT_HR(S_FALSE, in_step.hr);
  EXPECT_HR(S_FALSE, ahead.hr);
  // Every folder and document but the deleted one and its child, the deeper ones, and r1.
  EXPECT_EQ(300u * 2 + 5 * 2 + 1, in_step.created.size());
  EXPECT_EQ(in_step.created, ahead.created);
  EXPECT_EQ(in_step.log, ahead.log);
  EXPECT_EQ(in_step.reads, ahead.reads);
  EXPECT_GT(in_step.reads, 3u);
}

// The sample copied into a knowledge base that holds only the system's objects: every live
// object of the sample's state arrives with its access list, the flows below the flow relations
// arrive with their relations, and the deleted objects stay behind, each named in the log.
TEST_F(KbImportTest, TheSampleArrivesWithAccessListsAndFlowsAndWithoutItsDeletedObjects) {
  zelvo::kbserver::KbServer target;
  ObjectRecord folder = SourceObject("destino", ZKEY_FLD, "Destino", kRootFolderId);
  target.Seed(folder);
  ComPtr<IZKnowledgeBase> kb = Create<IZKnowledgeBase>(CLSID_ZKnowledgeBase);
  ASSERT_TRUE(kb);
  ASSERT_HR(S_OK, kb->put_Server(Bstr(Utf8ToUtf16(target.BaseUrl())).Get()));
  ComPtr<IZWorkspace> ws;
  ASSERT_HR(S_OK, kb->CreateWorkspace(nullptr, 0, nullptr, ws.Out()));
  ComPtr<IZObject> parent;
  ASSERT_HR(S_OK, ws->GetCachedObject(folder.id, parent.Out()));
  ComPtr<IZTransfer> manager = Create<IZTransfer>(CLSID_ZImport);
  ASSERT_TRUE(manager);
  ASSERT_HR(S_OK, manager->SetWorkspace(ws.Get()));
  ASSERT_HR(S_OK, manager->SetParent(parent.Get()));
  ASSERT_HR(S_OK, manager->SetLogFileName(Bstr(Utf8ToUtf16(log_path_)).Get()));
  VARIANT_BOOL result = VARIANT_FALSE;
  const HRESULT hr = manager->TransferFrom(0, Bstr(Utf8ToUtf16(Shortcut(server_, "muestra"))).Get(), &result);
  EXPECT_TRUE(SUCCEEDED(hr)) << std::hex << hr;
  EXPECT_EQ(VARIANT_TRUE, result);

  // What the copy takes: the objects of the sample's state that are not the system's own nor
  // below them (the system folders every knowledge base has of its own).
  const std::vector<ObjectRecord> sample = server_.Objects();
  std::map<ZID, const ObjectRecord*, ZIdLess> by_id;
  for (const ObjectRecord& record : sample) {
    if (InlineIsEqualZID(record.state, kAdminStateId)) by_id[record.id] = &record;
  }
  auto system_own = [&](const ObjectRecord& record) {
    const ObjectRecord* at = &record;
    for (int up = 0; at && up < 64 && !InlineIsEqualZID(at->id, kRootFolderId); ++up) {
      if ((at->attributes & ZATTRIBUTES_SYSTEM) || InlineIsEqualZID(at->cls, ZKEY_PRJ) ||
          InlineIsEqualZID(at->id, kAdminStateId)) {
        return true;
      }
      const auto parent = by_id.find(at->parent);
      at = parent == by_id.end() ? nullptr : parent->second;
    }
    return false;
  };
  size_t deleted = 0;
  size_t flows = 0;
  size_t access_lists = 0;
  for (const ObjectRecord& record : sample) {
    if (!InlineIsEqualZID(record.state, kAdminStateId) || system_own(record)) continue;
    const std::string name = record.Utf8(ZPart::kName);
    SCOPED_TRACE(name.empty() ? IdText(record.id) : name);
    const std::optional<ObjectRecord> copy = target.Find(record.id, kAdminStateId);
    if (record.delete_date != 0) {
      ++deleted;
      EXPECT_FALSE(copy && copy->delete_date == 0);
      EXPECT_TRUE(Logged((u"Objeto borrado en el origen, no se copia: " + Utf8ToUtf16(name)).c_str()));
      continue;
    }
    ASSERT_TRUE(copy);
    EXPECT_EQ(record.Part(ZPart::kSecurity), copy->Part(ZPart::kSecurity));
    EXPECT_EQ(record.Part(ZPart::kContent), copy->Part(ZPart::kContent));
    EXPECT_TRUE(InlineIsEqualZID(record.child, copy->child));
    // In its own place: under its parent, or under the folder of the copy for a top-level one.
    EXPECT_TRUE(InlineIsEqualZID(InlineIsEqualZID(record.parent, kRootFolderId) ? folder.id : record.parent,
                                 copy->parent));
    access_lists += !record.Part(ZPart::kSecurity).empty();
    flows += InlineIsEqualZID(record.cls, ZIdKey(".flw"));
  }
  // Nothing was placed anywhere but in its own place, or taken twice.
  EXPECT_FALSE(Logged(u"Objeto cuya carpeta no está en la copia"));
  EXPECT_FALSE(Logged(u"Objeto repetido en el origen"));
  // The sample's own counts: what the loop above saw is what the sample holds.
  EXPECT_GE(deleted, 2u);
  EXPECT_GE(access_lists, 2u);
  EXPECT_EQ(2u, flows);
  ws->Close();
}

// Whatever FlushSkip, a copy accounts for every object: the target compared with the source by
// identifier, each object that differs (not there, or with other content or access list) is
// named in the log and counted, and the run ends S_FALSE exactly when the target refused
// something. A target that held the objects takes the source's contents over its older ones;
// one whose object refuses a new access list keeps that object, named; a folder refused by
// name leaves out what hangs from it, a relation to its document included. A source object
// named with a character the target forbids is refused before it is sent, with the same
// outcome, and the batch it would have joined arrives.
TEST_F(KbImportTest, EveryFlushSkipAccountsForEveryObject) {
  enum class Target {
    kEmpty,
    kOlder,
    kRefusesOne,
    kRefusesFolder,
    kForbiddenDocument,
    kForbiddenFolder,
    kForbiddenDocumentAndRefusedFolder
  };
  struct Case {
    const char* what;
    Target target;
    // The source's objects left out (the refused one and what hangs from it), by key.
    std::vector<std::string> left_out;
  };
  const Case kCases[] = {
      {"empty target", Target::kEmpty, {}},
      {"target with older contents", Target::kOlder, {}},
      {"target refusing one object", Target::kRefusesOne, {"d2"}},
      {"target refusing a folder by name", Target::kRefusesFolder, {"p", "e", "r1"}},
      {"a document named with a forbidden character", Target::kForbiddenDocument, {"d2", "r0"}},
      {"a folder named with a forbidden character", Target::kForbiddenFolder, {"p", "e", "r1"}},
      {"a forbidden name in a batch the target then refuses", Target::kForbiddenDocumentAndRefusedFolder,
       {"d2", "p", "e", "r0", "r1"}},
  };
  const std::string kKeptAcl = "<Security><Ace user=\"Invitado\" access=\"1\"/></Security>";
  const std::string kNewAcl = "<Security><Ace user=\"Invitado\" access=\"0x35151\"/></Security>";
  int run = 0;
  for (const Case& c : kCases) {
    // Without a log, batches of several objects are flushed ahead: a refusal comes to light a
    // batch later, and the same is left out.
    for (const auto& [flush_skip, logged] :
         {std::pair{SHORT{0}, true}, std::pair{SHORT{1}, true}, std::pair{SHORT{2}, true},
          std::pair{SHORT{100}, true}, std::pair{SHORT{2}, false}}) {
      SCOPED_TRACE(std::string(c.what) + ", FlushSkip " + std::to_string(flush_skip) +
                   (logged ? "" : ", no log"));
      const std::string k = "skip" + std::to_string(++run) + "-";
      // A folder with two documents and a relation between them; a second folder with a
      // document related to the first document and to the second.
      const bool forbidden_document =
          c.target == Target::kForbiddenDocument || c.target == Target::kForbiddenDocumentAndRefusedFolder;
      const bool refused_folder =
          c.target == Target::kRefusesFolder || c.target == Target::kForbiddenDocumentAndRefusedFolder;
      std::vector<std::pair<std::string, ObjectRecord>> source = {
          {"f", SourceObject(k + "f", ZKEY_FLD, "Carpeta F" + k, kRootFolderId)},
          {"d1", SourceObject(k + "d1", ZKEY_DC, "Doc 1", Id(k + "f"), "nuevo 1")},
          {"d2", SourceObject(k + "d2", ZKEY_DC, forbidden_document ? "Doc?2" : "Doc 2",
                              Id(k + "f"), "nuevo 2")},
          {"p", SourceObject(k + "p", ZKEY_FLD,
                             refused_folder                         ? "Procesos"
                             : c.target == Target::kForbiddenFolder ? "Carpeta|P" + k
                                                                    : "Carpeta P" + k,
                             kRootFolderId)},
          {"e", SourceObject(k + "e", ZKEY_DC, "Doc E", Id(k + "p"), "nuevo e")},
          {"r0", Relation(k + "r0", Id(k + "d1"), Id(k + "d2"))},
          {"r1", Relation(k + "r1", Id(k + "d1"), Id(k + "e"))},
      };
      if (c.target == Target::kRefusesOne) source[2].second.SetBytes(ZPart::kSecurity, kNewAcl);
      zelvo::kbserver::KbServer origin;
      for (const auto& [key, record] : source) origin.Seed(record);
      if (c.target == Target::kOlder || c.target == Target::kRefusesOne) {
        for (const char* key : {"f", "d1", "d2", "p", "e"}) {
          auto found =
              std::find_if(source.begin(), source.end(), [&](const auto& s) { return s.first == key; });
          ObjectRecord older = found->second;
          if (InlineIsEqualZID(older.parent, kRootFolderId)) older.parent = org_;
          if (InlineIsEqualZID(older.cls, ZKEY_DC)) older.SetBytes(ZPart::kContent, "viejo");
          if (c.target == Target::kRefusesOne && std::string(key) == "d2") {
            older.SetBytes(ZPart::kSecurity, kKeptAcl);
          }
          server_.Seed(older);
        }
      }
      VARIANT_BOOL result = VARIANT_FALSE;
      const HRESULT expected = c.left_out.empty() ? S_OK : S_FALSE;
      EXPECT_HR(expected, Run(&result, false, Shortcut(origin, "origen-" + k), flush_skip, logged));
      EXPECT_EQ(c.left_out.empty() ? VARIANT_TRUE : VARIANT_FALSE, result);
      SetErrorInfo(0, nullptr);

      // The target by identifier: the objects that differ from the source.
      std::vector<std::string> differ;
      for (const auto& [key, record] : source) {
        const std::optional<ObjectRecord> copy = server_.Find(record.id, kAdminStateId);
        const bool same = copy && copy->delete_date == 0 &&
                          copy->Part(ZPart::kContent) == record.Part(ZPart::kContent) &&
                          copy->Part(ZPart::kSecurity) == record.Part(ZPart::kSecurity) &&
                          copy->Part(ZPart::kName) == record.Part(ZPart::kName) &&
                          InlineIsEqualZID(copy->child, record.child);
        if (!same) differ.push_back(key);
      }
      EXPECT_EQ(c.left_out, differ);
      if (!logged) continue;
      // Each named in the log, by name (relations have none), and counted in its last line.
      std::vector<std::string> lines;
      for (const std::string& line : LogLines()) {
        const std::string text = Utf16ToUtf8(AnsiToUtf16(line));
        if (text.starts_with("No se copió") || text.starts_with("Objeto cuya") ||
            text.starts_with("Relación con")) {
          lines.push_back(text);
        }
      }
      EXPECT_EQ(differ.size(), lines.size());
      for (const std::string& key : differ) {
        const auto found =
            std::find_if(source.begin(), source.end(), [&](const auto& s) { return s.first == key; });
        const std::string name = found->second.Utf8(ZPart::kName);
        if (name.empty()) continue;
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
          return line.find(": " + name) != std::string::npos;
        })) << key;
      }
      const std::vector<std::string> all = LogLines();
      ASSERT_FALSE(all.empty());
      const std::string last = Utf16ToUtf8(AnsiToUtf16(all.back()));
      if (differ.empty()) {
        EXPECT_FALSE(last.starts_with("El proceso")) << last;
      } else {
        EXPECT_EQ(LeftOut(static_cast<int>(differ.size())), last);
      }
    }
  }
}

}  // namespace
}  // namespace zimport_test
