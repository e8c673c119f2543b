// The properties of a view control as a host and a script set them: plain puts against those
// that lay the diagram out again, the switches' values, colour texts, the font, the grid,
// persistence in a stream, a storage and a property bag, and the events with their status.
#include "platform/com/stream.h"
#include "platform/com/storage.h"
#include "platform/ui/ole_control.h"
#include "platform/ui/testing/map_property_bag.h"
#include "viewcontrols/tests/view_test_support.h"

namespace zctldgm_test {
namespace {

// A memory canvas a control draws into through IViewObject, as a container prints it.
class Canvas {
 public:
  // A fresh memory DC holds a one-pixel bitmap, so a 400 by 300 one is selected to give the
  // control a surface. The bitmap it displaces is kept for the destructor.
  Canvas() {
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateCompatibleBitmap(dc_, 400, 300);
    old_ = SelectObject(dc_, bitmap_);
  }
  // The old bitmap goes back first: GDI does not delete a bitmap that is still selected into a DC.
  ~Canvas() {
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  // Painting through IViewObject2 needs no window, so a control made without a host can be laid
  // out here. The bounds match the bitmap's size. A failed ASSERT returns from Draw alone; the
  // calling test runs on.
  void Draw(IUnknown* control) {
    ComPtr<IViewObject2> view;
    ASSERT_HR(S_OK, control->QueryInterface(IidOf<IViewObject2>(), view.OutVoid()));
    RECTL bounds{0, 0, 400, 300};
    EXPECT_HR(S_OK, view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc_, &bounds, nullptr, nullptr, 0));
  }

