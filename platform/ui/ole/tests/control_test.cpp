// Controls built on ControlBase hosted by ControlSite: activation in a frame and in a dialog,
// resizing, closing, persistence, events, ambient properties and drawing.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/class_table.h"
#include "platform/com/color.h"
#include "platform/com/variant.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/gdi.h"
#include "platform/ui/testing/test_control.h"
#include "platform/ui/ole_host.h"
#include "platform/ui/testing/ui_test_env.h"
#include "testing/hr_matchers.h"

namespace zelvo::ui::testing {
namespace {

// A plain top-level window to hold controls.
HWND MakeFrame(int width = 400, int height = 300) {
  static const bool registered = [] {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = DefWindowProcW;
    window_class.lpszClassName = u"ControlTestFrame";
    return RegisterClassExW(&window_class) != 0;
  }();
  EXPECT_TRUE(registered);
  return CreateWindowExW(0, u"ControlTestFrame", u"Frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, width, height,
                         nullptr, nullptr, nullptr, nullptr);
}

RECT WindowPlace(HWND window) {
  RECT rect{};
  GetWindowRect(window, &rect);
  POINT origin{rect.left, rect.top};
  ScreenToClient(GetParent(window), &origin);
  return RECT{origin.x, origin.y, origin.x + rect.right - rect.left, origin.y + rect.bottom - rect.top};
}

// A property bag over a map, as a container keeps one.
class MapBag final : public ComObject<MapBag, IPropertyBag> {
 public:
  HRESULT STDMETHODCALLTYPE Read(LPCOLESTR name, VARIANT* value, IErrorLog*) override {
    auto found = values.find(name);
    if (found == values.end()) return E_INVALIDARG;
    VariantClear(value);
    return VariantCopy(value, &found->second);
  }
  HRESULT STDMETHODCALLTYPE Write(LPCOLESTR name, VARIANT* value) override {
    return VariantCopy(&values[name], value);
  }
  std::map<std::u16string, Variant> values;
};

class ControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterTestControl();
    windows_before_ = WindowCount();
    objects_before_ = zelvo::com::ModuleLockCount();
  }
  void TearDown() override {
    EXPECT_EQ(WindowCount(), windows_before_) << "windows left behind";
    EXPECT_EQ(zelvo::com::ModuleLockCount(), objects_before_) << "objects left behind";
  }
  int windows_before_ = 0;
  long objects_before_ = 0;
};

TEST_F(ControlTest, FrameHostsControlResizesItAndReleasesEverythingOnClose) {
  HWND frame = MakeFrame();
  ComPtr<ControlSite> site;
  ASSERT_HR(S_OK, ControlSite::Create(CLSID_TestControl, frame, RECT{10, 20, 110, 70}, &site));
  HWND control = site->ControlWindow();
  ASSERT_TRUE(IsWindow(control));
  EXPECT_EQ(GetParent(control), frame);
  RECT place = WindowPlace(control);
  EXPECT_EQ(place.left, 10);
  EXPECT_EQ(place.top, 20);
  EXPECT_EQ(place.right, 110);
  EXPECT_EQ(place.bottom, 70);

  EXPECT_HR(S_OK, site->Move(RECT{0, 0, 300, 200}));
  place = WindowPlace(control);
  EXPECT_EQ(place.right - place.left, 300);
  EXPECT_EQ(place.bottom - place.top, 200);

  // Deactivation destroys the window; closing lets go of the control.
  ComPtr<IOleInPlaceObject> in_place;
  ASSERT_HR(S_OK, site->Control()->QueryInterface(IidOf<IOleInPlaceObject>(), in_place.OutVoid()));
  EXPECT_HR(S_OK, in_place->InPlaceDeactivate());
  EXPECT_FALSE(IsWindow(control));
  EXPECT_EQ(site->ControlWindow(), nullptr);
  in_place.Reset();
  site->Close();
  EXPECT_EQ(site->Control(), nullptr);
  site.Reset();
  DestroyWindow(frame);
}

