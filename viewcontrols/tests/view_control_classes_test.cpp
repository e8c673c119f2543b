// The seven controls as the library registers and serves them: their registry keys, creation
// plain and aggregated, creation without the frames' library, what a new control reports, its
// pages and the interfaces it answers.
#include "platform/registry/registry.h"
#include "platform/com/object_safety.h"
#include "platform/ui/ole.h"
#include "viewcontrols/tests/view_test_support.h"

namespace zctldgm_test {
namespace {

using zelvo::testing::ClassesRootKeyExists;
using zelvo::testing::GuidText;

// A null name reads the key's unnamed default value, which is how the table below asks for ProgID,
// CLSID and the like; "ThreadingModel" is the one value read by name.
std::string Value(const std::u16string& key, const char16_t* name = nullptr) {
  return zelvo::testing::ClassesRootText(key, name);
}

using ViewClassesTest = ViewTest;

// The test registers nothing itself: the fixture must already have registered the library. Every
// read therefore comes before the unregistration at the end, which removes all the classes at once
// and so stands outside the first loop.
TEST_F(ViewClassesTest, EachControlIsRegisteredAsAnEmbeddableControl) {
  const std::string library = zelvo::testing::RegisteredLibraryPath(ZCTLDGM_PATH);
  for (const ControlClass& c : kControlClasses) {
    SCOPED_TRACE(c.name);
    // The braced text of the class id serves twice: as the key's name under CLSID, and as the
    // value that the versioned ProgID's CLSID subkey must hold to lead back to it.
    const std::u16string key = u"CLSID\\" + GuidText(*c.clsid);
    const std::u16string prog_id = u"ZCTLDGM." + Utf8ToUtf16(c.name);
    // For a control named X the two names are ZCTLDGM.X and ZCTLDGM.X.1; CurVer leads from the
    // first to the second.
    const std::u16string versioned = prog_id + u".1";
    const std::string text = Utf16ToUtf8(c.text);
    // The key is an owned string because most keys are concatenated on the spot, and a pointer
    // into such a temporary would dangle once the table is built.
    struct Expected {
      std::u16string key;
      const char16_t* name;
      std::string value;
    };
    // The MiscStatus default covers the aspects without a subkey of their own; subkey 1 is the
    // content aspect's, the one a container draws normally.
    const Expected kValues[] = {
        {key, nullptr, text},
        {key + u"\\ProgID", nullptr, Utf16ToUtf8(versioned)},
        {key + u"\\VersionIndependentProgID", nullptr, Utf16ToUtf8(prog_id)},
        {key + u"\\InprocServer32", nullptr, library},
        {key + u"\\InprocServer32", u"ThreadingModel", "Apartment"},
        {key + u"\\ToolboxBitmap32", nullptr, library + ", " + Utf16ToUtf8(c.bitmap)},
        {key + u"\\MiscStatus", nullptr, "0"},
        {key + u"\\MiscStatus\\1", nullptr, "131473"},
        {key + u"\\TypeLib", nullptr, "{44E37A11-B7AC-11D3-BF22-000021A36794}"},
        {key + u"\\Version", nullptr, "1.0"},
        {versioned, nullptr, text},
        {versioned + u"\\CLSID", nullptr, Utf16ToUtf8(GuidText(*c.clsid))},
        {prog_id, nullptr, text},
        {prog_id + u"\\CurVer", nullptr, Utf16ToUtf8(versioned)},
    };
    // These checks don't stop the test, so one run lists every wrong key of a control.
    for (const Expected& expected : kValues) {
      EXPECT_EQ(expected.value, Value(expected.key, expected.name)) << Utf16ToUtf8(expected.key);
    }
    // These keys count by being there, so only their existence is checked, not a value.
    for (const char16_t* empty : {u"\\Programmable", u"\\Control", u"\\Insertable", u"\\Printable"}) {
      EXPECT_TRUE(ClassesRootKeyExists(key + empty)) << Utf16ToUtf8(empty);
    }
  }
  ASSERT_HR(S_OK, sandbox_.UnregisterLibrary(ZCTLDGM_PATH));
  for (const ControlClass& c : kControlClasses) {
    EXPECT_FALSE(ClassesRootKeyExists(u"CLSID\\" + GuidText(*c.clsid))) << c.name;
    EXPECT_FALSE(ClassesRootKeyExists(u"ZCTLDGM." + Utf8ToUtf16(c.name))) << c.name;
  }
}

// Only the style and the number of property pages differ by class and come from the class table;
// every other default is the same for each control.
TEST_F(ViewClassesTest, ANewControlReportsItsDefaults) {
  for (const ControlClass& c : kControlClasses) {
    SCOPED_TRACE(c.name);
    ComPtr<IZViewDiagram> view = Create(*c.clsid);
    ASSERT_TRUE(view);
    struct Flag {
      const char* name;
      // The calling convention is part of the member pointer's type, so it must be spelled out for
      // the getters to match. A call through the pointer still dispatches virtually to the
      // control.
      HRESULT (STDMETHODCALLTYPE IZViewDiagram::*get)(VARIANT_BOOL*);
      VARIANT_BOOL expected;
    };
    const Flag kFlags[] = {
        {"MultiSelect", &IZViewDiagram::get_MultiSelect, VARIANT_TRUE},
        {"Icons", &IZViewDiagram::get_Icons, VARIANT_TRUE},
        {"Stretch", &IZViewDiagram::get_Stretch, VARIANT_FALSE},
        {"ReadOnly", &IZViewDiagram::get_ReadOnly, VARIANT_FALSE},
        {"Hypertext", &IZViewDiagram::get_Hypertext, VARIANT_FALSE},
        {"UsedPositions", &IZViewDiagram::get_UsedPositions, VARIANT_FALSE},
        {"WithChild", &IZViewDiagram::get_WithChild, VARIANT_FALSE},
    };
    for (const Flag& flag : kFlags) {
      // 7 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so a getter that returns S_OK
      // without writing its answer fails even where false is expected.
      VARIANT_BOOL value = 7;
      EXPECT_HR(S_OK, (view.Get()->*flag.get)(&value)) << flag.name;
      EXPECT_EQ(flag.expected, value) << flag.name;
      EXPECT_HR(E_POINTER, (view.Get()->*flag.get)(nullptr)) << flag.name;
    }
    LONG zoom = 0, width = -1, height = -1;
    SHORT hidden = -1;
    ZViewStyles style{};
    EXPECT_HR(S_OK, view->get_Zoom(&zoom));
    EXPECT_HR(S_OK, view->get_HiddenLevel(&hidden));
    EXPECT_HR(S_OK, view->get_DiagramWidth(&width));
    EXPECT_HR(S_OK, view->get_DiagramHeight(&height));
    EXPECT_HR(S_OK, view->get_Style(&style));
    EXPECT_EQ(100, zoom);
    EXPECT_EQ(0, hidden);
    EXPECT_EQ(0, width);
    EXPECT_EQ(0, height);
    EXPECT_EQ(c.style, style);
    Bstr url, vision;
    ComPtr<IZDiagram> diagram;
    // Having nothing to return is a success here: the getters answer S_OK with a null string or a
    // null diagram, not an error.
    EXPECT_HR(S_OK, view->get_XmlUrl(url.Out()));
    EXPECT_HR(S_OK, view->get_Vision(vision.Out()));
    EXPECT_HR(S_OK, view->get_Diagram(diagram.Out()));
    EXPECT_EQ(nullptr, url.Get());
    EXPECT_EQ(nullptr, vision.Get());
    EXPECT_FALSE(diagram);
    // The colours are the system's at construction, the font Arial 8 points.
    OLE_COLOR back = 0;
    EXPECT_HR(S_OK, view->get_BackColor(&back));
    // The property holds the resolved RGB value. An OLE system colour reference, which carries an
    // index and the high bit, would not compare equal.
    EXPECT_EQ(GetSysColor(COLOR_WINDOW), back);
    ComPtr<IFontDisp> font_disp;
    ASSERT_HR(S_OK, view->get_Font(font_disp.Out()));
    ComPtr<IFont> font;
    ASSERT_HR(S_OK, font_disp->QueryInterface(IidOf<IFont>(), font.OutVoid()));
    Bstr name;
    CY size{};
    EXPECT_HR(S_OK, font->get_Name(name.Out()));
    EXPECT_HR(S_OK, font->get_Size(&size));
    EXPECT_EQ("Arial", Utf8(name.Get()));
    // CY counts in ten-thousandths, so 8 points are 8 * 10000 = 80000.
    EXPECT_EQ(80000, size.int64);

    ComPtr<ISpecifyPropertyPages> pages;
    ASSERT_HR(S_OK, view->QueryInterface(IidOf<ISpecifyPropertyPages>(), pages.OutVoid()));
    CAUUID uuids{};
    ASSERT_HR(S_OK, pages->GetPages(&uuids));
    EXPECT_EQ(c.pages, uuids.cElems);
    // This one must stop the test, since the first and last elements are indexed next. The pages
    // between them may vary by control and are checked only by their count.
    ASSERT_GE(uuids.cElems, 3u);
    EXPECT_EQ(CLSID_ZDgmSettingsPage, uuids.pElems[0]);
    EXPECT_EQ(CLSID_StockFontPage, uuids.pElems[uuids.cElems - 1]);
    // GetPages allocates the array with the COM task allocator and hands it to the caller to free.
    CoTaskMemFree(uuids.pElems);
  }
}

TEST_F(ViewClassesTest, ControlsAnswerTheirInterfacesAndAggregate) {
  for (const ControlClass& c : kControlClasses) {
    SCOPED_TRACE(c.name);
    ComPtr<IZViewDiagram> view = Create(*c.clsid);
    ASSERT_TRUE(view);
    const IID kAnswered[] = {IidOf<IDispatch>(),           IidOf<IConnectionPointContainer>(),
                             IidOf<IOleObject>(),          IidOf<IPersistStreamInit>(),
                             IidOf<IOleControl>(),         IidOf<IOleInPlaceObjectWindowless>(),
                             IidOf<IOleInPlaceActiveObject>(), IidOf<IQuickActivate>(),
                             IidOf<IDataObject>(),         IidOf<IPersistStorage>(),
                             IidOf<IProvideClassInfo2>(),  IidOf<IObjectSafety>(),
                             IidOf<IPersistPropertyBag>(), DIID__IZIOEvents,
                             IidOf<IZViewScroll>(),        IidOf<IZViewCommand>(),
                             IidOf<IViewObject2>()};
    for (const IID& iid : kAnswered) {
      // Any interface pointer can be held as IUnknown, because every COM interface begins with its
      // three methods; the loop needs only the answer and its release.
      ComPtr<IUnknown> answered;
      EXPECT_HR(S_OK, view->QueryInterface(iid, answered.OutVoid())) << Utf16ToUtf8(GuidText(iid));
    }
    // Each answer keeps the control's identity, but the scroll state's, which is an object of
    // its own.
    ComPtr<IUnknown> identity, through_events, scroll_identity;
    // COM lets two interface pointers of one object differ, but a query for IUnknown must give the
    // same pointer each time, so identity is compared on that alone.
    view->QueryInterface(IidOf<IUnknown>(), identity.OutVoid());
    ComPtr<IDispatch> events;
    ASSERT_HR(S_OK, view->QueryInterface(DIID__IZIOEvents, events.OutVoid()));
    events->QueryInterface(IidOf<IUnknown>(), through_events.OutVoid());
    EXPECT_EQ(identity.Get(), through_events.Get());
    ComPtr<IZViewScroll> scroll;
    ASSERT_HR(S_OK, view->QueryInterface(IidOf<IZViewScroll>(), scroll.OutVoid()));
    EXPECT_HR(E_POINTER, scroll->get_Position(nullptr));
    // Nothing a script host asks for is safe: the views load local files.
    ComPtr<IObjectSafety> safety;
    ASSERT_HR(S_OK, view->QueryInterface(IidOf<IObjectSafety>(), safety.OutVoid()));
    // Starting both at 9 proves that the call writes the zeros.
    DWORD supported = 9, enabled = 9;
    EXPECT_HR(S_OK, safety->GetInterfaceSafetyOptions(IidOf<IDispatch>(), &supported, &enabled));
    EXPECT_EQ(0u, supported);
    EXPECT_EQ(0u, enabled);
    EXPECT_HR(E_FAIL, safety->SetInterfaceSafetyOptions(IidOf<IDispatch>(), INTERFACESAFE_FOR_UNTRUSTED_CALLER,
                                                        INTERFACESAFE_FOR_UNTRUSTED_CALLER));

    // Aggregated, the inner unknown answers for the control and the outer is its identity.
    ComPtr<IUnknown> outer;
    ComPtr<IClassFactory> factory;
    ASSERT_HR(S_OK, CoGetClassObject(*c.clsid, CLSCTX_INPROC_SERVER, nullptr, IidOf<IClassFactory>(),
                                     factory.OutVoid()));
    // The first view's identity serves as the controlling unknown. Despite its name, outer
    // receives the new control's own inner unknown, the only pointer whose queries the control
    // answers itself.
    ASSERT_HR(S_OK, factory->CreateInstance(identity.Get(), IidOf<IUnknown>(), outer.OutVoid()));
    ComPtr<IZViewDiagram> inner_view;
    EXPECT_HR(S_OK, outer->QueryInterface(IidOf<IZViewDiagram>(), inner_view.OutVoid()));
    ComPtr<IUnknown> through_inner;
    // Queries and reference counts on inner_view are delegated to the controlling unknown, so this
    // must return the first view's identity. It also means that view has to outlive inner_view,
    // which the order of declaration ensures.
    ASSERT_HR(S_OK, inner_view->QueryInterface(IidOf<IUnknown>(), through_inner.OutVoid()));
    EXPECT_EQ(identity.Get(), through_inner.Get());
    // An aggregated creation may ask only for IUnknown, as the outer object needs the inner
    // unknown to control the lifetime; any other interface is refused.
    EXPECT_HR(CLASS_E_NOAGGREGATION, factory->CreateInstance(identity.Get(), IidOf<IZViewDiagram>(),
                                                             inner_view.OutVoid()));
  }
}

// The controls' own library stays registered. The error comes from the frame class a control needs
// while it is being built, and reaches the caller unchanged.
TEST_F(ViewClassesTest, WithoutTheFramesLibraryNoControlIsMade) {
  ASSERT_HR(S_OK, sandbox_.UnregisterLibrary(ZGRAPHIC_PATH));
  for (const ControlClass& c : kControlClasses) {
    ComPtr<IZViewDiagram> view;
    EXPECT_HR(REGDB_E_CLASSNOTREG, CoCreateInstance(*c.clsid, nullptr, CLSCTX_INPROC_SERVER,
                                                    IidOf<IZViewDiagram>(), view.OutVoid()))
        << c.name;
    // A failed creation must leave the out pointer null, with no half-built control behind it.
    EXPECT_FALSE(view);
  }
}

}  // namespace
}  // namespace zctldgm_test
