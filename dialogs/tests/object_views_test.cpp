// The object controls over live objects of the stand-in server's sample knowledge base.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialogs/src/object_views.h"
#include "dialogs/tests/zcontrol_test_support.h"
#include "interfaces/zdiagram/zdiagram_classes.h"
#include "interfaces/zio/zio.h"
#include "platform/ui/menus.h"
#include "platform/ui/zicons.h"

namespace zcontrol_test {
namespace {

using zelvo::kbserver::SampleId;
using zelvo::zcontrol::CZListView;
using zelvo::zcontrol::CZObjectComboBox;
using zelvo::zcontrol::CZObjectIconCache;
using zelvo::zcontrol::CZObjectListView;
using zelvo::zcontrol::CZObjectTreeView;

std::string NameOf(IZObject* object) {
  Bstr name;
  if (object) object->GetName(ZMASK_ID, ZDISPNAME_NORMAL, name.Out());
  return Utf8(name.Get());
}

class ObjectViewsTest : public StandInDialogTest {
 protected:
  HWND Child(const char16_t* window_class, DWORD style) {
    HWND child = CreateWindowExW(0, window_class, u"", WS_CHILD | WS_VISIBLE | style, 0, 0, 300, 200, owner_,
                                 nullptr, nullptr, nullptr);
    EXPECT_NE(nullptr, child);
    return child;
  }

};

// Objects of one class share one image per icon size; classes differ; the index stays with
// the class.
TEST_F(ObjectViewsTest, TheIconCacheKeepsOneImagePerClassAndSize) {
  for (int size : {16, 32}) {
    SCOPED_TRACE(size);
    CZObjectIconCache cache;
    ASSERT_TRUE(cache.Create(size, size));
    const int folder = cache.IconIndex(Object("carpeta.procesos").Get());
    EXPECT_EQ(0, folder);
    EXPECT_EQ(folder, cache.IconIndex(Object("org").Get()));
    const int activity = cache.IconIndex(Object("ac.registrar").Get());
    EXPECT_EQ(1, activity);
    EXPECT_EQ(activity, cache.IconIndex(Object("ac.verificar").Get()));
    EXPECT_EQ(2, ImageList_GetImageCount(cache.images()));
    int width = 0, height = 0;
    ASSERT_TRUE(ImageList_GetIconSize(cache.images(), &width, &height));
    EXPECT_EQ(size, width);
    EXPECT_EQ(-1, cache.IconIndex(static_cast<IZObject*>(nullptr)));
    EXPECT_EQ(-1, cache.IconIndex(static_cast<IZDgmObject*>(nullptr)));
  }
}

// A diagram object shows its user object's image; a node that stands for no object (a search
// result's root) has none.
TEST_F(ObjectViewsTest, ADiagramObjectShowsItsUserObjectsImage) {
  ASSERT_HR(S_OK, sandbox_.RegisterLibrary(ZXMLDGM_PATH));
  ASSERT_HR(S_OK, sandbox_.RegisterLibrary(ZDIAGRAM_PATH));
  ComPtr<IZDiagram> diagram;
  ASSERT_HR(S_OK, CoCreateInstance(CLSID_ZDgmSearch, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZDiagram>(),
                                   diagram.OutVoid()));
  ASSERT_HR(S_OK, diagram->putref_Workspace(ws_.Get()));
  ComPtr<IZObjects> found;
  ComPtr<IZUpdateObjects> filler;
  ASSERT_HR(S_OK, CoCreateInstance(CLSID_ZObjects, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZObjects>(),
                                   found.OutVoid()));
  ASSERT_HR(S_OK, found.As(&filler));
  ASSERT_HR(S_OK, filler->Add(Object("ac.registrar").Get()));
  ASSERT_HR(S_OK, diagram->CreateFromObject(nullptr, found.Get(), nullptr));
  ComPtr<IZDgmObject> root;
  ASSERT_HR(S_OK, diagram->get_Root(root.Out()));
  ComPtr<IZDgmObject> child;
  ComPtr<IZDgmBrowser> browser;
  ASSERT_HR(S_OK, root.As(&browser));
  ASSERT_HR(S_OK, browser->get_FirstChild(child.Out()));

  CZObjectIconCache cache;
  ASSERT_TRUE(cache.Create(16, 16));
  const int activity = cache.IconIndex(Object("ac.verificar").Get());
  EXPECT_EQ(activity, cache.IconIndex(child.Get()));
  EXPECT_EQ(-1, cache.IconIndex(root.Get()));
  EXPECT_EQ(1, ImageList_GetImageCount(cache.images()));
}

// A class the icon library has no icon for is remembered as -1 and not asked again; resource
// icons share one key, so the first one stays.
TEST_F(ObjectViewsTest, AMissingIconIsRememberedAndResourceIconsShareOneEntry) {
  CZObjectIconCache cache;
  ASSERT_TRUE(cache.Create(16, 16));
  const ZID key = SampleId("ac.registrar");
  EXPECT_EQ(-1, cache.AddIcon(key, nullptr));
  EXPECT_EQ(-1, cache.AddIcon(key, GetZIcon(".fld", TRUE)));
  EXPECT_EQ(0, ImageList_GetImageCount(cache.images()));
  const int first = cache.AddIcon(SampleId("org"), GetZIcon(".fld", TRUE));
  EXPECT_EQ(0, first);
  // No icon of that number in the library's resources: -1, and the next one is not asked.
  EXPECT_EQ(-1, cache.AddResourceIcon(9999));
  EXPECT_EQ(-1, cache.AddResourceIcon(9998));
}

// Inserting objects: deleted ones and ones listed already give -1; each row carries its object
// and its class's image, and names are read again on refresh.
TEST_F(ObjectViewsTest, AnObjectListShowsEachLiveObjectOnce) {
  CZObjectListView list;
  ASSERT_TRUE(list.Attach(Child(WC_LISTVIEWW, LVS_REPORT)));
  ASSERT_TRUE(list.Init());
  EXPECT_EQ(list.small_icons().images(),
            reinterpret_cast<HIMAGELIST>(SendMessageW(list.window(), LVM_GETIMAGELIST, LVSIL_SMALL, 0)));
  EXPECT_EQ(list.large_icons().images(),
            reinterpret_cast<HIMAGELIST>(SendMessageW(list.window(), LVM_GETIMAGELIST, LVSIL_NORMAL, 0)));
  ComPtr<IZObject> deleted = Object("dc.proc.ventas.2019");
  ASSERT_TRUE(deleted);
  ASSERT_HR(S_OK, deleted->IsDeleted());
  ComPtr<IZObject> first = Object("ac.registrar");
  EXPECT_EQ(0, list.InsertObject(first.Get(), ZMASK_ID, ZDISPNAME_NORMAL));
  EXPECT_EQ(-1, list.InsertObject(deleted.Get(), ZMASK_ID, ZDISPNAME_NORMAL));
  EXPECT_EQ(-1, list.InsertObject(first.Get(), ZMASK_ID, ZDISPNAME_NORMAL));
  EXPECT_EQ(1, list.InsertObject(Object("ac.verificar").Get(), ZMASK_ID, ZDISPNAME_NORMAL));
  EXPECT_EQ(2, list.InsertObject(Object("org").Get(), ZMASK_ID, ZDISPNAME_NORMAL));
  ASSERT_EQ(3, list.GetItemCount());

  EXPECT_EQ(reinterpret_cast<LPARAM>(first.Get()), list.GetItemData(0));
  EXPECT_EQ(0, list.GetItemData(3));
  EXPECT_EQ(0, list.GetItemData(-1));
  const int images[] = {0, 0, 1};
  for (int row = 0; row < 3; ++row) {
    LVITEMW item{};
    item.mask = LVIF_IMAGE;
    item.iItem = row;
    ASSERT_TRUE(SendMessageW(list.window(), LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)));
    EXPECT_EQ(images[row], item.iImage) << row;
  }
  EXPECT_EQ(2, ImageList_GetImageCount(list.small_icons().images()));
  EXPECT_EQ(2, ImageList_GetImageCount(list.large_icons().images()));

