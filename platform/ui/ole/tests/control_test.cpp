// Controls built on ControlBase hosted by ControlSite: activation in a frame and in a dialog,
// resizing, closing, persistence, events, ambient properties and drawing.

#include <gtest/gtest.h>

#include <functional>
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
#include "platform/ui/property_frame.h"
#include "platform/ui/testing/test_control.h"
#include "platform/ui/ole_host.h"
#include "platform/ui/testing/map_property_bag.h"
#include "platform/ui/testing/ui_test_env.h"
#include "testing/hr_matchers.h"

namespace zelvo::ui::testing {
namespace {

// A plain top-level window to hold controls.
HWND MakeFrame(int width = 400, int height = 300) {
  // The static initialiser runs on the first call only, so the class is registered once per
  // process. Later calls reuse the stored result, because registering the same name a second time
  // would fail.
  static const bool registered = [] {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = DefWindowProcW;
    window_class.lpszClassName = u"ControlTestFrame";
    return RegisterClassExW(&window_class) != 0;
  }();
  // EXPECT rather than ASSERT, because ASSERT expands to a bare return and cannot be used in a
  // function that returns a handle.
  EXPECT_TRUE(registered);
  return CreateWindowExW(0, u"ControlTestFrame", u"Frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, width, height,
                         nullptr, nullptr, nullptr, nullptr);
}

// Gives a child window's rectangle in its parent's client coordinates. Only the top left corner is
// mapped from the screen; the size is then added to it. A 100 by 50 child at (10, 20) in the
// parent gives {10, 20, 110, 70}, wherever the parent is on the screen.
RECT WindowPlace(HWND window) {
  RECT rect{};
  GetWindowRect(window, &rect);
  POINT origin{rect.left, rect.top};
  ScreenToClient(GetParent(window), &origin);
  return RECT{origin.x, origin.y, origin.x + rect.right - rect.left, origin.y + rect.bottom - rect.top};
}


// Wraps each test in a leak check on windows and on the module's lock count. A test must destroy
// the top-level windows it creates and let go of the controls before its body ends, or TearDown
// reports them.
class ControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Registration comes before the two counts, so anything it leaves alive belongs to the
    // baseline and is not reported as a leak.
    RegisterTestControl();
    windows_before_ = WindowCount();
    objects_before_ = zelvo::com::ModuleLockCount();
  }
  void TearDown() override {
    // TearDown runs after the test body has returned, so its local ComPtrs have already released.
    // Window handles have no such owner. A failed ASSERT leaves the body early and skips
    // DestroyWindow, so a window reported here can be just the result of an earlier failure.
    EXPECT_EQ(WindowCount(), windows_before_) << "windows left behind";
    EXPECT_EQ(zelvo::com::ModuleLockCount(), objects_before_) << "objects left behind";
  }
  int windows_before_ = 0;
  long objects_before_ = 0;
};

// Follows one control through its life in a frame: created at a given rectangle, moved by the
// site, deactivated through its own in-place interface, and released by Close.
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

  // Move takes a rectangle with right and bottom edges, not a width and a height. It starts at 0,
  // 0 here, so the edges 300 and 200 are also the size checked below.
  EXPECT_HR(S_OK, site->Move(RECT{0, 0, 300, 200}));
  place = WindowPlace(control);
  EXPECT_EQ(place.right - place.left, 300);
  EXPECT_EQ(place.bottom - place.top, 200);

  // Deactivation destroys the window, and the control hears it go; closing lets go of the
  // control.
  ComPtr<IOleInPlaceObject> in_place;
  ASSERT_HR(S_OK, site->Control()->QueryInterface(IidOf<IOleInPlaceObject>(), in_place.OutVoid()));
  // The count is read first and compared as a difference, so windows destroyed by earlier tests do
  // not matter.
  const int destroyed = TestControlWindowsDestroyed();
  EXPECT_HR(S_OK, in_place->InPlaceDeactivate());
  // The handle saved before deactivation is the one tested, since the site no longer gives one out
  // afterwards.
  EXPECT_FALSE(IsWindow(control));
  EXPECT_EQ(destroyed + 1, TestControlWindowsDestroyed());
  EXPECT_EQ(site->ControlWindow(), nullptr);
  in_place.Reset();
  site->Close();
  // The site object is still alive here through its ComPtr. Close alone has to drop the control,
  // without waiting for the site's last release.
  EXPECT_EQ(site->Control(), nullptr);
  site.Reset();
  DestroyWindow(frame);
}

