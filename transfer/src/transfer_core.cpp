#include "common/shared/zshared.h"
#include "interfaces/zio/zworkspace.h"
#include "platform/sys/text.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/resources.h"
#include "transfer/src/transfer_manager.h"

namespace zelvo::zimport {
namespace {

/// A run in progress on this thread, of any manager: the progress window's pump may hand a
/// host (which makes a new manager per run) a second command while a plug-in works.
thread_local bool t_run_in_progress = false;

/// text with its "%d" replaced by count.
std::u16string FilledCount(std::u16string_view text, int64_t count) {
  std::u16string filled(text);
  const size_t at = filled.find(u"%d");
  if (at == std::u16string::npos) return filled;
  const std::string digits = std::to_string(count);
  filled.replace(at, 2, std::u16string(digits.begin(), digits.end()));
  return filled;
}

}  // namespace

void TransferCore::ReadPlugIns() {
  flush_skip_ = 1;
  flush_counter_ = 0;
  show_window_ = VARIANT_FALSE;
  plug_ins_ = zelvo::zimport::ReadPlugIns(plug_in_key_);
}

HRESULT TransferCore::GetWorkspace(IZWorkspace** value) {
  if (!value) return E_POINTER;
  return workspace_.CopyTo(value);
}

HRESULT TransferCore::SetWorkspace(IZWorkspace* value) {
  workspace_ = ComPtr<IZWorkspace>(value);
  return S_OK;
}

HRESULT TransferCore::GetParent(IZObject** value) {
  if (!value) return E_POINTER;
  return parent_.CopyTo(value);
}

HRESULT TransferCore::SetParent(IZObject* value) {
  parent_ = ComPtr<IZObject>(value);
  return S_OK;
}

HRESULT TransferCore::GetFlushSkip(SHORT* value) {
  if (!value) return E_POINTER;
  *value = flush_skip_;
  return S_OK;
}

HRESULT TransferCore::SetFlushSkip(SHORT value) {
  if (value < 0 || value > 100) return E_INVALIDARG;
  flush_skip_ = value;
  // A new interval counts from here: with 1, the next creation flushes.
  flush_counter_ = 0;
  return S_OK;
}

HRESULT TransferCore::GetLogFileName(BSTR* value) { return log_file_name_.CopyTo(value); }

HRESULT TransferCore::SetLogFileName(BSTR value) { return log_file_name_.Assign(value); }

HRESULT TransferCore::GetShowWindow(VARIANT_BOOL* value) {
  if (!value) return E_POINTER;
  *value = show_window_;
  return S_OK;
}

HRESULT TransferCore::SetShowWindow(VARIANT_BOOL value) {
  show_window_ = value;
  return S_OK;
}

HRESULT TransferCore::GetCount(LONG* value) {
  if (!value) return E_POINTER;
  *value = static_cast<LONG>(plug_ins_.size());
  return S_OK;
}

HRESULT TransferCore::GetDescription(LONG index, BSTR* value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  if (index < 0 || static_cast<size_t>(index) >= plug_ins_.size()) return E_INVALIDARG;
  return Bstr(plug_ins_[static_cast<size_t>(index)].description).CopyTo(value);
}

HRESULT TransferCore::Message(BSTR description) {
  if (cancelled()) return S_OK;
  const std::u16string_view text = description ? std::u16string_view(description, SysStringLen(description))
                                               : std::u16string_view();
  if (text.empty()) return S_OK;
  if (!log_file_name_.Empty()) log_.Write(text);
  if (!shows_window()) return S_OK;
  if (!progress_.Show(owner_window_, text)) return S_OK;
  MSG message{};
  if (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return S_OK;
}

void TransferCore::MessageString(UINT id) {
  std::u16string text;
  if (!LoadStringText(ZGetThisModule(), id, &text)) return;
  Message(Bstr(text).Get());
}

HRESULT TransferCore::BeginRun(LONG index, VARIANT_BOOL* result) {
  if (!result) return E_POINTER;
  *result = VARIANT_FALSE;
  if (!workspace_) return ZRaise(ZIO_E_NOT_BOUND);
  if (index < 0 || static_cast<size_t>(index) >= plug_ins_.size()) return E_INVALIDARG;
  // One run at a time on the thread, a second refused rather than nested inside the first.
  if (t_run_in_progress) return ZRaise(ZIMPORT_E_BUSY);
  t_run_in_progress = true;
  running_ = true;
  // A cancel or a "Sí a &Todos" answers the run it was given in, not the next one.
  progress_.Reset();
  yes_to_all = false;
  not_transferred_ = 0;
  omitted_ = 0;
  without_content_ = 0;
  not_in_folder_ = 0;
  const PlugIn& plug_in = plug_ins_[static_cast<size_t>(index)];
  if (log_file_name_.Empty() && plug_in.log_file_name) log_file_name_ = Bstr(*plug_in.log_file_name);
  if (!log_file_name_.Empty()) log_.Create(log_file_name_.View());
  return S_OK;
}

void TransferCore::EndRun() {
  log_.Close();
  if (running_) t_run_in_progress = false;
  running_ = false;
}

bool TransferCore::CountCreated() {
  ++flush_counter_;
  if (flush_counter_ != static_cast<uint16_t>(flush_skip_)) return false;
  flush_counter_ = 0;
  return true;
}

void TransferCore::BeginCreating() {
  if (shows_window() || cursor_set_) return;
  MessageString(kStringStarting);
  wait_cursor_ = LoadCursorW(nullptr, IDC_WAIT);
  replaced_cursor_ = SetCursor(wait_cursor_);
  cursor_set_ = true;
}

void TransferCore::RestoreCursor() {
  if (!cursor_set_) return;
  SetCursor(replaced_cursor_);
  // The system's cursors are shared: the wait cursor is not destroyed.
  wait_cursor_ = nullptr;
  replaced_cursor_ = nullptr;
  cursor_set_ = false;
}

std::u16string TransferCore::ClosingText() {
  std::u16string text;
  if (cancelled()) {
    if (!LoadStringText(ZGetThisModule(), kStringCancelled, &text)) text.clear();
    return text;
  }
  // What happened and nothing else, each count in the singular for one. Objects not
  // transferred and objects made without their content end the run with errors; objects an
  // export leaves out by design (not in a folder) and skipped files are said after either
  // ending.
  const struct {
    int64_t count;
    UINT many;
    UINT one;
  } kCounts[] = {{not_transferred_, kStringLeftOut, kStringLeftOutOne},
                 {without_content_, kStringWithoutContent, kStringWithoutContentOne},
                 {not_in_folder_, kStringNotInFolder, kStringNotInFolderOne},
                 {omitted_, kStringOmitted, kStringOmittedOne}};
  std::u16string happened;
  for (const auto& count : kCounts) {
    std::u16string count_text;
    if (count.count <= 0 || !LoadStringText(ZGetThisModule(), count.count == 1 ? count.one : count.many, &count_text)) {
      continue;
    }
    if (!happened.empty()) happened += u"; ";
    happened += FilledCount(count_text, count.count);
  }
  if (!LoadStringText(ZGetThisModule(), with_errors() ? kStringWithErrors : kStringSucceeded, &text)) {
    text.clear();
  }
  if (with_errors()) {
    const size_t at = text.find(u"%s");
    if (at != std::u16string::npos) text.replace(at, 2, happened);
  } else if (!happened.empty()) {
    text += u' ' + happened + u'.';
  }
  return text;
}

void TransferCore::ShowClosingMessage() {
  std::u16string caption;
  if (!LoadStringText(ZGetThisModule(), kStringCaption, &caption)) caption.clear();
  const std::u16string text = ClosingText();
  MessageBoxW(GetActiveWindow(), text.c_str(), caption.c_str(), MB_OK | (with_errors() ? MB_ICONWARNING : 0));
}

HRESULT TransferCore::ConcludeRun(HRESULT hr) {
  if (FAILED(hr) || cancelled() || (!with_errors() && omitted_ == 0 && not_in_folder_ == 0)) return hr;
  if (!log_file_name_.Empty()) log_.Write(ClosingText());
  return with_errors() ? S_FALSE : hr;
}

void TransferCore::CountNotTransferred(LONG count) { not_transferred_ += count; }

void TransferCore::CountOmitted(LONG count) { omitted_ += count; }

void TransferCore::CountWithoutContent(LONG count) { without_content_ += count; }

void TransferCore::CountNotInFolder(LONG count) {
  not_in_folder_ += count;
}

}  // namespace zelvo::zimport
