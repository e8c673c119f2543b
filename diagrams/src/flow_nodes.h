// Flows. A flow connection (".rflw") runs from a source object (its parent) to a target object
// (its child); each flow (".flw") below a connection carries a component (its child). Diagrams
// whose flows carry no component use the connection itself as the flow. Lookups compare
// classes exactly: objects of classes derived from ".rflw" or ".flw" are no flows here.
//
// CZDgmFlowNode stands for one flow with its two end nodes and its component node; the
// "ZFlow" items of an activity document share its flow part.
#pragma once

#include <vector>

#include "diagrams/src/dgm_node.h"
#include "diagrams/src/flow_document.h"

namespace zelvo::zdiagram {

/// What the nodes of a flow (the flow, its ends, its component) share: no place in a tree, and
/// no objects inserted or sorted under them.
template <class T, class... Extra>
class FlowMemberNode : public CZDgmNode<T, Extra...> {
 public:
  static constexpr bool kBrowser = false;
  static constexpr bool kMakeChildren = false;

  HRESULT STDMETHODCALLTYPE InsertObjects(IZDgmObjects*, IZDgmObject*, LONG) override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE SortObjects(IZDgmObjects*, LONG) override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE GetChildClasses(IZObjects** value) override { return Refuse(value); }
  HRESULT STDMETHODCALLTYPE GetRelationClasses(IZObjects** value) override { return Refuse(value); }

 private:
  static HRESULT Refuse(IZObjects** value) {
    if (value) *value = nullptr;
    return E_UNEXPECTED;
  }
};

/// The node at a component of a flow: the flow's child, its text followed by the flow's
/// legend in parentheses.
class CZDgmFlowComponentNode final : public FlowMemberNode<CZDgmFlowComponentNode> {
 public:
  /// E_FAIL (and no node) when flow_object's class does not derive from ".flw".
  [[nodiscard]] static HRESULT Make(IZObject* flow_object, IZObject* object, IZDgmSourcePrivate* content,
                                    BSTR legend, ComPtr<IZDgmObject>* node);

  HRESULT STDMETHODCALLTYPE get_Text(BSTR* value) override;
  HRESULT STDMETHODCALLTYPE get_Key(BSTR* value) override;
  HRESULT STDMETHODCALLTYPE get_UserObject(IZObject** value) override;

 private:
  ComPtr<IZObject> user_object_;
  std::u16string suffix_;
};

/// The node at one end of a flow: its UserObject is the object there.
class CZDgmFlowEndNode final : public FlowMemberNode<CZDgmFlowEndNode> {
 public:
  HRESULT STDMETHODCALLTYPE get_Key(BSTR* value) override;
  HRESULT STDMETHODCALLTYPE get_UserObject(IZObject** value) override;

 private:
  friend HRESULT InitFlowEndNode(IZObject*, IZObject*, IZDgmSourcePrivate*, IZObject*, ComPtr<IZDgmObject>*);
  ComPtr<IZObject> end_object_;
  ComPtr<IZObject> key_object_;
};

/// What both flow classes hold and answer through IZDgmFlow: the flow object, its drawing
/// attributes, its ends, its component and its format. Base is the node base of T with
/// IZDgmFlow among its interfaces. T says with kWritesLineStyle whether the line style setters
/// store anything.
template <class T, class Base>
class FlowPartImpl : public Base {
 public:
  /// Reads the drawing attributes of flow_object and, when it is a flow (".flw" or derived),
  /// builds the component node over its child with the legend as suffix. A document that
  /// cannot be read leaves the flow without attributes and component.
  void InitFlowPart(IZObject* flow_object, IZDgmSourcePrivate* content);
  /// The flow text: the component's text, "From" and the source's text, "To" and the target's.
  [[nodiscard]] HRESULT FlowText(BSTR* value);
  /// Forgets an end that is going away (an end that is not owned).
  void DetachEnd(IZDgmObject* end) {
    if (source_ == end) SetSource(nullptr);
    if (target_ == end) SetTarget(nullptr);
  }
  void SetSource(IZDgmObject* source) { SetEnd(&source_, source); }
  void SetTarget(IZDgmObject* target) { SetEnd(&target_, target); }
  void SetFormat(ZDgmFlowFormat format) { format_ = format; }
  IZObject* FlowObject() { return flow_object_.Get(); }

