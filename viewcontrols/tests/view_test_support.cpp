/*
 * Builds the fixture, fake objects and test-only view class with which view control tests run real
 * COM controls in a window. The fixture registers the libraries, then creates controls either bare
 * or hosted in a site, and at teardown closes the sites before destroying the windows. Tests steer
 * the grid view through process-wide slots reached by reference: they fill a slot, the view's
 * arrangement or construction reads it, and counters and logs come back the same way. Because
 * those slots outlive a test, setup and teardown reset them. A separate table maps class
 * identifiers to maker functions, which tests can swap after the classes are registered.
 */
#include "viewcontrols/tests/view_test_support.h"

#include <fstream>

#include "interfaces/zcontrol/zapply_dialog.h"
#include "interfaces/zcontrol/zdialog.h"
#include "interfaces/zcontrol/zformat_dialog.h"
#include "interfaces/zcontrol/zobjects_dialog.h"
#include "interfaces/zcontrol/zorder_dialog.h"
#include "interfaces/zcontrol/zproperty_sheet.h"
#include "interfaces/zcontrol/zsearch_dialog.h"
#include "interfaces/zimport/zexternal_import.h"
#include "interfaces/zimport/ztransfer.h"
#include "interfaces/zxmldgm/zxmldgm.h"
#include "platform/com/class_table.h"
#include "platform/registry/registry.h"
#include "viewcontrols/src/view_control.h"

namespace zctldgm_test {

using zelvo::zctldgm::BaseViewHandlers;
using zelvo::zctldgm::CZDiagramView;
using zelvo::zctldgm::CZViewControl;
using zelvo::zctldgm::ViewHandlers;

ComPtr<IZDiagram> LoadXmlDiagram(const std::string& path, const std::string& text) {
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before Load opens it by the same path.
  std::ofstream(path, std::ios::trunc) << text;
  ComPtr<IZXMLDGM> xml;
  EXPECT_HR(S_OK, CoCreateInstance(CLSID_ZXMLDGM, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZXMLDGM>(), xml.OutVoid()));
  ComPtr<IDispatch> loaded;
  if (xml) {
    EXPECT_HR(S_OK, xml->Load(Bstr(Utf8ToUtf16(path)).Get(), loaded.Out()));
  }
  ComPtr<IZDiagram> diagram;
  if (loaded) {
    // A failure at any stage leaves the next pointer null, so the remaining steps are skipped and
    // the caller gets null along with the recorded test failure.
    EXPECT_HR(S_OK, loaded->QueryInterface(IidOf<IZDiagram>(), diagram.OutVoid()));
  }
  return diagram;
}

HWND MakeHostWindow(int width, int height) {
  // A window class name can be registered once per process and module, so the static initializer
  // runs the registration on the first call and later calls reuse its result.
  static const bool registered = [] {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = DefWindowProcW;
    window_class.lpszClassName = u"ViewTestHost";
    return RegisterClassExW(&window_class) != 0;
  }();
  EXPECT_TRUE(registered);
  return CreateWindowExW(0, u"ViewTestHost", u"Host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, width, height,
                         nullptr, nullptr, nullptr, nullptr);
}

namespace {

// Records every event with the status it arrived with; react may change the status.
class RecordingSink final : public ComObject<RecordingSink, IDispatch> {
 public:
  RecordingSink(std::vector<FiredEvent>* events, std::function<void(DISPID, LONG*)> react)
      : events_(events), react_(std::move(react)) {}
  // Answers for the event interface's own identifier, under which a connection point asks for its
  // sink. A dispinterface has the vtable of IDispatch, so the same pointer serves, with a
  // reference added for the caller.
  HRESULT QueryInterfaceExtra(REFIID riid, void** out) {
    if (riid != DIID__IZViewDiagramEvents) return E_NOINTERFACE;
    *out = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    // The status is the first argument: the last in the reversed array.
    LONG* status = nullptr;
    std::string mime;
    if (params && params->cArgs > 0) {
      VARIANT& first = params->rgvarg[params->cArgs - 1];
      if (first.vt == (VT_BYREF | VT_I4)) status = first.plVal;
      // Arguments arrive last to first, so with four of them index 3 holds the first, the status,
      // and index 1 the third, the MIME text. Event 3 with another argument count or type is still
      // recorded, with an empty text.
      if (id == 3 && params->cArgs == 4 && params->rgvarg[1].vt == VT_BSTR) mime = Utf8(params->rgvarg[1].bstrVal);
    }
    // Recorded before react runs, so the log keeps the status as it arrived even when react
    // overwrites it. An event without a status by reference is logged with 0.
    events_->push_back(FiredEvent{id, status ? *status : 0, mime});
    // The callback writes straight through the caller's pointer, which is how a test's answer gets
    // back to the control. Events that carry no status never reach it.
    if (react_ && status) react_(id, status);
    return S_OK;
  }

