// The view controls' contract as hosts and scripts see it: the DISPIDs their members are
// reached by, and an event sink written over the events' declaration.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interfaces/tests/stub_view_diagram.h"
#include "interfaces/zctldgm/zctldgm_dispatch.h"
#include "platform/com/com_object.h"
#include "platform/sys/text.h"
#include "testing/hr_matchers.h"

namespace {

struct NamedId {
  const char16_t* name;
  DISPID id;
};

/// The DISPID GetIDsOfNames gives name in table.
DISPID IdOf(std::span<const DispMember> table, const char16_t* name) {
  std::u16string text(name);
  LPOLESTR names[] = {text.data()};
  DISPID id = DISPID_UNKNOWN;
  EXPECT_HR(S_OK, DispTableGetIDsOfNames(table, names, 1, &id)) << Utf16ToUtf8(name);
  return id;
}

TEST(ViewControlInterfacesTest, MembersKeepTheirDispatchIdentifiers) {
  // Hosts persist the properties and scripts call the members by these numbers.
  static constexpr NamedId kView[] = {
      {u"BackColor", -501}, {u"FillColor", -510},    {u"ForeColor", -513},  {u"BorderColor", -503},
      {u"Font", -512},      {u"BgColor", 12},        {u"FlColor", 13},      {u"FgColor", 14},
      {u"BrColor", 15},     {u"Style", 1},           {u"Stretch", 2},       {u"Zoom", 3},
      {u"HiddenLevel", 4},  {u"UsedPositions", 5},   {u"MultiSelect", 6},   {u"ReadOnly", 7},
      {u"Grid", 8},         {u"Icons", 9},           {u"Hypertext", 10},    {u"WithChild", 11},
      {u"XmlUrl", 16},      {u"Diagram", 17},        {u"Objects", 18},      {u"Selection", 19},
      {u"Vision", 20},      {u"Refresh", 21},        {u"GetFrame", 22},     {u"DiagramWidth", 25},
      {u"DiagramHeight", 26},
  };
  static constexpr NamedId kEvents[] = {
      {u"Close", 1}, {u"ChangeSelection", 2}, {u"Open", 3}, {u"Refresh", 4}, {u"NewDiagram", 5},
  };
  const struct {
    const char* what;
    std::span<const DispMember> table;
    std::span<const NamedId> ids;
  } kInterfaces[] = {
      {"IZViewDiagram", DispatchTableOf<IZViewDiagram>::Members(), kView},
      {"_IZViewDiagramEvents", DispatchTableOf<_IZViewDiagramEvents>::Members(), kEvents},
  };
  for (const auto& i : kInterfaces) {
    SCOPED_TRACE(i.what);
    for (const NamedId& member : i.ids) EXPECT_EQ(member.id, IdOf(i.table, member.name)) << Utf16ToUtf8(member.name);
  }
}

TEST(ViewControlInterfacesTest, PropertiesTakeTheKindsTheyAreDeclaredWith) {
  // Font is put by value and by reference; Diagram only by reference; the sizes are read only.
  const std::span<const DispMember> table = DispatchTableOf<IZViewDiagram>::Members();
  const struct {
    const char16_t* name;
    WORD kinds;
  } kCases[] = {
      {u"Font", DISPATCH_PROPERTYGET | DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF},
      {u"Diagram", DISPATCH_PROPERTYGET | DISPATCH_PROPERTYPUTREF},
      {u"XmlUrl", DISPATCH_PROPERTYGET | DISPATCH_PROPERTYPUT},
      {u"Objects", DISPATCH_PROPERTYGET},
      {u"DiagramWidth", DISPATCH_PROPERTYGET},
      {u"GetFrame", DISPATCH_METHOD},
  };
  for (const auto& c : kCases) {
    WORD kinds = 0;
    for (const DispMember& row : table) {
      if (std::u16string_view(row.name) == c.name) kinds |= row.kind;
    }
    EXPECT_EQ(c.kinds, kinds) << Utf16ToUtf8(c.name);
  }
}

/// A host's sink: records the events and answers each with a status of its choice.
class RecordingSink final : public ComObject<RecordingSink, _IZViewDiagramEvents> {
 public:
  std::vector<std::string> seen;
  ZEventStatus answer = zlvEventStatusOK;

  HRESULT STDMETHODCALLTYPE Close(ZEventStatus* status, IZViewDiagram*) override { return Record("Close", status); }
  HRESULT STDMETHODCALLTYPE ChangeSelection(ZEventStatus* status, IZViewDiagram*) override {
    return Record("ChangeSelection", status);
  }
  HRESULT STDMETHODCALLTYPE Open(ZEventStatus* status, IZDgmObject*, BSTR mime, IZViewDiagram*) override {
    return Record("Open " + (mime ? Utf16ToUtf8(mime) : std::string("(null)")), status);
  }
  HRESULT STDMETHODCALLTYPE Refresh(ZEventStatus* status, IZViewDiagram*) override { return Record("Refresh", status); }
  HRESULT STDMETHODCALLTYPE NewDiagram(ZEventStatus* status, IZDiagram*, IZViewDiagram*) override {
    return Record("NewDiagram", status);
  }

