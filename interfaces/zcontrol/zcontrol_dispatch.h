// The dispatch tables of ZCONTROLLib: the dialogs', the property sheet's and the property
// object's members by name and DISPID. Every dialog interface starts with IZDialog's members
// (DialogTitle 1, Show 2); where the design numbers a dialog's own members the table keeps its
// numbers, elsewhere they follow in slot order from 3.
#pragma once

#include "interfaces/zcontrol/zcontrol.h"
#include "platform/com/dispatch_table.h"

// Maps names and numbers to calls for late-bound callers: each specialization of DispatchTableOf
// hands out one constant array through Members, and each row ties a name, a DISPID and an
// invocation kind to a thunk built at compile time from a member pointer. A property takes one row
// per kind under the same name and DISPID, so the kind is what separates reading from assigning.
// The macro supplies the rows shared by the derived dialogs, with the interface as its argument,
// and leaves out the last comma so that the user writes it.
#define ZCONTROL_DIALOG_MEMBERS(I)                                                   \
  {u"DialogTitle", 1, DISPATCH_PROPERTYGET, DispGet<&I::get_DialogTitle>},           \
      {u"DialogTitle", 1, DISPATCH_PROPERTYPUT, DispPut<&I::put_DialogTitle>},       \
      {u"Show", 2, DISPATCH_METHOD, DispMethod<&I::Show>}

// Serves callers that hold only the base interface. Its DISPIDs must stay equal to those in the
// macro, so that 2 means Show whether a dialog is reached through IZDialog or through its own
// interface.
template <>
struct DispatchTableOf<IZDialog> {
  static std::span<const DispMember> Members() {
    // The array must be static: the span returned below only points at it, and an automatic array
    // would be gone once Members returns.
    static constexpr DispMember kMembers[] = {
        {u"DialogTitle", 1, DISPATCH_PROPERTYGET, DispGet<&IZDialog::get_DialogTitle>},
        {u"DialogTitle", 1, DISPATCH_PROPERTYPUT, DispPut<&IZDialog::put_DialogTitle>},
        {u"Show", 2, DISPATCH_METHOD, DispMethod<&IZDialog::Show>},
    };
    return kMembers;
  }
};

// Own members start at 3 because the shared rows take 1 and 2. These numbers are a contract: a
// client that bound early keeps the DISPID and not the name, so a new member needs an unused
// number and an existing one must not be renumbered.
template <>
struct DispatchTableOf<IZLoginDialog> {
  static std::span<const DispMember> Members() {
    using I = IZLoginDialog;
    static constexpr DispMember kMembers[] = {
        ZCONTROL_DIALOG_MEMBERS(I),
        {u"Message", 3, DISPATCH_PROPERTYGET, DispGet<&I::get_Message>},
        {u"Message", 3, DISPATCH_PROPERTYPUT, DispPut<&I::put_Message>},
        {u"Username", 4, DISPATCH_PROPERTYGET, DispGet<&I::get_Username>},
        {u"Username", 4, DISPATCH_PROPERTYPUT, DispPut<&I::put_Username>},
        {u"Password", 5, DISPATCH_PROPERTYGET, DispGet<&I::get_Password>},
        {u"Password", 5, DISPATCH_PROPERTYPUT, DispPut<&I::put_Password>},
        {u"Domain", 6, DISPATCH_PROPERTYGET, DispGet<&I::get_Domain>},
        {u"Domain", 6, DISPATCH_PROPERTYPUT, DispPut<&I::put_Domain>},
    };
    return kMembers;
  }
};

template <>
struct DispatchTableOf<IZErrorDialog> {
  static std::span<const DispMember> Members() {
    using I = IZErrorDialog;
    // ErrorInfo is assigned by reference (PROPERTYPUTREF) and hResult by value (PROPERTYPUT). Both
    // go through DispPut, so the kind in the row alone records the difference.
    static constexpr DispMember kMembers[] = {
        ZCONTROL_DIALOG_MEMBERS(I),
        {u"hResult", 3, DISPATCH_PROPERTYGET, DispGet<&I::get_hResult>},
        {u"hResult", 3, DISPATCH_PROPERTYPUT, DispPut<&I::put_hResult>},
        {u"ErrorInfo", 4, DISPATCH_PROPERTYGET, DispGet<&I::get_ErrorInfo>},
        {u"ErrorInfo", 4, DISPATCH_PROPERTYPUTREF, DispPut<&I::putref_ErrorInfo>},
    };
    return kMembers;
  }
};