 private:
  std::vector<FiredEvent>* events_;
  std::function<void(DISPID, LONG*)> react_;
};

}  // namespace

// The sink gets the address of this object's events vector, so the log must stay at one address
// while it is advised. The local sink pointer ends with the constructor; from then on the
// connection point's reference keeps the sink alive.
EventLog::EventLog(IUnknown* control, std::function<void(DISPID, LONG*)> react) {
  ComPtr<IConnectionPointContainer> container;
  EXPECT_HR(S_OK, control->QueryInterface(IidOf<IConnectionPointContainer>(), container.OutVoid()));
  if (!container) return;
  EXPECT_HR(S_OK, container->FindConnectionPoint(DIID__IZViewDiagramEvents, point_.Out()));
  ComPtr<RecordingSink> sink;
  EXPECT_HR(S_OK, RecordingSink::Create(&sink, &events, std::move(react)));
  if (point_ && sink) {
    EXPECT_HR(S_OK, point_->Advise(static_cast<IDispatch*>(sink.Get()), &cookie_));
  }
}

EventLog::~EventLog() {
  // Ends the connection before the events vector is destroyed, since the sink writes to it by raw
  // pointer. A zero cookie means that Advise made no connection.
  if (point_ && cookie_) point_->Unadvise(cookie_);
}

int EventLog::Count(DISPID id) const {
  int n = 0;
  // The comparison adds 1 for a match and 0 otherwise.
  for (const FiredEvent& event : events) n += event.id == id;
  return n;
}

void ViewTest::SetUp() {
  CoInitialize(nullptr);
  for (const char* library : {ZERROR_PATH, ZCOMMON_PATH, ZXMLDGM_PATH, ZGRAPHIC_PATH, ZCTLDGM_PATH}) {
    // A failed registration ends SetUp at once, and the framework then skips the test body but
    // still runs TearDown.
    ASSERT_HR(S_OK, sandbox_.RegisterLibrary(library)) << library;
  }
  RegisterTestGridView();
  // The test view's registered text names its settings key.
  RegSetString(HKEY_CLASSES_ROOT, (u"CLSID\\" + zelvo::testing::GuidText(CLSID_TestGridView)).c_str(), nullptr,
               u"Test Grid View");
  FixedArrangement().clear();
  // Replacing the whole log also puts its state back to supported and enabled, so a test that
  // changed the answer does not affect the next one.
  TestCommands() = CommandLog{};
}

void ViewTest::TearDown() {
  // Controls are closed while their host windows still exist, and the references are dropped
  // before the windows go.
  for (ComPtr<ControlSite>& site : sites_) site->Close();
  sites_.clear();
  for (HWND host : hosts_) DestroyWindow(host);
  hosts_.clear();
  // Delivers messages still queued after the windows are gone, so that they are not left for the
  // next test on this thread.
  PumpUntilIdle();
  FixedArrangement().clear();
  // The slots that hold COM pointers, this one and the arrangement, must be emptied before
  // CoUninitialize, because releasing an object after its library is unloaded would call into
  // missing code.
  DiagramAtConstruction() = nullptr;
  ExpanderOnFirst() = false;
  ArrangementResult() = S_OK;
  Arrangements() = 0;
  DiagramSizeOverride().reset();
  // Drops the thread's error object, which would otherwise stay visible to the next test and hold
  // a reference past CoUninitialize.
  SetErrorInfo(0, nullptr);
  CoUninitialize();
}

ComPtr<IZViewDiagram> ViewTest::Create(const CLSID& clsid) {
  ComPtr<IZViewDiagram> view;
  EXPECT_HR(S_OK, CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZViewDiagram>(), view.OutVoid()));
  return view;
}

