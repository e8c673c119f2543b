// The nodes of an Activity diagram, each standing on one element of the activity document:
// the root ("Root", the activity itself), paragraphs ("p"), invoked objects ("ZObject", over
// the ".rinvoke" relation) and flows ("ZFlow", over the flow object). Node operations change
// the document and store it at once as the activity's content; the tree itself is rebuilt from
// the stored document the next time the diagram's root is asked for.
#pragma once

#include "diagrams/src/activity_elements.h"
#include "diagrams/src/dgm_node.h"
#include "diagrams/src/flow_nodes.h"

/// How the nodes of one activity tree find each other's elements.
struct IZDgmElementNode : IUnknown {
  /// The node's element in the activity document (with a reference).
  virtual HRESULT STDMETHODCALLTYPE GetElement(IXMLDOMNode** element) = 0;
};
ZELVO_IID(IZDgmElementNode, "3F1C2A7E-5B84-4D0F-9E61-7A2C4B8D1E53");

namespace zelvo::zdiagram {

/// What the four element-bound classes share: the element and the activity, keys, hidden
/// levels by key, fragments, Collapsed and Beside, and the node operations that change the
/// document.
template <class T, class... Extra>
class ActivityElementNode : public CZDgmNode<T, IZDgmElementNode, Extra...> {
  using NodeBase = CZDgmNode<T, IZDgmElementNode, Extra...>;

 public:
  /// Gives the node its element and the activity whose document it is.
  void Bind(IXMLDOMNode* element, IZObject* activity) {
    element_ = ComPtr<IXMLDOMNode>(element);
    activity_ = ComPtr<IZObject>(activity);
  }
  /// Builds the node's children from the items of its list, depth levels below the root.
  [[nodiscard]] HRESULT BuildChildren(IZObjects* objects, int depth);

  HRESULT STDMETHODCALLTYPE GetElement(IXMLDOMNode** element) override {
    if (!element) return E_POINTER;
    *element = nullptr;
    return element_.CopyTo(element);
  }

  // IZDgmObject
  HRESULT STDMETHODCALLTYPE get_Key(BSTR* value) override { return GetKey(element_.Get(), value); }
  HRESULT STDMETHODCALLTYPE get_HiddenLevel(SHORT* value) override {
    return HiddenLevelByKey(this->object_.Get(), value);
  }
  HRESULT STDMETHODCALLTYPE get_xml(BSTR* value) override { return FragmentXml(element_.Get(), value); }

  // IZHierarchicalInfo, answered by the paragraph, object and flow nodes
  HRESULT STDMETHODCALLTYPE get_Collapsed(VARIANT_BOOL* value) {
    return GetBoolAttribute(element_.Get(), u"Collapsed", value);
  }
  HRESULT STDMETHODCALLTYPE put_Collapsed(VARIANT_BOOL value) { return SetBool(u"Collapsed", value); }
  HRESULT STDMETHODCALLTYPE get_Beside(VARIANT_BOOL* value) {
    return GetBoolAttribute(element_.Get(), u"Beside", value);
  }
  HRESULT STDMETHODCALLTYPE put_Beside(VARIANT_BOOL value) { return SetBool(u"Beside", value); }

  // IZDgmNode
  HRESULT STDMETHODCALLTYPE CreateObject(PZPERSIST record, IZDgmObject* position, LONG where) override;
  HRESULT STDMETHODCALLTYPE InsertObjects(IZDgmObjects* objects, IZDgmObject* position, LONG where) override;
  HRESULT STDMETHODCALLTYPE MoveObjects(IZDgmObjects* objects, IZDgmObject* position, LONG where) override;
  HRESULT STDMETHODCALLTYPE SortObjects(IZDgmObjects* objects, LONG where) override;
  HRESULT STDMETHODCALLTYPE DeleteObject() override;
  HRESULT STDMETHODCALLTYPE RestoreObject() override;
  HRESULT STDMETHODCALLTYPE GetChildClasses(IZObjects** value) override {
    if (!value) return E_POINTER;
    *value = nullptr;
    if (!this->content_) return node_body::NotBound();
    return this->content_->GetChildClasses(activity_.Get(), value);
  }
  HRESULT STDMETHODCALLTYPE GetRelationClasses(IZObjects** value) override {
    if (value) *value = nullptr;
    return E_UNEXPECTED;
  }

 protected:
  /// Stores the whole document as the activity's content through the workspace.
  [[nodiscard]] HRESULT SaveDocument();
  /// The content's hidden level for object (may be null) and the element's key.
  HRESULT HiddenLevelByKey(IZObject* object, SHORT* value);
  /// The object RemoveElement and RestoreElement are told about (the flow node tells none).
  virtual IZObject* ElementObject() { return this->object_.Get(); }
  /// Places a new item element (name, text, and the identifier of object as "nid" when given)
  /// in this node's list at position.
  [[nodiscard]] HRESULT CreateElement(std::u16string_view text, const char16_t* name, IZObject* object,
                                      IXMLDOMNode* position, bool before, ComPtr<IXMLDOMNode>* made);
  /// Places element (with its list) in this node's list at position and stores the document.
  [[nodiscard]] HRESULT InsertElement(IXMLDOMNode* element, IZObject* object, IXMLDOMNode* position,
                                      bool before);

  ComPtr<IXMLDOMNode> element_;
  ComPtr<IZObject> activity_;