// The three object properties offer PROPERTYPUTREF and no PROPERTYPUT, the kind that a script's
// Set statement asks for; a plain assignment asks for PROPERTYPUT.
template <>
struct DispatchTableOf<IZApplyDialog> {
  static std::span<const DispMember> Members() {
    using I = IZApplyDialog;
    static constexpr DispMember kMembers[] = {
        ZCONTROL_DIALOG_MEMBERS(I),
        {u"Workspace", 3, DISPATCH_PROPERTYGET, DispGet<&I::get_Workspace>},
        {u"Workspace", 3, DISPATCH_PROPERTYPUTREF, DispPut<&I::putref_Workspace>},
        {u"Object", 4, DISPATCH_PROPERTYGET, DispGet<&I::get_Object>},
        {u"Object", 4, DISPATCH_PROPERTYPUTREF, DispPut<&I::putref_Object>},
        {u"Target", 5, DISPATCH_PROPERTYGET, DispGet<&I::get_Target>},
        {u"Target", 5, DISPATCH_PROPERTYPUTREF, DispPut<&I::putref_Target>},
    };
    return kMembers;
  }
};

template <>
struct DispatchTableOf<IZFormatDialog> {
  static std::span<const DispMember> Members() {
    using I = IZFormatDialog;
    // Workspace and Object keep the numbers 3 and 4 that they have in the apply dialog's table;
    // there is no Target here, so 5 is unused.
    static constexpr DispMember kMembers[] = {
        ZCONTROL_DIALOG_MEMBERS(I),
        {u"Workspace", 3, DISPATCH_PROPERTYGET, DispGet<&I::get_Workspace>},
        {u"Workspace", 3, DISPATCH_PROPERTYPUTREF, DispPut<&I::putref_Workspace>},
        {u"Object", 4, DISPATCH_PROPERTYGET, DispGet<&I::get_Object>},
        {u"Object", 4, DISPATCH_PROPERTYPUTREF, DispPut<&I::putref_Object>},
    };
    return kMembers;
  }
};

template <>
struct DispatchTableOf<IZObjectsDialog> {
  static std::span<const DispMember> Members() {
    using I = IZObjectsDialog;
    // Selection has only a get row, so late-bound callers can read it but not assign it.
    // MultiSelect's get names VT_BOOL outright because VARIANT_BOOL is a mere short in C++, which
    // the type alone cannot tell from a VT_I2 number.
    static constexpr DispMember kMembers[] = {
        ZCONTROL_DIALOG_MEMBERS(I),
        {u"Workspace", 3, DISPATCH_PROPERTYGET, DispGet<&I::get_Workspace>},
        {u"Workspace", 3, DISPATCH_PROPERTYPUTREF, DispPut<&I::putref_Workspace>},
        {u"Parent", 4, DISPATCH_PROPERTYGET, DispGet<&I::get_Parent>},
        {u"Parent", 4, DISPATCH_PROPERTYPUTREF, DispPut<&I::putref_Parent>},
        {u"ClassObjects", 5, DISPATCH_PROPERTYGET, DispGet<&I::get_ClassObjects>},
        {u"ClassObjects", 5, DISPATCH_PROPERTYPUTREF, DispPut<&I::putref_ClassObjects>},
        {u"FormatObjects", 6, DISPATCH_PROPERTYGET, DispGet<&I::get_FormatObjects>},
        {u"FormatObjects", 6, DISPATCH_PROPERTYPUTREF, DispPut<&I::putref_FormatObjects>},
        {u"Selection", 7, DISPATCH_PROPERTYGET, DispGet<&I::get_Selection>},
        {u"MultiSelect", 8, DISPATCH_PROPERTYGET, DispGet<&I::get_MultiSelect, VT_BOOL>},
        {u"MultiSelect", 8, DISPATCH_PROPERTYPUT, DispPut<&I::put_MultiSelect>},
    };
    return kMembers;
  }
};

