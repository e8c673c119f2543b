/*
 * Builds the nodes that stand for flows, lists the flows at an activity and makes new ones.
 * ListFlows goes from the activity to its connections and on to the flows below them, and gives
 * each flow a node between the caller's root and a fresh end node. CreateFlow works the other way:
 * it takes the user objects of two nodes, gets the connection between them from
 * FindOrCreateRelation and hangs a new flow under it with CreateLink. InitFlowNode and
 * InitFlowEndNode fill nodes through friend access, and the flow node depends on its members being
 * set in a fixed order.
 */
#include "diagrams/src/flow_nodes.h"

#include "common/shared/zpersist.h"
#include "diagrams/src/flow_part_impl.h"
#include "diagrams/src/relation_walk.h"
#include "platform/com/com_runtime.h"
#include "platform/sys/heap.h"

namespace zelvo::zdiagram {

namespace {

// A null BSTR counts as an empty string. The length comes from SysStringLen, so characters after
// an embedded null are kept.
std::u16string Text(BSTR text) {
  return text ? std::u16string(text, SysStringLen(text)) : std::u16string();
}

HRESULT IdText(IZObject* object, Bstr* text) {
  if (!object) return E_INVALIDARG;
  return object->GetString(ZMASK_ID, text->Out());
}

/// Makes a relation of class from parent to child in the workspace (pending until its Flush).
HRESULT CreateLink(IZWorkspace* workspace, REFZID relation_class, IZObject* parent, IZObject* child,
                   ComPtr<IZObject>* made) {
  // From here on failures are chained through hr instead of returned at once, so that every path
  // reaches the ZPersistFree below.
  PZPERSIST record = ZPersistAlloc(GetProcessHeap(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  if (!record) return E_OUTOFMEMORY;
  record->Mask = ZMASK_PARENT | ZMASK_CHILD | ZMASK_CLASS;
  record->Class = relation_class;
  HRESULT hr = parent->GetId(ZMASK_ID, &record->Parent);
  if (SUCCEEDED(hr)) hr = child->GetId(ZMASK_ID, &record->Child);
  if (SUCCEEDED(hr)) hr = workspace->CreateObject(record, made->Out());
  ZPersistFree(GetProcessHeap(), record);
  if (FAILED(hr)) return hr;
  // A call that succeeds but hands back no object is turned into a failure, so callers may use
  // *made without testing it after success.
  return *made ? S_OK : E_FAIL;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Component and end nodes

HRESULT CZDgmFlowComponentNode::Make(IZObject* flow_object, IZObject* object, IZDgmSourcePrivate* content,
                                     BSTR legend, ComPtr<IZDgmObject>* node) {
  node->Reset();
  // This test also accepts classes derived from ".flw", while the walk in ListFlows compares
  // classes exactly.
  if (!DerivesFrom(flow_object, ZKEY_FLW)) return E_FAIL;
  ComPtr<CZDgmFlowComponentNode> made;
  HRESULT hr = CZDgmFlowComponentNode::Create(&made);
  if (FAILED(hr)) return hr;
  made->Link(nullptr, nullptr, 0, object, content);
  // A child that cannot be read does not fail the node: it stays without user object and
  // get_UserObject answers E_FAIL. The thread's error object is cleared so that the failure passed
  // over here is not reported with a later call.
  if (FAILED(flow_object->GetObject(ZMASK_CHILD, made->user_object_.Out()))) {
    made->user_object_.Reset();
    SetErrorInfo(0, nullptr);
  }
  made->suffix_ = Text(legend);
  *node = ComPtr<IZDgmObject>(made->AsDgmObject());
  return S_OK;
}

// Puts the suffix behind the display text: "Order" with the legend "daily" reads "Order (daily)".
// Without a legend the text is handed on as it is, with no empty parentheses.
HRESULT STDMETHODCALLTYPE CZDgmFlowComponentNode::get_Text(BSTR* value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  Bstr text;
  HRESULT hr = node_body::DisplayText(user_object_.Get(), content_.Get(), text.Out());
  if (FAILED(hr)) return hr;
  if (suffix_.empty()) {
    *value = text.Detach();
    return S_OK;
  }
  *value = Bstr(Text(text.Get()) + u" (" + suffix_ + u")").Detach();
  // The source string was not null, so a null result here means that the allocation failed.
  return *value ? S_OK : E_OUTOFMEMORY;
}

HRESULT STDMETHODCALLTYPE CZDgmFlowComponentNode::get_Key(BSTR* value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  // A component node has no key. The result is set to null first, so a caller that frees it after
  // the failure does no harm.
  return E_FAIL;
}

HRESULT STDMETHODCALLTYPE CZDgmFlowComponentNode::get_UserObject(IZObject** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  if (!user_object_) return E_FAIL;
  return user_object_.CopyTo(value);
}

HRESULT STDMETHODCALLTYPE CZDgmFlowEndNode::get_Key(BSTR* value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  if (!key_object_) return E_FAIL;
  // The key comes from key_object_, which the caller may choose apart from the end object;
  // ListFlows passes the same object for both.
  return key_object_->GetString(ZMASK_ID, value);
}

HRESULT STDMETHODCALLTYPE CZDgmFlowEndNode::get_UserObject(IZObject** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  if (!end_object_) return E_FAIL;
  return end_object_.CopyTo(value);
}

HRESULT InitFlowEndNode(IZObject* end_object, IZObject* flow_object, IZDgmSourcePrivate* content,
                        IZObject* key_object, ComPtr<IZDgmObject>* node) {
  node->Reset();
  ComPtr<CZDgmFlowEndNode> made;
  HRESULT hr = CZDgmFlowEndNode::Create(&made);
  if (FAILED(hr)) return hr;
  // The node is linked to the flow, not to the object at the end. That object is reached through
  // get_UserObject, which is what CreateFlow asks for.
  made->Link(nullptr, nullptr, 0, flow_object, content);
  made->end_object_ = ComPtr<IZObject>(end_object);
  made->key_object_ = ComPtr<IZObject>(key_object);
  *node = ComPtr<IZDgmObject>(made->AsDgmObject());
  return S_OK;
}

// The member bodies are in flow_part_impl.h. Instantiating them here lets other files use
// CZDgmFlowNode with flow_nodes.h alone.
template class FlowPartImpl<CZDgmFlowNode, FlowMemberNode<CZDgmFlowNode, IZDgmFlow>>;

// ---------------------------------------------------------------------------------------------
// Flow nodes

HRESULT STDMETHODCALLTYPE CZDgmFlowNode::get_HiddenLevel(SHORT* value) {
  if (!value) return E_POINTER;
  *value = 0;
  if (!content_) return node_body::NotBound();
  // Starts from the flow's own level and lets the ends raise it: a flow at 1 with a target at 3
  // and a source at 2 answers 3.
  SHORT level = 0;
  HRESULT hr = content_->GetHiddenLevel(object_.Get(), &level);
  if (FAILED(hr)) return hr;
  // A flow is hidden at least as far as its ends. Ends without object (grid nodes made for
  // the end of a flow only) take their level from their flows and are not asked.
  for (IZDgmObject* end : {target_, source_}) {
    if (!end) continue;
    ComPtr<IZObject> end_object;
    // This test also prevents an endless recursion: a grid node without object works out its level
    // by asking its flows, which would lead straight back here.
    if (FAILED(end->get_Object(end_object.Out())) || !end_object) {
      SetErrorInfo(0, nullptr);
      continue;
    }
    SHORT end_level = 0;
    // An end whose level cannot be read is passed over and leaves the level found so far.
    if (SUCCEEDED(end->get_HiddenLevel(&end_level)) && end_level > level) level = end_level;
  }
  *value = level;
  return S_OK;
}

HRESULT InitFlowNode(IZObject* flow_object, IZDgmSourcePrivate* content, IZObject* flow_relation,
                     IZDgmObject* source, IZDgmObject* target, bool owns_ends, ZDgmFlowFormat format,
                     ComPtr<CZDgmFlowNode>* node) {
  node->Reset();
  ComPtr<CZDgmFlowNode> made;
  HRESULT hr = CZDgmFlowNode::Create(&made);
  if (FAILED(hr)) return hr;
  made->Link(nullptr, nullptr, 0, flow_object, content);
  // Must be set before SetSource and SetTarget. They add a reference to an end only when this flag
  // is set, and the destructor releases by the same flag, so setting it later would release
  // references that were not taken.
  made->owns_ends_ = owns_ends;
  made->SetSource(source);
  made->SetTarget(target);
  // flow_relation supplies the attributes, the component and the UserObject, while flow_object is
  // the node's own object. ListFlows and PairGridFlows pass the same object for both.
  made->InitFlowPart(flow_relation, content);
  made->format_ = format;
  *node = std::move(made);
  return S_OK;
}

// ---------------------------------------------------------------------------------------------
// Listing and creating flows

namespace {

/// The flows of an activity in one direction. outer: connections whose parent is the
/// activity, each flow ending at the connection's child; else connections whose child is the
/// activity, each flow coming from the connection's parent.
HRESULT ListFlows(IZDgmObject* root, IZObject* activity, IZDgmSourcePrivate* content, bool outer,
                  IZDgmObjects** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  if (!content) return node_body::NotBound();
  if (!root || !activity) return E_INVALIDARG;
  ComPtr<IZDgmObjects> result;
  HRESULT hr = node_body::NewDgmObjects(&result);
  if (FAILED(hr)) return hr;
  ComPtr<IZRelations> relations;
  hr = content->QueryObjects(IidOf<IZRelations>(), relations.OutVoid());
  if (FAILED(hr)) return hr;
  // Fixes the direction once, so that one walk serves both lists: outer visits the connections
  // below the activity, inner those above it.
  auto each_connection = [&](auto&& fn) {
    return outer ? ForEachChildRelation(relations.Get(), activity, fn)
                 : ForEachParentRelation(relations.Get(), activity, fn);
  };
  hr = each_connection([&](IZObject* connection) -> HRESULT {
    // S_OK passes over a relation of another class and lets the walk go on; a failure would end
    // it.
    if (!IsOfClass(connection, ZKEY_RFLW)) return S_OK;
    ComPtr<IZObject> end;
    // The end belongs to the connection and is read once, but every flow below gets an end node of
    // its own. Two flows under one connection from A to B give two flow nodes and two end nodes at
    // B; a connection without flows adds nothing to the list.
    HRESULT step = connection->GetObject(outer ? ZMASK_CHILD : ZMASK_PARENT, end.Out());
    if (FAILED(step)) return step;
    return ForEachChildRelation(relations.Get(), connection, [&](IZObject* flow) -> HRESULT {
      if (!IsOfClass(flow, ZKEY_FLW)) return S_OK;
      ComPtr<IZDgmObject> end_node;
      HRESULT made = InitFlowEndNode(end.Get(), flow, content, end.Get(), &end_node);
      if (FAILED(made)) return made;
      ComPtr<CZDgmFlowNode> flow_node;
      // The flow must own its ends here: end_node is a local pointer, and without the flow's
      // reference the end node would be gone when this step returns.
      made = InitFlowNode(flow, content, flow, outer ? root : end_node.Get(), outer ? end_node.Get() : root,
                          true, outer ? zlvDgmFlowOuter : zlvDgmFlowInner, &flow_node);
      if (FAILED(made)) return made;
      return result->Add(flow_node->AsDgmObject());
    });
  });
  *value = result.Detach();
  return hr;
}

}  // namespace

HRESULT ListOuterFlows(IZDgmObject* root, IZObject* activity, IZDgmSourcePrivate* content,
                       IZDgmObjects** value) {
  return ListFlows(root, activity, content, true, value);
}

HRESULT ListInnerFlows(IZDgmObject* root, IZObject* activity, IZDgmSourcePrivate* content,
                       IZDgmObjects** value) {
  return ListFlows(root, activity, content, false, value);
}

HRESULT FindOrCreateRelation(IZDgmSourcePrivate* content, REFZID relation_class, IZObject* parent,
                             IZObject* child, ComPtr<IZObject>* relation) {
  relation->Reset();
  if (!content || !parent || !child) return E_INVALIDARG;
  ComPtr<IZWorkspace> workspace;
  HRESULT hr = node_body::WorkspaceOf(content, &workspace);
  if (FAILED(hr)) return hr;
  // The query takes the class and both ends as text, so all three identifiers are converted before
  // it is made.
  Bstr class_text, parent_text, child_text;
  hr = ZIdToText(relation_class, class_text.Out(), true);
  if (FAILED(hr)) return hr;
  hr = IdText(parent, &parent_text);
  if (FAILED(hr)) return hr;
  hr = IdText(child, &child_text);
  if (FAILED(hr)) return hr;
  ComPtr<IZQL> query;
  hr = CoCreateInstance(CLSID_ZQL, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZQL>(), query.OutVoid());
  if (FAILED(hr)) return hr;
  hr = query->put_FieldsMask(ZMASK_ALL_READ_DEFAULT);
  if (FAILED(hr)) return hr;
  hr = query->FindRelations(Variant(class_text.Get()), Variant(parent_text.Get()), Variant(child_text.Get()),
                            nullptr);
  if (FAILED(hr)) return hr;
  ComPtr<IZObjects> found;
  hr = workspace->ReadObjects(query.Get(), nullptr, zlvReadDefault, found.Out());
  if (FAILED(hr)) return hr;
  LONG count = 0;
  // When several relations match, the first one is taken. A count that cannot be read is treated
  // like an empty result and leads to MakeRelation.
  if (found && SUCCEEDED(found->get_Count(&count)) && count > 0) {
    hr = found->get_Item(0, relation->Out());
    if (FAILED(hr)) return hr;
  }
  // Not on the server yet: made now, or made earlier and waiting for the flush.
  if (!*relation) return content->MakeRelation(relation_class, parent, child, relation->Out());
  // Compared with S_OK because S_FALSE is a success code too and would pass a SUCCEEDED test.
  if ((*relation)->IsDeleted() == S_OK) {
    ComPtr<IZUpdateObject> update;
    hr = workspace->UpdateObject(relation->Get(), update.Out());
    if (FAILED(hr)) return hr;
    hr = update->Restore();
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT CreateFlow(IZDgmSourcePrivate* content, IZDgmObject* component, IZDgmObject* source,
                   IZDgmObject* target) {
  // component may be null; that selects the branch below in which the connection itself is the
  // flow.
  if (!content || !source || !target) return E_INVALIDARG;
  ComPtr<IZWorkspace> workspace;
  HRESULT hr = node_body::WorkspaceOf(content, &workspace);
  if (FAILED(hr)) return hr;
  ComPtr<IZObject> from, to;
  // The connection joins the user objects, not the nodes' own objects, which for an end node would
  // be the flow. A null user object is refused by FindOrCreateRelation with E_INVALIDARG.
  hr = source->get_UserObject(from.Out());
  if (FAILED(hr)) return hr;
  hr = target->get_UserObject(to.Out());
  if (FAILED(hr)) return hr;
  ComPtr<IZObject> connection;
  hr = FindOrCreateRelation(content, ZKEY_RFLW, from.Get(), to.Get(), &connection);
  if (FAILED(hr)) return hr;
  if (!component) return content->RestoreObject(connection.Get());
  ComPtr<IZObject> carried;
  hr = component->get_UserObject(carried.Out());
  if (FAILED(hr)) return hr;
  if (!carried) return E_INVALIDARG;
  ComPtr<IZObject> flow;
  // The connection is looked up first, but the flow is made without a lookup. Calls from A to B
  // with the components C and D therefore share one connection and leave two flows under it.
  hr = CreateLink(workspace.Get(), ZKEY_FLW, connection.Get(), carried.Get(), &flow);
  if (FAILED(hr)) return hr;
  // Only a vision has anything to show: without one the new flow needs no restoring, and
  // under a connection whose own restoring is still pending it would read as deleted and be
  // refused.
  ComPtr<IZObject> vision;
  hr = content->GetVision(vision.Out());
  // The flow has already been made at this point, so a failure to get the vision does not make the
  // call fail.
  if (FAILED(hr) || !vision) return S_OK;
  return content->RestoreObject(flow.Get());
}

}  // namespace zelvo::zdiagram
