// The replace question (dialog 109): an object of the new record's name already exists (or,
// on export, a file or folder at the new record's path);
// "&Sí" (6) replaces it, "Sí a &Todos" (4) replaces it and every later one of the run, "&No"
// (7) keeps it, "&Cancelar" (2) or closing ends with the conflict.
#pragma once

#include <string>

#include "interfaces/zcommon/zobject.h"
#include "platform/ui/window.h"

namespace zelvo::zimport {

inline constexpr int kReplaceDialog = 109;
inline constexpr int kReplaceExisting = 205;
inline constexpr int kReplaceParentIcon = 206;
inline constexpr int kReplaceExistingIcon = 207;
inline constexpr int kReplaceNewIcon = 208;
inline constexpr int kReplaceExistingDate = 209;
inline constexpr int kReplaceNewDate = 210;
inline constexpr int kReplaceAll = 4;

/// Formats pattern, one "%s" per value in order (a missing value leaves the rest as written),
/// cut to 260 characters.
std::u16string FormatQuestionText(std::u16string_view pattern, std::initializer_list<std::u16string_view> values);

/// Asks over owner about replacing existing by record (a record without the update-date bit
/// gets the current time). Answers the id of the button pressed.
int AskReplace(HWND owner, PZPERSIST record, IZObject* existing);

/// Asks over owner about replacing the file or folder at path (UTF-8) by record: the question
/// names the folder that holds it, its kind ("Carpeta" or "Archivo"), its name and its
/// last-write time (local). Answers the id of the button pressed.
int AskReplaceFile(HWND owner, PZPERSIST record, const std::string& path);

}  // namespace zelvo::zimport
