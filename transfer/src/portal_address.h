// The web portal's address as the knowledge base's global configuration names it (section
// "Lumeron", value "url"): the files plug-in makes links relative against it on the way in,
// the export walk makes them absolute with it on the way out.
#pragma once

#include <string>

#include "interfaces/zio/zworkspace.h"

namespace zelvo::zimport {

/// Reads the portal address of workspace's global configuration as ANSI text with a "/" at
/// its end. A missing section or value gives the client's failure; an empty value (or one
/// that is no text) gives E_INVALIDARG. *address is empty on failure.
[[nodiscard]] HRESULT ReadPortalAddress(IZWorkspace* workspace, std::string* address);

}  // namespace zelvo::zimport
