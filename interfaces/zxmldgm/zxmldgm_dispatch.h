// The dispatch tables of the dual interfaces of ZXMLDGMLib: the members by name and DISPID.
#pragma once

#include "interfaces/zxmldgm/zxmldgm.h"

// Maps late-bound Automation access onto the typed COM interfaces: each specialization of
// DispatchTableOf serves one interface and hands out a read-only span of rows. A row ties a name,
// a DISPID and one invoke kind to a wrapper instantiated on a pointer to the interface's own
// method, so a renamed or removed method fails at compile time rather than at call time. A
// property that can be read and written takes one row per kind, all under the same name and
// DISPID. The tables hold no mutable state and need no set-up call; a DISPID has meaning only
// inside its own interface, as 1 is Workspace for IZDiagram but ShowGrid for IZDiagramLayout.
template <>
struct DispatchTableOf<IZDiagram> {
  static std::span<const DispMember> Members() {
    // The array must stay static: the span returned below only points at it, and a plain local
    // would be gone once Members() returns. Being constexpr, it also needs every wrapper to be
    // usable as a constant.
    static constexpr DispMember kMembers[] = {
        {u"_Default", DISPID_VALUE, DISPATCH_PROPERTYGET, DispGet<&IZDiagram::get__Default>},
        {u"Workspace", 1, DISPATCH_PROPERTYGET, DispGet<&IZDiagram::get_Workspace>},
        {u"Workspace", 1, DISPATCH_PROPERTYPUTREF, DispPut<&IZDiagram::putref_Workspace>},
        {u"Open", 2, DISPATCH_PROPERTYGET, DispGet<&IZDiagram::get_Open>},
        {u"Name", 3, DISPATCH_PROPERTYGET, DispGet<&IZDiagram::get_Name>},
        {u"State", 4, DISPATCH_PROPERTYGET, DispGet<&IZDiagram::get_State>},
        {u"Root", 6, DISPATCH_PROPERTYGET, DispGet<&IZDiagram::get_Root>},
        {u"CreateFromObject", 7, DISPATCH_METHOD, DispMethod<&IZDiagram::CreateFromObject>},
        {u"ReLoad", 8, DISPATCH_METHOD, DispMethod<&IZDiagram::ReLoad>},
        {u"Clone", 9, DISPATCH_METHOD, DispMethodRetVal<&IZDiagram::Clone>},
        {u"Close", 10, DISPATCH_METHOD, DispMethod<&IZDiagram::Close>},
        {u"Flush", 11, DISPATCH_METHOD, DispMethod<&IZDiagram::Flush>},
        {u"Abort", 12, DISPATCH_METHOD, DispMethod<&IZDiagram::Abort>},
        {u"DiagramLock", 13, DISPATCH_METHOD, DispMethod<&IZDiagram::DiagramLock>},
        {u"DiagramUnlock", 14, DISPATCH_METHOD, DispMethod<&IZDiagram::DiagramUnlock>},
    };
    // The span takes its length from the array type, so a row added above is picked up without a
    // count to maintain.
    return kMembers;
  }
};

