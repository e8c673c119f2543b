// ZObjectsDialog through its class identifier, over the stand-in server's sample with the real
// diagrams and folder views: the folder it opens on, the filters (folders always listed), the
// side pane, "Abrir" on folders, objects and new objects, the toolbar, and the search, answered
// by a stand-in search dialog registered under the search dialog's class identifier.
#include <algorithm>
#include <functional>
#include <optional>

#include "common/shared/zshared.h"
#include "dialogs/tests/zcontrol_test_support.h"
#include "interfaces/zcommon/zschema.h"
#include "interfaces/zctldgm/zctldgm.h"
#include "interfaces/zctldgm/zframe.h"
#include "interfaces/zdiagram/zdiagram_classes.h"
#include "platform/com/class_table.h"
#include "platform/com/variant.h"
#include "platform/ui/combo_box.h"
#include "platform/ui/ole_host.h"
#include "platform/ui/toolbar.h"
#include "platform/ui/tooltip.h"
#include "platform/ui/resources.h"
#include "platform/ui/testing/image_compare.h"

namespace zcontrol_test {
namespace {

using zelvo::kbserver::Fault;
using zelvo::kbserver::SampleId;
using zelvo::ui::testing::PumpDialogUntilIdle;
using zelvo::ui::testing::WindowScreenPixels;

constexpr int kDialog = 196;
constexpr int kErrorDialog = 247;
constexpr int kErrorText = 250;
constexpr int kFolderCombo = 194;
constexpr int kName = 214;
constexpr int kTypeCombo = 216;
constexpr int kMainPane = 217;
constexpr int kSidePane = 218;
constexpr int kToolbar = 124;
constexpr HRESULT kNoWorkspace = static_cast<HRESULT>(0x8100000Bu);

// ---- A search dialog of the test's own: Show answers a search diagram of the objects given.

struct SearchStandIn {
  std::vector<ZID> hits;
  bool confirm = true;
  HRESULT failure = S_OK;  // what Show answers instead of searching, when set
  // What the objects dialog did with it.
  int shown = 0;
  HWND owner = nullptr;
  ComPtr<IZWorkspace> workspace;
};
SearchStandIn* g_search = nullptr;

class StandInSearchDialog final : public ComObject<StandInSearchDialog, IZSearchDialog> {
 public:
  HRESULT STDMETHODCALLTYPE get_DialogTitle(BSTR* value) override { return Bstr().CopyTo(value); }
  HRESULT STDMETHODCALLTYPE put_DialogTitle(BSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Show(LONG_PTR parent, VARIANT_BOOL* ok) override {
    ++g_search->shown;
    g_search->owner = reinterpret_cast<HWND>(parent);
    g_search->workspace = workspace_;
    if (FAILED(g_search->failure)) return ZRaise(g_search->failure, u"la búsqueda");
    if (!g_search->confirm) return S_FALSE;
    ComPtr<IZUpdateObjects> hits;
    HRESULT hr = CoCreateInstance(CLSID_ZObjects, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZUpdateObjects>(),
                                  hits.OutVoid());
    if (FAILED(hr)) return hr;
    for (const ZID& id : g_search->hits) {
      ComPtr<IZObject> found;
      hr = workspace_->GetCachedObject(id, found.Out());
      if (FAILED(hr)) return hr;
      hits->Add(found.Get());
    }
    hr = CoCreateInstance(CLSID_ZDgmSearch, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZDiagram>(), diagram_.OutVoid());
    if (FAILED(hr)) return hr;
    hr = diagram_->putref_Workspace(workspace_.Get());
    if (FAILED(hr)) return hr;
    hr = diagram_->CreateFromObject(nullptr, hits.As<IZObjects>().Get(), nullptr);
    if (FAILED(hr)) return hr;
    if (ok) *ok = VARIANT_TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Workspace(IZWorkspace** value) override { return workspace_.CopyTo(value); }
  HRESULT STDMETHODCALLTYPE putref_Workspace(IZWorkspace* value) override {
    workspace_ = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Diagram(IZDiagram** value) override { return diagram_.CopyTo(value); }
  HRESULT STDMETHODCALLTYPE get_TabEnable(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_TabEnable(BSTR, VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ButtonShow(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_ButtonShow(BSTR, VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ButtonCaption(BSTR, BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_ButtonCaption(BSTR, BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Folder(IZObject**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE putref_Folder(IZObject*) override { return E_NOTIMPL; }

 private:
  ComPtr<IZWorkspace> workspace_;
  ComPtr<IZDiagram> diagram_;
};

HRESULT CreateSearchStandIn(IUnknown* outer, REFIID riid, void** out) {
  return StandInSearchDialog::CreateInstance(outer, riid, out);
}

// Built-in classes answer before the registry; a row without a creation function is skipped,
// so the real search dialog answers again once the stand-in is taken away.
ClassEntry g_search_class[] = {{.clsid = &CLSID_ZSearchDialog, .description = u"Stand-in search dialog"}};

void InstallSearchStandIn(SearchStandIn* search) {
  static const bool registered = (RegisterBuiltinClasses(g_search_class), true);
  (void)registered;
  g_search = search;
  g_search_class[0].create = search ? &CreateSearchStandIn : nullptr;
}

// ---- What the dialog shows.

ComPtr<IZViewDiagram> PaneView(HWND dialog, int pane) {
  ComPtr<IZViewDiagram> view;
  ControlSite* site = ControlSiteOfWindow(GetDlgItem(dialog, pane));
  if (site && site->Control()) site->Control()->QueryInterface(IidOf<IZViewDiagram>(), view.OutVoid());
  return view;
}

HWND ViewWindow(IZViewDiagram* view) {
  ComPtr<IOleWindow> window;
  HWND handle = nullptr;
  if (view && SUCCEEDED(view->QueryInterface(IidOf<IOleWindow>(), window.OutVoid()))) window->GetWindow(&handle);
  return handle;
}

/// The texts of a collection's diagram objects, sorted; none for a null collection.
std::vector<std::string> SortedTexts(IZDgmObjects* objects) {
  std::vector<std::string> names;
  LONG count = 0;
  if (objects) objects->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IZDgmObject> item;
    Bstr text;
    if (objects->get_Item(i, item.Out()) == S_OK && item && SUCCEEDED(item->get_Text(text.Out())))
      names.push_back(Utf8(text.Get()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

/// The rows a pane lists: each node's text and its rectangle in the view's window.
struct Row {
  std::string text;
  RECT rect;
};
std::vector<Row> RowsOf(IZViewDiagram* view) {
  std::vector<Row> rows;
  ComPtr<IZGraphicObjects> objects;
  if (!view || FAILED(view->GetFrame(IidOf<IZGraphicObjects>(), objects.OutVoid())) || !objects) return rows;
  LONG count = 0;
  objects->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IZGraphicObject> placed;
    ComPtr<IZDgmObject> node;
    if (objects->Item(i, placed.Out()) != S_OK || placed->get_DgmObject(node.Out()) != S_OK || !node) continue;
    Row row{};
    Bstr text;
    node->get_Text(text.Out());
    row.text = Utf8(text.Get());
    placed->GetRect(&row.rect);
    rows.push_back(row);
  }
  return rows;
}

std::vector<std::string> PaneNames(HWND dialog, int pane) {
  std::vector<std::string> names;
  for (const Row& row : RowsOf(PaneView(dialog, pane).Get())) names.push_back(row.text);
  std::sort(names.begin(), names.end());
  return names;
}

/// Clicks (or double-clicks) the row of a pane that shows text; false when none does.
bool ClickRow(HWND dialog, const std::string& text, bool twice = false, WPARAM keys = 0, int pane = kMainPane) {
  ComPtr<IZViewDiagram> view = PaneView(dialog, pane);
  for (const Row& row : RowsOf(view.Get())) {
    if (row.text != text) continue;
    const int x = row.rect.left + 8, y = (row.rect.top + row.rect.bottom) / 2;
    if (twice) {
      SyntheticDoubleClick(ViewWindow(view.Get()), x, y);
    } else {
      SyntheticClick(ViewWindow(view.Get()), x, y, VK_LBUTTON, keys);
    }
    PumpUntilIdle();
    return true;
  }
  return false;
}

/// The entries of an extended combo box, each indented by two blanks a level, the selected one
/// marked with "*".
std::vector<std::string> ComboEntries(HWND dialog, int id) {
  HWND combo = GetDlgItem(dialog, id);
  std::vector<std::string> entries;
  const auto count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
  const auto selected = static_cast<int>(SendMessageW(combo, CB_GETCURSEL, 0, 0));
  for (int i = 0; i < count; ++i) {
    char16_t text[256] = {};
    COMBOBOXEXITEMW item{};
    item.mask = CBEIF_TEXT | CBEIF_INDENT;
    item.iItem = i;
    item.pszText = text;
    item.cchTextMax = 256;
    SendMessageW(combo, CBEM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    entries.push_back(std::string(static_cast<size_t>(2 * item.iIndent), ' ') + Utf16ToUtf8(text) +
                      (i == selected ? "*" : ""));
  }
  return entries;
}

/// The selected entry's text without its indentation; "" when none is selected.
std::string ComboSelection(HWND dialog, int id) {
  for (const std::string& entry : ComboEntries(dialog, id)) {
    if (entry.empty() || entry.back() != '*') continue;
    const size_t start = entry.find_first_not_of(' ');
    return entry.substr(start, entry.size() - start - 1);
  }
  return "";
}

/// Chooses entry index of a combo as the user does: the selection, then its notification.
void ChooseEntry(HWND dialog, int id, int index) {
  HWND combo = GetDlgItem(dialog, id);
  SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
  PumpUntilIdle();
}

void ClickTool(HWND dialog, int command) {
  HWND toolbar = GetDlgItem(dialog, kToolbar);
  RECT rect{};
  SendMessageW(toolbar, TB_GETRECT, static_cast<WPARAM>(command), reinterpret_cast<LPARAM>(&rect));
  SyntheticClick(toolbar, (rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
  PumpUntilIdle();
}

void ClickAbrir(HWND dialog) {
  SyntheticClick(GetDlgItem(dialog, IDOK), 5, 5);
  PumpUntilIdle();
}

void TypeName(HWND dialog, const char16_t* name) {
  SetFocus(GetDlgItem(dialog, kName));
  SyntheticType(name);
  PumpUntilIdle();
}

class ObjectsDialogTest : public StandInDialogTest {
 protected:
  void SetUp() override {
    StandInDialogTest::SetUp();
    for (const char* library : {ZXMLDGM_PATH, ZDIAGRAM_PATH, ZGRAPHIC_PATH, ZCTLDGM_PATH}) {
      ASSERT_HR(S_OK, sandbox_.RegisterLibrary(library)) << library;
    }
    // A folder with a form inside "Documentos", so that filters have a folder to keep.
    SeedLike("carpeta.procesos", "carpeta.anexos", "Anexos", SampleId("carpeta.documentos"));
    SeedLike("frm.remito", "frm.anexo", "Anexo de contrato", SampleId("carpeta.anexos"));
    RecordErrors();
    dialog_ = Create<IZObjectsDialog>(CLSID_ZObjectsDialog);
    ASSERT_TRUE(dialog_);
    ASSERT_HR(S_OK, dialog_->putref_Workspace(ws_.Get()));
  }
  void TearDown() override {
    InstallSearchStandIn(nullptr);
    dialog_.Reset();
    StandInDialogTest::TearDown();
  }

  /// Errors the dialog shows are recorded and closed.
  void RecordErrors() {
    RespondToDialog(kErrorDialog, [this](HWND error) {
      errors_.push_back(ItemText(error, kErrorText));
      EndDialog(error, IDOK);
    });
  }
  /// A new dialog object on the workspace, as the next case's.
  void Renew() {
    ClearModalResponders();
    RecordErrors();
    dialog_ = Create<IZObjectsDialog>(CLSID_ZObjectsDialog);
    ASSERT_HR(S_OK, dialog_->putref_Workspace(ws_.Get()));
  }

  HRESULT Show(VARIANT_BOOL* ok = nullptr) { return dialog_->Show(reinterpret_cast<LONG_PTR>(owner_), ok); }
  void StartIn(const char* folder) { ASSERT_HR(S_OK, dialog_->putref_Parent(Object(folder).Get())); }

  /// A collection of the schema's classes of keys.
  ComPtr<IZObjects> Classes(std::initializer_list<ZID> keys) {
    ComPtr<IZSchema> schema;
    EXPECT_HR(S_OK, ws_->get_Schema(schema.Out()));
    ComPtr<IZUpdateObjects> classes;
    EXPECT_HR(S_OK, CoCreateInstance(CLSID_ZObjects, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZUpdateObjects>(),
                                     classes.OutVoid()));
    for (const ZID& key : keys) {
      ComPtr<IZObject> cls;
      EXPECT_HR(S_OK, schema->Find(key, cls.Out()));
      EXPECT_HR(S_OK, classes->Add(cls.Get()));
    }
    return classes.As<IZObjects>();
  }

  /// The names of the dialog's Selection, sorted.
  std::vector<std::string> Selected() {
    ComPtr<IZDgmObjects> selection;
    EXPECT_HR(S_OK, dialog_->get_Selection(selection.Out()));
    return SortedTexts(selection.Get());
  }

  /// How many records named name the server keeps under parent.
  int KeptUnder(const char* parent, const char* name) {
    int kept = 0;
    for (const auto& record : server_.Objects())
      if (InlineIsEqualZID(record.parent, SampleId(parent)) && record.Utf8(ZPart::kName) == name) ++kept;
    return kept;
  }

  ComPtr<IZObjectsDialog> dialog_;
  std::vector<std::string> errors_;
};

const std::vector<std::string> kDocumentos = {"Anexos",
                                              "Catálogo de Productos",
                                              "Circuito de venta (acceso directo)",
                                              "Formulario de Pedido",
                                              "Manual de Calidad",
                                                                                            "Política de Precios",
                                              "Presentación Comercial",
                                              "Procedimiento de Compras",
                                              "Procedimiento de Ventas",
                                              "Remito",
                                              "Tabla de Tarifas"};

// What the dialog opens on: the start folder, the filters (folders stay), the type combo, the
// side pane and the main pane's multi-selection.
TEST_F(ObjectsDialogTest, WhatOpens) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    // The folder combo's selected entry, the main pane's rows (empty: not checked), the type
    // combo's entries, whether the side pane is enabled, the main pane's MultiSelect.
    const char* folder;
    std::vector<std::string> rows;
    std::vector<std::string> types;
    bool side_enabled;
    VARIANT_BOOL multi_select;
  };
  // The last case's fault refuses "DialogBox".
  const size_t kRefused = 5;
  const Case kCases[] = {
      {"first use: the workspace's Current, the root folder", [] {}, "/", {}, {"Todos los objetos*"}, true,
       VARIANT_TRUE},
      {"no Parent: the folder an earlier dialog showed on this workspace",
       [this] {
         ComPtr<IZObjectsDialog> earlier = Create<IZObjectsDialog>(CLSID_ZObjectsDialog);
         ASSERT_HR(S_OK, earlier->putref_Workspace(ws_.Get()));
         ASSERT_HR(S_OK, earlier->putref_Parent(Object("carpeta.estructura").Get()));
         RespondToDialog(kDialog, [](HWND dialog) {
           PumpUntilIdle();
           EndDialog(dialog, IDCANCEL);
         });
         ASSERT_HR(S_FALSE, earlier->Show(0, nullptr));
       },
       "Estructura", {}, {"Todos los objetos*"}, true, VARIANT_TRUE},
      {"an empty ClassObjects is no filter",
       [this] {
         StartIn("carpeta.documentos");
         ASSERT_HR(S_OK, dialog_->putref_ClassObjects(Classes({}).Get()));
       },
       "Documentos", kDocumentos, {"Todos los objetos*"}, true, VARIANT_TRUE},
      {"a class filter keeps the folders",
       [this] {
         StartIn("carpeta.documentos");
         ASSERT_HR(S_OK, dialog_->putref_ClassObjects(Classes({ZIdKey(".frm")}).Get()));
       },
       "Documentos", {"Anexos", "Formulario de Pedido", "Remito"}, {"Todos los objetos*", "Formulario"}, true,
       VARIANT_TRUE},
      {"a format filter keeps the folders",
       [this] {
         StartIn("carpeta.documentos");
         ASSERT_HR(S_OK, dialog_->putref_FormatObjects(Classes({ZIdKey(".tbl")}).Get()));
       },
       "Documentos", {"Anexos", "Tabla de Tarifas"}, {"Todos los objetos*"}, true, VARIANT_TRUE},
      {"DialogBox unavailable: the side pane is disabled, the main pane works",
       [this] {
         // A workspace of its own, which has not read "DialogBox" yet.
         ComPtr<IZWorkspace> fresh;
         ASSERT_HR(S_OK, knowledge_base_->CreateWorkspace(nullptr, 0, nullptr, fresh.Out()));
         ComPtr<IZObject> documentos;
         ASSERT_HR(S_OK, fresh->GetCachedObject(SampleId("carpeta.documentos"), documentos.Out()));
         ASSERT_HR(S_OK, dialog_->putref_Workspace(fresh.Get()));
         ASSERT_HR(S_OK, dialog_->putref_Parent(documentos.Get()));
         ASSERT_HR(S_OK, dialog_->put_MultiSelect(VARIANT_FALSE));
         server_.InjectFault(Fault::Soap(0xC040000B, "No hay objeto de sistema", "SystemObject"));
       },
       "Documentos", kDocumentos, {"Todos los objetos*"}, false, VARIANT_FALSE},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Renew();
    server_.ClearCalls();
    c.arrange();
    std::string folder;
    std::vector<std::string> rows, types;
    bool side_enabled = !c.side_enabled;
    VARIANT_BOOL multi_select = 7;
    RespondToDialog(kDialog, [&](HWND dialog) {
      PumpUntilIdle();
      folder = ComboSelection(dialog, kFolderCombo);
      rows = PaneNames(dialog, kMainPane);
      types = ComboEntries(dialog, kTypeCombo);
      side_enabled = IsWindowEnabled(GetDlgItem(dialog, kSidePane));
      if (ComPtr<IZViewDiagram> main = PaneView(dialog, kMainPane)) main->get_MultiSelect(&multi_select);
      EndDialog(dialog, IDCANCEL);
    });
    VARIANT_BOOL flag = 7;
    EXPECT_HR(S_FALSE, Show(&flag));
    EXPECT_EQ(VARIANT_FALSE, flag);
    EXPECT_EQ(c.folder, folder);
    if (!c.rows.empty()) {
      EXPECT_EQ(c.rows, rows);
    }
    EXPECT_EQ(c.types, types);
    EXPECT_EQ(c.side_enabled, side_enabled);
    EXPECT_EQ(c.multi_select, multi_select);
    EXPECT_EQ(std::vector<std::string>{}, errors_);
    // What the server was asked for the side pane, and what it answered.
    std::vector<uint32_t> box_answers;
    for (const auto& call : server_.Calls())
      if (call.action == "SystemObject" && call.Text("SystemObject") == "DialogBox") box_answers.push_back(call.fault_code);
    const std::vector<uint32_t> kAnswered = {&c == &kCases[kRefused] ? 0xC040000Bu : 0u};
    if (&c == &kCases[kRefused] || &c == &kCases[0]) {
      EXPECT_EQ(kAnswered, box_answers);
    }
    server_.ClearFaults();
  }
}

/// Ends a dialog that is still running with Cancel: a dialog ended already is destroyed before
/// the posted command arrives.
void CancelIfRunning(HWND dialog) {
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
}

// "Abrir" and double clicks: a folder opens in place, objects are returned, a typed name with a
// type makes a new object in the folder shown. The folder of "Andina Servicios S.A." holds
// folders only.
TEST_F(ObjectsDialogTest, WhatAbrirDoes) {
  struct Case {
    const char* name;
    const char* start;
    bool with_types;  // ClassObjects: forms and documents
    std::function<void(HWND dialog)> act;
    HRESULT shown;
    // The folder shown after the act (null: not checked); the Selection afterwards.
    const char* folder_after;
    std::vector<std::string> selected;
  };
  const Case kCases[] = {
      {"one object selected is returned", "carpeta.documentos", false,
       [](HWND dialog) {
         ASSERT_TRUE(ClickRow(dialog, "Remito"));
         ClickAbrir(dialog);
       },
       S_OK, nullptr, {"Remito"}},
      {"one folder selected opens; the dialog stays", "org", false,
       [](HWND dialog) {
         ASSERT_TRUE(ClickRow(dialog, "Estructura"));
         ClickAbrir(dialog);
       },
       S_FALSE, "Estructura", {}},
      {"a double click on a folder opens it", "org", false,
       [](HWND dialog) { ASSERT_TRUE(ClickRow(dialog, "Documentos", true)); }, S_FALSE, "Documentos", {}},
      {"a double click on an object returns it", "carpeta.documentos", false,
       [](HWND dialog) { ASSERT_TRUE(ClickRow(dialog, "Tabla de Tarifas", true)); }, S_OK, nullptr,
       {"Tabla de Tarifas"}},
      {"two selected, folders among them, are all returned", "carpeta.documentos", false,
       [](HWND dialog) {
         ASSERT_TRUE(ClickRow(dialog, "Remito"));
         ASSERT_TRUE(ClickRow(dialog, "Manual de Calidad", false, MK_CONTROL));
         ClickAbrir(dialog);
       },
       S_OK, nullptr, {"Manual de Calidad", "Remito"}},
      {"two folders selected are returned, not opened", "org", false,
       [](HWND dialog) {
         ASSERT_TRUE(ClickRow(dialog, "Estructura"));
         ASSERT_TRUE(ClickRow(dialog, "Documentos", false, MK_CONTROL));
         ClickAbrir(dialog);
       },
       S_OK, nullptr, {"Documentos", "Estructura"}},
      {"nothing selected, a name and Todos los objetos: nothing happens", "carpeta.documentos", true,
       [](HWND dialog) {
         TypeName(dialog, u"Acta");
         ClickAbrir(dialog);
       },
       S_FALSE, "Documentos", {}},
      {"nothing selected, a type and no name: nothing happens", "carpeta.documentos", true,
       [](HWND dialog) {
         ChooseEntry(dialog, kTypeCombo, 1);
         ClickAbrir(dialog);
       },
       S_FALSE, "Documentos", {}},
      {"a name and a type make a new object in the folder, returned", "carpeta.documentos", true,
       [](HWND dialog) {
         ChooseEntry(dialog, kTypeCombo, 2);
         TypeName(dialog, u"Acta de reunión");
         ClickAbrir(dialog);
       },
       S_OK, nullptr, {"Acta de reunión"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Renew();
    StartIn(c.start);
    if (c.with_types) {
      ASSERT_HR(S_OK, dialog_->putref_ClassObjects(Classes({ZIdKey(".frm"), ZIdKey(".dc")}).Get()));
    }
    std::string folder_after;
    RespondToDialog(kDialog, [&](HWND dialog) {
      PumpUntilIdle();
      c.act(dialog);
      folder_after = ComboSelection(dialog, kFolderCombo);
      CancelIfRunning(dialog);
    });
    EXPECT_HR(c.shown, Show());
    if (c.folder_after) {
      EXPECT_EQ(c.folder_after, folder_after);
    }
    EXPECT_EQ(c.selected, Selected());
    EXPECT_EQ(std::vector<std::string>{}, errors_);
  }
  // The new object went to the server once, under "Documentos".
  EXPECT_EQ(1, KeptUnder("carpeta.documentos", "Acta de reunión"));
}

// A new object's name is checked as a rename checks it before anything is sent: a refused
// name is shown and leaves the server as it was, the dialog open; an empty name does nothing;
// a name outside Windows-1252 or of exactly 255 characters is stored as typed.
TEST_F(ObjectsDialogTest, ANewNameIsCheckedBeforeTheObjectIsMade) {
  const std::u16string long_name(300, u'n');
  const std::u16string longest(255, u'l');
  struct Case {
    const char* label;
    std::u16string name;
    std::string shown;  // the error shown, "" for none
    bool made;
  };
  const Case kCases[] = {
      {"300 characters", long_name, "El nombre es demasiado largo: puede tener como máximo 255 caracteres.", false},
      {"a slash", u"a/b", "El nombre contiene alguno de los caracteres no permitidos: «\\/:*?\"<>|».", false},
      {"a question mark", u"x?y", "El nombre contiene alguno de los caracteres no permitidos: «\\/:*?\"<>|».",
       false},
      {"blanks only", u"   ", "El nombre no puede estar vacío.", false},
      {"typographic and zero-width blanks", u"\u202F\u205F\u2028\u180E\u2060", "El nombre no puede estar vacío.",
       false},
      {"nothing typed", u"", "", false},
      {"outside Windows-1252", u"Acta Łódź Ωmega 漢字", "", true},
      {"255 characters", longest, "", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    Renew();
    errors_.clear();
    StartIn("carpeta.documentos");
    ASSERT_HR(S_OK, dialog_->putref_ClassObjects(Classes({ZIdKey(".dc")}).Get()));
    // Counted after a first showing: the first one makes the "DialogBox" system object.
    auto under_documentos = [&] {
      size_t n = 0;
      for (const auto& record : server_.Objects()) n += InlineIsEqualZID(record.parent, SampleId("carpeta.documentos"));
      return n;
    };
    const size_t objects_before = under_documentos();
    server_.ClearCalls();
    RespondToDialog(kDialog, [&](HWND dialog) {
      PumpUntilIdle();
      ChooseEntry(dialog, kTypeCombo, 1);
      TypeName(dialog, c.name.c_str());
      ClickAbrir(dialog);
      CancelIfRunning(dialog);
    });
    EXPECT_HR(c.made ? S_OK : S_FALSE, Show());
    const std::string name = Utf16ToUtf8(c.name);
    EXPECT_EQ(c.shown.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.shown}, errors_);
    if (c.made) {
      EXPECT_EQ(1, KeptUnder("carpeta.documentos", name.c_str())) << "kept as typed";
      EXPECT_EQ(std::vector<std::string>{name}, Selected());
    } else {
      EXPECT_EQ(objects_before, under_documentos()) << "nothing was made";
      size_t flushes = 0;
      for (const auto& call : server_.Calls()) flushes += call.action == "Flush";
      EXPECT_EQ(0u, flushes) << "nothing was sent";
    }
  }
}

// A new object the main pane does not list after the flush (a format filter leaves it out):
// the object is made, the dialog stays open and the Selection keeps what it held.
TEST_F(ObjectsDialogTest, ANewObjectNotListedAfterTheFlushLeavesTheDialogOpen) {
  StartIn("carpeta.documentos");
  ASSERT_HR(S_OK, dialog_->putref_ClassObjects(Classes({ZIdKey(".dc")}).Get()));
  ASSERT_HR(S_OK, dialog_->putref_FormatObjects(Classes({ZIdKey(".tbl")}).Get()));
  std::vector<std::string> rows;
  RespondToDialog(kDialog, [&](HWND dialog) {
    PumpUntilIdle();
    ChooseEntry(dialog, kTypeCombo, 1);
    TypeName(dialog, u"Borrador");
    ClickAbrir(dialog);
    rows = PaneNames(dialog, kMainPane);
    CancelIfRunning(dialog);
  });
  // Cancelled: the dialog was still open after "Abrir".
  EXPECT_HR(S_FALSE, Show());
  EXPECT_EQ((std::vector<std::string>{"Anexos", "Tabla de Tarifas"}), rows);
  EXPECT_EQ(1, KeptUnder("carpeta.documentos", "Borrador"));
  EXPECT_TRUE(Selected().empty());
  EXPECT_EQ(std::vector<std::string>{}, errors_);
}

// A failed creation is shown with the error dialog and the dialog stays open; nothing is kept.
TEST_F(ObjectsDialogTest, AFailedFlushIsShownAndTheDialogStaysOpen) {
  StartIn("carpeta.documentos");
  ASSERT_HR(S_OK, dialog_->putref_ClassObjects(Classes({ZIdKey(".dc")}).Get()));
  server_.InjectFault(Fault::Soap(0xC1000042, "Sin lugar", "Flush"));
  RespondToDialog(kDialog, [&](HWND dialog) {
    PumpUntilIdle();
    ChooseEntry(dialog, kTypeCombo, 1);
    TypeName(dialog, u"Borrador");
    ClickAbrir(dialog);
    // The refused record is dropped: once the server takes flushes again, a second "Abrir"
    // creates the object once.
    server_.ClearFaults();
    ClickAbrir(dialog);
    CancelIfRunning(dialog);
  });
  EXPECT_HR(S_OK, Show());
  ASSERT_EQ(1u, errors_.size());
  EXPECT_NE(std::string::npos, errors_[0].find("Sin lugar")) << errors_[0];
  EXPECT_EQ(1, KeptUnder("carpeta.documentos", "Borrador"));
}

// The toolbar: its styles and buttons, the style buttons switching the main pane, and the up
// button following the folder shown (disabled at the root).
TEST_F(ObjectsDialogTest, ToolbarStylesAndTheUpButton) {
  StartIn("carpeta.documentos");
  DWORD style = 0;
  std::vector<int> commands;
  std::vector<bool> enabled;
  std::string checked_at_start, checked_after;
  ZViewStyles pane_style{};
  std::vector<std::string> folders;
  bool up_at_root = true;
  RECT toolbar_place{}, combo_place{};
  std::vector<std::string> tips;
  auto checked = [](HWND toolbar) {
    std::string marks;
    for (int command : {125, 126, 127})
      marks += SendMessageW(toolbar, TB_ISBUTTONCHECKED, static_cast<WPARAM>(command), 0) ? "x" : "-";
    return marks;
  };
  RespondToDialog(kDialog, [&](HWND dialog) {
    PumpUntilIdle();
    HWND toolbar = GetDlgItem(dialog, kToolbar);
    ASSERT_TRUE(toolbar);
    style = static_cast<DWORD>(GetWindowLongPtrW(toolbar, GWL_STYLE));
    const auto count = static_cast<int>(SendMessageW(toolbar, TB_BUTTONCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      TBBUTTON button{};
      SendMessageW(toolbar, TB_GETBUTTON, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&button));
      commands.push_back(button.idCommand);
      enabled.push_back(SendMessageW(toolbar, TB_ISBUTTONENABLED, static_cast<WPARAM>(button.idCommand), 0) != 0);
    }
    checked_at_start = checked(toolbar);
    GetWindowRect(toolbar, &toolbar_place);
    GetWindowRect(GetDlgItem(dialog, kFolderCombo), &combo_place);
    // The tips come from the library's strings, by command.
    for (int command : {128, 130}) {
      NMTTDISPINFOW info{};
      info.hdr.hwndFrom = toolbar;
      info.hdr.idFrom = static_cast<UINT_PTR>(command);
      info.hdr.code = TTN_GETDISPINFOW;
      SendMessageW(dialog, WM_NOTIFY, static_cast<WPARAM>(command), reinterpret_cast<LPARAM>(&info));
      std::u16string tip;
      const auto id = reinterpret_cast<uintptr_t>(info.lpszText);
      if (info.hinst && id > 0 && id < 0x10000) LoadStringText(info.hinst, static_cast<UINT>(id), &tip);
      tips.push_back(Utf16ToUtf8(tip));
    }
    ClickTool(dialog, 127);
    PaneView(dialog, kMainPane)->get_Style(&pane_style);
    checked_after = checked(toolbar);
    ClickTool(dialog, 125);
    // Up twice: "Andina Servicios S.A.", then the root ("/"), where the button is disabled.
    ClickTool(dialog, 128);
    folders.push_back(ComboSelection(dialog, kFolderCombo));
    ClickTool(dialog, 128);
    folders.push_back(ComboSelection(dialog, kFolderCombo));
    up_at_root = SendMessageW(toolbar, TB_ISBUTTONENABLED, 128, 0) != 0;
    EndDialog(dialog, IDCANCEL);
  });
  EXPECT_HR(S_FALSE, Show());
  const DWORD kStyle = WS_CHILD | WS_VISIBLE | TBSTYLE_FLAT | TBSTYLE_TOOLTIPS | CCS_NORESIZE;
  EXPECT_EQ(kStyle, style & kStyle);
  EXPECT_EQ((std::vector<int>{128, 129, 125, 126, 127, 130}), commands);
  EXPECT_EQ((std::vector<bool>{true, false, true, true, true, true}), enabled);
  EXPECT_EQ("x--", checked_at_start);
  // Right of the folder combo: six square buttons as high as the combo and one pixel more.
  const LONG height = combo_place.bottom - combo_place.top + 1;
  EXPECT_EQ(combo_place.right + 6, toolbar_place.left);
  EXPECT_EQ(combo_place.top - 1, toolbar_place.top);
  EXPECT_EQ(height, toolbar_place.bottom - toolbar_place.top);
  EXPECT_EQ(6 * height, toolbar_place.right - toolbar_place.left);
  EXPECT_EQ((std::vector<std::string>{"Subir un nivel", "Buscar"}), tips);
  EXPECT_EQ(zlvViewShape, pane_style);
  EXPECT_EQ("--x", checked_after);
  EXPECT_EQ((std::vector<std::string>{"Andina Servicios S.A.", "/"}), folders);
  EXPECT_FALSE(up_at_root);
  EXPECT_EQ(std::vector<std::string>{}, errors_);
}

// A type chosen in the type combo narrows the main pane to that class (folders stay); "Todos los
// objetos" brings every class of ClassObjects back.
TEST_F(ObjectsDialogTest, TheTypeComboNarrowsTheFilter) {
  StartIn("carpeta.documentos");
  ASSERT_HR(S_OK, dialog_->putref_ClassObjects(Classes({ZIdKey(".frm"), ZIdKey(".dc")}).Get()));
  std::vector<std::string> types, at_start, forms, all_again;
  RespondToDialog(kDialog, [&](HWND dialog) {
    PumpUntilIdle();
    types = ComboEntries(dialog, kTypeCombo);
    at_start = PaneNames(dialog, kMainPane);
    ChooseEntry(dialog, kTypeCombo, 1);
    forms = PaneNames(dialog, kMainPane);
    ChooseEntry(dialog, kTypeCombo, 0);
    all_again = PaneNames(dialog, kMainPane);
    EndDialog(dialog, IDCANCEL);
  });
  EXPECT_HR(S_FALSE, Show());
  EXPECT_EQ((std::vector<std::string>{"Todos los objetos*", "Formulario", "Documento"}), types);
  EXPECT_EQ((std::vector<std::string>{"Anexos", "Formulario de Pedido", "Remito"}), forms);
  EXPECT_EQ(at_start, all_again);
  EXPECT_EQ(std::find(at_start.begin(), at_start.end(), "Circuito de venta (acceso directo)"), at_start.end());
  EXPECT_NE(std::find(at_start.begin(), at_start.end(), "Manual de Calidad"), at_start.end());
}

// The folder combo lists the folder shown under its ancestors; choosing an ancestor opens it.
TEST_F(ObjectsDialogTest, TheFolderComboListsTheAncestorsAndOpensOne) {
  StartIn("carpeta.documentos");
  std::vector<std::string> entries, rows;
  RespondToDialog(kDialog, [&](HWND dialog) {
    PumpUntilIdle();
    entries = ComboEntries(dialog, kFolderCombo);
    ChooseEntry(dialog, kFolderCombo, 1);
    rows = PaneNames(dialog, kMainPane);
    EndDialog(dialog, IDCANCEL);
  });
  EXPECT_HR(S_FALSE, Show());
  EXPECT_EQ((std::vector<std::string>{"/", "  Andina Servicios S.A.", "    Documentos*"}), entries);
  EXPECT_NE(rows.end(), std::find(rows.begin(), rows.end(), "Documentos"));
}

// The side pane lists the "DialogBox" folder; a folder opened there opens in the main pane.
TEST_F(ObjectsDialogTest, AFolderOpenedInTheSidePaneOpensInTheMainPane) {
  ComPtr<IZSystemObjects> system;
  ASSERT_HR(S_OK, ws_->get_SystemObjects(system.Out()));
  ComPtr<IZObject> box;
  ASSERT_HR(S_OK, system->GetObject(Bstr(u"DialogBox").Get(), VARIANT_TRUE, VARIANT_FALSE, box.Out()));
  ASSERT_TRUE(box);
  ZID box_id{};
  ASSERT_HR(S_OK, box->GetId(ZMASK_ID, &box_id));
  SeedLike("carpeta.procesos", "carpeta.favoritos", "Favoritos", box_id);
  SeedLike("dc.manual", "dc.favorito", "Manual favorito", zelvo::kbserver::IdFromName("carpeta.favoritos"));
  StartIn("carpeta.documentos");
  std::vector<std::string> side, main_after;
  std::string folder_after;
  RespondToDialog(kDialog, [&](HWND dialog) {
    PumpUntilIdle();
    side = PaneNames(dialog, kSidePane);
    ASSERT_TRUE(ClickRow(dialog, "Favoritos", true, 0, kSidePane));
    main_after = PaneNames(dialog, kMainPane);
    folder_after = ComboSelection(dialog, kFolderCombo);
    CancelIfRunning(dialog);
  });
  EXPECT_HR(S_FALSE, Show());
  EXPECT_EQ(std::vector<std::string>{"Favoritos"}, side);
  EXPECT_EQ(std::vector<std::string>{"Manual favorito"}, main_after);
  EXPECT_EQ("Favoritos", folder_after);
  EXPECT_EQ(std::vector<std::string>{}, errors_);
}

// The search replaces the main pane with its result; a folder opened from the results is shown
// in an explorer diagram again and becomes the workspace's current folder, where the next
// dialog without a Parent opens.
TEST_F(ObjectsDialogTest, ASearchThenAFolderFromItsResultsThenShowAgain) {
  SearchStandIn search;
  search.hits = {SampleId("carpeta.estructura"), SampleId("dc.manual")};
  InstallSearchStandIn(&search);
  StartIn("carpeta.documentos");
  std::vector<std::string> found, opened;
  std::string folder_opened;
  bool up_after_search = true, up_after_open = false;
  HWND shown_over = nullptr;
  RespondToDialog(kDialog, [&](HWND dialog) {
    PumpUntilIdle();
    shown_over = dialog;
    ClickTool(dialog, 130);
    found = PaneNames(dialog, kMainPane);
    up_after_search = SendMessageW(GetDlgItem(dialog, kToolbar), TB_ISBUTTONENABLED, 128, 0) != 0;
    ASSERT_TRUE(ClickRow(dialog, "Estructura", true));
    opened = PaneNames(dialog, kMainPane);
    folder_opened = ComboSelection(dialog, kFolderCombo);
    up_after_open = SendMessageW(GetDlgItem(dialog, kToolbar), TB_ISBUTTONENABLED, 128, 0) != 0;
    EndDialog(dialog, IDCANCEL);
  });
  EXPECT_HR(S_FALSE, Show());
  EXPECT_EQ(1, search.shown);
  EXPECT_EQ(shown_over, search.owner);
  EXPECT_EQ(ws_.Get(), search.workspace.Get());
  EXPECT_EQ((std::vector<std::string>{"Estructura", "Manual de Calidad"}), found);
  EXPECT_FALSE(up_after_search);
  EXPECT_NE(opened.end(), std::find(opened.begin(), opened.end(), "Dirección General"));
  EXPECT_EQ("Estructura", folder_opened);
  EXPECT_TRUE(up_after_open);

  // A new dialog without a Parent opens on that folder.
  Renew();
  std::string folder;
  RespondToDialog(kDialog, [&](HWND dialog) {
    PumpUntilIdle();
    folder = ComboSelection(dialog, kFolderCombo);
    EndDialog(dialog, IDCANCEL);
  });
  EXPECT_HR(S_FALSE, Show());
  EXPECT_EQ("Estructura", folder);
  EXPECT_EQ(std::vector<std::string>{}, errors_);
}

// After a search whose result was kept, the same dialog opens again on its Parent: loading a
// folder makes an explorer diagram in place of the search result.
TEST_F(ObjectsDialogTest, ShowAgainAfterASearchOpensOnTheParent) {
  SearchStandIn search;
  search.hits = {SampleId("dc.manual")};
  InstallSearchStandIn(&search);
  StartIn("carpeta.documentos");
  RespondToDialog(kDialog, [&](HWND dialog) {
    PumpUntilIdle();
    ClickTool(dialog, 130);
    EndDialog(dialog, IDCANCEL);
  });
  EXPECT_HR(S_FALSE, Show());
  ASSERT_EQ(1, search.shown);
  ClearModalResponders();
  RecordErrors();
  std::string folder;
  std::vector<std::string> rows;
  RespondToDialog(kDialog, [&](HWND dialog) {
    PumpUntilIdle();
    folder = ComboSelection(dialog, kFolderCombo);
    rows = PaneNames(dialog, kMainPane);
    EndDialog(dialog, IDCANCEL);
  });
  EXPECT_HR(S_FALSE, Show());
  EXPECT_EQ("Documentos", folder);
  EXPECT_EQ(kDocumentos, rows);
  EXPECT_EQ(std::vector<std::string>{}, errors_);
}

// A search the user cancels leaves the folder shown; a failed one is shown with the error
// dialog and leaves it too.
TEST_F(ObjectsDialogTest, ACancelledOrFailedSearchKeepsTheFolder) {
  struct Case {
    const char* name;
    bool confirm;
    HRESULT failure;
    size_t errors;
  };
  const Case kCases[] = {
      {"cancelled", false, S_OK, 0},
      {"failed", true, static_cast<HRESULT>(0xC1000042u), 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Renew();
    errors_.clear();
    SearchStandIn search;
    search.confirm = c.confirm;
    search.failure = c.failure;
    InstallSearchStandIn(&search);
    StartIn("carpeta.documentos");
    std::vector<std::string> rows;
    RespondToDialog(kDialog, [&](HWND dialog) {
      PumpUntilIdle();
      ClickTool(dialog, 130);
      rows = PaneNames(dialog, kMainPane);
      CancelIfRunning(dialog);
    });
    EXPECT_HR(S_FALSE, Show());
    EXPECT_EQ(1, search.shown);
    EXPECT_EQ(kDocumentos, rows);
    EXPECT_EQ(c.errors, errors_.size());
    InstallSearchStandIn(nullptr);
  }
}

// A start folder that cannot be read: Show answers the client's failure (the server refused the
// action), opens nothing and leaves the flag as it was.
// A dialog that cannot open is not confirmed: Show answers the failure and the result flag
// says VARIANT_FALSE, for a start folder the server refuses and for a server that is down.
TEST_F(ObjectsDialogTest, AStartFolderThatCannotBeReadFailsShow) {
  struct Case {
    const char* label;
    std::function<void()> fault;
    bool any_failure;  // the code depends on how the connection fails
    HRESULT code;
  };
  const Case kCases[] = {
      {"the server refuses the folder",
       [&] { server_.InjectFault(Fault::Soap(0xC1000042, "Sin lugar", "ReadDiagram")); }, false,
       ZIO_E_SERVER_ACTION},
      {"the server is down", [&] { server_.Stop(); }, true, S_OK},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    Renew();
    StartIn("carpeta.documentos");
    c.fault();
    bool opened = false;
    RespondToDialog(kDialog, [&](HWND dialog) {
      opened = true;
      EndDialog(dialog, IDCANCEL);
    });
    VARIANT_BOOL flag = 7;
    const HRESULT hr = Show(&flag);
    if (c.any_failure) {
      EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
    } else {
      EXPECT_HR(c.code, hr);
    }
    EXPECT_EQ(VARIANT_FALSE, flag);
    EXPECT_FALSE(opened);
    EXPECT_EQ(std::vector<std::string>{}, errors_);
  }
}

TEST_F(ObjectsDialogTest, WithoutAWorkspaceShowFailsAtOnce) {
  ComPtr<IZObjectsDialog> bare = Create<IZObjectsDialog>(CLSID_ZObjectsDialog);
  bool opened = false;
  RespondToDialog(kDialog, [&](HWND dialog) {
    opened = true;
    EndDialog(dialog, IDCANCEL);
  });
  // An earlier, unrelated failure's information is not left to pass as this one's.
  ComPtr<ICreateErrorInfo> earlier;
  ASSERT_HR(S_OK, CreateErrorInfo(earlier.Out()));
  earlier->SetDescription(Bstr(u"Un error anterior").Get());
  SetErrorInfo(0, earlier.As<IErrorInfo>().Get());
  VARIANT_BOOL flag = 7;
  EXPECT_HR(kNoWorkspace, bare->Show(0, &flag));
  EXPECT_EQ(7, flag);
  EXPECT_FALSE(opened);
  ComPtr<IErrorInfo> info;
  EXPECT_HR(S_FALSE, GetErrorInfo(0, info.Out()));
}

TEST_F(ObjectsDialogTest, Properties) {
  // The title refuses a null text; a stored title replaces the caption.
  EXPECT_HR(E_INVALIDARG, dialog_->put_DialogTitle(nullptr));
  ASSERT_HR(S_OK, dialog_->put_DialogTitle(Bstr(u"Elegir documento").Get()));
  // The Selection is one collection; an empty filter reads back empty; MultiSelect starts TRUE.
  ComPtr<IZDgmObjects> first, second;
  ASSERT_HR(S_OK, dialog_->get_Selection(first.Out()));
  ASSERT_HR(S_OK, dialog_->get_Selection(second.Out()));
  EXPECT_TRUE(first);
  EXPECT_EQ(first.Get(), second.Get());
  ComPtr<IZObjects> filter;
  ASSERT_HR(S_OK, dialog_->putref_ClassObjects(Classes({}).Get()));
  ASSERT_HR(S_OK, dialog_->get_ClassObjects(filter.Out()));
  EXPECT_FALSE(filter);
  ASSERT_HR(S_OK, dialog_->putref_FormatObjects(Classes({ZIdKey(".tbl")}).Get()));
  ASSERT_HR(S_OK, dialog_->get_FormatObjects(filter.Out()));
  EXPECT_TRUE(filter);
  VARIANT_BOOL multi = VARIANT_FALSE;
  ASSERT_HR(S_OK, dialog_->get_MultiSelect(&multi));
  EXPECT_EQ(VARIANT_TRUE, multi);
  ComPtr<IZWorkspace> workspace;
  ASSERT_HR(S_OK, dialog_->get_Workspace(workspace.Out()));
  EXPECT_EQ(ws_.Get(), workspace.Get());

  std::string caption;
  RespondToDialog(kDialog, [&](HWND dialog) {
    caption = ItemText(dialog, 0);
    EndDialog(dialog, IDCANCEL);
  });
  EXPECT_HR(S_FALSE, dialog_->Show(0, nullptr));
  EXPECT_EQ("Elegir documento", caption);
}

// MultiSelect and Selection through IDispatch by name, under DISPIDs 8 and 7.
TEST_F(ObjectsDialogTest, MembersThroughIDispatch) {
  ComPtr<IDispatch> dispatch = dialog_.As<IDispatch>();
  ASSERT_TRUE(dispatch);
  struct Name {
    const char16_t* name;
    DISPID id;
  };
  for (const Name& n : {Name{u"MultiSelect", 8}, Name{u"Selection", 7}, Name{u"Parent", 4}}) {
    LPOLESTR names[] = {const_cast<LPOLESTR>(n.name)};
    DISPID id = 0;
    EXPECT_HR(S_OK, dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &id));
    EXPECT_EQ(n.id, id);
  }
  Variant value(false);
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS put{&value, &named, 1, 1};
  ASSERT_HR(S_OK, dispatch->Invoke(8, IID_NULL, 0, DISPATCH_PROPERTYPUT, &put, nullptr, nullptr, nullptr));
  VARIANT_BOOL multi = VARIANT_TRUE;
  ASSERT_HR(S_OK, dialog_->get_MultiSelect(&multi));
  EXPECT_EQ(VARIANT_FALSE, multi);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  Variant read;
  ASSERT_HR(S_OK, dispatch->Invoke(7, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &read, nullptr, nullptr));
  ASSERT_EQ(VT_DISPATCH, read.vt);
  ComPtr<IZDgmObjects> selection;
  ASSERT_HR(S_OK, dialog_->get_Selection(selection.Out()));
  ComPtr<IUnknown> from_dispatch, from_vtable;
  read.pdispVal->QueryInterface(IidOf<IUnknown>(), from_dispatch.OutVoid());
  selection->QueryInterface(IidOf<IUnknown>(), from_vtable.OutVoid());
  EXPECT_EQ(from_vtable.Get(), from_dispatch.Get());
}

// The dialog as the user sees it: "Documentos" in the main pane with a row selected, the
// DialogBox folder on the left, the folder combo, the toolbar and the new-object fields.
// ---- The keyboard alone.

/// The id of the dialog's item that holds the focus (a pane's own window and a combo's field
/// count as their item); 0 when the focus is outside the dialog.
int ItemWithFocus(HWND dialog) {
  for (HWND window = GetFocus(); window; window = GetParent(window))
    if (GetParent(window) == dialog) return GetDlgCtrlID(window);
  return 0;
}

/// The texts of a pane's rows from top to bottom.
std::vector<std::string> RowsDown(HWND dialog, int pane) {
  std::vector<Row> rows = RowsOf(PaneView(dialog, pane).Get());
  std::stable_sort(rows.begin(), rows.end(),
                   [](const Row& a, const Row& b) { return a.rect.top < b.rect.top; });
  std::vector<std::string> texts;
  for (const Row& row : rows) texts.push_back(row.text);
  return texts;
}

/// The names a pane has selected, sorted.
std::vector<std::string> PaneSelection(HWND dialog, int pane) {
  ComPtr<IZDgmObjects> selection;
  ComPtr<IZViewDiagram> view = PaneView(dialog, pane);
  if (view) view->get_Selection(selection.Out());
  return SortedTexts(selection.Get());
}

void Press(HWND dialog, int key, WPARAM keys = 0) {
  SyntheticKeyPress(key, keys);
  PumpDialogUntilIdle(dialog);
}

// The dialog driven by keys alone. Tab walks its controls in their order, the panes among them,
// and back to the main pane, which then shows the focus cue on the row the keys act on. Space
// selects that row and Enter is "Abrir": a folder opens in place. There the arrows move and
// select, Ctrl+arrow moves the cue alone and Ctrl+Space adds its row, a row out of sight is
// scrolled to; Enter returns the object selected.
TEST_F(ObjectsDialogTest, TheKeyboardAloneWalksTheDialogAndChooses) {
  StartIn("org");
  std::vector<int> walk;
  std::vector<std::vector<std::string>> selections;
  std::vector<std::string> rows;
  std::string opened, first_in_org;
  bool cue_shown = false, scrolled = true, scrolled_back = false;
  const std::string png = UiTestOutputDir() + "/objects_keyboard_cue.png";
  RespondToDialog(kDialog, [&](HWND dialog) {
    PumpDialogUntilIdle(dialog);
    HWND main = ViewWindow(PaneView(dialog, kMainPane).Get());
    ASSERT_EQ(GetFocus(), main);
    const std::vector<COLORREF> without_cue = WindowScreenPixels(main);
    for (int i = 0; i < 7; ++i) {
      Press(dialog, VK_TAB);
      walk.push_back(ItemWithFocus(dialog));
    }
    Press(dialog, VK_TAB, MK_SHIFT);
    walk.push_back(ItemWithFocus(dialog));
    Press(dialog, VK_TAB);
    walk.push_back(ItemWithFocus(dialog));
    cue_shown = WindowScreenPixels(main) != without_cue;
    EXPECT_TRUE(SaveWindowScreenPng(dialog, png.c_str())) << png;
    auto note = [&](int key, WPARAM keys = 0) {
      Press(dialog, key, keys);
      selections.push_back(PaneSelection(dialog, kMainPane));
    };
    auto down_to = [&](const std::vector<std::string>& shown, size_t from, const char* text) {
      const size_t to = static_cast<size_t>(std::find(shown.begin(), shown.end(), text) - shown.begin());
      ASSERT_LT(to, shown.size()) << text;
      for (size_t i = from; i < to; ++i) Press(dialog, VK_DOWN);
      for (size_t i = to; i < from; ++i) Press(dialog, VK_UP);
    };
    // The first row of "org", then "Documentos", which opens in place.
    const std::vector<std::string> org = RowsDown(dialog, kMainPane);
    ASSERT_FALSE(org.empty());
    first_in_org = org[0];
    note(VK_SPACE);
    down_to(org, 0, "Documentos");
    Press(dialog, VK_RETURN);
    opened = ComboSelection(dialog, kFolderCombo);
    rows = RowsDown(dialog, kMainPane);
    ASSERT_GE(rows.size(), 4u);
    note(VK_SPACE);
    note(VK_DOWN);
    note(VK_DOWN);
    note(VK_UP);
    note(VK_DOWN, MK_CONTROL);
    note(VK_SPACE, MK_CONTROL);
    // To the last row, which lies below the window's end, and back to the first.
    for (size_t i = 2; i + 1 < rows.size(); ++i) Press(dialog, VK_DOWN);
    RECT client{};
    GetClientRect(main, &client);
    const std::vector<Row> placed = RowsOf(PaneView(dialog, kMainPane).Get());
    const bool beyond = std::any_of(placed.begin(), placed.end(),
                                    [&](const Row& r) { return r.rect.bottom > client.bottom; });
    scrolled = !beyond || GetScrollPos(main, SB_VERT) > 0;
    for (size_t i = rows.size() - 1; i > 0; --i) Press(dialog, VK_UP);
    scrolled_back = GetScrollPos(main, SB_VERT) == 0;
    down_to(rows, 0, "Remito");
    selections.push_back(PaneSelection(dialog, kMainPane));
    Press(dialog, VK_RETURN);
    CancelIfRunning(dialog);
  });
  EXPECT_HR(S_OK, Show());
  EXPECT_EQ(walk, (std::vector<int>{kName, kTypeCombo, IDOK, IDCANCEL, kFolderCombo, kSidePane, kMainPane,
                                    kSidePane, kMainPane}));
  EXPECT_TRUE(cue_shown);
  EXPECT_EQ(opened, "Documentos");
  EXPECT_EQ(kDocumentos, [&] {
    std::vector<std::string> names = rows;
    std::sort(names.begin(), names.end());
    return names;
  }());
  ASSERT_GE(rows.size(), 4u);
  const std::vector<std::string> both = rows[1] < rows[2] ? std::vector<std::string>{rows[1], rows[2]}
                                                          : std::vector<std::string>{rows[2], rows[1]};
  const std::vector<std::vector<std::string>> expected = {{first_in_org}, {rows[0]}, {rows[1]}, {rows[2]},
                                                          {rows[1]},      {rows[1]}, both,      {"Remito"}};
  EXPECT_EQ(selections, expected);
  EXPECT_TRUE(scrolled);
  EXPECT_TRUE(scrolled_back);
  EXPECT_EQ(Selected(), std::vector<std::string>{"Remito"});
  EXPECT_EQ(std::vector<std::string>{}, errors_);
}

TEST_F(ObjectsDialogTest, PictureOfDocumentos) {
  StartIn("carpeta.documentos");
  ASSERT_HR(S_OK, dialog_->putref_ClassObjects(Classes({ZIdKey(".dc"), ZIdKey(".frm")}).Get()));
  const std::string path = UiTestOutputDir() + "/objects_documentos.png";
  bool saved = false;
  RespondToDialog(kDialog, [&](HWND dialog) {
    PumpUntilIdle();
    ClickRow(dialog, "Manual de Calidad");
    saved = SaveWindowScreenPng(dialog, path.c_str());
    EndDialog(dialog, IDCANCEL);
  });
  EXPECT_HR(S_FALSE, Show());
  EXPECT_TRUE(saved) << path;
}

}  // namespace
}  // namespace zcontrol_test
