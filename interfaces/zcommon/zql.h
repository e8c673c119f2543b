// ZCOMMONLib: the query description (IZQL, class ZQL) and its condition nodes (IZQLItem).
//
// A query says which record parts the server returns (FieldsMask), which objects qualify (a
// tree of condition nodes), an optional parent restriction and full-text search, the order,
// the page of rows, the access rights checked, the recursion depth, a nested query and a
// result parameter. The server runs queries; the client only writes them as query documents
// (root element "ZQL", through IZXMLWriter), reads them back (as the SAX content handler of a
// reader) and tests one value or object at a time against them (IsValid).
//
// The operators (ZQLOperator) and parameter directions (ZQLDirection) are declared with the
// parameters. Booleans typed BOOL here are 16-bit values in the low half whose true is -1:
// callers pass -1 for true, and get_Order writes only the low 16 bits of its flag.
#pragma once

#include "interfaces/zcommon/zcommon_types.h"
#include "interfaces/zcommon/zobjects.h"
#include "interfaces/zcommon/zparameters.h"
#include "platform/com/dispatch_table.h"

constexpr CLSID CLSID_ZQL = MakeGuid("1A2DE59A-65B3-47A3-9F2D-E68F58B39F02");

/// One condition node: Left Operator Right. In a leaf Left holds a field name as text and
/// Right the value; in an inner node (AND, OR) both hold nodes. An operand that holds a node
/// or a query holds it as VT_DISPATCH of its dual interface. Nodes have no class identifier:
/// IZQL::CreateItem makes them. Dual; DISPIDs 1 to 12 in member order.
struct IZQLItem : IDispatch {
  /// Clears *value and stores a copy of the operand; a failing copy is returned.
  virtual HRESULT STDMETHODCALLTYPE get_Left(VARIANT* value) = 0;
  /// Stores a copy; S_OK even when the copy fails (the operand is then VT_ERROR with the code).
  virtual HRESULT STDMETHODCALLTYPE put_Left(VARIANT value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Right(VARIANT* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Right(VARIANT value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Operator(ZQLOperator* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Operator(ZQLOperator value) = 0;
  /// Whether value (a plain value, or an object as VT_UNKNOWN/VT_DISPATCH answering IZObject,
  /// tested on the field Left names) matches the node; *result is -1 or 0. The value stands
  /// left of the operator (zqlOpLess: value < Right). IN holds when the value equals one of
  /// Right's items (array elements, a collection's items, or Right itself), CONTAINS and LIKE
  /// ("%" and "_") compare texts without regard to case, NOT IN and NOT CONTAINS negate. Text
  /// in Right that names a parameter of parameters stands for that parameter's value; a
  /// parameter that is not input, or whose value is a query, makes the node true. A
  /// comparison answers S_OK whatever its outcome; AND and OR answer what their last tested
  /// operand answered (an operand that is not a node counts as a boolean: S_OK when true,
  /// S_FALSE when false). E_NOTIMPL for AND NOT and OR NOT; E_INVALIDARG for an operand type
  /// or a Left the test does not know, and for operators it cannot test (IS CHILD OF).
  virtual HRESULT STDMETHODCALLTYPE IsValid(VARIANT value, IZParameters* parameters, BOOL* result) = 0;
  /// Stores copies of both operands and the operator; S_OK.
  virtual HRESULT STDMETHODCALLTYPE Create(VARIANT left, ZQLOperator op, VARIANT right) = 0;
  /// [property op value-of-the-property]: the property is read from object by name (locale
  /// 0x800); a name the object does not know falls back to CreateFromCollection. E_INVALIDARG
  /// for a null object; a failing read leaves the node as it was.
  virtual HRESULT STDMETHODCALLTYPE CreateFromDispatch(BSTR property, ZQLOperator op, IDispatch* object) = 0;
  /// Not served: E_INVALIDARG for a null object, the enumerator's failure, else E_NOTIMPL.
  virtual HRESULT STDMETHODCALLTYPE CreateFromCollection(BSTR property, ZQLOperator op,
                                                         IDispatch* object) = 0;
  /// [left op text-of-the-field]: the text is object->GetString(mask_id). E_INVALIDARG for
  /// a null object.
  virtual HRESULT STDMETHODCALLTYPE CreateFromObject(BSTR left, ZQLOperator op, IZObject* object,
                                                     ULONG mask_id) = 0;
  /// (((L0 OR L1) OR L2) ...) over the items of objects, each Li made as CreateFromObject.
  /// An empty collection leaves the node unchanged. E_INVALIDARG for null.
  virtual HRESULT STDMETHODCALLTYPE CreateFromObjects(BSTR left, ZQLOperator op, IZObjects* objects,
                                                      ULONG mask_id) = 0;
  /// The node becomes (left op copy-of-itself); it keeps its identity, so whoever holds it
  /// sees the new tree.
  virtual HRESULT STDMETHODCALLTYPE SplitToRight(VARIANT left, ZQLOperator op) = 0;
  /// The node becomes (copy-of-itself op right).
  virtual HRESULT STDMETHODCALLTYPE SplitToLeft(VARIANT right, ZQLOperator op) = 0;
  /// A one-level copy: nested nodes and queries are shared with this node, not duplicated.
  virtual HRESULT STDMETHODCALLTYPE Clone(IZQLItem** value) = 0;
};
ZELVO_IID(IZQLItem, "2000CFB6-947D-4955-B57A-A3808DB505D4");

/// The query. Dual; DISPIDs 1 to 38 in member order (a get/put pair shares one). Through
/// IDispatch an identifier is its text or its 16 bytes, a record its bytes (zobjects.h).
/// Getters answer E_POINTER for a null result pointer.
struct IZQL : IDispatch {
  /// put also releases the result parameter, whose name derives from the query's name.
  virtual HRESULT STDMETHODCALLTYPE get_Name(BSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Name(BSTR value) = 0;
  /// The record parts the server returns (ZMASK); 0x3747F at creation.
  virtual HRESULT STDMETHODCALLTYPE get_FieldsMask(ULONG* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_FieldsMask(ULONG value) = 0;
  /// Access rights the server checks on each object it returns; 0 for none.
  virtual HRESULT STDMETHODCALLTYPE get_AccessCheck(ULONG* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AccessCheck(ULONG value) = 0;
  /// Recursion depth of the read; 1 at creation, -1 for the whole depth.
  virtual HRESULT STDMETHODCALLTYPE get_LoopLevel(LONG* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_LoopLevel(LONG value) = 0;
  /// The result parameter made by CreateResult, or null.
  virtual HRESULT STDMETHODCALLTYPE get_Result(IZParameter** value) = 0;
  /// The root condition, or null; putref with null removes it.
  virtual HRESULT STDMETHODCALLTYPE get_Item(IZQLItem** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE putref_Item(IZQLItem* value) = 0;
  /// The parent restriction: an identifier's text or the name of a parameter holding parents.
  virtual HRESULT STDMETHODCALLTYPE get_Parent(BSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Parent(BSTR value) = 0;
  /// Whether the parent restriction covers the subtree; -1 (not stated) at creation.
  virtual HRESULT STDMETHODCALLTYPE get_ParentDeep(SHORT* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ParentDeep(SHORT value) = 0;
  /// The full-text search: text, or a condition or query object. get copies into the
  /// caller's initialised VARIANT; put answers S_OK even when its copy fails (the value is
  /// then VT_ERROR with the code).
  virtual HRESULT STDMETHODCALLTYPE get_FullText(VARIANT* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_FullText(VARIANT value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_FullTextFieldsMask(ULONG* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_FullTextFieldsMask(ULONG value) = 0;
  /// First row of the page; 0 at creation.
  virtual HRESULT STDMETHODCALLTYPE get_From(LONG* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_From(LONG value) = 0;
  /// Last row of the page; -1 (no limit) at creation.
  virtual HRESULT STDMETHODCALLTYPE get_To(LONG* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_To(LONG value) = 0;
  /// Order entry index: its field mask, and its flag written into the low 16 bits of
  /// *ascendant (-1 ascending, 0 descending). E_INVALIDARG for an index outside the list.
  virtual HRESULT STDMETHODCALLTYPE get_Order(SHORT index, BOOL* ascendant, ULONG* mask) = 0;
  /// Sets entry index (the list grows with ascending entries of mask 0 up to it); ascending
  /// when the low 16 bits of *ascendant are -1. Also adds mask to FieldsMask. E_INVALIDARG for
  /// a negative index, E_POINTER for a null ascendant.
  virtual HRESULT STDMETHODCALLTYPE put_Order(SHORT index, BOOL* ascendant, ULONG mask) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_OrderCount(LONG* value) = 0;
  /// The order as text: entries "names ASC" or "names DESC" joined with ", "; null for an
  /// empty list. An entry whose mask has no field name raises 0xC0400046.
  virtual HRESULT STDMETHODCALLTYPE get_OrderString(BSTR* value) = 0;
  /// Replaces the order: entries cut at "," and ";", each field names with an optional
  /// " ASC" or " DESC" (any case); also adds the fields to FieldsMask.
  virtual HRESULT STDMETHODCALLTYPE put_OrderString(BSTR value) = 0;
  /// A nested query: on the client an alternative to the query's own condition.
  virtual HRESULT STDMETHODCALLTYPE get_SubZQL(IZQL** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE putref_SubZQL(IZQL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddFields(ULONG mask) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveFields(ULONG mask) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddFullTextFields(ULONG mask) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveFullTextFields(ULONG mask) = 0;
  virtual HRESULT STDMETHODCALLTYPE OrderClear() = 0;
  /// Back to the values of a new query (the security state is kept).
  virtual HRESULT STDMETHODCALLTYPE Clear() = 0;
  /// A new node [empty = empty], not attached to the query.
  virtual HRESULT STDMETHODCALLTYPE CreateItem(IZQLItem** value) = 0;
  /// Makes the result parameter, named after the query ("<Name>_Result"), direction input.
  virtual HRESULT STDMETHODCALLTYPE CreateResult(IZParameter** value) = 0;
  /// Whether value matches the root condition or, failing that, the nested query. S_OK and -1
  /// when it does, S_FALSE and 0 otherwise (a query without conditions matches nothing).
  /// result may be null.
  virtual HRESULT STDMETHODCALLTYPE IsValid(VARIANT value, IZParameters* parameters, BOOL* result) = 0;

  // Builders: each replaces the root condition by a standard query unless it says otherwise.
  // A failing step ends the builder with its code and leaves what was built so far in place.

  /// [left op right]; op is sign-extended, so the negative operators work.
  virtual HRESULT STDMETHODCALLTYPE Condition(BSTR left, SHORT op, VARIANT right) = 0;
  /// [Id = object's text for mask]; E_INVALIDARG for a null object.
  virtual HRESULT STDMETHODCALLTYPE FindObject(IZObject* object, ULONG mask) = 0;
  /// (([Class = relations] AND [Parent = parents]) AND [Child = children]); parameters is not
  /// used.
  virtual HRESULT STDMETHODCALLTYPE FindRelations(VARIANT relations, VARIANT parents, VARIANT children,
                                                  IZParameters* parameters) = 0;
  /// ([Class = c] AND R), R on the parent, the child or both after the class's ONECHILD and
  /// ONEPARENT attributes; a class with neither leaves the query as it was.
  virtual HRESULT STDMETHODCALLTYPE CheckCardinality(IZObject* class_object, VARIANT parent,
                                                     VARIANT child) = 0;
  /// The states of a class (history states for ".his"); parent serves only the history case.
  virtual HRESULT STDMETHODCALLTYPE ReadStates(REFZID class_id, REFZID parent) = 0;
  /// The children of parents along relations; with parameters the values go into parameters
  /// "Parent" and "Class", which the conditions name.
  virtual HRESULT STDMETHODCALLTYPE ReadChildren(VARIANT parents, VARIANT relations, BOOL recursive,
                                                 IZParameters* parameters, LONG attributes) = 0;
  /// (K AND (P OR C)): relations (when given) of objects on either side of unknown (an
  /// IZObjects, an IZObject or an automation object with Parent and Child properties).
  virtual HRESULT STDMETHODCALLTYPE ReadDependencies(IUnknown* unknown, IZObjects* relations,
                                                     BOOL recursive) = 0;
  /// The root folder, the administration state, the projects under the root and the state.
  /// Also releases the nested query.
  virtual HRESULT STDMETHODCALLTYPE ReadRoots(REFZID state) = 0;
  /// The other layers of object in other states; E_INVALIDARG when record's Mask lacks State.
  virtual HRESULT STDMETHODCALLTYPE ExistLayer(IZObject* object, PZPERSIST record) = 0;
  /// Adds [DeleteDate = "1899-12-30 00:00"] in front of the root condition with AND (or makes
  /// it the root); passed on to the nested query when the low 16 bits of recursive are set.
  virtual HRESULT STDMETHODCALLTYPE FilterDeleted(BOOL recursive) = 0;
  /// A copy; the root condition is copied one level deep, the nested query and the result
  /// parameter are cloned. The security state is not copied.
  virtual HRESULT STDMETHODCALLTYPE Clone(IZQL** value) = 0;
  /// Adds ZMASK_SECURITY to FieldsMask until RestoreSecurity (also on the nested query).
  /// 0xC040001B when a previous AddSecurity is pending.
  virtual HRESULT STDMETHODCALLTYPE AddSecurity() = 0;
  /// Takes ZMASK_SECURITY out again unless it was there before AddSecurity. 0xC040001C
  /// without a pending AddSecurity.
  virtual HRESULT STDMETHODCALLTYPE RestoreSecurity() = 0;
};
ZELVO_IID(IZQL, "D395B9DB-20F6-4842-A52A-16F6D0D95430");

template <>
struct DispatchTableOf<IZQLItem> {
  static std::span<const DispMember> Members() {
    static constexpr DispMember kMembers[] = {
        {u"Left", 1, DISPATCH_PROPERTYGET, DispGet<&IZQLItem::get_Left>},
        {u"Left", 1, DISPATCH_PROPERTYPUT, DispPut<&IZQLItem::put_Left>},
        {u"Right", 2, DISPATCH_PROPERTYGET, DispGet<&IZQLItem::get_Right>},
        {u"Right", 2, DISPATCH_PROPERTYPUT, DispPut<&IZQLItem::put_Right>},
        {u"Operator", 3, DISPATCH_PROPERTYGET, DispGet<&IZQLItem::get_Operator>},
        {u"Operator", 3, DISPATCH_PROPERTYPUT, DispPut<&IZQLItem::put_Operator>},
        {u"IsValid", 4, DISPATCH_METHOD, DispMethodRetVal<&IZQLItem::IsValid, VT_BOOL>},
        {u"Create", 5, DISPATCH_METHOD, DispMethod<&IZQLItem::Create>},
        {u"CreateFromDispatch", 6, DISPATCH_METHOD, DispMethod<&IZQLItem::CreateFromDispatch>},
        {u"CreateFromCollection", 7, DISPATCH_METHOD, DispMethod<&IZQLItem::CreateFromCollection>},
        {u"CreateFromObject", 8, DISPATCH_METHOD, DispMethod<&IZQLItem::CreateFromObject>},
        {u"CreateFromObjects", 9, DISPATCH_METHOD, DispMethod<&IZQLItem::CreateFromObjects>},
        {u"SplitToRight", 10, DISPATCH_METHOD, DispMethod<&IZQLItem::SplitToRight>},
        {u"SplitToLeft", 11, DISPATCH_METHOD, DispMethod<&IZQLItem::SplitToLeft>},
        {u"Clone", 12, DISPATCH_METHOD, DispMethodRetVal<&IZQLItem::Clone>},
    };
    return kMembers;
  }
};

template <>
struct DispatchTableOf<IZQL> {
  static std::span<const DispMember> Members() {
    static constexpr DispMember kMembers[] = {
        {u"Name", 1, DISPATCH_PROPERTYGET, DispGet<&IZQL::get_Name>},
        {u"Name", 1, DISPATCH_PROPERTYPUT, DispPut<&IZQL::put_Name>},
        {u"FieldsMask", 2, DISPATCH_PROPERTYGET, DispGet<&IZQL::get_FieldsMask>},
        {u"FieldsMask", 2, DISPATCH_PROPERTYPUT, DispPut<&IZQL::put_FieldsMask>},
        {u"AccessCheck", 3, DISPATCH_PROPERTYGET, DispGet<&IZQL::get_AccessCheck>},
        {u"AccessCheck", 3, DISPATCH_PROPERTYPUT, DispPut<&IZQL::put_AccessCheck>},
        {u"LoopLevel", 4, DISPATCH_PROPERTYGET, DispGet<&IZQL::get_LoopLevel>},
        {u"LoopLevel", 4, DISPATCH_PROPERTYPUT, DispPut<&IZQL::put_LoopLevel>},
        {u"Result", 5, DISPATCH_PROPERTYGET, DispGet<&IZQL::get_Result, VT_UNKNOWN>},
        {u"Item", 6, DISPATCH_PROPERTYGET, DispGet<&IZQL::get_Item>},
        {u"Item", 6, DISPATCH_PROPERTYPUTREF, DispPut<&IZQL::putref_Item>},
        {u"Parent", 7, DISPATCH_PROPERTYGET, DispGet<&IZQL::get_Parent>},
        {u"Parent", 7, DISPATCH_PROPERTYPUT, DispPut<&IZQL::put_Parent>},
        {u"ParentDeep", 8, DISPATCH_PROPERTYGET, DispGet<&IZQL::get_ParentDeep>},
        {u"ParentDeep", 8, DISPATCH_PROPERTYPUT, DispPut<&IZQL::put_ParentDeep>},
        {u"FullText", 9, DISPATCH_PROPERTYGET, DispGet<&IZQL::get_FullText>},
        {u"FullText", 9, DISPATCH_PROPERTYPUT, DispPut<&IZQL::put_FullText>},
        {u"FullTextFieldsMask", 10, DISPATCH_PROPERTYGET, DispGet<&IZQL::get_FullTextFieldsMask>},
        {u"FullTextFieldsMask", 10, DISPATCH_PROPERTYPUT, DispPut<&IZQL::put_FullTextFieldsMask>},
        {u"From", 11, DISPATCH_PROPERTYGET, DispGet<&IZQL::get_From>},
        {u"From", 11, DISPATCH_PROPERTYPUT, DispPut<&IZQL::put_From>},
        {u"To", 12, DISPATCH_PROPERTYGET, DispGet<&IZQL::get_To>},
        {u"To", 12, DISPATCH_PROPERTYPUT, DispPut<&IZQL::put_To>},
        {u"Order", 13, DISPATCH_PROPERTYGET, DispGet<&IZQL::get_Order>},
        {u"Order", 13, DISPATCH_PROPERTYPUT, DispPut<&IZQL::put_Order>},
        {u"OrderCount", 14, DISPATCH_PROPERTYGET, DispGet<&IZQL::get_OrderCount>},
        {u"OrderString", 15, DISPATCH_PROPERTYGET, DispGet<&IZQL::get_OrderString>},
        {u"OrderString", 15, DISPATCH_PROPERTYPUT, DispPut<&IZQL::put_OrderString>},
        {u"SubZQL", 16, DISPATCH_PROPERTYGET, DispGet<&IZQL::get_SubZQL>},
        {u"SubZQL", 16, DISPATCH_PROPERTYPUTREF, DispPut<&IZQL::putref_SubZQL>},
        {u"AddFields", 17, DISPATCH_METHOD, DispMethod<&IZQL::AddFields>},
        {u"RemoveFields", 18, DISPATCH_METHOD, DispMethod<&IZQL::RemoveFields>},
        {u"AddFullTextFields", 19, DISPATCH_METHOD, DispMethod<&IZQL::AddFullTextFields>},
        {u"RemoveFullTextFields", 20, DISPATCH_METHOD, DispMethod<&IZQL::RemoveFullTextFields>},
        {u"OrderClear", 21, DISPATCH_METHOD, DispMethod<&IZQL::OrderClear>},
        {u"Clear", 22, DISPATCH_METHOD, DispMethod<&IZQL::Clear>},
        {u"CreateItem", 23, DISPATCH_METHOD, DispMethodRetVal<&IZQL::CreateItem>},
        {u"CreateResult", 24, DISPATCH_METHOD, DispMethodRetVal<&IZQL::CreateResult, VT_UNKNOWN>},
        {u"IsValid", 25, DISPATCH_METHOD, DispMethodRetVal<&IZQL::IsValid, VT_BOOL>},
        {u"Condition", 26, DISPATCH_METHOD, DispMethod<&IZQL::Condition>},
        {u"FindObject", 27, DISPATCH_METHOD, DispMethod<&IZQL::FindObject>},
        {u"FindRelations", 28, DISPATCH_METHOD, DispMethod<&IZQL::FindRelations>},
        {u"CheckCardinality", 29, DISPATCH_METHOD, DispMethod<&IZQL::CheckCardinality>},
        {u"ReadStates", 30, DISPATCH_METHOD, DispMethod<&IZQL::ReadStates>},
        {u"ReadChildren", 31, DISPATCH_METHOD, DispMethod<&IZQL::ReadChildren>},
        {u"ReadDependencies", 32, DISPATCH_METHOD, DispMethod<&IZQL::ReadDependencies>},
        {u"ReadRoots", 33, DISPATCH_METHOD, DispMethod<&IZQL::ReadRoots>},
        {u"ExistLayer", 34, DISPATCH_METHOD, DispMethod<&IZQL::ExistLayer>},
        {u"FilterDeleted", 35, DISPATCH_METHOD, DispMethod<&IZQL::FilterDeleted>},
        {u"Clone", 36, DISPATCH_METHOD, DispMethodRetVal<&IZQL::Clone>},
        {u"AddSecurity", 37, DISPATCH_METHOD, DispMethod<&IZQL::AddSecurity>},
        {u"RestoreSecurity", 38, DISPATCH_METHOD, DispMethod<&IZQL::RestoreSecurity>},
    };
    return kMembers;
  }
};
