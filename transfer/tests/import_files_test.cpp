// The files plug-in against the stand-in server, as the shell and the views call it: the
// plug-in made by its program identifier, the import manager as its call-back, the host's own
// flush afterwards; and export of what it imported.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "interfaces/zcommon/zcreate_taking.h"
#include "platform/com/variant.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/list_view.h"
#include "platform/sys/heap.h"
#include "transfer/tests/zimport_test_support.h"

namespace zimport_test {
namespace {

namespace fs = std::filesystem;
using zelvo::kbserver::ObjectRecord;
using zelvo::kbserver::SampleId;

const char kPortal[] = "http://portal.ejemplo/zelvo/";
const std::string kLinkedPage =
    "<html><body><a href=\"http://portal.ejemplo/zelvo/diagram.zht?State=0123456789ABCDEF0123456789ABCDEF&amp;"
    "Id=00112233445566778899AABBCCDDEEFF\">Ver</a>\n"
    "<IMG width=\"20\" SRC='http://portal.ejemplo/zelvo/cgi-bin/lumeron.dll%3fHandler=Content&amp;State="
    "0123456789ABCDEF0123456789ABCDEF&amp;Id=00112233445566778899AABBCCDDEEFF' height=10>\n"
    "<a href=\"http://otro.sitio/pagina.htm\">Afuera</a></body></html>\n";

class ImportFilesTest : public TransferTest {
 protected:
  void SetUp() override {
    TransferTest::SetUp();
    root_ = fs::path(sandbox_.folder()) / "entrada";
    fs::create_directories(root_ / "sub");
    WriteFile(root_ / "Informe.doc", "informe de gestión");
    WriteFile(root_ / "Manual.pr.htm", kLinkedPage);
    WriteFile(root_ / "Manual.prc.htm", "<p>sin clase</p>");
    WriteFile(root_ / "notas.xyz", "formato desconocido");
    WriteFile(root_ / ".oculto.txt", "oculto");
    WriteFile(root_ / "sub" / "Anexo.txt", "anexo");
    // A link back up the tree: the walk stops there.
    fs::create_directory_symlink("..", root_ / "sub" / "vuelta");
  }

  /// Imports path as the shell does, with DefaultClass ".dc", and flushes.
  HRESULT Import(const fs::path& path, VARIANT_BOOL* result) {
    ComPtr<IZTransfer> transfer = ImportManager();
    ComPtr<IZTransferManager> manager;
    EXPECT_HR(S_OK, transfer->QueryInterface(IidOf<IZTransferManager>(), manager.OutVoid()));
    CLSID clsid{};
    EXPECT_HR(S_OK, CLSIDFromProgID(u"ZIMPORT.ZImportFiles", &clsid));
    ComPtr<IZExternalImport> files = Create<IZExternalImport>(clsid);
    if (!files || !manager) return E_FAIL;
    EXPECT_HR(S_OK, files->put_DefaultClass(ZKEY_DC));
    HRESULT hr = files->ImportFrom(Bstr(Utf8ToUtf16(path.string())).Get(), manager.Get(), result);
    if (SUCCEEDED(hr)) hr = ws_->Flush();
    return hr;
  }

  /// The server's live object named name under parent; fails the test when there is not one.
  ObjectRecord Named(const std::string& name, const ZID& parent) {
    std::vector<ObjectRecord> found;
    for (const ObjectRecord& record : server_.Objects()) {
      if (InlineIsEqualZID(record.parent, parent) && record.Utf8(ZPart::kName) == name && record.delete_date == 0) {
        found.push_back(record);
      }
    }
    EXPECT_EQ(1u, found.size()) << name;
    return found.empty() ? ObjectRecord{} : found[0];
  }