ComPtr<IZViewDiagram> ViewTest::Host(const CLSID& clsid, RECT place) {
  HWND host = MakeHostWindow();
  // Stored before the site is created, so that TearDown destroys the window even if hosting fails.
  hosts_.push_back(host);
  ComPtr<ControlSite> site;
  EXPECT_HR(S_OK, ControlSite::Create(clsid, host, place, &site));
  ComPtr<IZViewDiagram> view;
  if (!site) return view;
  site->Control()->QueryInterface(IidOf<IZViewDiagram>(), view.OutVoid());
  // The fixture keeps the site alive; the returned view pointer alone would not keep the control
  // hosted.
  sites_.push_back(site);
  return view;
}

// This and the accessors below return function-local statics: built on first use, shared by the
// whole process, and open to assignment through the reference.
std::vector<ComPtr<FakeDgmObject>>& FixedArrangement() {
  static std::vector<ComPtr<FakeDgmObject>> objects;
  return objects;
}

HRESULT& ArrangementResult() {
  static HRESULT result = S_OK;
  return result;
}

int& Arrangements() {
  static int count = 0;
  return count;
}

std::optional<SIZE>& DiagramSizeOverride() {
  static std::optional<SIZE> size;
  return size;
}

bool& ExpanderOnFirst() {
  static bool on = false;
  return on;
}

ComPtr<IZDiagram>& DiagramAtConstruction() {
  static ComPtr<IZDiagram> diagram;
  return diagram;
}

CommandLog& TestCommands() {
  static CommandLog log;
  return log;
}

