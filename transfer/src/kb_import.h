// ZImportKnowledgeBase: the import plug-in that copies the objects of a second knowledge base,
// named by its shortcut file, into the manager's workspace. Every object keeps its identifier,
// so parent links and relations stay valid; the source's top-level objects are hung under the
// manager's Parent.
#pragma once

#include <memory>
#include <string>

#include "common/shared/zshared.h"
#include "interfaces/zimport/zimport.h"
#include "platform/com/com_object.h"
#include "platform/com/com_ptr.h"
#include "platform/ui/window.h"

namespace zelvo::zimport {

/// The parent of a knowledge base's top-level objects: the root folder.
inline constexpr ZID kKbRootFolderId = ZIdFromBytes(
    {0x0F, 0x0F, 0x0F, 0x0F, 0xFF, 0xFF, 0x11, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00});

/// The parts read from the source besides the query's own fields, so that a copy carries the
/// object's texts, access list, content and properties (the server's own trails stay with the
/// source).
inline constexpr ULONG kKbCopiedParts =
    ZMASK_DESCRIPTION | ZMASK_KEYWORDS | ZMASK_SECURITY | ZMASK_CONTENT | ZMASK_PROPERTIES;

class CZImportKnowledgeBase final : public ComObject<CZImportKnowledgeBase, IZExternalImport> {
 public:
  static constexpr bool kFreeThreadedMarshaler = true;

  /// Copies the knowledge base of the shortcut file source: every live object with its access
  /// list, the relations whose two ends are in the target, and what hangs below relations
  /// (flows) after them. A deleted object of the source is left out with a log line. An object
  /// the target refuses is named in the log with the refusal and counted with the manager
  /// (IZTransferTally), with what hangs from it (its subtree, relations to it), and the copy
  /// goes on, whatever FlushSkip: a refused batch of several is made again one object at a time
  /// in full, an object the target held before the copy included; a refusal the user confirmed
  /// by cancelling the replace question ends it. E_INVALIDARG for a null manager;
  /// a shortcut file that does not load or a source that does not connect (credentials
  /// refused or not given) is returned and nothing is created. The source is asked for
  /// credentials through the login dialog only when the manager shows windows; without them,
  /// the user and password the shortcut file holds for the realm answer, and a realm without
  /// both is cancelled.
  HRESULT STDMETHODCALLTYPE ImportFrom(BSTR source, IZTransferManager* manager,
                                       VARIANT_BOOL* result) override;
  /// Asks for the shortcut file over parent_window (cancelled: S_OK with VARIANT_FALSE), then
  /// copies as ImportFrom, asking for credentials over that window.
  HRESULT STDMETHODCALLTYPE Import(LONG_PTR parent_window, IZTransferManager* manager,
                                   VARIANT_BOOL* result) override;
  /// E_NOTIMPL: every copied object keeps its own class.
  HRESULT STDMETHODCALLTYPE put_DefaultClass(REFZID value) override;
  HRESULT STDMETHODCALLTYPE get_DefaultClass(ZID* value) override;

 private:
  /// Opens source, copies and closes it again. owner is the window the login dialog is shown
  /// over; may_ask false asks nothing and cancels a request the knowledge base holds no user
  /// and password for.
  HRESULT Copy(BSTR source, IZTransferManager* manager, HWND owner, bool may_ask);
};

HRESULT CreateImportKnowledgeBase(IUnknown* outer, REFIID riid, void** out);

}  // namespace zelvo::zimport