// Hosts a control with no code in the dialog: the template names a window class whose name is the
// class identifier in text form, and creating that window creates the site and the control inside
// it.
TEST_F(ControlTest, DialogTemplateItemNamedByClassIdentifierHostsControl) {
  ASSERT_TRUE(RegisterControlHostClass(CLSID_TestControl));
  char16_t class_name[64] = {};
  // StringFromGUID2 returns the number of characters written, or 0 if the buffer is too small. The
  // braced form takes 39 with its terminator, so 64 is enough.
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
  // The template points at the items array, and the first item points at class_name, so both must
  // stay alive until the dialog has been created.
  dialog.items = items;
  dialog.item_count = 2;
  HWND box = CreateDialogIndirectParamW(nullptr, &dialog, nullptr, nullptr, 0);
  ASSERT_TRUE(box);
  HWND host = GetDlgItem(box, 100);
  // A plain pointer that the test does not own. It may be used only while the host window lives,
  // so nothing touches it after the dialog is destroyed.
  ControlSite* site = ControlSiteOfWindow(host);
  ASSERT_NE(site, nullptr);
  HWND control = site->ControlWindow();
  ASSERT_TRUE(IsWindow(control));
  EXPECT_TRUE(IsChild(host, control));

  // The control fills its host window, and follows it when the host is resized.
  RECT host_client{};
  // A client rectangle starts at 0, 0, so its right edge is the client width.
  GetClientRect(host, &host_client);
  RECT place = WindowPlace(control);
  EXPECT_EQ(place.right - place.left, host_client.right);
  // MoveWindow sends the size messages before it returns, so the control's new place can be read
  // at once without running a message loop.
  MoveWindow(host, 0, 0, 250, 90, TRUE);
  place = WindowPlace(control);
  EXPECT_EQ(place.right - place.left, 250);
  EXPECT_EQ(place.bottom - place.top, 90);

  // Focus given to the host goes on to the control, and the site hears of it.
  std::vector<bool> focus;
  // The handler refers to the local vector, which must outlive the dialog: destroying a window
  // that has the focus can report one more change.
  site->SetFocusHandler([&](bool got) { focus.push_back(got); });
  SetFocus(host);
  EXPECT_EQ(GetFocus(), control);
  // Checked with ASSERT because back() on an empty vector is undefined. Only the last report is
  // compared, so extra focus changes on the way do not fail the test.
  ASSERT_FALSE(focus.empty());
  EXPECT_TRUE(focus.back());

  // Destroying the dialog destroys its child windows too. The test never closes the site itself,
  // so the object count in TearDown also checks that the site and control go with the host.
  DestroyWindow(box);
  EXPECT_FALSE(IsWindow(control));
}

// Saves one control to a stream and creates a second one from that stream, then compares the
// values property by property through the view interface.
TEST_F(ControlTest, StreamRoundTripKeepsEveryTypedValueAndTheFont) {
  HWND frame = MakeFrame();
  ComPtr<ControlSite> site;
  ASSERT_HR(S_OK, ControlSite::Create(CLSID_TestControl, frame, RECT{0, 0, 50, 50}, &site));
  ComPtr<ITestView> view;
  ASSERT_HR(S_OK, site->Control()->QueryInterface(IidOf<ITestView>(), view.OutVoid()));
  // The values put here differ from the defaults, such as a zoom of 1.5 against 1.0, so a load
  // that skipped a property would show.
  ASSERT_HR(S_OK, view->put_BackColor(0x00112233));
  ASSERT_HR(S_OK, view->put_Caption(Bstr(u"Mapa de conceptos").Get()));
  ASSERT_HR(S_OK, view->put_ShowGrid(VARIANT_TRUE));
  ASSERT_HR(S_OK, view->put_Zoom(1.5));
  ComPtr<IFontDisp> font;
  // The font size is a currency value scaled by 10000, so 140000 is 14 points. The weight of 700
  // is what the bold check at the end rests on. The cast is needed because the structure's name
  // member is not const.
  FONTDESC desc{sizeof(FONTDESC), const_cast<LPOLESTR>(u"Liberation Serif"), {140000}, 700, 0, TRUE, FALSE, FALSE};
  ASSERT_HR(S_OK, OleCreateFontIndirect(&desc, IidOf<IFontDisp>(), font.OutVoid()));
  ASSERT_HR(S_OK, view->putref_Font(font.Get()));
  ComPtr<IPersistStreamInit> persist;
  ASSERT_HR(S_OK, view->QueryInterface(IidOf<IPersistStreamInit>(), persist.OutVoid()));
  // IsDirty answers S_OK for changed and S_FALSE for unchanged. Both are success codes, so the
  // exact value must be compared; a SUCCEEDED test would pass either way.
  EXPECT_HR(S_OK, persist->IsDirty());

  ComPtr<IStream> stream;
  ASSERT_HR(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, stream.Out()));
  // The TRUE asks the control to clear its changed flag as part of the save, which the next line
  // checks.
  ASSERT_HR(S_OK, persist->Save(stream.Get(), TRUE));
  EXPECT_HR(S_FALSE, persist->IsDirty());
  LARGE_INTEGER start{};
  // Saving leaves the stream position after the last byte written. Without this seek the second
  // control would start reading at the end.
  stream->Seek(start, STREAM_SEEK_SET, nullptr);

  ComPtr<ControlSite> second;
  // With a stream as the last argument, the new control takes its state from it while it is being
  // created, so there is no separate Load call here.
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
  // An exact comparison is right: 1.5 has an exact binary form, and the stream keeps all eight
  // bytes of the double.
  EXPECT_EQ(zoom, 1.5);
  ComPtr<IFontDisp> loaded_disp;
  ASSERT_HR(S_OK, copy->get_Font(loaded_disp.Out()));
  ComPtr<IFont> loaded;
  // IFontDisp offers the font's properties only through Invoke, so the test asks for IFont to call
  // the getters directly.
  ASSERT_HR(S_OK, loaded_disp->QueryInterface(IidOf<IFont>(), loaded.OutVoid()));
  Bstr name;
  loaded->get_Name(name.Out());
  EXPECT_EQ(std::u16string(name.Get()), u"Liberation Serif");
  BOOL bold = FALSE;
  loaded->get_Bold(&bold);
  EXPECT_TRUE(bold);
  ComPtr<IPersistStreamInit> copy_persist;
  ASSERT_HR(S_OK, copy->QueryInterface(IidOf<IPersistStreamInit>(), copy_persist.OutVoid()));
  // Loading sets the properties but must not count as a change by the user, or a container would
  // offer to save an untouched control.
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

