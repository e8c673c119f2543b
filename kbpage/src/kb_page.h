// ZKnowledgeBasePage: the shell extension that adds the "Knowledge Base" page (dialog 198) to
// the property sheet of one knowledge base shortcut file, and the page itself: it loads the
// file into a knowledge base object, shows and edits its connection settings, writes them back
// on Apply and tests the connection.
#pragma once

#include <string>

#include "platform/com/com_object.h"
#include "platform/ui/shell_extensions.h"

namespace zelvo::zkbpps {

/// The longest path the extension takes, in UTF-16 units: 4,096, so that every Linux path
/// (at most 4,096 bytes, PATH_MAX) is taken, not only those within the shell's 260.
constexpr size_t kMaxPathLength = 4096;

class CZKnowledgeBasePage final : public ComObject<CZKnowledgeBasePage, IShellExtInit, IShellPropSheetExt> {
 public:
  /// Takes the one selected file from the data object's CF_HDROP list: exactly one item, an
  /// existing file that is not a folder, else E_INVALIDARG. A failure to get the list is
  /// returned as it is; a list in another medium than global memory is DV_E_TYMED, one that
  /// cannot be locked E_OUTOFMEMORY. The list is released in every case. A call that fails
  /// leaves no file taken, also when an earlier call took one.
  HRESULT STDMETHODCALLTYPE Initialize(PCIDLIST_ABSOLUTE folder, IDataObject* data, HKEY prog_id) override;
  /// Adds one page made from dialog 198, which keeps its own copy of the path. E_UNEXPECTED
  /// before a file was taken; E_OUTOFMEMORY when the page cannot be made. A page the callback
  /// refuses is destroyed, and S_OK is answered all the same.
  HRESULT STDMETHODCALLTYPE AddPages(LPFNSVADDPROPSHEETPAGE add_page, LPARAM data) override;
  /// E_NOTIMPL: the page replaces none of the shell's own.
  HRESULT STDMETHODCALLTYPE ReplacePage(UINT page_id, LPFNSVADDPROPSHEETPAGE replace_with,
                                        LPARAM data) override;

  const std::u16string& path() const { return path_; }

 private:
  std::u16string path_;
};

HRESULT CreateKnowledgeBasePage(IUnknown* outer, REFIID riid, void** out);

}  // namespace zelvo::zkbpps
