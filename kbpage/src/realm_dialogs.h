// The two dialogs the knowledge base page opens over itself: the security of one realm
// (dialog 201) and the proxy's server and port (dialog 202). Each reads its values from the
// knowledge base object, shows them, and on "Aceptar" writes what the user left back into the
// object; "Cancelar" changes nothing. Neither touches the file: only Apply does.
#pragma once

#include <string>
#include <string_view>

#include "interfaces/zio/zio.h"
#include "platform/ui/window.h"

namespace zelvo::zkbpps {

/// The realm of the proxy; the server's is the default realm (a null name).
inline constexpr char16_t kProxyRealm[] = u"Proxy";

/// The authentication method the security dialog stores for its choice: "BASIC", "NTLM", or
/// empty (anonymous, stored as null).
enum class AuthChoice { kAnonymous, kIntegrated, kBasic, kNone };

/// The radio button that an AuthMethod text checks: empty gives anonymous, "BASIC" in any
/// letter case basic, "NTLM" as written integrated (only when ntlm_offered), any other text
/// none.
AuthChoice ChoiceOfAuthMethod(std::u16string_view method, bool ntlm_offered);

/// A port typed in the proxy dialog as the object's 16-bit field holds it: 0 to 65535 by its
/// bit pattern; 0 for an empty text, one that is not a decimal number, or one above 65535.
SHORT ProxyPortOfText(std::u16string_view text);

/// Shows the security dialog of realm (null: the server's) over owner, with integrated
/// security offered when ntlm_offered. *accepted tells whether the user pressed "Aceptar"
/// and the values were written; a stored method that no button stands for is kept unless
/// another button was chosen. A failing read or write of the object is returned.
HRESULT RunSecurityDialog(HWND owner, IZKnowledgeBase* kb, const char16_t* realm, bool ntlm_offered,
                          bool* accepted);

/// Shows the proxy dialog over owner; *accepted as above.
HRESULT RunProxyDialog(HWND owner, IZKnowledgeBase* kb, bool* accepted);

}  // namespace zelvo::zkbpps