 private:
  HDC dc_;
  HBITMAP bitmap_;
  HGDIOBJ old_;
};

// IsDirty answers S_OK when changed and S_FALSE when not. Both are success codes, so the
// comparison is with S_OK itself. A control without the interface fails the test and counts as
// unmarked.
bool IsDirty(IUnknown* control) {
  ComPtr<IPersistStreamInit> persist;
  EXPECT_HR(S_OK, control->QueryInterface(IidOf<IPersistStreamInit>(), persist.OutVoid()));
  return persist && persist->IsDirty() == S_OK;
}

// InitNew serves here to take the mark off. Tests call it on a view already set up and still
// expect the font or the diagram they put before it.
void ClearDirty(IUnknown* control) {
  ComPtr<IPersistStreamInit> persist;
  ASSERT_HR(S_OK, control->QueryInterface(IidOf<IPersistStreamInit>(), persist.OutVoid()));
  ASSERT_HR(S_OK, persist->InitNew());
}

// Reads through IDispatch, as a script would. A failed read is reported with its DISPID and does
// not stop the test; the caller then compares whatever value holds.
Variant Get(IDispatch* view, DISPID id) {
  Variant value;
  EXPECT_HR(S_OK, GetDispatchProperty(view, id, &value)) << id;
  return value;
}

using ViewPropertiesTest = ViewTest;

// A plain put marks the control and repaints; a layout put also lays the diagram out again at
// the next paint, which the Refresh event shows.
TEST_F(ViewPropertiesTest, PutsMarkTheControlAndLayOutAgainByTheirKind) {
  struct Case {
    const char* name;
    DISPID id;
    Variant value;
    // True where the put must cause one new layout at the next paint.
    bool layout;
  };
  ComPtr<IFontDisp> font;
  // The font to put is borrowed from another control, so the Font case hands over a real font
  // object.
  ComPtr<IZViewDiagram> font_source = Create(CLSID_ZViewDgmFolder);
  ASSERT_HR(S_OK, font_source->get_Font(font.Out()));
  const Case kCases[] = {
      {"BackColor", DISPID_BACKCOLOR, Variant(static_cast<LONG>(RGB(1, 2, 3))), false},
      {"BgColor", 12, Variant(u"#102030"), false},
      {"Stretch", 2, Variant(true), false},
      {"MultiSelect", 6, Variant(false), false},
      {"ReadOnly", 7, Variant(true), false},
      {"Hypertext", 10, Variant(true), false},
      {"Grid", 8, Variant(true), false},
      {"Zoom", 3, Variant(static_cast<LONG>(150)), false},
      {"Style", 1, Variant(static_cast<LONG>(zlvViewLarge)), true},
      {"HiddenLevel", 4, Variant(static_cast<SHORT>(2)), true},
      {"UsedPositions", 5, Variant(true), true},
      {"Icons", 9, Variant(false), true},
      {"WithChild", 11, Variant(true), true},
      {"Font", DISPID_FONT, Variant(static_cast<IDispatch*>(font.Get())), true},
  };
  Canvas canvas;
  // A new control for each case keeps a layout left pending by one put from being counted for the
  // next.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ComPtr<IZViewDiagram> view = Create(CLSID_ZViewDgmFolder);
    ASSERT_TRUE(view);
    canvas.Draw(view.Get());  // the first layout of a new control
    // The mark is cleared after the first paint and just before the put, so a mark found
    // afterwards comes from the put.
    ClearDirty(view.Get());
    // The log is connected after the first paint, so the Refresh of that first layout is not in
    // its count.
    EventLog log(view.Get());
    ASSERT_HR(S_OK, PutDispatchProperty(view.Get(), c.id, c.value));
    EXPECT_TRUE(IsDirty(view.Get()));
    canvas.Draw(view.Get());
    // Event 4 is Refresh. A layout put must give exactly one and a plain put none, although both
    // are followed by the same paint.
    EXPECT_EQ(c.layout ? 1 : 0, log.Count(4));
  }
}

TEST_F(ViewPropertiesTest, SwitchesTakeTheLowestBitButWithChildTakesOnlyTrue) {
  struct Case {
    DISPID id;
    SHORT given;
    bool expected;
  };
  // DISPID 11 is WithChild, the others are plain switches. Given 3 (binary 11) Hypertext reads
  // true, and given 2 (binary 10) Stretch reads false, since the lowest bit decides. WithChild
  // reads true for -1, which is VARIANT_TRUE, and false for 1.
  const Case kCases[] = {
      {2, 1, true},  {2, 2, false}, {2, -1, true}, {6, 1, true},   {6, 2, false},
      {11, 1, false}, {11, 2, false}, {11, -1, true}, {10, 3, true}, {5, 1, true},
  };
  // One view takes all the cases in turn, so the order matters: Stretch given 2 follows Stretch
  // given 1, and must therefore switch it off again.
  ComPtr<IZViewDiagram> view = Create(CLSID_ZViewDgmHierarchical);
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << "DISPID " << c.id << " given " << c.given);
    // A raw VARIANT carries the odd SHORT as given; a Variant made from a bool could not hold 2 or
    // 3.
    VARIANT value;
    value.vt = VT_BOOL;
    value.boolVal = c.given;
    ASSERT_HR(S_OK, PutDispatchProperty(view.Get(), c.id, value));
    Variant read = Get(view.Get(), c.id);
    ASSERT_EQ(VT_BOOL, read.vt);
    // What is read back is normalised: a switch put as 1 reads as VARIANT_TRUE, which is -1.
    EXPECT_EQ(c.expected ? VARIANT_TRUE : VARIANT_FALSE, read.boolVal);
  }
}

