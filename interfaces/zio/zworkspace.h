// ZIOLib: the workspace, one client's view of one state of a knowledge base, its events, and
// the system objects it reaches by name.
#pragma once

#include "interfaces/zcommon/zfactory.h"
#include "interfaces/zcommon/zobjects.h"
#include "interfaces/zcommon/zparameters.h"
#include "interfaces/zcommon/zproperties.h"
#include "interfaces/zcommon/zql.h"
#include "interfaces/zcommon/zschema.h"
#include "interfaces/zio/zclone.h"
#include "interfaces/zio/zconfig.h"
#include "interfaces/zio/zhtml_mapper.h"
#include "interfaces/zio/zio.h"
#include "interfaces/zio/zsearch.h"
#include "interfaces/zio/zupdate_object.h"

// Declares the COM interfaces through which a client reads, changes, locks and flushes objects of
// a knowledge base, and the tables that open the same members to late-bound callers by name. A
// client starts from the workspace, whose getters lead to the knowledge base, the schema, the
// configurations and the system objects; reads then hand back objects or collections that the
// change, sort and lock calls take as arguments. Changes gathered by a diagram node stay pending
// in the workspace until its Flush. Each interface member has a matching row in a DispatchTableOf
// table, so a signature, its DISPID and its row must be changed together.
struct IZSystemObjects;

/// How a read hands out its objects.
enum ZReadOptions : int32_t {
  // The numbering has gaps: 5 and 6 have no name, so a number from a script need not match an
  // enumerator. The default is 3, not 0; an option left zero-initialised therefore asks for a
  // disconnected read.
  zlvReadDisconnected = 0,
  zlvReadIndexed = 1,
  zlvReadCached = 2,
  zlvReadDefault = 3,
  zlvReadAdvised = 4,
  zlvReadConnected = 7,
};

// The class identifier differs from the IID of IZWorkspace in one digit, 38576D86 against
// 38576D85, so the two are easily swapped. This one names the class to create, the other the
// interface to ask for.
constexpr CLSID CLSID_ZWorkspace = MakeGuid("38576D86-95D9-11D3-9D2C-00002148F361");
constexpr CLSID CLSID_ZSystemObjects = MakeGuid("3BDD48E4-08E6-4E74-9F5D-CA9FA45CBA96");

/// Codes of the workspace.
constexpr HRESULT ZIO_E_NOT_BOUND = static_cast<HRESULT>(0xC0400004u);
// The literal is above the largest signed 32-bit value, so it is unsigned and needs the cast to
// become an HRESULT. With the top bit set the result is negative, which is what makes FAILED true
// for it.
constexpr HRESULT ZIO_E_NO_SYSTEM_OBJECT = static_cast<HRESULT>(0xC040000Bu);
constexpr HRESULT ZIO_E_STATE_NOT_A_ROOT = static_cast<HRESULT>(0xC040003Eu);
constexpr HRESULT ZIO_E_CLOSE_VETOED = static_cast<HRESULT>(0xC0400040u);
// This is the standard Win32 form: facility 7 with error 3, the system's path-not-found error.
// Callers may therefore meet the same value from system calls that have nothing to do with
// FindObjectFullName.
constexpr HRESULT ZIO_E_PATH_NOT_FOUND = static_cast<HRESULT>(0x80070003u);
// The upper half is 0xC100 here, while the other codes of this group use 0xC040 or 0x8007. A test
// on the upper half for 0xC040 would miss it.
constexpr HRESULT ZIO_E_SYSTEM_NAME = static_cast<HRESULT>(0xC100000Eu);

