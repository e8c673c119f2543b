// The private copies outside documents are opened from (container.h, OpenContentWithShell),
// written back into their objects while the program runs.
//
// No document server works inside our windows, so the outside application edits a private copy
// of the content. A copy of an object that can be changed is watched: once the file has changed
// and then stayed unchanged for a second (the outside application saved it), its bytes become
// the object's content and the workspace is flushed; the status bar says so. A refused flush is
// shown with the error dialog and the copy is kept for another try (its next change, or the
// question below). Before the workspace closes (a state switch, closing the knowledge base, an
// apply) and before the program ends, a copy changed since it was last written back is asked
// about: Sí writes it back, No drops it, Cancelar keeps the workspace or the program.
//
// Everything here runs on the user-interface thread: the copies are looked at from a thread
// timer, and never while one of them is being written back or asked about.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "desktop/src/container.h"
#include "interfaces/zcommon/zobject.h"
#include "interfaces/zio/zworkspace.h"
#include "platform/ui/framework.h"

namespace zelvo::desktop {

/// "Documento guardado en la base de conocimiento: %s" (the object's name), in the status bar.
constexpr UINT IDS_OUTSIDE_COPY_SAVED = 105;
/// "El documento %s cambió fuera del programa. ¿Guardar los cambios en la base de
/// conocimiento?" with Sí, No and Cancelar.
constexpr UINT IDS_OUTSIDE_COPY_CHANGED = 106;

/// How long a changed copy must stay unchanged before it is taken as saved.
constexpr DWORD kOutsideCopySettleMs = 1000;
/// How often the copies are looked at.
constexpr UINT kOutsideCopyPollMs = 250;
/// The largest copy written back; a larger one is refused with ERROR_FILE_TOO_LARGE.
constexpr uint64_t kMaxOutsideCopyBytes = 256ull << 20;

/// Whether object can be written back through workspace: it is not read-only
/// (ZATTRIBUTES_READONLY), not deleted, and of the workspace's state. False without either.
bool CanWriteBack(IZWorkspace* workspace, IZObject* object);

/// What a copy's file looked like: its identity, size and time of change (absent when the file
/// is not there).
struct CopyStamp {
  bool present = false;
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t changed_ns = 0;
  bool operator==(const CopyStamp&) const = default;
};

/// One watched copy: its file, the object and workspace it goes back to, and what was last
/// written back. It listens to the workspace's Close event.
class CZOutsideCopy : public CCmdTarget, public CZWorkspaceCloseListener {
 public:
  CZOutsideCopy();
  ~CZOutsideCopy() override;

  /// Keeps the copy at path (as the content it was written from) and listens to the workspace.
  [[nodiscard]] HRESULT Watch(const std::string& path, IZWorkspace* workspace, IZObject* object);
  /// Looks at the file at now (milliseconds of a steady clock) and writes it back once it changed
  /// and then stayed unchanged for kOutsideCopySettleMs; a failure is shown with the error dialog.
  void Poll(uint64_t now_ms);
  /// Whether the file differs from what was last written back (its bytes, not only its time).
  bool IsChanged();
  /// Writes the file's bytes back into the object and flushes: S_OK and the status bar's text,
  /// S_FALSE when its bytes were written back already, or the failure (the copy stays changed).
  [[nodiscard]] HRESULT WriteBack();
  /// When changed, asks whether to write it back: Cancelar refuses, Sí writes it back (a failure
  /// is shown and refuses), No drops the copy (its file is removed). TRUE otherwise.
  BOOL SaveCheck();
  /// Stops listening and lets go of the object and the workspace; the file is left read-only
  /// for the outside application, as nothing more goes back from it.
  void Release();
  bool Released() const { return !workspace_; }
  const std::string& Path() const { return path_; }
  IZWorkspace* Workspace() const { return workspace_.Get(); }

  void OnWorkspaceClose(LONG* status, BOOL before, IDispatch* sender) override;

 protected:
  std::span<const DispMember> GetDispatchMembers() const override;
  std::span<const IID> GetDispatchIids() const override;

 private:
  /// The file's bytes and their stamp; ERROR_FILE_TOO_LARGE beyond kMaxOutsideCopyBytes.
  [[nodiscard]] HRESULT Read(std::string* bytes, CopyStamp* stamp) const;
  std::u16string ObjectName() const;

  std::string path_;
  ComPtr<IZWorkspace> workspace_;
  ComPtr<IZObject> object_;
  DWORD cookie_ = 0;
  CopyStamp observed_;         // the last look
  uint64_t observed_at_ = 0;   // when the last look found a change
  CopyStamp written_;          // the file as it was when last written back (or written out)
  uint64_t written_hash_ = 0;  // the hash of the bytes last written back
  CopyStamp failed_;           // the file as it was when writing it back last failed
};

/// Watches the copy at path of object in workspace from now on (the thread's timer starts with
/// the first copy); *copy (optional) is the watching copy, which the list owns.
[[nodiscard]] HRESULT WatchOutsideCopy(const std::string& path, IZWorkspace* workspace, IZObject* object,
                                       CZOutsideCopy** copy = nullptr);
/// Looks at every copy once (what the timer does).
void PollOutsideCopies();
/// Before the program ends: asks about every changed copy in turn; FALSE at the first refusal.
BOOL SaveOutsideCopies();
/// Lets go of every copy and stops the timer (at the end of the program).
void ForgetOutsideCopies();
/// The copies watched, for tests; those released stay until the next look.
std::span<CZOutsideCopy* const> OutsideCopies();

}  // namespace zelvo::desktop
