// The pieces the diagram types are made of, over the stand-in server: the cached root and its
// dropping, the path to an object, and the relation classes a Relations clone takes over.
#include "diagrams/src/diagram_type.h"
#include "diagrams/src/path_diagram.h"
#include "diagrams/src/relations_diagram.h"
#include "testing/kbserver/object_record.h"
#include "zdiagram_test_support.h"

namespace zdiagram_test {
namespace {

using zelvo::kbserver::kAdminStateId;
using zelvo::zdiagram::CZDgmRelations;
using zelvo::zdiagram::CZTableDiagram;
using zelvo::zdiagram::ListOrderPart;

/// A list type of the tests' own whose root is a TestNode over its start object; the result of
/// building it can be set.
class OrderedDiagram final : public CZTableDiagram<OrderedDiagram, ListOrderPart<OrderedDiagram>> {
 public:
  static constexpr CLSID kClassId = MakeGuid("0D6A2F14-6C1B-4E2A-8F3D-2B7C9E1A5D40");
  static constexpr const OLECHAR* kTypeName = u"ZDgmExplorer";
  static constexpr bool kPassTypeName = false;
  static constexpr auto kRelationClasses = zelvo::zdiagram::kNoRelationClasses;
  // With this set, get_Root must refuse before BuildRoot runs while there is no start object,
  // since BuildRoot hands start_object_ on unchecked.
  static constexpr bool kRootNeedsStartObject = true;

  // Counts the call before anything can fail, so failed builds count too. The comparison is with
  // S_OK and not FAILED(), so S_FALSE also leaves without touching root.
  HRESULT BuildRoot(ComPtr<IZDgmObject>* root) {
    ++builds;
    if (build_result != S_OK) return build_result;
    ComPtr<TestNode> node;
    HRESULT hr = TestNode::Create(&node, start_object_.Get());
    if (FAILED(hr)) return hr;
    *root = ComPtr<IZDgmObject>(static_cast<IZDgmObject*>(node.Get()));
    return S_OK;
  }

