// The settings store of the views: the preferences a user gave a view for one kind of diagram
// in one kind of control, kept per user under
// "Software\ZELVO\Diagram\<diagram class text>\<control class text>" and put back when a
// diagram of that kind is attached again.
//
// Only view preferences are kept: the properties with DISPIDs 1 to 15 and the stock colours and
// font (BackColor, FillColor, ForeColor, BorderColor, Font). The diagram's address (XmlUrl,
// DISPID 16) is neither stored nor put back, so attaching a diagram never loads another.
#pragma once

#include <span>
#include <string>

#include "platform/com/dispatch_table.h"
#include "platform/com/unknown.h"

namespace zelvo::zctldgm {

/// The key (under HKEY_CURRENT_USER) of the settings of a view of class control showing
/// diagram: "Software\ZELVO\Diagram\" + the registered text of the diagram's class (its
/// IPersist class identifier looked up under HKEY_CLASSES_ROOT\CLSID; "WebBrowser" for a
/// diagram without IPersist) + "\" + the registered text of the control's class. A class
/// without a registered text gives an empty part. E_POINTER for a null diagram or key.
[[nodiscard]] HRESULT GetSettingsKey(IUnknown* diagram, REFCLSID control, std::u16string* key);

/// Whether the property id is one the store keeps.
bool IsStoredSetting(DISPID id);

/// Stores the current value of the property id of view (read through view's IDispatch, named
/// from members, the view's dispatch table) under key: integers and booleans as REG_DWORD,
/// texts as REG_SZ, the font as REG_BINARY holding its stream. A property the store does not
/// keep stores nothing and answers S_FALSE; a value of another type stores nothing and answers
/// E_UNEXPECTED; a failing get or registry write answers its error (a registry error as
/// HRESULT_FROM_WIN32). E_POINTER for a null view; DISP_E_MEMBERNOTFOUND when members has no
/// property get of id.
[[nodiscard]] HRESULT SaveSetting(IDispatch* view, std::span<const DispMember> members, const std::u16string& key,
                                  DISPID id);

/// Puts back through view's IDispatch every value stored under key that names a kept property
/// of members: REG_DWORD as a 32-bit integer, REG_SZ as a text, REG_BINARY only for Font, as a
/// standard font loaded from the bytes (any other class, or bytes that do not load, is
/// skipped). Names compare without regard to case, as GetIDsOfNames does. Names longer than 512
/// characters, values longer than 512 bytes and REG_DWORD values of another size than 4 bytes
/// are skipped. The walk ends at the first value of another registry type, at the first value
/// the view refuses and after the first 1,024 values; a "Zoom" below 1, which views refuse, is
/// passed over. A missing key loads nothing.
void LoadSettings(IDispatch* view, std::span<const DispMember> members, const std::u16string& key);

}  // namespace zelvo::zctldgm