// Five on/off settings, each readable and writable, which makes ten rows over DISPIDs 1 to 5. A
// setting's two rows must keep the same DISPID, because a caller looks the name up once and then
// uses that number for both reading and assigning.
template <>
struct DispatchTableOf<IZDiagramLayout> {
  static std::span<const DispMember> Members() {
    using I = IZDiagramLayout;
    // The getters name VT_BOOL explicitly because VARIANT_BOOL is a typedef of short, so the
    // method's signature alone can't tell a flag from a 16-bit integer. Without it a true value,
    // stored as -1, could reach a script as the number -1 instead of True. The put rows carry no
    // such tag.
    static constexpr DispMember kMembers[] = {
        {u"ShowGrid", 1, DISPATCH_PROPERTYGET, DispGet<&I::get_ShowGrid, VT_BOOL>},
        {u"ShowGrid", 1, DISPATCH_PROPERTYPUT, DispPut<&I::put_ShowGrid>},
        {u"HorizontalGrid", 2, DISPATCH_PROPERTYGET, DispGet<&I::get_HorizontalGrid, VT_BOOL>},
        {u"HorizontalGrid", 2, DISPATCH_PROPERTYPUT, DispPut<&I::put_HorizontalGrid>},
        {u"VerticalGrid", 3, DISPATCH_PROPERTYGET, DispGet<&I::get_VerticalGrid, VT_BOOL>},
        {u"VerticalGrid", 3, DISPATCH_PROPERTYPUT, DispPut<&I::put_VerticalGrid>},
        {u"FillFirstColumn", 4, DISPATCH_PROPERTYGET, DispGet<&I::get_FillFirstColumn, VT_BOOL>},
        {u"FillFirstColumn", 4, DISPATCH_PROPERTYPUT, DispPut<&I::put_FillFirstColumn>},
        {u"FillFirstRow", 5, DISPATCH_PROPERTYGET, DispGet<&I::get_FillFirstRow, VT_BOOL>},
        {u"FillFirstRow", 5, DISPATCH_PROPERTYPUT, DispPut<&I::put_FillFirstRow>},
    };
    return kMembers;
  }
};

// The numbering here starts at 20, and the same numbers mean other things elsewhere: 20 is also
// IdLockState in the table of IZDgmObject. Merging two tables into one would therefore make
// DISPIDs collide.
template <>
struct DispatchTableOf<IZVision> {
  static std::span<const DispMember> Members() {
    // Vision can be assigned only by reference: there is a PROPERTYPUTREF row, which is what Set
    // in Visual Basic sends, and no PROPERTYPUT row for a plain assignment. The same DispPut
    // wrapper serves both kinds in these tables, so the flag column is the only thing that tells
    // them apart.
    static constexpr DispMember kMembers[] = {
        {u"Vision", 20, DISPATCH_PROPERTYGET, DispGet<&IZVision::get_Vision>},
        {u"Vision", 20, DISPATCH_PROPERTYPUTREF, DispPut<&IZVision::putref_Vision>},
        {u"GetVisionChildren", 21, DISPATCH_METHOD, DispMethodRetVal<&IZVision::GetVisionChildren>},
    };
    return kMembers;
  }
};

// Text is the one member here that can be written; the others have a getter row only. Giving
// another property a setter means adding a second row with its name and DISPID, not changing the
// flag of the existing one.
template <>
struct DispatchTableOf<IZDgmObject> {
  static std::span<const DispMember> Members() {
    using I = IZDgmObject;
    // Rows don't follow DISPID order: the standard DISPID_TEXT is negative, DISPID_VALUE is 0, and
    // Key (2) stands before Id (1). The numbers also have a gap from 3 to 5. Code that reads the
    // table can't use a binary search or treat the DISPID as an index.
    static constexpr DispMember kMembers[] = {
        {u"Text", DISPID_TEXT, DISPATCH_PROPERTYGET, DispGet<&I::get_Text>},
        {u"Text", DISPID_TEXT, DISPATCH_PROPERTYPUT, DispPut<&I::put_Text>},
        {u"_Default", DISPID_VALUE, DISPATCH_PROPERTYGET, DispGet<&I::get__Default>},
        {u"Key", 2, DISPATCH_PROPERTYGET, DispGet<&I::get_Key>},
        {u"Id", 1, DISPATCH_PROPERTYGET, DispGet<&I::get_Id>},
        {u"Object", 6, DISPATCH_PROPERTYGET, DispGet<&I::get_Object>},
        {u"UserObject", 7, DISPATCH_PROPERTYGET, DispGet<&I::get_UserObject>},
        {u"HiddenLevel", 8, DISPATCH_PROPERTYGET, DispGet<&I::get_HiddenLevel>},
        {u"ProjectLevel", 9, DISPATCH_PROPERTYGET, DispGet<&I::get_ProjectLevel>},
        {u"ObjectInfo", 10, DISPATCH_PROPERTYGET, DispGet<&I::get_ObjectInfo>},
        {u"Multiline", 11, DISPATCH_PROPERTYGET, DispGet<&I::get_Multiline, VT_BOOL>},
        {u"ReadOnly", 12, DISPATCH_PROPERTYGET, DispGet<&I::get_ReadOnly, VT_BOOL>},
        {u"ActiveEdit", 13, DISPATCH_PROPERTYGET, DispGet<&I::get_ActiveEdit, VT_BOOL>},
        {u"IsLayer", 14, DISPATCH_PROPERTYGET, DispGet<&I::get_IsLayer, VT_BOOL>},
        {u"IsLocked", 15, DISPATCH_PROPERTYGET, DispGet<&I::get_IsLocked, VT_BOOL>},
        {u"xml", 16, DISPATCH_PROPERTYGET, DispGet<&I::get_xml>},
        {u"Open", 17, DISPATCH_PROPERTYGET, DispGet<&I::get_Open>},
        {u"Description", 18, DISPATCH_PROPERTYGET, DispGet<&I::get_Description>},
        {u"IdState", 19, DISPATCH_PROPERTYGET, DispGet<&I::get_IdState>},
        {u"IdLockState", 20, DISPATCH_PROPERTYGET, DispGet<&I::get_IdLockState>},
    };
    return kMembers;
  }
};