template <>
struct DispatchTableOf<IZSearchDialog> {
  static std::span<const DispMember> Members() {
    using I = IZSearchDialog;
    // Diagram is read-only here, while Folder can be assigned by reference. TabEnable and
    // ButtonShow need the explicit VT_BOOL on their gets for the same reason as MultiSelect; their
    // puts name no type.
    static constexpr DispMember kMembers[] = {
        ZCONTROL_DIALOG_MEMBERS(I),
        {u"Workspace", 3, DISPATCH_PROPERTYGET, DispGet<&I::get_Workspace>},
        {u"Workspace", 3, DISPATCH_PROPERTYPUTREF, DispPut<&I::putref_Workspace>},
        {u"Diagram", 4, DISPATCH_PROPERTYGET, DispGet<&I::get_Diagram>},
        {u"TabEnable", 5, DISPATCH_PROPERTYGET, DispGet<&I::get_TabEnable, VT_BOOL>},
        {u"TabEnable", 5, DISPATCH_PROPERTYPUT, DispPut<&I::put_TabEnable>},
        {u"ButtonShow", 6, DISPATCH_PROPERTYGET, DispGet<&I::get_ButtonShow, VT_BOOL>},
        {u"ButtonShow", 6, DISPATCH_PROPERTYPUT, DispPut<&I::put_ButtonShow>},
        {u"ButtonCaption", 7, DISPATCH_PROPERTYGET, DispGet<&I::get_ButtonCaption>},
        {u"ButtonCaption", 7, DISPATCH_PROPERTYPUT, DispPut<&I::put_ButtonCaption>},
        {u"Folder", 8, DISPATCH_PROPERTYGET, DispGet<&I::get_Folder>},
        {u"Folder", 8, DISPATCH_PROPERTYPUTREF, DispPut<&I::putref_Folder>},
    };
    return kMembers;
  }
};

template <>
struct DispatchTableOf<IZOrderDialog> {
  static std::span<const DispMember> Members() {
    using I = IZOrderDialog;
    // Diagram is 3 and assignable here but 4 and read-only in the search dialog, so a DISPID holds
    // only for the interface it was looked up on.
    static constexpr DispMember kMembers[] = {
        ZCONTROL_DIALOG_MEMBERS(I),
        {u"Diagram", 3, DISPATCH_PROPERTYGET, DispGet<&I::get_Diagram>},
        {u"Diagram", 3, DISPATCH_PROPERTYPUTREF, DispPut<&I::putref_Diagram>},
    };
    return kMembers;
  }
};

#undef ZCONTROL_DIALOG_MEMBERS

// Does not use the shared dialog rows: Show is 1 here, the number that stands for DialogTitle in
// the dialog tables, so the two numberings must not be mixed.
template <>
struct DispatchTableOf<IZPropertySheet> {
  static std::span<const DispMember> Members() {
    static constexpr DispMember kMembers[] = {
        {u"Show", 1, DISPATCH_METHOD, DispMethod<&IZPropertySheet::Show>},
    };
    return kMembers;
  }
};

template <>
struct DispatchTableOf<IZPropertyObject> {
  static std::span<const DispMember> Members() {
    using I = IZPropertyObject;
    // Font and Picture have both assignment kinds, each bound to its own method, so Set reaches
    // putref_Font and a plain assignment reaches put_Font. Font and the colours use the standard
    // OLE DISPIDs, which are negative and so cannot collide with 1 and 2 below. DgmObject and
    // Workspace have no assignment row and are read-only through dispatch.
    static constexpr DispMember kMembers[] = {
        {u"Font", DISPID_FONT, DISPATCH_PROPERTYPUTREF, DispPut<&I::putref_Font>},
        {u"Font", DISPID_FONT, DISPATCH_PROPERTYPUT, DispPut<&I::put_Font>},
        {u"Font", DISPID_FONT, DISPATCH_PROPERTYGET, DispGet<&I::get_Font>},
        {u"Picture", kDispIdPicture, DISPATCH_PROPERTYPUTREF, DispPut<&I::putref_Picture>},
        {u"Picture", kDispIdPicture, DISPATCH_PROPERTYPUT, DispPut<&I::put_Picture>},
        {u"Picture", kDispIdPicture, DISPATCH_PROPERTYGET, DispGet<&I::get_Picture>},
        {u"BackColor", DISPID_BACKCOLOR, DISPATCH_PROPERTYPUT, DispPut<&I::put_BackColor>},
        {u"BackColor", DISPID_BACKCOLOR, DISPATCH_PROPERTYGET, DispGet<&I::get_BackColor>},
        {u"ForeColor", DISPID_FORECOLOR, DISPATCH_PROPERTYPUT, DispPut<&I::put_ForeColor>},
        {u"ForeColor", DISPID_FORECOLOR, DISPATCH_PROPERTYGET, DispGet<&I::get_ForeColor>},
        {u"DgmObject", 1, DISPATCH_PROPERTYGET, DispGet<&I::get_DgmObject>},
        {u"Workspace", 2, DISPATCH_PROPERTYGET, DispGet<&I::get_Workspace>},
    };
    return kMembers;
  }
};
