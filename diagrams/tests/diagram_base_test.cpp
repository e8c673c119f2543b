// The diagram base over the stand-in server: creation, events from the workspace, closing and
// its veto, reloading, cloning, locks, names, visions and layout values.
#include "zdiagram_test_support.h"

namespace zdiagram_test {
namespace {

using zelvo::zdiagram::ZDGM_E_WORKSPACE_IN_USE;

// Fixture for what a diagram type gets from its base, seen through TestDiagram. The tests watch
// the events a Listener heard (6 after a flush, 5 on a close), the number of root builds and the
// calls the server logged.
class DiagramBaseTest : public DiagramTest {
 protected:
  /// The types the server was asked for with ReadDiagram, in order.
  std::vector<std::string> DiagramsRead() {
    std::vector<std::string> names;
    for (const auto& call : server_.Calls()) {
      if (call.action == "ReadDiagram") names.push_back(call.Text("Diagram"));
    }
    return names;
  }
};

TEST_F(DiagramBaseTest, CreationFiresOneFlushAndWorkspaceFlushesReachListeners) {
  ComPtr<Listener> listener;
  // The listener is attached before CreateFromObject, so it hears the event that creation fires. A
  // Heard pairs the event's id with its UpdateLink flag.
  ComPtr<TestDiagram> diagram = NewDiagram(&listener);
  ASSERT_HR(S_OK, diagram->CreateFromObject(Get("pr.pedidos").Get(), nullptr, nullptr));
  EXPECT_EQ((std::vector<Heard>{{6, false}}), listener->heard_);

  // The first root is held to the end of the test. If it were released, the new root could be
  // allocated at the same address and the comparison of the two pointers would mean nothing.
  ComPtr<IZDgmObject> first_root;
  ASSERT_HR(S_OK, diagram->get_Root(first_root.Out()));
  ComPtr<IZDgmObject> again;
  ASSERT_HR(S_OK, diagram->get_Root(again.Out()));
  EXPECT_EQ(first_root.Get(), again.Get());

  // A flushed change of one of its objects reaches the listener with the workspace's
  // UpdateLink, and the root is built anew.
  listener->heard_.clear();
  // Listens on the workspace itself, to learn which UpdateLink it sent. The test compares the
  // diagram's event with that and does not fix a value.
  ComPtr<Listener> workspace_listener = Listen(ws_.Get());
  ASSERT_HR(S_OK, Edit(Get("ac.registrar").Get())->SetName(Bstr(u"Registrar el pedido").Get()));
  ASSERT_HR(S_OK, ws_->Flush());
  ASSERT_EQ(1u, listener->heard_.size());
  EXPECT_EQ(6, listener->heard_[0].id);
  bool workspace_link = false;
  for (const Heard& heard : workspace_listener->heard_) {
    if (heard.id == 6) workspace_link = heard.update_link;
  }
  EXPECT_EQ(workspace_link, listener->heard_[0].update_link);
  ComPtr<IZDgmObject> new_root;
  ASSERT_HR(S_OK, diagram->get_Root(new_root.Out()));
  EXPECT_NE(first_root.Get(), new_root.Get());
  // One build served both calls of get_Root before the flush, and the flush caused the second. The
  // root is kept between changes, not built for each caller.
  EXPECT_EQ(2, diagram->root_builds);

  // A flush that changes nothing of the diagram's objects passes it by.
  listener->heard_.clear();
  ASSERT_HR(S_OK, ws_->Flush());
  EXPECT_TRUE(listener->heard_.empty());
  EXPECT_EQ(2, diagram->root_builds);
}

TEST_F(DiagramBaseTest, WorkspaceCloseEmptiesTheDiagramUnlessAListenerVetoes) {
  for (const bool veto : {false, true}) {
    SCOPED_TRACE(veto ? "vetoed" : "not vetoed");
    ComPtr<IZWorkspace> ws;
    // Each round closes a workspace of its own, so the fixture's ws_ stays open and the second
    // round does not start from a closed one.
    ASSERT_HR(S_OK, knowledge_base_->CreateWorkspace(nullptr, 0, nullptr, ws.Out()));
    ComPtr<TestDiagram> diagram;
    ASSERT_HR(S_OK, TestDiagram::Create(&diagram));
    ASSERT_HR(S_OK, diagram->putref_Workspace(ws.Get()));
    ComPtr<Listener> listener = Listen(diagram.Get());
    listener->veto_close = veto;
    ComPtr<IZObject> start;
    ASSERT_HR(S_OK, ws->GetCachedObject(SampleId("pr.pedidos"), start.Out()));
    ASSERT_HR(S_OK, diagram->CreateFromObject(start.Get(), nullptr, nullptr));
    // The result of Close is left unchecked, and the state of the diagram afterwards is what
    // counts. Event 5 is heard in both rounds, since a listener can only veto a close it is told
    // of.
    ws->Close();
    EXPECT_EQ(5, listener->heard_.back().id);
    Bstr open;
    // After a veto the diagram keeps its content and still answers its type name, although the
    // workspace was told to close. Without one it is as empty as a new diagram and has let go of
    // the workspace.
    if (veto) {
      EXPECT_HR(S_OK, diagram->get_Open(open.Out()));
      EXPECT_EQ("ZDgmFlowChart", Utf8(open.Get()));
    } else {
      EXPECT_HR(ZIO_E_NOT_BOUND, diagram->get_Open(open.Out()));
      ComPtr<IZWorkspace> none;
      EXPECT_HR(S_OK, diagram->get_Workspace(none.Out()));
      EXPECT_FALSE(none);
    }
  }
}

TEST_F(DiagramBaseTest, LastReleaseWithAVetoingListenerLeavesNothingBehind) {
  ComPtr<Listener> listener;
  ComPtr<TestDiagram> diagram = NewDiagram(&listener);
  listener->veto_close = true;
  ASSERT_HR(S_OK, diagram->CreateFromObject(Get("pr.pedidos").Get(), nullptr, nullptr));
  // This reference keeps the content alive after its diagram is gone, so the workspace's later
  // flush and close can still reach it.
  ComPtr<IZDgmSourcePrivate> content(diagram->content());
  diagram.Reset();
  // The listener heard no Close: the final release takes no veto.
  EXPECT_EQ((std::vector<Heard>{{6, false}}), listener->heard_);
  ASSERT_HR(S_OK, Edit(Get("ac.registrar").Get())->SetName(Bstr(u"Registrar").Get()));
  EXPECT_HR(S_OK, ws_->Flush());
  EXPECT_HR(S_OK, ws_->Close());
  content.Reset();
  // The one event is the flush of the creation. Anything the orphaned content passed on to the old
  // listener would make it two or more.
  EXPECT_EQ(1u, listener->heard_.size());
}

TEST_F(DiagramBaseTest, ReLoadAsksPastTheCacheOnce) {
  ComPtr<Listener> listener;
  ComPtr<TestDiagram> diagram = NewDiagram(&listener);
  ComPtr<IZObject> start = Get("pr.pedidos");
  // Nothing has been created yet, so there is no start object to load again.
  EXPECT_HR(ZIO_E_NOT_BOUND, diagram->ReLoad());
  ASSERT_HR(S_OK, diagram->CreateFromObject(start.Get(), nullptr, nullptr));
  // The reload asks the server for the type name with "_reload" appended. The creation after it
  // asks with the plain name again, which shows that the suffix lasts for one request only.
  ASSERT_HR(S_OK, diagram->ReLoad());
  ASSERT_HR(S_OK, diagram->CreateFromObject(start.Get(), nullptr, nullptr));
  EXPECT_EQ((std::vector<std::string>{"ZDgmFlowChart", "ZDgmFlowChart_reload", "ZDgmFlowChart"}),
            DiagramsRead());
  // Every creation ends with one Flush; the name given to the content never has the suffix.
  EXPECT_EQ(3u, listener->heard_.size());
  Bstr open;
  ASSERT_HR(S_OK, diagram->get_Open(open.Out()));
  EXPECT_EQ("ZDgmFlowChart", Utf8(open.Get()));
}

TEST_F(DiagramBaseTest, WorkspaceIsFixedWhileTheDiagramHasContent) {
  ComPtr<TestDiagram> diagram = NewDiagram();
  ASSERT_HR(S_OK, diagram->CreateFromObject(Get("pr.pedidos").Get(), nullptr, nullptr));
  ComPtr<IZWorkspace> other;
  ASSERT_HR(S_OK, knowledge_base_->CreateWorkspace(nullptr, 0, nullptr, other.Out()));
  // Clears the error information of this thread, so that GetErrorInfo below could only find what
  // putref_Workspace left. The refusal is reported by its code alone, with no error object.
  SetErrorInfo(0, nullptr);
  EXPECT_HR(ZDGM_E_WORKSPACE_IN_USE, diagram->putref_Workspace(other.Get()));
  ComPtr<IErrorInfo> info;
  EXPECT_NE(S_OK, GetErrorInfo(0, info.Out()));
  ComPtr<IZWorkspace> kept;
  ASSERT_HR(S_OK, diagram->get_Workspace(kept.Out()));
  EXPECT_TRUE(IsSameObject(kept.Get(), ws_.Get()));

  // Closing releases the content, and with it the hold on the workspace. The same call that was
  // refused above then succeeds.
  EXPECT_HR(S_OK, diagram->Close());
  EXPECT_HR(S_OK, diagram->putref_Workspace(other.Get()));
  // Close on an empty diagram does nothing.
  ComPtr<Listener> listener = Listen(diagram.Get());
  EXPECT_HR(S_OK, diagram->Close());
  EXPECT_TRUE(listener->heard_.empty());
}

TEST_F(DiagramBaseTest, CloneSharesTheContentsButAnswersNeitherVisionNorLayout) {
  ComPtr<TestDiagram> diagram = NewDiagram();
  diagram->EnableVision();
  diagram->EnableLayout();
  ComPtr<IZDiagram> none;
  // There is no content to share before the creation, so Clone is refused like the other calls on
  // an empty diagram.
  EXPECT_HR(ZIO_E_NOT_BOUND, diagram->Clone(none.Out()));
  ASSERT_HR(S_OK, diagram->CreateFromObject(Get("pr.pedidos").Get(), nullptr, nullptr));
  ComPtr<IZVision> vision;
  // The original answers IZVision because EnableVision was called on it. That is a setting of the
  // one diagram, and the clone below does not take it over.
  EXPECT_HR(S_OK, diagram->QueryInterface(IidOf<IZVision>(), vision.OutVoid()));
  ComPtr<IZDiagram> clone;
  ASSERT_HR(S_OK, diagram->Clone(clone.Out()));
  ComPtr<IZVision> clone_vision;
  ComPtr<IZDiagramLayout> clone_layout;
  EXPECT_HR(E_NOINTERFACE, clone->QueryInterface(IidOf<IZVision>(), clone_vision.OutVoid()));
  EXPECT_HR(E_NOINTERFACE, clone->QueryInterface(IidOf<IZDiagramLayout>(), clone_layout.OutVoid()));
  Bstr open, name;
  EXPECT_HR(S_OK, clone->get_Open(open.Out()));
  EXPECT_EQ("ZDgmFlowChart", Utf8(open.Get()));
  EXPECT_HR(S_OK, clone->get_Name(name.Out()));
  EXPECT_EQ("Gestión de Pedidos", Utf8(name.Get()));

  // The clone hears the workspace through its own content.
  ComPtr<Listener> listener = Listen(clone.Get());
  ASSERT_HR(S_OK, Edit(Get("ac.registrar").Get())->SetName(Bstr(u"Registrar").Get()));
  ASSERT_HR(S_OK, ws_->Flush());
  ASSERT_EQ(1u, listener->heard_.size());
  EXPECT_EQ(6, listener->heard_[0].id);
}

TEST_F(DiagramBaseTest, TwoDiagramsLockTheSameObject) {
  ComPtr<TestDiagram> first = NewDiagram();
  ComPtr<TestDiagram> second = NewDiagram();
  LONG token = 0, timeout = 0;
  // The lock is taken on the object the diagram was created from, so there is nothing to lock
  // before that.
  EXPECT_HR(ZIO_E_NOT_BOUND, first->DiagramLock(0, &token, &timeout));
  ASSERT_HR(S_OK, first->CreateFromObject(Get("pr.pedidos").Get(), nullptr, nullptr));
  ASSERT_HR(S_OK, second->CreateFromObject(Get("pr.pedidos").Get(), nullptr, nullptr));
  ASSERT_HR(S_OK, first->DiagramLock(0, &token, &timeout));
  EXPECT_NE(0, token);
  EXPECT_GT(timeout, 0);
  LONG second_token = 0, second_timeout = 0;
  // Whether the server grants a second lock is left open. The test requires only that the request
  // is sent, and unlocks the second diagram just when it got its lock.
  const HRESULT second_hr = second->DiagramLock(0, &second_token, &second_timeout);
  const size_t locks = CallsOf(server_, "ObjectLock");
  EXPECT_EQ(2u, locks);
  if (SUCCEEDED(second_hr)) {
    EXPECT_HR(S_OK, second->DiagramUnlock(second_token));
  }
  EXPECT_HR(S_OK, first->DiagramUnlock(token));
  // SUCCEEDED counts as 0 or 1 here: one unlock call if the second lock was refused, two if it was
  // granted.
  EXPECT_EQ(1u + SUCCEEDED(second_hr), CallsOf(server_, "ObjectUnlock"));
}

TEST_F(DiagramBaseTest, RefusingLockBody) {
  ComPtr<TestDiagram> diagram = NewDiagram();
  diagram->locking = false;
  struct Case {
    const char* name;
    bool token, timeout;
    HRESULT expected;
  };
  const Case kCases[] = {
      {"both", true, true, E_FAIL},
      {"no token", false, true, E_INVALIDARG},
      {"no time-out", true, false, E_INVALIDARG},
      {"neither", false, false, E_INVALIDARG},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // 7 and 9 are marks to tell "untouched" from "set to zero". With both pointers the refusal
    // zeroes both outputs; with one missing the other keeps its mark. In the case "no token" the
    // token compares 0 with 0 and the time-out is still 9.
    LONG token = 7, timeout = 9;
    EXPECT_HR(c.expected,
              diagram->DiagramLock(3, c.token ? &token : nullptr, c.timeout ? &timeout : nullptr));
    EXPECT_EQ(c.expected == E_FAIL || !c.token ? 0 : 7, c.token ? token : 0);
    EXPECT_EQ(c.expected == E_FAIL || !c.timeout ? 0 : 9, c.timeout ? timeout : 0);
  }
  EXPECT_HR(E_FAIL, diagram->DiagramUnlock(5));
  // The refusal is made in the diagram itself, before any request goes out.
  EXPECT_EQ(0u, CallsOf(server_, "ObjectLock"));
}

TEST_F(DiagramBaseTest, AbortDropsPendingChangesAndRebuilds) {
  ComPtr<Listener> listener;
  ComPtr<TestDiagram> diagram = NewDiagram(&listener);
  ASSERT_HR(S_OK, diagram->CreateFromObject(Get("pr.pedidos").Get(), nullptr, nullptr));
  ComPtr<IZDgmObject> root;
  ASSERT_HR(S_OK, diagram->get_Root(root.Out()));
  // Drops the event of the creation, so that the one expected below can only come from Abort.
  listener->heard_.clear();
  ASSERT_HR(S_OK, Edit(Get("ac.registrar").Get())->SetName(Bstr(u"Otro nombre").Get()));
  EXPECT_HR(S_OK, diagram->Abort());
  EXPECT_EQ((std::vector<Heard>{{6, false}}), listener->heard_);
  // A flush after the abort shows that the new name was dropped, not just delayed. The record is
  // then read from the server's store, which the workspace's cache cannot colour.
  EXPECT_HR(S_OK, diagram->Flush());
  auto record = server_.Find(SampleId("ac.registrar"), zelvo::kbserver::kAdminStateId);
  ASSERT_TRUE(record);
  EXPECT_EQ("Registrar pedido", record->Utf8(ZPart::kName));
  ComPtr<IZDgmObject> new_root;
  ASSERT_HR(S_OK, diagram->get_Root(new_root.Out()));
  EXPECT_NE(root.Get(), new_root.Get());
}

TEST_F(DiagramBaseTest, EmptyDiagramAnswers) {
  ComPtr<TestDiagram> diagram;
  // Created without NewDiagram, so it has neither workspace nor content.
  ASSERT_HR(S_OK, TestDiagram::Create(&diagram));
  Bstr text;
  EXPECT_HR(ZIO_E_NOT_BOUND, diagram->get_Open(text.Out()));
  EXPECT_HR(ZIO_E_NOT_BOUND, diagram->Flush());
  EXPECT_HR(ZIO_E_NOT_BOUND, diagram->Abort());
  // Unlike the calls above, get_State does not refuse: it succeeds and answers a null string.
  EXPECT_HR(S_OK, diagram->get_State(text.Out()));
  EXPECT_FALSE(text.Get());
  ComPtr<IZDgmObject> root;
  // Cleared for the same reason as in the workspace test, but with the opposite result: get_Root
  // does leave an error object beside its code.
  SetErrorInfo(0, nullptr);
  EXPECT_HR(ZIO_E_NOT_BOUND, diagram->get_Root(root.Out()));
  ComPtr<IErrorInfo> info;
  EXPECT_HR(S_OK, GetErrorInfo(0, info.Out()));
  EXPECT_HR(E_INVALIDARG, diagram->CreateFromObject(nullptr, nullptr, nullptr));
  CLSID clsid{};
  ComPtr<IPersist> persist;
  ASSERT_HR(S_OK, diagram->QueryInterface(IidOf<IPersist>(), persist.OutVoid()));
  EXPECT_HR(S_OK, persist->GetClassID(&clsid));
  EXPECT_EQ(TestDiagram::kClassId, clsid);
  ComPtr<IUnknown> marshal;
  // IMarshal and IPersist are answered even without content, while IZVision depends on
  // EnableVision, which was not called here.
  EXPECT_HR(S_OK, diagram->QueryInterface(IidOf<IMarshal>(), marshal.OutVoid()));
  ComPtr<IZVision> vision;
  EXPECT_HR(E_NOINTERFACE, diagram->QueryInterface(IidOf<IZVision>(), vision.OutVoid()));
}

TEST_F(DiagramBaseTest, OpenIsNullForATypeThatPassesNoName) {
  ComPtr<TestDiagram> diagram = NewDiagram();
  // A null string with S_OK means "has content but no name", which callers can tell from the
  // ZIO_E_NOT_BOUND of an empty diagram. The request to the server still carries the type name.
  diagram->pass_type_name = false;
  ASSERT_HR(S_OK, diagram->CreateFromObject(Get("pr.pedidos").Get(), nullptr, nullptr));
  Bstr open;
  EXPECT_HR(S_OK, diagram->get_Open(open.Out()));
  EXPECT_FALSE(open.Get());
  EXPECT_EQ((std::vector<std::string>{"ZDgmFlowChart"}), DiagramsRead());
}

TEST_F(DiagramBaseTest, NameFollowsTheVision) {
  ComPtr<TestDiagram> diagram = NewDiagram();
  diagram->EnableVision();
  ASSERT_HR(S_OK, diagram->CreateFromObject(Get("pr.pedidos").Get(), nullptr, nullptr));
  Bstr name;
  ASSERT_HR(S_OK, diagram->get_Name(name.Out()));
  EXPECT_EQ("Gestión de Pedidos", Utf8(name.Get()));

  // A vision of another owner changes nothing.
  ComPtr<IZObject> other_owner_vision = Get("vis.pedidos.stock");
  ComPtr<TestDiagram> other = NewDiagram();
  other->EnableVision();
  ASSERT_HR(S_OK, other->CreateFromObject(Get("pr.facturacion").Get(), nullptr, nullptr));
  // The call succeeds although the vision belongs to pr.pedidos and is not taken. A caller learns
  // that only by asking get_Vision afterwards.
  EXPECT_HR(S_OK, other->putref_Vision(other_owner_vision.Get()));
  ComPtr<IZObject> none;
  EXPECT_HR(S_OK, other->get_Vision(none.Out()));
  EXPECT_FALSE(none);

  ASSERT_HR(S_OK, diagram->putref_Vision(Get("vis.pedidos.stock").Get()));
  ComPtr<IZObject> vision;
  ASSERT_HR(S_OK, diagram->get_Vision(vision.Out()));
  EXPECT_EQ("Control de stock", NameOf(vision.Get()));
  // The root's text is the owner's name, so the name is the vision's own display name.
  Bstr vision_name;
  ASSERT_HR(S_OK, vision->GetName(1, ZDISPNAME_NORMAL, vision_name.Out()));
  name = Bstr();
  ASSERT_HR(S_OK, diagram->get_Name(name.Out()));
  EXPECT_EQ(Utf8(vision_name.Get()), Utf8(name.Get()));

  // The vision outlives a reload.
  ASSERT_HR(S_OK, diagram->ReLoad());
  vision.Reset();
  ASSERT_HR(S_OK, diagram->get_Vision(vision.Out()));
  EXPECT_EQ("Control de stock", NameOf(vision.Get()));

  ComPtr<IZObjects> children;
  ASSERT_HR(S_OK, diagram->GetVisionChildren(Get("vis.pedidos").Get(), children.Out()));
  LONG count = 0;
  ASSERT_HR(S_OK, children->get_Count(&count));
  EXPECT_EQ(1, count);
}

TEST_F(DiagramBaseTest, LayoutValuesLiveInTheUserObjectsProperties) {
  ComPtr<TestDiagram> diagram = NewDiagram();
  ASSERT_HR(S_OK, diagram->CreateFromObject(Get("pr.pedidos").Get(), nullptr, nullptr));
  VARIANT_BOOL value = VARIANT_TRUE;
  // Until EnableLayout is called, both the getter and the setter refuse.
  EXPECT_HR(E_UNEXPECTED, diagram->get_ShowGrid(&value));
  EXPECT_HR(E_UNEXPECTED, diagram->put_ShowGrid(VARIANT_TRUE));
  diagram->EnableLayout();
  // Enabled now, but no value is stored yet, so the getter still fails. The test does not fix the
  // code.
  EXPECT_TRUE(FAILED(diagram->get_ShowGrid(&value)));

  // Pointers to members let one loop run each pair of setter and getter against the property it
  // should write.
  struct Case {
    HRESULT (STDMETHODCALLTYPE IZDiagramLayout::*put)(VARIANT_BOOL);
    HRESULT (STDMETHODCALLTYPE IZDiagramLayout::*get)(VARIANT_BOOL*);
    const char* property;
  };
  const Case kCases[] = {
      {&IZDiagramLayout::put_ShowGrid, &IZDiagramLayout::get_ShowGrid, "ShowGrid"},
      {&IZDiagramLayout::put_HorizontalGrid, &IZDiagramLayout::get_HorizontalGrid, "HorizontalGrid"},
      {&IZDiagramLayout::put_VerticalGrid, &IZDiagramLayout::get_VerticalGrid, "VerticalGrid"},
      {&IZDiagramLayout::put_FillFirstColumn, &IZDiagramLayout::get_FillFirstColumn, "FillFirstColumn"},
      {&IZDiagramLayout::put_FillFirstRow, &IZDiagramLayout::get_FillFirstRow, "FillFirstRow"},
  };
  ComPtr<IZDiagramLayout> layout;
  ASSERT_HR(S_OK, diagram->QueryInterface(IidOf<IZDiagramLayout>(), layout.OutVoid()));
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.property);
    // The parentheses are needed, because a call binds more tightly than ->*.
    ASSERT_HR(S_OK, (layout.Get()->*c.put)(VARIANT_TRUE));
    ASSERT_HR(S_OK, ws_->Flush());
    // Set to the opposite first, so that VARIANT_TRUE can only come from the getter.
    value = VARIANT_FALSE;
    EXPECT_HR(S_OK, (layout.Get()->*c.get)(&value));
    EXPECT_EQ(VARIANT_TRUE, value);
    auto record = server_.Find(SampleId("pr.pedidos"), zelvo::kbserver::kAdminStateId);
    ASSERT_TRUE(record);
    // The property's name starts with the diagram type, as in ZDgmFlowChart/Layout/ShowGrid, and
    // is looked for on the start object's record.
    EXPECT_NE(std::string::npos,
              record->Part(ZPart::kProperties).find(std::string("ZDgmFlowChart/Layout/") + c.property));
  }
}

}  // namespace
}  // namespace zdiagram_test