 private:
  HRESULT Record(std::string what, ZEventStatus* status) {
    seen.push_back(std::move(what));
    *status = answer;
    return S_OK;
  }
};

TEST(ViewControlInterfacesTest, SinkOverTheEventsDeclarationHearsEachEventByItsNumber) {
  ComPtr<RecordingSink> sink;
  ASSERT_HR(S_OK, RecordingSink::Create(&sink));
  // A control finds the sink's IDispatch by the events' identifier when it is advised.
  ComPtr<IDispatch> dispatch;
  ASSERT_HR(S_OK, sink->QueryInterface(DIID__IZViewDiagramEvents, dispatch.OutVoid()));

  const struct {
    DISPID id;
    const char16_t* mime;  // Open's only
    const char* heard;
  } kCases[] = {
      {1, nullptr, "Close"},
      {2, nullptr, "ChangeSelection"},
      {3, u"ZDgmRelations", "Open ZDgmRelations"},
      {3, nullptr, "Open (null)"},
      {4, nullptr, "Refresh"},
      {5, nullptr, "NewDiagram"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.heard);
    sink->seen.clear();
    sink->answer = zlvEventStatusCancel;
    LONG status = zlvEventStatusOK;
    // Status by reference, then the objects (none here), the MIME text and the view.
    std::vector<Variant> args;
    Variant by_ref;
    by_ref.vt = VT_I4 | VT_BYREF;
    by_ref.plVal = &status;
    args.push_back(by_ref);
    Variant none;
    none.vt = VT_DISPATCH;
    none.pdispVal = nullptr;
    if (c.id == 3) {
      args.push_back(none);
      Variant mime(c.mime);  // a null text stays a null BSTR
      args.push_back(mime);
    }
    if (c.id == 5) args.push_back(none);
    args.push_back(none);
    std::vector<VARIANT> raw(args.begin(), args.end());
    EXPECT_HR(S_OK, DispCall(dispatch.Get(), c.id, DISPATCH_METHOD, raw, nullptr));
    EXPECT_EQ(std::vector<std::string>{c.heard}, sink->seen);
    // What the sink left in the status is what the firing control reads afterwards.
    EXPECT_EQ(zlvEventStatusCancel, status);
  }
}

/// A view whose frame is itself: GetFrame hands out its own interface riid, or E_UNEXPECTED
/// while it has no frame. Nothing else is reached here.
class FramedView final : public zelvo::testing::StubViewDiagram<FramedView> {
 public:
  bool has_frame = true;

  HRESULT STDMETHODCALLTYPE GetFrame(REFIID riid, void** frame) override {
    if (!frame) return E_POINTER;
    *frame = nullptr;
    if (!has_frame) return E_UNEXPECTED;
    return QueryInterface(riid, frame);
  }
};

std::u16string IidText(REFIID iid) {
  OLECHAR text[40] = {};
  StringFromGUID2(iid, text, 40);
  return text;
}

TEST(ViewControlInterfacesTest, ScriptsReachTheFrameByTheInterfaceIdentifiersText) {
  ComPtr<FramedView> view;
  ASSERT_HR(S_OK, FramedView::Create(&view));
  const std::u16string own = IidText(IidOf<IZViewDiagram>());
  const std::u16string frame_only = IidText(IidOf<IZFrame>());
  const struct {
    const char* what;
    bool has_frame;
    std::vector<Variant> args;
    HRESULT hr;
    bool handed_out;
  } kCases[] = {
      {"an interface the frame answers", true, {Variant(own)}, S_OK, true},
      {"in lower case", true, {Variant(u"{d1e67d03-bec5-11d3-9d53-00002148f361}")}, S_OK, true},
      {"an interface it does not answer", true, {Variant(frame_only)}, E_NOINTERFACE, false},
      {"no frame", false, {Variant(own)}, E_UNEXPECTED, false},
      {"a text that is no identifier", true, {Variant(u"IZFrame")}, DISP_E_TYPEMISMATCH, false},
      {"a null text", true, {Variant(static_cast<const OLECHAR*>(nullptr))}, DISP_E_TYPEMISMATCH, false},
      {"a number", true, {Variant(LONG{22})}, DISP_E_TYPEMISMATCH, false},
      {"no argument", true, {}, DISP_E_BADPARAMCOUNT, false},
      {"two arguments", true, {Variant(own), Variant(own)}, DISP_E_BADPARAMCOUNT, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    view->has_frame = c.has_frame;
    std::vector<VARIANT> raw(c.args.begin(), c.args.end());
    Variant result;
    EXPECT_HR(c.hr, DispCall(view.Get(), 22, DISPATCH_METHOD, raw, result.Out()));
    if (c.handed_out) {
      ASSERT_EQ(VT_UNKNOWN, result.vt);
      EXPECT_EQ(static_cast<IZViewDiagram*>(view.Get()), static_cast<IZViewDiagram*>(result.punkVal));
    } else {
      EXPECT_EQ(VT_EMPTY, result.vt);
    }
  }
}

}  // namespace
