// Manuals described in JSON: what zlvmanual builds from and dumps to.
//
// A description is an object:
//   "records": an array; each entry makes one record (its address is "address" when given,
//     else one more than the address before; "id" names it for the references below):
//       {"version": 1280}                                   record 10001 with the version
//       {"type_record": [type, group]}                       record 10002
//       {"object": {"type": 1, "group": 0, "name": "...", "responsible": "...",
//                   "created": [yyyymmdd, hhmmss], "modified": [yyyymmdd, hhmmss]}}
//                                                            record 10003 and its key in field 53
//       {"type": 10024, "size": 8, "fields": [{"at": 0, "u16": 3}, {"at": 2, "u32": 7},
//                                             {"at": 4, "text": "..."}, {"at": 0, "hex": "0a0b"}]}
//       {"type": 10024, "hex": "0a0b0c"}                     any record, its bytes given
//     or several records and their set:
//       {"lines": {"owner": REF, "set": 20002, "text": ["line", ...]}}    one 81-byte line each
//       {"text": {"owner": REF, "set": 20013, "rtf": "{\\rtf1 ...}", "marker": "*",
//                 "counter": 4100}}                          the text as a chain of 2048-byte blocks;
//                                                            "counter" overrides the length written
//   "sets": [{"set": 20024, "owner": REF, "members": [REF, ...]}]   memberships in that order; a
//                                    later entry of the same set and owner adds its members after
//                                    those of the earlier ones
//   "keys": [{"field": 53, "hex": "...", "record": REF}]             keys besides the objects' own
//   "layouts": {"10003": 234, ...}   the size each record type needs at least; without it the
//                                    layouts of the known record types
//   "roots": "A;B"                   "infgral.dat" with [Manuales] Raices=A;B
//   "files": {"infgral.dat": "..."} files of the manual's folder, by plain name
// REF is an "id" text or an address number. Texts are UTF-8 and are stored in the ANSI code
// page; a line keeps its first 80 characters.
//
// A dump gives the records as hex with their addresses, the sets, keys and layouts as stored,
// and the folder's "infgral.dat"; building it again gives the same database bytes.
#pragma once

#include <string>
#include <string_view>

#include "zlvmig/src/json.h"

namespace zelvo::zlvmig {

/// Builds the manual described into folder (which must exist): its database file, replaced
/// when there, and its files. false with a message on a description it cannot build.
bool BuildManual(const JsonValue& description, const std::string& folder, std::string* error);
bool BuildManualFromText(std::string_view json, const std::string& folder, std::string* error);

/// The description of the manual in folder, as JSON text.
bool DumpManual(const std::string& folder, std::string* json, std::string* error);

}  // namespace zelvo::zlvmig