TEST_F(ViewPropertiesTest, ColourTextsReadUpperCaseAndTakeEitherCase) {
  ComPtr<IZViewDiagram> view = Create(CLSID_ZViewDgmTable);
  ASSERT_HR(S_OK, view->put_BackColor(RGB(1, 2, 255)));
  Bstr text;
  ASSERT_HR(S_OK, view->get_BgColor(text.Out()));
  // The text runs red, green, blue, while a COLORREF has red in its lowest byte: RGB(1, 2, 255) is
  // 0xFF0201 as a number but "#0102FF" as text.
  EXPECT_EQ("#0102FF", Utf8(text.Get()));
  struct Case {
    const char16_t* text;
    HRESULT expected;
    OLE_COLOR colour;  // the colour after the put
  };
  // Six hex digits are needed after the first character. That character is not checked and
  // anything after the digits is ignored, so "x0102FFzzz" passes. "#01FF" is too short and
  // "#01G2FF" has a G, so both are refused.
  const Case kCases[] = {
      {u"#0102FF", S_OK, RGB(1, 2, 255)},     {u"#01FF", E_INVALIDARG, RGB(9, 9, 9)},
      {u"x0102FFzzz", S_OK, RGB(1, 2, 255)},  {u"#0102ff", S_OK, RGB(1, 2, 255)},
      {u"#01G2FF", E_INVALIDARG, RGB(9, 9, 9)}, {u"#A0b0C0", S_OK, RGB(0xA0, 0xB0, 0xC0)},
      {u"", E_INVALIDARG, RGB(9, 9, 9)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(Utf16ToUtf8(c.text));
    for (DISPID id : {12, 13, 14, 15}) {
      // Pairs each text property with the colour it sets, by id - 12: 12 with BackColor, 13 with
      // FillColor, 14 with ForeColor, 15 with BorderColor.
      const DISPID colour_id[] = {DISPID_BACKCOLOR, DISPID_FILLCOLOR, DISPID_FORECOLOR, DISPID_BORDERCOLOR};
      // Starts from a colour that none of the accepted texts gives, so a refused put shows by
      // leaving RGB(9, 9, 9) in place.
      ASSERT_HR(S_OK, PutDispatchProperty(view.Get(), colour_id[id - 12], Variant(static_cast<LONG>(RGB(9, 9, 9)))));
      EXPECT_HR(c.expected, PutDispatchProperty(view.Get(), id, Variant(c.text)));
      EXPECT_EQ(c.colour, static_cast<OLE_COLOR>(Get(view.Get(), colour_id[id - 12]).lVal)) << id;
    }
  }
  // A system colour reads as its colour now.
  ASSERT_HR(S_OK, view->put_ForeColor(0x80000000 | COLOR_WINDOWTEXT));
  ASSERT_HR(S_OK, view->get_FgColor(text.Out()));
  const COLORREF now = GetSysColor(COLOR_WINDOWTEXT);
  // Room for '#', six digits and the terminating null.
  char expected[8];
  snprintf(expected, sizeof(expected), "#%.2X%.2X%.2X", GetRValue(now), GetGValue(now), GetBValue(now));
  EXPECT_EQ(expected, Utf8(text.Get()));
}

TEST_F(ViewPropertiesTest, FontPutKeepsACloneAndPutrefTheFontItselfAndNothingElse) {
  ComPtr<IZViewDiagram> view = Create(CLSID_ZViewDgmFlowChart);
  FONTDESC desc{sizeof(FONTDESC), const_cast<LPOLESTR>(u"Courier New"), {}, 700, 0, FALSE, FALSE, FALSE};
  // A CY counts ten-thousandths, so 120000 is 12 points.
  desc.cySize.int64 = 120000;
  ComPtr<IFontDisp> given;
  ASSERT_HR(S_OK, OleCreateFontIndirect(&desc, IidOf<IFontDisp>(), given.OutVoid()));
  ASSERT_HR(S_OK, view->put_Font(given.Get()));
  ComPtr<IFontDisp> kept;
  ASSERT_HR(S_OK, view->get_Font(kept.Out()));
  // A different pointer shows that the view made its own font; the name read below shows that it
  // was made from the one given.
  EXPECT_NE(given.Get(), kept.Get());
  ComPtr<IFont> kept_font;
  ASSERT_HR(S_OK, kept->QueryInterface(IidOf<IFont>(), kept_font.OutVoid()));
  Bstr name;
  ASSERT_HR(S_OK, kept_font->get_Name(name.Out()));
  EXPECT_EQ("Courier New", Utf8(name.Get()));

  ASSERT_HR(S_OK, view->putref_Font(given.Get()));
  ASSERT_HR(S_OK, view->get_Font(kept.Out()));
  EXPECT_EQ(given.Get(), kept.Get());

  // No font, or an object that is no font, leaves the font as it was.
  ClearDirty(view.Get());
  // The view itself serves as the object that is no font: it has IDispatch but is not an IFont.
  ComPtr<IDispatch> not_a_font;
  ASSERT_HR(S_OK, view->QueryInterface(IidOf<IDispatch>(), not_a_font.OutVoid()));
  EXPECT_HR(E_INVALIDARG, view->put_Font(nullptr));
  EXPECT_HR(E_INVALIDARG, view->putref_Font(nullptr));
  // The cast gets the wrong object past the compiler. IFontDisp adds no methods to IDispatch, so
  // the view can still call it to find out what it is.
  EXPECT_HR(E_INVALIDARG, view->put_Font(reinterpret_cast<IFontDisp*>(not_a_font.Get())));
  ASSERT_HR(S_OK, view->get_Font(kept.Out()));
  EXPECT_EQ(given.Get(), kept.Get());
  EXPECT_FALSE(IsDirty(view.Get()));
}

// The grid of a diagram whose layout asks for lines shows whatever the view is told, and the
// view is not marked; without such a layout the grid follows the put.
TEST_F(ViewPropertiesTest, GridFollowsTheDiagramLayoutFirst) {
  ComPtr<IZViewDiagram> view = Create(CLSID_ZViewDgmFlowChart);
  // The grid answers its visibility as a predicate: S_FALSE when hidden.
  VARIANT_BOOL visible = VARIANT_TRUE;
  ASSERT_HR(S_OK, view->put_Grid(VARIANT_FALSE));
  // The exact code is compared because S_FALSE also counts as success.
  ASSERT_HR(S_FALSE, view->get_Grid(&visible));
  EXPECT_EQ(VARIANT_FALSE, visible);

  ComPtr<IZDiagram> diagram = MakeFakeDiagram(/*vertical_grid=*/true);
  ASSERT_HR(S_OK, view->putref_Diagram(diagram.Get()));
  // Cleared after the diagram is attached, so the check below sees the effect of put_Grid alone.
  ClearDirty(view.Get());
  // The put still succeeds although the diagram's layout overrules it.
  ASSERT_HR(S_OK, view->put_Grid(VARIANT_FALSE));
  ASSERT_HR(S_OK, view->get_Grid(&visible));
  EXPECT_EQ(VARIANT_TRUE, visible);
  EXPECT_FALSE(IsDirty(view.Get()));
  ComPtr<IZGrid> grid;
  ASSERT_HR(S_OK, view->GetFrame(IidOf<IZGrid>(), grid.OutVoid()));
  // Both start at the opposite of what is expected, so a getter that writes nothing fails the
  // test.
  VARIANT_BOOL horizontal = VARIANT_TRUE, vertical = VARIANT_FALSE;
  grid->get_HorizontalLines(&horizontal);
  grid->get_VerticalLines(&vertical);
  EXPECT_EQ(VARIANT_FALSE, horizontal);
  EXPECT_EQ(VARIANT_TRUE, vertical);
  EXPECT_HR(S_OK, view->putref_Diagram(nullptr));
}

TEST_F(ViewPropertiesTest, ScriptsReachTheFrameObjectsAndSelectionByName) {
  ComPtr<IZViewDiagram> view = Create(CLSID_ZViewDgmFolder);
  ComPtr<IDispatch> dispatch;
  ASSERT_HR(S_OK, view->QueryInterface(IidOf<IDispatch>(), dispatch.OutVoid()));
  for (const char16_t* name : {u"Objects", u"Selection", u"GetFrame", u"Refresh", u"DiagramHeight"}) {
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    DISPID id = 0;
    EXPECT_HR(S_OK, dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &id)) << Utf16ToUtf8(name);
  }
  Variant objects = Get(dispatch.Get(), 18);
  EXPECT_EQ(VT_DISPATCH, objects.vt);
  // The interface is asked for by its IID as text, since a script has no IID value to pass.
  Variant iid_text(u"{70D48B7B-F8CE-467F-9212-5799462C9482}");
  DISPPARAMS params{&iid_text, nullptr, 1, 0};
  Variant frame;
  ASSERT_HR(S_OK, dispatch->Invoke(22, IID_NULL, 0, DISPATCH_METHOD, &params, &frame, nullptr, nullptr));
  ASSERT_EQ(VT_UNKNOWN, frame.vt);
  ComPtr<IZFrame> as_frame;
  EXPECT_HR(S_OK, frame.punkVal->QueryInterface(IidOf<IZFrame>(), as_frame.OutVoid()));
  Variant not_an_iid(u"frame");
  DISPPARAMS bad{&not_an_iid, nullptr, 1, 0};
  Variant none;  // a result place is handed in empty, as callers of Invoke do
  // Text that does not parse as an IID is reported as a wrong argument type.
  EXPECT_HR(DISP_E_TYPEMISMATCH, dispatch->Invoke(22, IID_NULL, 0, DISPATCH_METHOD, &bad, &none, nullptr, nullptr));
}

