// Passwords kept out of everything the shell keeps or shows: LAST_COMMAND, the history of
// typed lines, echoed and verbose lines, error lines and error reports.
#pragma once

#include <string>

namespace zelvo::shell {

class CZShell;

/// The mask that stands for a password.
inline constexpr char kPasswordMask[] = "********";

/// line with the password argument of every CONNECT command and the pass phrase of every
/// ENCRYPT command in it (named by its name or an alias, also inside the arguments of commands
/// that run other commands) replaced by kPasswordMask.
std::string MaskPasswords(const std::string& line, const CZShell& shell);

/// True when a password or pass phrase of line (as MaskPasswords finds them) is the mask
/// itself: a line recalled from the history, whose secret was kept masked.
bool HoldsMaskedSecret(const std::string& line, const CZShell& shell);

}  // namespace zelvo::shell
