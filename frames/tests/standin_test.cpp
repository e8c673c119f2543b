// Elements over live diagrams read from the stand-in server's sample knowledge base: a shortcut
// shows its overlay, a deleted document is greyed, an object locked by another state shows the
// padlock.
#include <functional>

#include "frames/tests/node_test_support.h"
#include "frames/tests/standin_support.h"
#include "interfaces/zdiagram/zdiagram_classes.h"
#include "interfaces/zio/zio.h"
#include "platform/ui/zicons.h"
#include "testing/kbserver/kbserver.h"
#include "testing/kbserver/src/sample.h"

namespace zgraphic_test {
namespace {

using zelvo::kbserver::SampleId;

std::string TextOf(IZDgmObject* node) {
  Bstr text;
  node->get_Text(text.Out());
  return Utf8(text.Get());
}

/// The first node below root (root included) whose text is text, depth first.
ComPtr<IZDgmObject> Find(IZDgmObject* root, const std::string& text, int depth = 0) {
  if (TextOf(root) == text) return ComPtr<IZDgmObject>(root);
  if (depth > 16) return {};
  ComPtr<IZDgmBrowser> browser;
  ComPtr<IZDgmObjects> children;
  if (FAILED(root->QueryInterface(IidOf<IZDgmBrowser>(), browser.OutVoid())) ||
      FAILED(browser->get_Children(children.Out())) || !children) {
    return {};
  }
  LONG count = 0;
  children->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IZDgmObject> child;
    if (children->get_Item(i, child.Out()) != S_OK) continue;
    if (auto found = Find(child.Get(), text, depth + 1)) return found;
  }
  return {};
}

class StandInTest : public LiveDiagramTest {
 protected:
  void SetUp() override {
    LiveDiagramTest::SetUp();
    // Registrar pedido is locked by the project that changes the order process.
    auto record = server_.Find(SampleId("ac.registrar"), zelvo::kbserver::kAdminStateId);
    ASSERT_TRUE(record);
    zelvo::kbserver::ObjectRecord locked = *record;
    locked.lock_state = SampleId("proy.pedidos");
    locked.mask |= ZMASK_LOCKSTATE;
    server_.Seed(locked);
  }

  /// The root of a folder hierarchy from a sample folder.
  ComPtr<IZDgmObject> FolderRoot(const char* folder) { return RootOf(CLSID_ZDgmHierFolder, folder); }

  /// The node box of a large-icon view for a node, at (10, 10).
  ComPtr<IZGraphicObject> BoxOf(HDC dc, IZDgmObject* node) {
    RECT rect{10, 10, 150, 80};
    ComPtr<IZGraphicObject> box;
    EXPECT_HR(S_OK, factory_->CreateObject(dc, 2, &rect, node, VARIANT_TRUE, 0x2 | 0x200 | 0x400000, box.Out()));
    return box;
  }

  /// How many pixels of the element's 32 x 32 icon differ from the object's class icon drawn
  /// at the same place with the named overlays over it.
  /// How many pixels of the icon differ from its class icon (the node's object information's
  /// class, else class_icon) with the overlays drawn over it.
  static int DiffersFromClassIcon(IZGraphicObject* icon, IZDgmObject* node, std::vector<const char*> overlays,
                                  const char* class_icon = nullptr) {
    RECT rect{};
    icon->GetRect(&rect);
    Canvas drawn(200, 120), expected(200, 120);
    EXPECT_EQ(DrawRestoring(icon, drawn.dc(), 0), S_OK);
    ComPtr<IZDgmObjectInfo> info;
    Bstr class_text;
    EXPECT_HR(S_OK, node->get_ObjectInfo(info.Out()));
    EXPECT_HR(S_OK, info->get_Class(class_text.Out()));
    overlays.insert(overlays.begin(), nullptr);
    for (const char* overlay : overlays) {
      const std::string class_name = class_icon ? class_icon : Utf8(class_text.Get());
      HICON image = GetZIcon(overlay ? overlay : class_name.c_str(), FALSE);
      DrawIconEx(expected.dc(), rect.left, rect.top, image, 32, 32, 0, nullptr, DI_NORMAL);
    }
    int differing = 0;
    for (int y = rect.top; y < rect.bottom; ++y) {
      for (int x = rect.left; x < rect.right; ++x) differing += drawn.Pixel(x, y) != expected.Pixel(x, y);
    }
    return differing;
  }

};

TEST_F(StandInTest, ShortcutsDeletedAndLockedObjectsShowWhatTheyAre) {
  Canvas canvas(480, 300);
  ComPtr<IZDgmObject> documents = FolderRoot("carpeta.documentos");
  ComPtr<IZDgmObject> processes = FolderRoot("carpeta.procesos");
  ASSERT_TRUE(documents && processes);

  struct Case {
    const char* name;
    IZDgmObject* root;
    const char* text;
    bool greyed;                      // greyed text, and an icon blended with the highlight
    std::vector<const char*> overlays;
    int at_x, at_y;                   // where the box is drawn in the picture
    const char* class_icon;           // the class shown when not the object's own: a shortcut's target's
  } cases[] = {
      {"shortcut", documents.Get(), "Documentos accede a Gestión de Pedidos.Circuito de venta", false, {".lnk"},
       10, 10, ".vis"},
      {"deleted", documents.Get(), "Procedimiento de Ventas 2019", true, {}, 170, 10, nullptr},
      {"locked", processes.Get(), "Registrar pedido", false, {"Locked"}, 330, 10, nullptr},
      {"plain", documents.Get(), "Política de Precios", false, {}, 10, 150, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ComPtr<IZDgmObject> node = Find(c.root, c.text);
    ASSERT_TRUE(node) << c.text;
    ComPtr<IZGraphicObject> box = BoxOf(canvas.dc(), node.Get());
    ASSERT_TRUE(box);
    LONG flags = 0;
    box->get_Flags(&flags);
    EXPECT_EQ(c.greyed, (flags & 0x1) != 0);
    COLORREF text = 0;
    box->GetTextColor(canvas.dc(), &text);
    if (c.greyed) {
      EXPECT_EQ(text, GetSysColor(COLOR_GRAYTEXT));
    }

    ComPtr<IZGraphicNode> as_node;
    ASSERT_HR(S_OK, box->QueryInterface(IidOf<IZGraphicNode>(), as_node.OutVoid()));
    ComPtr<IZGraphicObject> icon;
    ASSERT_HR(S_OK, as_node->get_Anchor(icon.Out()));
    if (c.greyed) {
      EXPECT_GT(DiffersFromClassIcon(icon.Get(), node.Get(), c.overlays, c.class_icon), 32);
    } else {
      EXPECT_EQ(DiffersFromClassIcon(icon.Get(), node.Get(), c.overlays, c.class_icon), 0);
      // Without its overlay the picture would not be the same.
      if (!c.overlays.empty()) {
        EXPECT_GT(DiffersFromClassIcon(icon.Get(), node.Get(), {}, c.class_icon), 8);
      }
    }

    // Drawn where the picture wants it.
    RECT rect{};
    box->GetRect(&rect);
    RECT moved{c.at_x, c.at_y, rect.right, rect.bottom};
    box->SetRect(&moved);
    EXPECT_EQ(DrawRestoring(box.Get(), canvas.dc(), 0), S_OK);
  }
  canvas.Save("standin_nodes");
}

}  // namespace
}  // namespace zgraphic_test