// The two standard DISPIDs give the collection its Automation behaviour: a For Each loop asks for
// DISPID_NEWENUM, and an expression that names the object without a member asks for DISPID_VALUE.
// Both are found by number, so replacing them with ordinary positive values would break those uses
// even though the names stayed the same.
template <>
struct DispatchTableOf<IZDgmObjects> {
  static std::span<const DispMember> Members() {
    using I = IZDgmObjects;
    // Exist passes VT_BOOL to DispMethodRetVal for the same reason the Boolean getters pass it to
    // DispGet: its result would otherwise look like a short.
    static constexpr DispMember kMembers[] = {
        {u"_NewEnum", DISPID_NEWENUM, DISPATCH_PROPERTYGET, DispGet<&I::get__NewEnum>},
        {u"_Default", DISPID_VALUE, DISPATCH_PROPERTYGET, DispGet<&I::get__Default>},
        {u"Count", 1, DISPATCH_PROPERTYGET, DispGet<&I::get_Count>},
        {u"Item", 2, DISPATCH_PROPERTYGET, DispGet<&I::get_Item>},
        {u"Find", 3, DISPATCH_METHOD, DispMethodRetVal<&I::Find>},
        {u"Add", 4, DISPATCH_METHOD, DispMethod<&I::Add>},
        {u"Append", 5, DISPATCH_METHOD, DispMethod<&I::Append>},
        {u"Clear", 6, DISPATCH_METHOD, DispMethod<&I::Clear>},
        {u"Objects", 7, DISPATCH_PROPERTYGET, DispGet<&I::get_Objects>},
        {u"UserObjects", 8, DISPATCH_PROPERTYGET, DispGet<&I::get_UserObjects>},
        {u"Exist", 9, DISPATCH_METHOD, DispMethodRetVal<&I::Exist, VT_BOOL>},
        {u"Remove", 10, DISPATCH_METHOD, DispMethod<&I::Remove>},
    };
    return kMembers;
  }
};