namespace {

constexpr LONG kBoxFlags = 0x2 | 0x8 | 0x200 | 0x4000 | 0x2000 | 0x2000000;

// Places the fixed objects in a grid of four columns, each box inset in its cell.
HRESULT ArrangeGrid(CZDiagramView& view, HDC dc) {
  // Counted before the forced result is looked at, so runs that a test makes fail are included.
  ++Arrangements();
  if (FAILED(ArrangementResult())) return ArrangementResult();
  // The frame is asked for two interfaces: one makes graphic objects, the other holds those shown.
  // A created object becomes part of the arrangement when it is added to the second.
  ComPtr<IZGraphicFactory> factory;
  HRESULT hr = view.frame()->QueryInterface(IidOf<IZGraphicFactory>(), factory.OutVoid());
  if (FAILED(hr)) return hr;
  ComPtr<IZGraphicObjects> objects;
  hr = view.frame()->QueryInterface(IidOf<IZGraphicObjects>(), objects.OutVoid());
  if (FAILED(hr)) return hr;
  const auto& fixed = FixedArrangement();
  for (size_t i = 0; i < fixed.size(); ++i) {
    const LONG column = static_cast<LONG>(i % 4), row = static_cast<LONG>(i / 4);
    // Each box is inset by 10 on all sides of its 100 by 60 cell. Object 5 is at column 1, row 1,
    // which gives left 110, top 70, right 190 and bottom 110.
    RECT box{column * kCellWidth + 10, row * kCellHeight + 10, column * kCellWidth + kCellWidth - 10,
             row * kCellHeight + kCellHeight - 10};
    ComPtr<IZGraphicObject> created;
    hr = factory->CreateObject(dc, 1, &box, fixed[i].Get(), VARIANT_FALSE, kBoxFlags, created.Out());
    if (FAILED(hr)) return hr;
    if (i == 0 && ExpanderOnFirst()) {
      // The first box spans 10 to 90 across and 10 to 50 down, so the expander is centred at (50,
      // 55), in the gap between the box and the cell's lower edge at 60.
      POINT centre{(box.left + box.right) / 2, box.bottom + 5};
      ComPtr<IZGraphicObject> expander;
      hr = factory->CreateExpander(&centre, created.Get(), fixed[i].Get(), 0x40000000, expander.Out());
      if (FAILED(hr)) return hr;
      ComPtr<IZGraphicLink> link;
      hr = created->QueryInterface(IidOf<IZGraphicLink>(), link.OutVoid());
      if (FAILED(hr)) return hr;
      link->putref_Link(expander.Get());
    }
    hr = objects->Add(created.Get());
    if (FAILED(hr)) return hr;
  }
  // Rounds up to whole rows: 4 objects give 7 / 4 = 1 row, 5 give 8 / 4 = 2, and an empty
  // arrangement gives 3 / 4 = 0.
  const LONG rows = static_cast<LONG>((fixed.size() + 3) / 4);
  ComPtr<IZGrid> grid;
  ComPtr<IZCellSize> cells;
  // The cell size is passed on where the frame offers a grid; without one the arrangement still
  // succeeds.
  if (SUCCEEDED(view.frame()->QueryInterface(IidOf<IZGrid>(), grid.OutVoid())) &&
      SUCCEEDED(grid->QueryInterface(IidOf<IZCellSize>(), cells.OutVoid()))) {
    SIZE cell{kCellWidth, kCellHeight};
    cells->put_CellSize(&cell);
  }
  // Without an override, five objects report 400 by 120: the width is that of four columns even
  // when fewer are filled.
  const SIZE size = DiagramSizeOverride().value_or(SIZE{4 * kCellWidth, rows * kCellHeight});
  view.SetDiagramSize(size.cx, size.cy);
  return S_OK;
}

// Compile-time description of the test view: the control template takes the identifiers, handler
// table and command functions from here, so they are static and get the view as an argument.
struct TestGridTraits {
  static constexpr CLSID kClassId = CLSID_TestGridView;
  static constexpr CLSID kFrameClassId = CLSID_ZFrameList;
  static constexpr bool kObjectPage = true;
  static constexpr DWORD kHelpContext = 4242;
  static const ViewHandlers& Handlers() {
    static const ViewHandlers handlers = [] {
      // Starts from a copy of the base handlers, so whatever is not replaced below keeps the
      // ordinary behaviour.
      ViewHandlers h = BaseViewHandlers();
      h.arrange_objects = &ArrangeGrid;
      h.on_vscroll = [](CZDiagramView& view, UINT message, WPARAM wparam, LPARAM lparam, BOOL& handled) -> LRESULT {
        // For a thumb drag the high word of wparam carries the position, in 16 bits. Other scroll
        // requests are not logged, but all of them go on to the normal handler, so the view still
        // scrolls.
        if (LOWORD(wparam) == SB_THUMBTRACK) TestCommands().scrolls.push_back(HIWORD(wparam));
        return CZDiagramView::OnScroll(view, message, wparam, lparam, handled);
      };
      h.insert_target_mode = 3;
      h.new_object_target_mode = 3;
      return h;
    }();
    return handlers;
  }
  static HRESULT Construct(CZDiagramView& view) {
    // Moving the pointer out of the slot makes the diagram serve one view, while the local
    // reference keeps it alive during the call. A failure to attach it becomes the result of
    // construction.
    ComPtr<IZDiagram> diagram = std::move(DiagramAtConstruction());
    return diagram ? view.putref_Diagram(diagram.Get()) : S_OK;
  }
  static HRESULT UpdateCommand(CZDiagramView&, ZViewCommand command, LONG* state) {
    // Checked before logging, so a request with a null pointer leaves no trace in the asked list.
    if (!state) return E_POINTER;
    TestCommands().asked.push_back(command);
    *state = TestCommands().state;
    return S_OK;
  }
  static HRESULT Command(CZDiagramView&, ZViewCommand command) {
    TestCommands().run.push_back(command);
    return S_OK;
  }
};

HRESULT CreateTestGridView(IUnknown* outer, REFIID riid, void** out) {
  return CZViewControl<TestGridTraits>::CreateInstance(outer, riid, out);
}

constexpr ClassEntry kTestClasses[] = {
    {.clsid = &CLSID_TestGridView, .description = u"Test Grid View", .create = &CreateTestGridView},
};

// A diagram of the plain kind: no lock, no events, no class of its own.
class FakeDiagram final : public ComObject<FakeDiagram, IZDiagram, IZDiagramLayout> {
 public:
  // The vertical grid is the one layout flag that a test can choose; the other getters answer
  // false and the setters refuse.
  explicit FakeDiagram(bool vertical_grid) : vertical_grid_(vertical_grid) {}
  HRESULT STDMETHODCALLTYPE get_ShowGrid(VARIANT_BOOL* value) override { return Flag(false, value); }
  HRESULT STDMETHODCALLTYPE put_ShowGrid(VARIANT_BOOL) override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE get_HorizontalGrid(VARIANT_BOOL* value) override { return Flag(false, value); }
  HRESULT STDMETHODCALLTYPE put_HorizontalGrid(VARIANT_BOOL) override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE get_VerticalGrid(VARIANT_BOOL* value) override { return Flag(vertical_grid_, value); }
  HRESULT STDMETHODCALLTYPE put_VerticalGrid(VARIANT_BOOL) override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE get_FillFirstColumn(VARIANT_BOOL* value) override { return Flag(false, value); }
  HRESULT STDMETHODCALLTYPE put_FillFirstColumn(VARIANT_BOOL) override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE get_FillFirstRow(VARIANT_BOOL* value) override { return Flag(false, value); }
  HRESULT STDMETHODCALLTYPE put_FillFirstRow(VARIANT_BOOL) override { return E_UNEXPECTED; }