  char16_t text[128] = {};
  ListView_GetItemText(list.window(), 0, 0, text, 128);
  EXPECT_EQ(NameOf(first.Get()), Utf16ToUtf8(text));
  ASSERT_TRUE(list.SetItemText(0, 0, u"cambiado"));
  EXPECT_FALSE(list.SetItemText(5, 0, u"fuera"));
  list.RefreshNames(ZMASK_ID, ZDISPNAME_NORMAL);
  ListView_GetItemText(list.window(), 0, 0, text, 128);
  EXPECT_EQ(NameOf(first.Get()), Utf16ToUtf8(text));
}

// A resource entry: the library's string, no item data, and no image for icon 0.
TEST_F(ObjectViewsTest, AResourceEntryShowsALibraryString) {
  CZObjectListView list;
  ASSERT_TRUE(list.Attach(Child(WC_LISTVIEWW, LVS_REPORT)));
  ASSERT_TRUE(list.Init());
  EXPECT_EQ(0, list.InsertResourceEntry(268, 0));
  char16_t text[128] = {};
  ListView_GetItemText(list.window(), 0, 0, text, 128);
  EXPECT_EQ("XML Document (*.xml)", Utf16ToUtf8(text));
  EXPECT_EQ(0, list.GetItemData(0));
  EXPECT_EQ(0, ImageList_GetImageCount(list.small_icons().images()));
  EXPECT_EQ(0, ImageList_GetImageCount(list.large_icons().images()));
}

// A collection goes in in order, its deleted items left out.
TEST_F(ObjectViewsTest, AnObjectListTakesACollectionInOrder) {
  ComPtr<IZObjects> objects;
  ASSERT_HR(S_OK, CoCreateInstance(CLSID_ZObjects, objects.Out()));
  auto update = objects.As<IZUpdateObjects>();
  ASSERT_TRUE(update);
  for (const char* key : {"ac.preparar", "dc.proc.ventas.2019", "org"}) ASSERT_HR(S_OK, update->Add(Object(key).Get()));
  CZObjectListView list;
  ASSERT_TRUE(list.Attach(Child(WC_LISTVIEWW, LVS_REPORT)));
  EXPECT_EQ(2, list.InsertObjects(objects.Get(), ZMASK_ID, ZDISPNAME_NORMAL));
  ASSERT_EQ(2, list.GetItemCount());
  EXPECT_EQ(Object("ac.preparar").Get(), reinterpret_cast<IZObject*>(list.GetItemData(0)));
  EXPECT_EQ("Andina Servicios S.A.", NameOf(reinterpret_cast<IZObject*>(list.GetItemData(1))));
}

// Without a menu identifier a list view shows no context menu, neither from the keyboard nor
// at a point; the list view's own handling of the message goes on.
TEST_F(ObjectViewsTest, AListWithoutAMenuShowsNoContextMenu) {
  CZListView list;
  ASSERT_TRUE(list.Attach(Child(WC_LISTVIEWW, LVS_REPORT)));
  int menus = 0;
  RespondToMenu(0, [&](HWND) {
    ++menus;
    EndMenu();
  });
  SendMessageW(list.window(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(list.window()), MAKELPARAM(-1, -1));
  list.ContextMenu(POINT{10, 10});
  list.ContextMenuToTopWindow(POINT{-1, -1});
  PumpUntilIdle();
  EXPECT_EQ(0, menus);
}

// The keyboard's request, (-1, -1), opens the menu 5 pixels inside the client area's top-left
// corner; any other point is taken as it is.
TEST_F(ObjectViewsTest, TheKeyboardMenuOpensInsideTheTopLeftCorner) {
  CZListView list;
  HWND window = Child(WC_LISTVIEWW, LVS_REPORT);
  MoveWindow(window, 40, 30, 200, 100, TRUE);
  ASSERT_TRUE(list.Attach(window, 210));
  POINT corner{0, 0};
  ClientToScreen(window, &corner);
  const POINT keyboard = list.MenuPoint(POINT{-1, -1});
  EXPECT_EQ(corner.x + 5, keyboard.x);
  EXPECT_EQ(corner.y + 5, keyboard.y);
  const POINT mouse = list.MenuPoint(POINT{-1, 12});
  EXPECT_EQ(-1, mouse.x);
  EXPECT_EQ(12, mouse.y);
}

// The list view's menu: its first popup, opened at the point asked for, with the command going
// to the parent window, or with the second variant to the nearest window that is not a child.
TEST_F(ObjectViewsTest, AListViewMenuSendsItsCommandToTheParentOrTheTopWindow) {
  constexpr int kMenu = 9001;
  constexpr UINT kProperties = 9003;
  HWND middle = recorder_.CreateChild(owner_, 50, 10, 10, 400, 300);
  HWND window = CreateWindowExW(0, WC_LISTVIEWW, u"", WS_CHILD | WS_VISIBLE | LVS_REPORT, 20, 20, 200, 100, middle,
                                nullptr, nullptr, nullptr);
  CZListView list;
  ASSERT_TRUE(list.Attach(window, kMenu));
  struct Case {
    const char* name;
    bool top;
    HWND owner;
  };
  const Case kCases[] = {{"parent", false, middle}, {"top window", true, owner_}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    RECT shown{};
    RespondToMenu(kMenu, [&](HWND popup) {
      GetWindowRect(popup, &shown);
      EXPECT_TRUE(ChooseMenuCommand(kProperties));
    });
    recorder_.Keep({WM_COMMAND});
    if (c.top) {
      list.ContextMenuToTopWindow(POINT{-1, -1});
    } else {
      SendMessageW(window, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(window), MAKELPARAM(-1, -1));
    }
    PumpUntilIdle();
    POINT corner{5, 5};
    ClientToScreen(window, &corner);
    EXPECT_EQ(corner.x, shown.left);
    EXPECT_EQ(corner.y, shown.top);
    ASSERT_EQ(1u, recorder_.Messages().size());
    EXPECT_EQ(c.owner, recorder_.Messages()[0].window);
    EXPECT_EQ(kProperties, LOWORD(recorder_.Messages()[0].wparam));
    ClearModalResponders();
  }
}

// A list view that goes away first leaves its wrapper detached.
TEST_F(ObjectViewsTest, AListViewDestroyedBeforeItsWrapperDetachesIt) {
  CZListView list;
  ASSERT_TRUE(list.Attach(Child(WC_LISTVIEWW, LVS_REPORT)));
  EXPECT_EQ(0, list.AppendItem(u"uno", -1));
  DestroyWindow(list.window());
  EXPECT_EQ(nullptr, list.window());
  EXPECT_EQ(0, list.GetItemCount());
}

// An object list's caches keep their image lists when the control goes first, whatever style
// the control was made with: it only shares them.
TEST_F(ObjectViewsTest, AnObjectListsImagesOutliveItsControl) {
  CZObjectListView list;
  ASSERT_TRUE(list.Attach(Child(WC_LISTVIEWW, LVS_ICON)));
  ASSERT_TRUE(list.Init());
  EXPECT_EQ(0, list.InsertObject(Object("ac.registrar").Get(), ZMASK_ID, ZDISPNAME_NORMAL));
  EXPECT_TRUE(GetWindowLongPtrW(list.window(), GWL_STYLE) & LVS_SHAREIMAGELISTS);
  DestroyWindow(list.window());
  EXPECT_EQ(1, ImageList_GetImageCount(list.small_icons().images()));
  EXPECT_EQ(1, ImageList_GetImageCount(list.large_icons().images()));
}

// A tree item per object under the parent item given, with the object's name, image and data.
TEST_F(ObjectViewsTest, ATreeViewPutsEachObjectUnderItsParentItem) {
  CZObjectTreeView tree;
  ASSERT_TRUE(tree.Init(Child(WC_TREEVIEWW, TVS_HASLINES), 16));
  ComPtr<IZObject> org = Object("org");
  HTREEITEM top = tree.InsertObject(org.Get(), TVI_ROOT);
  ASSERT_NE(nullptr, top);
  HTREEITEM first = tree.InsertObject(Object("carpeta.procesos").Get(), top);
  ComPtr<IZObject> activity = Object("ac.registrar");
  HTREEITEM second = tree.InsertObject(activity.Get(), top);
  ASSERT_NE(nullptr, second);
  EXPECT_EQ(first, reinterpret_cast<HTREEITEM>(
                       SendMessageW(tree.window(), TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(top))));
  EXPECT_EQ(second, reinterpret_cast<HTREEITEM>(
                        SendMessageW(tree.window(), TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(first))));
  EXPECT_EQ(org.Get(), tree.GetItemObject(top));
  char16_t text[128] = {};
  TVITEMW item{};
  item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
  item.hItem = second;
  item.pszText = text;
  item.cchTextMax = 128;
  ASSERT_TRUE(SendMessageW(tree.window(), TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)));
  EXPECT_EQ(NameOf(activity.Get()), Utf16ToUtf8(text));
  EXPECT_EQ(1, item.iImage);
  EXPECT_EQ(1, item.iSelectedImage);
  EXPECT_EQ(nullptr, tree.GetItemObject(nullptr));
}

// The entries of a combo box: names, indentations and objects, in order.
struct Entry {
  std::string name;
  int indent;
  bool operator==(const Entry&) const = default;
};
void PrintTo(const Entry& entry, std::ostream* out) { *out << "{" << entry.name << ", " << entry.indent << "}"; }

std::vector<Entry> EntriesOf(const CZObjectComboBox& combo) {
  std::vector<Entry> entries;
  for (int i = 0; i < combo.GetCount(); ++i) entries.push_back({NameOf(combo.GetItemObject(i)), combo.GetItemIndent(i)});
  return entries;
}

// A path shows the ancestors from the top down, then the object one level deeper: an object
// three levels below the root folder gives four entries. A parent loop ends the walk at the
// object met twice.
TEST_F(ObjectViewsTest, AComboBoxPathShowsTheAncestorsFromTheTopDown) {
  CZObjectComboBox combo;
  ASSERT_TRUE(combo.Init(Child(WC_COMBOBOXEXW, CBS_DROPDOWNLIST)));
  EXPECT_EQ(3, combo.InsertPath(Object("pr.pedidos").Get(), ZDISPNAME_NORMAL));
  const std::vector<Entry> path = {{"/", 0}, {"Andina Servicios S.A.", 1}, {"Procesos", 2}, {"Gestión de Pedidos", 3}};
  EXPECT_EQ(path, EntriesOf(combo));

  combo.Reset();
  EXPECT_EQ(0, combo.GetCount());
  SeedLike("carpeta.procesos", "bucle.a", "Bucle A", zelvo::kbserver::IdFromName("bucle.b"));
  SeedLike("carpeta.procesos", "bucle.b", "Bucle B", zelvo::kbserver::IdFromName("bucle.a"));
  ComPtr<IZObject> looped;
  ASSERT_HR(S_OK, ws_->GetCachedObject(zelvo::kbserver::IdFromName("bucle.a"), looped.Out()));
  EXPECT_EQ(1, combo.InsertPath(looped.Get(), ZDISPNAME_NORMAL));
  ASSERT_EQ(2, combo.GetCount());
  EXPECT_EQ(0, combo.GetItemIndent(0));
  EXPECT_EQ(looped.Get(), combo.GetItemObject(1));
  EXPECT_EQ(1, combo.GetItemIndent(1));
}

// A tree: each child one level deeper than its parent, depth first in the order of the
// relations; an object reached a second time (the system from two activities) is shown once.
TEST_F(ObjectViewsTest, AComboBoxTreeShowsEachObjectOnceOneLevelBelowItsParent) {
  ComPtr<IZObjects> relations;
  ASSERT_HR(S_OK, CoCreateInstance(CLSID_ZObjects, relations.Out()));
  auto update = relations.As<IZUpdateObjects>();
  auto walk = relations.As<IZRelations>();
  ASSERT_TRUE(update && walk);
  for (const char* key : {"flujo.inicio", "flujo.registro", "inv.registrar.sistema", "inv.verificar.sistema",
                          "flujo.stock"})
    ASSERT_HR(S_OK, update->Add(Object(key).Get()));
  CZObjectComboBox combo;
  ASSERT_TRUE(combo.Init(Child(WC_COMBOBOXEXW, CBS_DROPDOWNLIST)));
  EXPECT_EQ(5, combo.InsertTree(Object("ev.pedido.recibido").Get(), walk.Get(), ZDISPNAME_NORMAL, 1));
  std::vector<Entry> names;
  for (const char* key : {"ev.pedido.recibido", "ac.registrar", "ac.verificar", "si.gestion", "ac.preparar"})
    names.push_back({NameOf(Object(key).Get()), 0});
  const int indents[] = {1, 2, 3, 4, 4};
  for (size_t i = 0; i < names.size(); ++i) names[i].indent = indents[i];
  EXPECT_EQ(names, EntriesOf(combo));
  EXPECT_EQ(0, combo.InsertTree(Object("org").Get(), walk.Get(), ZDISPNAME_NORMAL, CZObjectComboBox::kMaxDepth));
  EXPECT_EQ(0, combo.InsertTree(Object("org").Get(), nullptr, ZDISPNAME_NORMAL, 0));
}

// A chain of parents deeper than the combo box shows is cut at kMaxDepth entries, the object
// itself last.
TEST_F(ObjectViewsTest, AComboBoxPathStopsAtTheDeepestLevelItShows) {
  auto like = server_.Find(SampleId("carpeta.procesos"), zelvo::kbserver::kAdminStateId);
  ASSERT_TRUE(like);
  std::vector<zelvo::kbserver::ObjectRecord> chain;
  ZID parent = SampleId("org");
  for (int i = 0; i < CZObjectComboBox::kMaxDepth + 20; ++i) {
    zelvo::kbserver::ObjectRecord record = *like;
    record.id = zelvo::kbserver::IdFromName("nivel." + std::to_string(i));
    record.parent = parent;
    record.SetUtf8(ZPart::kName, "Nivel " + std::to_string(i));
    parent = record.id;
    chain.push_back(record);
  }
  server_.Seed(chain);
  ComPtr<IZObject> bottom;
  ASSERT_HR(S_OK, ws_->GetCachedObject(parent, bottom.Out()));
  CZObjectComboBox combo;
  ASSERT_TRUE(combo.Init(Child(WC_COMBOBOXEXW, CBS_DROPDOWNLIST)));
  EXPECT_EQ(CZObjectComboBox::kMaxDepth - 1, combo.InsertPath(bottom.Get(), ZDISPNAME_NORMAL));
  ASSERT_EQ(CZObjectComboBox::kMaxDepth, combo.GetCount());
  EXPECT_EQ(bottom.Get(), combo.GetItemObject(CZObjectComboBox::kMaxDepth - 1));
  // The control keeps indentations up to 64 steps; below that each entry is one level deeper.
  EXPECT_EQ(50, combo.GetItemIndent(50));
  EXPECT_EQ("Nivel 20", NameOf(combo.GetItemObject(0)));
}

// Deleted objects stay out; text entries carry no object; the selection moves.
TEST_F(ObjectViewsTest, AComboBoxListsLiveObjectsAndTexts) {
  CZObjectComboBox combo;
  ASSERT_TRUE(combo.Init(Child(WC_COMBOBOXEXW, CBS_DROPDOWNLIST)));
  EXPECT_EQ(0, combo.InsertObject(Object("org").Get(), ZDISPNAME_NORMAL, 0));
  EXPECT_EQ(-1, combo.InsertObject(Object("dc.proc.ventas.2019").Get(), ZDISPNAME_NORMAL, 0));
  EXPECT_EQ(-1, combo.InsertObject(Object("org").Get(), ZDISPNAME_NORMAL, 0));
  EXPECT_EQ(1, combo.AddText(u"(ninguno)"));
  EXPECT_EQ(2, combo.GetCount());
  EXPECT_EQ(nullptr, combo.GetItemObject(1));
  EXPECT_EQ(nullptr, combo.GetItemObject(7));
  EXPECT_EQ(-1, combo.GetItemIndent(7));
  EXPECT_TRUE(combo.SetSelection(1));
  EXPECT_EQ(1, combo.GetSelection());
  EXPECT_FALSE(combo.SetSelection(5));
}

}  // namespace
}  // namespace zcontrol_test