// The persisted bytes of a test control: the 32-bit version, the extent, then the body.
std::vector<unsigned char> StreamBytes(DWORD version, std::vector<unsigned char> body, ULONG cx = 100,
                                       ULONG cy = 50) {
  std::vector<unsigned char> bytes;
  // Each value goes out low byte first. Version 0x0710 becomes 10 07 00 00 and a width of 100
  // becomes 64 00 00 00, so the header takes 12 bytes before the body.
  for (ULONG value : {ULONG{version}, cx, cy}) {
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<unsigned char>(value >> shift));
  }
  bytes.insert(bytes.end(), body.begin(), body.end());
  return bytes;
}

// Makes a memory stream that holds the given bytes and stands at its start, ready for Load. The
// memory is freed with the stream's last reference.
ComPtr<IStream> StreamOf(const std::vector<unsigned char>& bytes) {
  ComPtr<IStream> stream;
  EXPECT_HR(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, stream.Out()));
  // An empty vector may return a null data pointer, so nothing is written and the stream stays at
  // length 0.
  if (!bytes.empty()) stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
  LARGE_INTEGER start{};
  stream->Seek(start, STREAM_SEEK_SET, nullptr);
  return stream;
}

// Reads the whole stream from its start, wherever its position was, and leaves the position at the
// end. STATFLAG_NONAME keeps Stat from allocating a name that the caller would have to free.
std::vector<unsigned char> BytesOf(IStream* stream) {
  STATSTG stat{};
  stream->Stat(&stat, STATFLAG_NONAME);
  std::vector<unsigned char> bytes(static_cast<size_t>(stat.cbSize.QuadPart));
  LARGE_INTEGER start{};
  stream->Seek(start, STREAM_SEEK_SET, nullptr);
  ULONG read = 0;
  stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read);
  // Trimmed to what was really read, so a short read does not leave zero bytes that look like
  // data.
  bytes.resize(read);
  return bytes;
}

// A new compound file in memory.
ComPtr<IStorage> MemoryStorage() {
  ComPtr<ILockBytes> bytes;
  EXPECT_HR(S_OK, CreateILockBytesOnHGlobal(nullptr, TRUE, bytes.Out()));
  ComPtr<IStorage> storage;
  // The storage keeps its own reference to the lock bytes, so it stays usable after the local
  // pointer is released on return.
  EXPECT_HR(S_OK, StgCreateDocfileOnILockBytes(bytes.Get(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE,
                                               0, storage.Out()));
  return storage;
}

// Streams a control must refuse without changing what it shows, read directly and as the
// "Contents" stream of a storage.
TEST_F(ControlTest, BadStreamsAreRefusedAndChangeNothing) {
  struct Case {
    const char* what;
    std::vector<unsigned char> bytes;
  };
  // colour, caption of 2 units "ab", grid, level ...
  std::vector<unsigned char> body = {0x33, 0x22, 0x11, 0x00, 2, 0, 0, 0, 'a', 0, 'b', 0, 0xFF, 0xFF, 7, 0};
  // The 16 bytes of body are the colour 0x00112233, a length of 2 with two 16-bit units, a grid of
  // 0xFFFF for true, and a level of 7. Eight more bytes of zoom make it 24.
  std::vector<unsigned char> full = body;
  for (int i = 0; i < 8; ++i) full.push_back(0);  // a zoom of 0 ...
  // Several cases break off after good values. "Ends before the zoom" has a readable extent,
  // colour, caption, grid and level, so a loader that set each property as it read it would leave
  // a level of 7 behind. The overlong caption claims 0x7FFFFFFF units and supplies none.
  const Case cases[] = {
      {"empty", {}},
      {"ends inside the version", {0x10, 0x07}},
      {"ends inside the extent", {0x10, 0x07, 0, 0, 100, 0, 0, 0}},
      {"newer version", StreamBytes(kTestControlStreamVersion + 1, full)},
      {"ends inside the caption", StreamBytes(1, {0x33, 0x22, 0x11, 0x00, 2, 0, 0, 0, 'a', 0})},
      {"caption longer than the limit", StreamBytes(1, {0x33, 0x22, 0x11, 0x00, 0xFF, 0xFF, 0xFF, 0x7F})},
      {"ends before the zoom", StreamBytes(1, body)},
  };
  for (bool in_storage : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (in_storage ? " in a storage" : ""));
      ComPtr<ITestView> view;
      // A new control for every case, so the values checked below are its defaults and not
      // something left by the case before.
      ASSERT_HR(S_OK, CoCreateInstance(CLSID_TestControl, view.Out()));
      ComPtr<IPersistStreamInit> persist;
      ASSERT_HR(S_OK, view->QueryInterface(IidOf<IPersistStreamInit>(), persist.OutVoid()));
      ASSERT_HR(S_OK, persist->InitNew());
      ComPtr<IOleObject> object;
      ASSERT_HR(S_OK, view->QueryInterface(IidOf<IOleObject>(), object.OutVoid()));
      SIZEL before{};
      object->GetExtent(DVASPECT_CONTENT, &before);
      if (in_storage) {
        ComPtr<IStorage> storage = MemoryStorage();
        ComPtr<IStream> contents;
        ASSERT_HR(S_OK, storage->CreateStream(u"Contents", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0,
                                              contents.Out()));
        if (!c.bytes.empty()) contents->Write(c.bytes.data(), static_cast<ULONG>(c.bytes.size()), nullptr);
        // The stream was opened for exclusive use and must be released before Load opens it again.
        // Otherwise the load would fail for that reason and the case would prove nothing about its
        // bytes.
        contents.Reset();
        ComPtr<IPersistStorage> persist_storage;
        ASSERT_HR(S_OK, view->QueryInterface(IidOf<IPersistStorage>(), persist_storage.OutVoid()));
        // Any failure code will do, since the cases break in different ways; what matters is that
        // the state stays as it was.
        EXPECT_TRUE(FAILED(persist_storage->Load(storage.Get())));
      } else {
        EXPECT_TRUE(FAILED(persist->Load(StreamOf(c.bytes).Get())));
      }
      OLE_COLOR colour = 0;
      view->get_BackColor(&colour);
      EXPECT_EQ(colour, kTestControlDefaultBack);
      // Starts at -1, which is neither the default 0 nor the 7 in the stream, so a getter that
      // writes nothing is noticed too.
      SHORT level = -1;
      view->get_Level(&level);
      EXPECT_EQ(level, 0);
      SIZEL after{};
      object->GetExtent(DVASPECT_CONTENT, &after);
      EXPECT_EQ(after.cx, before.cx);
      EXPECT_EQ(after.cy, before.cy);
    }
  }
  // The version this layer writes loads; the next one is refused with E_FAIL.
  for (DWORD version : {DWORD{0x0710}, DWORD{0x0711}}) {
    ComPtr<IPersistStreamInit> persist;
    ASSERT_HR(S_OK, CoCreateInstance(CLSID_TestControl, persist.Out()));
    ComPtr<IStream> stream;
    ASSERT_HR(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, stream.Out()));
    ASSERT_HR(S_OK, persist->Save(stream.Get(), TRUE));
    std::vector<unsigned char> bytes = BytesOf(stream.Get());
    // Overwrites the two low bytes of the stored version in a stream the control has just saved
    // itself. Everything else stays valid, so the version alone decides: 10 07 loads and 11 07 is
    // refused.
    bytes[0] = static_cast<unsigned char>(version);
    bytes[1] = static_cast<unsigned char>(version >> 8);
    EXPECT_HR(version == 0x0710 ? S_OK : E_FAIL, persist->Load(StreamOf(bytes).Get())) << version;
  }
}

