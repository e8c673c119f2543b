// The document container of objects whose content is a document of an outside application (a
// format class with ZATTRIBUTES_EXTERNAL): CZDocument, its view CZContView and the item
// CZContCntrItem of the container template 302, and the way such content is opened when no
// document server takes it in place: written to a private temporary file that the shell opens.
//
// This platform has no document servers that work in place, so a new item always answers
// STG_E_FILEALREADYEXISTS, as a server that refuses the content does, and the open-object
// dispatcher falls back on the shell. The kind never names a program or class to create.
#pragma once

#include <span>
#include <string>

#include "interfaces/zcommon/zobject.h"
#include "interfaces/zio/zworkspace.h"
#include "platform/com/com_ptr.h"
#include "platform/ui/framework.h"

namespace zelvo::desktop {

/// The workspace events' Close (_IZIOEvents, dispatch identifier 5: Status by reference,
/// Before, Sender).
constexpr DISPID DISPID_WORKSPACE_CLOSE = 5;

/// A document or window that listens to its workspace's Close event through its own IDispatch
/// (CCmdTarget automation with the row WorkspaceCloseMember()).
class CZWorkspaceCloseListener {
 public:
  /// The event as it arrives; status may be changed to zlvEventStatusCancel to keep the
  /// workspace open.
  virtual void OnWorkspaceClose(LONG* status, BOOL before, IDispatch* sender) = 0;

 protected:
  ~CZWorkspaceCloseListener() = default;
};
/// The dispatch row "Close" (5) that calls OnWorkspaceClose of the command target that serves
/// the IDispatch, when it is a CZWorkspaceCloseListener.
const DispMember& WorkspaceCloseMember();
/// What a listener's IDispatch serves: that row alone, for the workspace's event interface.
std::span<const DispMember> WorkspaceCloseMembers();
std::span<const IID> WorkspaceCloseIids();

/// Reads object again from the server into workspace with the fields a window shows and saves
/// (0x377FF: its content and security included). 0x80070003 when the server no longer answers
/// the object (deleted, or out of the user's sight).
[[nodiscard]] HRESULT ReadObjectAgain(IZWorkspace* workspace, IZObject* object);

/// The hosted document of a container document. Documents of outside applications cannot be
/// shown in place here: Init always answers STG_E_FILEALREADYEXISTS.
class CZContCntrItem : public CObject {
  DECLARE_DYNCREATE(CZContCntrItem)

 public:
  /// Checks the arguments (E_INVALIDARG without a workspace or object), then refuses:
  /// STG_E_FILEALREADYEXISTS. Nothing is read from the registry and nothing is created.
  [[nodiscard]] HRESULT Init(IZWorkspace* workspace, IZObject* object, const char16_t* kind);
  /// Whether the hosted document has changes that were not saved: never, as none is hosted.
  bool IsModified() const { return false; }

 private:
  ComPtr<IZObject> object_;
  ComPtr<IZWorkspace> workspace_;
};

/// The container document: one object's outside-application content.
class CZDocument : public CDocument, public CZWorkspaceCloseListener {
  DECLARE_DYNCREATE(CZDocument)

 public:
  CZDocument();
  ~CZDocument() override;

  /// Titles the document with the object's full name, reads the object again (its failure is
  /// answered), and makes and initialises the item; the item's failure is answered (always
  /// STG_E_FILEALREADYEXISTS here: the caller then opens the content with the shell). On
  /// success the document would keep the workspace and listen to its Close event.
  [[nodiscard]] HRESULT Open(IZWorkspace* workspace, IZObject* object, const char16_t* kind);
  /// Writes no file: every item saves into its object and the workspace is flushed.
  BOOL OnSaveDocument(const char16_t* path) override;
  /// With a workspace: asks (prompt 61699) only when an item has unsaved changes. Without one
  /// records 0xC0400004 as the thread's error information and agrees.
  BOOL SaveModified() override;
  /// Stops listening to the workspace and lets go of the object and the workspace.
  void DeleteContents() override;
  void OnWorkspaceClose(LONG* status, BOOL before, IDispatch* sender) override;

  CZContCntrItem* Item() const { return item_; }
  IZObject* Object() const { return object_.Get(); }

 protected:
  std::span<const DispMember> GetDispatchMembers() const override;
  std::span<const IID> GetDispatchIids() const override;

 private:
  void Unadvise();

  ComPtr<IZObject> object_;
  ComPtr<IZWorkspace> workspace_;
  DWORD cookie_ = 0;
  CZContCntrItem* item_ = nullptr;
};

/// The container's view: shows the selected item; the item's commands are enabled only while
/// one is selected.
class CZContView : public CView {
  DECLARE_DYNCREATE(CZContView)

 public:
  CZDocument* GetDocument() const { return dynamic_cast<CZDocument*>(m_pDocument); }
  CZContCntrItem* SelectedItem() const { return selected_; }
  void OnInitialUpdate() override;

 protected:
  void OnUpdateNeedsItem(CCmdUI* cmd_ui);
  void OnItemCommand(UINT id);

 private:
  CZContCntrItem* selected_ = nullptr;
  DECLARE_MESSAGE_MAP()
};

/// The object's content as it holds it: *bytes null and *size 0 when it has none (the thread's
/// error information is then cleared). The bytes stay the object's, valid while it keeps its
/// record. The failure of reading the content (0xC0400003 when the object was read without it);
/// E_UNEXPECTED for a length without an address.
[[nodiscard]] HRESULT ContentBytes(IZObject* object, const unsigned char** bytes, size_t* size);

/// The HRESULT of a failed file call's errno: E_ACCESSDENIED, ERROR_PATH_NOT_FOUND,
/// E_OUTOFMEMORY, else the Win32 error otherwise.
[[nodiscard]] HRESULT FileErrorFromErrno(int error, LONG otherwise);

/// The container template 302 (with the in-place menu 117 as its container information).
CMultiDocTemplate* NewContainerTemplate();

/// The folder the content files go to: made on first use under the temporary folder with the
/// prefix "ZKM" and mode 0700; empty when it cannot be made.
std::string ContentFolder();
/// Removes the content folder and every file in it (at the end of the program). Safe to repeat.
void RemoveContentFolder();

/// Opens object's content with the shell's "open": writes the content bytes (ZMASK_CONTENTLEN of
/// them) into a new file in ContentFolder() whose name ends in kind, and hands the file to the
/// shell once every byte is written. When the object can be changed in workspace
/// (CanWriteBack) the file has mode 0600 and is watched from then on: what the outside
/// application saves in it is written back into the object (outside_copies.h). Otherwise
/// (no workspace, an object that is read-only, deleted, or of another state) the file has mode
/// 0400 and nothing goes back. S_OK and nothing written when the object has no content.
/// E_ACCESSDENIED, before anything is written, for a kind that is not "." and 1 to 14 letters or
/// digits, or whose MIME type by file name is or inherits a type that runs code (programs,
/// libraries, scripts, launchers, installers, web pages). E_UNEXPECTED for a short write or
/// content whose address is missing; a failing system call its HRESULT; a shell answer of 32 or
/// less 0x80070000 | answer. A file that was not handed to the shell is removed.
[[nodiscard]] HRESULT OpenContentWithShell(HWND owner, IZObject* object, const char16_t* kind,
                                           IZWorkspace* workspace = nullptr);

}  // namespace zelvo::desktop
