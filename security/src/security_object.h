// ZSecurity.Win2000: the security object. It reads an object's access control list from the
// Security part of the object's record, or from the list an update object holds for the next
// flush, and records a changed list through an update object; the knowledge server keeps the
// list and decides who may change it. Names in the list are the
// knowledge server's logins and groups, kept as typed; the current user is the account that
// runs the program.
#pragma once

#include <vector>

#include "interfaces/zcommon/zsecurity.h"
#include "platform/com/com_object.h"
#include "security/src/acl.h"

namespace zelvo::security {

class CZSecurity final : public ComObject<CZSecurity, IZSecurity> {
 public:
  static HRESULT CreateObject(IUnknown* outer, REFIID riid, void** out) { return CreateInstance(outer, riid, out); }

  HRESULT STDMETHODCALLTYPE SetServerName(BSTR server) override;
  HRESULT STDMETHODCALLTYPE SetSecurityInformationObject(IUnknown* object) override;
  HRESULT STDMETHODCALLTYPE CreateSecurityDescriptor(VARIANT_BOOL root, BSTR* descriptor) override;
  HRESULT STDMETHODCALLTYPE GetSecurityDescriptor(IUnknown* object, BSTR* descriptor) override;
  HRESULT STDMETHODCALLTYPE AccessCheck(IUnknown* object, ULONG desired, ULONG* granted) override;
  HRESULT STDMETHODCALLTYPE GetCurrentUser(LONG format, BSTR* name, BSTR* description,
                                           VARIANT_BOOL unique_id) override;
  HRESULT STDMETHODCALLTYPE GetAccess(IUnknown* object, BSTR* user, ULONG* access, ULONG* flags, LONG* index,
                                      VARIANT_BOOL* denied) override;
  HRESULT STDMETHODCALLTYPE SetAccess(IUnknown* update_object, BSTR user, ULONG access, ULONG flags,
                                      LONG mode) override;

 private:
  Bstr server_;
  ComPtr<IUnknown> information_object_;
  /// The update object of the last SetAccess (held, so that no other takes its address) and
  /// the list recorded through it, for an update object that cannot tell what it holds.
  ComPtr<IUnknown> last_update_;
  std::vector<AclEntry> last_entries_;
};

}  // namespace zelvo::security
