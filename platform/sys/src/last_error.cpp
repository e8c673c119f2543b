/*
 * Keeps the last error code for each thread, initially 0.
 */
#include "platform/sys/win_errors.h"

namespace {
thread_local DWORD t_last_error = 0;
}

DWORD GetLastError() { return t_last_error; }
void SetLastError(DWORD code) { t_last_error = code; }
