// Configuration objects: below a parent object, each section is a folder object (".fld")
// named after the section's path whose properties are the section's settings. A configuration
// object reads, creates and updates those folders through a workspace of its own, so that
// saving a section sends only that section and never the user's other pending edits.
#pragma once

#include <map>
#include <string>

#include "interfaces/zio/zconfig.h"
#include "interfaces/zio/zworkspace.h"
#include "platform/com/bstr.h"
#include "platform/com/com_object.h"

namespace zelvo::zio {

class CZConfig final : public ComObject<CZConfig, IZConfig> {
 public:
  /// A configuration over parent that works through workspace (held: a workspace made for
  /// it, bound to the same state as the caller's). E_INVALIDARG for a null parent or
  /// workspace.
  static HRESULT Make(IZWorkspace* workspace, IZObject* parent, IZConfig** out);

  HRESULT STDMETHODCALLTYPE get_Parent(IZObject** value) override;
  HRESULT STDMETHODCALLTYPE get_Properties(BSTR path, IZObjectProperties** value) override;
  HRESULT STDMETHODCALLTYPE putref_Properties(BSTR path, IZObjectProperties* value) override;
  HRESULT STDMETHODCALLTYPE Load(BSTR path, BOOL reload, BOOL create) override;

 private:
  struct NoCase {
    bool operator()(const std::u16string& a, const std::u16string& b) const;
  };

  /// The section's folder read from the server; when it is missing and create is true, a new
  /// folder (pending in the workspace) for a path of one level.
  HRESULT FindFolder(BSTR path, bool create, IZObject** folder);

  ComPtr<IZWorkspace> workspace_;
  ComPtr<IZObject> parent_;
  /// The parent's identifier, kept: the parent belongs to the caller's workspace, whose objects
  /// no longer answer once it is gone.
  ZID parent_id_{};
  Bstr parent_text_;
  std::map<std::u16string, ComPtr<IZObject>, NoCase> sections_;
};

}  // namespace zelvo::zio