// Every persisted property comes back from a stream, a storage and a bag; the diagram's address
// a view never loaded stays unset.
TEST_F(ViewPropertiesTest, StreamStorageAndBagGiveBackWhatWasSaved) {
  ComPtr<IZViewDiagram> source = Create(CLSID_ZViewDgmHierarchical);
  ASSERT_HR(S_OK, source->put_Style(zlvViewSmall));
  ASSERT_HR(S_OK, source->put_Stretch(VARIANT_TRUE));
  ASSERT_HR(S_OK, source->put_Zoom(75));
  ASSERT_HR(S_OK, source->put_HiddenLevel(3));
  ASSERT_HR(S_OK, source->put_UsedPositions(VARIANT_TRUE));
  ASSERT_HR(S_OK, source->put_MultiSelect(VARIANT_FALSE));
  ASSERT_HR(S_OK, source->put_ReadOnly(VARIANT_TRUE));
  ASSERT_HR(S_OK, source->put_Icons(VARIANT_FALSE));
  ASSERT_HR(S_OK, source->put_Hypertext(VARIANT_TRUE));
  ASSERT_HR(S_OK, source->put_WithChild(VARIANT_TRUE));
  ASSERT_HR(S_OK, source->put_FillColor(RGB(10, 20, 30)));
  ASSERT_HR(S_OK, source->put_BorderColor(RGB(40, 50, 60)));
  ASSERT_HR(S_OK, source->put_BackColor(RGB(70, 80, 90)));
  ASSERT_HR(S_OK, source->put_ForeColor(RGB(1, 1, 1)));
  ASSERT_HR(S_OK, source->put_Grid(VARIANT_TRUE));
  FONTDESC desc{sizeof(FONTDESC), const_cast<LPOLESTR>(u"Courier New"), {}, 700, 0, TRUE, FALSE, FALSE};
  desc.cySize.int64 = 100000;
  ComPtr<IFontDisp> font;
  ASSERT_HR(S_OK, OleCreateFontIndirect(&desc, IidOf<IFontDisp>(), font.OutVoid()));
  ASSERT_HR(S_OK, source->putref_Font(font.Get()));
  // The colours are compared both as texts (12 to 15) and as numbers.
  const DISPID kCompared[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, DISPID_FILLCOLOR,
                              DISPID_BORDERCOLOR, DISPID_BACKCOLOR, DISPID_FORECOLOR};

  // Compares a loaded view with the source by value. The font is compared by name and italics,
  // since loading creates another font object.
  auto expect_same = [&](IZViewDiagram* loaded, const char* how) {
    SCOPED_TRACE(how);
    for (DISPID id : kCompared) {
      Variant want = Get(source.Get(), id), got = Get(loaded, id);
      // VarCmp answers equality with VARCMP_EQ, which is not S_OK, so the constant is compared.
      EXPECT_EQ(VARCMP_EQ, VarCmp(&want, &got, 0, 0)) << "DISPID " << id;
    }
    Bstr url;
    EXPECT_HR(S_OK, loaded->get_XmlUrl(url.Out()));
    EXPECT_EQ(nullptr, url.Get());
    ComPtr<IFontDisp> loaded_disp;
    ASSERT_HR(S_OK, loaded->get_Font(loaded_disp.Out()));
    ComPtr<IFont> loaded_font;
    ASSERT_HR(S_OK, loaded_disp->QueryInterface(IidOf<IFont>(), loaded_font.OutVoid()));
    Bstr name;
    BOOL italic = FALSE;
    loaded_font->get_Name(name.Out());
    loaded_font->get_Italic(&italic);
    EXPECT_EQ("Courier New", Utf8(name.Get()));
    EXPECT_TRUE(italic);
  };

  // Stream.
  ComPtr<IStream> stream;
  ASSERT_HR(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, stream.Out()));
  ComPtr<IPersistStreamInit> saver;
  ASSERT_HR(S_OK, source->QueryInterface(IidOf<IPersistStreamInit>(), saver.OutVoid()));
  ASSERT_HR(S_OK, saver->Save(stream.Get(), TRUE));
  {
    ComPtr<IZViewDiagram> loaded = Create(CLSID_ZViewDgmHierarchical);
    ComPtr<IPersistStreamInit> loader;
    ASSERT_HR(S_OK, loaded->QueryInterface(IidOf<IPersistStreamInit>(), loader.OutVoid()));
    // Saving leaves the stream's position after the data, so it is rewound before loading.
    LARGE_INTEGER start{};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    ASSERT_HR(S_OK, loader->Load(stream.Get()));
    expect_same(loaded.Get(), "stream");
    EXPECT_FALSE(IsDirty(loaded.Get()));
  }
  // A stream of a later version is refused and changes nothing.
  {
    LARGE_INTEGER start{};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    // Overwrites the first four bytes, where the version stands. The rest stays as saved, so the
    // version alone can cause the refusal.
    const DWORD later = 0x0711;
    ASSERT_HR(S_OK, stream->Write(&later, sizeof(later), nullptr));
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    ComPtr<IZViewDiagram> loaded = Create(CLSID_ZViewDgmHierarchical);
    ComPtr<IPersistStreamInit> loader;
    ASSERT_HR(S_OK, loaded->QueryInterface(IidOf<IPersistStreamInit>(), loader.OutVoid()));
    EXPECT_HR(E_FAIL, loader->Load(stream.Get()));
    LONG zoom = 0;
    loaded->get_Zoom(&zoom);
    // The stream holds a zoom of 75; 100 is what a new control starts with.
    EXPECT_EQ(100, zoom);
  }
  // Storage: the stream "Contents".
  {
    ComPtr<ILockBytes> bytes;
    ASSERT_HR(S_OK, CreateILockBytesOnHGlobal(nullptr, TRUE, bytes.Out()));
    ComPtr<IStorage> storage;
    ASSERT_HR(S_OK, StgCreateDocfileOnILockBytes(bytes.Get(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                                                 storage.Out()));
    ComPtr<IPersistStorage> persist;
    ASSERT_HR(S_OK, source->QueryInterface(IidOf<IPersistStorage>(), persist.OutVoid()));
    ASSERT_HR(S_OK, persist->Save(storage.Get(), TRUE));
    ComPtr<IStream> contents;
    EXPECT_HR(S_OK, storage->OpenStream(u"Contents", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, contents.Out()));
    // The stream was opened for exclusive use and must be let go before the loader opens it again.
    contents.Reset();
    ComPtr<IZViewDiagram> loaded = Create(CLSID_ZViewDgmHierarchical);
    ComPtr<IPersistStorage> loader;
    ASSERT_HR(S_OK, loaded->QueryInterface(IidOf<IPersistStorage>(), loader.OutVoid()));
    ASSERT_HR(S_OK, loader->Load(storage.Get()));
    expect_same(loaded.Get(), "storage");
  }
  // Property bag, by name.
  {
    ComPtr<MapPropertyBag> bag;
    ASSERT_HR(S_OK, MapPropertyBag::Create(&bag));
    ComPtr<IPersistPropertyBag> persist;
    ASSERT_HR(S_OK, source->QueryInterface(IidOf<IPersistPropertyBag>(), persist.OutVoid()));
    // The last TRUE asks for all properties, including those still at their defaults.
    ASSERT_HR(S_OK, persist->Save(bag.Get(), TRUE, TRUE));
    EXPECT_EQ(1u, bag->values.count(u"WithChild"));
    // The source has no address, yet an entry is written; expect_same then checks that it loads as
    // unset.
    EXPECT_EQ(1u, bag->values.count(u"XmlUrl"));
    ComPtr<IZViewDiagram> loaded = Create(CLSID_ZViewDgmHierarchical);
    ComPtr<IPersistPropertyBag> loader;
    ASSERT_HR(S_OK, loaded->QueryInterface(IidOf<IPersistPropertyBag>(), loader.OutVoid()));
    ASSERT_HR(S_OK, loader->Load(bag.Get(), nullptr));
    expect_same(loaded.Get(), "bag");
  }
}