TEST_F(ControlTest, DialogTemplateItemNamedByClassIdentifierHostsControl) {
  ASSERT_TRUE(RegisterControlHostClass(CLSID_TestControl));
  char16_t class_name[64] = {};
  ASSERT_GT(StringFromGUID2(CLSID_TestControl, class_name, 64), 0);
  const DialogItem items[] = {
      {.id = 100, .class_name = class_name, .text = u"", .style = WS_TABSTOP, .x = 5, .y = 5, .cx = 100, .cy = 50},
      {.id = IDOK, .class_name = u"BUTTON", .text = u"OK", .style = BS_DEFPUSHBUTTON, .x = 5, .y = 60, .cx = 40,
       .cy = 14},
  };
  DialogTemplate dialog{};
  dialog.style = WS_POPUP | WS_CAPTION | WS_VISIBLE;
  dialog.cx = 200;
  dialog.cy = 100;
  dialog.caption = u"Host";
  dialog.items = items;
  dialog.item_count = 2;
  HWND box = CreateDialogIndirectParamW(nullptr, &dialog, nullptr, nullptr, 0);
  ASSERT_TRUE(box);
  HWND host = GetDlgItem(box, 100);
  ControlSite* site = ControlSiteOfWindow(host);
  ASSERT_NE(site, nullptr);
  HWND control = site->ControlWindow();
  ASSERT_TRUE(IsWindow(control));
  EXPECT_TRUE(IsChild(host, control));

  // The control fills its host window, and follows it when the host is resized.
  RECT host_client{};
  GetClientRect(host, &host_client);
  RECT place = WindowPlace(control);
  EXPECT_EQ(place.right - place.left, host_client.right);
  MoveWindow(host, 0, 0, 250, 90, TRUE);
  place = WindowPlace(control);
  EXPECT_EQ(place.right - place.left, 250);
  EXPECT_EQ(place.bottom - place.top, 90);

  // Focus given to the host goes on to the control, and the site hears of it.
  std::vector<bool> focus;
  site->SetFocusHandler([&](bool got) { focus.push_back(got); });
  SetFocus(host);
  EXPECT_EQ(GetFocus(), control);
  ASSERT_FALSE(focus.empty());
  EXPECT_TRUE(focus.back());

  DestroyWindow(box);
  EXPECT_FALSE(IsWindow(control));
}

TEST_F(ControlTest, StreamRoundTripKeepsEveryTypedValueAndTheFont) {
  HWND frame = MakeFrame();
  ComPtr<ControlSite> site;
  ASSERT_HR(S_OK, ControlSite::Create(CLSID_TestControl, frame, RECT{0, 0, 50, 50}, &site));
  ComPtr<ITestView> view;
  ASSERT_HR(S_OK, site->Control()->QueryInterface(IidOf<ITestView>(), view.OutVoid()));
  ASSERT_HR(S_OK, view->put_BackColor(0x00112233));
  ASSERT_HR(S_OK, view->put_Caption(Bstr(u"Mapa de conceptos").Get()));
  ASSERT_HR(S_OK, view->put_ShowGrid(VARIANT_TRUE));
  ASSERT_HR(S_OK, view->put_Zoom(1.5));
  ComPtr<IFontDisp> font;
  FONTDESC desc{sizeof(FONTDESC), const_cast<LPOLESTR>(u"Liberation Serif"), {140000}, 700, 0, TRUE, FALSE, FALSE};
  ASSERT_HR(S_OK, OleCreateFontIndirect(&desc, IidOf<IFontDisp>(), font.OutVoid()));
  ASSERT_HR(S_OK, view->putref_Font(font.Get()));
  ComPtr<IPersistStreamInit> persist;
  ASSERT_HR(S_OK, view->QueryInterface(IidOf<IPersistStreamInit>(), persist.OutVoid()));
  EXPECT_HR(S_OK, persist->IsDirty());

  ComPtr<IStream> stream;
  ASSERT_HR(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, stream.Out()));
  ASSERT_HR(S_OK, persist->Save(stream.Get(), TRUE));
  EXPECT_HR(S_FALSE, persist->IsDirty());
  LARGE_INTEGER start{};
  stream->Seek(start, STREAM_SEEK_SET, nullptr);

  ComPtr<ControlSite> second;
  ASSERT_HR(S_OK, ControlSite::Create(CLSID_TestControl, frame, RECT{0, 0, 50, 50}, &second, stream.Get()));
  ComPtr<ITestView> copy;
  ASSERT_HR(S_OK, second->Control()->QueryInterface(IidOf<ITestView>(), copy.OutVoid()));
  OLE_COLOR colour = 0;
  copy->get_BackColor(&colour);
  EXPECT_EQ(colour, 0x00112233u);
  Bstr caption;
  copy->get_Caption(caption.Out());
  EXPECT_EQ(std::u16string(caption.Get()), u"Mapa de conceptos");
  VARIANT_BOOL grid = VARIANT_FALSE;
  copy->get_ShowGrid(&grid);
  EXPECT_EQ(grid, VARIANT_TRUE);
  double zoom = 0;
  copy->get_Zoom(&zoom);
  EXPECT_EQ(zoom, 1.5);
  ComPtr<IFontDisp> loaded_disp;
  ASSERT_HR(S_OK, copy->get_Font(loaded_disp.Out()));
  ComPtr<IFont> loaded;
  ASSERT_HR(S_OK, loaded_disp->QueryInterface(IidOf<IFont>(), loaded.OutVoid()));
  Bstr name;
  loaded->get_Name(name.Out());
  EXPECT_EQ(std::u16string(name.Get()), u"Liberation Serif");
  BOOL bold = FALSE;
  loaded->get_Bold(&bold);
  EXPECT_TRUE(bold);
  ComPtr<IPersistStreamInit> copy_persist;
  ASSERT_HR(S_OK, copy->QueryInterface(IidOf<IPersistStreamInit>(), copy_persist.OutVoid()));
  EXPECT_HR(S_FALSE, copy_persist->IsDirty());

  view.Reset();
  copy.Reset();
  persist.Reset();
  copy_persist.Reset();
  site->Close();
  second->Close();
  site.Reset();
  second.Reset();
  DestroyWindow(frame);
}

