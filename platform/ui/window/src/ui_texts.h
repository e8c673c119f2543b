// The layer's own texts that several of its dialogs show, in the languages the layer speaks
// (platform/sys/ui_language.h: the thread's interface language chooses).
#pragma once

#include <string>

#include "platform/sys/ui_language.h"

namespace zelvo::ui::texts {

inline constexpr UiText kOk{u"OK", u"Aceptar"};
inline constexpr UiText kCancel{u"Cancel", u"Cancelar"};
inline constexpr UiText kHelp{u"Help", u"Ayuda"};
inline constexpr UiText kApply{u"&Apply", u"&Aplicar"};
inline constexpr UiText kYes{u"&Yes", u"&Sí"};
inline constexpr UiText kNo{u"&No", u"&No"};
inline constexpr UiText kRetry{u"&Retry", u"&Reintentar"};
inline constexpr UiText kIgnore{u"&Ignore", u"&Omitir"};
inline constexpr UiText kAbort{u"&Abort", u"&Anular"};

/// The title of a property frame or sheet of an object named caption: "<caption> Properties",
/// "Propiedades de <caption>"; "Properties", "Propiedades" without a name.
inline std::u16string PropertiesTitle(std::u16string_view caption) {
  if (caption.empty()) return UiText{u"Properties", u"Propiedades"}.Get();
  if (IsSpanish(GetThreadUILanguage())) return u"Propiedades de " + std::u16string(caption);
  return std::u16string(caption) + u" Properties";
}

}  // namespace zelvo::ui::texts
