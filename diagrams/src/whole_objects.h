// Objects the client knows only by their identifier. A record that links to an object the
// client has not read (its parent, say) gets a placeholder of class ".unknown" under parent
// root; a walk over such links must read the real object before it goes on. Objects read for a
// diagram come without their larger parts, which are read when they are needed.
#pragma once

#include "interfaces/zio/zworkspace.h"

namespace zelvo::zdiagram {

/// The object itself when its record was read; for a placeholder, the object read by its
/// identifier through the workspace, or null (S_OK) when the knowledge base gives none.
[[nodiscard]] HRESULT ReadWholeObject(IZWorkspace* workspace, IZObject* object, ComPtr<IZObject>* whole);

/// Reads the parts that parts names (ZMASK_CONTENT, ZMASK_PROPERTIES, ...) of object through
/// the workspace when its record lacks one of them, as a diagram's read leaves them out; the
/// workspace adds them to the same object. S_OK without a read when the record has them all.
[[nodiscard]] HRESULT ReadObjectParts(IZWorkspace* workspace, IZObject* object, ULONG parts);

}  // namespace zelvo::zdiagram
