// Module functions every class of the desktop program uses: showing a failure with the error
// dialog, the message pump of long operations, an object's class icon, the date text and
// the text of a failure code.
#pragma once

#include <string>
#include <string_view>

#include "interfaces/zcommon/zobject.h"
#include "interfaces/zctldgm/zctldgm.h"
#include "interfaces/zio/zworkspace.h"
#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"
#include "platform/com/stream.h"
#include "platform/ui/window.h"

namespace zelvo::desktop {

/// Shows code with the error dialog (ZErrorDialog) over owner: the dialog gets code as its
/// hResult and the thread's error information (taken, so it is shown once) as its ErrorInfo.
/// A null owner means the active window. When the dialog cannot be created (its library is not
/// registered) the failure still shows: HResultText's line in a message box over owner, and on
/// standard error.
void ShowErrorDialog(HRESULT code, HWND owner);

/// Handles what waits in the thread's queue: at most 250 rounds of one message taken and
/// dispatched, then 5 ms of sleep; stops at the first round that finds no message. A WM_QUIT
/// it meets is posted again and stops it, so that the program's own loop still ends.
void PumpMessages();

/// The icon of the object's class (its class key through GetZIcon); small asks for 16 x 16.
/// The icon belongs to the icon library. Null for a null object or one without a class key.
HICON GetObjectIcon(IZObject* object, BOOL small);

/// The date as "dd/MM/yyyy HH:mm:ss" (24-hour, formatted with the system default locale), at
/// most 19 characters. DISP_E_TYPEMISMATCH for a date that is no valid system time (outside
/// 0100-01-01 .. 9999-12-31, or not a number); *text is then untouched. E_POINTER for a null
/// text.
[[nodiscard]] HRESULT FormatDateTime(DATE date, Bstr* text);

/// The workspace's global configuration value of property in section, as text; E_INVALIDARG
/// when it is empty, E_FAIL without a workspace.
[[nodiscard]] HRESULT GetConfigString(IZWorkspace* workspace, const char16_t* section, const char16_t* property,
                                      Bstr* text);

/// A stream on global memory holding the bytes (no terminator), positioned at its start.
[[nodiscard]] HRESULT NewStreamOnBytes(std::string_view bytes, ComPtr<IStream>* out);

/// Writes bytes as the object's content through the workspace and flushes it (UpdateObject,
/// SetContent, Flush), with the wait cursor. When a step fails and the object had no unflushed
/// change before, the change this call recorded is dropped again, so that a later flush of
/// another window does not write it; the thread's error information stays the failure's.
[[nodiscard]] HRESULT SaveContentAndFlush(IZWorkspace* workspace, IZObject* object, std::string_view bytes);

/// Makes the object the view shows with text (its diagram object's text, letter for letter) the
/// view's only selected one. HRESULT_FROM_WIN32(ERROR_NOT_FOUND) when it shows none.
[[nodiscard]] HRESULT SelectShownObject(IZViewDiagram* view, const char16_t* text);

/// Takes the thread's error information and gives it back at the end of the scope, so that
/// tidying up after a failure does not lose what the failure said.
class KeepErrorInfo {
 public:
  KeepErrorInfo() { GetErrorInfo(0, info_.Out()); }
  ~KeepErrorInfo() { SetErrorInfo(0, info_.Get()); }
  KeepErrorInfo(const KeepErrorInfo&) = delete;
  KeepErrorInfo& operator=(const KeepErrorInfo&) = delete;

 private:
  ComPtr<IErrorInfo> info_;
};

/// The longest title of a frame; a longer one is cut.
constexpr size_t kMaxFrameTitle = 259;

/// Cuts text to at most max_units UTF-16 units; one unit fewer when the last one kept would be
/// the high half of a surrogate pair, so that no character is split.
void CutText(std::u16string* text, size_t max_units);

/// "0xXXXXXXXX text": the code with the thread's error description (taken), else the
/// system's text for it; the number alone when neither has a text.
std::string HResultText(HRESULT code);

}  // namespace zelvo::desktop
