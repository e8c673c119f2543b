// Names and texts of the files plug-in: how a file's name gives an object's name, class
// extension and format key; how an object's record gives a file name that stays inside the
// export folder; and the HTML clean-up that makes portal links relative on the way in.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "interfaces/zcommon/zcommon_types.h"

namespace zelvo::zimport {

struct ImportName {
  /// The file name up to its last dot.
  std::u16string stem;
  /// The format key: the extension with its dot, in lower case (".htm" for ".html" too); empty
  /// without an extension.
  std::u16string format_key;
  /// The class extension: the text from a second-to-last dot (not at position 0) less than 16
  /// characters before the last dot, up to the last dot, in lower case; empty when none.
  std::u16string class_key;
  /// The name without the class extension (used when the class extension names a class).
  std::u16string stem_without_class;
};
ImportName SplitImportName(std::u16string_view file_name);

/// The longest file name, in bytes, that the file systems take.
inline constexpr size_t kMaxFileNameBytes = 255;

/// name made a safe single file name: "/", "\", control characters and NUL become "_", the
/// names "." and ".." (and an empty name) become "_"; UTF-8.
std::string SafeFileName(std::u16string_view name);

/// stem, suffix and extension joined and cut to kMaxFileNameBytes: the extension and the suffix
/// stay whole and the stem loses its last characters (never part of one); an extension that
/// leaves no room for a character of the stem is cut instead. A result of "", "." or ".." is
/// "_". The parts are expected safe (no "/").
std::string FitFileName(std::string_view stem, std::string_view suffix, std::string_view extension);

/// The text of a key identifier as stored (its bytes up to the first zero); an identifier that
/// is not a key gives its braced text form.
std::string KeyText(const ZID& id);

/// The export path of record under target: target, "/", the safe name, then, unless the class
/// is ".fld", the class key and, with a format, the format key, cut to kMaxFileNameBytes with
/// the keys kept (FitFileName). The name is checked to be a single component, so the path lies
/// directly under target. False for a record without a readable name.
bool ExportPathOf(std::string_view target, const ZPERSIST* record, std::string* path);

/// The paths of one export run: ExportPathOf, made unique among the paths the run has given.
/// Two records whose names come out alike (".", ".." and "", names alike once their unsafe
/// characters are replaced or once cut) get "~2", "~3", ... before the keys of the second and
/// later; the same record under the same target is given the same path every time it is asked
/// (the existence check and the write agree). The walk's order is the same from run to run, so
/// a second run gives each object the path the first gave it.
class ExportNames {
 public:
  /// False for a record without a readable name.
  bool PathOf(std::string_view target, const ZPERSIST* record, std::string* path);

 private:
  /// Target and record (identifier, class, format, name) to the path given.
  std::unordered_map<std::string, std::string> given_;
  /// Every path given in the run.
  std::unordered_set<std::string> used_;
};

/// Makes portal links of an HTML text relative in place; the length never changes (removed
/// characters become blanks at the end of the attribute value). In "img" tags the "width" and
/// "height" attributes are blanked and in "src" the portal address (when "lumeron.dll" is there
/// too), every "State=" parameter and the first "lumeron.dll%3f" are mended; in "a" tags the
/// same for "href" with "diagram.zht%3f". An empty portal address removes no address.
void CleanPortalLinks(std::string* html, std::string_view portal);

}  // namespace zelvo::zimport