  HRESULT STDMETHODCALLTYPE get_Source(IZDgmObject** value) override { return Copy(source_, value); }
  HRESULT STDMETHODCALLTYPE get_Target(IZDgmObject** value) override { return Copy(target_, value); }
  HRESULT STDMETHODCALLTYPE get_Component(IZDgmObject** value) override {
    if (!value) return E_POINTER;
    *value = nullptr;
    if (!component_) return E_FAIL;
    return component_.CopyTo(value);
  }
  HRESULT STDMETHODCALLTYPE get_Format(ZDgmFlowFormat* value) override {
    if (!value) return E_POINTER;
    *value = format_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Alternate(VARIANT_BOOL* value) override {
    return ReadBool(u"Alternate", value);
  }
  HRESULT STDMETHODCALLTYPE get_AlternateText(VARIANT_BOOL* value) override {
    return ReadBool(u"AlternateText", value);
  }
  HRESULT STDMETHODCALLTYPE get_From(BSTR* value) override { return ClassProperty(u"From", value); }
  HRESULT STDMETHODCALLTYPE get_To(BSTR* value) override { return ClassProperty(u"To", value); }
  HRESULT STDMETHODCALLTYPE get_Legend(BSTR* value) override;
  HRESULT STDMETHODCALLTYPE get_TypeLine(ZDgmFlowTypeLine* value) override {
    return ReadNumber(u"TypeLine", zlvDgmFlowTypeSolid, value);
  }
  HRESULT STDMETHODCALLTYPE get_WidthLine(ZDgmFlowWidthLine* value) override {
    return ReadNumber(u"WidthLine", zlvDgmFlowWidthOne, value);
  }
  HRESULT STDMETHODCALLTYPE get_ColorLine(OLE_COLOR* value) override {
    return ReadNumber(u"ColorLine", OLE_COLOR{0}, value);
  }
  HRESULT STDMETHODCALLTYPE get_BeginArrow(ZDgmFlowArrow* value) override {
    return ReadNumber(u"BeginArrow", zlvDgmFlowArrowBeginDefault, value);
  }
  HRESULT STDMETHODCALLTYPE get_EndArrow(ZDgmFlowArrow* value) override {
    return ReadNumber(u"EndArrow", zlvDgmFlowArrowEndDefault, value);
  }

  HRESULT STDMETHODCALLTYPE put_Alternate(VARIANT_BOOL value) override {
    return Write(u"Alternate", Variant((value & 0xFFFF) == 0xFFFF));
  }
  HRESULT STDMETHODCALLTYPE put_AlternateText(VARIANT_BOOL value) override {
    return Write(u"AlternateText", Variant((value & 0xFFFF) == 0xFFFF));
  }
  HRESULT STDMETHODCALLTYPE put_Legend(BSTR value) override {
    Variant text;
    text.vt = VT_BSTR;
    text.bstrVal = value ? SysAllocStringLen(value, SysStringLen(value)) : nullptr;
    return Write(u"Legend", text);
  }
  HRESULT STDMETHODCALLTYPE put_TypeLine(ZDgmFlowTypeLine value) override {
    return WriteLineStyle(u"TypeLine", Variant(static_cast<LONG>(value)));
  }
  HRESULT STDMETHODCALLTYPE put_WidthLine(ZDgmFlowWidthLine value) override {
    return WriteLineStyle(u"WidthLine", Variant(static_cast<LONG>(value)));
  }
  HRESULT STDMETHODCALLTYPE put_ColorLine(OLE_COLOR value) override {
    Variant color;
    color.vt = VT_UI4;
    color.ulVal = value;
    return WriteLineStyle(u"ColorLine", color);
  }
  HRESULT STDMETHODCALLTYPE put_BeginArrow(ZDgmFlowArrow value) override {
    return WriteLineStyle(u"BeginArrow", Variant(static_cast<LONG>(value)));
  }
  HRESULT STDMETHODCALLTYPE put_EndArrow(ZDgmFlowArrow value) override {
    return WriteLineStyle(u"EndArrow", Variant(static_cast<LONG>(value)));
  }

 protected:
  ~FlowPartImpl() override {
    SetSource(nullptr);
    SetTarget(nullptr);
  }
  /// Whether the node holds its ends (counted) or only points at them.
  bool owns_ends_ = false;
  ComPtr<IZObject> flow_object_;
  FlowDocument document_;
  ComPtr<IZDgmObject> component_;
  IZDgmObject* source_ = nullptr;
  IZDgmObject* target_ = nullptr;
  ZDgmFlowFormat format_ = zlvDgmFlowNothing;

 private:
  void SetEnd(IZDgmObject** end, IZDgmObject* node) {
    if (owns_ends_ && node) node->AddRef();
    if (owns_ends_ && *end) (*end)->Release();
    *end = node;
  }
  static HRESULT Copy(IZDgmObject* node, IZDgmObject** value) {
    if (!value) return E_POINTER;
    *value = node;
    if (node) node->AddRef();
    return S_OK;
  }
  HRESULT ReadBool(const char16_t* name, VARIANT_BOOL* value);
  /// A number attribute: the colour as unsigned, the others as signed 32-bit values.
  template <class E>
  HRESULT ReadNumber(const char16_t* name, E absent, E* value);
  HRESULT ClassProperty(const char16_t* name, BSTR* value);
  HRESULT Write(const char16_t* name, const Variant& value);
  HRESULT WriteLineStyle(const char16_t* name, const Variant& value) {
    if constexpr (!T::kWritesLineStyle) return S_OK;
    return Write(name, value);
  }
};

/// A flow between two nodes of a diagram.
class CZDgmFlowNode final : public FlowPartImpl<CZDgmFlowNode, FlowMemberNode<CZDgmFlowNode, IZDgmFlow>> {
 public:
  static constexpr bool kWritesLineStyle = true;

