// The context menus: the object and view menus built for objects of every kind the builder
// tells apart (hidden, layer, folder, history record, shown away from their folder), the
// transfer submenus over stand-in managers, "Nuevo" with its template popup, the item states a
// view reports, and the menu a right click shows in a hosted view.
#include "viewcontrols/src/view_menu.h"

#include <algorithm>
#include <string>
#include <vector>

#include "common/tests/zql_test_support.h"
#include "dgmdoc/tests/zxmldgm_test_support.h"
#include "frames/tests/standin_support.h"
#include "interfaces/zdiagram/zdiagram_classes.h"
#include "interfaces/zimport/ztransfer.h"
#include "interfaces/zxmldgm/zdgm_node.h"
#include "platform/com/class_table.h"
#include "platform/ui/menus.h"
#include "viewcontrols/src/diagram_view.h"
#include "viewcontrols/tests/view_test_support.h"

namespace zctldgm_test {
namespace {

using zelvo::zctldgm::CZViewMenu;
using zql_test::FakeObject;
using zql_test::FakeObjects;
namespace menu = zelvo::zctldgm;

/// A diagram object over a live object, answering IZDgmNode for its relation classes.
class MenuObject final : public zxmldgm_test::OtherDgmObject<MenuObject, IZDgmNode> {
 public:
  ComPtr<IZObject> user_object;
  SHORT hidden_level = 0;
  SHORT project_level = 0;
  bool is_layer = false;
  ComPtr<IZObjects> classes;  // null: GetRelationClasses fails
  std::u16string id;          // empty: Id fails

  static ComPtr<MenuObject> Make(ComPtr<IZObject> user) {
    ComPtr<MenuObject> object;
    Create(&object);
    object->user_object = std::move(user);
    return object;
  }

