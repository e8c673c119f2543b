// The flow steps of a run: a flow diagram (an XML table of format ".fc") for every procedure,
// then the manual's flows as objects with their ".rflw" connections and ".flw" relations.
#include <algorithm>
#include <climits>
#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "interfaces/zio/zpending_updates.h"
#include "interfaces/zio/zupdate_object.h"
#include "interfaces/zio/zworkspace.h"
#include "interfaces/zxmldgm/zxmldgm.h"
#include "platform/com/bstr.h"
#include "platform/com/com_runtime.h"
#include "platform/com/stream.h"
#include "platform/com/variant.h"
#include "platform/sys/text.h"
#include "platform/xml/dom.h"
#include "zlvmig/src/zlv_convert.h"
#include "zlvmig/src/zlv_objects.h"
#include "zlvmig/src/zlv_steps.h"
#include "zlvmig/src/zlv_stream.h"

namespace zelvo::zlvmig {

namespace {

/// The sets of components, flows and connections.
constexpr int kSetComponents = 20030;
constexpr int kSetComponentOf = 20031;
constexpr int kSetConnectionSource = 20032;
constexpr int kSetConnectionTarget = 20033;
constexpr int kSetConnections = 20034;
/// A component link holds its grid column at byte 2 and its row at byte 4.
constexpr size_t kLinkColumnAt = 2;
constexpr size_t kLinkRowAt = 4;
/// A connection holds the alternate-text flag at byte 0, the alternate flag at byte 2 and the
/// legend from byte 4.
constexpr size_t kConnectionAlternateTextAt = 0;
constexpr size_t kConnectionAlternateAt = 2;
constexpr size_t kConnectionLegendAt = 4;
/// A flow diagram names at most this many objects.
constexpr size_t kMaxGridEntries = 100;
/// A flow diagram spans at most this many rows and columns: a component placed further away
/// would make a table of millions of cells out of two links.
constexpr int kMaxGridSide = 256;

constexpr ZID kFlowChartFormat = ZIdKey(".fc");

/// The text form of an identifier that a grid cell's "key" holds.
HRESULT IdText(const ZID& id, Variant* text) {
  Bstr held;
  HRESULT hr = ZIdToText(id, held.Out(), true);
  if (FAILED(hr)) return hr;
  *text = Variant(held.Get());
  return S_OK;
}

}  // namespace

/// What one run of CreateFlows keeps: the connections made per pair of component links, the
/// ".flw" relations made per pair and origin, and the two folders of the flows that lost their
/// components.
struct ZLVFlowRun {
  std::map<std::pair<DbAddress, DbAddress>, ZID> connections;
  std::set<std::tuple<DbAddress, DbAddress, DbAddress>> flows;
  ComPtr<IZObject> removed_folder;
  ComPtr<IZObject> converted_folder;
};

HRESULT CZZLVConvert::EndObjects(DbAddress object, DbAddress link, IZObjects** objects,
                                 std::vector<uint8_t>* record) {
  *objects = nullptr;
  std::vector<uint8_t> own;
  std::vector<uint8_t>& read = record ? *record : own;
  read.clear();
  if (!object) return E_FAIL;
  HRESULT hr = db_.ReadRecord(object, &read);
  if (FAILED(hr)) return hr;
  const uint16_t type = OldField16(read, kOldTypeAt);
  const uint16_t group = OldField16(read, kOldGroupAt);
  if (type == 0 && group == 2) return maps_.activities.Get(link, objects);
  if (type == 0 && group == 1) return maps_.external_procedures.Get(object, objects);
  return maps_.objects.Get(object, objects);
}

void CZZLVConvert::DropPendingChanges(std::initializer_list<IZObject*> objects) {
  ComPtr<IZPendingUpdates> pending;
  if (!workspace_ || FAILED(workspace_->QueryInterface(IidOf<IZPendingUpdates>(), pending.OutVoid()))) return;
  // The error information of the failure that has the changes dropped stays for its report.
  ComPtr<IErrorInfo> cause;
  if (GetErrorInfo(0, cause.Out()) != S_OK) cause.Reset();
  for (IZObject* object : objects) {
    ComPtr<IZUpdateObject> update;
    if (!object || pending->FindUpdateObject(object, update.Out()) != S_OK || !update) continue;
    // The update object stays in the workspace's list, clean: the next flush sends nothing of it.
    (void)update->Refresh();
  }
  SetErrorInfo(0, cause.Get());
}

HRESULT CZZLVConvert::ForEachByKey(
    uint16_t type, uint16_t group, std::u16string_view failure,
    const std::function<HRESULT(DbAddress, const std::vector<uint8_t>&)>& convert) {
  DbAddress address = 0;
  HRESULT hr = db_.FindFirstByKey(type, group, nullptr, &address);
  std::vector<uint8_t> record;
  while (SUCCEEDED(hr) && address) {
    hr = db_.ReadRecord(address, &record);
    if (FAILED(hr)) break;
    if (OldField16(record, kOldTypeAt) != type || OldField16(record, kOldGroupAt) != group) break;
    // A damaged object is reported by its name and the next one is converted.
    const HRESULT converted = convert(address, record);
    if (FAILED(converted)) (void)ReportError(failure, converted, type, group, OldName(record), address);
    hr = db_.NextByKey(address, &address);
  }
  if (FAILED(hr)) {
    (void)ReportError(failure, hr, OldField16(record, kOldTypeAt), OldField16(record, kOldGroupAt),
                      OldName(record), address);
  }
  return S_OK;
}

HRESULT CZZLVConvert::CreateDgmsFlows() {
  return ForEachByKey(0, 1, u"Error creando Diagramas de Flujos: ",
                      [this](DbAddress address, const std::vector<uint8_t>&) -> HRESULT {
                        ComPtr<IZObject> object;
                        if (FAILED(maps_.objects.LastPlain(address, object.Out()))) return S_OK;
                        return CreateDgmFlows(object.Get(), address);
                      });
}

HRESULT CZZLVConvert::CreateDgmFlows(IZObject* object, DbAddress address) {
  Trace("begin: CZZLVConvert::CreateDgmFlows");
  struct Entry {
    ZID id;
    int column;
    int row;
  };
  std::vector<Entry> entries;
  int min_column = INT_MAX, min_row = INT_MAX, max_column = INT_MIN, max_row = INT_MIN;
  DbAddress component = 0, link = 0;
  HRESULT hr = db_.FirstLink(address, kSetComponents, kSetComponentOf, &component, &link);
  std::vector<uint8_t> link_record;
  std::vector<ZID> ids;
  while (SUCCEEDED(hr) && link && entries.size() < kMaxGridEntries) {
    hr = db_.ReadRecord(link, &link_record);
    if (FAILED(hr)) break;
    const int column = OldField16(link_record, kLinkColumnAt);
    const int row = OldField16(link_record, kLinkRowAt);
    min_column = std::min(min_column, column);
    max_column = std::max(max_column, column);
    min_row = std::min(min_row, row);
    max_row = std::max(max_row, row);
    ComPtr<IZObjects> objects;
    ids.clear();
    if (SUCCEEDED(EndObjects(component, link, objects.Out(), nullptr))) {
      hr = IdsOf(objects.Get(), &ids);
      if (FAILED(hr)) break;
    }
    if (ids.empty()) ids.push_back(ZID{});
    for (const ZID& id : ids) {
      if (entries.size() == kMaxGridEntries) break;
      entries.push_back({id, column, row});
    }
    hr = db_.NextLink(link, kSetComponents, kSetComponentOf, &component, &link);
  }
  if (SUCCEEDED(hr) && !entries.empty() &&
      (max_column - min_column >= kMaxGridSide || max_row - min_row >= kMaxGridSide)) {
    hr = StatusToHResult(kStatusRecordDamaged);
  }
  if (FAILED(hr) || entries.empty()) {
    Trace("end: CZZLVConvert::CreateDgmFlows hr=0x%X", static_cast<unsigned>(hr));
    return hr;
  }

  ComPtr<IZXMLTable> table;
  hr = CoCreateInstance(CLSID_ZXMLTable, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZXMLTable>(), table.OutVoid());
  if (SUCCEEDED(hr)) hr = table->Insert(0, max_row - min_row + 1, 0, max_column - min_column + 1);
  ComPtr<IStream> saved;
  if (SUCCEEDED(hr)) hr = table->Save(saved.Out());
  if (SUCCEEDED(hr) && !saved) hr = E_FAIL;
  if (SUCCEEDED(hr)) hr = RewindStream(saved.Get());
  if (SUCCEEDED(hr)) hr = table->Load(saved.Get());
  for (size_t i = 0; SUCCEEDED(hr) && i < entries.size(); ++i) {
    Variant key;
    hr = IdText(entries[i].id, &key);
    if (SUCCEEDED(hr))
      hr = table->SetAttribute(entries[i].row - min_row, entries[i].column - min_column, Bstr(u"key").Get(),
                               key);
  }
  ComPtr<IStream> content;
  if (SUCCEEDED(hr)) hr = table->Save(content.Out());
  if (SUCCEEDED(hr) && !content) hr = E_FAIL;
  if (SUCCEEDED(hr)) hr = RewindStream(content.Get());

  // The diagram's change must stand alone in the workspace, so that dropping it on a failure
  // drops nothing else: whatever is still pending (this object's creation in a batch of the
  // manager, or changes of other objects) is flushed first. Those changes, refused, would go
  // with every later flush and be refused again: they are dropped, as a refused batch is.
  if (SUCCEEDED(hr)) {
    hr = workspace_->Flush();
    if (FAILED(hr)) {
      ComPtr<IErrorInfo> cause;
      if (GetErrorInfo(0, cause.Out()) != S_OK) cause.Reset();
      workspace_->Abort();
      SetErrorInfo(0, cause.Get());
    }
  }
  const bool flushed_before = SUCCEEDED(hr);
  ComPtr<IZUpdateObject> update;
  if (SUCCEEDED(hr)) hr = workspace_->UpdateObject(object, update.Out());
  ComPtr<IZObject> format;
  if (SUCCEEDED(hr)) hr = workspace_->GetCachedObject(kFlowChartFormat, format.Out());
  if (SUCCEEDED(hr) && !format) hr = E_FAIL;
  if (SUCCEEDED(hr)) hr = update->SetFormat(format.Get());
  if (SUCCEEDED(hr)) hr = update->SetContent(content.Get());
  if (SUCCEEDED(hr)) hr = workspace_->Flush();
  if (FAILED(hr) && flushed_before) {
    // Only this object's diagram is dropped: what was flushed before stays made.
    DropPendingChanges({object});
  }
  Trace("end: CZZLVConvert::CreateDgmFlows hr=0x%X", static_cast<unsigned>(hr));
  return hr;
}

HRESULT CZZLVConvert::ConvertFlwAttributes(std::u16string_view legend, bool alternate, bool alternate_text,
                                           IStream** out) {
  Trace("begin: CZZLVConvert::ConvertFlwAttributes");
  *out = nullptr;
  ComPtr<IXMLDOMDocument2> document;
  HRESULT hr = CoCreateInstance(CLSID_FreeThreadedDOMDocument40, nullptr, CLSCTX_INPROC_SERVER,
                                IidOf<IXMLDOMDocument2>(), document.OutVoid());
  if (SUCCEEDED(hr)) hr = document->setProperty(Bstr(u"NewParser").Get(), Variant(true));
  ComPtr<IXMLDOMElement> flow;
  if (SUCCEEDED(hr)) hr = document->createElement(Bstr(u"ZFlow").Get(), flow.Out());
  struct Attribute {
    const char16_t* name;
    bool present;
    const char16_t* value;
  };
  const Bstr legend_text(legend);
  const Attribute attributes[] = {
      {u"Alternate", true, alternate ? u"1" : u"0"},
      {u"AlternateText", true, alternate_text ? u"1" : u"0"},
      {u"Legend", !legend.empty(), legend_text.Get()},
  };
  for (const Attribute& attribute : attributes) {
    if (FAILED(hr)) break;
    if (attribute.present)
      hr = flow->setAttribute(Bstr(attribute.name).Get(), Variant(Bstr(attribute.value).Get()));
  }
  if (SUCCEEDED(hr)) hr = document->appendChild(flow.Get(), nullptr);
  ComPtr<IStream> stream;
  if (SUCCEEDED(hr)) hr = CreateStreamOnHGlobal(nullptr, TRUE, stream.Out());
  if (SUCCEEDED(hr)) hr = document->save(Variant(static_cast<IUnknown*>(stream.Get())));
  if (SUCCEEDED(hr)) hr = RewindStream(stream.Get());
  if (SUCCEEDED(hr)) *out = stream.Detach();
  Trace("end: CZZLVConvert::ConvertFlwAttributes hr=0x%X", static_cast<unsigned>(hr));
  return hr;
}

HRESULT CZZLVConvert::CreateFlows() {
  const bool nested_before = in_nested_creation_;
  ZLVFlowRun run;
  const HRESULT hr = ForEachByKey(4, 0, u"Error creando Flujos: ",
                                  [this, &run](DbAddress address, const std::vector<uint8_t>& record) {
                                    return ConvertFlow(run, address, record);
                                  });
  in_nested_creation_ = nested_before;
  return hr;
}

HRESULT CZZLVConvert::ConvertFlow(ZLVFlowRun& run, DbAddress address, const std::vector<uint8_t>& record) {
  LONG components = 0;
  HRESULT hr = db_.CountMembers(address, kSetComponents, &components);
  if (FAILED(hr)) return hr;
  // A flow of several components gathers them (".objfld", placed as any object); a flow of
  // fewer becomes a message in the folder of the flows that lost their components.
  const bool gathers = components >= 2;
  const ZID cls = gathers ? ZIdKey(".objfld") : ZIdKey(".msg");
  ZID parent{};
  in_nested_creation_ = !gathers;
  if (!gathers) {
    ComPtr<IZObject>& folder = components == 1 ? run.removed_folder : run.converted_folder;
    if (!folder) {
      ZID root{};
      (void)RootFolderId(&root);
      hr = CreateFolder(components == 1 ? "Flujos eliminados" : "Flujos convertidos", &root, folder.Out(),
                        nullptr);
      if (FAILED(hr)) return hr;
      if (!folder) return E_FAIL;
    }
    hr = folder->GetId(ZMASK_ID, &parent);
    if (FAILED(hr)) return hr;
  }
  hr = ConvertObject(gathers ? nullptr : &parent, &cls, static_cast<int32_t>(address), record, 0, &db_);
  if (FAILED(hr)) return hr;
  // The flow object is made before its links and connections: refused, it is dropped alone and
  // sent no more with their flushes.
  ComPtr<IZObject> made;
  if (FAILED(maps_.objects.LastPlain(address, made.Out()))) made.Reset();
  hr = workspace_->Flush();
  if (FAILED(hr)) {
    DropPendingChanges({made.Get()});
    return hr;
  }
  ZID flow_object{};
  hr = maps_.objects.FirstId(address, &flow_object);
  if (FAILED(hr)) return hr;

  // The origin every connection of the flow is tied to: the flow's own object, or the only
  // component of a flow that has one. None when the components could not be gathered.
  bool has_origin = true;
  DbAddress origin = address;
  ZID origin_object = flow_object;
  if (gathers) {
    has_origin = ConvertLinks(address, flow_object, kSetComponents, kSetComponentOf) == S_OK;
  } else if (components == 1) {
    DbAddress link = 0;
    hr = db_.FirstLink(address, kSetComponents, kSetComponentOf, &origin, &link);
    if (FAILED(hr)) return hr;
    ComPtr<IZObjects> objects;
    hr = EndObjects(origin, link, objects.Out(), nullptr);
    if (FAILED(hr)) return hr;
    std::vector<ZID> ids;
    hr = IdsOf(objects.Get(), &ids);
    if (FAILED(hr)) return hr;
    if (ids.empty()) return E_FAIL;
    origin_object = ids.front();
  }

  DbAddress connection = 0;
  hr = db_.FirstMember(address, kSetConnections, &connection);
  std::vector<uint8_t> connection_record;
  std::vector<ZID> sources, targets;
  while (SUCCEEDED(hr) && connection) {
    DbAddress source_link = 0, target_link = 0, source = 0, target = 0;
    hr = db_.OwnerOf(connection, kSetConnectionSource, &source_link);
    if (SUCCEEDED(hr)) hr = db_.OwnerOf(source_link, kSetComponentOf, &source);
    if (SUCCEEDED(hr)) hr = db_.OwnerOf(connection, kSetConnectionTarget, &target_link);
    if (SUCCEEDED(hr)) hr = db_.OwnerOf(target_link, kSetComponentOf, &target);
    ComPtr<IZObjects> source_objects, target_objects;
    if (SUCCEEDED(hr)) hr = EndObjects(source, source_link, source_objects.Out(), nullptr);
    if (SUCCEEDED(hr)) hr = EndObjects(target, target_link, target_objects.Out(), nullptr);
    if (SUCCEEDED(hr)) hr = db_.ReadRecord(connection, &connection_record);
    if (SUCCEEDED(hr)) hr = IdsOf(source_objects.Get(), &sources);
    if (SUCCEEDED(hr)) hr = IdsOf(target_objects.Get(), &targets);
    if (SUCCEEDED(hr) && (sources.empty() || targets.empty())) hr = E_FAIL;
    if (FAILED(hr)) break;

    const auto ends = std::make_pair(source_link, target_link);
    auto made = run.connections.find(ends);
    if (made == run.connections.end()) {
      ComPtr<IZObject> relation;
      hr = ConvertRelation(sources.front(), targets.front(), ".rflw", nullptr, false, relation.Out());
      if (FAILED(hr)) break;
      ZID id{};
      if (!relation || FAILED(relation->GetId(ZMASK_ID, &id))) {
        hr = E_FAIL;
        break;
      }
      made = run.connections.emplace(ends, id).first;
    }
    if (has_origin && run.flows.count({source_link, target_link, origin}) == 0) {
      const std::u16string legend =
          AnsiToUtf16(OldText(connection_record, kConnectionLegendAt, connection_record.size()));
      ComPtr<IStream> attributes;
      hr = ConvertFlwAttributes(legend, OldField16(connection_record, kConnectionAlternateAt) != 0,
                                OldField16(connection_record, kConnectionAlternateTextAt) != 0,
                                attributes.Out());
      ComPtr<IZObject> flow;
      if (SUCCEEDED(hr))
        hr = ConvertRelation(made->second, origin_object, ".flw", attributes.Get(), false, flow.Out());
      if (FAILED(hr)) break;
      run.flows.insert({source_link, target_link, origin});
    }
    hr = db_.NextMember(connection, kSetConnections, &connection);
  }
  return hr;
}

}  // namespace zelvo::zlvmig
