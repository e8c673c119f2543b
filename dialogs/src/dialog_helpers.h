// The routines every dialog and page of the library uses: showing an error, the property-object
// and diagram-node queries, texts between BSTRs and the ANSI (Windows-1252) controls, and
// message boxes under the library's caption.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "interfaces/zcontrol/zproperty_object.h"
#include "interfaces/zio/zio.h"
#include "interfaces/zxmldgm/zdgm_node.h"
#include "platform/com/bstr.h"
#include "platform/ui/dialogs.h"

namespace zelvo::zcontrol {

/// The caption of the library's message boxes (string 112).
constexpr UINT kCaptionString = 112;

/// Shows the calling thread's error information (it may be none) with code in ZErrorDialog over
/// window, without a result flag. Answers Show's result, or the failure to create the dialog or
/// to set its properties (nothing is shown then).
HRESULT ZShowError(HWND window, HRESULT code);

/// The object's IZPropertyObject (E_NOINTERFACE when it has none, E_POINTER for a null object).
HRESULT ZQueryPropertyObject(IUnknown* object, IZPropertyObject** out);
/// The diagram object's node interface, through which a dialog reaches its workspace.
HRESULT ZQueryDgmNode(IUnknown* object, IZDgmNode** out);

/// text in the ANSI code page (Windows-1252; "?" for what it cannot hold).
std::string ZToAnsi(std::u16string_view text);
/// ANSI text as UTF-16.
std::u16string ZFromAnsi(std::string_view text);

/// Writes text into control id of dialog through the ANSI code page.
BOOL ZSetDlgItemText(HWND dialog, int id, std::u16string_view text);
/// The text of control id as a new BSTR: an empty control gives an empty string, never a null
/// one. E_OUTOFMEMORY when the string cannot be made.
HRESULT ZGetDlgItemText(HWND dialog, int id, BSTR* out);
/// Writes text into control id of dialog as it stands, for the fields that show text from the
/// server (names, descriptions, keywords): what is shown is what is stored.
BOOL ZSetDlgItemTextWide(HWND dialog, int id, std::u16string_view text);
/// The text of control id as a new BSTR read as it stands, every character kept; an empty
/// control gives an empty string. E_OUTOFMEMORY when the string cannot be made.
HRESULT ZGetDlgItemTextWide(HWND dialog, int id, BSTR* out);

/// A message box over owner captioned with string 112 ("ZELVO Darlix"); answers the button.
int ZMessageBox(HWND owner, const char16_t* text, UINT type);

/// pattern with each "%s" replaced by the next of args, in order ("%s" without an argument
/// left is dropped); "%%" gives "%".
std::u16string FillPercentS(std::u16string_view pattern, std::initializer_list<std::u16string_view> args);

/// Aborts the workspace's pending changes (when there is a workspace) and answers failure,
/// keeping the thread's error information of the failure for the error dialog.
HRESULT AbortAfter(IZWorkspace* workspace, HRESULT failure);

}  // namespace zelvo::zcontrol