// Streams a control must refuse without changing what it shows.
TEST_F(ControlTest, BadStreamsAreRefusedAndChangeNothing) {
  struct Case {
    const char* what;
    std::vector<unsigned char> bytes;
  };
  auto word = [](std::vector<unsigned char> bytes, WORD version) {
    bytes.insert(bytes.begin(), {static_cast<unsigned char>(version), static_cast<unsigned char>(version >> 8)});
    return bytes;
  };
  // colour, caption of 2 units "ab", grid, zoom ...
  std::vector<unsigned char> body = {0x33, 0x22, 0x11, 0x00, 2, 0, 0, 0, 'a', 0, 'b', 0, 0xFF, 0xFF};
  const Case cases[] = {
      {"empty", {}},
      {"newer version", word(body, kTestControlStreamVersion + 1)},
      {"ends inside the caption", word({0x33, 0x22, 0x11, 0x00, 2, 0, 0, 0, 'a', 0}, 1)},
      {"caption longer than the limit", word({0x33, 0x22, 0x11, 0x00, 0xFF, 0xFF, 0xFF, 0x7F}, 1)},
      {"ends before the zoom", word(body, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ComPtr<ITestView> view;
    ASSERT_HR(S_OK, CoCreateInstance(CLSID_TestControl, view.Out()));
    ComPtr<IPersistStreamInit> persist;
    ASSERT_HR(S_OK, view->QueryInterface(IidOf<IPersistStreamInit>(), persist.OutVoid()));
    ASSERT_HR(S_OK, persist->InitNew());
    ComPtr<IStream> stream;
    ASSERT_HR(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, stream.Out()));
    if (!c.bytes.empty()) stream->Write(c.bytes.data(), static_cast<ULONG>(c.bytes.size()), nullptr);
    LARGE_INTEGER start{};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    EXPECT_TRUE(FAILED(persist->Load(stream.Get())));
    OLE_COLOR colour = 0;
    view->get_BackColor(&colour);
    EXPECT_EQ(colour, kTestControlDefaultBack);
  }
}

TEST_F(ControlTest, PropertyBagRoundTripAndMissingValuesKeepDefaults) {
  ComPtr<ITestView> view;
  ASSERT_HR(S_OK, CoCreateInstance(CLSID_TestControl, view.Out()));
  view->put_BackColor(0x000000FF);
  view->put_Caption(Bstr(u"Árbol").Get());
  ComPtr<IPersistPropertyBag> persist;
  ASSERT_HR(S_OK, view->QueryInterface(IidOf<IPersistPropertyBag>(), persist.OutVoid()));
  ComPtr<MapBag> bag;
  ASSERT_HR(S_OK, MapBag::Create(&bag));
  ASSERT_HR(S_OK, persist->Save(bag.Get(), TRUE, TRUE));
  for (const char16_t* name : {u"BackColor", u"Caption", u"ShowGrid", u"Zoom", u"Font"}) {
    EXPECT_TRUE(bag->values.count(name)) << std::string(name, name + std::char_traits<char16_t>::length(name));
  }
  bag->values.erase(u"Zoom");

  ComPtr<ITestView> copy;
  ASSERT_HR(S_OK, CoCreateInstance(CLSID_TestControl, copy.Out()));
  ComPtr<IPersistPropertyBag> copy_persist;
  ASSERT_HR(S_OK, copy->QueryInterface(IidOf<IPersistPropertyBag>(), copy_persist.OutVoid()));
  ASSERT_HR(S_OK, copy_persist->Load(bag.Get(), nullptr));
  OLE_COLOR colour = 0;
  copy->get_BackColor(&colour);
  EXPECT_EQ(colour, 0x000000FFu);
  Bstr caption;
  copy->get_Caption(caption.Out());
  EXPECT_EQ(std::u16string(caption.Get()), u"Árbol");
  double zoom = 0;
  copy->get_Zoom(&zoom);
  EXPECT_EQ(zoom, 1.0);
}

TEST_F(ControlTest, EventsReachSinksByDispidInOrderAndStopWhileFrozen) {
  HWND frame = MakeFrame();
  ComPtr<ControlSite> first;
  ASSERT_HR(S_OK, ControlSite::Create(CLSID_TestControl, frame, RECT{0, 0, 50, 50}, &first));
  std::vector<std::string> heard;
  LONG last_id = 0;
  ASSERT_HR(S_OK, first->AdviseEvents(DIID_TestViewEvents,
                                      {{kTestEventSelect,
                                        [&](DISPPARAMS* params) {
                                          heard.push_back("first");
                                          // Arguments arrive reversed: the status is the last.
                                          ASSERT_EQ(params->cArgs, 2u);
                                          ASSERT_EQ(params->rgvarg[0].vt, VT_BYREF | VT_I4);
                                          *params->rgvarg[0].plVal = 7;
                                          last_id = params->rgvarg[1].lVal;
                                        }},
                                       {kTestEventOther, [&](DISPPARAMS*) { heard.push_back("other"); }}}));
  // A second sink on the same control sees what the first left in the status.
  ComPtr<IConnectionPointContainer> container;
  ASSERT_HR(S_OK, first->Control()->QueryInterface(IidOf<IConnectionPointContainer>(), container.OutVoid()));
  LONG seen_status = -1;
  ComPtr<ControlSite> second_site;
  ASSERT_HR(S_OK, ControlSite::Create(CLSID_TestControl, frame, RECT{0, 0, 50, 50}, &second_site));
  // The second site listens to the first control through its own table sink.
  ComPtr<ITestView> view;
  ASSERT_HR(S_OK, first->Control()->QueryInterface(IidOf<ITestView>(), view.OutVoid()));
  DWORD cookie = 0;
  {
    ComPtr<IUnknown> second_sink;
    ASSERT_HR(S_OK, MakeTableEventSink(DIID_TestViewEvents,
                                       {{kTestEventSelect,
                                         [&](DISPPARAMS* params) {
                                           heard.push_back("second");
                                           seen_status = *params->rgvarg[0].plVal;
                                         }}},
                                       second_sink.Out()));
    ASSERT_HR(S_OK, AtlAdvise(view.Get(), second_sink.Get(), DIID_TestViewEvents, &cookie));
  }

  LONG status = 0;
  ASSERT_HR(S_OK, view->Select(42, &status));
  EXPECT_EQ(heard, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(last_id, 42);
  EXPECT_EQ(seen_status, 7);
  EXPECT_EQ(status, 7);

  ComPtr<IOleControl> control;
  ASSERT_HR(S_OK, view->QueryInterface(IidOf<IOleControl>(), control.OutVoid()));
  heard.clear();
  control->FreezeEvents(TRUE);
  control->FreezeEvents(TRUE);
  view->Select(1, &status);
  control->FreezeEvents(FALSE);
  view->Select(1, &status);
  EXPECT_TRUE(heard.empty()) << "events fired while frozen";
  control->FreezeEvents(FALSE);
  view->Select(1, &status);
  EXPECT_EQ(heard.size(), 2u);

  EXPECT_HR(S_OK, AtlUnadvise(view.Get(), DIID_TestViewEvents, cookie));
  view.Reset();
  control.Reset();
  container.Reset();
  first->Close();
  second_site->Close();
  first.Reset();
  second_site.Reset();
  DestroyWindow(frame);
}

TEST_F(ControlTest, AmbientColoursReachTheControlAndItsDrawing) {
  HWND frame = MakeFrame();
  ComPtr<ControlSite> site;
  ASSERT_HR(S_OK, ControlSite::Create(CLSID_TestControl, frame, RECT{0, 0, 80, 40}, &site));
  site->SetAmbientForeColor(0x0000FF00);
  ComPtr<ITestView> view;
  ASSERT_HR(S_OK, site->Control()->QueryInterface(IidOf<ITestView>(), view.OutVoid()));
  OLE_COLOR fore = 0;
  view->get_AmbientFore(&fore);
  EXPECT_EQ(fore, 0x0000FF00u);

  // IViewObject::Draw into a bitmap: the content aspect fills with the back colour, the
  // printing aspect adds the black frame.
  view->put_BackColor(0x000000FF);
  ComPtr<IViewObject> draw;
  ASSERT_HR(S_OK, view->QueryInterface(IidOf<IViewObject>(), draw.OutVoid()));
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 40, 40);
  HGDIOBJ old = SelectObject(dc, bitmap);
  RECTL bounds{0, 0, 40, 40};
  for (DWORD aspect : {DVASPECT_CONTENT, DVASPECT_DOCPRINT}) {
    SCOPED_TRACE(aspect);
    ASSERT_HR(S_OK, draw->Draw(aspect, -1, nullptr, nullptr, nullptr, dc, &bounds, nullptr, nullptr, 0));
    EXPECT_EQ(GetPixel(dc, 20, 20), RGB(0xFF, 0, 0));
    EXPECT_EQ(GetPixel(dc, 0, 0), aspect == DVASPECT_DOCPRINT ? RGB(0, 0, 0) : RGB(0xFF, 0, 0));
  }
  EXPECT_HR(DV_E_DVASPECT, draw->Draw(DVASPECT_ICON, -1, nullptr, nullptr, nullptr, dc, &bounds, nullptr, nullptr, 0));
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);

  // The window draws through the same OnDraw; a property put repaints it.
  view->put_Caption(Bstr(u"Vista").Get());
  UpdateWindow(site->ControlWindow());
  EXPECT_EQ(GetWindowPixel(site->ControlWindow(), 2, 2), RGB(0xFF, 0, 0));
  std::string png = UiTestOutputDir() + "/control_in_frame.png";
  EXPECT_TRUE(SaveWindowScreenPng(frame, png.c_str()));

  view.Reset();
  draw.Reset();
  site->Close();
  site.Reset();
  DestroyWindow(frame);
}

