// What the tests of pending changes and of live collections share: a workspace of the sample
// knowledge base on the stand-in server, a sink that records the events it sees, a debug log
// that keeps its lines, and helpers that make and find objects.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>

#include "interfaces/zcommon/zproperties.h"
#include "interfaces/zio/zupdate_object.h"
#include "interfaces/zio/zworkspace.h"
#include "kbclient_test_support.h"
#include "platform/com/base64.h"
#include "platform/com/connection_points.h"
#include "platform/sys/heap.h"
#include "testing/kbserver/src/sample.h"

namespace kbclient_test {
namespace {

using zelvo::kbserver::SampleId;

constexpr ZID kAdmin = zelvo::kbserver::kAdminStateId;

inline std::string NameOf(IZObject* object) {
  Bstr name;
  if (object) object->GetName(ZMASK_ID, ZDISPNAME_FOREDITING, name.Out());
  return Utf8(name.Get());
}

inline std::string TextOf(IZObject* object, ULONG mask) {
  Bstr text;
  if (object) object->GetString(mask, text.Out());
  return Utf8(text.Get());
}

/// The record count of a buffer parameter of a recorded call (0 when empty).
inline uint32_t RecordsIn(const zelvo::kbserver::RecordedCall& call, const char* name) {
  std::vector<uint8_t> bytes;
  if (FAILED(Base64Decode(call.Text(name), &bytes)) || bytes.size() < 4) return 0;
  uint32_t count = 0;
  memcpy(&count, bytes.data(), sizeof count);
  return count;
}

/// One event as a sink saw it: its identifier, the names of its objects, its UpdateLink.
struct Seen {
  DISPID id;
  std::vector<std::string> names;
  bool update_link = false;
  bool operator==(const Seen&) const = default;
};
inline void PrintTo(const Seen& seen, std::ostream* out) {
  *out << "{" << seen.id << ", [";
  for (const std::string& name : seen.names) *out << name << ";";
  *out << "], " << seen.update_link << "}";
}

/// A sink of _IZIOEvents that records what it sees; it may run something during an event.
class Recorder final : public EventSinkBase<Recorder, DIID__IZIOEvents> {
 public:
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    Seen seen{id, {}, false};
    if (id == 6) seen.update_link = params->rgvarg[1].boolVal == VARIANT_TRUE;
    if (id >= 1 && id <= 4) {
      ComPtr<IZObjects> objects;
      if (params->rgvarg[1].pdispVal)
        params->rgvarg[1].pdispVal->QueryInterface(IidOf<IZObjects>(), objects.OutVoid());
      LONG count = 0;
      if (objects) objects->get_Count(&count);
      for (LONG i = 0; i < count; ++i) {
        ComPtr<IZObject> item;
        objects->get_Item(i, item.Out());
        seen.names.push_back(NameOf(item.Get()));
      }
    }
    events.push_back(seen);
    last_status = params->rgvarg[params->cArgs - 1].plVal;
    if (during) during(id);
    return S_OK;
  }
  std::vector<Seen> events;
  /// The status of the event being handled, which during may change.
  LONG* last_status = nullptr;
  std::function<void(DISPID)> during;
};

/// A debug log that keeps its lines.
class Log final : public ComObject<Log, IZDebug> {
 public:
  HRESULT STDMETHODCALLTYPE SetDebugLog(IZDebug*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE DebugLog(BSTR line) override {
    lines.push_back(Utf8(line));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetDebugFile(BSTR) override { return S_OK; }
  std::vector<std::string> lines;
};

/// The sample workspace with helpers that open other states, edit, listen and create.
class ChangesTest : public SampleWorkspaceTest {
 protected:
  ComPtr<IZWorkspace> Open(const char* state_key = nullptr) {
    Bstr state;
    if (state_key) {
      EXPECT_HR(S_OK, ZIdToText(SampleId(state_key), state.Out(), true));
    }
    ComPtr<IZWorkspace> ws;
    EXPECT_HR(S_OK, knowledge_base_->CreateWorkspace(state.Get(), 0, nullptr, ws.Out()));
    return ws;
  }
  static ComPtr<IZObject> Get(IZWorkspace* ws, const char* key) {
    ComPtr<IZObject> object;
    EXPECT_HR(S_OK, ws->GetCachedObject(SampleId(key), object.Out()));
    return object;
  }
  ComPtr<IZUpdateObject> Edit(IZObject* object, IZWorkspace* ws = nullptr) {
    ComPtr<IZUpdateObject> update;
    EXPECT_HR(S_OK, (ws ? ws : ws_.Get())->UpdateObject(object, update.Out()));
    return update;
  }
  ComPtr<Recorder> Listen(IZWorkspace* ws = nullptr) {
    ComPtr<Recorder> sink;
    EXPECT_HR(S_OK, Recorder::Create(&sink));
    DWORD cookie = 0;
    EXPECT_HR(S_OK,
              AtlAdvise(ws ? ws : ws_.Get(), static_cast<IDispatch*>(sink.Get()), DIID__IZIOEvents, &cookie));
    return sink;
  }
  /// A new folder record named name under the sample object parent_key (Mask: Parent, Class,
  /// Name).
  ComPtr<IZObject> CreateFolder(const char16_t* name, const char* parent_key, IZWorkspace* ws = nullptr) {
    const uint32_t bytes = static_cast<uint32_t>(std::char_traits<char16_t>::length(name) * 2);
    PZPERSIST record = ZPersistAlloc(GetProcessHeap(), bytes, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    record->Mask = ZMASK_PARENT | ZMASK_CLASS | ZMASK_NAME;
    record->Parent = SampleId(parent_key);
    record->Class = ZKEY_FLD;
    ZPersistSetName(record, name, bytes);
    ComPtr<IZObject> object;
    EXPECT_HR(S_OK, (ws ? ws : ws_.Get())->CreateObject(record, object.Out()));
    EXPECT_EQ(0, ZPersistIsCorrupt(record));
    ZPersistFree(GetProcessHeap(), record);
    return object;
  }
  /// How many objects of the server carry name (in any state).
  size_t ServerObjectsNamed(const std::string& name) {
    size_t n = 0;
    for (const auto& record : server_.Objects()) n += record.Utf8(ZPart::kName) == name;
    return n;
  }
};

}  // namespace
}  // namespace kbclient_test
