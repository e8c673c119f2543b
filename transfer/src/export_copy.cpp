#include "transfer/src/export_copy.h"

#include <algorithm>
#include <limits>
#include <set>
#include <utility>
#include <vector>

#include "common/shared/zpersist.h"
#include "common/shared/zshared.h"
#include "platform/sys/heap.h"

namespace zelvo::zimport {
namespace {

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

}  // namespace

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
  // Insertions as (position in text, 0 for the address / 1 for the state parameter); found on
  // the original text only, so nothing inserted is searched again. A set: two markers that
  // share one "Id=" bind it once.
  std::set<std::pair<size_t, int>> insertions;
  for (const std::string_view marker : kMarkers) {
    for (size_t at = text.find(marker); at != std::string_view::npos; at = text.find(marker, at + 1)) {
      if (at == 0 || text[at - 1] != '/') insertions.emplace(at, 0);
      const size_t end = AddressEnd(text, at + marker.size());
      const std::string_view rest = text.substr(at + marker.size(), end - at - marker.size());
      const size_t id = rest.find(kIdParameter);
      if (id == std::string_view::npos) continue;
      if (rest.substr(0, id).find(kStateName) != std::string_view::npos) continue;
      insertions.emplace(at + marker.size() + id, 1);
    }
  }
  // The final length first: every insertion is bounded, and so is the whole.
  size_t length = text.size();
  for (const auto& [at, what] : insertions) {
    const size_t add = what == 0 ? address.size() : state_parameter.size();
    if (add > kMaxExportText - length) return false;
    length += add;
  }
  out->reserve(length);
  size_t copied = 0;
  for (const auto& [at, what] : insertions) {
    out->append(text.substr(copied, at - copied));
    copied = at;
    if (what == 0) {
      out->append(address);
    } else {
      out->append(state_parameter);
    }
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
  if (!RewritePortalLinks(text, portal, state_parameter, &rewritten)) return E_OUTOFMEMORY;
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