TEST_F(ControlTest, PutMarksDirtyAndTellsDataAndViewSinks) {
  ComPtr<ITestView> view;
  ASSERT_HR(S_OK, CoCreateInstance(CLSID_TestControl, view.Out()));
  ComPtr<CountingAdviseSink> sink;
  ASSERT_HR(S_OK, CountingAdviseSink::Create(&sink));
  ComPtr<IOleObject> object;
  ASSERT_HR(S_OK, view->QueryInterface(IidOf<IOleObject>(), object.OutVoid()));
  DWORD connection = 0;
  ASSERT_HR(S_OK, object->Advise(sink.Get(), &connection));
  ComPtr<IViewObject> draw;
  ASSERT_HR(S_OK, view->QueryInterface(IidOf<IViewObject>(), draw.OutVoid()));
  ASSERT_HR(S_OK, draw->SetAdvise(DVASPECT_CONTENT, 0, sink.Get()));
  ComPtr<IPersistStreamInit> persist;
  ASSERT_HR(S_OK, view->QueryInterface(IidOf<IPersistStreamInit>(), persist.OutVoid()));
  persist->InitNew();
  EXPECT_HR(S_FALSE, persist->IsDirty());

  view->put_BackColor(0x00ABCDEF);
  EXPECT_HR(S_OK, persist->IsDirty());
  EXPECT_EQ(sink->data_changes, 1);
  EXPECT_EQ(sink->view_changes, 1);
  EXPECT_HR(S_OK, object->Unadvise(connection));
  EXPECT_HR(OLE_E_NOCONNECTION, object->Unadvise(connection));
  view->put_BackColor(0);
  EXPECT_EQ(sink->data_changes, 1);
  draw->SetAdvise(DVASPECT_CONTENT, 0, nullptr);

  // Registration keys of a control class.
  DWORD misc = 0;
  object->GetMiscStatus(DVASPECT_CONTENT, &misc);
  EXPECT_EQ(misc, kControlMiscStatus);
  EXPECT_EQ(std::u16string(kControlRegistryValues[0].sub_key), u"Control");
}

}  // namespace
}  // namespace zelvo::ui::testing