  fs::path root_;
};

TEST_F(ImportFilesTest, ATreeImportsAsNestedObjectsByExtension) {
  SetPortal(u"http://portal.ejemplo/zelvo");
  VARIANT_BOOL result = VARIANT_FALSE;
  ASSERT_HR(S_OK, Import(root_, &result));
  EXPECT_EQ(VARIANT_TRUE, result);
  const ObjectRecord folder = Named("entrada", SampleId("org"));
  EXPECT_EQ(ZKEY_FLD, folder.cls);
  struct Expected {
    const char* name;
    ZID cls;
    ZID format;
  };
  const Expected kObjects[] = {
      {"Informe", ZKEY_DC, ZIdKey(".doc")},
      {"Manual", ZIdKey(".pr"), ZKEY_HTM},
      {"Manual.prc", ZKEY_DC, ZKEY_HTM},
      {"sub", ZKEY_FLD, ZID{}},
  };
  for (const Expected& e : kObjects) {
    SCOPED_TRACE(e.name);
    const ObjectRecord object = Named(e.name, folder.id);
    EXPECT_EQ(e.cls, object.cls);
    EXPECT_EQ(e.format, object.format);
  }
  EXPECT_EQ("informe de gestión", Named("Informe", folder.id).Part(ZPart::kContent));
  const ObjectRecord sub = Named("sub", folder.id);
  EXPECT_EQ("anexo", Named("Anexo", sub.id).Part(ZPart::kContent));
  // Neither the unknown extension, the hidden file nor the link back up are there.
  for (const char* absent : {"notas", ".oculto", "vuelta"}) {
    EXPECT_EQ(0u, CountNamed(absent, folder.id)) << absent;
    EXPECT_EQ(0u, CountNamed(absent, sub.id)) << absent;
  }
  // Portal links are relative now; the page keeps its length, blanks where text went.
  const std::string stored = Named("Manual", folder.id).Part(ZPart::kContent);
  EXPECT_EQ(kLinkedPage.size(), stored.size());
  EXPECT_NE(std::string::npos, stored.find("<a href=\"diagram.zht?Id=00112233445566778899AABBCCDDEEFF"));
  EXPECT_NE(std::string::npos, stored.find("SRC='cgi-bin/lumeron.dll?Handler=Content&amp;Id=00112233445566778899AABBCCDDEEFF"));
  EXPECT_EQ(std::string::npos, stored.find("State="));
  EXPECT_EQ(std::string::npos, stored.find("width"));
  EXPECT_EQ(std::string::npos, stored.find("height"));
  EXPECT_NE(std::string::npos, stored.find("<a href=\"http://otro.sitio/pagina.htm\">Afuera</a>"));
}

TEST_F(ImportFilesTest, WithoutAPortalAddressLinksStayAsTheyAre) {
  VARIANT_BOOL result = VARIANT_FALSE;
  ASSERT_HR(S_OK, Import(root_ / "Manual.pr.htm", &result));
  EXPECT_EQ(VARIANT_TRUE, result);
  const std::string stored = Named("Manual", SampleId("org")).Part(ZPart::kContent);
  EXPECT_EQ(kLinkedPage.size(), stored.size());
  EXPECT_NE(std::string::npos, stored.find("http://portal.ejemplo/zelvo/diagram.zht?Id="));
  EXPECT_EQ(std::string::npos, stored.find("State="));
}

/// The import manager as the files plug-in sees it, counting the records it lends
/// (CreateObject) and those it hands over and the object keeps (CreateObjectTaking).
class HandOverCounter final : public ComObject<HandOverCounter, IZTransferManager, IZCreateTaking> {
 public:
  explicit HandOverCounter(IZTransferManager* inner) : inner_(inner), taking_(ComPtr<IZTransferManager>(inner).As<IZCreateTaking>()) {}

  HRESULT STDMETHODCALLTYPE GetWorkspace(IZWorkspace** value) override { return inner_->GetWorkspace(value); }
  HRESULT STDMETHODCALLTYPE GetParent(IZObject** value) override { return inner_->GetParent(value); }
  HRESULT STDMETHODCALLTYPE Message(BSTR description) override { return inner_->Message(description); }
  HRESULT STDMETHODCALLTYPE CreateObject(PZPERSIST record, IZObject** value) override {
    ++lent;
    return inner_->CreateObject(record, value);
  }
  HRESULT STDMETHODCALLTYPE GetRecordHeap(void** heap) override { return taking_->GetRecordHeap(heap); }
  HRESULT STDMETHODCALLTYPE CreateObjectTaking(PZPERSIST* record, IZObject** value) override {
    const HRESULT hr = taking_->CreateObjectTaking(record, value);
    ++(*record ? lent : taken);
    return hr;
  }

