#include "transfer/src/export_copy.h"

#include <iterator>
#include <limits>
#include <new>
#include <vector>

#include "common/shared/zpersist.h"
#include "common/shared/zshared.h"
#include "platform/sys/heap.h"

namespace zelvo::zimport {
namespace {

constexpr size_t kNone = std::string_view::npos;
constexpr std::string_view kMarkers[] = {"diagram.zht", "cgi-bin/lumeron.dll"};
constexpr std::string_view kIdParameter = "Id=";
constexpr std::string_view kStateName = "State=";

/// One past the last character of the address that holds position at.
size_t AddressEnd(std::string_view text, size_t at) {
  while (at < text.size()) {
    const char c = text[at];
    if (c == '"' || c == '\'' || c == '<' || c == '>' || c == ' ' || c == '\t' || c == '\r' || c == '\n' ||
        c == '\0') {
      break;
    }
    ++at;
  }
  return at;
}

/// One text inserted into the original: the portal address, or the state parameter.
struct Insertion {
  size_t at;
  bool state;
};

/// The address around the last marker met, kept while later markers fall inside it: a link
/// that repeats a marker is scanned once, not once per marker.
struct Link {
  /// The address from the end of its first marker [from, end).
  size_t from = kNone;
  size_t end = 0;
  /// The first "Id=" from search_from on (kNone when none), and the last "State=" lying
  /// wholly between search_from and that "Id=" (kNone when none).
  size_t search_from = kNone;
  size_t id = kNone;
  size_t state = kNone;
};

/// The position of the "Id=" that the marker ending at marker_end binds: the first "Id=" of its
/// address after it, unless a "State=" stands between; kNone when it binds none. Markers come
/// in the order of the text.
size_t IdToBind(std::string_view text, size_t marker_end, Link* link) {
  if (marker_end < link->from || marker_end > link->end) {
    *link = Link{};
    link->from = marker_end;
    link->end = AddressEnd(text, marker_end);
  }
  // The remembered "Id=" answers for every marker in front of it; past it, the search goes on
  // from the marker, so each part of the address is searched once.
  if (link->search_from > marker_end || (link->id != kNone && link->id < marker_end)) {
    const std::string_view rest = text.substr(marker_end, link->end - marker_end);
    const size_t id = rest.find(kIdParameter);
    const size_t state = id == kNone ? kNone : rest.substr(0, id).rfind(kStateName);
    link->search_from = marker_end;
    link->id = id == kNone ? kNone : marker_end + id;
    link->state = state == kNone ? kNone : marker_end + state;
  }
  if (link->id == kNone) return kNone;
  if (link->state != kNone && link->state >= marker_end) return kNone;
  return link->id;
}

/// The insertions of text in the order of the text, each marker's address (unless a "/" stands
/// before it) and the "Id=" it binds; an "Id=" bound by several markers once.
std::vector<Insertion> FindInsertions(std::string_view text) {
  std::vector<Insertion> insertions;
  size_t next[std::size(kMarkers)];
  for (size_t m = 0; m < std::size(kMarkers); ++m) next[m] = text.find(kMarkers[m]);
  Link link;
  // The "Id=" to bind, held back until a marker after it shows up so that the list stays in
  // order: the markers of one link come before their "Id=".
  size_t pending_id = kNone;
  for (;;) {
    size_t m = 0;
    for (size_t other = 1; other < std::size(kMarkers); ++other) {
      if (next[other] < next[m]) m = other;
    }
    const size_t at = next[m];
    if (at == kNone) break;
    next[m] = text.find(kMarkers[m], at + 1);
    if (pending_id != kNone && pending_id < at) {
      insertions.push_back({pending_id, true});
      pending_id = kNone;
    }
    if (at == 0 || text[at - 1] != '/') insertions.push_back({at, false});
    const size_t id = IdToBind(text, at + kMarkers[m].size(), &link);
    if (id == kNone || id == pending_id) continue;
    if (pending_id != kNone) insertions.push_back({pending_id, true});
    pending_id = id;
  }
  if (pending_id != kNone) insertions.push_back({pending_id, true});
  return insertions;
}

}  // namespace

bool GrowExportLength(size_t* length, size_t add) {
  if (*length > kMaxExportText || add > kMaxExportText - *length) return false;
  *length += add;
  return true;
}

std::string EscapeForAttribute(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&#39;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

std::string StateParameter(std::string_view state_text) {
  std::string parameter(kStateName);
  parameter += state_text;
  parameter += "&amp;";
  return parameter;
}

bool RewritePortalLinks(std::string_view text, std::string_view portal, std::string_view state_parameter,
                        std::string* out) {
  out->clear();
  const std::string address = EscapeForAttribute(portal);
  // Found on the original text only, so nothing inserted is searched again.
  const std::vector<Insertion> insertions = FindInsertions(text);
  // The final length first: every insertion is bounded, and so is the whole.
  size_t length = text.size();
  for (const Insertion& insertion : insertions) {
    if (!GrowExportLength(&length, insertion.state ? state_parameter.size() : address.size())) return false;
  }
  out->reserve(length);
  size_t copied = 0;
  for (const Insertion& insertion : insertions) {
    out->append(text.substr(copied, insertion.at - copied));
    copied = insertion.at;
    out->append(insertion.state ? std::string_view(state_parameter) : std::string_view(address));
  }
  out->append(text.substr(copied));
  return true;
}

HRESULT MakeExportCopy(const ZPERSIST* record, std::string_view portal, std::string_view state_parameter,
                       PZPERSIST* copy) {
  *copy = nullptr;
  if (!record || !InlineIsEqualZID(record->Format, ZKEY_HTM) || record->ContentLen == 0) return S_OK;
  const std::string_view text(reinterpret_cast<const char*>(ZPersistGetPart(record, ZPart::kContent)),
                              record->ContentLen);
  std::string rewritten;
  try {
    if (!RewritePortalLinks(text, portal, state_parameter, &rewritten)) return E_OUTOFMEMORY;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  if (rewritten.size() == text.size()) return S_OK;
  if (rewritten.size() > std::numeric_limits<uint32_t>::max()) return E_OUTOFMEMORY;
  const auto content_len = static_cast<uint32_t>(rewritten.size());
  PZPERSIST result =
      ZPersistAlloc(GetProcessHeap(), record->NameLen, record->DescriptionLen, record->KeywordsLen,
                    record->SecurityLen, content_len, record->PropertiesLen, record->CreateUserLen,
                    record->UpdateUserLen, record->DeleteUserLen, record->SignaturesLen, record->AuditLen);
  if (!result) return E_OUTOFMEMORY;
  result->Mask = record->Mask;
  result->Status = record->Status;
  result->Attributes = record->Attributes;
  result->Id = record->Id;
  result->State = record->State;
  result->Parent = record->Parent;
  result->Child = record->Child;
  result->Class = record->Class;
  result->Format = record->Format;
  result->LockState = record->LockState;
  result->BeginDate = record->BeginDate;
  result->EndDate = record->EndDate;
  result->CreateDate = record->CreateDate;
  result->UpdateDate = record->UpdateDate;
  result->DeleteDate = record->DeleteDate;
  for (int index = 0; index < kZPartCount; ++index) {
    const auto part = static_cast<ZPart>(index);
    if (part == ZPart::kContent) {
      ZPersistSetPart(result, part, rewritten.data(), content_len);
    } else {
      ZPersistSetPart(result, part, ZPersistGetPart(record, part), ZPersistGetPartLen(record, part));
    }
  }
  ZPersistSetCheckSum(result);
  *copy = result;
  return S_OK;
}

}  // namespace zelvo::zimport
