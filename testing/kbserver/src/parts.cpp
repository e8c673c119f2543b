#include "testing/kbserver/src/parts.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

#include "platform/sys/text.h"
#include "testing/kbserver/src/query.h"

namespace zelvo::kbserver {

namespace {

// The first eight bytes of every kept-history state; the last eight hold the sequence number.
const ZID kKeptHistoryBase = IdFromName("server-history");

std::string AuditValue(std::string_view text) {
  std::string value(text);
  std::replace(value.begin(), value.end(), ';', ',');
  return value.empty() ? "-" : value;
}

// The keys of id's earlier records, oldest first.
std::vector<ObjectKey> KeptKeys(const ObjectMap& work, const ZID& id) {
  std::vector<ObjectKey> kept;
  for (const ZID& state : work.StatesOf(id)) {
    if (IsKeptHistoryState(state)) kept.push_back(ObjectKey{id, state});
  }
  return kept;
}

}  // namespace

void AppendAudit(ObjectRecord* record, std::string_view operation, uint32_t fields, std::string_view user,
                 double when) {
  // A flush writes one entry per object, all of one time, one user and a few field lists:
  // their texts are made once per thread and flush rather than once per entry.
  struct Texts {
    double when = -1;
    std::string date;
    std::string user;
    std::string user_value;
    std::map<uint32_t, std::string> fields;
    ZID state{};
    std::string state_text;
  };
  thread_local Texts texts;
  if (texts.when != when) {
    texts.when = when;
    texts.date = DateText(when);
    texts.fields.clear();
  }
  if (texts.user_value.empty() || texts.user != user) {
    texts.user = user;
    texts.user_value = AuditValue(Utf16ToAnsi(Utf8ToUtf16(user)));
  }
  auto field_text = texts.fields.find(fields);
  if (field_text == texts.fields.end()) {
    // Field lists sent by clients are not bounded in number: the kept ones are.
    if (texts.fields.size() >= 64) texts.fields.clear();
    field_text = texts.fields.emplace(fields, AuditValue(MaskText(fields))).first;
  }
  if (texts.state_text.empty() || !InlineIsEqualZID(texts.state, record->state)) {
    texts.state = record->state;
    texts.state_text = IdText(record->state);
  }
  // The trail is changed in place: an object's trail may hold many entries.
  std::string& audit = record->Part(ZPart::kAudit);
  if (!(record->mask & ZMASK_AUDIT)) audit.clear();
  // Each entry begins with its DateTime key; drop the oldest while there are too many.
  size_t entries = 0;
  for (size_t at = audit.find("DateTime="); at != std::string::npos; at = audit.find("DateTime=", at + 1))
    ++entries;
  while (entries >= kMaxAuditEntries) {
    const size_t next = audit.find("DateTime=", 1);
    audit.erase(0, next == std::string::npos ? audit.size() : next);
    --entries;
  }
  const std::string_view entry[] = {"DateTime=", texts.date,          ";Operation=", operation,
                                    ";UserName=", texts.user_value,    ";Fields=",    field_text->second,
                                    ";State=",    texts.state_text,    ";"};
  size_t size = audit.size();
  for (std::string_view piece : entry) size += piece.size();
  audit.reserve(size);
  for (std::string_view piece : entry) audit.append(piece);
  record->mask |= ZMASK_AUDIT;
}

std::vector<std::vector<std::pair<std::string, std::string>>> ReadAudit(std::string_view audit) {
  std::vector<std::vector<std::pair<std::string, std::string>>> entries;
  std::string first_key;
  while (!audit.empty()) {
    const size_t equals = audit.find('=');
    if (equals == std::string_view::npos) break;
    const size_t end = audit.find(';', equals + 1);
    if (end == std::string_view::npos) break;
    std::string key(audit.substr(0, equals));
    std::string value = Utf16ToUtf8(AnsiToUtf16(audit.substr(equals + 1, end - equals - 1)));
    audit.remove_prefix(end + 1);
    if (first_key.empty()) first_key = key;
    if (entries.empty() || key == first_key) entries.emplace_back();
    entries.back().emplace_back(std::move(key), std::move(value));
  }
  return entries;
}

ZID KeptHistoryState(int64_t seq) {
  ZID state = kKeptHistoryBase;
  uint8_t* bytes = reinterpret_cast<uint8_t*>(&state);
  const uint64_t value = static_cast<uint64_t>(seq);
  for (int i = 0; i < 8; ++i) bytes[8 + i] = static_cast<uint8_t>(value >> (8 * (7 - i)));
  return state;
}

bool IsKeptHistoryState(const ZID& state) {
  return memcmp(&state, &kKeptHistoryBase, 8) == 0;
}

void KeepEarlierRecord(ObjectMap& work, std::vector<ObjectKey>* changed, const ObjectRecord& earlier,
                       int64_t seq) {
  const std::vector<ObjectKey> kept = KeptKeys(work, earlier.id);
  // States of later records sort after those of earlier ones (the sequence number is stored
  // high byte first), so the first ones are the oldest.
  for (size_t i = 0; i + kMaxKeptRecords <= kept.size(); ++i) {
    work.erase(kept[i]);
    changed->push_back(kept[i]);
  }
  StoredObject stored;
  stored.record = earlier;
  // The state the record had is kept in LockState, which a kept record does not need.
  stored.record.lock_state = earlier.state;
  stored.record.state = KeptHistoryState(seq);
  stored.record.status &= ~static_cast<uint32_t>(ZSTATUS_LAYER | ZSTATUS_DEPENDENCY);
  stored.seq = seq;
  const ObjectKey key{earlier.id, stored.record.state};
  work[key] = std::move(stored);
  changed->push_back(key);
}

void DropKeptRecords(ObjectMap& work, std::vector<ObjectKey>* changed, const ZID& id) {
  for (const ObjectKey& key : KeptKeys(work, id)) {
    changed->push_back(key);
    work.erase(key);
  }
}

std::vector<ObjectRecord> ObjectHistoryRecords(const ObjectMap& objects, const StateView& view, const ZID& id,
                                               uint32_t mask) {
  std::vector<ObjectRecord> out;
  const Visible* current = view.Find(id);
  if (!current) return out;
  // Newest first: by update date, and records of the same second by the order they were kept.
  std::vector<std::pair<const StoredObject*, ObjectRecord>> earlier;
  for (const ZID& state : objects.StatesOf(id)) {
    const auto it = objects.find(ObjectKey{id, state});
    if (&it->second == current->stored) continue;
    if (IsKeptHistoryState(it->first.state)) {
      ObjectRecord record = it->second.record;
      record.state = record.lock_state;
      record.lock_state = ZID{};
      earlier.emplace_back(&it->second, record.Project(mask));
    } else if (IsHistoryState(objects, it->first.state)) {
      earlier.emplace_back(&it->second, it->second.record.Project(mask));
    }
  }
  std::stable_sort(earlier.begin(), earlier.end(), [](const auto& a, const auto& b) {
    const double x = DateToLinear(a.first->record.update_date), y = DateToLinear(b.first->record.update_date);
    return x != y ? x > y : a.first->seq > b.first->seq;
  });
  out.push_back(OutputRecord(*current, mask));
  for (auto& [stored, record] : earlier) {
    record.status &= ~static_cast<uint32_t>(ZSTATUS_LAYER | ZSTATUS_DEPENDENCY);
    out.push_back(std::move(record));
  }
  return out;
}

}  // namespace zelvo::kbserver