  HRESULT STDMETHODCALLTYPE get_Text(BSTR* value) override { return FlowText(value); }
  HRESULT STDMETHODCALLTYPE put_Text(BSTR) override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE get_UserObject(IZObject** value) override {
    if (!value) return E_POINTER;
    *value = nullptr;
    return flow_object_.CopyTo(value);
  }
  HRESULT STDMETHODCALLTYPE get_HiddenLevel(SHORT* value) override;

 private:
  friend HRESULT InitFlowNode(IZObject*, IZDgmSourcePrivate*, IZObject*, IZDgmObject*, IZDgmObject*, bool,
                              ZDgmFlowFormat, ComPtr<CZDgmFlowNode>*);
};

/// A flow node over flow_object (its Object and FlowObject) from source to target. With
/// owns_ends the node holds its ends; without, it only points at them (the grid's nodes hold
/// the flows and tell them when they go).
[[nodiscard]] HRESULT InitFlowNode(IZObject* flow_object, IZDgmSourcePrivate* content,
                                   IZObject* flow_relation, IZDgmObject* source, IZDgmObject* target,
                                   bool owns_ends, ZDgmFlowFormat format, ComPtr<CZDgmFlowNode>* node);
/// An end node over end_object for the flow flow_object; its Key is key_object's identifier.
[[nodiscard]] HRESULT InitFlowEndNode(IZObject* end_object, IZObject* flow_object,
                                      IZDgmSourcePrivate* content, IZObject* key_object,
                                      ComPtr<IZDgmObject>* node);

/// The flows that leave the activity of root (format 2), each ending at a new end node; a
/// new list at every call. Raises 0xC0400004 without content. A failure ends the walk and is
/// returned with the flows made so far in *value.
[[nodiscard]] HRESULT ListOuterFlows(IZDgmObject* root, IZObject* activity, IZDgmSourcePrivate* content,
                                     IZDgmObjects** value);
/// The flows that enter the activity of root (format 1), as ListOuterFlows.
[[nodiscard]] HRESULT ListInnerFlows(IZDgmObject* root, IZObject* activity, IZDgmSourcePrivate* content,
                                     IZDgmObjects** value);

/// Makes a flow from source's UserObject to target's: the connection is found or made (a
/// deleted one restored); with a component a flow carrying the component's UserObject is made
/// under it, else the connection is shown. E_INVALIDARG without content, source or target.
[[nodiscard]] HRESULT CreateFlow(IZDgmSourcePrivate* content, IZDgmObject* component, IZDgmObject* source,
                                 IZDgmObject* target);
/// The relation of class relation_class from parent to child: read from the server, restored
/// when deleted, else made through the content (which hands out again one it made and has not
/// flushed yet).
[[nodiscard]] HRESULT FindOrCreateRelation(IZDgmSourcePrivate* content, REFZID relation_class,
                                           IZObject* parent, IZObject* child, ComPtr<IZObject>* relation);

}  // namespace zelvo::zdiagram