  HRESULT STDMETHODCALLTYPE get__Default(BSTR* value) override { return get_Name(value); }
  HRESULT STDMETHODCALLTYPE get_Workspace(IZWorkspace** value) override {
    *value = nullptr;
    // S_FALSE counts as success for SUCCEEDED, so callers have to test the pointer as well as the
    // result.
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE putref_Workspace(IZWorkspace*) override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE get_Open(BSTR* value) override {
    *value = SysAllocString(u"Test");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Name(BSTR* value) override {
    *value = SysAllocString(u"Test");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_State(BSTR* value) override {
    *value = nullptr;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE get_Root(IZDgmObject** value) override {
    *value = nullptr;
    if (FixedArrangement().empty()) return S_FALSE;
    // The root is looked up at the time of the call, so it follows later changes to the
    // arrangement. QueryInterface gives the caller a reference of its own.
    return FixedArrangement()[0]->QueryInterface(IidOf<IZDgmObject>(), reinterpret_cast<void**>(value));
  }
  HRESULT STDMETHODCALLTYPE CreateFromObject(IZObject*, IZObjects*, IZQLItem*) override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE ReLoad() override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE Clone(IZDiagram**) override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE Close() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Flush() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Abort() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE DiagramLock(LONG, LONG* token, LONG* timeout) override {
    *token = 0;
    *timeout = 0;
    // The lock is refused, yet both outputs are zeroed first, so a caller that reads them finds
    // defined values.
    return E_FAIL;
  }
  HRESULT STDMETHODCALLTYPE DiagramUnlock(LONG) override { return E_FAIL; }

 private:
  static HRESULT Flag(bool on, VARIANT_BOOL* value) {
    *value = on ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  bool vertical_grid_;
};

}  // namespace

namespace {

struct StandIn {
  const CLSID* clsid;
  StandInMaker maker;
};
// The position of an entry is its identity: CreateStandIn<3> reads entry 3. Adding or moving a row
// here means making the same change to the index in kStandInClasses.
StandIn g_stand_ins[] = {{&CLSID_ZImport, nullptr},
                         {&CLSID_ZExport, nullptr},
                         {&CLSID_ZImportFiles, nullptr},
                         {&CLSID_ZOrderDialog, nullptr},
                         {&CLSID_ZErrorDialog, nullptr},
                         {&CLSID_ZObjectsDialog, nullptr},
                         {&CLSID_ZApplyDialog, nullptr},
                         {&CLSID_ZFormatDialog, nullptr},
                         {&CLSID_ZSearchDialog, nullptr},
                         {&CLSID_ZPropertySheet, nullptr}};

// A creator is not told which class was asked for, so the template index gives each class its own
// function, bound to one table entry.
template <size_t kIndex>
HRESULT CreateStandIn(IUnknown* outer, REFIID riid, void** out) {
  *out = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  // Read on each creation rather than at registration, so a maker installed or removed later takes
  // effect at once. With a null maker the class answers as if it were not registered.
  StandInMaker maker = g_stand_ins[kIndex].maker;
  return maker ? maker(riid, out) : REGDB_E_CLASSNOTREG;
}

constexpr ClassEntry kStandInClasses[] = {
    {.clsid = &CLSID_ZImport, .description = u"Stand-in import manager", .create = &CreateStandIn<0>},
    {.clsid = &CLSID_ZExport, .description = u"Stand-in export manager", .create = &CreateStandIn<1>},
    {.clsid = &CLSID_ZImportFiles, .description = u"Stand-in files plug-in", .create = &CreateStandIn<2>},
    {.clsid = &CLSID_ZOrderDialog, .description = u"Stand-in order dialog", .create = &CreateStandIn<3>},
    {.clsid = &CLSID_ZErrorDialog, .description = u"Stand-in error dialog", .create = &CreateStandIn<4>},
    {.clsid = &CLSID_ZObjectsDialog, .description = u"Stand-in objects dialog", .create = &CreateStandIn<5>},
    {.clsid = &CLSID_ZApplyDialog, .description = u"Stand-in apply dialog", .create = &CreateStandIn<6>},
    {.clsid = &CLSID_ZFormatDialog, .description = u"Stand-in format dialog", .create = &CreateStandIn<7>},
    {.clsid = &CLSID_ZSearchDialog, .description = u"Stand-in search dialog", .create = &CreateStandIn<8>},
    {.clsid = &CLSID_ZPropertySheet, .description = u"Stand-in property sheet", .create = &CreateStandIn<9>},
};

}  // namespace

void SetStandIn(const CLSID& clsid, StandInMaker maker) {
  // The first call registers all ten classes, whichever one it names and even if the maker is
  // null; later calls just replace a pointer in the table.
  static const bool registered = [] {
    RegisterBuiltinClasses(kStandInClasses);
    return true;
  }();
  (void)registered;
  for (StandIn& stand_in : g_stand_ins) {
    // Compares the identifiers by value, so the caller may pass a copy of the constant.
    if (*stand_in.clsid == clsid) {
      stand_in.maker = maker;
      return;
    }
  }
  // Reached when no entry matches. It records a non-fatal failure, so the test goes on without the
  // maker installed.
  ADD_FAILURE() << "no stand-in class for " << Utf16ToUtf8(zelvo::testing::GuidText(clsid));
}

void RegisterTestGridView() {
  // SetUp calls this for every test, while the class table needs the entry once; the static makes
  // repeated calls do nothing.
  static const bool registered = [] {
    RegisterBuiltinClasses(kTestClasses);
    return true;
  }();
  (void)registered;
}

ComPtr<IZDiagram> MakeFakeDiagram(bool vertical_grid) {
  ComPtr<FakeDiagram> diagram;
  EXPECT_HR(S_OK, FakeDiagram::Create(&diagram, vertical_grid));
  return ComPtr<IZDiagram>(diagram.Get());
}

}  // namespace zctldgm_test
