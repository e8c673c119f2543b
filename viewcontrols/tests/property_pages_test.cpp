// The three property pages of the view controls, created by class identifier and activated in a
// window: their registration, what they tell the frame, how they fill their controls from a
// control, its diagram or table cells, when they become dirty, and what Apply writes back.
#include "viewcontrols/src/property_pages.h"

#include <filesystem>

#include "frames/tests/recording_error_dialog.h"
#include "frames/tests/standin_support.h"
#include "interfaces/tests/stub_view_diagram.h"
#include "interfaces/zcontrol/zcontrol_dispatch.h"
#include "interfaces/zcontrol/zdialog.h"
#include "interfaces/zcontrol/zproperty_object.h"
#include "interfaces/zdiagram/zdiagram_classes.h"
#include "platform/ui/combo_box.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/shell.h"
#include "viewcontrols/tests/view_test_support.h"

namespace zctldgm_test {
namespace {

namespace pages = zelvo::zctldgm;
using zelvo::testing::ClassesRootKeyExists;
using zelvo::testing::GuidText;
using zgraphic_test::RaiseError;
using zgraphic_test::RecordingErrorDialog;
using zgraphic_test::ShownErrors;

/// A page site that records the status changes it is told of.
class RecordingSite final : public ComObject<RecordingSite, IPropertyPageSite> {
 public:
  std::vector<DWORD> changes;
  HRESULT STDMETHODCALLTYPE OnStatusChange(DWORD flags) override {
    changes.push_back(flags);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetLocaleID(LCID* locale) override {
    *locale = 0x0C0A;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPageContainer(IUnknown** container) override {
    *container = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG*) override { return S_FALSE; }
};

/// The property object the object property sheet hands the cell page for one diagram object.
class FakePropertyObject final : public ComObject<FakePropertyObject, IZPropertyObject> {
 public:
  explicit FakePropertyObject(IZDgmObject* object) : object_(object) {}
  HRESULT STDMETHODCALLTYPE putref_Font(IFontDisp*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Font(IFontDisp*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Font(IFontDisp**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE putref_Picture(IDispatch*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Picture(IDispatch*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Picture(IDispatch**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_BackColor(OLE_COLOR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_BackColor(OLE_COLOR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_ForeColor(OLE_COLOR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ForeColor(OLE_COLOR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_DgmObject(IZDgmObject** value) override {
    *value = nullptr;
    return object_.CopyTo(value);
  }
  HRESULT STDMETHODCALLTYPE get_Workspace(IZWorkspace**) override { return E_NOTIMPL; }

 private:
  ComPtr<IZDgmObject> object_;
};

/// A diagram whose layout switches a test sets; it records the puts ("FillFirstRow=1"), fails
/// the put named by failing_put, and counts Flush (answering flush_result) and Abort. Failures
/// raise error information naming the member; Abort raises its own, as a diagram's Abort may.
class LayoutDiagram final : public ComObject<LayoutDiagram, IZDiagram, IZDiagramLayout> {
 public:
  VARIANT_BOOL fill_first_row = VARIANT_FALSE, fill_first_column = VARIANT_FALSE;
  VARIANT_BOOL horizontal = VARIANT_FALSE, vertical = VARIANT_FALSE;
  std::string failing_get, failing_put;
  HRESULT put_failure = static_cast<HRESULT>(0xC0400021u);
  HRESULT flush_result = S_OK;
  std::vector<std::string> puts;
  int flushes = 0, aborts = 0;

  HRESULT STDMETHODCALLTYPE get_ShowGrid(VARIANT_BOOL* value) override {
    return Get("ShowGrid", VARIANT_FALSE, value);
  }
  HRESULT STDMETHODCALLTYPE put_ShowGrid(VARIANT_BOOL value) override {
    return Put("ShowGrid", value, nullptr);
  }
  HRESULT STDMETHODCALLTYPE get_HorizontalGrid(VARIANT_BOOL* value) override {
    return Get("HorizontalGrid", horizontal, value);
  }
  HRESULT STDMETHODCALLTYPE put_HorizontalGrid(VARIANT_BOOL value) override {
    return Put("HorizontalGrid", value, &horizontal);
  }
  HRESULT STDMETHODCALLTYPE get_VerticalGrid(VARIANT_BOOL* value) override {
    return Get("VerticalGrid", vertical, value);
  }
  HRESULT STDMETHODCALLTYPE put_VerticalGrid(VARIANT_BOOL value) override {
    return Put("VerticalGrid", value, &vertical);
  }
  HRESULT STDMETHODCALLTYPE get_FillFirstColumn(VARIANT_BOOL* value) override {
    return Get("FillFirstColumn", fill_first_column, value);
  }
  HRESULT STDMETHODCALLTYPE put_FillFirstColumn(VARIANT_BOOL value) override {
    return Put("FillFirstColumn", value, &fill_first_column);
  }
  HRESULT STDMETHODCALLTYPE get_FillFirstRow(VARIANT_BOOL* value) override {
    return Get("FillFirstRow", fill_first_row, value);
  }
  HRESULT STDMETHODCALLTYPE put_FillFirstRow(VARIANT_BOOL value) override {
    return Put("FillFirstRow", value, &fill_first_row);
  }

  HRESULT STDMETHODCALLTYPE get__Default(BSTR* value) override { return get_Name(value); }
  HRESULT STDMETHODCALLTYPE get_Workspace(IZWorkspace** value) override {
    *value = nullptr;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE putref_Workspace(IZWorkspace*) override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE get_Open(BSTR* value) override { return get_Name(value); }
  HRESULT STDMETHODCALLTYPE get_Name(BSTR* value) override {
    *value = SysAllocString(u"Tarifas");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_State(BSTR* value) override {
    *value = nullptr;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE get_Root(IZDgmObject** value) override {
    *value = nullptr;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE CreateFromObject(IZObject*, IZObjects*, IZQLItem*) override {
    return E_UNEXPECTED;
  }
  HRESULT STDMETHODCALLTYPE ReLoad() override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE Clone(IZDiagram**) override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE Close() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Flush() override {
    ++flushes;
    return FAILED(flush_result) ? RaiseError(flush_result, u"Flush") : flush_result;
  }
  HRESULT STDMETHODCALLTYPE Abort() override {
    ++aborts;
    RaiseError(S_OK, u"Abort");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DiagramLock(LONG, LONG* token, LONG* timeout) override {
    *token = 0;
    *timeout = 0;
    return E_FAIL;
  }
  HRESULT STDMETHODCALLTYPE DiagramUnlock(LONG) override { return E_FAIL; }

 private:
  HRESULT Get(const char* name, VARIANT_BOOL kept, VARIANT_BOOL* value) {
    *value = kept;
    return failing_get == name ? E_FAIL : S_OK;
  }
  HRESULT Put(const char* name, VARIANT_BOOL value, VARIANT_BOOL* kept) {
    puts.push_back(std::string(name) + "=" +
                   (value == VARIANT_TRUE    ? "1"
                    : value == VARIANT_FALSE ? "0"
                                             : "?"));
    if (failing_put == name) return RaiseError(put_failure, u"put");
    if (kept) *kept = value;
    return S_OK;
  }
};

/// A view control whose switches a test sets: the puts of the settings page's properties are
/// recorded ("Zoom=150") and the one named by failing answers failure; every command is enabled,
/// and the style command of the current style latched.
class RecordingView final : public zelvo::testing::StubViewDiagram<RecordingView, IZViewCommand> {
 public:
  ZViewStyles style = zlvViewShape;
  VARIANT_BOOL stretch = VARIANT_FALSE, multi_select = VARIANT_FALSE, grid = VARIANT_FALSE;
  VARIANT_BOOL icons = VARIANT_FALSE, hypertext = VARIANT_FALSE;
  SHORT hidden_level = 0;
  LONG zoom = 100;
  std::string failing;
  HRESULT failure = static_cast<HRESULT>(0xC0400021u);
  std::vector<std::string> puts;

  HRESULT STDMETHODCALLTYPE UpdateCommand(ZViewCommand command, LONG* state) override {
    *state = zlvUpdateCmdSupported | zlvUpdateCmdEnabled;
    if (command >= zlvCmdViewSmall && command <= zlvCmdViewShape && command - zlvCmdViewSmall + 1 == style) {
      *state |= zlvUpdateCmdLatched;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Command(ZViewCommand) override { return E_NOTIMPL; }

  HRESULT STDMETHODCALLTYPE get_Style(ZViewStyles* value) override { return Get(style, value); }
  HRESULT STDMETHODCALLTYPE put_Style(ZViewStyles value) override { return Put("Style", value, &style); }
  HRESULT STDMETHODCALLTYPE get_Stretch(VARIANT_BOOL* value) override { return Get(stretch, value); }
  HRESULT STDMETHODCALLTYPE put_Stretch(VARIANT_BOOL value) override {
    return Put("Stretch", value, &stretch);
  }
  HRESULT STDMETHODCALLTYPE get_Zoom(LONG* value) override { return Get(zoom, value); }
  HRESULT STDMETHODCALLTYPE put_Zoom(LONG value) override { return Put("Zoom", value, &zoom); }
  HRESULT STDMETHODCALLTYPE get_HiddenLevel(SHORT* value) override { return Get(hidden_level, value); }
  HRESULT STDMETHODCALLTYPE put_HiddenLevel(SHORT value) override {
    return Put("HiddenLevel", value, &hidden_level);
  }
  HRESULT STDMETHODCALLTYPE get_MultiSelect(VARIANT_BOOL* value) override { return Get(multi_select, value); }
  HRESULT STDMETHODCALLTYPE put_MultiSelect(VARIANT_BOOL value) override {
    return Put("MultiSelect", value, &multi_select);
  }
  HRESULT STDMETHODCALLTYPE get_Grid(VARIANT_BOOL* value) override { return Get(grid, value); }
  HRESULT STDMETHODCALLTYPE put_Grid(VARIANT_BOOL value) override { return Put("Grid", value, &grid); }
  HRESULT STDMETHODCALLTYPE get_Icons(VARIANT_BOOL* value) override { return Get(icons, value); }
  HRESULT STDMETHODCALLTYPE put_Icons(VARIANT_BOOL value) override { return Put("Icons", value, &icons); }
  HRESULT STDMETHODCALLTYPE get_Hypertext(VARIANT_BOOL* value) override { return Get(hypertext, value); }
  HRESULT STDMETHODCALLTYPE put_Hypertext(VARIANT_BOOL value) override {
    return Put("Hypertext", value, &hypertext);
  }

 private:
  template <class T>
  static HRESULT Get(T kept, T* value) {
    *value = kept;
    return S_OK;
  }
  template <class T>
  HRESULT Put(const char* name, T value, T* kept) {
    puts.push_back(std::string(name) + "=" + std::to_string(static_cast<long>(value)));
    if (failing == name) return failure;
    *kept = value;
    return S_OK;
  }
};

std::string OutputPath(const std::string& name) {
  std::filesystem::create_directories(ZCTLDGM_TEST_OUTPUT);
  return std::string(ZCTLDGM_TEST_OUTPUT) + "/" + name;
}

std::u16string TextOf(HWND dialog, int id) {
  char16_t text[256] = {};
  GetDlgItemTextW(dialog, id, text, static_cast<int>(std::size(text)));
  return text;
}

bool IsChecked(HWND dialog, int id) {
  return IsDlgButtonChecked(dialog, id) == BST_CHECKED;
}
bool IsEnabled(HWND dialog, int id) {
  return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE;
}

/// Clicks a button of the page as the user does.
void Click(HWND dialog, int id) {
  SendMessageW(GetDlgItem(dialog, id), BM_CLICK, 0, 0);
}

/// Types text into an edit of the page (the edit tells the page of the change).
void Type(HWND dialog, int id, const char16_t* text) {
  SetDlgItemTextW(dialog, id, text);
}

/// One property page created by class identifier, with a recording site.
class PageTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    ShownErrors().clear();
    // No help viewer is started; the requests are recorded all the same.
    previous_help_ = SetHelpHandler([](const HelpRequest&) -> HWND { return nullptr; });
    ClearHelpRequests();
  }
  void TearDown() override {
    ClosePage();
    ShownErrors().clear();
    SetHelpHandler(previous_help_);
    ViewTest::TearDown();
  }

  /// Deactivates and lets go of the page and its site.
  void ClosePage() {
    if (page_) {
      page_->Deactivate();
      page_->SetObjects(0, nullptr);
      page_->SetPageSite(nullptr);
    }
    page_.Reset();
    site_.Reset();
  }

  ComPtr<IPropertyPage> Make(const CLSID& clsid) {
    ComPtr<IPropertyPage> page;
    EXPECT_HR(S_OK,
              CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IidOf<IPropertyPage>(), page.OutVoid()));
    return page;
  }

  /// Makes the page of clsid, gives it the site and objects, and activates it in a new host
  /// window; answers the page's window (null when Activate made none) and keeps Activate's
  /// result in activated_.
  HWND Open(const CLSID& clsid, std::vector<IUnknown*> objects) {
    if (page_) {
      page_->Deactivate();
      page_->SetObjects(0, nullptr);
    }
    page_ = Make(clsid);
    if (!page_) return nullptr;
    EXPECT_HR(S_OK, RecordingSite::Create(&site_));
    EXPECT_HR(S_OK, page_->SetPageSite(site_.Get()));
    EXPECT_HR(S_OK, page_->SetObjects(static_cast<ULONG>(objects.size()), objects.data()));
    HWND host = MakeHostWindow(460, 240);
    hosts_.push_back(host);
    RECT place{6, 6, 446, 196};
    activated_ = page_->Activate(host, &place, TRUE);
    page_->Show(SW_SHOW);
    PumpUntilIdle();
    return GetWindow(host, GW_CHILD);
  }

  void WritePng(HWND window, const std::string& name) {
    const std::string path = OutputPath(name);
    EXPECT_TRUE(SaveWindowScreenPng(window, path.c_str())) << path;
  }

  bool Dirty() { return page_->IsPageDirty() == S_OK; }

  ComPtr<IPropertyPage> page_;
  ComPtr<RecordingSite> site_;
  HRESULT activated_ = E_FAIL;
  HelpHandler previous_help_;
};

// ---- What every page tells the registry and the frame.

struct PageClass {
  const CLSID* clsid;
  const char* name;
  const char* text;
  const char* title;
  SIZE size;  // the template in pixels
  DWORD help_context;
};
const PageClass kPageClasses[] = {
    {&CLSID_ZTblCellFormatPage,
     "ZTblCellFormatPage",
     "Zelvo Table Cell Format Page",
     "Formato de Celdas",
     {345, 162},
     0x5000F},
    {&CLSID_ZDgmSettingsPage,
     "ZDgmSettingsPage",
     "Zelvo Diagram Settings Page",
     "Preferencias del Diagrama",
     {390, 158},
     0x5000E},
    {&CLSID_ZDgmObjectSettingsPage,
     "ZDgmObjectSettingsPage",
     "Zelvo Diagram Object Settings Page",
     "Preferencias del Objeto",
     {390, 158},
     0x5000E},
};

using PropertyPageTest = PageTest;

TEST_F(PropertyPageTest, EachPageIsRegisteredWithoutTheControlKeys) {
  const std::string library = zelvo::testing::RegisteredLibraryPath(ZCTLDGM_PATH);
  for (const PageClass& c : kPageClasses) {
    SCOPED_TRACE(c.name);
    const std::u16string key = u"CLSID\\" + GuidText(*c.clsid);
    const std::u16string prog_id = u"ZCTLDGM." + Utf8ToUtf16(c.name);
    const std::u16string versioned = prog_id + u".1";
    struct Expected {
      std::u16string key;
      const char16_t* name;
      std::string value;
    };
    const Expected kValues[] = {
        {key, nullptr, c.text},
        {key + u"\\ProgID", nullptr, Utf16ToUtf8(versioned)},
        {key + u"\\VersionIndependentProgID", nullptr, Utf16ToUtf8(prog_id)},
        {key + u"\\InprocServer32", nullptr, library},
        {key + u"\\InprocServer32", u"ThreadingModel", "Apartment"},
        {key + u"\\TypeLib", nullptr, "{44E37A11-B7AC-11D3-BF22-000021A36794}"},
        {versioned, nullptr, c.text},
        {versioned + u"\\CLSID", nullptr, Utf16ToUtf8(GuidText(*c.clsid))},
        {prog_id, nullptr, c.text},
        {prog_id + u"\\CurVer", nullptr, Utf16ToUtf8(versioned)},
    };
    for (const Expected& expected : kValues) {
      EXPECT_EQ(expected.value, zelvo::testing::ClassesRootText(expected.key, expected.name))
          << Utf16ToUtf8(expected.key);
    }
    EXPECT_TRUE(ClassesRootKeyExists(key + u"\\Programmable"));
    for (const char16_t* absent : {u"\\Control", u"\\Insertable", u"\\Printable", u"\\ToolboxBitmap32",
                                   u"\\MiscStatus", u"\\Version"}) {
      EXPECT_FALSE(ClassesRootKeyExists(key + absent)) << Utf16ToUtf8(absent);
    }
  }
}

// The title from the string table, the template's size in pixels by its font, the help file
// named after the program (this test program has no extension) and the page's help context.
TEST_F(PropertyPageTest, PageInfoGivesTitleSizeHelpFileAndContext) {
  for (const PageClass& c : kPageClasses) {
    SCOPED_TRACE(c.name);
    ComPtr<IPropertyPage> page = Make(*c.clsid);
    ASSERT_TRUE(page);
    EXPECT_HR(E_POINTER, page->GetPageInfo(nullptr));
    PROPPAGEINFO info{};
    ASSERT_HR(S_OK, page->GetPageInfo(&info));
    EXPECT_EQ(sizeof(PROPPAGEINFO), info.cb);
    ASSERT_NE(nullptr, info.pszTitle);
    EXPECT_EQ(c.title, Utf16ToUtf8(info.pszTitle));
    EXPECT_EQ(c.size.cx, info.size.cx);
    EXPECT_EQ(c.size.cy, info.size.cy);
    EXPECT_EQ(nullptr, info.pszDocString);
    ASSERT_NE(nullptr, info.pszHelpFile);
    EXPECT_EQ("zctldgm_tests.chm", Utf16ToUtf8(info.pszHelpFile));
    EXPECT_EQ(c.help_context, info.dwHelpContext);
    CoTaskMemFree(info.pszTitle);
    CoTaskMemFree(info.pszHelpFile);
  }
}

TEST(PageHelpFileNameTest, TheProgramsFileNameWithTheHelpExtension) {
  struct Case {
    const char16_t* program;
    const char* help_file;
  };
  const Case kCases[] = {
      {u"C:\\Apps\\Tool.exe", "Tool.chm"}, {u"/opt/zelvo/bin/darlix", "darlix.chm"},
      {u"D:tool.v2.exe", "tool.v2.chm"},   {u"/opt/zelvo.d/bin/darlix", "darlix.chm"},
      {u"trailing.", "trailing.chm"},      {u"", ".chm"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.help_file, Utf16ToUtf8(pages::PageHelpFileName(c.program))) << Utf16ToUtf8(c.program);
  }
}

// Help opens the help file beside the program at the page's context, without an owner window.
TEST_F(PropertyPageTest, HelpOpensTheProgramsHelpFileAtThePagesContext) {
  for (const PageClass& c : kPageClasses) {
    SCOPED_TRACE(c.name);
    ClearHelpRequests();
    ComPtr<IPropertyPage> page = Make(*c.clsid);
    ASSERT_TRUE(page);
    EXPECT_HR(S_OK, page->Help(u"zctldgm_tests.chm"));
    const std::vector<HelpRequest> requests = HelpRequests();
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ(nullptr, requests[0].caller);
    EXPECT_EQ(HH_HELP_CONTEXT, requests[0].command);
    EXPECT_EQ(c.help_context, requests[0].data);
    const std::string file = Utf16ToUtf8(requests[0].file);
    EXPECT_TRUE(file.ends_with("/zctldgm_tests.chm")) << file;
  }
}

// Keys and mouse messages go to the page's dialog navigation; other messages are not taken. A
// change of the page's extended style keeps it a control parent.
TEST_F(PropertyPageTest, KeysAndMouseReachThePageAndItStaysAControlParent) {
  ComPtr<IZViewDiagram> view = Create(CLSID_ZViewDgmFolder);
  HWND window = Open(CLSID_ZDgmSettingsPage, {view.Get()});
  ASSERT_TRUE(window);
  EXPECT_HR(E_POINTER, page_->TranslateAccelerator(nullptr));
  HWND stretch = GetDlgItem(window, pages::kSettingsStretchId);
  struct Case {
    UINT message;
    WPARAM wparam;
    HRESULT expected;
  };
  const Case kCases[] = {
      {WM_KEYDOWN, VK_TAB, S_OK},
      {WM_LBUTTONDOWN, 0, S_OK},
      {WM_PAINT, 0, S_FALSE},
      {WM_TIMER, 1, S_FALSE},
  };
  for (const Case& c : kCases) {
    MSG msg{stretch, c.message, c.wparam, 0, 0, {0, 0}};
    EXPECT_HR(c.expected, page_->TranslateAccelerator(&msg)) << c.message;
  }

  SetWindowLongPtrW(window, GWL_EXSTYLE, WS_EX_CLIENTEDGE);
  EXPECT_EQ(WS_EX_CONTROLPARENT | WS_EX_CLIENTEDGE, GetWindowLongPtrW(window, GWL_EXSTYLE));
  page_->Deactivate();
  EXPECT_FALSE(IsWindow(window));
  MSG msg{nullptr, WM_KEYDOWN, VK_TAB, 0, 0, {0, 0}};
  EXPECT_HR(S_FALSE, page_->TranslateAccelerator(&msg));
}

// In the property frame of a control, the settings page is the first tab; a typed zoom enables
// the frame's Apply, and OK applies it to the control.
TEST_F(PropertyPageTest, TheFrameAppliesTheSettingsPageOnOk) {
  ComPtr<IZViewDiagram> view = Create(CLSID_ZViewDgmFolder);
  ComPtr<ISpecifyPropertyPages> specify;
  ASSERT_HR(S_OK, view->QueryInterface(IidOf<ISpecifyPropertyPages>(), specify.OutVoid()));
  CAUUID uuids{};
  ASSERT_HR(S_OK, specify->GetPages(&uuids));
  bool apply_enabled_before = true, apply_enabled_after = false;
  RespondToCaption(u"Prueba Properties", [&](HWND frame) {
    HWND page = nullptr;
    for (HWND child = GetWindow(frame, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
      if (GetDlgItem(child, pages::kSettingsZoomId)) page = child;
    }
    ASSERT_TRUE(page);
    HWND apply = GetDlgItem(frame, kPropertyFrameApplyId);
    apply_enabled_before = IsWindowEnabled(apply) != FALSE;
    Type(page, pages::kSettingsZoomId, u"150");
    apply_enabled_after = IsWindowEnabled(apply) != FALSE;
    WritePng(frame, "settings_page_in_frame.png");
    SendMessageW(frame, WM_COMMAND, IDOK, 0);
  });
  IUnknown* objects[] = {view.Get()};
  EXPECT_HR(S_OK, OleCreatePropertyFrame(nullptr, 0, 0, u"Prueba", 1, objects, uuids.cElems, uuids.pElems, 0,
                                         0, nullptr));
  CoTaskMemFree(uuids.pElems);
  ClearModalResponders();
  EXPECT_FALSE(apply_enabled_before);
  EXPECT_TRUE(apply_enabled_after);
  LONG zoom = 0;
  EXPECT_HR(S_OK, view->get_Zoom(&zoom));
  EXPECT_EQ(150, zoom);
}

// ---- ZDgmSettingsPage over a view control.

using SettingsPageTest = PageTest;

std::vector<std::pair<std::string, LONG>> StyleEntries(HWND window) {
  std::vector<std::pair<std::string, LONG>> entries;
  const LRESULT count = SendDlgItemMessageW(window, pages::kSettingsStyleId, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    char16_t text[64] = {};
    SendDlgItemMessageW(window, pages::kSettingsStyleId, CB_GETLBTEXT, static_cast<WPARAM>(i),
                        reinterpret_cast<LPARAM>(text));
    const LONG data = static_cast<LONG>(
        SendDlgItemMessageW(window, pages::kSettingsStyleId, CB_GETITEMDATA, static_cast<WPARAM>(i), 0));
    entries.emplace_back(Utf16ToUtf8(text), data);
  }
  return entries;
}

// All three styles are listed with the current one selected; "Mostrar &Iconos" is disabled in the
// large style, "Mostrar &Relaciones" always; the boxes show the control's switches.
TEST_F(SettingsPageTest, ListsEveryStyleWithTheCurrentSelectedAndEnablesByCommandState) {
  const std::vector<std::pair<std::string, LONG>> kStyles = {
      {"Iconos pequeños", 1}, {"Iconos grandes", 2}, {"Formas", 3}};
  for (LONG style : {1, 2, 3}) {
    SCOPED_TRACE(style);
    ComPtr<IZViewDiagram> view = Create(CLSID_ZViewDgmFolder);
    ASSERT_HR(S_OK, view->put_Style(static_cast<ZViewStyles>(style)));
    ASSERT_HR(S_OK, view->put_Stretch(VARIANT_TRUE));
    HWND window = Open(CLSID_ZDgmSettingsPage, {view.Get()});
    ASSERT_TRUE(window);
    EXPECT_HR(S_OK, activated_);
    EXPECT_EQ(kStyles, StyleEntries(window));
    EXPECT_EQ(style - 1, SendDlgItemMessageW(window, pages::kSettingsStyleId, CB_GETCURSEL, 0, 0));
    EXPECT_EQ(style != 2, IsEnabled(window, pages::kSettingsIconsId));
    EXPECT_FALSE(IsEnabled(window, pages::kSettingsRelationsId));
    for (int id : {pages::kSettingsStretchId, pages::kSettingsGridId, pages::kSettingsHiddenId,
                   pages::kSettingsHypertextId, pages::kSettingsMultiSelectId}) {
      EXPECT_TRUE(IsEnabled(window, id)) << id;
    }
    // A new folder control selects several objects and shows icons; this one was stretched.
    EXPECT_TRUE(IsChecked(window, pages::kSettingsStretchId));
    EXPECT_TRUE(IsChecked(window, pages::kSettingsMultiSelectId));
    EXPECT_TRUE(IsChecked(window, pages::kSettingsIconsId));
    EXPECT_FALSE(IsChecked(window, pages::kSettingsHiddenId));
    EXPECT_FALSE(IsChecked(window, pages::kSettingsRelationsId));
    EXPECT_EQ(u"100", TextOf(window, pages::kSettingsZoomId));
    EXPECT_FALSE(Dirty());
    EXPECT_TRUE(site_->changes.empty());
    WritePng(window, "settings_page_style_" + std::to_string(style) + ".png");
  }
}

// Activation leaves the page clean; the first typed change tells the site once (dirty and
// validate), further changes do not, and Apply writes the zoom and cleans the page silently.
TEST_F(SettingsPageTest, ATypedZoomMarksThePageOnceAndIsApplied) {
  ComPtr<IZViewDiagram> view = Create(CLSID_ZViewDgmFolder);
  HWND window = Open(CLSID_ZDgmSettingsPage, {view.Get()});
  ASSERT_TRUE(window);
  EXPECT_FALSE(Dirty());
  EXPECT_HR(S_OK, page_->Apply());

  Type(window, pages::kSettingsZoomId, u"150");
  EXPECT_TRUE(Dirty());
  Type(window, pages::kSettingsZoomId, u"175");
  EXPECT_EQ(std::vector<DWORD>{PROPPAGESTATUS_DIRTY | PROPPAGESTATUS_VALIDATE}, site_->changes);
  WritePng(window, "settings_page_zoom_typed.png");
  EXPECT_HR(S_OK, page_->Apply());
  LONG zoom = 0;
  EXPECT_HR(S_OK, view->get_Zoom(&zoom));
  EXPECT_EQ(175, zoom);
  EXPECT_FALSE(Dirty());
  EXPECT_EQ(1u, site_->changes.size());

  // The spin's arrow key steps the typed number within its range.
  SendMessageW(GetDlgItem(window, pages::kSettingsZoomId), WM_KEYDOWN, VK_UP, 0);
  EXPECT_EQ(u"176", TextOf(window, pages::kSettingsZoomId));
  EXPECT_TRUE(Dirty());
  EXPECT_HR(S_OK, page_->Apply());
  EXPECT_HR(S_OK, view->get_Zoom(&zoom));
  EXPECT_EQ(176, zoom);
}

// Apply writes only what the user changed: HiddenLevel 2, which the box cannot show, stays when
// the zoom changes, and a change of style or box is written without the rest.
TEST_F(SettingsPageTest, ApplyWritesOnlyWhatChangedSoHiddenLevelTwoIsKept) {
  ComPtr<IZViewDiagram> view = Create(CLSID_ZViewDgmFolder);
  ASSERT_HR(S_OK, view->put_HiddenLevel(2));
  HWND window = Open(CLSID_ZDgmSettingsPage, {view.Get()});
  ASSERT_TRUE(window);
  EXPECT_FALSE(IsChecked(window, pages::kSettingsHiddenId));
  Type(window, pages::kSettingsZoomId, u"80");
  EXPECT_HR(S_OK, page_->Apply());
  SHORT hidden = 0;
  LONG zoom = 0;
  EXPECT_HR(S_OK, view->get_HiddenLevel(&hidden));
  EXPECT_HR(S_OK, view->get_Zoom(&zoom));
  EXPECT_EQ(2, hidden);
  EXPECT_EQ(80, zoom);

  // Style "Formas" and hypertext: the zoom put by a script meanwhile is not written over.
  ASSERT_HR(S_OK, view->put_Zoom(90));
  SendDlgItemMessageW(window, pages::kSettingsStyleId, CB_SETCURSEL, 2, 0);
  SendMessageW(window, WM_COMMAND, MAKEWPARAM(pages::kSettingsStyleId, CBN_SELCHANGE),
               reinterpret_cast<LPARAM>(GetDlgItem(window, pages::kSettingsStyleId)));
  EXPECT_TRUE(Dirty());
  Click(window, pages::kSettingsHypertextId);
  EXPECT_HR(S_OK, page_->Apply());
  ZViewStyles style = zlvViewSmall;
  VARIANT_BOOL hypertext = VARIANT_FALSE;
  EXPECT_HR(S_OK, view->get_Style(&style));
  EXPECT_HR(S_OK, view->get_Hypertext(&hypertext));
  EXPECT_HR(S_OK, view->get_Zoom(&zoom));
  EXPECT_HR(S_OK, view->get_HiddenLevel(&hidden));
  EXPECT_EQ(zlvViewShape, style);
  EXPECT_EQ(VARIANT_TRUE, hypertext);
  EXPECT_EQ(90, zoom);
  EXPECT_EQ(2, hidden);

  // The hidden objects' box, once clicked, writes 1.
  Click(window, pages::kSettingsHiddenId);
  EXPECT_HR(S_OK, page_->Apply());
  EXPECT_HR(S_OK, view->get_HiddenLevel(&hidden));
  EXPECT_EQ(1, hidden);
}

// Apply puts the changes in the order style, the five switches, HiddenLevel, Zoom; the first
// failing put is answered and leaves the page dirty, and the next Apply writes what is left.
TEST_F(SettingsPageTest, ApplyPutsInOrderAndAFailingPutLeavesThePageDirty) {
  ComPtr<RecordingView> view;
  ASSERT_HR(S_OK, RecordingView::Create(&view));
  view->failing = "Icons";
  HWND window = Open(CLSID_ZDgmSettingsPage, {static_cast<IZViewDiagram*>(view.Get())});
  ASSERT_TRUE(window);
  ASSERT_HR(S_OK, activated_);
  EXPECT_EQ(2, SendDlgItemMessageW(window, pages::kSettingsStyleId, CB_GETCURSEL, 0, 0));
  SendDlgItemMessageW(window, pages::kSettingsStyleId, CB_SETCURSEL, 0, 0);
  SendMessageW(window, WM_COMMAND, MAKEWPARAM(pages::kSettingsStyleId, CBN_SELCHANGE),
               reinterpret_cast<LPARAM>(GetDlgItem(window, pages::kSettingsStyleId)));
  Type(window, pages::kSettingsZoomId, u"150");
  for (int id : {pages::kSettingsHiddenId, pages::kSettingsMultiSelectId, pages::kSettingsHypertextId,
                 pages::kSettingsIconsId, pages::kSettingsGridId, pages::kSettingsStretchId}) {
    Click(window, id);
  }
  EXPECT_HR(view->failure, page_->Apply());
  EXPECT_EQ((std::vector<std::string>{"Style=1", "Stretch=-1", "Grid=-1", "Icons=-1"}), view->puts);
  EXPECT_TRUE(Dirty());

  view->failing.clear();
  view->puts.clear();
  EXPECT_HR(S_OK, page_->Apply());
  EXPECT_EQ(
      (std::vector<std::string>{"Icons=-1", "Hypertext=-1", "MultiSelect=-1", "HiddenLevel=1", "Zoom=150"}),
      view->puts);
  EXPECT_FALSE(Dirty());
}

// A zoom text that is no whole number from 25 to 400 makes Apply fail and write nothing, not
// even the other changes; the page stays dirty until the text is right.
TEST_F(SettingsPageTest, AZoomOutsideItsRangeWritesNothing) {
  ComPtr<IZViewDiagram> view = Create(CLSID_ZViewDgmFolder);
  HWND window = Open(CLSID_ZDgmSettingsPage, {view.Get()});
  ASSERT_TRUE(window);
  Click(window, pages::kSettingsStretchId);
  for (const char16_t* text : {u"24", u"401", u"", u"1.5", u"12a", u"-100", u"99999999999"}) {
    SCOPED_TRACE(Utf16ToUtf8(text));
    Type(window, pages::kSettingsZoomId, text);
    EXPECT_HR(E_INVALIDARG, page_->Apply());
    EXPECT_TRUE(Dirty());
    LONG zoom = 0;
    VARIANT_BOOL stretch = VARIANT_TRUE;
    EXPECT_HR(S_OK, view->get_Zoom(&zoom));
    EXPECT_HR(S_OK, view->get_Stretch(&stretch));
    EXPECT_EQ(100, zoom);
    EXPECT_EQ(VARIANT_FALSE, stretch);
  }
  for (const char16_t* text : {u"25", u" 400 "}) {
    Type(window, pages::kSettingsZoomId, text);
    EXPECT_HR(S_OK, page_->Apply()) << Utf16ToUtf8(text);
  }
  LONG zoom = 0;
  EXPECT_HR(S_OK, view->get_Zoom(&zoom));
  EXPECT_EQ(400, zoom);
}

// Anything but one view control is refused by Activate; the controls then stay empty.
TEST_F(SettingsPageTest, ActivateRefusesAnythingButOneControl) {
  std::vector<std::string> log;
  ComPtr<FakeNode> node;
  ASSERT_HR(S_OK, FakeNode::Create(&node, u"n", &log));
  ComPtr<IZViewDiagram> one = Create(CLSID_ZViewDgmFolder);
  ComPtr<IZViewDiagram> two = Create(CLSID_ZViewDgmFolder);
  struct Case {
    const char* name;
    std::vector<IUnknown*> objects;
    HRESULT expected;
  };
  const Case kCases[] = {
      {"none", {}, E_UNEXPECTED},
      {"two controls", {one.Get(), two.Get()}, E_UNEXPECTED},
      {"a diagram node", {static_cast<IZDgmObject*>(node.Get())}, E_NOINTERFACE},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    HWND window = Open(CLSID_ZDgmSettingsPage, c.objects);
    ASSERT_TRUE(window);
    EXPECT_HR(c.expected, activated_);
    EXPECT_EQ(0, SendDlgItemMessageW(window, pages::kSettingsStyleId, CB_GETCOUNT, 0, 0));
    EXPECT_EQ(u"", TextOf(window, pages::kSettingsZoomId));
  }
}

// ---- ZDgmObjectSettingsPage over the diagram of a view control.

class ObjectSettingsPageTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    SetStandIn(CLSID_ZErrorDialog,
               [](REFIID riid, void** out) { return RecordingErrorDialog::Make(nullptr, riid, out); });
    ASSERT_HR(S_OK, LayoutDiagram::Create(&diagram_));
    view_ = Create(CLSID_ZViewDgmFolder);
    ASSERT_TRUE(view_);
  }
  void TearDown() override {
    SetStandIn(CLSID_ZErrorDialog, nullptr);
    ClosePage();
    view_.Reset();
    diagram_.Reset();
    PageTest::TearDown();
  }
  HWND OpenOnDiagram() {
    EXPECT_HR(S_OK, view_->putref_Diagram(diagram_.Get()));
    diagram_->puts.clear();
    return Open(CLSID_ZDgmObjectSettingsPage, {view_.Get()});
  }

  ComPtr<LayoutDiagram> diagram_;
  ComPtr<IZViewDiagram> view_;
};

// The boxes show the layout switches; a switch whose getter fails leaves its box as it was.
TEST_F(ObjectSettingsPageTest, TheBoxesShowTheDiagramsLayoutSwitches) {
  diagram_->fill_first_row = VARIANT_TRUE;
  diagram_->horizontal = VARIANT_TRUE;
  diagram_->vertical = VARIANT_TRUE;
  diagram_->failing_get = "VerticalGrid";
  HWND window = OpenOnDiagram();
  ASSERT_TRUE(window);
  EXPECT_HR(S_OK, activated_);
  EXPECT_TRUE(IsChecked(window, pages::kObjectFillFirstRowId));
  EXPECT_FALSE(IsChecked(window, pages::kObjectFillFirstColumnId));
  EXPECT_TRUE(IsChecked(window, pages::kObjectHorizontalGridId));
  EXPECT_FALSE(IsChecked(window, pages::kObjectVerticalGridId));
  EXPECT_FALSE(Dirty());
  EXPECT_TRUE(diagram_->puts.empty());
  WritePng(window, "object_settings_page.png");
}

// A click marks the page; Apply puts all four switches in order and flushes the diagram.
TEST_F(ObjectSettingsPageTest, ApplyPutsTheFourSwitchesAndFlushes) {
  diagram_->vertical = VARIANT_TRUE;
  HWND window = OpenOnDiagram();
  ASSERT_TRUE(window);
  Click(window, pages::kObjectFillFirstColumnId);
  EXPECT_TRUE(Dirty());
  EXPECT_EQ(std::vector<DWORD>{PROPPAGESTATUS_DIRTY | PROPPAGESTATUS_VALIDATE}, site_->changes);
  EXPECT_HR(S_OK, page_->Apply());
  EXPECT_EQ(
      (std::vector<std::string>{"FillFirstRow=0", "FillFirstColumn=1", "HorizontalGrid=0", "VerticalGrid=1"}),
      diagram_->puts);
  EXPECT_EQ(1, diagram_->flushes);
  EXPECT_EQ(0, diagram_->aborts);
  EXPECT_FALSE(Dirty());
  EXPECT_TRUE(ShownErrors().empty());
}

// A failing put stops the puts and abandons the diagram's changes; a failing Flush is not
// followed by Abort. Either shows the error dialog over the page, with the failure's own error
// information (not what Abort leaves), and leaves the page dirty, so that it can be applied
// again.
TEST_F(ObjectSettingsPageTest, AFailureIsShownAndLeavesThePageDirty) {
  constexpr HRESULT kFailure = static_cast<HRESULT>(0xC0400021u);
  struct Case {
    const char* name;
    const char* failing_put;
    HRESULT flush_result;
    std::vector<std::string> puts;
    int flushes, aborts;
    std::string description;
  };
  const Case kCases[] = {
      {"FillFirstRow put", "FillFirstRow", S_OK, {"FillFirstRow=1"}, 0, 1, "put"},
      {"HorizontalGrid put",
       "HorizontalGrid",
       S_OK,
       {"FillFirstRow=1", "FillFirstColumn=0", "HorizontalGrid=0"},
       0,
       1,
       "put"},
      {"Flush",
       "",
       kFailure,
       {"FillFirstRow=1", "FillFirstColumn=0", "HorizontalGrid=0", "VerticalGrid=0"},
       1,
       0,
       "Flush"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ShownErrors().clear();
    ASSERT_HR(S_OK, LayoutDiagram::Create(&diagram_));
    diagram_->failing_put = c.failing_put;
    diagram_->put_failure = kFailure;
    diagram_->flush_result = c.flush_result;
    HWND window = OpenOnDiagram();
    ASSERT_TRUE(window);
    Click(window, pages::kObjectFillFirstRowId);
    EXPECT_HR(kFailure, page_->Apply());
    EXPECT_EQ(c.puts, diagram_->puts);
    EXPECT_EQ(c.flushes, diagram_->flushes);
    EXPECT_EQ(c.aborts, diagram_->aborts);
    ASSERT_EQ(1u, ShownErrors().size());
    EXPECT_EQ(kFailure, ShownErrors()[0].code);
    EXPECT_EQ(c.description, ShownErrors()[0].description);
    EXPECT_TRUE(Dirty());

    // Once the diagram takes the changes, the same page applies them.
    diagram_->failing_put.clear();
    diagram_->flush_result = S_OK;
    EXPECT_HR(S_OK, page_->Apply());
    EXPECT_FALSE(Dirty());
    EXPECT_EQ(VARIANT_TRUE, diagram_->fill_first_row);
  }
}

// Without a diagram the boxes stay unchecked and the failure is returned, but the page is ready:
// a click marks it, and Apply shows the failure without anything to abort.
TEST_F(ObjectSettingsPageTest, WithoutADiagramActivateFailsButThePageIsReady) {
  HWND window = Open(CLSID_ZDgmObjectSettingsPage, {view_.Get()});
  ASSERT_TRUE(window);
  EXPECT_HR(E_UNEXPECTED, activated_);
  for (int id : {pages::kObjectFillFirstRowId, pages::kObjectFillFirstColumnId,
                 pages::kObjectHorizontalGridId, pages::kObjectVerticalGridId}) {
    EXPECT_FALSE(IsChecked(window, id)) << id;
  }
  Click(window, pages::kObjectVerticalGridId);
  EXPECT_TRUE(Dirty());
  EXPECT_HR(E_UNEXPECTED, page_->Apply());
  ASSERT_EQ(1u, ShownErrors().size());
  EXPECT_EQ(E_UNEXPECTED, ShownErrors()[0].code);
  EXPECT_TRUE(Dirty());
}

// ---- ZTblCellFormatPage over live cells of the sample's table of rates.

class CellFormatPageTest : public zgraphic_test::LiveDiagramTestOf<PageTest> {
 protected:
  /// The table of rates read in workspace (ours by default).
  ComPtr<IZDgmObject> Table(IZWorkspace* workspace = nullptr) {
    if (!workspace) workspace = ws_.Get();
    ComPtr<IZDiagram> diagram;
    EXPECT_HR(S_OK, CoCreateInstance(CLSID_ZDgmTable, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZDiagram>(),
                                     diagram.OutVoid()));
    ComPtr<IZDgmObject> root;
    if (!diagram) return root;
    ComPtr<IZObject> start;
    EXPECT_HR(S_OK, workspace->GetCachedObject(zelvo::kbserver::SampleId("dc.tarifas"), start.Out()));
    EXPECT_HR(S_OK, diagram->putref_Workspace(workspace));
    EXPECT_HR(S_OK, diagram->CreateFromObject(start.Get(), nullptr, nullptr));
    EXPECT_HR(S_OK, diagram->get_Root(root.Out()));
    diagrams_.push_back(diagram);
    return root;
  }
  /// The table of rates as a new workspace reads it from the server.
  ComPtr<IZDgmObject> TableOnServer() {
    ComPtr<IZWorkspace> other;
    EXPECT_HR(S_OK, knowledge_base_->CreateWorkspace(nullptr, 0, nullptr, other.Out()));
    workspaces_.push_back(other);
    return Table(other.Get());
  }
  static ComPtr<IZDgmObject> Child(IZDgmObject* node, LONG index) {
    ComPtr<IZDgmBrowser> browser;
    ComPtr<IZDgmObjects> children;
    ComPtr<IZDgmObject> child;
    if (!node || FAILED(node->QueryInterface(IidOf<IZDgmBrowser>(), browser.OutVoid()))) return child;
    EXPECT_HR(S_OK, browser->get_Children(children.Out()));
    if (children) {
      EXPECT_HR(S_OK, children->get_Item(index, child.Out()));
    }
    return child;
  }
  static ComPtr<IZDgmObject> Cell(IZDgmObject* table, LONG row, LONG column) {
    return Child(Child(table, row).Get(), column);
  }
  static SHORT AlignmentOf(IZDgmObject* cell) {
    ComPtr<IZLayout> layout;
    SHORT alignment = -7;
    if (cell && SUCCEEDED(cell->QueryInterface(IidOf<IZLayout>(), layout.OutVoid()))) {
      layout->get_Alignment(&alignment);
    }
    return alignment;
  }
  static void SetAlignment(IZDgmObject* cell, SHORT alignment) {
    ComPtr<IZLayout> layout;
    ASSERT_HR(S_OK, cell->QueryInterface(IidOf<IZLayout>(), layout.OutVoid()));
    ASSERT_HR(S_OK, layout->put_Alignment(alignment));
  }
  static tagPOINT SpanOf(IZDgmObject* cell) {
    ComPtr<IZPoint> point;
    tagPOINT span{-1, -1};
    if (cell && SUCCEEDED(cell->QueryInterface(IidOf<IZPoint>(), point.OutVoid()))) point->GetPoint(&span);
    return span;
  }
  /// The property objects of cells, as the property sheet makes them.
  std::vector<IUnknown*> PropertyObjects(std::initializer_list<IZDgmObject*> cells) {
    std::vector<IUnknown*> objects;
    for (IZDgmObject* cell : cells) {
      ComPtr<FakePropertyObject> object;
      EXPECT_HR(S_OK, FakePropertyObject::Create(&object, cell));
      property_objects_.push_back(object);
      objects.push_back(static_cast<IZPropertyObject*>(object.Get()));
    }
    return objects;
  }
  /// The page over the single cell "Norte" of the table of rates (row 1, column 0); null when
  /// either cannot be had.
  HWND OpenOnNorte() {
    table_ = Table();
    norte_ = Cell(table_.Get(), 1, 0);
    if (!norte_) return nullptr;
    return Open(CLSID_ZTblCellFormatPage, PropertyObjects({norte_.Get()}));
  }
  /// The span of "Norte" as the server keeps it.
  LONG StoredNorteColumns() { return SpanOf(Cell(TableOnServer().Get(), 1, 0).Get()).x; }

  void TearDown() override {
    ClosePage();
    property_objects_.clear();
    norte_.Reset();
    table_.Reset();
    workspaces_.clear();
    LiveDiagramTestOf::TearDown();
  }

  std::vector<ComPtr<FakePropertyObject>> property_objects_;
  std::vector<ComPtr<IZWorkspace>> workspaces_;
  ComPtr<IZDgmObject> table_, norte_;
};

// Two cells of alignments 1 and 2 show no radio button and no span; "&Derecha" gives both
// alignment 2, and the cells' workspace takes it to the server.
TEST_F(CellFormatPageTest, TwoCellsOfDifferentAlignmentsShowNoneAndRightGivesBothTwo) {
  ComPtr<IZDgmObject> table = Table();
  ComPtr<IZDgmObject> first = Cell(table.Get(), 2, 2);
  ComPtr<IZDgmObject> second = Cell(table.Get(), 3, 2);
  ASSERT_TRUE(first && second);
  SetAlignment(first.Get(), 1);
  SetAlignment(second.Get(), 2);
  HWND window = Open(CLSID_ZTblCellFormatPage, PropertyObjects({first.Get(), second.Get()}));
  ASSERT_TRUE(window);
  EXPECT_HR(S_OK, activated_);
  for (int id : {pages::kCellAlignLeftId, pages::kCellAlignCenterId, pages::kCellAlignRightId}) {
    EXPECT_FALSE(IsChecked(window, id)) << id;
  }
  for (int id : {pages::kCellSpanColumnsId, pages::kCellSpanRowsId, pages::kCellSpanColumnsSpinId,
                 pages::kCellSpanRowsSpinId}) {
    EXPECT_FALSE(IsEnabled(window, id)) << id;
  }
  EXPECT_FALSE(Dirty());
  WritePng(window, "cell_format_page_two_cells.png");

  Click(window, pages::kCellAlignRightId);
  EXPECT_TRUE(Dirty());
  EXPECT_EQ(std::vector<DWORD>{PROPPAGESTATUS_DIRTY | PROPPAGESTATUS_VALIDATE}, site_->changes);
  EXPECT_HR(S_OK, page_->Apply());
  EXPECT_FALSE(Dirty());
  EXPECT_EQ(2, AlignmentOf(first.Get()));
  EXPECT_EQ(2, AlignmentOf(second.Get()));
  ComPtr<IZDgmObject> stored = TableOnServer();
  EXPECT_EQ(2, AlignmentOf(Cell(stored.Get(), 2, 2).Get()));
  EXPECT_EQ(2, AlignmentOf(Cell(stored.Get(), 3, 2).Get()));
}

// One cell's alignment shows as its radio button; any value but 1 and 2 shows "&Izquierda".
TEST_F(CellFormatPageTest, OneCellShowsItsAlignment) {
  struct Case {
    SHORT alignment;
    int checked;
  };
  const Case kCases[] = {{0, pages::kCellAlignLeftId},
                         {1, pages::kCellAlignCenterId},
                         {2, pages::kCellAlignRightId},
                         {5, pages::kCellAlignLeftId}};
  ComPtr<IZDgmObject> table = Table();
  ComPtr<IZDgmObject> cell = Cell(table.Get(), 2, 2);
  ASSERT_TRUE(cell);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.alignment);
    SetAlignment(cell.Get(), c.alignment);
    HWND window = Open(CLSID_ZTblCellFormatPage, PropertyObjects({cell.Get()}));
    ASSERT_TRUE(window);
    for (int id : {pages::kCellAlignLeftId, pages::kCellAlignCenterId, pages::kCellAlignRightId}) {
      EXPECT_EQ(id == c.checked, IsChecked(window, id)) << id;
    }
    EXPECT_FALSE(Dirty());
  }
}

// Objects without a property object behind them are passed over when the alignment is shown and
// written; the first object's alignment is the reference, 0 when it has none. The cell's own
// workspace takes the change to the server whichever place the cell has.
TEST_F(CellFormatPageTest, ObjectsWithoutACellArePassedOver) {
  std::vector<std::string> log;
  ComPtr<FakeNode> node;
  ASSERT_HR(S_OK, FakeNode::Create(&node, u"nodo", &log));
  IUnknown* no_cell = static_cast<IZDgmObject*>(node.Get());
  ComPtr<IZDgmObject> table = Table();
  ComPtr<IZDgmObject> cell = Cell(table.Get(), 2, 2);
  ASSERT_TRUE(cell);
  struct Case {
    const char* name;
    bool cell_first;
    bool right_shown;
  };
  const Case kCases[] = {{"cell first", true, true}, {"cell second", false, false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    SetAlignment(cell.Get(), 2);
    IUnknown* with_cell = PropertyObjects({cell.Get()})[0];
    HWND window = Open(CLSID_ZTblCellFormatPage, c.cell_first ? std::vector<IUnknown*>{with_cell, no_cell}
                                                              : std::vector<IUnknown*>{no_cell, with_cell});
    ASSERT_TRUE(window);
    EXPECT_EQ(c.right_shown, IsChecked(window, pages::kCellAlignRightId));
    EXPECT_FALSE(IsChecked(window, pages::kCellAlignLeftId));
    EXPECT_FALSE(IsChecked(window, pages::kCellAlignCenterId));
    Click(window, pages::kCellAlignCenterId);
    EXPECT_HR(S_OK, page_->Apply());
    EXPECT_EQ(1, AlignmentOf(Cell(TableOnServer().Get(), 2, 2).Get()));
  }
  EXPECT_TRUE(log.empty());
}

// A single cell's span: the fields are enabled with the cell's numbers; 2 further columns are
// set on the cell (which empties the cells it newly covers) and flushed to the server.
TEST_F(CellFormatPageTest, OneCellsSpanGoesFromZeroToTwo) {
  ComPtr<IZDgmObject> table = Table();
  ComPtr<IZDgmObject> norte = Cell(table.Get(), 1, 0);
  ASSERT_TRUE(norte);
  HWND window = Open(CLSID_ZTblCellFormatPage, PropertyObjects({norte.Get()}));
  ASSERT_TRUE(window);
  for (int id : {pages::kCellSpanColumnsId, pages::kCellSpanRowsId, pages::kCellSpanColumnsSpinId,
                 pages::kCellSpanRowsSpinId}) {
    EXPECT_TRUE(IsEnabled(window, id)) << id;
  }
  EXPECT_EQ(u"0", TextOf(window, pages::kCellSpanColumnsId));
  EXPECT_EQ(u"0", TextOf(window, pages::kCellSpanRowsId));
  EXPECT_FALSE(Dirty());
  Type(window, pages::kCellSpanColumnsId, u"2");
  EXPECT_TRUE(Dirty());
  WritePng(window, "cell_format_page_span.png");
  EXPECT_HR(S_OK, page_->Apply());
  EXPECT_FALSE(Dirty());
  EXPECT_EQ(2, SpanOf(norte.Get()).x);
  ComPtr<IZDgmObject> stored = TableOnServer();
  const tagPOINT span = SpanOf(Cell(stored.Get(), 1, 0).Get());
  EXPECT_EQ(2, span.x);
  EXPECT_EQ(0, span.y);
}

// A span the cell took is abandoned with its workspace when the Flush that should store it
// fails: a later Flush of the same workspace does not carry it to the server. The page stays
// dirty, and applying it again stores the span.
TEST_F(CellFormatPageTest, AFailedFlushAbandonsTheSpan) {
  HWND window = OpenOnNorte();
  ASSERT_TRUE(window);
  Type(window, pages::kCellSpanColumnsId, u"2");
  server_.InjectFault(zelvo::kbserver::Fault::Soap(0xC1000042, "Sin lugar", "Flush"));
  EXPECT_TRUE(FAILED(page_->Apply()));
  EXPECT_TRUE(Dirty());
  ASSERT_HR(S_OK, ws_->Flush());
  EXPECT_EQ(0, StoredNorteColumns());
  EXPECT_HR(S_OK, page_->Apply());
  EXPECT_FALSE(Dirty());
  EXPECT_EQ(2, StoredNorteColumns());
}

// A span the cell refuses fails Apply with the cell's answer, nothing reaches the server, and
// the page stays dirty until the span is one the cell takes.
TEST_F(CellFormatPageTest, ARefusedSpanLeavesThePageDirty) {
  HWND window = OpenOnNorte();
  ASSERT_TRUE(window);
  Type(window, pages::kCellSpanColumnsId, u"-1");
  EXPECT_HR(E_INVALIDARG, page_->Apply());
  EXPECT_TRUE(Dirty());
  EXPECT_EQ(0, StoredNorteColumns());
  Type(window, pages::kCellSpanColumnsId, u"1");
  EXPECT_HR(S_OK, page_->Apply());
  EXPECT_FALSE(Dirty());
  EXPECT_EQ(1, StoredNorteColumns());
}

}  // namespace
}  // namespace zctldgm_test