  int builds = 0;
  HRESULT build_result = S_OK;
};

class DiagramTypesInternalTest : public DiagramTest {
 protected:
  /// Keeps a copy of a sample record under a new key, with another parent (null for none).
  void SeedCopy(const char* key, const char* like, const char* parent) {
    // ASSERT_* only leaves this helper, so a missing sample is reported here while the calling
    // test runs on.
    auto record = server_.Find(SampleId(like), kAdminStateId);
    ASSERT_TRUE(record.has_value()) << like;
    record->id = SampleId(key);
    record->parent = parent ? SampleId(parent) : ZID{};
    record->SetText(ZPart::kName, Utf8ToUtf16(key));
    server_.Seed(*record);
  }
  // Fills a new ZObjects collection through its IZUpdateObjects interface. EXPECT is used because
  // ASSERT_* cannot stand in a function that returns a value.
  ComPtr<IZObjects> Objects(std::initializer_list<const char*> keys) {
    ComPtr<IZObjects> objects;
    EXPECT_HR(S_OK,
              CoCreateInstance(CLSID_ZObjects, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZObjects>(), objects.OutVoid()));
    ComPtr<IZUpdateObjects> update;
    EXPECT_HR(S_OK, objects->QueryInterface(IidOf<IZUpdateObjects>(), update.OutVoid()));
    for (const char* key : keys) EXPECT_HR(S_OK, update->Add(Get(key).Get()));
    return objects;
  }
  static std::vector<std::u16string> Ids(const std::vector<ComPtr<IZObject>>& objects) {
    std::vector<std::u16string> ids;
    for (const auto& object : objects) {
      ZID id{};
      object->GetId(ZMASK_ID, &id);
      ids.push_back(IdText(id));
    }
    return ids;
  }
  // The knowledge base's root is no sample object, so "Root" stands for kRoot. The comparison goes
  // through std::string because two const char* would compare addresses.
  static std::vector<std::u16string> Ids(std::initializer_list<const char*> keys) {
    std::vector<std::u16string> ids;
    for (const char* key : keys) ids.push_back(key == std::string("Root") ? kRoot : IdText(SampleId(key)));
    return ids;
  }
  static constexpr const char16_t* kRoot = u"0F0F0F0FFFFF1100FF00FF00FF00FF00";
};

TEST_F(DiagramTypesInternalTest, RootIsCachedUntilAnOrderIsPutAndAFailedBuildKeepsNone) {
  ComPtr<OrderedDiagram> diagram;
  ASSERT_HR(S_OK, OrderedDiagram::Create(&diagram));
  ComPtr<IZDgmObject> root;
  // Refused without building: the count is still 1 after the first real build below.
  EXPECT_HR(ZIO_E_NOT_BOUND, diagram->get_Root(root.Out()));
  ASSERT_HR(S_OK, diagram->putref_Workspace(ws_.Get()));
  ASSERT_HR(S_OK, diagram->CreateFromObject(Get("carpeta.documentos").Get(), nullptr, nullptr));

  ComPtr<IZDgmObject> first, again;
  ASSERT_HR(S_OK, diagram->get_Root(first.Out()));
  ASSERT_HR(S_OK, diagram->get_Root(again.Out()));
  EXPECT_EQ(first.Get(), again.Get());
  EXPECT_EQ(1, diagram->builds);
  // Each put drops the cached root, whether it sets an order (2), repeats it (2 again) or clears
  // it (0): 1 build before the loop and 3 in it make 4.
  for (const LONG order : {2, 2, 0}) {
    SCOPED_TRACE(order);
    ASSERT_HR(S_OK, diagram->put_Order(order));
    ComPtr<IZDgmObject> rebuilt;
    ASSERT_HR(S_OK, diagram->get_Root(rebuilt.Out()));
    EXPECT_NE(first.Get(), rebuilt.Get());
    // The old root is held until here, so the new one cannot be given the same address and the
    // comparison above is sound.
    first = rebuilt;
  }
  EXPECT_EQ(4, diagram->builds);

  // A build that does not give S_OK is answered as it is and keeps no root.
  for (const HRESULT result : {S_FALSE, E_OUTOFMEMORY}) {
    // The put makes the next get_Root build; otherwise the root cached by the loop above would
    // come back with S_OK.
    ASSERT_HR(S_OK, diagram->put_Order(5));
    diagram->build_result = result;
    EXPECT_HR(result, diagram->get_Root(root.Out()));
    EXPECT_FALSE(root);
  }
  diagram->build_result = S_OK;
  // No order is put before this last get_Root, so the extra build can only come from the failed
  // ones having cached nothing.
  const int before = diagram->builds;
  ASSERT_HR(S_OK, diagram->get_Root(root.Out()));
  EXPECT_EQ(before + 1, diagram->builds);
}

TEST_F(DiagramTypesInternalTest, PathRunsFromARootDownToTheParent) {
  SeedCopy("suelto", "dc.proc.ventas", nullptr);
  // These two are each other's parent, and "bajo.ciclo" hangs below them: its walk goes ciclo.a,
  // ciclo.b and back to ciclo.a without meeting a root.
  SeedCopy("ciclo.a", "dc.proc.ventas", "ciclo.b");
  SeedCopy("ciclo.b", "dc.proc.ventas", "ciclo.a");
  SeedCopy("bajo.ciclo", "dc.proc.ventas", "ciclo.a");
  std::vector<ZID> roots;
  ASSERT_HR(S_OK, zelvo::zdiagram::ReadPathRoots(ws_.Get(), &roots));
  ASSERT_EQ(1u, roots.size());
  EXPECT_EQ(kRoot, IdText(roots[0]));

  struct Case {
    const char* start;
    std::initializer_list<const char*> path;
  };
  // A path starts at the root and ends at the parent, leaving out the start object. A start that
  // reaches no root, through a missing parent or a cycle, gives S_OK and an empty path.
  const Case cases[] = {
      {"ac.registrar", {"Root", "org", "carpeta.procesos", "pr.pedidos"}},
      {"org", {"Root"}},
      {"suelto", {}},
      {"bajo.ciclo", {}},
      {"ciclo.a", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    std::vector<ComPtr<IZObject>> path;
    ASSERT_HR(S_OK, zelvo::zdiagram::WalkPath(ws_.Get(), Get(c.start).Get(), roots, &path));
    EXPECT_EQ(Ids(c.path), Ids(path));
  }
  // Any object can be a root: the walk stops at the first one it meets.
  std::vector<ComPtr<IZObject>> path;
  // Going up from "ac.registrar" the walk meets "pr.pedidos" and then "carpeta.procesos", which is
  // now a root. It is kept as the first element, and "org" and the real root are not reached.
  ASSERT_HR(S_OK, zelvo::zdiagram::WalkPath(ws_.Get(), Get("ac.registrar").Get(),
                                            {roots[0], SampleId("carpeta.procesos")}, &path));
  EXPECT_EQ(Ids({"carpeta.procesos", "pr.pedidos"}), Ids(path));
}

TEST_F(DiagramTypesInternalTest, RelationsCloneCopiesItsRelationClasses) {
  ComPtr<CZDgmRelations> diagram;
  ASSERT_HR(S_OK, CZDgmRelations::Create(&diagram));
  ASSERT_HR(S_OK, diagram->putref_Workspace(ws_.Get()));
  ASSERT_HR(S_OK, diagram->CreateFromObject(Get("frm.pedido").Get(), nullptr, nullptr));
  ASSERT_TRUE(diagram->parent_classes() && diagram->child_classes());
  ComPtr<IZDiagram> clone;
  ASSERT_HR(S_OK, diagram->Clone(clone.Out()));
  // The cast relies on Clone giving an object of the diagram's own class; it is needed because the
  // class accessors are not on IZDiagram.
  auto* copy = static_cast<CZDgmRelations*>(clone.Get());
  for (auto side : {&CZDgmRelations::parent_classes, &CZDgmRelations::child_classes}) {
    IZObjects* original = (diagram.Get()->*side)();
    IZObjects* copied = (copy->*side)();
    ASSERT_TRUE(copied);
    EXPECT_NE(original, copied);
    // The different start values keep two counts that were never written from passing as equal.
    LONG original_count = 0, copied_count = -1;
    ASSERT_HR(S_OK, original->get_Count(&original_count));
    ASSERT_HR(S_OK, copied->get_Count(&copied_count));
    EXPECT_LT(0, original_count);
    EXPECT_EQ(original_count, copied_count);
  }
  Bstr open;
  ASSERT_HR(S_OK, clone->get_Open(open.Out()));
  EXPECT_EQ("ZDgmRelations", Utf8(open.Get()));

  // Given objects leave the classes as they were.
  IZObjects* parents = diagram->parent_classes();
  // Comparing the collection's address, and not its contents, shows that creating from given
  // objects does not even replace it.
  ASSERT_HR(S_OK, diagram->CreateFromObject(Get("frm.pedido").Get(), Objects({"frm.pedido"}).Get(), nullptr));
  EXPECT_EQ(parents, diagram->parent_classes());
}

}  // namespace
}  // namespace zdiagram_test