  // IZDgmObject: what the menus read.
  HRESULT STDMETHODCALLTYPE get_UserObject(IZObject** value) override {
    *value = nullptr;
    return user_object ? user_object.CopyTo(value) : E_FAIL;
  }
  HRESULT STDMETHODCALLTYPE get_HiddenLevel(SHORT* value) override {
    *value = hidden_level;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ProjectLevel(SHORT* value) override {
    *value = project_level;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsLayer(VARIANT_BOOL* value) override {
    *value = is_layer ? VARIANT_TRUE : VARIANT_FALSE;
    return is_layer ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE get_Id(BSTR* value) override {
    *value = id.empty() ? nullptr : SysAllocString(id.c_str());
    return id.empty() ? E_FAIL : S_OK;
  }

  // IZDgmNode: only the classes.
  HRESULT STDMETHODCALLTYPE GetRelationClasses(IZObjects** value) override {
    *value = nullptr;
    return classes ? classes.CopyTo(value) : E_FAIL;
  }
  HRESULT STDMETHODCALLTYPE GetUpdateObject(IZUpdateObject**) override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE GetUserUpdateObject(IZUpdateObject**) override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE GetWorkspace(IZWorkspace**) override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE CreateObject(PZPERSIST, IZDgmObject*, LONG) override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE InsertObjects(IZDgmObjects*, IZDgmObject*, LONG) override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE MoveObjects(IZDgmObjects*, IZDgmObject*, LONG) override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE SortObjects(IZDgmObjects*, LONG) override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE DeleteObject() override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE RestoreObject() override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE DestroyObject() override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE GetChildClasses(IZObjects**) override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE CreateLayer() override { return E_UNEXPECTED; }
};

/// A transfer manager with plug-ins "Plug-in 0", "Plug-in 1", ...; registered under ZImport or
/// ZExport by the tests that need one.
class FakeTransfer final : public ComObject<FakeTransfer, IZTransfer> {
 public:
  static LONG& ImportCount() {
    static LONG count = 0;
    return count;
  }
  static LONG& ExportCount() {
    static LONG count = 0;
    return count;
  }
  explicit FakeTransfer(bool import) : import_(import) {}
  HRESULT STDMETHODCALLTYPE GetCount(LONG* value) override {
    *value = import_ ? ImportCount() : ExportCount();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDescription(LONG index, BSTR* value) override {
    *value = SysAllocString(Utf8ToUtf16("Plug-in " + std::to_string(index)).c_str());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetWorkspace(IZWorkspace**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetWorkspace(IZWorkspace*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetParent(IZObject**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetParent(IZObject*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetFlushSkip(SHORT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetFlushSkip(SHORT) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetLogFileName(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetLogFileName(BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetShowWindow(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetShowWindow(VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Transfer(LONG, LONG_PTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE TransferFrom(LONG, BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }

 private:
  bool import_;
};

// Whether the stand-in managers answer; otherwise they are as if not installed.
bool& TransfersInstalled() {
  static bool installed = false;
  return installed;
}

HRESULT CreateImport(REFIID riid, void** out) {
  *out = nullptr;
  if (!TransfersInstalled()) return REGDB_E_CLASSNOTREG;
  ComPtr<FakeTransfer> transfer;
  FakeTransfer::Create(&transfer, true);
  return transfer->QueryInterface(riid, out);
}
HRESULT CreateExport(REFIID riid, void** out) {
  *out = nullptr;
  if (!TransfersInstalled()) return REGDB_E_CLASSNOTREG;
  ComPtr<FakeTransfer> transfer;
  FakeTransfer::Create(&transfer, false);
  return transfer->QueryInterface(riid, out);
}

/// One item of a menu as a user sees it: "-" for a separator, "Text>" for a popup,
/// "Text=id" for a command.
std::vector<std::string> Items(HMENU popup) {
  std::vector<std::string> items;
  const int count = GetMenuItemCount(popup);
  for (int i = 0; i < count; ++i) {
    // A popup's state holds its item count above the flags: test for a popup first.
    HMENU submenu = GetSubMenu(popup, i);
    if (!submenu && (GetMenuState(popup, static_cast<UINT>(i), MF_BYPOSITION) & MF_SEPARATOR)) {
      items.push_back("-");
      continue;
    }
    char16_t text[300] = {};
    GetMenuStringW(popup, static_cast<UINT>(i), text, 300, MF_BYPOSITION);
    std::string item = Utf16ToUtf8(text);
    if (submenu) {
      item += ">";
    } else {
      item += "=" + std::to_string(GetMenuItemID(popup, i));
    }
    items.push_back(item);
  }
  return items;
}

/// A class object with a name and attribute bits.
ComPtr<FakeObject> ClassObject(const char16_t* name, ULONG_PTR attributes = 0) {
  ComPtr<FakeObject> object = FakeObject::Make();
  object->strings[ZMASK_NAME] = name;
  object->name = name;
  object->attributes = attributes;
  return object;
}

/// A live object of class key (".dc", ".fld", ...), with a parent folder of class "Carpeta"
/// unless told otherwise.
ComPtr<FakeObject> LiveObject(const char16_t* class_key, const char16_t* format_key = nullptr,
                              bool with_parent = true) {
  ComPtr<FakeObject> object = FakeObject::WithId(u"0102030405060708090A0B0C0D0E0F10");
  object->ids[ZMASK_CLASS] = zql_test::Id(class_key);
  if (format_key) object->ids[ZMASK_FORMAT] = zql_test::Id(format_key);
  object->class_object = ClassObject(u"Clase");
  if (!with_parent) return object;
  ComPtr<FakeObject> parent = FakeObject::WithId(u"AA02030405060708090A0B0C0D0E0F10");
  parent->class_object = ClassObject(u"Carpeta");
  object->ids[ZMASK_PARENT] = parent->ids[ZMASK_ID];
  object->links[ZMASK_PARENT] = ComPtr<IZObject>(parent.Get());
  return object;
}

/// n classes named "Clase 0", "Clase 1", ...
ComPtr<FakeObjects> Classes(int n) {
  std::vector<ComPtr<IZObject>> items;
  for (int i = 0; i < n; ++i) {
    ComPtr<FakeObject> object = FakeObject::WithId(u"CC02030405060708090A0B0C0D0E0F10");
    object->name = Utf8ToUtf16("Clase " + std::to_string(i));
    items.emplace_back(object.Get());
  }
  return FakeObjects::Make(std::move(items));
}

class ViewMenuTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    FakeTransfer::ImportCount() = 0;
    FakeTransfer::ExportCount() = 0;
    RegisterTransfers();
    TransfersInstalled() = false;
  }
  void TearDown() override {
    TransfersInstalled() = false;
    SetStandIn(CLSID_ZImport, nullptr);
    SetStandIn(CLSID_ZExport, nullptr);
    for (HMENU built : menus_) DestroyMenu(built);
    ViewTest::TearDown();
  }
  /// The first popup of a built menu, destroyed with it at the end of the test.
  HMENU Popup(HMENU built) {
    EXPECT_TRUE(built);
    menus_.push_back(built);
    return built ? GetSubMenu(built, 0) : nullptr;
  }
  static void RegisterTransfers() {
    SetStandIn(CLSID_ZImport, &CreateImport);
    SetStandIn(CLSID_ZExport, &CreateExport);
  }

  std::vector<HMENU> menus_;
};

const std::vector<std::string> kObjectMenu = {"&Abrir=32783",
                                              "&Relaciones del objeto=32785",
                                              "B&uscar...=32797",
                                              "-",
                                              "Camb&iar nombre=32774",
                                              "&Formato...=32790",
                                              "&Consolidar=32789",
                                              "&Insertar=32771",
                                              "&Bloquear=32791",
                                              "&Convertir=32794",
                                              "-",
                                              "&Propiedades=32775"};

std::vector<std::string> WithBeforeProperties(std::vector<std::string> items,
                                              std::vector<std::string> added) {
  items.insert(items.end() - 1, added.begin(), added.end());
  return items;
}

TEST_F(ViewMenuTest, AReadOnlyViewShowsTheResourceMenusWithoutRunTimeItems) {
  ComPtr<MenuObject> object = MenuObject::Make(ComPtr<IZObject>(LiveObject(u".fld").Get()));
  object->classes = Classes(3);
  object->project_level = 1;
  object->hidden_level = 1;
  CZViewMenu builder(/*read_only=*/true);
  HMENU popup = Popup(builder.BuildObjectMenu(object.Get(), nullptr));
  // The object is away from its folder (no root), which a read-only view still offers.
  EXPECT_EQ(WithBeforeProperties(kObjectMenu, {"Abrir Carpeta=32784"}), Items(popup));
  EXPECT_EQ(menu::kMenuOpen, GetMenuDefaultItem(popup, FALSE, 0));

  popup = Popup(builder.BuildViewMenu(object.Get()));
  EXPECT_EQ((std::vector<std::string>{"&Ver>", "&Ordenar=32796", "&Formato=32780", "Im&primir=32788",
                                      "P&reparar Página=32792", "-", "&Insertar=32771",
                                      "&Eliminar\tDel=32772", "-", "&Propiedades=32775"}),
            Items(popup));
  EXPECT_EQ((std::vector<std::string>{"Iconos &grandes=32776", "Iconos pequeños=32777", "Formas=32778", "-",
                                      "Grilla=32779"}),
            Items(GetSubMenu(popup, 0)));
}

// The run-time items for the hidden and project levels, layers and classes of an object.
TEST_F(ViewMenuTest, TheObjectMenuAddsTheItemsOfTheObjectsState) {
  struct Case {
    const char* name;
    SHORT hidden, project;
    bool layer;
    const char16_t* class_key;
    std::vector<std::string> added;
  };
  const Case kCases[] = {
      {"shown object", 0, 0, false, u".dc", {"&Eliminar\tDel=32772", "Aplicar &cambios=32786", "-"}},
      {"hidden in its own state", 1, 1, false, u".dc", {"&Eliminar\tDel=32772", "Res&taurar=32781", "-"}},
      {"hidden layer", 1, 1, true, u".dc", {"Res&taurar=32781", "&Deshacer=32782", "-"}},
      {"hidden in another project", 1, 2, false, u".dc", {"Res&taurar=32781", "-"}},
      {"layer",
       0,
       1,
       true,
       u".dc",
       {"&Eliminar\tDel=32772", "Aplicar &cambios=32786", "&Deshacer=32782", "-"}},
      {"history record", 0, 0, false, u".his", {"&Eliminar\tDel=32772", "Preparar versión=32795", "-"}},
      {"below the view's level", -1, 0, false, u".his", {"Preparar versión=32795", "-"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Without a parent: no folder to open.
    ComPtr<MenuObject> object =
        MenuObject::Make(ComPtr<IZObject>(LiveObject(c.class_key, nullptr, false).Get()));
    object->hidden_level = c.hidden;
    object->project_level = c.project;
    object->is_layer = c.layer;
    CZViewMenu builder(false);
    HMENU popup = Popup(builder.BuildObjectMenu(object.Get(), nullptr));
    EXPECT_EQ(WithBeforeProperties(kObjectMenu, c.added), Items(popup));
  }
}

// A folder whose managers are missing or list no plug-in gets no submenu and no separator for
// them; the object menu clears the managers' error, the view menu leaves it.
TEST_F(ViewMenuTest, AFolderWithoutPlugInsShowsNoTransferSubmenus) {
  for (bool installed : {false, true}) {
    SCOPED_TRACE(installed ? "no plug-in registered" : "no manager installed");
    TransfersInstalled() = installed;
    ComPtr<MenuObject> folder = MenuObject::Make(ComPtr<IZObject>(LiveObject(u".fld", nullptr, false).Get()));
    CZViewMenu builder(false);
    HMENU popup = Popup(builder.BuildObjectMenu(folder.Get(), nullptr));
    EXPECT_EQ(WithBeforeProperties(kObjectMenu, {"&Eliminar\tDel=32772", "-"}), Items(popup));
    EXPECT_EQ(S_OK, zql_test::TakeError().code);

    popup = Popup(builder.BuildViewMenu(folder.Get()));
    EXPECT_EQ(10, GetMenuItemCount(popup));
    EXPECT_EQ(installed ? static_cast<HRESULT>(0xC1000043) : S_OK, zql_test::TakeError().code);
    EXPECT_HR(installed ? static_cast<HRESULT>(0xC1000043) : REGDB_E_CLASSNOTREG,
              builder.AddTransferMenu(CLSID_ZImport, menu::kFirstImportItem, menu::kStringImport, popup));
    SetErrorInfo(0, nullptr);
  }
}

// Plug-ins listed in order from their first identifier, at most ten, so that import plug-in 10
// never takes the first export identifier.
TEST_F(ViewMenuTest, AFolderListsItsPlugInsUpToTen) {
  TransfersInstalled() = true;
  FakeTransfer::ImportCount() = 12;
  FakeTransfer::ExportCount() = 2;
  ComPtr<MenuObject> folder = MenuObject::Make(ComPtr<IZObject>(LiveObject(u".fld", nullptr, false).Get()));
  CZViewMenu builder(false);
  HMENU popup = Popup(builder.BuildViewMenu(folder.Get()));
  const std::vector<std::string> items = Items(popup);
  ASSERT_EQ(13u, items.size());
  EXPECT_EQ((std::vector<std::string>{"I&mportar...>", "E&xportar...>", "-", "&Propiedades=32775"}),
            std::vector<std::string>(items.end() - 4, items.end()));
  std::vector<std::string> imports;
  for (int i = 0; i < 10; ++i)
    imports.push_back("Plug-in " + std::to_string(i) + "=" + std::to_string(190 + i));
  EXPECT_EQ(imports, Items(GetSubMenu(popup, 9)));
  EXPECT_EQ((std::vector<std::string>{"Plug-in 0=200", "Plug-in 1=201"}), Items(GetSubMenu(popup, 10)));
}

// "Nuevo": the template popup first (empty, marked for filling when it opens), a separator,
// then the classes in their order, at most forty; a separator follows "Nuevo".
TEST_F(ViewMenuTest, NewListsTheTemplatePopupThenTheClasses) {
  struct Case {
    int classes;
    int listed;
  };
  for (const Case& c : {Case{3, 3}, Case{45, 40}}) {
    SCOPED_TRACE(c.classes);
    ComPtr<MenuObject> object = MenuObject::Make(ComPtr<IZObject>(LiveObject(u".dc", nullptr, false).Get()));
    object->classes = Classes(c.classes);
    CZViewMenu builder(false);
    HMENU popup = Popup(builder.BuildObjectMenu(object.Get(), nullptr));
    const std::vector<std::string> items = Items(popup);
    ASSERT_EQ(kObjectMenu.size() + 5, items.size());
    EXPECT_EQ((std::vector<std::string>{"Nuevo>", "-", "&Propiedades=32775"}),
              std::vector<std::string>(items.end() - 3, items.end()));
    HMENU new_menu = GetSubMenu(popup, static_cast<int>(items.size()) - 3);
    std::vector<std::string> expected = {"Objetos &Plantilla>", "-"};
    for (int i = 0; i < c.listed; ++i)
      expected.push_back("Clase " + std::to_string(i) + "=" + std::to_string(150 + i));
    EXPECT_EQ(expected, Items(new_menu));
    HMENU templates = GetSubMenu(new_menu, 0);
    EXPECT_EQ(0, GetMenuItemCount(templates));
    MENUINFO info{};
    info.cbSize = sizeof(info);
    info.fMask = MIM_MENUDATA;
    ASSERT_TRUE(GetMenuInfo(templates, &info));
    EXPECT_EQ(zelvo::zctldgm::kTemplateMenuData, info.dwMenuData);
  }
  // An object without classes, or that is no node, gets no "Nuevo".
  ComPtr<MenuObject> none = MenuObject::Make(ComPtr<IZObject>(LiveObject(u".dc", nullptr, false).Get()));
  none->classes = Classes(0);
  CZViewMenu builder(false);
  EXPECT_HR(S_FALSE, builder.AddNewMenu(Popup(builder.BuildObjectMenu(none.Get(), nullptr)), none.Get()));
  ComPtr<FakeDgmObject> plain = FakeDgmObject::Make();
  EXPECT_HR(S_FALSE, builder.AddNewMenu(Popup(builder.BuildViewMenu(plain.Get())), plain.Get()));
}

// The states come from the view's UpdateCommand; "&Convertir" is greyed for an object that is
// neither HTML nor a folder whatever the view says.
TEST_F(ViewMenuTest, TheItemStatesFollowTheViewsCommands) {
  ComPtr<IZViewDiagram> control = Create(CLSID_TestGridView);
  ComPtr<IZViewCommand> view;
  ASSERT_HR(S_OK, control->QueryInterface(IidOf<IZViewCommand>(), view.OutVoid()));
  struct Case {
    const char* name;
    const char16_t* class_key;
    const char16_t* format_key;
    LONG state;
    UINT rename, convert;
  };
  const LONG kEnabled = zlvUpdateCmdSupported | zlvUpdateCmdEnabled;
  const Case kCases[] = {
      {"text object", u".dc", u".txt", kEnabled, MF_ENABLED, MF_GRAYED},
      {"HTML object", u".dc", u".htm", kEnabled, MF_ENABLED, MF_ENABLED},
      {"folder", u".fld", nullptr, kEnabled, MF_ENABLED, MF_ENABLED},
      {"disabled", u".fld", nullptr, zlvUpdateCmdSupported, MF_GRAYED, MF_GRAYED},
      {"latched", u".dc", u".htm", kEnabled | zlvUpdateCmdLatched, MF_CHECKED, MF_CHECKED},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TestCommands() = CommandLog{};
    TestCommands().state = c.state;
    ComPtr<MenuObject> object =
        MenuObject::Make(ComPtr<IZObject>(LiveObject(c.class_key, c.format_key, false).Get()));
    CZViewMenu builder(true);
    HMENU popup = Popup(builder.BuildObjectMenu(object.Get(), view.Get()));
    builder.UpdateMenuStates(popup, view.Get());
    const UINT kShown = MF_GRAYED | MF_CHECKED;
    EXPECT_EQ(c.rename, GetMenuState(popup, menu::kMenuRename, MF_BYCOMMAND) & kShown);
    EXPECT_EQ(c.convert, GetMenuState(popup, menu::kMenuConvert, MF_BYCOMMAND) & kShown);
    // Every command of the table is asked, the missing items' too.
    EXPECT_EQ(18u, TestCommands().asked.size());
  }
}

// A right click in a hosted view shows the object or the view menu with the states the view
// reports; the view has no events from its diagram, so it is read-only and adds nothing.
TEST_F(ViewMenuTest, ARightClickShowsTheObjectOrViewMenuWithTheViewsStates) {
  for (int i = 0; i < 4; ++i) FixedArrangement().push_back(FakeDgmObject::Make(u"Objeto"));
  ComPtr<IZViewDiagram> view = Host(CLSID_TestGridView);
  ASSERT_TRUE(view);
  ASSERT_HR(S_OK, view->putref_Diagram(MakeFakeDiagram().Get()));
  PumpUntilIdle();
  ComPtr<IOleWindow> ole_window;
  HWND window = nullptr;
  ASSERT_HR(S_OK, view->QueryInterface(IidOf<IOleWindow>(), ole_window.OutVoid()));
  ole_window->GetWindow(&window);
  TestCommands().state = zlvUpdateCmdSupported;
  std::vector<std::string> shown;
  UINT insert_state = 0;
  auto read = [&](HWND popup_window) {
    HMENU popup = reinterpret_cast<HMENU>(SendMessageW(popup_window, MN_GETHMENU, 0, 0));
    shown = Items(popup);
    insert_state = GetMenuState(popup, menu::kMenuInsert, MF_BYCOMMAND);
    EndMenu();
  };
  RespondToMenu(menu::kObjectMenuResource, read);
  RespondToMenu(menu::kViewMenuResource, read);
  // On an object, the object menu; on empty space, the view menu for the view's target.
  SyntheticClick(window, kCellWidth / 2, kCellHeight / 2, VK_RBUTTON, 0);
  PumpUntilIdle();
  EXPECT_EQ(kObjectMenu, shown);
  EXPECT_TRUE(insert_state & MF_GRAYED);

  shown.clear();
  insert_state = 0;
  SyntheticClick(window, 3 * kCellWidth + kCellWidth / 2, 2 * kCellHeight + kCellHeight / 2, VK_RBUTTON, 0);
  PumpUntilIdle();
  ClearModalResponders();
  EXPECT_EQ(10u, shown.size());
  EXPECT_TRUE(insert_state & MF_GRAYED);
}

// Object templates and live objects of the stand-in server.
class ViewMenuStandinTest : public zgraphic_test::LiveDiagramTestOf<ViewTest> {
 protected:
  /// Seeds an object like the sample's like_key, named name, under parent.
  void SeedLike(const char* like_key, const char* key, const char* name, const ZID& parent) {
    auto like = server_.Find(zelvo::kbserver::SampleId(like_key), zelvo::kbserver::kAdminStateId);
    ASSERT_TRUE(like);
    zelvo::kbserver::ObjectRecord record = *like;
    record.id = zelvo::kbserver::IdFromName(key);
    record.parent = parent;
    record.SetUtf8(ZPart::kName, name);
    server_.Seed(record);
  }
  /// A hosted test view showing a live diagram of the class made from the sample object key; its
  /// root goes to *root.
  ComPtr<IZViewCommand> ViewOver(const CLSID& clsid, const char* key, ComPtr<IZDgmObject>* root) {
    ComPtr<IZViewCommand> command;
    ComPtr<IZViewDiagram> view = Host(CLSID_TestGridView);
    *root = RootOf(clsid, key);
    if (!view || !*root) return command;
    EXPECT_HR(S_OK, view->putref_Diagram(diagrams_.back().Get()));
    EXPECT_HR(S_OK, view->QueryInterface(IidOf<IZViewCommand>(), command.OutVoid()));
    return command;
  }
  /// The names of a collection's objects, in order.
  static std::vector<std::string> Names(IZObjects* objects) {
    std::vector<std::string> names;
    LONG count = 0;
    if (objects) objects->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IZObject> object;
      Bstr name;
      if (SUCCEEDED(objects->get_Item(i, object.Out())) && object)
        object->GetName(ZMASK_ID, ZDISPNAME_NORMAL, name.Out());
      names.push_back(Utf8(name.Get()));
    }
    return names;
  }
};

// The templates are the objects of the "ObjectTemplate" system folder whose class is one of
// those asked for; a workspace without that folder has none to give.
TEST_F(ViewMenuStandinTest, TemplatesAreTheTemplateFolderObjectsOfTheGivenClasses) {
  ComPtr<FakeObjects> documents = FakeObjects::Make({ComPtr<IZObject>(FakeObject::WithId(u".dc").Get())});
  ComPtr<IZObjects> templates;
  EXPECT_NE(S_OK, CZViewMenu::ReadObjectTemplates(ws_.Get(), false, documents.Get(), templates.Out()));
  EXPECT_FALSE(templates);
  SetErrorInfo(0, nullptr);

  ComPtr<IZSystemObjects> system_objects;
  ASSERT_HR(S_OK, ws_->get_SystemObjects(system_objects.Out()));
  ComPtr<IZObject> folder;
  ASSERT_HR(S_OK, system_objects->GetObject(Bstr(u"ObjectTemplate").Get(), VARIANT_TRUE, VARIANT_FALSE,
                                            folder.Out()));
  ASSERT_TRUE(folder);
  ZID folder_id{};
  ASSERT_HR(S_OK, folder->GetId(ZMASK_ID, &folder_id));
  SeedLike("dc.proc.compras", "plantilla.documento", "Plantilla de documento", folder_id);
  SeedLike("frm.remito", "plantilla.formulario", "Plantilla de formulario", folder_id);
  SeedLike("dc.proc.compras", "otro.documento", "Documento fuera de plantillas",
           zelvo::kbserver::SampleId("carpeta.documentos"));

  ASSERT_HR(S_OK, CZViewMenu::ReadObjectTemplates(ws_.Get(), false, documents.Get(), templates.Out()));
  EXPECT_EQ((std::vector<std::string>{"Plantilla de documento"}), Names(templates.Get()));
  ComPtr<FakeObjects> both = FakeObjects::Make({ComPtr<IZObject>(FakeObject::WithId(u".dc").Get()),
                                                ComPtr<IZObject>(FakeObject::WithId(u".frm").Get())});
  ASSERT_HR(S_OK, CZViewMenu::ReadObjectTemplates(ws_.Get(), true, both.Get(), templates.Out()));
  std::vector<std::string> names = Names(templates.Get());
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<std::string>{"Plantilla de documento", "Plantilla de formulario"}), names);

  // The view fills the template popup of "Nuevo" with the templates of its target's classes.
  ComPtr<IZViewDiagram> view = Host(CLSID_TestGridView);
  ASSERT_TRUE(view);
  ASSERT_TRUE(RootOf(CLSID_ZDgmExplorer, "carpeta.documentos"));
  ASSERT_HR(S_OK, view->putref_Diagram(diagrams_.back().Get()));
  ComPtr<IOleWindow> ole_window;
  HWND window = nullptr;
  ASSERT_HR(S_OK, view->QueryInterface(IidOf<IOleWindow>(), ole_window.OutVoid()));
  ole_window->GetWindow(&window);
  HMENU popup = CreatePopupMenu();
  MENUINFO info{};
  info.cbSize = sizeof(info);
  info.fMask = MIM_MENUDATA;
  info.dwMenuData = zelvo::zctldgm::kTemplateMenuData;
  ASSERT_TRUE(SetMenuInfo(popup, &info));
  SendMessageW(window, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup), 0);
  // In the order the server reads them, numbered from 300.
  EXPECT_EQ((std::vector<std::string>{"Plantilla de documento=300", "Plantilla de formulario=301"}),
            Items(popup));
  DestroyMenu(popup);
}

// A live object shown in its own folder offers no item to open that folder; the HTML document
// can be converted.
TEST_F(ViewMenuStandinTest, ALiveObjectInItsOwnFolder) {
  ComPtr<IZDgmObject> root;
  ComPtr<IZViewCommand> command = ViewOver(CLSID_ZDgmExplorer, "carpeta.documentos", &root);
  ASSERT_TRUE(command && root);
  ComPtr<IZDgmBrowser> browser;
  ASSERT_HR(S_OK, root->QueryInterface(IidOf<IZDgmBrowser>(), browser.OutVoid()));
  ComPtr<IZDgmObject> child;
  ASSERT_HR(S_OK, browser->get_FirstChild(child.Out()));
  bool seen_html = false;
  for (int guard = 0; child && guard < 50; ++guard) {
    Bstr text;
    child->get_Text(text.Out());
    SCOPED_TRACE(Utf8(text.Get()));
    CZViewMenu builder(false);
    HMENU built = builder.BuildObjectMenu(child.Get(), command.Get());
    ASSERT_TRUE(built);
    for (const std::string& item : Items(GetSubMenu(built, 0)))
      EXPECT_EQ(std::string::npos, item.find("=32784"));
    DestroyMenu(built);
    if (Utf8(text.Get()) == "Política de Precios") {
      seen_html = true;
      EXPECT_TRUE(builder.convertible());
    } else {
      EXPECT_FALSE(builder.convertible());
    }
    ComPtr<IZDgmBrowser> step;
    ComPtr<IZDgmObject> next;
    if (FAILED(child->QueryInterface(IidOf<IZDgmBrowser>(), step.OutVoid())) ||
        step->get_NextSibling(next.Out()) != S_OK)
      break;
    child = next;
  }
  EXPECT_TRUE(seen_html);
}

// An object shown below the root's folder, away from its own, offers to open its folder,
// labelled with the folder's class name.
TEST_F(ViewMenuStandinTest, ALiveObjectAwayFromItsFolderOffersToOpenIt) {
  ComPtr<IZDgmObject> root;
  ComPtr<IZViewCommand> command = ViewOver(CLSID_ZDgmHierFolder, "org", &root);
  ASSERT_TRUE(command && root);
  ComPtr<IZDgmObject> folder, document;
  ComPtr<IZDgmBrowser> browser;
  ASSERT_HR(S_OK, root->QueryInterface(IidOf<IZDgmBrowser>(), browser.OutVoid()));
  ASSERT_HR(S_OK, browser->get_FirstChild(folder.Out()));
  ASSERT_HR(S_OK, folder->QueryInterface(IidOf<IZDgmBrowser>(), browser.OutVoid()));
  ASSERT_HR(S_OK, browser->get_FirstChild(document.Out()));
  ASSERT_TRUE(document);
  struct Case {
    IZDgmObject* object;
    bool offered;
  };
  for (const Case& c : {Case{folder.Get(), false}, Case{document.Get(), true}}) {
    CZViewMenu builder(false);
    HMENU built = builder.BuildObjectMenu(c.object, command.Get());
    ASSERT_TRUE(built);
    HMENU popup = GetSubMenu(built, 0);
    char16_t text[300] = {};
    const int length = GetMenuStringW(popup, menu::kMenuOpenFolder, text, 300, MF_BYCOMMAND);
    EXPECT_EQ(c.offered, length > 0);
    if (c.offered) {
      const std::string label = Utf16ToUtf8(text);
      EXPECT_EQ(0u, label.rfind("Abrir ", 0)) << label;
      EXPECT_GT(label.size(), 6u) << label;
      EXPECT_EQ(std::string::npos, label.find("%s")) << label;
    }
    DestroyMenu(built);
  }
}

}  // namespace
}  // namespace zctldgm_test
