// What the tests of node trees share: walking children, texts, lists of nodes for the node
// operations, and nodes that stand for an object from outside any diagram.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "common/shared/zpersist.h"
#include "interfaces/zxmldgm/zdgm_node.h"
#include "platform/sys/heap.h"
#include "zdiagram_test_support.h"

namespace zdiagram_test {

/// The HierProcess tree of the sample's "Ciclo Comercial", one line per node, indented by two
/// blanks per level.
inline constexpr char kCicloComercialTree[] =
    "Ciclo Comercial\n"
    "  Gestión de Pedidos\n"
    "    Pedido recibido\n"
    "    Registrar pedido\n"
    "    Verificar stock\n"
    "    Preparar envío\n"
    "    Pedido entregado\n"
    "    Circuito de venta\n"
    "      Control de stock\n"
    "  Facturación\n"
    "    Emitir factura\n"
    "    Cobrar\n";

/// The OrgChart tree of the sample's "Dirección General": the people in charge (".rcharge")
/// come as relation children too.
inline constexpr char kDireccionTree[] =
    "Dirección General\n"
    "  Gerencia Comercial\n"
    "    Departamento de Ventas\n"
    "      Lucía Fernández\n"
    "    María González\n"
    "  Gerencia de Operaciones\n"
    "    Departamento de Logística\n"
    "      Carlos Ruiz\n"
    "    Jorge Pérez\n"
    "  Gerencia de Administración\n"
    "    Departamento Contable\n";

inline std::string IdTextUtf8(const char* key) {
  return Utf16ToUtf8(IdText(SampleId(key)));
}

inline std::vector<ComPtr<IZDgmObject>> ChildrenOf(IZDgmObject* node) {
  std::vector<ComPtr<IZDgmObject>> children;
  ComPtr<IZDgmBrowser> browser;
  ComPtr<IZDgmObjects> list;
  if (FAILED(node->QueryInterface(IidOf<IZDgmBrowser>(), browser.OutVoid())) ||
      FAILED(browser->get_Children(list.Out())) || !list) {
    return children;
  }
  LONG count = 0;
  list->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IZDgmObject> child;
    EXPECT_HR(S_OK, list->get_Item(i, child.Out()));
    children.push_back(std::move(child));
  }
  return children;
}

inline std::string TextOf(IZDgmObject* node) {
  Bstr text;
  EXPECT_HR(S_OK, node->get_Text(text.Out()));
  return Utf8(text.Get());
}

inline ComPtr<IZDgmNode> NodeOf(IZDgmObject* node) {
  ComPtr<IZDgmNode> as_node;
  EXPECT_HR(S_OK, node->QueryInterface(IidOf<IZDgmNode>(), as_node.OutVoid()));
  return as_node;
}

/// The name of the object a node shows.
inline std::string UserName(IZDgmObject* node) {
  ComPtr<IZObject> user;
  EXPECT_HR(S_OK, node->get_UserObject(user.Out()));
  return NameOf(user.Get());
}

/// The items of a list of diagram objects.
inline std::vector<ComPtr<IZDgmObject>> Items(IZDgmObjects* list) {
  std::vector<ComPtr<IZDgmObject>> items;
  LONG count = 0;
  if (list) list->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IZDgmObject> item;
    EXPECT_HR(S_OK, list->get_Item(i, item.Out()));
    items.push_back(std::move(item));
  }
  return items;
}

/// A list of diagram objects for the node operations.
inline ComPtr<IZDgmObjects> ListOf(std::initializer_list<IZDgmObject*> nodes) {
  ComPtr<IZDgmObjects> list;
  EXPECT_HR(S_OK, CoCreateInstance(CLSID_ZDgmObjects, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZDgmObjects>(),
                                   list.OutVoid()));
  for (IZDgmObject* node : nodes) EXPECT_HR(S_OK, list->Add(node));
  return list;
}

/// A node outside any diagram standing for the sample object key (it has no fragment).
inline ComPtr<IZDgmObject> Outsider(IZWorkspace* ws, const char* key) {
  ComPtr<IZObject> object;
  EXPECT_HR(S_OK, ws->GetCachedObject(SampleId(key), object.Out()));
  ComPtr<TestNode> node;
  EXPECT_HR(S_OK, TestNode::Create(&node, object.Get()));
  return ComPtr<IZDgmObject>(static_cast<IZDgmObject*>(node.Get()));
}

/// A record for IZWorkspace::CreateObject of a relation of class from parent to child.
inline ComPtr<IZObject> CreateRelation(IZWorkspace* ws, REFZID cls, REFZID parent, REFZID child) {
  PZPERSIST record = ZPersistAlloc(GetProcessHeap(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  record->Mask = ZMASK_PARENT | ZMASK_CHILD | ZMASK_CLASS;
  record->Class = cls;
  record->Parent = parent;
  record->Child = child;
  ComPtr<IZObject> made;
  EXPECT_HR(S_OK, ws->CreateObject(record, made.Out()));
  ZPersistFree(GetProcessHeap(), record);
  return made;
}

}  // namespace zdiagram_test
