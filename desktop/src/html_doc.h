// CZHtmlEditDoc: the document of the HTML editor's template (119). It edits the text (the
// Content part) of one knowledge base object: loads it into the editing view, listens to the
// workspace's Close event, and saves the edited HTML back into the object's content (portal
// links in their relative form) and flushes the workspace.
#pragma once

#include <span>
#include <string>

#include "interfaces/zcommon/zobject.h"
#include "interfaces/zio/zworkspace.h"
#include "platform/com/com_ptr.h"
#include "platform/ui/framework.h"

namespace zelvo::desktop {

class CZHtmlEditView;
class CSourceView;

/// The workspace's Close event (dispatch identifier 5 of _IZIOEvents).
constexpr DISPID DISPID_IOEVENTS_CLOSE = 5;

class CZHtmlEditDoc : public CDocument {
  DECLARE_DYNCREATE(CZHtmlEditDoc)

 public:
  CZHtmlEditDoc();
  ~CZHtmlEditDoc() override;

  /// Reads the object again with its content, loads the content into the editing view (an
  /// object without content leaves the editor empty), keeps the workspace and the object and
  /// advises the workspace's events. A failure of any step is answered and nothing is kept.
  [[nodiscard]] HRESULT LoadObject(IZWorkspace* workspace, IZObject* object);

  BOOL OnNewDocument() override;
  BOOL OnOpenDocument(const char16_t* path) override;
  /// Saves into the object; the path is not used.
  BOOL OnSaveDocument(const char16_t* path) override;
  void OnCloseDocument() override;
  /// While LoadObject loads: FALSE. Unloaded: TRUE. Unmodified: the link check of every editing view, TRUE.
  /// Otherwise the question whether to save (Yes saves, No drops the changes, Cancel keeps the window).
  BOOL SaveModified() override;
  void DeleteContents() override;
  /// The framework's modified flag, or the editor's own changes since the text was loaded or
  /// saved.
  BOOL IsModified() const;

  /// The save: the link check, the text read, its links made relative, stored in the object's
  /// content and flushed. A failure is shown and leaves the text and the workspace's other
  /// pending changes as they were. After a save the document is unmodified. TRUE on success.
  BOOL SaveToObject();

  /// The text as it is stored: the source view's text carried into the editor when the source
  /// view is shown, the editor's HTML, its portal links made relative. *links answers the reading
  /// of the portal address and state; when it failed the links are left as they stand.
  [[nodiscard]] HRESULT StoredText(std::string* html, HRESULT* links);

  /// The workspace's Close event: after a close with status OK the document's frame closes when
  /// SaveModified agrees; otherwise the status becomes cancel.
  HRESULT Close(LONG* status, BOOL before, IDispatch* sender);

  /// Archivo > Cerrar (ID_FILE_CLOSE): the save question of SaveModified, then the document
  /// and its windows close; Cancel (or a failed save) keeps them.
  void OnFileClose();

  IZWorkspace* Workspace() const { return workspace_.Get(); }
  IZObject* Object() const { return object_.Get(); }
  /// The editing view (the document's first view) and the source view of its frame.
  CZHtmlEditView* EditView() const;
  CSourceView* SourceView() const;

 protected:
  std::span<const DispMember> GetDispatchMembers() const override;
  std::span<const IID> GetDispatchIids() const override;
  DECLARE_MESSAGE_MAP()

 private:
  /// Carries the source view's text into the editor when the source view is shown.
  [[nodiscard]] HRESULT TakeSourceText();
  /// The editor's HTML with its portal links made relative (StoredText without the source view).
  [[nodiscard]] HRESULT EditorText(std::string* html, HRESULT* links);
  void ShowFailure(HRESULT code) const;
  void Unadvise();

  ComPtr<IZWorkspace> workspace_;
  ComPtr<IZObject> object_;
  DWORD cookie_ = 0;
  /// Set while LoadObject loads the text (and handles waiting messages).
  bool loading_ = false;
};

}  // namespace zelvo::desktop