// The stream's layout: the 32-bit version, the extent as two 32-bit values, then the mapped
// properties in map order, a 16-bit property in two bytes.
TEST_F(ControlTest, PersistedStreamStartsWithTheVersionAndTheExtent) {
  ComPtr<ITestView> view;
  ASSERT_HR(S_OK, CoCreateInstance(CLSID_TestControl, view.Out()));
  ComPtr<IOleObject> object;
  ASSERT_HR(S_OK, view->QueryInterface(IidOf<IOleObject>(), object.OutVoid()));
  // The width and height differ in both bytes, so swapped fields or a wrong byte order would show.
  SIZEL extent{0x1234, 0x0567};
  ASSERT_HR(S_OK, object->SetExtent(DVASPECT_CONTENT, &extent));
  ASSERT_HR(S_OK, view->put_BackColor(0x00112233));
  ASSERT_HR(S_OK, view->put_Level(-2));
  ComPtr<IPersistStreamInit> persist;
  ASSERT_HR(S_OK, view->QueryInterface(IidOf<IPersistStreamInit>(), persist.OutVoid()));
  ComPtr<IStream> stream;
  ASSERT_HR(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, stream.Out()));
  ASSERT_HR(S_OK, persist->Save(stream.Get(), TRUE));
  std::vector<unsigned char> bytes = BytesOf(stream.Get());
  // version, cx, cy, colour, empty caption, grid false, level -2, zoom 1.0
  std::vector<unsigned char> expected = StreamBytes(0x0710,
                                                    {0x33, 0x22, 0x11, 0x00, 0, 0, 0, 0, 0, 0, 0xFE, 0xFF, 0, 0, 0,
                                                     0, 0, 0, 0xF0, 0x3F},
                                                    0x1234, 0x0567);
  // More must follow the zoom, and it is cut off uncompared. The size is asserted first because
  // resize would pad a shorter result with zeros.
  ASSERT_GT(bytes.size(), expected.size());
  bytes.resize(expected.size());
  EXPECT_EQ(bytes, expected);
}

// A step on a control through one of its interfaces.
template <class I>
std::function<HRESULT(IUnknown*)> Through(std::function<HRESULT(I*)> act) {
  // Turns a step written for one interface into one that takes any control, so steps for different
  // interfaces fit in the same table. The action is copied into the result, a failed query is
  // returned as it is, and the interface is released when the step ends.
  return [act](IUnknown* control) {
    ComPtr<I> face;
    HRESULT hr = control->QueryInterface(IidOf<I>(), face.OutVoid());
    if (FAILED(hr)) return hr;
    return act(face.Get());
  };
}

