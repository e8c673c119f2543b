// ZCOMMONLib: the security object's interface (IZSecurity), the access rights and entry flags
// of an object's access control list, and the form in which the list is kept.
//
// An object's access control list lives in its Security part (ZMASK_SECURITY) as UTF-8 XML:
//
//   <Security>
//     <Ace user="Administradores" access="0xFF7FF" flags="0x3" deny="0"/>
//     <Ace user="ana" access="0x8" flags="0x0" deny="1"/>
//   </Security>
//
// one Ace element per entry, in the order they are evaluated (entries that deny come before
// those that allow). user is a login or a group of the knowledge server; access is a set of
// access rights; flags are the ZACE_ inheritance bits; deny is 1 for an entry that denies.
// An object without a Security part has no list and restricts nobody.
#pragma once

#include "platform/com/bstr.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"

/// The security object, program identifier "ZSecurity.Win2000".
constexpr CLSID CLSID_ZSecurity = MakeGuid("49364376-938C-4D9C-B8FF-D6559CAB0E50");
constexpr char16_t kZSecurityProgId[] = u"ZSecurity.Win2000";

/// Access rights of an entry: the named rights of the knowledge base (Read 0x1 ... ReadAudit
/// 0x10000) and the rights over the list itself.
constexpr ULONG ZACCESS_READ_CONTROL = 0x20000;
/// Changing an object's access control list.
constexpr ULONG ZACCESS_CHANGE_PERMISSIONS = 0x40000;
constexpr ULONG ZACCESS_CHANGE_OWNER = 0x80000;
/// The letters of the shell: R, C, W, D, A and F.
constexpr ULONG ZACCESS_LETTER_READ = 0x35151;
constexpr ULONG ZACCESS_LETTER_CREATE = 0x4;
constexpr ULONG ZACCESS_LETTER_WRITE = 0x22A2;
constexpr ULONG ZACCESS_LETTER_DELETE = 0x8;
constexpr ULONG ZACCESS_LETTER_APPLY = 0x400;
/// Full control: every right, the change of the list included.
constexpr ULONG ZACCESS_FULL = 0xFF7FF;

/// Entry flags: inherited by objects and containers below, inherit only (the entry does not
/// apply to the object that holds it), inherited from above.
constexpr ULONG ZACE_OBJECT_INHERIT = 0x1;
constexpr ULONG ZACE_CONTAINER_INHERIT = 0x2;
constexpr ULONG ZACE_INHERIT_ONLY = 0x8;
constexpr ULONG ZACE_INHERITED = 0x10;
/// The flags an entry keeps.
constexpr ULONG ZACE_ENTRY_FLAGS = ZACE_OBJECT_INHERIT | ZACE_CONTAINER_INHERIT | ZACE_INHERIT_ONLY | ZACE_INHERITED;
/// Passed to SetAccess only: edit the object's list instead of replacing it.
constexpr ULONG ZACE_EDIT = 0x1000;

/// How SetAccess changes the list.
enum ZACCESS_MODE : LONG {
  /// Adds the rights to what the user's allowing entry with the same flags holds.
  ZACCESS_GRANT = 1,
  /// Replaces every entry of the user by one allowing entry.
  ZACCESS_SET = 2,
  /// Adds the rights to what the user's denying entry with the same flags holds; no rights
  /// deny full control.
  ZACCESS_DENY = 3,
  /// Removes every entry of the user.
  ZACCESS_REVOKE = 4,
};

/// The most entries a list may hold, and the longest user name in characters.
constexpr size_t kZAclMaxEntries = 1024;
constexpr size_t kZAclMaxUserChars = 256;
/// The largest Security part read, in bytes.
constexpr size_t kZAclMaxBytes = 256 * 1024;

/// HRESULTs of the security object: a list that cannot be read, a user name that cannot be.
constexpr HRESULT ZSECURITY_E_INVALID_ACL = static_cast<HRESULT>(0x80070538u);  // ERROR_INVALID_ACL
constexpr HRESULT ZSECURITY_E_BAD_USER = static_cast<HRESULT>(0x80070534u);     // ERROR_NONE_MAPPED

/// The security object. Objects are passed as IUnknown (a live object, or an update object);
/// a live object's list is read from the record it holds, which must have been read with
/// ZMASK_SECURITY (0xC0400003 otherwise). An update object's list is the one recorded on it
/// and not flushed yet (IZPendingSecurity), else its object's. A list that is no sound
/// Security document answers 0x80070538. Failures carry error information.
struct IZSecurity : IUnknown {
  /// The host of the knowledge server whose users and groups the names are.
  virtual HRESULT STDMETHODCALLTYPE SetServerName(BSTR server) = 0;
  /// The object whose list the access-control editor shows (kept with a reference; null
  /// lets go of it).
  virtual HRESULT STDMETHODCALLTYPE SetSecurityInformationObject(IUnknown* object) = 0;
  /// A new list as Security text: empty, or for a root (VARIANT_TRUE) one entry giving the
  /// current user full control inherited below. The caller frees the text.
  virtual HRESULT STDMETHODCALLTYPE CreateSecurityDescriptor(VARIANT_BOOL root, BSTR* descriptor) = 0;
  /// The object's list as Security text; a null BSTR when the object has none.
  virtual HRESULT STDMETHODCALLTYPE GetSecurityDescriptor(IUnknown* object, BSTR* descriptor) = 0;
  /// The rights among desired that the object's entries give the current user (entries
  /// inherit only do not apply; a denying entry wins). S_OK when all of desired are granted,
  /// S_FALSE otherwise; *granted is set in both cases.
  virtual HRESULT STDMETHODCALLTYPE AccessCheck(IUnknown* object, ULONG desired, ULONG* granted) = 0;
  /// The current user: format 0 gives the login, any other format the display name; with
  /// unique_id set the name is the user's unique identifier text instead. description gets
  /// the display name. Either out-pointer may be null.
  virtual HRESULT STDMETHODCALLTYPE GetCurrentUser(LONG format, BSTR* name, BSTR* description,
                                                   VARIANT_BOOL unique_id) = 0;
  /// With user, access, flags and denied all null: *index gets the number of entries.
  /// Otherwise entry number *index (from 0): its user, access, flags and whether it denies;
  /// E_INVALIDARG for an index outside the list. E_POINTER for a null index.
  virtual HRESULT STDMETHODCALLTYPE GetAccess(IUnknown* object, BSTR* user, ULONG* access, ULONG* flags,
                                              LONG* index, VARIANT_BOOL* denied) = 0;
  /// Changes the list of the update object's object as mode says and records the new list
  /// with the update object's SetSecurity; the flush sends it. The first call with an update
  /// object starts from the list already recorded on it, else from its object's; without
  /// ZACE_EDIT in flags only the entries inherited from above are kept of that, so the entry
  /// replaces the rest. Later calls with the same update object go on from the list the
  /// earlier ones made. E_INVALIDARG for an unknown mode, flags outside
  /// ZACE_ENTRY_FLAGS | ZACE_EDIT, or a full list; 0x80070534 for a user name that is empty,
  /// too long or holds control characters.
  virtual HRESULT STDMETHODCALLTYPE SetAccess(IUnknown* update_object, BSTR user, ULONG access, ULONG flags,
                                              LONG mode) = 0;
};
ZELVO_IID(IZSecurity, "5B813DD7-941F-4E14-B7EE-3D7CBF86D957");
