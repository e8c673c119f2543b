#include "desktop/src/outside_copies.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "common/shared/zio_events.h"
#include "common/shared/zshared.h"
#include "desktop/src/frame_helpers.h"
#include "platform/com/connection_points.h"
#include "platform/sys/text.h"
#include "platform/sys/win_errors.h"

namespace zelvo::desktop {

namespace {

constexpr LONG kErrorFileTooLarge = 223;  // ERROR_FILE_TOO_LARGE

struct CopyList {
  std::vector<std::unique_ptr<CZOutsideCopy>> copies;
  std::vector<CZOutsideCopy*> view;
  UINT_PTR timer = 0;
  // A copy being written back or asked about: the timer does not look meanwhile (a message box
  // or the flush's wait lets the timer's message through).
  bool busy = false;
};

CopyList& Copies() {
  static auto* list = new CopyList();
  return *list;
}

/// Marks the list busy for a scope; false when it was busy already.
class BusyScope {
 public:
  BusyScope() : entered_(!Copies().busy) { Copies().busy = true; }
  ~BusyScope() {
    if (entered_) Copies().busy = false;
  }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;
  bool entered() const { return entered_; }

 private:
  bool entered_;
};

uint64_t NowMs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

CopyStamp StampOf(const struct stat& st) {
  CopyStamp stamp;
  stamp.present = true;
  stamp.device = static_cast<uint64_t>(st.st_dev);
  stamp.inode = static_cast<uint64_t>(st.st_ino);
  stamp.size = static_cast<uint64_t>(st.st_size);
  stamp.changed_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return stamp;
}

/// The stamp of the file at path; absent when it is not a regular file there.
CopyStamp StampOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  return StampOf(st);
}

uint64_t HashOf(std::string_view bytes) {
  return std::hash<std::string_view>()(bytes);
}

HRESULT FromErrno(int error) {
  return FileErrorFromErrno(error, ERROR_READ_FAULT);
}

/// The text of string id with "%s" replaced by argument.
std::u16string FormatWithName(UINT id, const std::u16string& argument) {
  std::u16string text = AfxLoadString(id);
  if (size_t at = text.find(u"%s"); at != std::u16string::npos) text.replace(at, 2, argument);
  return text;
}

void TimerProc(HWND, UINT, UINT_PTR, DWORD) {
  PollOutsideCopies();
}

/// Removes the copies released since the last look and stops the timer when none is left.
void Sweep() {
  CopyList& list = Copies();
  if (list.busy) return;
  std::erase_if(list.copies, [](const std::unique_ptr<CZOutsideCopy>& copy) { return copy->Released(); });
  if (list.copies.empty() && list.timer) {
    ::KillTimer(nullptr, list.timer);
    list.timer = 0;
  }
}

}  // namespace

bool CanWriteBack(IZWorkspace* workspace, IZObject* object) {
  if (!workspace || !object) return false;
  ULONG_PTR attributes = 0;
  if (FAILED(object->GetLong(ZMASK_ATTRIBUTES, &attributes)) || (attributes & ZATTRIBUTES_READONLY)) return false;
  if (object->IsDeleted() != S_FALSE) return false;
  ComPtr<IZObject> state;
  ZID workspace_state{};
  ZID object_state{};
  if (FAILED(workspace->get_State(state.Out())) || !state || FAILED(state->GetId(ZMASK_ID, &workspace_state)))
    return false;
  if (FAILED(object->GetId(ZMASK_STATE, &object_state))) return false;
  return InlineIsEqualZID(workspace_state, object_state);
}

// ---------------------------------------------------------------------------------------------
// One copy

CZOutsideCopy::CZOutsideCopy() {
  EnableAutomation();
}

CZOutsideCopy::~CZOutsideCopy() {
  Release();
}

std::span<const DispMember> CZOutsideCopy::GetDispatchMembers() const {
  return WorkspaceCloseMembers();
}

std::span<const IID> CZOutsideCopy::GetDispatchIids() const {
  return WorkspaceCloseIids();
}

HRESULT CZOutsideCopy::Watch(const std::string& path, IZWorkspace* workspace, IZObject* object) {
  if (!workspace || !object || path.empty()) return E_INVALIDARG;
  std::string bytes;
  CopyStamp stamp;
  path_ = path;
  HRESULT hr = Read(&bytes, &stamp);
  if (FAILED(hr)) return hr;
  written_ = observed_ = stamp;
  written_hash_ = HashOf(bytes);
  hr = AtlAdvise(workspace, GetIDispatch(FALSE), DIID__IZIOEvents, &cookie_);
  if (FAILED(hr)) return hr;
  workspace_ = ComPtr<IZWorkspace>(workspace);
  object_ = ComPtr<IZObject>(object);
  return S_OK;
}

HRESULT CZOutsideCopy::Read(std::string* bytes, CopyStamp* stamp) const {
  bytes->clear();
  *stamp = {};
  // The copy is our own file in our own folder, but whatever the outside application left
  // there is read as untrusted: no link followed, only a regular file, bounded in size.
  const int descriptor = ::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (descriptor < 0) return FromErrno(errno);
  struct stat st {};
  HRESULT hr = S_OK;
  if (::fstat(descriptor, &st) != 0) {
    hr = FromErrno(errno);
  } else if (!S_ISREG(st.st_mode)) {
    hr = E_ACCESSDENIED;
  } else if (static_cast<uint64_t>(st.st_size) > kMaxOutsideCopyBytes) {
    hr = HRESULT_FROM_WIN32(kErrorFileTooLarge);
  } else {
    *stamp = StampOf(st);
    bytes->resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < bytes->size()) {
      ssize_t got = ::read(descriptor, bytes->data() + done, bytes->size() - done);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        hr = FromErrno(errno);
        break;
      }
      if (got == 0) break;  // cut while being read: what is there now is taken
      done += static_cast<size_t>(got);
    }
    bytes->resize(done);
  }
  ::close(descriptor);
  return hr;
}