  int lent = 0;
  int taken = 0;

 private:
  ComPtr<IZTransferManager> inner_;
  ComPtr<IZCreateTaking> taking_;
};

// A file's bytes are read into a record on the workspace's record heap, which the new object
// keeps as its own, and the server's answer is laid into that same record: the file's record
// is handed over, never lent, and the record heap never holds the file twice (a second copy
// shows in its peak).
TEST_F(ImportFilesTest, AFileIsHeldOnceOnTheRecordHeap) {
  constexpr size_t kBytes = size_t{6} << 20;
  std::string content(kBytes, '\0');
  for (size_t i = 0; i < kBytes; ++i) content[i] = static_cast<char>(i * 31 + i / 8191);
  WriteFile(root_ / "Grande.doc", content);
  void* heap = nullptr;
  ASSERT_HR(S_OK, ws_.As<IZCreateTaking>()->GetRecordHeap(&heap));
  HeapUsage before{}, after{};
  ASSERT_TRUE(HeapGetUsage(heap, &before));

  ComPtr<IZTransferManager> manager = ImportManager().As<IZTransferManager>();
  ASSERT_TRUE(manager);
  ComPtr<HandOverCounter> counter;
  ASSERT_HR(S_OK, HandOverCounter::Create(&counter, manager.Get()));
  ComPtr<IZExternalImport> files = Create<IZExternalImport>(CLSID_ZImportFiles);
  ASSERT_TRUE(files);
  ASSERT_HR(S_OK, files->put_DefaultClass(ZKEY_DC));
  VARIANT_BOOL result = VARIANT_FALSE;
  ASSERT_HR(S_OK, files->ImportFrom(Bstr(Utf8ToUtf16((root_ / "Grande.doc").string())).Get(),
                                    static_cast<IZTransferManager*>(counter.Get()), &result));
  ASSERT_HR(S_OK, ws_->Flush());
  EXPECT_EQ(VARIANT_TRUE, result);
  EXPECT_EQ(1, counter->taken);
  EXPECT_EQ(0, counter->lent);
  ASSERT_TRUE(HeapGetUsage(heap, &after));
  EXPECT_LT(after.peak, before.held + kBytes + kBytes / 2) << "the file was held twice";
  EXPECT_EQ(content, Named("Grande", SampleId("org")).Part(ZPart::kContent));
}

TEST_F(ImportFilesTest, AFileOfAnUnknownKindImportsNothing) {
  VARIANT_BOOL result = VARIANT_FALSE;
  ASSERT_HR(S_OK, Import(root_ / "notas.xyz", &result));
  EXPECT_EQ(VARIANT_TRUE, result);
  EXPECT_EQ(0u, CountNamed("notas", SampleId("org")));
  EXPECT_HR(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), Import(root_ / "no-existe.doc", &result));
  EXPECT_EQ(VARIANT_FALSE, result);
}

TEST_F(ImportFilesTest, DefaultClassRefusesNullAndNullPointers) {
  ComPtr<IZExternalImport> files = Create<IZExternalImport>(CLSID_ZImportFiles);
  ASSERT_TRUE(files);
  EXPECT_HR(E_INVALIDARG, files->put_DefaultClass(ZID{}));
  EXPECT_HR(E_POINTER, files->get_DefaultClass(nullptr));
  ZID value = ZKEY_FLD;
  EXPECT_HR(S_OK, files->get_DefaultClass(&value));
  EXPECT_EQ(ZID{}, value);
  ASSERT_HR(S_OK, files->put_DefaultClass(ZIdKey(".pr")));
  EXPECT_HR(S_OK, files->get_DefaultClass(&value));
  EXPECT_EQ(ZIdKey(".pr"), value);
}

// What was imported, exported to another folder, reads back byte for byte under the names
// object.class.format; a folder becomes a directory, or reuses the one already there.
TEST_F(ImportFilesTest, ExportWritesObjectClassFormatFilesInsideTheTarget) {
  VARIANT_BOOL result = VARIANT_FALSE;
  ASSERT_HR(S_OK, Import(root_, &result));
  const ObjectRecord folder = Named("entrada", SampleId("org"));
  const fs::path out = fs::path(sandbox_.folder()) / "salida";
  fs::create_directories(out);
  ComPtr<IZExternalExport> files = Create<IZExternalExport>(CLSID_ZImportFiles);
  ASSERT_TRUE(files);

  auto record_of = [](const ObjectRecord& object) {
    const std::u16string name = object.Text(ZPart::kName);
    const std::string& content = object.Part(ZPart::kContent);
    PZPERSIST record = MakeRecord(name, object.parent, object.state, content);
    record->Class = object.cls;
    record->Format = object.format;
    record->Mask |= ZMASK_FORMAT;
    return record;
  };
  PZPERSIST folder_record = record_of(folder);
  Bstr child;
  ASSERT_HR(S_OK, files->Export(folder_record, Bstr(Utf8ToUtf16(out.string())).Get(), child.Out()));
  EXPECT_EQ((out / "entrada").string(), Utf8(child.Get()));
  // A folder already there is reused as the target of its children; a symbolic link in its
  // place is not followed.
  Bstr again;
  EXPECT_HR(S_OK, files->Export(folder_record, Bstr(Utf8ToUtf16(out.string())).Get(), again.Out()));
  EXPECT_EQ(Utf8(child.Get()), Utf8(again.Get()));
  const fs::path linked_out = fs::path(sandbox_.folder()) / "enlazada";
  fs::create_directories(linked_out);
  fs::create_directory_symlink(out / "entrada", linked_out / "entrada");
  Bstr through_link;
  EXPECT_HR(HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS),
            files->Export(folder_record, Bstr(Utf8ToUtf16(linked_out.string())).Get(), through_link.Out()));
  EXPECT_FALSE(through_link.Get());
  FreeRecord(folder_record);