// Everything here is read-only: 21 PROPERTYGET rows numbered 1 to 21 without a gap. A new member
// can take 22; renumbering the existing ones would break clients that bound to a DISPID early and
// never look the name up again.
template <>
struct DispatchTableOf<IZDgmObjectInfo> {
  static std::span<const DispMember> Members() {
    using I = IZDgmObjectInfo;
    static constexpr DispMember kMembers[] = {
        {u"Class", 1, DISPATCH_PROPERTYGET, DispGet<&I::get_Class>},
        {u"Format", 2, DISPATCH_PROPERTYGET, DispGet<&I::get_Format>},
        {u"NameClass", 3, DISPATCH_PROPERTYGET, DispGet<&I::get_NameClass>},
        {u"NameFormat", 4, DISPATCH_PROPERTYGET, DispGet<&I::get_NameFormat>},
        {u"NameState", 5, DISPATCH_PROPERTYGET, DispGet<&I::get_NameState>},
        {u"NameFolder", 6, DISPATCH_PROPERTYGET, DispGet<&I::get_NameFolder>},
        {u"NameStateClass", 7, DISPATCH_PROPERTYGET, DispGet<&I::get_NameStateClass>},
        {u"NameFolderClass", 8, DISPATCH_PROPERTYGET, DispGet<&I::get_NameFolderClass>},
        {u"NameLockState", 9, DISPATCH_PROPERTYGET, DispGet<&I::get_NameLockState>},
        {u"NameLockStateClass", 10, DISPATCH_PROPERTYGET, DispGet<&I::get_NameLockStateClass>},
        {u"CreateDate", 11, DISPATCH_PROPERTYGET, DispGet<&I::get_CreateDate>},
        {u"UpdateDate", 12, DISPATCH_PROPERTYGET, DispGet<&I::get_UpdateDate>},
        {u"DeleteDate", 13, DISPATCH_PROPERTYGET, DispGet<&I::get_DeleteDate>},
        {u"CreateUser", 14, DISPATCH_PROPERTYGET, DispGet<&I::get_CreateUser>},
        {u"UpdateUser", 15, DISPATCH_PROPERTYGET, DispGet<&I::get_UpdateUser>},
        {u"DeleteUser", 16, DISPATCH_PROPERTYGET, DispGet<&I::get_DeleteUser>},
        {u"ApplyDate", 17, DISPATCH_PROPERTYGET, DispGet<&I::get_ApplyDate>},
        {u"ApplyUser", 18, DISPATCH_PROPERTYGET, DispGet<&I::get_ApplyUser>},
        {u"Attributes", 19, DISPATCH_PROPERTYGET, DispGet<&I::get_Attributes>},
        {u"Properties", 20, DISPATCH_PROPERTYGET, DispGet<&I::get_Properties>},
        {u"Audit", 21, DISPATCH_PROPERTYGET, DispGet<&I::get_Audit>},
    };
    return kMembers;
  }
};

// The numbers run from 11 to 19, with none below 11. FindChild is the only DISPATCH_METHOD row;
// the navigation members are property gets, so a caller that asks for them with the method flag
// alone doesn't match the kind given here.
template <>
struct DispatchTableOf<IZDgmBrowser> {
  static std::span<const DispMember> Members() {
    using I = IZDgmBrowser;
    static constexpr DispMember kMembers[] = {
        {u"FirstParent", 11, DISPATCH_PROPERTYGET, DispGet<&I::get_FirstParent>},
        {u"FirstChild", 12, DISPATCH_PROPERTYGET, DispGet<&I::get_FirstChild>},
        {u"NextSibling", 13, DISPATCH_PROPERTYGET, DispGet<&I::get_NextSibling>},
        {u"PrevSibling", 14, DISPATCH_PROPERTYGET, DispGet<&I::get_PrevSibling>},
        {u"NextPartner", 15, DISPATCH_PROPERTYGET, DispGet<&I::get_NextPartner>},
        {u"PrevPartner", 16, DISPATCH_PROPERTYGET, DispGet<&I::get_PrevPartner>},
        {u"Children", 17, DISPATCH_PROPERTYGET, DispGet<&I::get_Children>},
        {u"ChildIndex", 18, DISPATCH_PROPERTYGET, DispGet<&I::get_ChildIndex>},
        {u"FindChild", 19, DISPATCH_METHOD, DispMethodRetVal<&I::FindChild>},
    };
    return kMembers;
  }
};

// HasComponent is the only flag, hence the only VT_BOOL. The two flow collections are read as
// properties, while the two Create members are invoked as methods through DispMethod.
template <>
struct DispatchTableOf<IZDgmFlows> {
  static std::span<const DispMember> Members() {
    using I = IZDgmFlows;
    static constexpr DispMember kMembers[] = {
        {u"HasComponent", 1, DISPATCH_PROPERTYGET, DispGet<&I::get_HasComponent, VT_BOOL>},
        {u"InnerFlows", 2, DISPATCH_PROPERTYGET, DispGet<&I::get_InnerFlows>},
        {u"OuterFlows", 3, DISPATCH_PROPERTYGET, DispGet<&I::get_OuterFlows>},
        {u"CreateInnerFlow", 4, DISPATCH_METHOD, DispMethod<&I::CreateInnerFlow>},
        {u"CreateOuterFlow", 5, DISPATCH_METHOD, DispMethod<&I::CreateOuterFlow>},
    };
    return kMembers;
  }
};