// Every medium a container keeps a control in gives back the values, the 16-bit one and the
// extent included, and leaves the copy clean.
TEST_F(ControlTest, StreamStorageAndBagRoundTrips) {
  struct Medium {
    const char* what;
    std::function<HRESULT(IUnknown*)> save;
    std::function<HRESULT(IUnknown*)> load;
  };
  // The save and load steps below capture these three by reference. A medium's load reads what its
  // save left here, so save must run first.
  ComPtr<IStream> stream;
  ComPtr<IStorage> storage;
  ComPtr<MapPropertyBag> bag;
  const Medium media[] = {
      {"stream", Through<IPersistStreamInit>([&](IPersistStreamInit* persist) {
         HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, stream.Out());
         if (FAILED(hr)) return hr;
         return persist->Save(stream.Get(), TRUE);
       }),
       Through<IPersistStreamInit>([&](IPersistStreamInit* persist) {
         LARGE_INTEGER start{};
         stream->Seek(start, STREAM_SEEK_SET, nullptr);
         return persist->Load(stream.Get());
       })},
      {"storage", Through<IPersistStorage>([&](IPersistStorage* persist) {
         // The order follows the IPersistStorage contract: InitNew before the first save,
         // SaveCompleted to end the state in which the object may not write, then HandsOffStorage
         // so the control lets go of the storage before the copy loads from it.
         storage = MemoryStorage();
         HRESULT hr = persist->InitNew(storage.Get());
         if (FAILED(hr)) return hr;
         hr = persist->Save(storage.Get(), TRUE);
         if (FAILED(hr)) return hr;
         hr = persist->SaveCompleted(nullptr);
         if (FAILED(hr)) return hr;
         return persist->HandsOffStorage();
       }),
       Through<IPersistStorage>([&](IPersistStorage* persist) { return persist->Load(storage.Get()); })},
      {"property bag", Through<IPersistPropertyBag>([&](IPersistPropertyBag* persist) {
         HRESULT hr = MapPropertyBag::Create(&bag);
         if (FAILED(hr)) return hr;
         // The first TRUE clears the changed flag and the second asks for every property, not just
         // the changed ones.
         return persist->Save(bag.Get(), TRUE, TRUE);
       }),
       Through<IPersistPropertyBag>([&](IPersistPropertyBag* persist) { return persist->Load(bag.Get(), nullptr); })},
  };
  for (const Medium& medium : media) {
    SCOPED_TRACE(medium.what);
    ComPtr<ITestView> view;
    ASSERT_HR(S_OK, CoCreateInstance(CLSID_TestControl, view.Out()));
    ComPtr<IOleObject> object;
    ASSERT_HR(S_OK, view->QueryInterface(IidOf<IOleObject>(), object.OutVoid()));
    // The extent is in hundredths of a millimetre, so this is 42.33 by 21.17 mm.
    SIZEL extent{4233, 2117};
    ASSERT_HR(S_OK, object->SetExtent(DVASPECT_CONTENT, &extent));
    view->put_BackColor(0x00ABCDEF);
    view->put_Caption(Bstr(u"Jerarquía").Get());
    // -300 is 0xFED4 and needs both bytes. A medium that kept only the low byte would give back
    // -44, and one that lost the sign would give 65236.
    view->put_Level(-300);
    ASSERT_HR(S_OK, medium.save(view.Get()));
    ComPtr<IPersistStreamInit> state;
    ASSERT_HR(S_OK, view->QueryInterface(IidOf<IPersistStreamInit>(), state.OutVoid()));
    // Asked through the stream interface whichever medium was used, so all three ways of saving
    // have to clear the same flag.
    EXPECT_HR(S_FALSE, state->IsDirty());

    ComPtr<ITestView> copy;
    ASSERT_HR(S_OK, CoCreateInstance(CLSID_TestControl, copy.Out()));
    ASSERT_HR(S_OK, medium.load(copy.Get()));
    OLE_COLOR colour = 0;
    copy->get_BackColor(&colour);
    EXPECT_EQ(colour, 0x00ABCDEFu);
    Bstr caption;
    copy->get_Caption(caption.Out());
    EXPECT_EQ(std::u16string(caption.Get()), u"Jerarquía");
    SHORT level = 0;
    copy->get_Level(&level);
    EXPECT_EQ(level, -300);
    ComPtr<IOleObject> copy_object;
    ASSERT_HR(S_OK, copy->QueryInterface(IidOf<IOleObject>(), copy_object.OutVoid()));
    SIZEL loaded{};
    copy_object->GetExtent(DVASPECT_CONTENT, &loaded);
    EXPECT_EQ(loaded.cx, 4233);
    EXPECT_EQ(loaded.cy, 2117);
    ComPtr<IPersistStreamInit> copy_state;
    ASSERT_HR(S_OK, copy->QueryInterface(IidOf<IPersistStreamInit>(), copy_state.OutVoid()));
    EXPECT_HR(S_FALSE, copy_state->IsDirty());
  }
  stream.Reset();
  storage.Reset();
  bag.Reset();
}