  struct Case {
    const char* name;
    const char* file;
    fs::path source;
  };
  const Case kCases[] = {
      {"Informe", "Informe.dc.doc", root_ / "Informe.doc"},
      {"Manual.prc", "Manual.prc.dc.htm", root_ / "Manual.prc.htm"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    PZPERSIST record = record_of(Named(c.name, folder.id));
    VARIANT_BOOL exists = VARIANT_TRUE;
    EXPECT_HR(S_OK, files->CheckExists(record, child.Get(), &exists));
    EXPECT_EQ(VARIANT_FALSE, exists);
    Bstr none;
    EXPECT_HR(S_OK, files->Export(record, child.Get(), none.Out()));
    EXPECT_FALSE(none.Get());
    EXPECT_HR(S_OK, files->CheckExists(record, child.Get(), &exists));
    EXPECT_EQ(VARIANT_TRUE, exists);
    FreeRecord(record);
    EXPECT_EQ(ReadFile(c.source), ReadFile(out / "entrada" / c.file));
  }
}

TEST_F(ImportFilesTest, AnExportedNameNeverLeavesTheTarget) {
  const fs::path out = fs::path(sandbox_.folder()) / "salida" / "a" / "b";
  fs::create_directories(out);
  ComPtr<IZExternalExport> files = Create<IZExternalExport>(CLSID_ZImportFiles);
  ASSERT_TRUE(files);
  // A symbolic link planted where the file goes is not followed.
  const fs::path outside = fs::path(sandbox_.folder()) / "fuera.txt";
  WriteFile(outside, "original");
  fs::create_symlink(outside, out / "enlace.dc");
  struct Case {
    const char16_t* name;
    const char* file;  // null: refused
  };
  const Case kCases[] = {
      {u"../../etc/x", ".._.._etc_x.dc"},
      {u"..", "...dc"},
      {u"a\\b\x01", "a_b_.dc"},
      {u"enlace", nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(Utf16ToUtf8(c.name));
    PZPERSIST record = MakeRecord(c.name, SampleId("org"), zelvo::kbserver::kAdminStateId, "peligro");
    Bstr child;
    const HRESULT hr = files->Export(record, Bstr(Utf8ToUtf16(out.string())).Get(), child.Out());
    FreeRecord(record);
    if (!c.file) {
      EXPECT_TRUE(FAILED(hr));
      continue;
    }
    EXPECT_HR(S_OK, hr);
    EXPECT_EQ("peligro", ReadFile(out / c.file));
  }
  EXPECT_EQ("original", ReadFile(outside));
  size_t outside_files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(sandbox_.folder())) {
    if (entry.is_regular_file() && ReadFile(entry.path()) == "peligro" &&
        entry.path().parent_path() != out) {
      ++outside_files;
    }
  }
  EXPECT_EQ(0u, outside_files);
}

// A file whose creation the connection loses is not imported, and nothing of it stays pending:
// the error says what happened, not that the changes were kept, and a later flush sends nothing.
TEST_F(ImportFilesTest, ACreationLostOnTheWayStaysNeitherPendingNorSaidToBe) {
  const fs::path file = root_ / "Informe.doc";
  zelvo::kbserver::Fault lost = zelvo::kbserver::Fault::Of(zelvo::kbserver::FaultKind::kCloseConnection, "Flush");
  server_.InjectFault(lost);
  ComPtr<IZTransfer> transfer = ImportManager();
  ComPtr<IZTransferManager> manager;
  ASSERT_HR(S_OK, transfer->QueryInterface(IidOf<IZTransferManager>(), manager.OutVoid()));
  ComPtr<IZExternalImport> files = Create<IZExternalImport>(CLSID_ZImportFiles);
  ASSERT_HR(S_OK, files->put_DefaultClass(ZKEY_DC));
  VARIANT_BOOL result = VARIANT_TRUE;
  const HRESULT hr = files->ImportFrom(Bstr(Utf8ToUtf16(file.string())).Get(), manager.Get(), &result);
  EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
  EXPECT_NE(static_cast<HRESULT>(0xC0400041u), hr);
  ComPtr<IErrorInfo> info;
  Bstr description;
  ASSERT_EQ(S_OK, GetErrorInfo(0, info.Out()));
  ASSERT_HR(S_OK, info->GetDescription(description.Out()));
  EXPECT_EQ(std::string::npos, Utf8(description.Get()).find("pendientes")) << Utf8(description.Get());
  EXPECT_FALSE(Utf8(description.Get()).empty());
  // The connection is back: a flush that held the creation would make the object now.
  EXPECT_TRUE(SUCCEEDED(ws_->Flush()));
  EXPECT_EQ(0u, CountNamed("Informe", SampleId("org")));
}

// With a window and no DefaultClass the class is asked once: cancelled, nothing is imported;
// chosen, it is the class of what follows and is not asked again.
TEST_F(ImportFilesTest, TheClassQuestionComesOnceWithAWindow) {
  ComPtr<IZTransfer> transfer = ImportManager();
  ASSERT_HR(S_OK, transfer->SetShowWindow(VARIANT_TRUE));
  ComPtr<IZTransferManager> manager;
  ASSERT_HR(S_OK, transfer->QueryInterface(IidOf<IZTransferManager>(), manager.OutVoid()));
  ComPtr<IZExternalImport> files = Create<IZExternalImport>(CLSID_ZImportFiles);
  ASSERT_TRUE(files);
  int asked = 0;
  std::string preset;
  bool cancel = true;
  int picked = -1;
  bool saved = false;
  RespondToDialog(110, [&](HWND dialog) {
    ++asked;
    HWND list = GetDlgItem(dialog, 210);
    char16_t text[64] = {};
    ListView_GetItemText(list, ListView_GetNextItem(list, -1, LVNI_SELECTED), 0, text, 64);
    preset = Utf16ToUtf8(text);
    if (cancel) {
      saved = SaveWindowScreenPng(dialog, (UiTestOutputDir() + "/class_question.png").c_str());
      SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
      return;
    }
    // Pick "Persona" instead and accept.
    for (int i = 0; i < ListView_GetItemCount(list); ++i) {
      ListView_GetItemText(list, i, 0, text, 64);
      ListView_SetItemState(list, i, Utf16ToUtf8(text) == "Persona" ? LVIS_SELECTED : 0, LVIS_SELECTED);
    }
    picked = ListView_GetNextItem(list, -1, LVNI_SELECTED);
    // With nothing selected the dialog would stay: then it is closed, so the test fails, not hangs.
    SendMessageW(dialog, WM_COMMAND, picked >= 0 ? IDOK : IDCANCEL, 0);
  });
  const Bstr informe(Utf8ToUtf16((root_ / "Informe.doc").string()));
  VARIANT_BOOL result = VARIANT_TRUE;
  EXPECT_HR(S_OK, files->ImportFrom(informe.Get(), manager.Get(), &result));
  EXPECT_EQ(VARIANT_FALSE, result);
  EXPECT_EQ(1, asked);
  EXPECT_EQ("Documento", preset);
  EXPECT_TRUE(saved);
  EXPECT_EQ(0u, CountNamed("Informe", SampleId("org")));

  cancel = false;
  ASSERT_HR(S_OK, files->ImportFrom(informe.Get(), manager.Get(), &result));
  EXPECT_EQ(5, picked);
  EXPECT_EQ(VARIANT_TRUE, result);
  const Bstr anexo(Utf8ToUtf16((root_ / "sub" / "Anexo.txt").string()));
  ASSERT_HR(S_OK, files->ImportFrom(anexo.Get(), manager.Get(), &result));
  EXPECT_EQ(2, asked);
  ASSERT_HR(S_OK, ws_->Flush());
  EXPECT_EQ(ZIdKey(".prs"), Named("Informe", SampleId("org")).cls);
  EXPECT_EQ(ZIdKey(".prs"), Named("Anexo", SampleId("org")).cls);
}

TEST_F(ImportFilesTest, TheChoosersGiveThePathOrNothing) {
  ComPtr<IZTransfer> transfer = ImportManager();
  ComPtr<IZTransferManager> manager;
  ASSERT_HR(S_OK, transfer->QueryInterface(IidOf<IZTransferManager>(), manager.OutVoid()));
  ComPtr<IZExternalImport> files = Create<IZExternalImport>(CLSID_ZImportFiles);
  ComPtr<IZExternalExport> exporter;
  ASSERT_HR(S_OK, files->QueryInterface(IidOf<IZExternalExport>(), exporter.OutVoid()));
  ASSERT_HR(S_OK, files->put_DefaultClass(ZKEY_DC));
  std::string path;
  std::string title;
  RespondToDialog(kBrowseFolderDialogId, [&](HWND dialog) {
    if (path.empty()) {
      SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
      return;
    }
    SetDlgItemTextW(dialog, kFolderPathEdit, Utf8ToUtf16(path).c_str());
    SendMessageW(dialog, WM_COMMAND, IDOK, 0);
  });
  Bstr target;
  EXPECT_HR(S_FALSE, exporter->ExportTo(reinterpret_cast<LONG_PTR>(owner_), target.Out()));
  EXPECT_FALSE(target.Get());
  VARIANT_BOOL result = VARIANT_TRUE;
  EXPECT_HR(S_OK, files->Import(reinterpret_cast<LONG_PTR>(owner_), manager.Get(), &result));
  EXPECT_EQ(VARIANT_FALSE, result);

  path = (root_ / "sub").string();
  EXPECT_HR(S_OK, exporter->ExportTo(reinterpret_cast<LONG_PTR>(owner_), target.Out()));
  EXPECT_EQ(path, Utf8(target.Get()));
  path = (root_ / "Informe.doc").string();
  EXPECT_HR(S_OK, files->Import(reinterpret_cast<LONG_PTR>(owner_), manager.Get(), &result));
  EXPECT_EQ(VARIANT_TRUE, result);
  ASSERT_HR(S_OK, ws_->Flush());
  EXPECT_EQ(1u, CountNamed("Informe", SampleId("org")));
}

}  // namespace
}  // namespace zimport_test