// Fourteen DISPIDs, 10 to 23, spread over 22 rows: eight properties have a get and a put row (16
// rows), and Source, Target, Component, From, To and Format have a get row alone (6 rows).
template <>
struct DispatchTableOf<IZDgmFlow> {
  static std::span<const DispMember> Members() {
    using I = IZDgmFlow;
    // Only Alternate and AlternateText are tagged VT_BOOL; the other getters leave the variant
    // type to DispGet. A new getter that returns VARIANT_BOOL needs the tag too, and nothing in
    // the row would show that it had been left out.
    static constexpr DispMember kMembers[] = {
        {u"Source", 10, DISPATCH_PROPERTYGET, DispGet<&I::get_Source>},
        {u"Target", 11, DISPATCH_PROPERTYGET, DispGet<&I::get_Target>},
        {u"Component", 12, DISPATCH_PROPERTYGET, DispGet<&I::get_Component>},
        {u"Alternate", 13, DISPATCH_PROPERTYGET, DispGet<&I::get_Alternate, VT_BOOL>},
        {u"Alternate", 13, DISPATCH_PROPERTYPUT, DispPut<&I::put_Alternate>},
        {u"AlternateText", 14, DISPATCH_PROPERTYGET, DispGet<&I::get_AlternateText, VT_BOOL>},
        {u"AlternateText", 14, DISPATCH_PROPERTYPUT, DispPut<&I::put_AlternateText>},
        {u"From", 15, DISPATCH_PROPERTYGET, DispGet<&I::get_From>},
        {u"To", 16, DISPATCH_PROPERTYGET, DispGet<&I::get_To>},
        {u"Format", 17, DISPATCH_PROPERTYGET, DispGet<&I::get_Format>},
        {u"Legend", 18, DISPATCH_PROPERTYGET, DispGet<&I::get_Legend>},
        {u"Legend", 18, DISPATCH_PROPERTYPUT, DispPut<&I::put_Legend>},
        {u"TypeLine", 19, DISPATCH_PROPERTYGET, DispGet<&I::get_TypeLine>},
        {u"TypeLine", 19, DISPATCH_PROPERTYPUT, DispPut<&I::put_TypeLine>},
        {u"WidthLine", 20, DISPATCH_PROPERTYGET, DispGet<&I::get_WidthLine>},
        {u"WidthLine", 20, DISPATCH_PROPERTYPUT, DispPut<&I::put_WidthLine>},
        {u"ColorLine", 21, DISPATCH_PROPERTYGET, DispGet<&I::get_ColorLine>},
        {u"ColorLine", 21, DISPATCH_PROPERTYPUT, DispPut<&I::put_ColorLine>},
        {u"BeginArrow", 22, DISPATCH_PROPERTYGET, DispGet<&I::get_BeginArrow>},
        {u"BeginArrow", 22, DISPATCH_PROPERTYPUT, DispPut<&I::put_BeginArrow>},
        {u"EndArrow", 23, DISPATCH_PROPERTYGET, DispGet<&I::get_EndArrow>},
        {u"EndArrow", 23, DISPATCH_PROPERTYPUT, DispPut<&I::put_EndArrow>},
    };
    return kMembers;
  }
};