std::u16string CZOutsideCopy::ObjectName() const {
  Bstr name;
  if (!object_ || FAILED(object_->GetString(ZMASK_NAME, name.Out())) || !name) return u"";
  return name.Get();
}

void CZOutsideCopy::Poll(uint64_t now_ms) {
  if (Released()) return;
  const CopyStamp stamp = StampOf(path_);
  // Absent: the outside application may be between removing the file and renaming its new
  // one into place; the next look sees what it left.
  if (!stamp.present) return;
  if (stamp != observed_) {
    observed_ = stamp;
    observed_at_ = now_ms;
    return;
  }
  if (stamp == written_ || stamp == failed_) return;
  if (now_ms - observed_at_ < kOutsideCopySettleMs) return;
  HRESULT hr = WriteBack();
  if (FAILED(hr)) ShowErrorDialog(hr, nullptr);
}

bool CZOutsideCopy::IsChanged() {
  if (Released()) return false;
  const CopyStamp stamp = StampOf(path_);
  if (!stamp.present || stamp == written_) return false;
  std::string bytes;
  CopyStamp read;
  // A copy that cannot be read is taken as changed: the question lets the user decide.
  if (FAILED(Read(&bytes, &read))) return true;
  if (HashOf(bytes) != written_hash_) return true;
  written_ = read;
  return false;
}

HRESULT CZOutsideCopy::WriteBack() {
  if (Released()) return E_UNEXPECTED;
  std::string bytes;
  CopyStamp stamp;
  HRESULT hr = Read(&bytes, &stamp);
  if (FAILED(hr)) {
    failed_ = StampOf(path_);
    return hr;
  }
  const uint64_t hash = HashOf(bytes);
  if (hash == written_hash_) {
    written_ = stamp;
    return S_FALSE;
  }
  hr = SaveContentAndFlush(workspace_.Get(), object_.Get(), bytes);
  if (FAILED(hr)) {
    failed_ = stamp;
    return hr;
  }
  written_ = stamp;
  written_hash_ = hash;
  failed_ = {};
  if (auto* frame = dynamic_cast<CFrameWnd*>(AfxGetMainWnd()))
    frame->SetMessageText(FormatWithName(IDS_OUTSIDE_COPY_SAVED, ObjectName()).c_str());
  return S_OK;
}

BOOL CZOutsideCopy::SaveCheck() {
  BusyScope busy;
  if (!IsChanged()) return TRUE;
  const std::u16string prompt = FormatWithName(IDS_OUTSIDE_COPY_CHANGED, ObjectName());
  switch (AfxMessageBox(prompt.c_str(), MB_YESNOCANCEL | MB_ICONQUESTION)) {
    case IDCANCEL:
      return FALSE;
    case IDYES: {
      HRESULT hr = WriteBack();
      if (FAILED(hr)) {
        ShowErrorDialog(hr, nullptr);
        return FALSE;
      }
      return TRUE;
    }
    default:
      // Dropped: nothing of it goes back, and the file goes now.
      Release();
      ::unlink(path_.c_str());
      return TRUE;
  }
}

void CZOutsideCopy::Release() {
  if (cookie_ && workspace_) (void)AtlUnadvise(workspace_.Get(), DIID__IZIOEvents, cookie_);
  cookie_ = 0;
  if (workspace_) (void)::chmod(path_.c_str(), S_IRUSR);
  object_.Reset();
  workspace_.Reset();
}

void CZOutsideCopy::OnWorkspaceClose(LONG* status, BOOL before, IDispatch* sender) {
  (void)sender;
  if (before || *status != zlvEventStatusOK || Released()) return;
  if (!SaveCheck()) {
    *status = zlvEventStatusCancel;
    return;
  }
  // The workspace goes now: nothing more can be written back from this copy.
  Release();
}

// ---------------------------------------------------------------------------------------------
// The list

HRESULT WatchOutsideCopy(const std::string& path, IZWorkspace* workspace, IZObject* object,
                         CZOutsideCopy** copy) {
  if (copy) *copy = nullptr;
  auto watching = std::make_unique<CZOutsideCopy>();
  HRESULT hr = watching->Watch(path, workspace, object);
  if (FAILED(hr)) return hr;
  if (copy) *copy = watching.get();
  CopyList& list = Copies();
  list.copies.push_back(std::move(watching));
  if (!list.timer) list.timer = ::SetTimer(nullptr, 0, kOutsideCopyPollMs, &TimerProc);
  return S_OK;
}

void PollOutsideCopies() {
  {
    BusyScope busy;
    if (!busy.entered()) return;
    const uint64_t now = NowMs();
    CopyList& list = Copies();
    // A copy added while one is written back (a dialog's loop) is looked at next time.
    const size_t count = list.copies.size();
    for (size_t i = 0; i < count && i < list.copies.size(); ++i) list.copies[i]->Poll(now);
  }
  Sweep();
}

BOOL SaveOutsideCopies() {
  CopyList& list = Copies();
  for (size_t i = 0; i < list.copies.size(); ++i) {
    if (!list.copies[i]->SaveCheck()) return FALSE;
  }
  Sweep();
  return TRUE;
}

void ForgetOutsideCopies() {
  CopyList& list = Copies();
  for (auto& copy : list.copies) copy->Release();
  list.busy = false;
  Sweep();
}

std::span<CZOutsideCopy* const> OutsideCopies() {
  CopyList& list = Copies();
  list.view.clear();
  for (auto& copy : list.copies) list.view.push_back(copy.get());
  return list.view;
}

}  // namespace zelvo::desktop
