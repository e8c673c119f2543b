// The system objects of a workspace: objects the server keeps under well-known names, read
// through the workspace's ReadSystemObject and cached by name.
#pragma once

#include <map>
#include <string>

#include "interfaces/zio/zworkspace.h"
#include "platform/com/bstr.h"
#include "platform/com/com_object.h"

namespace zelvo::zio {

class CZSystemObjects final : public ComObject<CZSystemObjects, IZSystemObjects> {
 public:
  /// workspace is not counted: the workspace holds this object and outlives its use.
  static HRESULT Make(IZWorkspace* workspace, ComPtr<CZSystemObjects>* out);

  HRESULT STDMETHODCALLTYPE AddObject(BSTR system_object, BSTR system_parent) override;
  HRESULT STDMETHODCALLTYPE RemoveObject(BSTR system_object) override;
  HRESULT STDMETHODCALLTYPE AttachObject(BSTR system_object, IZObject* object) override;
  HRESULT STDMETHODCALLTYPE GetParent(BSTR system_object, BSTR* value) override;
  HRESULT STDMETHODCALLTYPE GetObject(BSTR system_object, BOOL create, BOOL open_shortcut, IZObject** value) override;
  HRESULT STDMETHODCALLTYPE GetDBObject(BSTR system_object, IZQLItem* filter, IZObject** value) override;
  HRESULT STDMETHODCALLTYPE GetObjectContent(BSTR system_object, BOOL open_shortcut, IZObject** value) override;
  HRESULT STDMETHODCALLTYPE GetObjectProperties(BSTR system_object, BOOL create, BOOL open_shortcut,
                                                IZObject** value) override;

  /// Forgets the workspace (it is going away).
  void Detach() { workspace_ = nullptr; }

 private:
  struct Entry {
    ComPtr<IZObject> object;
    std::u16string parent;
    bool has_parent = false;
  };
  /// Names without regard to letter case.
  struct NoCase {
    bool operator()(const std::u16string& a, const std::u16string& b) const;
  };

  HRESULT Get(BSTR system_object, BOOL create, BOOL open_shortcut, ULONG mask, IZObject** value);

  IZWorkspace* workspace_ = nullptr;
  std::map<std::u16string, Entry, NoCase> names_;
  ComPtr<IZObject> current_;
};

}  // namespace zelvo::zio