// Every sink sees the status the sinks before it left, and a Close that a sink vetoes leaves
// the diagram attached.
TEST_F(ViewPropertiesTest, AVetoOfTheFirstSinkReachesTheSecondAndKeepsTheDiagram) {
  ComPtr<IZViewDiagram> view = Create(CLSID_ZViewDgmFolder);
  ComPtr<IZDiagram> diagram = MakeFakeDiagram();
  ASSERT_HR(S_OK, view->putref_Diagram(diagram.Get()));
  bool veto = true;
  // The veto flag is captured by reference, so the test can withdraw it later without connecting
  // another sink.
  EventLog first(view.Get(), [&](DISPID id, LONG* status) {
    if (id == 1 && veto) *status = zlvEventStatusCancel;
  });
  EventLog second(view.Get());
  ComPtr<IDispatch> sink;
  // The view is itself the sink of its diagram's events. Calling it directly plays the diagram's
  // part.
  ASSERT_HR(S_OK, view->QueryInterface(DIID__IZIOEvents, sink.OutVoid()));
  // Invoke takes its arguments in reverse order, so the status, declared first, is args[2]. It
  // points at the lambda's own copy, so what the view writes there does not reach the caller.
  auto close = [&](LONG status, bool before) {
    VARIANT args[3];
    args[0].vt = VT_DISPATCH;  // Sender, last
    args[0].pdispVal = nullptr;
    args[1].vt = VT_BOOL;
    args[1].boolVal = before ? VARIANT_TRUE : VARIANT_FALSE;
    args[2].vt = VT_BYREF | VT_I4;
    args[2].plVal = &status;
    DISPPARAMS params{args, nullptr, 3, 0};
    return sink->Invoke(5, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
  };
  ComPtr<IZDiagram> attached;
  ASSERT_HR(S_OK, close(zlvEventStatusOK, false));
  ASSERT_EQ(1, first.Count(1));
  ASSERT_EQ(1, second.Count(1));
  // The log keeps the status as it arrived, before its callback changes it: OK for the first sink,
  // Cancel for the second.
  EXPECT_EQ(zlvEventStatusOK, first.events.back().status);
  EXPECT_EQ(zlvEventStatusCancel, second.events.back().status);
  ASSERT_HR(S_OK, view->get_Diagram(attached.Out()));
  EXPECT_EQ(diagram.Get(), attached.Get());

  // Before the close, or with another status, nothing is fired.
  ASSERT_HR(S_OK, close(zlvEventStatusOK, true));
  ASSERT_HR(S_OK, close(zlvEventStatusCancel, false));
  EXPECT_EQ(1, second.Count(1));

  // A Flush of the diagram lays the view out again at the next paint.
  Canvas canvas;
  canvas.Draw(view.Get());
  // Counted after a paint has used up any pending layout, so the next paint can add one only
  // because of the Flush.
  const int layouts = second.Count(4);
  VARIANT flush_args[4];
  LONG flush_status = zlvEventStatusOK;
  flush_args[0].vt = VT_DISPATCH;
  flush_args[0].pdispVal = nullptr;
  flush_args[1].vt = VT_BOOL;
  flush_args[1].boolVal = VARIANT_FALSE;
  flush_args[2].vt = VT_BOOL;
  flush_args[2].boolVal = VARIANT_FALSE;
  flush_args[3].vt = VT_BYREF | VT_I4;
  flush_args[3].plVal = &flush_status;
  DISPPARAMS flush_params{flush_args, nullptr, 4, 0};
  ASSERT_HR(S_OK, sink->Invoke(6, IID_NULL, 0, DISPATCH_METHOD, &flush_params, nullptr, nullptr, nullptr));
  canvas.Draw(view.Get());
  EXPECT_EQ(layouts + 1, second.Count(4));

  veto = false;
  // With the veto withdrawn the same call goes through. The count reaches 2, not 4, because the
  // two calls in between fired nothing.
  ASSERT_HR(S_OK, close(zlvEventStatusOK, false));
  EXPECT_EQ(2, second.Count(1));
  ASSERT_HR(S_OK, view->get_Diagram(attached.Out()));
  EXPECT_FALSE(attached);
}

}  // namespace
}  // namespace zctldgm_test
