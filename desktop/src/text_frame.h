// CZTextDocFrame: the MDI child that edits an object's plain text (".txt" and ".mht" formats)
// in the text document control ZTextDocument, saves it back into the object and listens to the
// workspace's Close event, so that a workspace that closes asks for the unsaved text first.
#pragma once

#include <span>

#include "desktop/src/container.h"
#include "interfaces/zcommon/zobject.h"
#include "interfaces/zio/zworkspace.h"
#include "platform/com/com_ptr.h"
#include "platform/ui/framework.h"
#include "platform/ui/ole_host.h"

namespace zelvo::desktop {

/// The control's window identifier in the frame (the first pane's).
constexpr UINT IDC_TEXT_CONTROL = AFX_IDW_PANE_FIRST;

class CZTextDocFrame : public CMDIChildWnd, public CZWorkspaceCloseListener {
  DECLARE_DYNCREATE(CZTextDocFrame)

 public:
  CZTextDocFrame();
  ~CZTextDocFrame() override;

  /// Titles the frame with the object's full name (at most 259 characters), reads the object
  /// again, creates the control filling the frame, loaded from the object's content when it
  /// has some, and listens to the workspace. Failures are answered (E_FAIL when the control
  /// cannot be created); the caller then destroys the frame.
  [[nodiscard]] HRESULT Open(IZWorkspace* workspace, IZObject* object);
  /// Saves the text into the object and flushes the workspace. On failure the text stays
  /// modified in the control and the workspace keeps any change it held before; what this save
  /// recorded is dropped again when it made the object's pending change.
  [[nodiscard]] HRESULT Save();
  /// Whether the frame may close: with unsaved text the user is asked (prompt 61699 with the
  /// title): Yes saves (a failure is shown and refuses), No agrees, Cancel refuses.
  BOOL SaveCheck();
  /// The workspace closes: with the user's agreement the frame stops listening, lets go of the
  /// workspace and closes; a refusal cancels the closing.
  void OnWorkspaceClose(LONG* status, BOOL before, IDispatch* sender) override;

  /// The hosted control (null before Open).
  ControlSite* Site() const { return site_.Get(); }
  IZObject* Object() const { return object_.Get(); }

 protected:
  void OnClose() override;
  void OnDestroy() override;
  void OnSize(UINT type, int cx, int cy) override;
  void OnFileClose();
  LRESULT OnSetFocus(WPARAM wparam, LPARAM lparam);
  std::span<const DispMember> GetDispatchMembers() const override;
  std::span<const IID> GetDispatchIids() const override;

 private:
  /// Stops listening and lets go of the control, the object and the workspace.
  void Release();
  RECT ControlRect() const;

  ComPtr<ControlSite> site_;
  ComPtr<IZObject> object_;
  ComPtr<IZWorkspace> workspace_;
  DWORD cookie_ = 0;
  DECLARE_MESSAGE_MAP()
};

/// Closes every text frame of the MDI frame that agrees to close (its SaveCheck); stops at the
/// first that refuses and answers FALSE, leaving it and the frames not yet asked open.
BOOL CloseTextFrames(CMDIFrameWnd* frame);
/// Whether the MDI frame holds a text frame.
bool HasTextFrames(CMDIFrameWnd* frame);

}  // namespace zelvo::desktop