/// The workspace. Dual; DISPIDs 1 to 30 in member order. Getters answer E_POINTER for a null
/// result pointer.
struct IZWorkspace : IDispatch {
  // Member order is the binary layout. After the three slots of IUnknown and the four of
  // IDispatch, get_State takes slot 7 and LoadZObjectTypes, the thirtieth member, slot 36.
  // Inserting or moving a member shifts the later slots and breaks callers compiled against the
  // old order.
  virtual HRESULT STDMETHODCALLTYPE get_State(IZObject** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_KnowledgeBase(IZKnowledgeBase** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Schema(IZSchema** value) = 0;
  // IZSystemObjects is only forward-declared at this point, which is enough for a pointer
  // parameter; its definition follows further down.
  virtual HRESULT STDMETHODCALLTYPE get_SystemObjects(IZSystemObjects** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Clone(IZClone** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Search(IZSearch** value) = 0;
  // A property with an argument: format goes in and the text comes back through the last pointer.
  // CustomConfig and HtmlMapper take their arguments in the same way, and the dispatch table still
  // lists all three as property gets.
  virtual HRESULT STDMETHODCALLTYPE get_Username(BSTR format, BSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_LocalConfig(IZConfig** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_GlobalConfig(IZConfig** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CustomConfig(BSTR path, IZConfig** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_HtmlMapper(REFZID parent, IUnknown* content, IZHtmlMapper** value) = 0;
  /// From the object cache without a server call, unless the identifier is a ".dbsys_" key;
  /// S_FALSE with null when the server sends nothing.
  virtual HRESULT STDMETHODCALLTYPE GetCachedObject(REFZID id, IZObject** value) = 0;
  /// The last object the server names for the path; 0x80070003 when it names none. A failure
  /// of the call keeps its own code.
  virtual HRESULT STDMETHODCALLTYPE FindObjectFullName(BSTR parent, BSTR path, IZProperties* properties,
                                                       ZReadOptions options, IZObject** value) = 0;
  /// Fires Close; a listener that changes the status vetoes it (0xC0400040).
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;
  // Edits made through a diagram's IZDgmNode wait in the workspace and reach the server with this
  // call. Listeners hear of it through event 6, which also carries an UpdateLink flag.
  virtual HRESULT STDMETHODCALLTYPE Flush() = 0;
  virtual HRESULT STDMETHODCALLTYPE Abort() = 0;
  virtual HRESULT STDMETHODCALLTYPE ReadObjects(IZQL* zql, IZParameters* parameters, ZReadOptions options,
                                                IZObjects** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE ReadDiagram(BSTR diagram, REFZID id, IZQLItem* filter, ZReadOptions options,
                                                IZObjects** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE ReadSystemObject(BSTR system_object, IZProperties* properties,
                                                     ZReadOptions options, IZObject** value) = 0;
  // Takes the same query and parameters as ReadObjects but no read options, since it yields a
  // number and hands out no objects.
  virtual HRESULT STDMETHODCALLTYPE CountObjects(IZQL* zql, IZParameters* parameters, LONG* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateObject(PZPERSIST record, IZObject** value) = 0;
  // Takes no new values. It hands back an IZUpdateObject for the given object, and the edit is
  // made through that.
  virtual HRESULT STDMETHODCALLTYPE UpdateObject(IZObject* object, IZUpdateObject** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE DestroyObject(IZObject* object) = 0;
  virtual HRESULT STDMETHODCALLTYPE DestroyObjects(IZObjects* objects) = 0;
  virtual HRESULT STDMETHODCALLTYPE SortObjects(IZObjects* objects) = 0;
  virtual HRESULT STDMETHODCALLTYPE ApplyObject(BSTR object, BSTR target) = 0;
  virtual HRESULT STDMETHODCALLTYPE ExecuteProcedure(BSTR name, BSTR params) = 0;
  // Yields two numbers, so neither serves as the return value and the dispatch table uses the
  // plain method form. Keep the token, because ObjectUnlock asks for it together with the object.
  virtual HRESULT STDMETHODCALLTYPE ObjectLock(IZObject* object, LONG depth, LONG* lock_token, LONG* timeout) = 0;
  virtual HRESULT STDMETHODCALLTYPE ObjectUnlock(IZObject* object, LONG lock_token) = 0;
  virtual HRESULT STDMETHODCALLTYPE LoadZObjectTypes(IZObjectProperties* properties) = 0;
};
ZELVO_IID(IZWorkspace, "38576D85-95D9-11D3-9D2C-00002148F361");

/// The workspace's events, delivered through IDispatch::Invoke of the sink: 1 Insert, 2 Update,
/// 3 Sort, 4 Destroy (Status, Before, Objects, Sender), 5 Close (Status, Before, Sender),
/// 6 Flush (Status, Before, UpdateLink, Sender), 7 Apply (Status, Before, Object, Sender).
struct _IZIOEvents2 : IDispatch {
  // IDispatch::Invoke passes positional arguments in reverse order. For this event a sink finds
  // sender at rgvarg[0], objects at [1], before at [2] and status at [3].
  virtual HRESULT STDMETHODCALLTYPE Insert(ZEventStatus* status, BOOL before, IDispatch* objects, IDispatch* sender) = 0;
  virtual HRESULT STDMETHODCALLTYPE Update(ZEventStatus* status, BOOL before, IDispatch* objects, IDispatch* sender) = 0;
  virtual HRESULT STDMETHODCALLTYPE Sort(ZEventStatus* status, BOOL before, IDispatch* objects, IDispatch* sender) = 0;
  virtual HRESULT STDMETHODCALLTYPE Destroy(ZEventStatus* status, BOOL before, IDispatch* objects, IDispatch* sender) = 0;
  // There is no objects argument, so the positions move: sender is at rgvarg[0], before at [1] and
  // status at [2]. A listener refuses the close by writing to status.
  virtual HRESULT STDMETHODCALLTYPE Close(ZEventStatus* status, BOOL before, IDispatch* sender) = 0;
  // Has four arguments like Insert, but the third is a flag and not an object. A sink must tell
  // events apart by DISPID, not by argument count.
  virtual HRESULT STDMETHODCALLTYPE Flush(ZEventStatus* status, BOOL before, BOOL update_link, IDispatch* sender) = 0;
  // Carries a single object, where events 1 to 4 carry a collection in the same position.
  virtual HRESULT STDMETHODCALLTYPE Apply(ZEventStatus* status, BOOL before, IDispatch* object, IDispatch* sender) = 0;
};
ZELVO_IID(_IZIOEvents2, "38576D88-95D9-11D3-9D2C-00002148F361");
// An event identifier with no interface type declared beside it. It differs from the IID of
// _IZIOEvents2 in one digit, 8A against 88, so check which one a connection is made with.
constexpr IID DIID__IZIOEvents = MakeGuid("38576D8A-95D9-11D3-9D2C-00002148F361");

/// Objects the server keeps under well-known names ("System", "Users", "Settings", ...),
/// cached by name. Dual; DISPIDs 1 to 8 in member order.
struct IZSystemObjects : IDispatch {
  // Both arguments are names, not objects; AttachObject is the member that takes an existing
  // IZObject for a name.
  virtual HRESULT STDMETHODCALLTYPE AddObject(BSTR system_object, BSTR system_parent) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveObject(BSTR system_object) = 0;
  virtual HRESULT STDMETHODCALLTYPE AttachObject(BSTR system_object, IZObject* object) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetParent(BSTR system_object, BSTR* value) = 0;
  // The flags are BOOL, where TRUE is 1, whereas the automation VARIANT_TRUE is -1. Test them for
  // non-zero instead of comparing them with either constant.
  virtual HRESULT STDMETHODCALLTYPE GetObject(BSTR system_object, BOOL create, BOOL open_shortcut,
                                              IZObject** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDBObject(BSTR system_object, IZQLItem* filter, IZObject** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetObjectContent(BSTR system_object, BOOL open_shortcut, IZObject** value) = 0;
  // Despite the name, the result is an IZObject and not an IZProperties.
  virtual HRESULT STDMETHODCALLTYPE GetObjectProperties(BSTR system_object, BOOL create, BOOL open_shortcut,
                                                        IZObject** value) = 0;
};
ZELVO_IID(IZSystemObjects, "097AB397-31CE-44AC-95CF-BD17B750C769");

// A full specialisation has to be visible before the first use that would instantiate the template
// for this interface, so it stands in the same header as the interface.
template <>
struct DispatchTableOf<IZWorkspace> {
  static std::span<const DispMember> Members() {
    // The array is static because the returned span only points at it; an automatic array would be
    // gone once the function returned. A row holds the name, DISPID, kind of call and adapter.
    // DispMethodRetVal marks methods whose last pointer is the result, such as CountObjects with
    // its LONG; DispMethod marks those without one, such as Close.
    static constexpr DispMember kMembers[] = {
        {u"State", 1, DISPATCH_PROPERTYGET, DispGet<&IZWorkspace::get_State>},
        {u"KnowledgeBase", 2, DISPATCH_PROPERTYGET, DispGet<&IZWorkspace::get_KnowledgeBase>},
        {u"Schema", 3, DISPATCH_PROPERTYGET, DispGet<&IZWorkspace::get_Schema>},
        {u"SystemObjects", 4, DISPATCH_PROPERTYGET, DispGet<&IZWorkspace::get_SystemObjects>},
        {u"Clone", 5, DISPATCH_PROPERTYGET, DispGet<&IZWorkspace::get_Clone>},
        {u"Search", 6, DISPATCH_PROPERTYGET, DispGet<&IZWorkspace::get_Search>},
        {u"Username", 7, DISPATCH_PROPERTYGET, DispGet<&IZWorkspace::get_Username>},
        {u"LocalConfig", 8, DISPATCH_PROPERTYGET, DispGet<&IZWorkspace::get_LocalConfig>},
        {u"GlobalConfig", 9, DISPATCH_PROPERTYGET, DispGet<&IZWorkspace::get_GlobalConfig>},
        {u"CustomConfig", 10, DISPATCH_PROPERTYGET, DispGet<&IZWorkspace::get_CustomConfig>},
        {u"HtmlMapper", 11, DISPATCH_PROPERTYGET, DispGet<&IZWorkspace::get_HtmlMapper>},
        {u"GetCachedObject", 12, DISPATCH_METHOD, DispMethodRetVal<&IZWorkspace::GetCachedObject>},
        {u"FindObjectFullName", 13, DISPATCH_METHOD, DispMethodRetVal<&IZWorkspace::FindObjectFullName>},
        {u"Close", 14, DISPATCH_METHOD, DispMethod<&IZWorkspace::Close>},
        {u"Flush", 15, DISPATCH_METHOD, DispMethod<&IZWorkspace::Flush>},
        {u"Abort", 16, DISPATCH_METHOD, DispMethod<&IZWorkspace::Abort>},
        {u"ReadObjects", 17, DISPATCH_METHOD, DispMethodRetVal<&IZWorkspace::ReadObjects>},
        {u"ReadDiagram", 18, DISPATCH_METHOD, DispMethodRetVal<&IZWorkspace::ReadDiagram>},
        {u"ReadSystemObject", 19, DISPATCH_METHOD, DispMethodRetVal<&IZWorkspace::ReadSystemObject>},
        {u"CountObjects", 20, DISPATCH_METHOD, DispMethodRetVal<&IZWorkspace::CountObjects>},
        {u"CreateObject", 21, DISPATCH_METHOD, DispMethodRetVal<&IZWorkspace::CreateObject>},
        {u"UpdateObject", 22, DISPATCH_METHOD, DispMethodRetVal<&IZWorkspace::UpdateObject>},
        {u"DestroyObject", 23, DISPATCH_METHOD, DispMethod<&IZWorkspace::DestroyObject>},
        {u"DestroyObjects", 24, DISPATCH_METHOD, DispMethod<&IZWorkspace::DestroyObjects>},
        {u"SortObjects", 25, DISPATCH_METHOD, DispMethod<&IZWorkspace::SortObjects>},
        {u"ApplyObject", 26, DISPATCH_METHOD, DispMethod<&IZWorkspace::ApplyObject>},
        {u"ExecuteProcedure", 27, DISPATCH_METHOD, DispMethod<&IZWorkspace::ExecuteProcedure>},
        {u"ObjectLock", 28, DISPATCH_METHOD, DispMethod<&IZWorkspace::ObjectLock>},
        {u"ObjectUnlock", 29, DISPATCH_METHOD, DispMethod<&IZWorkspace::ObjectUnlock>},
        {u"LoadZObjectTypes", 30, DISPATCH_METHOD, DispMethod<&IZWorkspace::LoadZObjectTypes>},
    };
    // The span takes its length from the array, so a new row needs no separate count.
    return kMembers;
  }
};

template <>
struct DispatchTableOf<IZSystemObjects> {
  static std::span<const DispMember> Members() {
    // AddObject, RemoveObject and AttachObject report just an HRESULT and use the plain form; the
    // five Get members hand back their last pointer as the result. They are listed as methods, not
    // as property gets.
    static constexpr DispMember kMembers[] = {
        {u"AddObject", 1, DISPATCH_METHOD, DispMethod<&IZSystemObjects::AddObject>},
        {u"RemoveObject", 2, DISPATCH_METHOD, DispMethod<&IZSystemObjects::RemoveObject>},
        {u"AttachObject", 3, DISPATCH_METHOD, DispMethod<&IZSystemObjects::AttachObject>},
        {u"GetParent", 4, DISPATCH_METHOD, DispMethodRetVal<&IZSystemObjects::GetParent>},
        {u"GetObject", 5, DISPATCH_METHOD, DispMethodRetVal<&IZSystemObjects::GetObject>},
        {u"GetDBObject", 6, DISPATCH_METHOD, DispMethodRetVal<&IZSystemObjects::GetDBObject>},
        {u"GetObjectContent", 7, DISPATCH_METHOD, DispMethodRetVal<&IZSystemObjects::GetObjectContent>},
        {u"GetObjectProperties", 8, DISPATCH_METHOD, DispMethodRetVal<&IZSystemObjects::GetObjectProperties>},
    };
    return kMembers;
  }
};

template <>
struct DispatchTableOf<IZKnowledgeBase> {
  static std::span<const DispMember> Members() {
    // A writable property has two rows with one DISPID, so a lookup must match the kind of call as
    // well as the number: 2 with PROPERTYGET reads Timeout, 2 with PROPERTYPUT sets it. Version
    // has no put row and is read-only here. ServerSide names VT_BOOL outright because BOOL is a
    // plain int to C++, and its type alone cannot mark it as a boolean.
    static constexpr DispMember kMembers[] = {
        {u"Server", 1, DISPATCH_PROPERTYGET, DispGet<&IZKnowledgeBase::get_Server>},
        {u"Server", 1, DISPATCH_PROPERTYPUT, DispPut<&IZKnowledgeBase::put_Server>},
        {u"Timeout", 2, DISPATCH_PROPERTYGET, DispGet<&IZKnowledgeBase::get_Timeout>},
        {u"Timeout", 2, DISPATCH_PROPERTYPUT, DispPut<&IZKnowledgeBase::put_Timeout>},
        {u"Method", 3, DISPATCH_PROPERTYGET, DispGet<&IZKnowledgeBase::get_Method>},
        {u"Method", 3, DISPATCH_PROPERTYPUT, DispPut<&IZKnowledgeBase::put_Method>},
        {u"AuthMethod", 4, DISPATCH_PROPERTYGET, DispGet<&IZKnowledgeBase::get_AuthMethod>},
        {u"AuthMethod", 4, DISPATCH_PROPERTYPUT, DispPut<&IZKnowledgeBase::put_AuthMethod>},
        {u"Username", 5, DISPATCH_PROPERTYGET, DispGet<&IZKnowledgeBase::get_Username>},
        {u"Username", 5, DISPATCH_PROPERTYPUT, DispPut<&IZKnowledgeBase::put_Username>},
        {u"Password", 6, DISPATCH_PROPERTYGET, DispGet<&IZKnowledgeBase::get_Password>},
        {u"Password", 6, DISPATCH_PROPERTYPUT, DispPut<&IZKnowledgeBase::put_Password>},
        {u"Domain", 7, DISPATCH_PROPERTYGET, DispGet<&IZKnowledgeBase::get_Domain>},
        {u"Domain", 7, DISPATCH_PROPERTYPUT, DispPut<&IZKnowledgeBase::put_Domain>},
        {u"Suffix", 8, DISPATCH_PROPERTYGET, DispGet<&IZKnowledgeBase::get_Suffix>},
        {u"Suffix", 8, DISPATCH_PROPERTYPUT, DispPut<&IZKnowledgeBase::put_Suffix>},
        {u"Prefix", 9, DISPATCH_PROPERTYGET, DispGet<&IZKnowledgeBase::get_Prefix>},
        {u"Prefix", 9, DISPATCH_PROPERTYPUT, DispPut<&IZKnowledgeBase::put_Prefix>},
        {u"ProxyServer", 10, DISPATCH_PROPERTYGET, DispGet<&IZKnowledgeBase::get_ProxyServer>},
        {u"ProxyServer", 10, DISPATCH_PROPERTYPUT, DispPut<&IZKnowledgeBase::put_ProxyServer>},
        {u"ProxyPort", 11, DISPATCH_PROPERTYGET, DispGet<&IZKnowledgeBase::get_ProxyPort>},
        {u"ProxyPort", 11, DISPATCH_PROPERTYPUT, DispPut<&IZKnowledgeBase::put_ProxyPort>},
        {u"ServerSide", 12, DISPATCH_PROPERTYGET, DispGet<&IZKnowledgeBase::get_ServerSide, VT_BOOL>},
        {u"ServerSide", 12, DISPATCH_PROPERTYPUT, DispPut<&IZKnowledgeBase::put_ServerSide>},
        {u"Version", 13, DISPATCH_PROPERTYGET, DispGet<&IZKnowledgeBase::get_Version>},
        {u"Open", 14, DISPATCH_METHOD, DispMethod<&IZKnowledgeBase::Open>},
        {u"Close", 15, DISPATCH_METHOD, DispMethod<&IZKnowledgeBase::Close>},
        {u"CreateWorkspace", 16, DISPATCH_METHOD, DispMethodRetVal<&IZKnowledgeBase::CreateWorkspace>},
        {u"Upgrade", 17, DISPATCH_METHOD, DispMethod<&IZKnowledgeBase::Upgrade>},
        {u"Maintenance", 18, DISPATCH_METHOD, DispMethod<&IZKnowledgeBase::Maintenance>},
        {u"ServiceStatus", 19, DISPATCH_METHOD, DispMethodRetVal<&IZKnowledgeBase::ServiceStatus>},
    };
    return kMembers;
  }
};
