// ZXMLDGMLib: the diagram vocabulary. Every diagram, whether read from an XML diagram document
// (ZXMLDGM) or built live over the knowledge base (ZDIAGRAM), is seen through these interfaces.
//
// Conventions shared by the interfaces: booleans are automation booleans (VARIANT_TRUE is -1);
// colours are OLE colours; a getter with a null result pointer answers E_POINTER; interfaces
// handed out carry a reference for the caller and texts are new copies the caller frees. An
// absent optional result (no parent, no sibling, not found, a false flag) is null or false
// with S_FALSE; a member a class does not support answers E_UNEXPECTED; a value the object
// does not have answers E_FAIL. Coordinates and sizes use 0x80000000 as "unset", colours and
// alignment -1.
#pragma once

#include "interfaces/zcommon/zaudit.h"
#include "interfaces/zcommon/zobject.h"
#include "interfaces/zcommon/zobjects.h"
#include "interfaces/zcommon/zproperties.h"
#include "interfaces/zcommon/zql.h"
#include "interfaces/zio/zworkspace.h"
#include "platform/com/color.h"
#include "platform/com/dispatch_table.h"
#include "platform/com/font.h"
#include "platform/com/stream.h"

constexpr GUID LIBID_ZXMLDGMLib = MakeGuid("647603E0-8784-4F48-8BB9-F62D9A76A75A");

constexpr CLSID CLSID_ZXMLDGM = MakeGuid("2118C29F-59F0-4174-80EB-DE454F4EB434");
constexpr CLSID CLSID_ZDgmObjects = MakeGuid("D5F3D124-CF35-11D3-9D60-00002148F361");
constexpr CLSID CLSID_ZXMLTable = MakeGuid("0A41EEB0-6FE1-4C36-8A81-1C81E430F973");
constexpr CLSID CLSID_ZDiagram = MakeGuid("64AE6314-E504-4479-8AC3-736119BF83FD");
constexpr CLSID CLSID_ZDgmObject = MakeGuid("0B3DA9B8-298A-42E8-94BC-E66B82F0D59A");
constexpr CLSID CLSID_ZDgmObjectInfo = MakeGuid("C848BE17-058B-4614-93F2-E99D95834FDC");

/// The unset marker of coordinates and sizes.
constexpr LONG ZDGM_UNSET = static_cast<LONG>(0x80000000u);

enum ZDgmFlowFormat : int32_t {
  zlvDgmFlowNothing = 0,
  zlvDgmFlowInner = 1,
  zlvDgmFlowOuter = 2,
};

enum ZDgmFlowTypeLine : int32_t {
  zlvDgmFlowTypeSolid = 0,
  zlvDgmFlowTypeDash = 1,
  zlvDgmFlowTypeDot = 2,
  zlvDgmFlowTypeDashDot = 3,
  zlvDgmFlowTypeDashDotDot = 4,
  zlvDgmFlowTypeDefault = 0,
};

enum ZDgmFlowWidthLine : int32_t {
  zlvDgmFlowWidthOne = 1,
  zlvDgmFlowWidthTwo = 2,
  zlvDgmFlowWidthThree = 3,
  zlvDgmFlowWidthFour = 4,
  zlvDgmFlowWidthFive = 5,
  zlvDgmFlowWidthDefault = 1,
};

enum ZDgmFlowArrow : int32_t {
  zlvDgmFlowArrowNothing = 0,
  zlvDgmFlowArrowFilled = 1,
  zlvDgmFlowArrowNormal = 2,
  zlvDgmFlowArrowBold = 3,
  zlvDgmFlowArrowRombo = 4,
  zlvDgmFlowArrowRectangle = 5,
  zlvDgmFlowArrowCircle = 6,
  zlvDgmFlowArrowBeginDefault = 5,
  zlvDgmFlowArrowEndDefault = 1,
};

/// A position in logical units.
struct tagPOINT {
  LONG x;
  LONG y;
};

struct IZDgmObject;
struct IZDgmObjects;
struct IZDgmObjectInfo;

