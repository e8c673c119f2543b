// The folder and search views: rows under their column headings and icon grids, over live
// diagrams of the stand-in server and small XML diagrams; sorting by a heading click and
// re-arranging after a column is resized; drops of files through a stand-in import manager and
// files plug-in, of objects from another view (links with Alt) and within one view (reordering on
// a drop mark); the search view's refusals; going one folder up and the order dialog.
#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/shared/zpersist.h"
#include "common/shared/zshared.h"
#include "frames/tests/standin_support.h"
#include "interfaces/zcommon/zobjects.h"
#include "interfaces/zcontrol/zorder_dialog.h"
#include "interfaces/zdiagram/zdiagram_classes.h"
#include "interfaces/zimport/zexternal_import.h"
#include "interfaces/zimport/ztransfer.h"
#include "platform/sys/heap.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/drag_drop.h"
#include "platform/ui/header_control.h"
#include "viewcontrols/src/diagram_view.h"
#include "viewcontrols/tests/view_test_support.h"

namespace zctldgm_test {
namespace {

using zelvo::kbserver::SampleId;
using zelvo::ui::testing::PumpDialogUntilIdle;
using zelvo::zctldgm::CZDiagramView;

HWND WindowOf(IUnknown* view) {
  ComPtr<IOleWindow> window;
  HWND handle = nullptr;
  if (SUCCEEDED(view->QueryInterface(IidOf<IOleWindow>(), window.OutVoid()))) window->GetWindow(&handle);
  return handle;
}

template <class I>
ComPtr<I> As(IUnknown* object) {
  ComPtr<I> answer;
  EXPECT_HR(S_OK, object->QueryInterface(IidOf<I>(), answer.OutVoid()));
  return answer;
}

/// The view base of a control the library made (the tests compile the same classes).
CZDiagramView* BaseOf(IZViewDiagram* view) { return static_cast<CZDiagramView*>(view); }

/// The view's column header window, or null.
HWND HeaderOf(IZViewDiagram* view) {
  for (HWND child = GetWindow(WindowOf(view), GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    char16_t name[64] = {};
    GetClassNameW(child, name, 64);
    if (std::u16string(name) == WC_HEADERW) return child;
  }
  return nullptr;
}

struct Heading {
  std::string caption;
  int width;
  LPARAM key;
  bool operator==(const Heading&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Heading& h) {
  return out << h.caption << "/" << h.width << "/" << h.key;
}

std::vector<Heading> HeadingsOf(HWND header) {
  std::vector<Heading> headings;
  const auto count = static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    char16_t text[256] = {};
    HDITEMW item{};
    item.mask = HDI_TEXT | HDI_WIDTH | HDI_LPARAM;
    item.pszText = text;
    item.cchTextMax = 256;
    SendMessageW(header, HDM_GETITEM, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    headings.push_back({Utf16ToUtf8(text), item.cxy, item.lParam});
  }
  return headings;
}

/// One graphic object of the view's frame: the text of its diagram object (empty for a text
/// cell), its rectangle and its flags.
struct Placed {
  std::string text;
  RECT rect;
  LONG flags;
  ComPtr<IZDgmObject> object;
};

std::vector<Placed> PlacedIn(IZViewDiagram* view) {
  std::vector<Placed> placed;
  ComPtr<IZGraphicObjects> objects;
  EXPECT_HR(S_OK, view->GetFrame(IidOf<IZGraphicObjects>(), objects.OutVoid()));
  LONG count = 0;
  if (objects) objects->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IZGraphicObject> object;
    if (objects->Item(i, object.Out()) != S_OK) continue;
    Placed p{};
    object->GetRect(&p.rect);
    object->get_Flags(&p.flags);
    if (object->get_DgmObject(p.object.Out()) == S_OK && p.object) {
      Bstr text;
      p.object->get_Text(text.Out());
      p.text = Utf8(text.Get());
    }
    placed.push_back(std::move(p));
  }
  return placed;
}

/// The placed objects that show diagram objects (a row's first cell, or an icon), in order.
std::vector<Placed> NodesIn(IZViewDiagram* view) {
  std::vector<Placed> nodes;
  for (Placed& p : PlacedIn(view))
    if (p.object) nodes.push_back(std::move(p));
  return nodes;
}

std::vector<std::string> RowNames(IZViewDiagram* view) {
  std::vector<std::string> names;
  for (const Placed& p : NodesIn(view)) names.push_back(p.text);
  return names;
}

/// Whether the view painted text (dark pixels) in the band from x0 to x1 at the middle of the
/// row rectangle.
bool InkIn(IZViewDiagram* view, LONG x0, LONG x1, const RECT& row) {
  HWND window = WindowOf(view);
  for (LONG y = row.top + 2; y < row.bottom - 2; ++y) {
    for (LONG x = x0; x < x1; ++x) {
      const COLORREF pixel = GetWindowPixel(window, x, y);
      if (pixel != CLR_INVALID && GetRValue(pixel) < 128 && GetGValue(pixel) < 128 && GetBValue(pixel) < 128) return true;
    }
  }
  return false;
}

/// The state the view reports for command (-1 when it fails).
LONG StateOf(IZViewDiagram* view, ZViewCommand command) {
  ComPtr<IZViewCommand> commands;
  LONG state = -1;
  if (FAILED(view->QueryInterface(IidOf<IZViewCommand>(), commands.OutVoid())) ||
      FAILED(commands->UpdateCommand(command, &state)))
    return -1;
  return state;
}

POINT Middle(const RECT& r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

SIZE CellSize(IZViewDiagram* view) {
  ComPtr<IZGrid> grid;
  EXPECT_HR(S_OK, view->GetFrame(IidOf<IZGrid>(), grid.OutVoid()));
  ComPtr<IZCellSize> cells;
  if (grid) {
    EXPECT_HR(S_OK, grid->QueryInterface(IidOf<IZCellSize>(), cells.OutVoid()));
  }
  SIZE cell{};
  if (cells) cells->get_CellSize(&cell);
  return cell;
}

SIZE DiagramSize(IZViewDiagram* view) {
  SIZE size{};
  view->get_DiagramWidth(&size.cx);
  view->get_DiagramHeight(&size.cy);
  return size;
}

/// The drop marks of the view's frame: the points of a scan over its client area that hit
/// one, as the marks' flags.
std::set<LONG> DropMarkFlags(IZViewDiagram* view) {
  std::set<LONG> flags;
  ComPtr<IZFrame> frame;
  EXPECT_HR(S_OK, view->GetFrame(IidOf<IZFrame>(), frame.OutVoid()));
  RECT client{};
  GetClientRect(WindowOf(view), &client);
  for (LONG y = 0; frame && y < client.bottom; y += 2) {
    for (LONG x = 0; x < client.right; x += 4) {
      POINT at{x, y};
      ComPtr<IZGraphicObject> mark;
      if (frame->HitTest(ZLAYER_DROPMARKS, &at, 0x10, mark.Out()) != S_OK || !mark) continue;
      LONG f = 0;
      mark->get_Flags(&f);
      flags.insert(f);
    }
  }
  return flags;
}

// ---- Stand-ins of the import manager, the files plug-in and the dialogs.

/// What the stand-ins were told.
struct StandInLog {
  std::vector<std::u16string> imported;  // the paths ImportFrom was given
  bool shown = false;                    // SetShowWindow(VARIANT_TRUE) was called
  ZID parent{};                          // the manager's parent's identifier
  int stop_after = 0;                    // clears the continue flag after this many paths (0: never)
  int fail_at = 0;                       // fails the import of path number fail_at (1-based; 0: never)
  std::vector<HRESULT> errors_shown;     // the codes the error dialog showed
  int orders_shown = 0;                  // the order dialog's Show calls
  ComPtr<IZDiagram> order_diagram;       // what the order dialog was given
  LONG_PTR order_parent = 0;
};
StandInLog& Log() {
  static StandInLog log;
  return log;
}

class FakeImportManager final : public ComObject<FakeImportManager, IZTransfer, IZTransferManager> {
 public:
  // IZTransfer
  HRESULT STDMETHODCALLTYPE GetWorkspace(IZWorkspace** value) override { return workspace_.CopyTo(value); }
  HRESULT STDMETHODCALLTYPE SetWorkspace(IZWorkspace* value) override {
    workspace_ = ComPtr<IZWorkspace>(value);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetParent(IZObject** value) override { return parent_.CopyTo(value); }
  HRESULT STDMETHODCALLTYPE SetParent(IZObject* value) override {
    parent_ = ComPtr<IZObject>(value);
    if (value) value->GetId(ZMASK_ID, &Log().parent);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetFlushSkip(SHORT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetFlushSkip(SHORT) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetLogFileName(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetLogFileName(BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetShowWindow(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetShowWindow(VARIANT_BOOL value) override {
    Log().shown = value == VARIANT_TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCount(LONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDescription(LONG, BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Transfer(LONG, LONG_PTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE TransferFrom(LONG, BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
  // IZTransferManager: GetWorkspace and GetParent are IZTransfer's.
  HRESULT STDMETHODCALLTYPE CreateObject(PZPERSIST record, IZObject** value) override {
    if (!workspace_) return E_UNEXPECTED;
    return workspace_->CreateObject(record, value);
  }
  HRESULT STDMETHODCALLTYPE Message(BSTR) override { return S_OK; }

 private:
  ComPtr<IZWorkspace> workspace_;
  ComPtr<IZObject> parent_;
};

/// Imports each path as a document named after the file, under the manager's parent.
class FakeFilesPlugin final : public ComObject<FakeFilesPlugin, IZExternalImport> {
 public:
  HRESULT STDMETHODCALLTYPE ImportFrom(BSTR source, IZTransferManager* manager, VARIANT_BOOL* go_on) override {
    Log().imported.emplace_back(source ? source : u"");
    const int number = static_cast<int>(Log().imported.size());
    *go_on = VARIANT_FALSE;
    if (number == Log().fail_at) return ZRaise(E_ACCESSDENIED);
    ComPtr<IZObject> parent;
    HRESULT hr = manager->GetParent(parent.Out());
    if (FAILED(hr)) return hr;
    std::u16string name(source ? source : u"");
    name = name.substr(name.find_last_of(u'/') + 1);
    const HANDLE heap = GetProcessHeap();
    const auto bytes = static_cast<uint32_t>(name.size() * sizeof(char16_t));
    PZPERSIST record = ZPersistAlloc(heap, bytes, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    if (!record) return E_OUTOFMEMORY;
    ZPersistSetName(record, name.data(), bytes);
    record->Mask = ZMASK_PARENT | ZMASK_CLASS | ZMASK_NAME;
    record->Class = ZKEY_DC;
    parent->GetId(ZMASK_ID, &record->Parent);
    ComPtr<IZObject> made;
    hr = manager->CreateObject(record, made.Out());
    ZPersistFree(heap, record);
    if (FAILED(hr)) return hr;
    *go_on = number == Log().stop_after ? VARIANT_FALSE : VARIANT_TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Import(LONG_PTR, IZTransferManager*, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_DefaultClass(REFZID) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_DefaultClass(ZID*) override { return E_NOTIMPL; }
};

/// IDispatch and IZDialog of a stand-in dialog; Show records through the derived class.
template <class Derived, class I>
class FakeDialog : public ComObject<Derived, I> {
 public:
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_DialogTitle(BSTR* title) override {
    *title = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_DialogTitle(BSTR) override { return S_OK; }
};

class FakeErrorDialog final : public FakeDialog<FakeErrorDialog, IZErrorDialog> {
 public:
  HRESULT STDMETHODCALLTYPE Show(LONG_PTR, VARIANT_BOOL* ok) override {
    Log().errors_shown.push_back(code_);
    if (ok) *ok = VARIANT_TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_hResult(HRESULT* code) override {
    *code = code_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_hResult(HRESULT code) override {
    code_ = code;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ErrorInfo(IErrorInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE putref_ErrorInfo(IErrorInfo*) override { return S_OK; }

 private:
  HRESULT code_ = S_OK;
};

class FakeOrderDialog final : public FakeDialog<FakeOrderDialog, IZOrderDialog> {
 public:
  HRESULT STDMETHODCALLTYPE Show(LONG_PTR parent, VARIANT_BOOL* ok) override {
    ++Log().orders_shown;
    Log().order_parent = parent;
    Log().order_diagram = diagram_;
    if (ok) *ok = VARIANT_FALSE;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE get_Diagram(IZDiagram** value) override { return diagram_.CopyTo(value); }
  HRESULT STDMETHODCALLTYPE putref_Diagram(IZDiagram* value) override {
    diagram_ = ComPtr<IZDiagram>(value);
    return S_OK;
  }

 private:
  ComPtr<IZDiagram> diagram_;
};

template <class T>
HRESULT Make(REFIID riid, void** out) {
  ComPtr<T> made;
  HRESULT hr = T::Create(&made);
  if (FAILED(hr)) return hr;
  return made->QueryInterface(riid, out);
}

/// Views of the two list kinds over live diagrams of the stand-in, with the stand-ins of the
/// import manager, the files plug-in and the two dialogs installed.
class FolderViewTest : public zgraphic_test::LiveDiagramTestOf<ViewTest> {
 protected:
  void SetUp() override {
    zgraphic_test::LiveDiagramTestOf<ViewTest>::SetUp();
    Log() = StandInLog{};
    SetStandIn(CLSID_ZImport, &Make<FakeImportManager>);
    SetStandIn(CLSID_ZImportFiles, &Make<FakeFilesPlugin>);
    SetStandIn(CLSID_ZErrorDialog, &Make<FakeErrorDialog>);
    SetStandIn(CLSID_ZOrderDialog, &Make<FakeOrderDialog>);
  }
  void TearDown() override {
    for (const CLSID* clsid : {&CLSID_ZImport, &CLSID_ZImportFiles, &CLSID_ZErrorDialog, &CLSID_ZOrderDialog}) {
      SetStandIn(*clsid, nullptr);
    }
    Log() = StandInLog{};
    zgraphic_test::LiveDiagramTestOf<ViewTest>::TearDown();
  }

  /// A live diagram of the class made from the sample object key.
  ComPtr<IZDiagram> Diagram(const CLSID& clsid, const char* key, IZWorkspace* workspace = nullptr) {
    if (!workspace) workspace = ws_.Get();
    ComPtr<IZDiagram> diagram;
    EXPECT_HR(S_OK, CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZDiagram>(), diagram.OutVoid()));
    if (!diagram) return diagram;
    ComPtr<IZObject> start;
    EXPECT_HR(S_OK, workspace->GetCachedObject(SampleId(key), start.Out()));
    EXPECT_HR(S_OK, diagram->putref_Workspace(workspace));
    EXPECT_HR(S_OK, diagram->CreateFromObject(start.Get(), nullptr, nullptr));
    return diagram;
  }
  /// A search diagram whose hits are the sample objects of keys.
  ComPtr<IZDiagram> SearchDiagram(std::initializer_list<const char*> keys) {
    ComPtr<IZUpdateObjects> hits;
    EXPECT_HR(S_OK, CoCreateInstance(CLSID_ZObjects, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZUpdateObjects>(),
                                     hits.OutVoid()));
    for (const char* key : keys) {
      ComPtr<IZObject> object;
      EXPECT_HR(S_OK, ws_->GetCachedObject(SampleId(key), object.Out()));
      EXPECT_HR(S_OK, hits->Add(object.Get()));
    }
    ComPtr<IZDiagram> diagram;
    EXPECT_HR(S_OK, CoCreateInstance(CLSID_ZDgmSearch, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZDiagram>(),
                                     diagram.OutVoid()));
    EXPECT_HR(S_OK, diagram->putref_Workspace(ws_.Get()));
    EXPECT_HR(S_OK, diagram->CreateFromObject(nullptr, As<IZObjects>(hits.Get()).Get(), nullptr));
    return diagram;
  }
  /// A control of clsid width x height in a host window of its own (its left edge at x),
  /// showing diagram, laid out by its first paint.
  ComPtr<IZViewDiagram> HostedView(const CLSID& clsid, IZDiagram* diagram, int width = 720, int height = 360,
                                   int x = 0) {
    ComPtr<IZViewDiagram> view = Host(clsid, RECT{0, 0, width, height});
    EXPECT_TRUE(view);
    if (!view) return view;
    MoveWindow(hosts_.back(), x, 0, width + 20, height + 40, TRUE);
    if (diagram) {
      EXPECT_HR(S_OK, view->putref_Diagram(diagram));
    }
    PumpUntilIdle();
    return view;
  }
  /// A small XML diagram (read-only in a view): a root with children named n1 .. nCount.
  ComPtr<IZDiagram> XmlDiagram(int count) {
    std::string text = "<?xml version='1.0'?><ZDiagram><Name>Lista</Name><ZObject Key='r'><Text>r</Text>";
    for (int i = 1; i <= count; ++i) {
      text += "<ZObject Key='n" + std::to_string(i) + "'><Text>n" + std::to_string(i) + "</Text></ZObject>";
    }
    return LoadXmlDiagram(sandbox_.folder() + "/lista.xml", text + "</ZObject></ZDiagram>");
  }
  static void SavePng(IZViewDiagram* view, const char* name) {
    const std::string path = UiTestOutputDir() + "/" + name;
    // What the screen shows: the view with its header.
    EXPECT_TRUE(SaveWindowScreenPng(WindowOf(view), path.c_str())) << path;
  }

  /// The records of the server under parent's key that are not deleted, by class and name.
  std::vector<std::string> KeptUnder(const char* parent, const ZID& cls) {
    std::vector<std::string> kept;
    for (const auto& record : server_.Objects()) {
      if (InlineIsEqualZID(record.parent, SampleId(parent)) && InlineIsEqualZID(record.cls, cls) &&
          record.delete_date == 0)
        kept.push_back(record.Utf8(ZPart::kName));
    }
    return kept;
  }

  /// Presses on the point of from, drags it with the keys held to at in to, and releases the
  /// button there.
  static void Drag(HWND from, POINT start, HWND to, POINT at, const std::vector<int>& keys) {
    PumpUntilIdle();
    SyntheticMouseDown(from, start.x, start.y);
    PumpUntilIdle();
    for (int vk : keys) SyntheticKeyDown(vk);
    SyntheticMouseMove(from, start.x + GetSystemMetrics(SM_CXDRAG) + 5, start.y);
    SyntheticMouseMove(to, at.x, at.y);
    SyntheticMouseMove(to, at.x + 1, at.y);
    SyntheticMouseUp(to, at.x + 1, at.y);
    for (int vk : keys) SyntheticKeyUp(vk);
    PumpUntilIdle();
  }
};

/// The same, for the search view's own behaviour.
class SearchViewTest : public FolderViewTest {};

// "Documentos" in the small style: one row per visible child under the five headings, each row
// the node and its texts; the deleted document shows only at HiddenLevel 1. The diagram is as
// wide as the columns and two rows higher than its rows.
TEST_F(FolderViewTest, ListsDocumentosUnderFiveHeadings) {
  ComPtr<IZViewDiagram> view = HostedView(CLSID_ZViewDgmFolder, Diagram(CLSID_ZDgmExplorer, "carpeta.documentos").Get());
  ASSERT_TRUE(view);
  HWND header = HeaderOf(view.Get());
  ASSERT_TRUE(header);
  EXPECT_TRUE(IsWindowVisible(header));
  const std::vector<Heading> expected = {
      {"Nombre", 200, 1}, {"Tipo", 80, 2}, {"Formato", 80, 3}, {"Proyecto", 100, 5}, {"Modificación", 100, 7}};
  EXPECT_EQ(expected, HeadingsOf(header));

  const SIZE cell = CellSize(view.Get());
  const std::vector<std::string> rows = RowNames(view.Get());
  EXPECT_EQ(10u, rows.size()) << ::testing::PrintToString(rows);
  EXPECT_EQ(rows.end(), std::find(rows.begin(), rows.end(), "Procedimiento de Ventas 2019"));
  EXPECT_EQ(560, DiagramSize(view.Get()).cx);
  EXPECT_EQ(12 * cell.cy, DiagramSize(view.Get()).cy);

  // Each row: the node in the first column below the header, its type painted in the second.
  RECT header_place{};
  GetWindowRect(header, &header_place);
  for (const Placed& p : NodesIn(view.Get())) {
    SCOPED_TRACE(p.text);
    EXPECT_GE(p.rect.top, header_place.bottom - header_place.top);
    EXPECT_EQ(0, p.rect.left);
    EXPECT_EQ(0x2812602A, p.flags);
    EXPECT_TRUE(InkIn(view.Get(), 200, 280, p.rect));
  }
  SavePng(view.Get(), "folder_documentos.png");

  // Wider than its columns, the view stretches the header over its whole width.
  MoveWindow(WindowOf(view.Get()), 0, 0, 900, 360, TRUE);
  PumpUntilIdle();
  GetWindowRect(header, &header_place);
  EXPECT_EQ(900, header_place.right - header_place.left);
  EXPECT_EQ(560, DiagramSize(view.Get()).cx);

  ASSERT_HR(S_OK, view->put_HiddenLevel(1));
  PumpUntilIdle();
  const std::vector<std::string> with_deleted = RowNames(view.Get());
  EXPECT_EQ(11u, with_deleted.size());
  EXPECT_NE(with_deleted.end(), std::find(with_deleted.begin(), with_deleted.end(), "Procedimiento de Ventas 2019"));
  EXPECT_EQ(13 * cell.cy, DiagramSize(view.Get()).cy);
  EXPECT_EQ(expected, HeadingsOf(header)) << "the columns are added once";
}

// The search view's seven columns; its objects take no drop marks (the folder view's do), and
// it refuses whatever is dropped on it.
TEST_F(SearchViewTest, ShowsSevenHeadingsNoDropMarksAndTakesNoDrops) {
  ComPtr<IZDiagram> hits = SearchDiagram({"dc.manual", "frm.pedido", "dc.tarifas", "pr.compras"});
  ComPtr<IZViewDiagram> view = HostedView(CLSID_ZViewDgmSearch, hits.Get(), 860);
  ASSERT_TRUE(view);
  HWND header = HeaderOf(view.Get());
  ASSERT_TRUE(header);
  const std::vector<Heading> expected = {{"Nombre", 200, 1},   {"Tipo", 80, 2},          {"Carpeta", 100, 4},
                                         {"Formato", 80, 3},   {"Proyecto", 100, 5},     {"Modificación", 100, 7},
                                         {"Eliminación", 100, 8}};
  EXPECT_EQ(expected, HeadingsOf(header));
  EXPECT_EQ(760, DiagramSize(view.Get()).cx);
  const std::vector<Placed> nodes = NodesIn(view.Get());
  EXPECT_EQ(4u, nodes.size());
  for (const Placed& p : nodes) EXPECT_EQ(0x2812600A, p.flags) << p.text;
  EXPECT_TRUE(DropMarkFlags(view.Get()).empty());
  SavePng(view.Get(), "search_hits.png");

  ComPtr<IZViewDiagram> folder =
      HostedView(CLSID_ZViewDgmFolder, Diagram(CLSID_ZDgmExplorer, "carpeta.documentos").Get());
  EXPECT_FALSE(DropMarkFlags(folder.Get()).empty());

  ComPtr<IDropTarget> target = As<IDropTarget>(view.Get());
  ComPtr<IDataObject> files;
  ASSERT_HR(S_OK, CreateFileDropData({u"/tmp/informe.odt"}, files.Out()));
  DWORD effect = DROPEFFECT_MOVE;
  EXPECT_HR(S_FALSE, target->DragOver(MK_LBUTTON, POINTL{20, 60}, &effect));
  EXPECT_EQ(DROPEFFECT_NONE, effect);
  effect = DROPEFFECT_MOVE;
  EXPECT_HR(E_FAIL, target->Drop(As<IDataObject>(folder.Get()).Get(), 0, POINTL{20, 60}, &effect));
  EXPECT_EQ(DROPEFFECT_NONE, effect);
  EXPECT_EQ(DROPEFFECT_NONE, SyntheticFileDrop(WindowOf(view.Get()), 20, 60, {u"/tmp/informe.odt"}));
  EXPECT_TRUE(Log().imported.empty());
}

// The icon and shape styles fill rows of cells across the client width: two and a half cells
// make two columns, and five objects three rows. No header shows.
TEST_F(FolderViewTest, IconStylesPlaceFiveObjectsInTwoColumns) {
  for (ZViewStyles style : {zlvViewLarge, zlvViewShape}) {
    SCOPED_TRACE(style);
    ComPtr<IZViewDiagram> view = HostedView(CLSID_ZViewDgmFolder, nullptr, 400, 300);
    ASSERT_TRUE(view);
    ASSERT_HR(S_OK, view->put_Style(style));
    ASSERT_HR(S_OK, view->putref_Diagram(XmlDiagram(5).Get()));
    PumpUntilIdle();
    const SIZE cell = CellSize(view.Get());
    ASSERT_GT(cell.cx, 0);
    MoveWindow(WindowOf(view.Get()), 0, 0, cell.cx * 5 / 2, 300, TRUE);
    PumpUntilIdle();
    ComPtr<IZGrid> grid;
    ASSERT_HR(S_OK, view->GetFrame(IidOf<IZGrid>(), grid.OutVoid()));
    ASSERT_TRUE(grid);
    std::vector<std::pair<LONG, LONG>> places;
    for (const Placed& p : NodesIn(view.Get())) {
      POINT at = Middle(p.rect);
      LONG column = -1, row = -1;
      grid->CellFromPoint(&at, &column, &row);
      places.emplace_back(column, row);
    }
    const std::vector<std::pair<LONG, LONG>> expected = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 2}};
    EXPECT_EQ(expected, places);
    EXPECT_EQ(2 * cell.cx, DiagramSize(view.Get()).cx);
    EXPECT_EQ(3 * cell.cy, DiagramSize(view.Get()).cy);
    EXPECT_EQ(nullptr, HeaderOf(view.Get()));
    SavePng(view.Get(), style == zlvViewLarge ? "folder_icons.png" : "folder_shapes.png");
  }
}

/// The texts of the objects a view has selected, sorted.
std::vector<std::string> SelectedTexts(IZViewDiagram* view) {
  std::vector<std::string> names;
  ComPtr<IZDgmObjects> selection;
  LONG count = 0;
  if (FAILED(view->get_Selection(selection.Out())) || !selection) return names;
  selection->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IZDgmObject> item;
    Bstr text;
    if (selection->get_Item(i, item.Out()) == S_OK && item && SUCCEEDED(item->get_Text(text.Out())))
      names.push_back(Utf8(text.Get()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

INT_PTR PlainDialog(HWND, UINT message, WPARAM, LPARAM) {
  return message == WM_INITDIALOG ? TRUE : FALSE;
}

// A folder view that is a dialog's control moves among its icons by the arrows, as a dialog's
// list does: to the neighbour in the grid, nowhere past an edge; Space selects the object the
// keys act on (the first one before any key), Ctrl+arrow moves that one alone and Ctrl+Space
// adds it. In a window of its own the same keys change nothing.
TEST_F(FolderViewTest, InADialogTheArrowsMoveAmongTheIconsAndSpaceSelects) {
  ASSERT_TRUE(RegisterControlHostClass(CLSID_ZViewDgmFolder));
  char16_t name[64] = {};
  ASSERT_GT(StringFromGUID2(CLSID_ZViewDgmFolder, name, 64), 0);
  const DialogItem items[] = {{100, name, u"", WS_TABSTOP, 0, 0, 200, 150}};
  const DialogTemplate page{WS_POPUP | WS_VISIBLE | WS_CAPTION, 0, 0, 220, 160, u"Panel", items, 1};
  HWND dialog = CreateDialogIndirectParamW(nullptr, &page, nullptr, &PlainDialog, 0);
  ASSERT_NE(dialog, nullptr);
  HWND host = GetDlgItem(dialog, 100);
  ControlSite* site = ControlSiteOfWindow(host);
  ASSERT_TRUE(site && site->Control());
  ComPtr<IZViewDiagram> view = As<IZViewDiagram>(site->Control());
  ASSERT_TRUE(view);
  ASSERT_HR(S_OK, view->put_Style(zlvViewLarge));
  ASSERT_HR(S_OK, view->putref_Diagram(XmlDiagram(5).Get()));
  PumpDialogUntilIdle(dialog);
  const SIZE cell = CellSize(view.Get());
  ASSERT_GT(cell.cx, 0);
  // Two columns: n1 n2 / n3 n4 / n5.
  MoveWindow(host, 0, 0, cell.cx * 5 / 2, 300, TRUE);
  PumpDialogUntilIdle(dialog);
  SetFocus(host);
  PumpDialogUntilIdle(dialog);
  ASSERT_EQ(GetFocus(), WindowOf(view.Get()));
  struct Step {
    int key;
    WPARAM keys;
    std::vector<std::string> selected;
  };
  const Step kSteps[] = {
      {VK_SPACE, 0, {"n1"}},          {VK_RIGHT, 0, {"n2"}},
      {VK_RIGHT, 0, {"n2"}},          {VK_DOWN, 0, {"n4"}},
      {VK_LEFT, 0, {"n3"}},           {VK_DOWN, 0, {"n5"}},
      {VK_DOWN, 0, {"n5"}},           {VK_UP, 0, {"n3"}},
      {VK_UP, MK_CONTROL, {"n3"}},    {VK_SPACE, MK_CONTROL, {"n1", "n3"}},
      {VK_SPACE, MK_CONTROL, {"n3"}}, {VK_RIGHT, 0, {"n2"}},
  };
  for (const Step& s : kSteps) {
    SCOPED_TRACE(::testing::Message() << "key " << s.key << " modifiers " << s.keys);
    SyntheticKeyPress(s.key, s.keys);
    PumpDialogUntilIdle(dialog);
    EXPECT_EQ(SelectedTexts(view.Get()), s.selected);
  }
  // The arrows have shown the focus cues in the dialog.
  EXPECT_EQ(SendMessageW(dialog, WM_QUERYUISTATE, 0, 0), 0);
  SavePng(view.Get(), "folder_icons_in_a_dialog.png");
  DestroyWindow(dialog);

  ComPtr<IZViewDiagram> alone = HostedView(CLSID_ZViewDgmFolder, nullptr, 400, 300);
  ASSERT_TRUE(alone);
  ASSERT_HR(S_OK, alone->put_Style(zlvViewLarge));
  ASSERT_HR(S_OK, alone->putref_Diagram(XmlDiagram(5).Get()));
  PumpUntilIdle();
  const std::vector<Placed> nodes = NodesIn(alone.Get());
  ASSERT_FALSE(nodes.empty());
  const POINT first = Middle(nodes[0].rect);
  SyntheticClick(WindowOf(alone.Get()), first.x, first.y);
  PumpUntilIdle();
  ASSERT_EQ(SelectedTexts(alone.Get()), std::vector<std::string>{"n1"});
  for (int key : {VK_RIGHT, VK_DOWN, VK_SPACE}) {
    SyntheticKeyPress(key);
    PumpUntilIdle();
  }
  EXPECT_EQ(SelectedTexts(alone.Get()), std::vector<std::string>{"n1"});
}

// A client area without width or height arranges nothing: S_FALSE, no header, no size.
TEST_F(FolderViewTest, AnEmptyClientAreaArrangesNothing) {
  struct Case {
    int width, height;
  };
  for (const Case& c : {Case{400, 0}, Case{0, 300}}) {
    SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height);
    ComPtr<IZViewDiagram> view = HostedView(CLSID_ZViewDgmFolder, XmlDiagram(3).Get(), c.width, c.height);
    ASSERT_TRUE(view);
    CZDiagramView* base = BaseOf(view.Get());
    HWND window = WindowOf(view.Get());
    HDC dc = GetDC(window);
    EXPECT_HR(S_FALSE, base->handlers().arrange_objects(*base, dc));
    ReleaseDC(window, dc);
    EXPECT_EQ(0, DiagramSize(view.Get()).cx);
    EXPECT_EQ(0, DiagramSize(view.Get()).cy);
    EXPECT_EQ(nullptr, HeaderOf(view.Get()));
    EXPECT_TRUE(NodesIn(view.Get()).empty());
  }
}

// A diagram that keeps no list order (an XML diagram) is not sorted by a heading click.
TEST_F(FolderViewTest, AHeadingClickLeavesADiagramWithoutListOrderAsItIs) {
  ComPtr<IZViewDiagram> view = HostedView(CLSID_ZViewDgmFolder, XmlDiagram(3).Get());
  ASSERT_TRUE(view);
  HWND header = HeaderOf(view.Get());
  ASSERT_TRUE(header);
  RECT nombre{};
  ASSERT_TRUE(SendMessageW(header, HDM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&nombre)));
  SyntheticClick(header, nombre.right - 20, Middle(nombre).y);
  PumpUntilIdle();
  const std::vector<std::string> expected = {"n1", "n2", "n3"};
  EXPECT_EQ(expected, RowNames(view.Get()));
  EXPECT_FALSE(BaseOf(view.Get())->HasOption(zelvo::zctldgm::kOptionArrangePending));
}

// A click on "Tipo" sorts the rows by type, a second click reverses them (ties included); a
// resized column makes the rows anew with its new width.
TEST_F(FolderViewTest, TipoClickedTwiceSortsByTypeThenDescendingAndAResizedColumnRearranges) {
  ComPtr<IZDiagram> diagram = Diagram(CLSID_ZDgmExplorer, "carpeta.documentos");
  ComPtr<IZViewDiagram> view = HostedView(CLSID_ZViewDgmFolder, diagram.Get());
  ASSERT_TRUE(view);
  HWND header = HeaderOf(view.Get());
  ASSERT_TRUE(header);
  ComPtr<IZDgmListOrder> order = As<IZDgmListOrder>(diagram.Get());
  RECT tipo{};
  ASSERT_TRUE(SendMessageW(header, HDM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&tipo)));

  // The two clicks land 50 pixels apart, so that the second makes no double click.
  int clicks = 0;
  auto click_tipo = [&] {
    SyntheticClick(header, clicks++ % 2 ? tipo.right - 15 : tipo.left + 15, Middle(tipo).y);
    PumpUntilIdle();
  };
  auto types = [&] {
    std::vector<std::string> classes;
    for (const Placed& p : NodesIn(view.Get())) {
      ComPtr<IZDgmObjectInfo> info;
      Bstr name;
      if (SUCCEEDED(p.object->get_ObjectInfo(info.Out()))) info->get_NameClass(name.Out());
      classes.push_back(Utf8(name.Get()));
    }
    return classes;
  };
  click_tipo();
  LONG key = 0;
  ASSERT_HR(S_OK, order->get_Order(&key));
  EXPECT_EQ(2, key);
  const std::vector<std::string> ascending = RowNames(view.Get());
  const std::vector<std::string> ascending_types = types();
  ASSERT_EQ(10u, ascending.size());
  // Each type's rows are together.
  for (size_t i = 2; i < ascending_types.size(); ++i) {
    if (ascending_types[i] != ascending_types[i - 1]) {
      EXPECT_EQ(ascending_types.end(),
                std::find(ascending_types.begin() + static_cast<long>(i), ascending_types.end(), ascending_types[i - 1]))
          << ::testing::PrintToString(ascending_types);
    }
  }
  SavePng(view.Get(), "folder_by_type.png");

  click_tipo();
  ASSERT_HR(S_OK, order->get_Order(&key));
  EXPECT_EQ(2 | 0x1000, key);
  std::vector<std::string> descending = RowNames(view.Get());
  std::reverse(descending.begin(), descending.end());
  EXPECT_EQ(ascending, descending);
  SavePng(view.Get(), "folder_by_type_descending.png");

  HDITEMW item{};
  item.mask = HDI_WIDTH;
  item.cxy = 260;
  ASSERT_TRUE(SendMessageW(header, HDM_SETITEM, 0, reinterpret_cast<LPARAM>(&item)));
  PumpUntilIdle();
  EXPECT_EQ(620, DiagramSize(view.Get()).cx);
  for (const Placed& p : NodesIn(view.Get())) {
    SCOPED_TRACE(p.text);
    EXPECT_FALSE(InkIn(view.Get(), p.rect.right + 1, 258, p.rect)) << "the type moved with the wider first column";
    EXPECT_TRUE(InkIn(view.Get(), 260, 340, p.rect));
  }
}

// Over a folder view the keys choose the effect, whatever is under the point; a drop mark
// under it becomes hot, and leaving takes it away.
TEST_F(FolderViewTest, DragOverTakesTheEffectFromTheKeysAndMakesTheMarkHot) {
  ComPtr<IZViewDiagram> view = HostedView(CLSID_ZViewDgmFolder, Diagram(CLSID_ZDgmExplorer, "carpeta.documentos").Get());
  ASSERT_TRUE(view);
  ComPtr<IDropTarget> target = As<IDropTarget>(view.Get());
  struct Case {
    const char* name;
    DWORD keys;
    DWORD effect;
  };
  const Case kCases[] = {
      {"none", 0, DROPEFFECT_MOVE},
      {"Ctrl and Shift", MK_CONTROL | MK_SHIFT, DROPEFFECT_LINK},
      {"Shift and Alt", MK_SHIFT | MK_ALT, DROPEFFECT_COPY},
      {"Shift", MK_SHIFT, DROPEFFECT_MOVE},
      {"Ctrl", MK_CONTROL, DROPEFFECT_COPY},
      {"Ctrl and Alt", MK_CONTROL | MK_ALT, DROPEFFECT_COPY},
      {"Alt", MK_ALT, DROPEFFECT_LINK},
      {"all three", MK_CONTROL | MK_SHIFT | MK_ALT, DROPEFFECT_LINK},
  };
  HWND window = WindowOf(view.Get());
  POINT away{400, 300};
  ClientToScreen(window, &away);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    DWORD effect = 0;
    EXPECT_HR(S_OK, target->DragOver(MK_LBUTTON | c.keys, POINTL{away.x, away.y}, &effect));
    EXPECT_EQ(c.effect, effect);
  }
  EXPECT_EQ(nullptr, BaseOf(view.Get())->hot_object());

  // The mark before the first row lies on its top edge.
  const std::vector<Placed> nodes = NodesIn(view.Get());
  ASSERT_FALSE(nodes.empty());
  ComPtr<IZFrame> frame;
  ASSERT_HR(S_OK, view->GetFrame(IidOf<IZFrame>(), frame.OutVoid()));
  std::optional<POINT> on_mark;
  for (LONG y = nodes[0].rect.top - 8; y <= nodes[0].rect.top + 8 && !on_mark; ++y) {
    POINT at{nodes[0].rect.left + 2, y};
    ComPtr<IZGraphicObject> mark;
    if (frame->HitTest(ZLAYER_DROPMARKS, &at, 0x10, mark.Out()) == S_OK) on_mark = at;
  }
  ASSERT_TRUE(on_mark) << "no drop mark at the first row";
  POINT screen = *on_mark;
  ClientToScreen(window, &screen);
  DWORD effect = 0;
  EXPECT_HR(S_OK, target->DragOver(MK_LBUTTON, POINTL{screen.x, screen.y}, &effect));
  EXPECT_EQ(DROPEFFECT_MOVE, effect);
  EXPECT_NE(nullptr, BaseOf(view.Get())->hot_object());
  EXPECT_HR(S_OK, target->DragLeave());
  EXPECT_EQ(nullptr, BaseOf(view.Get())->hot_object());
}

// Files dropped from another program are imported one by one through the files plug-in under
// the folder, while it lets the next one go on; the workspace is flushed when all went well, and
// abandoned with the failure shown when one failed. A long path reaches the plug-in whole.
TEST_F(FolderViewTest, DroppedFilesAreImportedUntilThePluginStopsOrFails) {
  const std::u16string long_path = u"/tmp/" + std::u16string(285, u'x') + u"/largo.odt";
  ASSERT_EQ(300u, long_path.size());
  struct Case {
    const char* name;
    std::vector<std::u16string> paths;
    int stop_after;
    int fail_at;
    std::vector<std::u16string> imported;
    std::vector<std::string> kept;  // new documents in Documentos on the server
    bool error_shown;
  };
  const Case kCases[] = {
      {"the plug-in stops after the first",
       {u"/tmp/primero.odt", u"/tmp/segundo.odt", u"/tmp/tercero.odt"},
       1,
       0,
       {u"/tmp/primero.odt"},
       {"primero.odt"},
       false},
      {"all three", {u"/tmp/a.odt", u"/tmp/b.odt", u"/tmp/c.odt"}, 0, 0, {u"/tmp/a.odt", u"/tmp/b.odt", u"/tmp/c.odt"},
       {"a.odt", "b.odt", "c.odt"}, false},
      {"the second fails", {u"/tmp/uno.odt", u"/tmp/dos.odt", u"/tmp/tres.odt"}, 0, 2,
       {u"/tmp/uno.odt", u"/tmp/dos.odt"}, {}, true},
      {"a long path", {long_path}, 0, 0, {long_path}, {"largo.odt"}, false},
  };
  ComPtr<IZViewDiagram> view = HostedView(CLSID_ZViewDgmFolder, Diagram(CLSID_ZDgmExplorer, "carpeta.documentos").Get());
  ASSERT_TRUE(view);
  std::vector<std::string> before = KeptUnder("carpeta.documentos", ZKEY_DC);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Log() = StandInLog{};
    Log().stop_after = c.stop_after;
    Log().fail_at = c.fail_at;
    const DWORD effect = SyntheticFileDrop(WindowOf(view.Get()), 40, 60, c.paths);
    PumpUntilIdle();
    EXPECT_EQ(c.error_shown ? DROPEFFECT_NONE : DROPEFFECT_MOVE, effect);
    EXPECT_EQ(c.imported, Log().imported);
    EXPECT_TRUE(Log().shown);
    EXPECT_TRUE(InlineIsEqualZID(SampleId("carpeta.documentos"), Log().parent));
    std::vector<std::string> now = KeptUnder("carpeta.documentos", ZKEY_DC);
    std::vector<std::string> added;
    for (const std::string& name : now)
      if (std::find(before.begin(), before.end(), name) == before.end()) added.push_back(name);
    std::sort(added.begin(), added.end());
    EXPECT_EQ(c.kept, added);
    before = now;
    if (c.error_shown) {
      EXPECT_EQ(std::vector<HRESULT>{E_ACCESSDENIED}, Log().errors_shown);
    } else {
      EXPECT_TRUE(Log().errors_shown.empty());
    }
  }
  // The view shows the imported documents once the workspace told the diagram.
  const std::vector<std::string> rows = RowNames(view.Get());
  EXPECT_NE(rows.end(), std::find(rows.begin(), rows.end(), "primero.odt")) << ::testing::PrintToString(rows);
}

// Objects dragged from another view without keys are moved under the folder, and the move is
// told back as a copy so that the source deletes nothing; with Ctrl they are copied there.
TEST_F(FolderViewTest, ObjectsFromAnotherViewAreMovedOrCopiedUnderTheFolder) {
  struct Case {
    const char* name;
    std::vector<int> keys;
    size_t left_in_source;  // records of the dragged object's name still under Estructura
    size_t in_target;       // ... and under Documentos
  };
  const Case kCases[] = {{"no keys: moved", {}, 0, 1}, {"Ctrl: copied", {VK_CONTROL}, 1, 1}};
  int placed = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ComPtr<IZViewDiagram> source = HostedView(CLSID_ZViewDgmFolder, Diagram(CLSID_ZDgmExplorer, "carpeta.estructura").Get(),
                                              420, 300, 0);
    ComPtr<IZViewDiagram> target = HostedView(
        CLSID_ZViewDgmFolder, Diagram(CLSID_ZDgmExplorer, "carpeta.documentos").Get(), 420, 300, 460);
    ASSERT_TRUE(source && target);
    const std::vector<Placed> nodes = NodesIn(source.Get());
    ASSERT_GT(nodes.size(), 2u);
    // Each case drags another row, 40 pixels further right, so that no press makes a double click.
    const Placed& row = nodes[static_cast<size_t>(placed)];
    POINT start = Middle(row.rect);
    start.x += 40 * placed++;
    start.x = std::min<LONG>(start.x, row.rect.right - 2);
    const std::string name = row.text;
    auto named = [&](const char* parent) {
      size_t n = 0;
      for (const auto& record : server_.Objects()) {
        n += InlineIsEqualZID(record.parent, SampleId(parent)) && record.Utf8(ZPart::kName) == name &&
             record.delete_date == 0;
      }
      return n;
    };
    ASSERT_EQ(1u, named("carpeta.estructura"));
    Drag(WindowOf(source.Get()), start, WindowOf(target.Get()), POINT{300, 250}, c.keys);
    EXPECT_EQ(c.left_in_source, named("carpeta.estructura"));
    EXPECT_EQ(c.in_target, named("carpeta.documentos"));
    const std::vector<std::string> rows = RowNames(target.Get());
    EXPECT_NE(rows.end(), std::find(rows.begin(), rows.end(), name)) << ::testing::PrintToString(rows);
  }
}

// Objects dragged from another view with Alt held become shortcuts (".lnk", with no name of
// their own) under the folder: the dragged object stays where it was, the server keeps the link
// to it, and a new reading of the folder shows it as a row.
TEST_F(FolderViewTest, AltDropFromAnotherViewCreatesLinksUnderTheFolder) {
  ComPtr<IZViewDiagram> source =
      HostedView(CLSID_ZViewDgmFolder, Diagram(CLSID_ZDgmExplorer, "carpeta.estructura").Get(), 420, 300, 0);
  ComPtr<IZViewDiagram> target =
      HostedView(CLSID_ZViewDgmFolder, Diagram(CLSID_ZDgmExplorer, "carpeta.documentos").Get(), 420, 300, 460);
  ASSERT_TRUE(source && target);
  const std::vector<Placed> nodes = NodesIn(source.Get());
  ASSERT_FALSE(nodes.empty());
  const std::string dragged = nodes[0].text;
  Bstr dragged_id;
  ASSERT_HR(S_OK, nodes[0].object->get_Id(dragged_id.Out()));
  ZID child{};
  ZIdFromText(dragged_id.Get(), &child);
  auto links_to_dragged = [&] {
    size_t n = 0;
    for (const auto& record : server_.Objects()) {
      n += InlineIsEqualZID(record.parent, SampleId("carpeta.documentos")) && InlineIsEqualZID(record.cls, ZKEY_LNK) &&
           InlineIsEqualZID(record.child, child) && record.delete_date == 0;
    }
    return n;
  };
  ASSERT_EQ(0u, links_to_dragged());

  Drag(WindowOf(source.Get()), Middle(nodes[0].rect), WindowOf(target.Get()), POINT{300, 250}, {VK_MENU});
  EXPECT_EQ(1u, links_to_dragged());
  EXPECT_EQ(dragged, RowNames(source.Get())[0]) << "a link leaves the object where it was";

  ComPtr<IZWorkspace> other;
  ASSERT_HR(S_OK, knowledge_base_->CreateWorkspace(nullptr, 0, nullptr, other.Out()));
  ComPtr<IZViewDiagram> reread =
      HostedView(CLSID_ZViewDgmFolder, Diagram(CLSID_ZDgmExplorer, "carpeta.documentos", other.Get()).Get());
  const std::vector<Placed> rows = NodesIn(reread.Get());
  EXPECT_EQ(11u, rows.size());
  size_t shown = 0;
  for (const Placed& row : rows) {
    ComPtr<IZObject> shown_object;
    ZID id{};
    if (SUCCEEDED(row.object->get_UserObject(shown_object.Out())) && shown_object &&
        SUCCEEDED(shown_object->GetId(ZMASK_CHILD, &id)))
      shown += InlineIsEqualZID(id, child);
  }
  EXPECT_EQ(1u, shown) << "the new row is the link to the dragged object";
  SavePng(reread.Get(), "folder_with_link.png");
}

// Dropped on a drop mark of its own view, a row moves there among its siblings (here before the
// first row), and the move is told back as a copy: nothing is deleted.
TEST_F(FolderViewTest, ADropOnAMarkOfTheSameViewReordersTheRows) {
  ComPtr<IZViewDiagram> view = HostedView(CLSID_ZViewDgmFolder, Diagram(CLSID_ZDgmExplorer, "carpeta.estructura").Get());
  ASSERT_TRUE(view);
  const std::vector<std::string> before = RowNames(view.Get());
  ASSERT_GE(before.size(), 4u);
  ComPtr<IZFrame> frame;
  ASSERT_HR(S_OK, view->GetFrame(IidOf<IZFrame>(), frame.OutVoid()));
  RECT header{};
  GetWindowRect(HeaderOf(view.Get()), &header);
  const std::vector<Placed> nodes = NodesIn(view.Get());
  std::optional<POINT> mark_at;
  for (LONG y = header.bottom - header.top; y < nodes[0].rect.bottom && !mark_at; ++y) {
    POINT at{nodes[0].rect.left + 20, y};
    ComPtr<IZGraphicObject> mark;
    if (frame->HitTest(ZLAYER_DROPMARKS, &at, 0x10, mark.Out()) != S_OK) continue;
    LONG flags = 0;
    mark->get_Flags(&flags);
    if (flags & 0x10000000) mark_at = at;
  }
  ASSERT_TRUE(mark_at) << "no mark before the first row below the header";
  const size_t records = server_.Objects().size();
  Drag(WindowOf(view.Get()), Middle(nodes[3].rect), WindowOf(view.Get()), *mark_at, {});
  std::vector<std::string> expected = before;
  expected.erase(expected.begin() + 3);
  expected.insert(expected.begin(), before[3]);
  EXPECT_EQ(expected, RowNames(view.Get()));
  EXPECT_EQ(records, server_.Objects().size());
  SavePng(view.Get(), "folder_reordered.png");
}

// Folder up: reported and run for an explorer diagram whose folder has a parent (the diagram is
// rebuilt one level up and the view shows it), disabled at the top, and not there for other
// kinds of diagram or without one.
TEST_F(FolderViewTest, FolderUpGoesOneLevelUpInAnExplorerOnly) {
  ComPtr<IZDiagram> explorer = Diagram(CLSID_ZDgmExplorer, "carpeta.documentos");
  ComPtr<IZViewDiagram> view = HostedView(CLSID_ZViewDgmFolder, explorer.Get());
  ASSERT_TRUE(view);
  EXPECT_EQ(zlvUpdateCmdSupported | zlvUpdateCmdEnabled, StateOf(view.Get(), zlvCmdFolderUp));
  EXPECT_HR(S_OK, As<IZViewCommand>(view.Get())->Command(zlvCmdFolderUp));
  PumpUntilIdle();
  ComPtr<IZDgmObject> root;
  ASSERT_HR(S_OK, explorer->get_Root(root.Out()));
  Bstr name;
  root->get_Text(name.Out());
  EXPECT_NE(std::string::npos, Utf8(name.Get()).find("Andina Servicios S.A.")) << Utf8(name.Get());
  const std::vector<std::string> rows = RowNames(view.Get());
  EXPECT_NE(rows.end(), std::find(rows.begin(), rows.end(), "Documentos")) << ::testing::PrintToString(rows);
  SavePng(view.Get(), "folder_up.png");
  // Up to the top, where it is disabled.
  int steps = 0;
  while (StateOf(view.Get(), zlvCmdFolderUp) == (zlvUpdateCmdSupported | zlvUpdateCmdEnabled) && steps < 8) {
    EXPECT_HR(S_OK, As<IZViewCommand>(view.Get())->Command(zlvCmdFolderUp));
    PumpUntilIdle();
    ++steps;
  }
  EXPECT_LT(steps, 8);
  EXPECT_EQ(zlvUpdateCmdSupported, StateOf(view.Get(), zlvCmdFolderUp));

  struct Case {
    const CLSID* control;
    const CLSID* diagram;
    const char* key;
  };
  const Case kCases[] = {{&CLSID_ZViewDgmFolder, &CLSID_ZDgmDesktop, "org"},
                         {&CLSID_ZViewDgmFolder, &CLSID_ZDgmComponent, "fl.clientes"},
                         {&CLSID_ZViewDgmSearch, &CLSID_ZDgmExplorer, "carpeta.documentos"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.key);
    ComPtr<IZViewDiagram> other = Create(*c.control);
    ASSERT_HR(S_OK, other->putref_Diagram(Diagram(*c.diagram, c.key).Get()));
    EXPECT_EQ(0, StateOf(other.Get(), zlvCmdFolderUp));
  }
  ComPtr<IZViewDiagram> empty = Create(CLSID_ZViewDgmFolder);
  EXPECT_EQ(0, StateOf(empty.Get(), zlvCmdFolderUp));
  EXPECT_HR(E_UNEXPECTED, As<IZViewCommand>(empty.Get())->Command(zlvCmdFolderUp));
}

// The order command opens the order dialog over the view with the diagram; it is disabled
// without a diagram or for a read-only view; the search view has no such command.
TEST_F(FolderViewTest, OrderOpensTheOrderDialogWithTheDiagram) {
  ComPtr<IZDiagram> explorer = Diagram(CLSID_ZDgmExplorer, "carpeta.documentos");
  ComPtr<IZViewDiagram> view = HostedView(CLSID_ZViewDgmFolder, explorer.Get());
  ASSERT_TRUE(view);
  EXPECT_EQ(zlvUpdateCmdSupported | zlvUpdateCmdEnabled, StateOf(view.Get(), zlvCmdOrder));
  EXPECT_HR(S_OK, As<IZViewCommand>(view.Get())->Command(zlvCmdOrder));
  EXPECT_EQ(1, Log().orders_shown);
  EXPECT_EQ(explorer.Get(), Log().order_diagram.Get());
  EXPECT_EQ(reinterpret_cast<LONG_PTR>(WindowOf(view.Get())), Log().order_parent);

  ASSERT_HR(S_OK, view->put_ReadOnly(VARIANT_TRUE));
  EXPECT_EQ(zlvUpdateCmdSupported, StateOf(view.Get(), zlvCmdOrder));
  ComPtr<IZViewDiagram> empty = Create(CLSID_ZViewDgmFolder);
  EXPECT_EQ(zlvUpdateCmdSupported, StateOf(empty.Get(), zlvCmdOrder));
  ComPtr<IZViewDiagram> search = Create(CLSID_ZViewDgmSearch);
  ASSERT_HR(S_OK, search->putref_Diagram(explorer.Get()));
  EXPECT_EQ(0, StateOf(search.Get(), zlvCmdOrder));

  SetStandIn(CLSID_ZOrderDialog, nullptr);
  ASSERT_HR(S_OK, view->put_ReadOnly(VARIANT_FALSE));
  EXPECT_HR(REGDB_E_CLASSNOTREG, As<IZViewCommand>(view.Get())->Command(zlvCmdOrder));
}

}  // namespace
}  // namespace zctldgm_test
