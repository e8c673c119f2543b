// What the files of the HTML editing control share.
#pragma once

namespace zelvo::ui::html {

/// The editor's script: a function expression taking the first element handle's base and
/// whether to switch design mode on; it answers true once installed.
extern const char kEditorScript[];

}  // namespace zelvo::ui::html