// The interfaces a container asks a control for besides the ones it activates it through.
TEST_F(ControlTest, AnswersTheContainerInterfaces) {
  ComPtr<ITestView> view;
  ASSERT_HR(S_OK, CoCreateInstance(CLSID_TestControl, view.Out()));
  struct Answered {
    const char* name;
    IID iid;
  };
  const Answered answered[] = {
      {"IDataObject", IidOf<IDataObject>()},
      {"IPersistStorage", IidOf<IPersistStorage>()},
      {"ISpecifyPropertyPages", IidOf<ISpecifyPropertyPages>()},
      {"IProvideClassInfo", IidOf<IProvideClassInfo>()},
      {"IProvideClassInfo2", IidOf<IProvideClassInfo2>()},
      {"IQuickActivate", IidOf<IQuickActivate>()},
      {"IOleInPlaceObjectWindowless", IidOf<IOleInPlaceObjectWindowless>()},
      {"IOleInPlaceObject", IidOf<IOleInPlaceObject>()},
      {"IOleWindow", IidOf<IOleWindow>()},
      {"IPersist", IidOf<IPersist>()},
  };
  for (const Answered& a : answered) {
    ComPtr<IUnknown> answer;
    EXPECT_HR(S_OK, view->QueryInterface(a.iid, answer.OutVoid())) << a.name;
  }

  // The pages the control names, each once, in the order it first names them.
  ComPtr<ISpecifyPropertyPages> pages;
  ASSERT_HR(S_OK, view->QueryInterface(IidOf<ISpecifyPropertyPages>(), pages.OutVoid()));
  CAUUID list{};
  ASSERT_HR(S_OK, pages->GetPages(&list));
  // The page list is copied before it is freed. GetPages allocates the array and the caller must
  // release it with CoTaskMemFree.
  std::vector<CLSID> got(list.pElems, list.pElems + list.cElems);
  CoTaskMemFree(list.pElems);
  EXPECT_EQ(got, (std::vector<CLSID>{CLSID_TestSettingsPage, CLSID_StockColorPage, CLSID_StockFontPage}));
  EXPECT_HR(E_POINTER, pages->GetPages(nullptr));

  // The event interface is known without type information.
  ComPtr<IProvideClassInfo2> info;
  ASSERT_HR(S_OK, view->QueryInterface(IidOf<IProvideClassInfo2>(), info.OutVoid()));
  GUID source{};
  EXPECT_HR(S_OK, info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &source));
  EXPECT_EQ(source, DIID_TestViewEvents);
  // 2 is not a kind of identifier this call knows; GUIDKIND_DEFAULT_SOURCE_DISP_IID is the only
  // one defined.
  EXPECT_HR(E_INVALIDARG, info->GetGUID(2, &source));
  EXPECT_HR(E_POINTER, info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, nullptr));
  // A pointer that is not null and is never followed. It makes the check below meaningful: the
  // call has to write null itself, even when it fails. The result of 1 and the drop target pointer
  // further down serve the same purpose.
  ITypeInfo* type_info = reinterpret_cast<ITypeInfo*>(&source);
  EXPECT_HR(E_NOTIMPL, info->GetClassInfo(&type_info));
  EXPECT_EQ(type_info, nullptr);

  // A windowed control takes no messages through its container and is no drop target here.
  ComPtr<IOleInPlaceObjectWindowless> windowless;
  ASSERT_HR(S_OK, view->QueryInterface(IidOf<IOleInPlaceObjectWindowless>(), windowless.OutVoid()));
  LRESULT result = 1;
  EXPECT_HR(E_NOTIMPL, windowless->OnWindowMessage(WM_LBUTTONDOWN, 0, 0, &result));
  EXPECT_EQ(result, 0);
  IDropTarget* target = reinterpret_cast<IDropTarget*>(&source);
  EXPECT_HR(E_NOTIMPL, windowless->GetDropTarget(&target));
  EXPECT_EQ(target, nullptr);

  // Data-advise sinks hear of changes until they leave; no data formats are rendered.
  ComPtr<IDataObject> data;
  ASSERT_HR(S_OK, view->QueryInterface(IidOf<IDataObject>(), data.OutVoid()));
  ComPtr<CountingAdviseSink> sink;
  ASSERT_HR(S_OK, CountingAdviseSink::Create(&sink));
  FORMATETC format{0, nullptr, DVASPECT_CONTENT, -1, TYMED_NULL};
  DWORD connection = 0;
  ASSERT_HR(S_OK, data->DAdvise(&format, 0, sink.Get(), &connection));
  view->put_Level(3);
  EXPECT_EQ(sink->data_changes, 1);
  EXPECT_HR(S_OK, data->DUnadvise(connection));
  // The same cookie a second time must be refused, which shows that the first call really removed
  // the connection.
  EXPECT_HR(OLE_E_NOCONNECTION, data->DUnadvise(connection));
  view->put_Level(4);
  EXPECT_EQ(sink->data_changes, 1);
  STGMEDIUM medium{};
  EXPECT_HR(E_NOTIMPL, data->GetData(&format, &medium));
}

// A control that takes drops: the windowless in-place object hands out its drop target.
class DropControl final : public ControlBase<DropControl, IDropTarget> {
 public:
  static constexpr CLSID kClassId = MakeGuid("6A0F3E25-7C55-4B8A-9D0E-5F4C3B2A1908");
  static constexpr IID kEventsIid = DIID_TestViewEvents;
  static constexpr DWORD kStreamVersion = kControlStreamVersion;
  // No persisted properties: this class is here only for its drop target, and the drop methods
  // below just accept.
  static std::span<const ControlProperty> Properties() { return {}; }
  void OnDraw(HDC, const RECT&, bool) {}
  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject*, DWORD, POINTL, DWORD*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE DragLeave() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Drop(IDataObject*, DWORD, POINTL, DWORD*) override { return S_OK; }
};

// The counterpart of the E_NOTIMPL answer above: a control that implements IDropTarget gets its
// own interface handed out, with a reference that the ComPtr releases.
TEST_F(ControlTest, WindowlessObjectHandsOutTheControlsDropTarget) {
  ComPtr<DropControl> control;
  ASSERT_HR(S_OK, DropControl::Create(&control));
  ComPtr<IOleInPlaceObjectWindowless> windowless;
  ASSERT_HR(S_OK, control->QueryInterface(IidOf<IOleInPlaceObjectWindowless>(), windowless.OutVoid()));
  ComPtr<IDropTarget> target;
  ASSERT_HR(S_OK, windowless->GetDropTarget(target.Out()));
  // The cast selects the control's IDropTarget part, whose address can differ from that of the
  // whole object.
  EXPECT_EQ(target.Get(), static_cast<IDropTarget*>(control.Get()));
  EXPECT_HR(E_POINTER, windowless->GetDropTarget(nullptr));
}