 private:
  HRESULT SetBool(const char16_t* name, VARIANT_BOOL value) {
    HRESULT hr = SetBoolAttribute(element_.Get(), name, value);
    if (FAILED(hr)) return hr;
    return SaveDocument();
  }
  /// Whether element stands at or below the item element of item (its list included).
  bool Contains(IXMLDOMNode* item, IXMLDOMNode* element);
};

/// A paragraph: its text is the element's text.
class CZDgmTextNode final : public ActivityElementNode<CZDgmTextNode, IZHierarchicalInfo> {
 public:
  HRESULT STDMETHODCALLTYPE get_Text(BSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_Text(BSTR value) override;
  HRESULT STDMETHODCALLTYPE get_Id(BSTR* value) override { return Fail(value); }
  HRESULT STDMETHODCALLTYPE get_UserObject(IZObject** value) override {
    if (!value) return E_POINTER;
    *value = nullptr;
    return E_FAIL;
  }
  HRESULT STDMETHODCALLTYPE get_ProjectLevel(SHORT* value) override {
    if (!value) return E_POINTER;
    *value = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ObjectInfo(IZDgmObjectInfo** value) override {
    if (value) *value = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_Multiline(VARIANT_BOOL* value) override {
    if (!value) return E_POINTER;
    *value = VARIANT_TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ReadOnly(VARIANT_BOOL* value) override { return False(value); }
  HRESULT STDMETHODCALLTYPE get_Open(BSTR* value) override { return NotImplemented(value); }
  HRESULT STDMETHODCALLTYPE get_Description(BSTR* value) override { return NotImplemented(value); }

 private:
  static HRESULT Fail(BSTR* value) {
    if (!value) return E_POINTER;
    *value = nullptr;
    return E_FAIL;
  }
  static HRESULT NotImplemented(BSTR* value) {
    if (value) *value = nullptr;
    return E_NOTIMPL;
  }
};

/// An invoked object: Object is the ".rinvoke" relation, the UserObject its child.
class CZDgmActivityObjectNode final
    : public ActivityElementNode<CZDgmActivityObjectNode, IZHierarchicalInfo> {
 public:
  HRESULT STDMETHODCALLTYPE get_UserObject(IZObject** value) override;
};

/// A flow item: Object is the flow object; its ends are end nodes over the connection's
/// parent and child, and its format says whether it leaves (2) or enters (1) the activity.
class CZDgmActivityFlowNode final
    : public FlowPartImpl<CZDgmActivityFlowNode,
                          ActivityElementNode<CZDgmActivityFlowNode, IZDgmFlow, IZHierarchicalInfo>> {
 public:
  static constexpr bool kWritesLineStyle = false;

  /// Sets up the flow part over Object: ends, format, drawing attributes and component.
  void InitActivityFlow();

  HRESULT STDMETHODCALLTYPE get_Text(BSTR* value) override { return FlowText(value); }
  HRESULT STDMETHODCALLTYPE get_Id(BSTR* value) override {
    if (!value) return E_POINTER;
    *value = nullptr;
    if (!object_) return E_FAIL;
    return object_->GetString(ZMASK_ID, value);
  }
  HRESULT STDMETHODCALLTYPE get_UserObject(IZObject** value) override {
    if (!value) return E_POINTER;
    *value = nullptr;
    return flow_object_.CopyTo(value);
  }
  HRESULT STDMETHODCALLTYPE get_HiddenLevel(SHORT* value) override;

 protected:
  IZObject* ElementObject() override { return nullptr; }
};

/// The activity itself over "Root". It owns the document and lists the activity's flows.
class CZDgmActivityRootNode final : public ActivityElementNode<CZDgmActivityRootNode, IZDgmFlows> {
 public:
  /// Builds the tree of start's activity document: a new document when it has no content;
  /// content that is not an activity document raises 0xC1000025.
  [[nodiscard]] static HRESULT Build(IZObject* start, IZDgmSourcePrivate* content, ComPtr<IZDgmObject>* root);

  HRESULT STDMETHODCALLTYPE get_UserObject(IZObject** value) override {
    if (!value) return E_POINTER;
    *value = nullptr;
    return object_.CopyTo(value);
  }
  HRESULT STDMETHODCALLTYPE get_Open(BSTR* value) override {
    if (!value) return E_POINTER;
    *value = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SortObjects(IZDgmObjects*, LONG) override { return E_UNEXPECTED; }
  /// The root stands for the activity's whole document: removing "Root" would leave content no
  /// tree can be built from again.
  HRESULT STDMETHODCALLTYPE DeleteObject() override { return E_UNEXPECTED; }

  // IZDgmFlows
  HRESULT STDMETHODCALLTYPE get_HasComponent(VARIANT_BOOL* value) override {
    if (!value) return E_POINTER;
    *value = VARIANT_TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_InnerFlows(IZDgmObjects** value) override {
    return ListInnerFlows(AsDgmObject(), object_.Get(), content_.Get(), value);
  }
  HRESULT STDMETHODCALLTYPE get_OuterFlows(IZDgmObjects** value) override {
    return ListOuterFlows(AsDgmObject(), object_.Get(), content_.Get(), value);
  }
  HRESULT STDMETHODCALLTYPE CreateInnerFlow(IZDgmObject* component, IZDgmObject* source) override {
    return CreateFlow(content_.Get(), component, source, AsDgmObject());
  }
  HRESULT STDMETHODCALLTYPE CreateOuterFlow(IZDgmObject* component, IZDgmObject* target) override {
    return CreateFlow(content_.Get(), component, AsDgmObject(), target);
  }

 private:
  ComPtr<IXMLDOMDocument2> document_;
};

}  // namespace zelvo::zdiagram
