// The locales the conversion tests read and write in.
#pragma once

#include "platform/sys/win_types.h"

inline constexpr LCID kEnUs = 0x0409;
inline constexpr LCID kEnGb = 0x0809;
inline constexpr LCID kEsEs = 0x0C0A;
inline constexpr LCID kEsMx = 0x080A;
inline constexpr LCID kEsAr = 0x2C0A;
