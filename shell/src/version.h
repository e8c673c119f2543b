// The shell's own version.
#pragma once

namespace zelvo::shell {

inline constexpr int kVersionMajor = 4;
inline constexpr int kVersionMinor = 0;
inline constexpr int kVersionServicePack = 0;
inline constexpr int kVersionBuild = 1;

}  // namespace zelvo::shell