// A view sink as quick activation hands one over: it counts the view changes it hears.
class CountingViewSink final : public ComObject<CountingViewSink, IAdviseSinkEx> {
 public:
  void STDMETHODCALLTYPE OnDataChange(FORMATETC*, STGMEDIUM*) override {}
  void STDMETHODCALLTYPE OnViewChange(DWORD, LONG) override { ++view_changes; }
  void STDMETHODCALLTYPE OnRename(IMoniker*) override {}
  void STDMETHODCALLTYPE OnSave() override {}
  void STDMETHODCALLTYPE OnClose() override {}
  void STDMETHODCALLTYPE OnViewStatusChange(DWORD) override {}
  // Read directly by the test, which keeps a pointer to the class itself and not just to the sink
  // interface.
  int view_changes = 0;
};

// Quick activation: the event and view sinks are connected, the status answered, the extent
// kept.
TEST_F(ControlTest, QuickActivateConnectsTheEventSinkAndKeepsTheExtent) {
  ComPtr<ITestView> view;
  ASSERT_HR(S_OK, CoCreateInstance(CLSID_TestControl, view.Out()));
  ComPtr<IQuickActivate> quick;
  ASSERT_HR(S_OK, view->QueryInterface(IidOf<IQuickActivate>(), quick.OutVoid()));
  std::vector<LONG> selected;
  ComPtr<IUnknown> events;
  ASSERT_HR(S_OK, MakeTableEventSink(DIID_TestViewEvents,
                                     {{kTestEventSelect,
                                       [&](DISPPARAMS* params) { selected.push_back(params->rgvarg[1].lVal); }}},
                                     events.Out()));
  QACONTAINER container{};
  container.cbSize = sizeof(container);
  container.pUnkEventSink = events.Get();
  ComPtr<CountingViewSink> view_sink;
  ASSERT_HR(S_OK, CountingViewSink::Create(&view_sink));
  container.pAdviseSink = view_sink.Get();
  QACONTROL control{};
  // One byte short, so the call must be refused before it connects anything. Had it connected the
  // event sink, the good call below would add a second connection and Select(9) would be heard as
  // {9, 9}.
  control.cbSize = sizeof(control) - 1;
  EXPECT_HR(E_INVALIDARG, quick->QuickActivate(&container, &control));
  control.cbSize = sizeof(control);
  ASSERT_HR(S_OK, quick->QuickActivate(&container, &control));
  EXPECT_EQ(control.dwMiscStatus, kControlMiscStatus);
  EXPECT_NE(control.dwEventCookie, 0u);
  LONG status = 0;
  view->Select(9, &status);
  EXPECT_EQ(selected, std::vector<LONG>{9});
  view->put_Level(1);
  EXPECT_EQ(view_sink->view_changes, 1);
  // The cookie from quick activation works with the ordinary unadvise call, so it names a normal
  // connection on the event interface.
  EXPECT_HR(S_OK, AtlUnadvise(view.Get(), DIID_TestViewEvents, control.dwEventCookie));

  SIZEL extent{3000, 1500};
  ASSERT_HR(S_OK, quick->SetContentExtent(&extent));
  SIZEL got{};
  ASSERT_HR(S_OK, quick->GetContentExtent(&got));
  EXPECT_EQ(got.cx, 3000);
  ComPtr<IOleObject> object;
  ASSERT_HR(S_OK, view->QueryInterface(IidOf<IOleObject>(), object.OutVoid()));
  // Cleared so the height below can come only from IOleObject, which must report the extent that
  // was set through IQuickActivate.
  got = {};
  object->GetExtent(DVASPECT_CONTENT, &got);
  EXPECT_EQ(got.cy, 1500);
  EXPECT_HR(E_POINTER, quick->GetContentExtent(nullptr));
  ComPtr<IViewObject> draw;
  ASSERT_HR(S_OK, view->QueryInterface(IidOf<IViewObject>(), draw.OutVoid()));
  // A view connection has no cookie; setting a null sink is how it is ended.
  draw->SetAdvise(DVASPECT_CONTENT, 0, nullptr);
}

// A storage without the "Contents" stream, or none at all, is refused.
TEST_F(ControlTest, StorageWithoutContentsIsRefused) {
  ComPtr<IPersistStorage> persist;
  ASSERT_HR(S_OK, CoCreateInstance(CLSID_TestControl, persist.Out()));
  ComPtr<IStorage> empty = MemoryStorage();
  // The exact code matters here: the storage is valid and only the stream is absent, which a
  // container can tell apart from damaged contents.
  EXPECT_HR(STG_E_FILENOTFOUND, persist->Load(empty.Get()));
  EXPECT_HR(E_POINTER, persist->Load(nullptr));
  EXPECT_HR(E_POINTER, persist->Save(nullptr, TRUE));
  EXPECT_HR(E_POINTER, persist->InitNew(nullptr));
}