/// A diagram: its texts, its root object and the operations bound to a workspace (which the
/// plain diagram does not support).
struct IZDiagram : IDispatch {
  virtual HRESULT STDMETHODCALLTYPE get__Default(BSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Workspace(IZWorkspace** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE putref_Workspace(IZWorkspace* value) = 0;
  /// The diagram type name.
  virtual HRESULT STDMETHODCALLTYPE get_Open(BSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Name(BSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_State(BSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Root(IZDgmObject** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateFromObject(IZObject* object, IZObjects* objects, IZQLItem* item_filter) = 0;
  virtual HRESULT STDMETHODCALLTYPE ReLoad() = 0;
  virtual HRESULT STDMETHODCALLTYPE Clone(IZDiagram** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;
  virtual HRESULT STDMETHODCALLTYPE Flush() = 0;
  virtual HRESULT STDMETHODCALLTYPE Abort() = 0;
  virtual HRESULT STDMETHODCALLTYPE DiagramLock(LONG depth, LONG* lock_token, LONG* timeout) = 0;
  virtual HRESULT STDMETHODCALLTYPE DiagramUnlock(LONG lock_token) = 0;
};
ZELVO_IID(IZDiagram, "0F6E61AF-B7A1-11D3-9D4C-00002148F361");

/// The grid of a diagram.
struct IZDiagramLayout : IDispatch {
  virtual HRESULT STDMETHODCALLTYPE get_ShowGrid(VARIANT_BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ShowGrid(VARIANT_BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_HorizontalGrid(VARIANT_BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_HorizontalGrid(VARIANT_BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_VerticalGrid(VARIANT_BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_VerticalGrid(VARIANT_BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_FillFirstColumn(VARIANT_BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_FillFirstColumn(VARIANT_BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_FillFirstRow(VARIANT_BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_FillFirstRow(VARIANT_BOOL value) = 0;
};
ZELVO_IID(IZDiagramLayout, "A5038824-77AD-481B-B89A-9515F86B09DE");

/// The vision (a filter object) a diagram is shown through.
struct IZVision : IDispatch {
  virtual HRESULT STDMETHODCALLTYPE get_Vision(IZObject** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE putref_Vision(IZObject* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetVisionChildren(IZObject* vision, IZObjects** value) = 0;
};
ZELVO_IID(IZVision, "D0952464-08C6-4817-8E0F-2E065FCBF009");

/// One object of a diagram.
struct IZDgmObject : IDispatch {
  virtual HRESULT STDMETHODCALLTYPE get_Text(BSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Text(BSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get__Default(BSTR* value) = 0;
  /// The object's key in its diagram; E_FAIL when it has none.
  virtual HRESULT STDMETHODCALLTYPE get_Key(BSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Id(BSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Object(IZObject** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_UserObject(IZObject** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_HiddenLevel(SHORT* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ProjectLevel(SHORT* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ObjectInfo(IZDgmObjectInfo** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Multiline(VARIANT_BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ReadOnly(VARIANT_BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ActiveEdit(VARIANT_BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsLayer(VARIANT_BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsLocked(VARIANT_BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_xml(BSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Open(BSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Description(BSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IdState(BSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IdLockState(BSTR* value) = 0;
};
ZELVO_IID(IZDgmObject, "D5F3D125-CF35-11D3-9D60-00002148F361");

/// An ordered collection of diagram objects with an index by key (0-based).
struct IZDgmObjects : IDispatch {
  virtual HRESULT STDMETHODCALLTYPE get__NewEnum(IUnknown** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get__Default(LONG index, IZDgmObject** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Count(LONG* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Item(LONG index, IZDgmObject** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE Find(BSTR key, IZDgmObject** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE Add(IZDgmObject* object) = 0;
  virtual HRESULT STDMETHODCALLTYPE Append(IZDgmObjects* objects) = 0;
  virtual HRESULT STDMETHODCALLTYPE Clear() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Objects(IZObjects** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_UserObjects(IZObjects** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE Exist(IZDgmObject* object, VARIANT_BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE Remove(BSTR key) = 0;
};
ZELVO_IID(IZDgmObjects, "D5F3D123-CF35-11D3-9D60-00002148F361");

/// The descriptive texts of the knowledge base object behind a diagram object.
struct IZDgmObjectInfo : IDispatch {
  virtual HRESULT STDMETHODCALLTYPE get_Class(BSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Format(BSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_NameClass(BSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_NameFormat(BSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_NameState(BSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_NameFolder(BSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_NameStateClass(BSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_NameFolderClass(BSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_NameLockState(BSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_NameLockStateClass(BSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CreateDate(BSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_UpdateDate(BSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_DeleteDate(BSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CreateUser(BSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_UpdateUser(BSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_DeleteUser(BSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ApplyDate(BSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ApplyUser(BSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Attributes(LONG* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Properties(IZObjectProperties** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Audit(IZObjectAudit** value) = 0;
};
ZELVO_IID(IZDgmObjectInfo, "6EB5FA54-1266-4BEB-BCA6-F6EE7E571285");

/// The neighbours of a diagram object in its diagram.
struct IZDgmBrowser : IDispatch {
  virtual HRESULT STDMETHODCALLTYPE get_FirstParent(IZDgmObject** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_FirstChild(IZDgmObject** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_NextSibling(IZDgmObject** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_PrevSibling(IZDgmObject** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_NextPartner(IZDgmObject** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_PrevPartner(IZDgmObject** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Children(IZDgmObjects** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ChildIndex(LONG* value) = 0;
  /// The child with that key; with recursive VARIANT_TRUE (and no other value) also the
  /// descendants. Null and S_FALSE when there is none.
  virtual HRESULT STDMETHODCALLTYPE FindChild(BSTR key, VARIANT_BOOL recursive, IZDgmObject** value) = 0;
};
ZELVO_IID(IZDgmBrowser, "0B176263-00B5-11D4-9D94-00002148F361");

/// The flows that an object holds (it is their component).
struct IZDgmFlows : IDispatch {
  virtual HRESULT STDMETHODCALLTYPE get_HasComponent(VARIANT_BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_InnerFlows(IZDgmObjects** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_OuterFlows(IZDgmObjects** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateInnerFlow(IZDgmObject* component, IZDgmObject* source) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateOuterFlow(IZDgmObject* component, IZDgmObject* target) = 0;
};
ZELVO_IID(IZDgmFlows, "5E16D443-BC59-11D3-9D50-00002148F361");

/// A flow: its ends and how its line is drawn.
struct IZDgmFlow : IDispatch {
  virtual HRESULT STDMETHODCALLTYPE get_Source(IZDgmObject** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Target(IZDgmObject** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Component(IZDgmObject** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Alternate(VARIANT_BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Alternate(VARIANT_BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AlternateText(VARIANT_BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AlternateText(VARIANT_BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_From(BSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_To(BSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Format(ZDgmFlowFormat* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Legend(BSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Legend(BSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_TypeLine(ZDgmFlowTypeLine* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_TypeLine(ZDgmFlowTypeLine value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_WidthLine(ZDgmFlowWidthLine* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_WidthLine(ZDgmFlowWidthLine value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ColorLine(OLE_COLOR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ColorLine(OLE_COLOR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_BeginArrow(ZDgmFlowArrow* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_BeginArrow(ZDgmFlowArrow value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_EndArrow(ZDgmFlowArrow* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_EndArrow(ZDgmFlowArrow value) = 0;
};
ZELVO_IID(IZDgmFlow, "5E16D445-BC59-11D3-9D50-00002148F361");

/// Colours, font and alignment of an object.
struct IZLayout : IDispatch {
  virtual HRESULT STDMETHODCALLTYPE get_ForeColor(OLE_COLOR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ForeColor(OLE_COLOR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Font(IFontDisp** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Font(IFontDisp* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE putref_Font(IFontDisp* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Alignment(SHORT* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Alignment(SHORT value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_FillColor(OLE_COLOR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_FillColor(OLE_COLOR value) = 0;
};
ZELVO_IID(IZLayout, "0B176264-00B5-11D4-9D94-00002148F361");

/// Whether a hierarchy shows an object's children, and whether beside it.
struct IZHierarchicalInfo : IDispatch {
  virtual HRESULT STDMETHODCALLTYPE get_Collapsed(VARIANT_BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Collapsed(VARIANT_BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Beside(VARIANT_BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Beside(VARIANT_BOOL value) = 0;
};
ZELVO_IID(IZHierarchicalInfo, "0B176265-00B5-11D4-9D94-00002148F361");

/// The position of an object. Not dual.
struct IZPoint : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetPoint(tagPOINT* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPoint(tagPOINT value) = 0;
};
ZELVO_IID(IZPoint, "0B176267-00B5-11D4-9D94-00002148F361");

/// The size of an object.
struct IZSize : IDispatch {
  virtual HRESULT STDMETHODCALLTYPE get_CX(LONG* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_CX(LONG value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CY(LONG* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_CY(LONG value) = 0;
};
ZELVO_IID(IZSize, "0B176266-00B5-11D4-9D94-00002148F361");

/// The objects responsible for an object.
struct IZDgmResponsible : IDispatch {
  virtual HRESULT STDMETHODCALLTYPE get_Responsibles(IZDgmObjects** value) = 0;
};
ZELVO_IID(IZDgmResponsible, "79EDA053-52F0-4E38-BC2C-7EBE3963A730");

/// Reads and writes XML diagram documents.
struct IZXMLDGM : IDispatch {
  /// The plain diagram (its IDispatch) read from a local path, a file:// URL or an http(s)
  /// address.
  virtual HRESULT STDMETHODCALLTYPE Load(BSTR url, IDispatch** value) = 0;
  /// The vision identifier text the last Load read; null before any.
  virtual HRESULT STDMETHODCALLTYPE get_Vision(BSTR* value) = 0;
  /// A new XML document (its IDispatch) that holds the diagram; encoding is optional.
  virtual HRESULT STDMETHODCALLTYPE Save(IDispatch* diagram, VARIANT encoding, IDispatch** value) = 0;
};
ZELVO_IID(IZXMLDGM, "3F08C30F-B1AA-464A-8D26-B9910B74C97F");

/// A table held as an XML table document (rows TR of cells TD). Not dual; restricted.
struct IZXMLTable : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Load(IStream* stream) = 0;
  virtual HRESULT STDMETHODCALLTYPE Save(IStream** stream) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRows(LONG* rows) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetColumns(LONG* columns) = 0;
  virtual HRESULT STDMETHODCALLTYPE Insert(LONG row, LONG rows, LONG column, LONG columns) = 0;
  virtual HRESULT STDMETHODCALLTYPE Delete(LONG row, LONG rows, LONG column, LONG columns) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetAttribute(LONG row, LONG column, BSTR attribute, VARIANT* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetAttribute(LONG row, LONG column, BSTR attribute, VARIANT value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetText(LONG row, LONG column, BSTR* text) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetText(LONG row, LONG column, BSTR text) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindCell(BSTR attribute, VARIANT value, LONG* row, LONG* column) = 0;
};
ZELVO_IID(IZXMLTable, "DB913B75-6CB9-4BFC-8550-3F26F9BAB1DC");

#include "interfaces/zxmldgm/zxmldgm_dispatch.h"
