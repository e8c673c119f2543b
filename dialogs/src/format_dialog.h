// ZFormatDialog: changes the format of one object: no format, a file imported as its content
// (the file's extension chooses the format), or one of the formats its class admits. The change
// is written through the workspace at once (update, then flush).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "dialogs/src/apply_dialog.h"
#include "dialogs/src/dialog_base.h"
#include "dialogs/src/object_views.h"
#include "interfaces/zcontrol/zcontrol_dispatch.h"
#include "interfaces/zcontrol/zformat_dialog.h"
#include "platform/com/com_ptr.h"

namespace zelvo::zcontrol {

class CZFormatDialog final : public CZDialog<CZFormatDialog, IZFormatDialog> {
 public:
  static constexpr int kTemplateId = 208;
  // Controls of template 208.
  static constexpr int kFormats = 233;
  // The list's fixed entries: their strings, and the import entry's icon.
  static constexpr UINT kNoFormatString = 32801;
  static constexpr UINT kImportString = 32802;
  static constexpr int kImportIcon = 259;
  /// The warning before an object's format (and content) is replaced.
  static constexpr UINT kWarningString = 32783;
  /// The formats offered: ZATTRIBUTES_FORMAT_CLASS with ZATTRIBUTES_FORMAT_EDIT.
  static constexpr ULONG kFormatAttributes = 0x580000;
  /// The largest file imported, in bytes.
  static constexpr uint64_t kMaxImportBytes = 1ull << 30;

  HRESULT STDMETHODCALLTYPE get_Workspace(IZWorkspace** value) override { return workspace_.CopyTo(value); }
  HRESULT STDMETHODCALLTYPE putref_Workspace(IZWorkspace* value) override { return Keep(&workspace_, value); }
  HRESULT STDMETHODCALLTYPE get_Object(IZObject** value) override { return object_.CopyTo(value); }
  HRESULT STDMETHODCALLTYPE putref_Object(IZObject* value) override { return Keep(&object_, value); }
  /// Checks the properties, reads the formats of the object's class anew (0xC1000012 raised
  /// when there are none; that and a failed read set the flag to VARIANT_FALSE), then runs.
  HRESULT STDMETHODCALLTYPE Show(LONG_PTR parent, VARIANT_BOOL* ok) override;

  HRESULT CheckProperties() { return CheckWorkspaceAndObject(workspace_.Get(), object_.Get()); }
  BOOL OnInitDialog(HWND dialog) override;
  bool OnCommand(HWND dialog, int id, WORD code) override;
  INT_PTR OnMessage(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam, bool* handled) override;

 private:
  HRESULT ReadFormats();
  /// Aceptar or a double click: the warning, then the change written and flushed. S_FALSE
  /// when the dialog stays open without a failure (No, nothing selected, the file dialog
  /// cancelled).
  HRESULT Confirm(HWND dialog);
  /// The import entry: a file chosen, read, its links rewritten when it is HTML, and set as the
  /// content with the format its extension names. S_FALSE when the user cancels.
  HRESULT Import(HWND dialog, IZUpdateObject* update);
  /// The format of a file extension: its class, else ".txt"'s; null (S_OK) when the schema
  /// finds ".txt" without a class.
  HRESULT FormatOf(std::u16string_view extension, IZObject** format);
  /// The portal address: setting "url" of section "Lumeron" of the global configuration.
  /// E_INVALIDARG when it is empty.
  HRESULT PortalAddress(std::string* address);

  ComPtr<IZWorkspace> workspace_;
  ComPtr<IZObject> object_;
  ComPtr<IZObjects> formats_;
  /// The list while the dialog is open.
  std::unique_ptr<CZObjectListView> list_;
};

HRESULT CreateFormatDialog(IUnknown* outer, REFIID riid, void** out);

/// An HTML text's absolute portal links made relative, byte for byte: the portal address
/// (with "/" appended when missing) is removed before "cgi-bin" and "diagram.zht", and each
/// "State=" followed by 32 hexadecimal digits and "&amp;" is removed whole. Every other byte,
/// another "State=" included, stays as it was.
std::string RelativePortalLinks(std::string_view text, std::string_view portal);

/// The extension of a path's file name from its last dot ("" when the name has none).
std::u16string_view ExtensionOf(std::u16string_view path);

}  // namespace zelvo::zcontrol
