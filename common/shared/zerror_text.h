// A refusal told in words of the caller's own, for what no code's message says: the thread's
// error information becomes a plain one holding only the text.
#pragma once

#include <string>

#include "platform/com/hresult.h"

/// Makes an error information holding only description the calling thread's, in place of
/// what it held, and answers code, so that a method can `return ZRaiseText(code, text);`.
HRESULT ZRaiseText(HRESULT code, std::u16string description);