TEST_F(ControlTest, PropertyBagRoundTripAndMissingValuesKeepDefaults) {
  ComPtr<ITestView> view;
  ASSERT_HR(S_OK, CoCreateInstance(CLSID_TestControl, view.Out()));
  view->put_BackColor(0x000000FF);
  view->put_Caption(Bstr(u"Árbol").Get());
  ComPtr<IPersistPropertyBag> persist;
  ASSERT_HR(S_OK, view->QueryInterface(IidOf<IPersistPropertyBag>(), persist.OutVoid()));
  ComPtr<MapPropertyBag> bag;
  ASSERT_HR(S_OK, MapPropertyBag::Create(&bag));
  ASSERT_HR(S_OK, persist->Save(bag.Get(), TRUE, TRUE));
  // The extent is kept beside the mapped properties, under _cx and _cy.
  for (const char16_t* name : {u"_cx", u"_cy", u"BackColor", u"Caption", u"ShowGrid", u"Level", u"Zoom", u"Font"}) {
    EXPECT_TRUE(bag->values.count(name)) << std::string(name, name + std::char_traits<char16_t>::length(name));
  }
  // Removing one value stands for a bag that was written without it. The load must still succeed
  // and leave the zoom at its default of 1.0.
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

  // An empty text of a property kept when empty leaves the control's text as it is.
  bag->values[u"Caption"] = Variant(u"");
  // Set to a text that is not in the bag, so that keeping it can be told apart from loading the
  // earlier caption again.
  copy->put_Caption(Bstr(u"Antes").Get());
  ASSERT_HR(S_OK, copy_persist->Load(bag.Get(), nullptr));
  copy->get_Caption(caption.Out());
  EXPECT_EQ(std::u16string(caption.Get()), u"Antes");
}

// Two sinks listen to one control. The test checks the order they are called in, that they share
// the by-reference status argument, and that freezing nests.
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
                                          // The status is passed by reference, so a handler can
                                          // write an answer through it. The type is asserted
                                          // before the pointer is used.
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
    // The block ends the test's own reference to the sink. From then on only the connection keeps
    // it alive, until the cookie is given back.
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
  // Sinks are called in the order they connected. The 7 written by the first is read by the second
  // and then comes back to the caller of Select.
  EXPECT_EQ(heard, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(last_id, 42);
  EXPECT_EQ(seen_status, 7);
  EXPECT_EQ(status, 7);

  ComPtr<IOleControl> control;
  ASSERT_HR(S_OK, view->QueryInterface(IidOf<IOleControl>(), control.OutVoid()));
  heard.clear();
  // Freezing counts. Two freezes make 2, one thaw leaves 1 and the control still silent, and the
  // second thaw brings it to 0.
  control->FreezeEvents(TRUE);
  control->FreezeEvents(TRUE);
  view->Select(1, &status);
  control->FreezeEvents(FALSE);
  view->Select(1, &status);
  EXPECT_TRUE(heard.empty()) << "events fired while frozen";
  control->FreezeEvents(FALSE);
  view->Select(1, &status);
  // One entry for each sink. Events raised while frozen are dropped, not kept for later; had the
  // two earlier calls been replayed, there would be six.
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
  // Set after the control has been created, so the control must give the new value and not one it
  // took at activation.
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
  // Made to match the screen and not the memory DC, which starts with a one-pixel monochrome
  // bitmap and would give a monochrome copy.
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 40, 40);
  HGDIOBJ old = SelectObject(dc, bitmap);
  RECTL bounds{0, 0, 40, 40};
  // Both aspects draw on the same bitmap, with content first, so the black corner expected in the
  // second pass cannot already be there in the first. The centre stays red in both.
  for (DWORD aspect : {DVASPECT_CONTENT, DVASPECT_DOCPRINT}) {
    SCOPED_TRACE(aspect);
    ASSERT_HR(S_OK, draw->Draw(aspect, -1, nullptr, nullptr, nullptr, dc, &bounds, nullptr, nullptr, 0));
    EXPECT_EQ(GetPixel(dc, 20, 20), RGB(0xFF, 0, 0));
    EXPECT_EQ(GetPixel(dc, 0, 0), aspect == DVASPECT_DOCPRINT ? RGB(0, 0, 0) : RGB(0xFF, 0, 0));
  }
  EXPECT_HR(DV_E_DVASPECT, draw->Draw(DVASPECT_ICON, -1, nullptr, nullptr, nullptr, dc, &bounds, nullptr, nullptr, 0));
  // The old bitmap goes back first, because a bitmap cannot be deleted while it is selected into a
  // DC.
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);

  // The window draws through the same OnDraw; a property put repaints it.
  view->put_Caption(Bstr(u"Vista").Get());
  // Paints at once if the put has marked the window for repainting, so the pixel is not read from
  // an older picture.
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
  // One sink is connected by two routes, and its counters keep them apart: Advise on the object
  // leads to data changes, SetAdvise on the view object to view changes.
  ASSERT_HR(S_OK, object->Advise(sink.Get(), &connection));
  ComPtr<IViewObject> draw;
  ASSERT_HR(S_OK, view->QueryInterface(IidOf<IViewObject>(), draw.OutVoid()));
  ASSERT_HR(S_OK, draw->SetAdvise(DVASPECT_CONTENT, 0, sink.Get()));
  ComPtr<IPersistStreamInit> persist;
  ASSERT_HR(S_OK, view->QueryInterface(IidOf<IPersistStreamInit>(), persist.OutVoid()));
  // Brings the control to a known unchanged state, so the flag seen later comes from the put
  // alone.
  persist->InitNew();
  EXPECT_HR(S_FALSE, persist->IsDirty());

  view->put_BackColor(0x00ABCDEF);
  EXPECT_HR(S_OK, persist->IsDirty());
  EXPECT_EQ(sink->data_changes, 1);
  EXPECT_EQ(sink->view_changes, 1);
  EXPECT_HR(S_OK, object->Unadvise(connection));
  EXPECT_HR(OLE_E_NOCONNECTION, object->Unadvise(connection));
  view->put_BackColor(0);
  // The count stays at 1 after the second put because the object connection is gone.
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
