/*
 * Builds the grid of a flow chart: nodes with cells, joined by flows, from an object's relations
 * and the table stored as its content. Build makes the root and a shared GridState, and BuildGrid
 * loads the table, adds the nodes, pairs the flows met from both ends and gives the remaining ends
 * a node. The grid nodes share the state, so a free cell that GetPoint gives to one node changes
 * what the next one gets. SetPoint moves a node's key in the shared table and stores the whole
 * table again. Nodes hold their flows while flows only point back at nodes, so a node detaches
 * itself before it goes.
 */
#include "diagrams/src/flowchart_nodes.h"

#include <algorithm>

#include "diagrams/src/activity_elements.h"
#include "diagrams/src/content_document.h"
#include "diagrams/src/relation_walk.h"
#include "platform/com/com_runtime.h"

namespace zelvo::zdiagram {

namespace {

constexpr ZID kRinvokeFc = ZIdKey(".rinvoke_fc");

// The raw bytes of the identifier serve as map key. The length is given explicitly because the
// bytes may contain zeros.
std::string Bytes(REFZID id) {
  return std::string(reinterpret_cast<const char*>(&id), sizeof(ZID));
}

// Answers the bytes of a zeroed ZID when there is no object or its identifier cannot be read; no
// error is passed on. The mask can select a linked identifier instead, as InGridClasses does for
// the class.
std::string IdBytes(IZObject* object, ULONG mask = ZMASK_ID) {
  ZID id{};
  if (object && FAILED(object->GetId(mask, &id))) id = ZID{};
  return Bytes(id);
}

/// The linked object of object selected by mask, null when there is none or it cannot be read.
ComPtr<IZObject> Linked(IZObject* object, ULONG mask) {
  ComPtr<IZObject> linked;
  ZID id{};
  // The identifier of the link is tested before the object is fetched, so a relation without such
  // a link answers null without raising an error.
  if (!object || FAILED(object->GetId(mask, &id)) || InlineIsEqualZID_NULL(id)) return linked;
  if (FAILED(object->GetObject(mask, linked.Out()))) {
    linked.Reset();
    SetErrorInfo(0, nullptr);
  }
  return linked;
}

/// Whether a table document that loaded without rows has a TABLE element at all.
bool HasTableElement(IZXMLTable* table) {
  // The loaded table is saved again and searched as XML, because a row count of 0 alone does not
  // tell an empty table from content that holds no table. Any failure on the way counts as no
  // table.
  ComPtr<IStream> saved;
  if (FAILED(table->Save(saved.Out())) || !saved) return false;
  ComPtr<IXMLDOMDocument2> document;
  if (FAILED(NewContentDocument(&document))) return false;
  VARIANT_BOOL loaded = VARIANT_FALSE;
  // load answers S_FALSE, a success code, for text that does not parse, so both the result and the
  // flag are compared exactly.
  if (document->load(Variant(static_cast<IUnknown*>(saved.Get())), &loaded) != S_OK ||
      loaded != VARIANT_TRUE) {
    return false;
  }
  // The search ignores the namespace through local-name() and raises only the letters of the word
  // itself to upper case, so "table", "Table" and "TABLE" are all found.
  ComPtr<IXMLDOMNode> found;
  return document->selectSingleNode(Bstr(u"//*[translate(local-name(), 'abelt', 'ABELT') = 'TABLE']").Get(),
                                    found.Out()) == S_OK &&
         found;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The root and the build

HRESULT CZDgmFlowChartRootNode::Build(IZObject* start, IZDgmSourcePrivate* content, bool has_component,
                                      ComPtr<IZDgmObject>* root) {
  root->Reset();
  if (!content) return node_body::NotBound();
  if (!start) return E_INVALIDARG;
  ComPtr<CZDgmFlowChartRootNode> made;
  HRESULT hr = CZDgmFlowChartRootNode::Create(&made);
  if (FAILED(hr)) return hr;
  made->Link(nullptr, nullptr, 0, start, content);
  // Shared ownership: each grid node takes a copy of this pointer, so the table and the maxima
  // outlive the root as long as a node needs them.
  made->state_ = std::make_shared<GridState>();
  made->state_->has_component = has_component;
  made->state_->start_object = ComPtr<IZObject>(start);
  hr = CoCreateInstance(CLSID_ZXMLTable, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZXMLTable>(),
                        made->state_->table.OutVoid());
  if (FAILED(hr)) return hr;
  // The result is tested only after the maps have been cleared, so that a failed build does not
  // leave them filled either.
  hr = made->BuildGrid();
  // The maps point into the grid only while it is built.
  made->nodes_.clear();
  made->awaiting_target_.clear();
  made->awaiting_source_.clear();
  if (FAILED(hr)) return hr;
  *root = ComPtr<IZDgmObject>(made->AsDgmObject());
  return S_OK;
}

HRESULT CZDgmFlowChartRootNode::BuildGrid() {
  GridState& state = *state_;
  ComPtr<IStream> stream;
  HRESULT hr = ContentStream(object_.Get(), &stream);
  // There are three cases: content that cannot be read marks the grid unreadable, no stream means
  // a new grid on the empty table made by Build, and a stream is loaded. The unreadable mark lasts
  // for the life of the state and makes SetPoint refuse.
  if (FAILED(hr)) {
    SetErrorInfo(0, nullptr);
    state.unreadable = true;
  } else if (stream) {
    LONG rows = 0;
    if (FAILED(state.table->Load(stream.Get()))) {
      state.unreadable = true;
    } else if (SUCCEEDED(state.table->GetRows(&rows)) && rows == 0 && !HasTableElement(state.table.Get())) {
      state.unreadable = true;
    }
    if (state.unreadable) {
      // The grid is placed anew on an empty table.
      SetErrorInfo(0, nullptr);
      state.table.Reset();
      hr = CoCreateInstance(CLSID_ZXMLTable, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZXMLTable>(),
                            state.table.OutVoid());
      if (FAILED(hr)) return hr;
    }
  }
  // The index is looked up together with the table, so it has to be dropped whenever the table is
  // loaded or changed; SetPoint does the same.
  state.index.Invalidate();

  ComPtr<IZRelations> relations;
  hr = content_->QueryObjects(IidOf<IZRelations>(), relations.OutVoid());
  if (FAILED(hr)) return hr;
  hr = ForEachChildRelation(relations.Get(), object_.Get(), [&](IZObject* entry) -> HRESULT {
    ComPtr<IZObject> child = Linked(entry, ZMASK_CHILD);
    if (child) {
      // Two entries with the same child share one node: the second is passed over and the walk
      // goes on.
      if (nodes_.count(IdBytes(child.Get()))) return S_OK;
      ComPtr<CZDgmFlowChartNode> node;
      return AddGridNode(entry, child.Get(), &node);
    }
    // An entry without child is itself the thing on the grid, provided its class is one of the
    // grid's. Flows are looked for at these entries alone; a flow that leads from one of them to a
    // child shown above is joined in the pass over the waiting flows.
    if (!InGridClasses(entry) || nodes_.count(IdBytes(entry))) return S_OK;
    ComPtr<CZDgmFlowChartNode> node;
    HRESULT made = AddGridNode(entry, entry, &node);
    if (FAILED(made)) return made;
    return PairGridFlows(relations.Get(), node.Get(), entry);
  });
  if (FAILED(hr)) return hr;

  // Flows whose other end is not on the grid: that end gets a node of its own.
  for (bool target : {true, false}) {
    // awaiting_target_ holds flows whose source is known, awaiting_source_ those whose target is
    // known. What is missing is read from the flow's connection.
    auto& awaiting = target ? awaiting_target_ : awaiting_source_;
    for (auto& [key, flow] : awaiting) {
      IZObject* flow_object = flow->FlowObject();
      // With components the flow lies below its connection, so the connection is its parent;
      // without them the flow object is the connection.
      ComPtr<IZObject> connection =
          state.has_component ? Linked(flow_object, ZMASK_PARENT) : ComPtr<IZObject>(flow_object);
      ComPtr<IZObject> end = Linked(connection.Get(), target ? ZMASK_CHILD : ZMASK_PARENT);
      // The flow then stays with the one end it has, still held by that node.
      if (!end) continue;
      ComPtr<CZDgmFlowChartNode> node;
      // The end may already have a node, from an entry with a child or from an earlier flow in
      // this loop. Three flows to the same outside object thus share one new node.
      auto found = nodes_.find(IdBytes(end.Get()));
      if (found != nodes_.end()) {
        node = found->second;
      } else {
        // Without relation the node has no object of its own. It takes its hidden level from its
        // flows and gets no cell until someone asks for its point.
        hr = AddGridNode(nullptr, end.Get(), &node);
        if (FAILED(hr)) return hr;
      }
      hr = node->Join(flow.Get(), target);
      if (FAILED(hr)) return hr;
    }
    awaiting.clear();
  }
  return S_OK;
}

HRESULT CZDgmFlowChartRootNode::AddGridNode(IZObject* relation, IZObject* object,
                                            ComPtr<CZDgmFlowChartNode>* node) {
  LONG index = 0;
  HRESULT hr = children_->get_Count(&index);
  if (FAILED(hr)) return hr;
  ComPtr<CZDgmFlowChartNode> made;
  hr = CZDgmFlowChartNode::Create(&made);
  if (FAILED(hr)) return hr;
  made->Link(AsDgmObject(), children_.Get(), index, relation, content_.Get());
  // Must be set before the GetPoint below, which answers E_UNEXPECTED for a node without state.
  made->state_ = state_;
  made->related_object_ = ComPtr<IZObject>(object);
  made->user_object_ = ComPtr<IZObject>(object);
  // The user object is also the key under which the table finds a node's cell, so it must be
  // settled before GetPoint is called.
  if (InGridClasses(object)) {
    // An object of another container is shown by that container.
    ComPtr<IZObject> parent = Linked(object, ZMASK_PARENT);
    if (parent && !SameObject(parent.Get(), object_.Get())) made->user_object_ = parent;
  }
  if (relation) {
    tagPOINT point{};
    // Called for its effect as well: it reads the cell from the table or takes the next free one.
    // The maxima are then raised, so that nodes placed later go beyond the cells seen so far.
    made->GetPoint(&point);
    state_->max_column = std::max(state_->max_column, point.x);
    state_->max_row = std::max(state_->max_row, point.y);
  }
  hr = children_->Add(made->AsDgmObject());
  if (FAILED(hr)) return hr;
  // Keyed by the object, not by the user object that may have replaced it; BuildGrid looks up
  // children, entries and flow ends by this same identifier.
  nodes_[IdBytes(object)] = made;
  *node = std::move(made);
  return S_OK;
}

void CZDgmFlowChartRootNode::ReadGridClasses() {
  // Set before reading, so a failed read is not repeated: the set then stays empty and no object
  // counts as one of the grid's classes.
  grid_classes_read_ = true;
  ComPtr<IZObjects> listed;
  if (!content_ || FAILED(content_->GetRelationClasses(object_.Get(), listed.Out())) || !listed) {
    SetErrorInfo(0, nullptr);
    return;
  }
  LONG count = 0;
  listed->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IZObject> one;
    if (SUCCEEDED(listed->get_Item(i, one.Out())) && one) grid_classes_.insert(IdBytes(one.Get()));
  }
}

bool CZDgmFlowChartRootNode::InGridClasses(IZObject* object) {
  if (!object) return false;
  if (!grid_classes_read_) ReadGridClasses();
  // Compares class identifiers exactly, so an object of a derived class is not in the set unless
  // that class is listed itself.
  return grid_classes_.count(IdBytes(object, ZMASK_CLASS)) > 0;
}

// A flow between two entries is met twice, once from each end. For a flow from A to B with A
// visited first, A makes the flow, becomes its source and puts it in awaiting_target_; B later
// finds it there, becomes its target and removes it. A flow from A to A is completed within one
// call, since the inner pass parks it in awaiting_source_ and the outer pass picks it up there.
HRESULT CZDgmFlowChartRootNode::PairGridFlows(IZRelations* relations, CZDgmFlowChartNode* node,
                                              IZObject* object) {
  HRESULT result = S_OK;
  // Each flow of a connection: the flows below it, or the connection itself in a signature.
  auto each_flow = [&](IZObject* connection, auto&& fn) {
    if (!IsOfClass(connection, ZKEY_RFLW)) return;
    if (!state_->has_component) {
      fn(connection);
      return;
    }
    (void)ForEachChildRelation(relations, connection, [&](IZObject* flow) -> HRESULT {
      if (IsOfClass(flow, ZKEY_FLW)) fn(flow);
      return S_OK;
    });
  };
  auto pair = [&](IZObject* flow, bool inner) {
    // mine holds the flows that lack the end this node supplies; theirs takes a new flow that
    // still lacks the opposite end.
    auto& mine = inner ? awaiting_target_ : awaiting_source_;
    auto& theirs = inner ? awaiting_source_ : awaiting_target_;
    const std::string key = IdBytes(flow);
    auto found = mine.find(key);
    if (found != mine.end()) {
      HRESULT hr = node->Join(found->second.Get(), inner);
      if (FAILED(hr)) result = hr;
      mine.erase(found);
      return;
    }
    ComPtr<CZDgmFlowNode> made;
    // Made without ends and without owning them. The nodes hold their flows, so flows that counted
    // their nodes as well would keep both alive for good.
    HRESULT hr = InitFlowNode(flow, content_.Get(), flow, nullptr, nullptr, false, zlvDgmFlowNothing, &made);
    if (SUCCEEDED(hr)) hr = node->Join(made.Get(), inner);
    if (FAILED(hr)) {
      result = hr;
      return;
    }
    // Parked only after the join succeeded, so the waiting maps hold flows that already have one
    // end.
    theirs[key] = std::move(made);
  };
  (void)ForEachParentRelation(relations, object, [&](IZObject* connection) -> HRESULT {
    each_flow(connection, [&](IZObject* flow) { pair(flow, true); });
    return S_OK;
  });
  (void)ForEachChildRelation(relations, object, [&](IZObject* connection) -> HRESULT {
    each_flow(connection, [&](IZObject* flow) { pair(flow, false); });
    return S_OK;
  });
  // A flow that cannot be made is left out; the build goes on.
  if (FAILED(result)) SetErrorInfo(0, nullptr);
  return S_OK;
}

// The target and position arguments are ignored: the objects are linked below the root's object
// and take their cells at the next build.
HRESULT STDMETHODCALLTYPE CZDgmFlowChartRootNode::InsertObjects(IZDgmObjects* objects, IZDgmObject*, LONG) {
  if (!objects) return E_INVALIDARG;
  if (!content_) return node_body::NotBound();
  ComPtr<IZObjects> users;
  HRESULT hr = objects->get_UserObjects(users.Out());
  if (FAILED(hr)) return hr;
  ComPtr<IZUpdateObjects> to_link;
  hr = CoCreateInstance(CLSID_ZObjects, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZUpdateObjects>(),
                        to_link.OutVoid());
  if (FAILED(hr)) return hr;
  // A refused object does not stop the others. Of three objects with one of a grid class, two are
  // linked and the call still answers E_NOTIMPL, so that result does not mean that nothing was
  // changed.
  bool refused = false;
  LONG count = 0;
  if (users && SUCCEEDED(users->get_Count(&count))) {
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IZObject> user;
      if (FAILED(users->get_Item(i, user.Out())) || !user) continue;
      // Objects of the grid's own classes are made inside the process, not dropped onto it.
      if (InGridClasses(user.Get())) {
        refused = true;
        continue;
      }
      hr = to_link->Add(user.Get());
      if (FAILED(hr)) return hr;
    }
  }
  ComPtr<IZObjects> linked;
  // The collection was filled through its update interface; the content takes the reading
  // interface of the same collection.
  hr = to_link.As(&linked);
  if (FAILED(hr)) return hr;
  LONG linked_count = 0;
  linked->get_Count(&linked_count);
  if (linked_count > 0) {
    hr = content_->InsertObjects(kRinvokeFc, object_.Get(), linked.Get(), nullptr, 0, nullptr);
    if (FAILED(hr)) return hr;
  }
  return refused ? E_NOTIMPL : S_OK;
}

HRESULT STDMETHODCALLTYPE CZDgmFlowChartRootNode::GetChildClasses(IZObjects** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  if (!content_) return node_body::NotBound();
  return content_->GetChildClasses(object_.Get(), value);
}

HRESULT STDMETHODCALLTYPE CZDgmFlowChartRootNode::GetRelationClasses(IZObjects** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  if (!content_) return node_body::NotBound();
  return content_->GetRelationClasses(object_.Get(), value);
}

// ---------------------------------------------------------------------------------------------
// Grid nodes

HRESULT CZDgmFlowChartNode::FinalConstruct() {
  HRESULT hr = CZDgmNode::FinalConstruct();
  if (FAILED(hr)) return hr;
  // Both lists are made here because Join adds to them without testing for null.
  hr = node_body::NewDgmObjects(&inner_);
  if (FAILED(hr)) return hr;
  return node_body::NewDgmObjects(&outer_);
}

CZDgmFlowChartNode::~CZDgmFlowChartNode() {
  // The flows only point at their ends: they must not reach a node that is gone.
  for (ComPtr<CZDgmFlowNode>& flow : flows_) flow->DetachEnd(AsDgmObject());
  // Released after the detaching above, because a flow that the node at its other end still holds
  // lives on and must not keep a pointer to this one.
  flows_.clear();
  if (inner_) inner_->Clear();
  if (outer_) outer_->Clear();
}

HRESULT CZDgmFlowChartNode::Join(CZDgmFlowNode* flow, bool inner) {
  // Added to the list first, so that a failure leaves the flow's ends as they were.
  HRESULT hr = (inner ? inner_ : outer_)->Add(flow->AsDgmObject());
  if (FAILED(hr)) return hr;
  if (inner) {
    flow->SetTarget(AsDgmObject());
  } else {
    flow->SetSource(AsDgmObject());
  }
  // The lists hold the flows as plain diagram objects. This second, typed reference is what the
  // destructor needs to call DetachEnd.
  flows_.emplace_back(flow);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CZDgmFlowChartNode::get_HiddenLevel(SHORT* value) {
  if (!value) return E_POINTER;
  *value = 0;
  if (!content_) return node_body::NotBound();
  if (object_) return content_->GetHiddenLevel(object_.Get(), value);
  // A node that only ends flows is as visible as its most visible flow.
  SHORT level = 0x7FFF;
  HRESULT result = S_OK;
  for (bool inner : {true, false}) {
    IZDgmObjects* list = (inner ? inner_ : outer_).Get();
    LONG count = 0;
    if (!list || FAILED(list->get_Count(&count))) continue;
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IZDgmObject> flow;
      SHORT flow_level = 0;
      HRESULT hr = list->get_Item(i, flow.Out());
      if (SUCCEEDED(hr)) hr = flow->get_HiddenLevel(&flow_level);
      if (FAILED(hr)) {
        if (!inner) result = hr;
        break;
      }
      level = std::min(level, flow_level);
    }
  }
  *value = level;
  return result;
}

HRESULT STDMETHODCALLTYPE CZDgmFlowChartNode::CreateInnerFlow(IZDgmObject* component, IZDgmObject* source) {
  // In a grid without components the argument is dropped, and CreateFlow then uses the connection
  // itself as the flow.
  const bool has = state_ && state_->has_component;
  return CreateFlow(content_.Get(), has ? component : nullptr, source, AsDgmObject());
}

HRESULT STDMETHODCALLTYPE CZDgmFlowChartNode::CreateOuterFlow(IZDgmObject* component, IZDgmObject* target) {
  const bool has = state_ && state_->has_component;
  return CreateFlow(content_.Get(), has ? component : nullptr, AsDgmObject(), target);
}

void CZDgmFlowChartNode::ReadCell() {
  // A cell that is already known is kept, whether it was read, assigned by GetPoint or set by
  // SetPoint.
  if (!state_ || column_ != ZDGM_UNSET || row_ != ZDGM_UNSET) return;
  ZID id{};
  if (user_object_ && SUCCEEDED(user_object_->GetId(ZMASK_ID, &id))) {
    LONG row = 0, column = 0;
    // Looks for the user object's identifier, which is what SetPoint writes as "key". Row and
    // column are taken over together or not at all.
    if (state_->index.Find(state_->table.Get(), id, &row, &column)) {
      row_ = row;
      column_ = column;
    }
  }
}

// Not a plain read: a node without a cell in the table gets a new one, one column and one row
// beyond the shared maxima. With the maxima at column 2 and row 4 it gets column 3 and row 5, and
// the next such node 4 and 6. The cell is kept in the node, so a second call answers the same.
HRESULT STDMETHODCALLTYPE CZDgmFlowChartNode::GetPoint(tagPOINT* value) {
  if (!value) return E_POINTER;
  if (!state_) return E_UNEXPECTED;
  if (column_ == ZDGM_UNSET && row_ == ZDGM_UNSET) {
    ReadCell();
    if (column_ == ZDGM_UNSET) column_ = ++state_->max_column;
  }
  if (row_ == ZDGM_UNSET) row_ = ++state_->max_row;
  value->x = column_;
  value->y = row_;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CZDgmFlowChartNode::SetPoint(tagPOINT value) {
  if (!state_ || !state_->table) return E_UNEXPECTED;
  // Checked before the table is touched, so a point out of range cannot make it grow without
  // limit.
  if (value.x < 0 || value.y < 0 || value.x >= kMaxGridExtent || value.y >= kMaxGridExtent)
    return E_INVALIDARG;
  // Content that could not be read as a table is not written over.
  if (state_->unreadable) return ZRaise(ZDGM_E_NOT_A_DOCUMENT);
  tagPOINT old{};
  HRESULT hr = GetPoint(&old);
  if (FAILED(hr)) return hr;
  IZXMLTable* table = state_->table.Get();
  LONG rows = 0, columns = 0;
  hr = table->GetRows(&rows);
  if (SUCCEEDED(hr)) hr = table->GetColumns(&columns);
  if (FAILED(hr)) return hr;
  // The old cell counts as well: GetPoint may have given the node a cell that the stored table
  // does not reach, and that cell is written below too.
  const LONG last_column = std::max(old.x, value.x);
  const LONG last_row = std::max(old.y, value.y);
  // Adds just the rows and columns that are missing. With 3 rows and 4 columns, a move from column
  // 2, row 1 to column 6, row 1 adds max(0, 1 - 3 + 1) = 0 rows and 6 - 4 + 1 = 3 columns.
  if (last_column >= columns || last_row >= rows) {
    hr = table->Insert(rows, std::max<LONG>(0, last_row - rows + 1), columns,
                       std::max<LONG>(0, last_column - columns + 1));
    if (FAILED(hr)) return hr;
    ComPtr<IStream> grown;
    hr = table->Save(grown.Out());
    if (FAILED(hr)) return hr;
    if (!grown) return E_FAIL;
    hr = table->Load(grown.Get());
    if (FAILED(hr)) return hr;
  }
  // Dropped before the first cell changes, so the index is not used with old positions even when a
  // later step fails.
  state_->index.Invalidate();
  // The old cell is cleared before the new one is filled; in the other order a move onto the same
  // cell would erase the key. The table takes the row first, so y comes before x.
  hr = table->SetAttribute(old.y, old.x, Bstr(u"key").Get(), Variant(LONG{0}));
  if (FAILED(hr)) return hr;
  Bstr id;
  hr = user_object_ ? user_object_->GetString(ZMASK_ID, id.Out()) : E_FAIL;
  if (FAILED(hr)) return hr;
  hr = table->SetAttribute(value.y, value.x, Bstr(u"key").Get(), Variant(id.Get()));
  if (FAILED(hr)) return hr;
  hr = StoreTable();
  if (FAILED(hr)) return hr;
  // A second move before the next build clears the cell this one filled.
  column_ = value.x;
  row_ = value.y;
  return S_OK;
}

// Writes the whole table as content of the start object, which the grid shares, not of the node
// that was moved. A table that cannot be saved leaves the stored content untouched.
HRESULT CZDgmFlowChartNode::StoreTable() {
  ComPtr<IStream> stream;
  HRESULT hr = state_->table->Save(stream.Out());
  if (FAILED(hr)) return hr;
  if (!stream) return E_FAIL;
  ComPtr<IZWorkspace> workspace;
  hr = node_body::WorkspaceOf(content_.Get(), &workspace);
  if (FAILED(hr)) return hr;
  return WriteContentStream(workspace.Get(), state_->start_object.Get(), stream.Get());
}

}  // namespace zelvo::zdiagram
