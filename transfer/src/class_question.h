// The class question of the files plug-in (dialog 110 "Tipo de objeto"): the classes objects
// may be created of (standard, not abstract, derived from ".object"), ".dc" chosen at first.
#pragma once

#include "interfaces/zcommon/zobject.h"
#include "interfaces/zio/zworkspace.h"
#include "platform/ui/window.h"

namespace zelvo::zimport {

inline constexpr int kClassDialog = 110;
inline constexpr int kClassList = 210;

/// Asks over owner (the active window when null) for the class of imported objects. S_OK with
/// *chosen set when the user accepts with a class selected; S_FALSE when the user cancels; a
/// failure when the classes cannot be read.
HRESULT AskClass(HWND owner, IZWorkspace* workspace, ZID* chosen);

}  // namespace zelvo::zimport