// ForeColor and Font use the standard DISPIDs, which are negative, so controls and containers that
// know those numbers can reach them without a name lookup. Alignment and FillColor are numbered
// from 1 and can't clash with them.
template <>
struct DispatchTableOf<IZLayout> {
  static std::span<const DispMember> Members() {
    using I = IZLayout;
    // Font is the one property with three rows, since an object can be assigned either plainly
    // (PROPERTYPUT) or with Set (PROPERTYPUTREF), and each form goes to its own interface method.
    // With the four properties that makes 2 + 3 + 2 + 2 = 9 rows.
    static constexpr DispMember kMembers[] = {
        {u"ForeColor", DISPID_FORECOLOR, DISPATCH_PROPERTYGET, DispGet<&I::get_ForeColor>},
        {u"ForeColor", DISPID_FORECOLOR, DISPATCH_PROPERTYPUT, DispPut<&I::put_ForeColor>},
        {u"Font", DISPID_FONT, DISPATCH_PROPERTYGET, DispGet<&I::get_Font>},
        {u"Font", DISPID_FONT, DISPATCH_PROPERTYPUT, DispPut<&I::put_Font>},
        {u"Font", DISPID_FONT, DISPATCH_PROPERTYPUTREF, DispPut<&I::putref_Font>},
        {u"Alignment", 1, DISPATCH_PROPERTYGET, DispGet<&I::get_Alignment>},
        {u"Alignment", 1, DISPATCH_PROPERTYPUT, DispPut<&I::put_Alignment>},
        {u"FillColor", 2, DISPATCH_PROPERTYGET, DispGet<&I::get_FillColor>},
        {u"FillColor", 2, DISPATCH_PROPERTYPUT, DispPut<&I::put_FillColor>},
    };
    return kMembers;
  }
};

// Two flags, each with a VT_BOOL getter and a setter, give four rows over DISPIDs 1 and 2.
template <>
struct DispatchTableOf<IZHierarchicalInfo> {
  static std::span<const DispMember> Members() {
    using I = IZHierarchicalInfo;
    static constexpr DispMember kMembers[] = {
        {u"Collapsed", 1, DISPATCH_PROPERTYGET, DispGet<&I::get_Collapsed, VT_BOOL>},
        {u"Collapsed", 1, DISPATCH_PROPERTYPUT, DispPut<&I::put_Collapsed>},
        {u"Beside", 2, DISPATCH_PROPERTYGET, DispGet<&I::get_Beside, VT_BOOL>},
        {u"Beside", 2, DISPATCH_PROPERTYPUT, DispPut<&I::put_Beside>},
    };
    return kMembers;
  }
};

// Both dimensions can be read and written separately; there is no row that sets the two in one
// call, so a late-bound caller changes a size in two steps.
template <>
struct DispatchTableOf<IZSize> {
  static std::span<const DispMember> Members() {
    static constexpr DispMember kMembers[] = {
        {u"CX", 1, DISPATCH_PROPERTYGET, DispGet<&IZSize::get_CX>},
        {u"CX", 1, DISPATCH_PROPERTYPUT, DispPut<&IZSize::put_CX>},
        {u"CY", 2, DISPATCH_PROPERTYGET, DispGet<&IZSize::get_CY>},
        {u"CY", 2, DISPATCH_PROPERTYPUT, DispPut<&IZSize::put_CY>},
    };
    return kMembers;
  }
};

template <>
struct DispatchTableOf<IZDgmResponsible> {
  static std::span<const DispMember> Members() {
    // A single row still goes through an array, so callers get a span of length 1 and need no
    // special case.
    static constexpr DispMember kMembers[] = {
        {u"Responsibles", 1, DISPATCH_PROPERTYGET, DispGet<&IZDgmResponsible::get_Responsibles>},
    };
    return kMembers;
  }
};

// Vision has DISPID 2 here and a getter only, whereas the table of IZVision lists the same name
// under 20 with a by-reference setter. A DISPID looked up on one of these interfaces must not be
// reused on the other.
template <>
struct DispatchTableOf<IZXMLDGM> {
  static std::span<const DispMember> Members() {
    // Load and Save are methods wrapped by DispMethodRetVal, unlike ReLoad or Flush of IZDiagram,
    // which use DispMethod. The wrapper has to suit the method's signature, so changing a method's
    // result means revisiting its row.
    static constexpr DispMember kMembers[] = {
        {u"Load", 1, DISPATCH_METHOD, DispMethodRetVal<&IZXMLDGM::Load>},
        {u"Vision", 2, DISPATCH_PROPERTYGET, DispGet<&IZXMLDGM::get_Vision>},
        {u"Save", 3, DISPATCH_METHOD, DispMethodRetVal<&IZXMLDGM::Save>},
    };
    return kMembers;
  }
};
