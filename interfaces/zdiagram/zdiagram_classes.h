// The diagram classes of ZDIAGRAM and the two private interfaces that hosts and list views
// call on some of them. A host creates a diagram by class identifier, puts its workspace,
// calls CreateFromObject and hands the diagram to a view control.
#pragma once

#include "interfaces/zcommon/zparameters.h"
#include "interfaces/zcommon/zql.h"
#include "platform/com/guid.h"
#include "platform/com/unknown.h"

// The seventeen diagram types, in the order the library registers them.
constexpr CLSID CLSID_ZDgmSearch = MakeGuid("ABC23AA5-059E-4ae0-9D5C-8C6A3A6EF1B9");
constexpr CLSID CLSID_ZDgmDesktop = MakeGuid("CA7031AA-0E86-48d4-8937-80DFA3DCFB5D");
constexpr CLSID CLSID_ZDgmExplorer = MakeGuid("367FC222-8FFC-4012-A5B9-D12C9E6F1100");
constexpr CLSID CLSID_ZDgmComponent = MakeGuid("C18F419B-1DB4-4bbe-AD74-FF645CAFDF3B");
constexpr CLSID CLSID_ZDgmHierProcess = MakeGuid("690C039B-241E-4a85-9866-047EEEF09A9F");
constexpr CLSID CLSID_ZDgmHierState = MakeGuid("CA6E120F-9649-46f4-B9F4-5598EF83A8A4");
constexpr CLSID CLSID_ZDgmHierFolder = MakeGuid("D37C35C9-AF5E-4bc9-923F-342218D3F809");
constexpr CLSID CLSID_ZDgmMenu = MakeGuid("F8A71E3A-2804-4fbf-9F59-F4F7635E7E83");
constexpr CLSID CLSID_ZDgmHierDocument = MakeGuid("EB5F7521-EA7A-488f-A6B2-2F5CB95BB0D3");
constexpr CLSID CLSID_ZDgmOrgChart = MakeGuid("A9AE4475-E0BA-42ed-A3DC-DF837AAC131A");
constexpr CLSID CLSID_ZDgmRelations = MakeGuid("AAFBADE1-0092-43c1-83FC-1BCA582AFF85");
constexpr CLSID CLSID_ZDgmActivity = MakeGuid("65042F62-EB9D-11D3-9D7F-00002148F361");
constexpr CLSID CLSID_ZDgmFlowChart = MakeGuid("D87BFADB-96E4-49a2-89D0-25A67F18CB98");
constexpr CLSID CLSID_ZDgmTable = MakeGuid("41222B75-1D45-4380-98BC-13F07366BAAE");
constexpr CLSID CLSID_ZDgmObjectHistory = MakeGuid("D1E278F5-09D1-417F-B993-9A2EEF77AAB0");
constexpr CLSID CLSID_ZDgmResponsability = MakeGuid("F3FB68B2-6369-43D9-B2AE-1BBE67553C53");
constexpr CLSID CLSID_ZDgmPath = MakeGuid("444A359D-62CB-4df5-BFB8-C579E27C3744");

/// Answered only by ZDgmSearch: fills the diagram with the objects a query reads.
struct IZDgmSearch : IUnknown {
  /// Reads the query (advised, so the hits stay live), keeps the query and its parameters for
  /// ReLoad and makes the hits the diagram's content. E_INVALIDARG without a query; 0xC0400004
  /// (raised) without a workspace; a failed read is returned and keeps nothing.
  virtual HRESULT STDMETHODCALLTYPE CreateFromQuery(IZQL* query, IZParameters* parameters) = 0;
};
ZELVO_IID(IZDgmSearch, "A69363EC-BDC5-413F-B219-6D2D1F71C9C4");

/// Answered by ZDgmExplorer, ZDgmDesktop and ZDgmSearch: the order in which the list's nodes
/// are built (0 at creation). The list views put the clicked column's order and refresh.
struct IZDgmListOrder : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Order(LONG* value) = 0;
  /// Drops the diagram's root. The same non-zero order put twice toggles bit 0x1000 (a second
  /// click on a column reverses it).
  virtual HRESULT STDMETHODCALLTYPE put_Order(LONG value) = 0;
};
ZELVO_IID(IZDgmListOrder, "0F6E61B6-B7A1-11D3-9D4C-00002148F361");

/// Bit of an order that reverses it.
constexpr LONG kZDgmOrderReverse = 0x1000;
