// The --script test hook: a file of lines that drive the program as a user would.
#pragma once

#include <string>

#include "platform/com/hresult.h"

namespace zelvo::desktop {

class CZMainFrame;

/// Runs the script file at path against the main frame, line by line. The application calls
/// it once, when its queue is first idle after start-up. *exit_code is the code the program is
/// to end with now (0 after "quit", 1 after a failing line, which the runner has printed), or
/// -1 when the program goes on running. Answers the first failure, S_OK otherwise.
[[nodiscard]] HRESULT RunStartupScript(CZMainFrame* frame, const std::u16string& path, int* exit_code);

}  // namespace zelvo::desktop
