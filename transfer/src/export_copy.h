// The export copy of a record: HTML texts leave the knowledge base with their portal links
// absolute and bound to the workspace's state, so that exported files still reach the portal.
// A relative link "diagram.zht?Id=<id>" becomes "<portal>diagram.zht?State=<state>&amp;Id=<id>";
// contents links "cgi-bin/lumeron.dll?Handler=Content&amp;Id=..." get the same treatment.
#pragma once

#include <string>
#include <string_view>

#include "interfaces/zcommon/zcommon_types.h"

namespace zelvo::zimport {

/// The longest rewritten text the export copy makes; a longer one is refused with
/// E_OUTOFMEMORY rather than grown without end by a long portal address.
inline constexpr size_t kMaxExportText = 512u << 20;

/// Adds add to *length when the sum stays within kMaxExportText; false, *length unchanged,
/// when it would pass it or *length already does.
[[nodiscard]] bool GrowExportLength(size_t* length, size_t add);

/// text escaped for an HTML attribute value: "&", quotes, "<" and ">" as entities.
std::string EscapeForAttribute(std::string_view text);

/// The state parameter inserted in front of "Id=": "State=" + state_text + "&amp;".
std::string StateParameter(std::string_view state_text);

/// Rewrites the portal links of text. For every "diagram.zht" and "cgi-bin/lumeron.dll" of the
/// original text: unless a "/" stands right before it (the link is already absolute), the
/// portal address, escaped for an attribute, goes in front; then the first "Id=" of the same
/// address (up to a quote, blank, "<", ">" or the end of the text) gets state_parameter in front,
/// unless the address already carries a "State=" before it. Inserted text is never searched
/// again. False, with *out empty, when the result would pass kMaxExportText.
bool RewritePortalLinks(std::string_view text, std::string_view portal, std::string_view state_parameter,
                        std::string* out);

/// The record to export in place of record: null (*copy) when record goes out as it is (its
/// Format is not ".htm", its content is empty or holds no portal link); otherwise a copy on the
/// process heap with the rewritten content and every other field and part as record has them,
/// sealed, which the caller frees with ZPersistFree. E_OUTOFMEMORY when it cannot be made
/// (the rewritten text past kMaxExportText, or memory short).
[[nodiscard]] HRESULT MakeExportCopy(const ZPERSIST* record, std::string_view portal,
                                     std::string_view state_parameter, PZPERSIST* copy);

}  // namespace zelvo::zimport
