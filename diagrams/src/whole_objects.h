// Objects the client knows only by their identifier. A record that links to an object the
// client has not read (its parent, say) gets a placeholder of class ".unknown" under parent
// root; a walk over such links must read the real object before it goes on.
#pragma once

#include "interfaces/zio/zworkspace.h"

namespace zelvo::zdiagram {

/// The object itself when its record was read; for a placeholder, the object read by its
/// identifier through the workspace, or null (S_OK) when the knowledge base gives none.
[[nodiscard]] HRESULT ReadWholeObject(IZWorkspace* workspace, IZObject* object, ComPtr<IZObject>* whole);

}  // namespace zelvo::zdiagram
