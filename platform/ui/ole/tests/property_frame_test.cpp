// The property frame over pages of the test's own, answered by responders.

#include "platform/ui/property_frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/class_table.h"
#include "platform/com/com_object.h"
#include "platform/sys/text.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/resources.h"
#include "platform/ui/tab_control.h"
#include "platform/ui/testing/test_control.h"
#include "platform/ui/testing/ui_test_env.h"
#include "testing/hr_matchers.h"
#include "testing/scoped_ui_language.h"

namespace zelvo::ui::testing {
namespace {

constexpr CLSID kFirstPage = MakeGuid("2B7D5C31-0A4E-4F19-8C62-3D5E7F9A1B01");
constexpr CLSID kSecondPage = MakeGuid("2B7D5C31-0A4E-4F19-8C62-3D5E7F9A1B02");
// RegisterPages leaves this one out of the class table, so creating it fails. The tests use it
// beside pages that exist and alone.
constexpr CLSID kMissingPage = MakeGuid("2B7D5C31-0A4E-4F19-8C62-3D5E7F9A1B03");

// What a page saw is kept outside the page, because the frame creates pages by CLSID and the tests
// have no pointer to them. The records outlive the pages, so they can be read after the frame has
// closed, and each case resets them.
struct PageRecord {
  int activations = 0;
  int applies = 0;
  int helps = 0;
  ULONG objects = 0;
  bool dirty = false;
  // A plain pointer that holds no reference. It is set by SetPageSite, so the dirty steps can use
  // it while the page has a site, and it is null again once the frame takes the site away.
  IPropertyPageSite* site = nullptr;
  // Deactivate does not clear this, so a test can ask IsWindow whether the window was really
  // destroyed.
  HWND window = nullptr;
};
PageRecord g_records[2];

LRESULT PageWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcW(window, message, wparam, lparam);
}

// The index ties a page class to its entry in g_records and chooses its title and width: 0 is
// kFirstPage, 1 is kSecondPage.
template <int kIndex>
class RecordingPage final : public ComObject<RecordingPage<kIndex>, IPropertyPage> {
 public:
  PageRecord& record() { return g_records[kIndex]; }
  HRESULT STDMETHODCALLTYPE SetPageSite(IPropertyPageSite* site) override {
    site_ = site;
    record().site = site;
    return S_OK;
  }
  // The window is made without WS_VISIBLE, so it stays hidden until the frame calls Show. It fills
  // the rectangle the frame gives.
  HRESULT STDMETHODCALLTYPE Activate(HWND parent, LPCRECT rect, BOOL) override {
    ++record().activations;
    window_ = CreateWindowExW(0, u"FrameTestPage", u"", WS_CHILD, rect->left, rect->top, rect->right - rect->left,
                              rect->bottom - rect->top, parent, nullptr, nullptr, nullptr);
    record().window = window_;
    return window_ ? S_OK : E_FAIL;
  }
  HRESULT STDMETHODCALLTYPE Deactivate() override {
    DestroyWindow(window_);
    window_ = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPageInfo(PROPPAGEINFO* info) override {
    const char16_t* title = kIndex == 0 ? u"Primera" : u"Segunda";
    // The terminator is counted: "Primera" has 7 characters, so 8 * 2 = 16 bytes. The copy is made
    // with CoTaskMemAlloc because the caller of GetPageInfo frees the title.
    size_t bytes = (std::char_traits<char16_t>::length(title) + 1) * sizeof(char16_t);
    info->pszTitle = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
    std::memcpy(info->pszTitle, title, bytes);
    // The two widths differ, so the frame has pages of unequal size to make room for.
    info->size = SIZE{kIndex == 0 ? 200 : 260, 120};
    return S_OK;
  }
  // Only the count is kept. A count of 0 is how the frame hands the objects back, which the tests
  // look for after it closes.
  HRESULT STDMETHODCALLTYPE SetObjects(ULONG count, IUnknown**) override {
    record().objects = count;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Show(UINT command) override {
    ShowWindow(window_, command);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Move(LPCRECT) override { return S_OK; }
  // S_FALSE is a success code, so a caller has to compare with S_OK to tell a clean page from a
  // dirty one.
  HRESULT STDMETHODCALLTYPE IsPageDirty() override { return record().dirty ? S_OK : S_FALSE; }
  HRESULT STDMETHODCALLTYPE Apply() override {
    ++record().applies;
    // Clearing the flag makes the page clean again, so an OK after Apply finds nothing left to
    // apply.
    record().dirty = false;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Help(LPCOLESTR) override {
    ++record().helps;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG*) override { return S_FALSE; }

 private:
  ComPtr<IPropertyPageSite> site_;
  HWND window_ = nullptr;
};

// The class table takes a plain function for each class, so each page index has a creator of its
// own.
HRESULT CreateFirst(IUnknown* outer, REFIID riid, void** out) {
  return RecordingPage<0>::CreateInstance(outer, riid, out);
}
HRESULT CreateSecond(IUnknown* outer, REFIID riid, void** out) {
  return RecordingPage<1>::CreateInstance(outer, riid, out);
}

void RegisterPages() {
  // The static runs the lambda once in the process, however many tests call this. A second
  // RegisterClassExW with the same name would fail.
  static const bool done = [] {
    static constexpr ClassEntry kClasses[] = {
        {.clsid = &kFirstPage, .create = &CreateFirst, .registered = false},
        {.clsid = &kSecondPage, .create = &CreateSecond, .registered = false},
    };
    RegisterBuiltinClasses(kClasses);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = PageWindowProc;
    window_class.lpszClassName = u"FrameTestPage";
    return RegisterClassExW(&window_class) != 0;
  }();
  ASSERT_TRUE(done);
}

enum class Step {
  kDirtyFirst,
  kDirtySecond,
  kShowSecond,
  kExpectApplyOn,
  kExpectApplyOff,
  kApply,
  kHelp,
  kOk,
  kCancel,
  kClose,
};

// The message goes straight to the frame as if the button had sent it, so it gets there even if
// the button is disabled. Whether Apply is enabled is checked by steps of its own.
void Press(HWND frame, int id) {
  SendMessageW(frame, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(frame, id)));
}

void RunStep(HWND frame, Step step) {
  HWND apply = GetDlgItem(frame, kPropertyFrameApplyId);
  switch (step) {
    case Step::kDirtyFirst:
    case Step::kDirtySecond: {
      PageRecord& record = g_records[step == Step::kDirtyFirst ? 0 : 1];
      // The flag is set before the site is told, so the page already answers dirty if the frame
      // asks during the call. The page must have a site by then.
      record.dirty = true;
      record.site->OnStatusChange(PROPPAGESTATUS_DIRTY);
      break;
    }
    case Step::kShowSecond: {
      HWND tabs = GetDlgItem(frame, kPropertyFrameTabsId);
      // TCM_SETCURSEL moves the selection without sending TCN_SELCHANGE, so the notification a
      // user's click would cause is sent by hand. Without it the frame would not learn of the
      // change.
      SendMessageW(tabs, TCM_SETCURSEL, 1, 0);
      NMHDR header{tabs, static_cast<UINT_PTR>(kPropertyFrameTabsId), TCN_SELCHANGE};
      SendMessageW(frame, WM_NOTIFY, kPropertyFrameTabsId, reinterpret_cast<LPARAM>(&header));
      // The page shown has to appear and the other has to go: the first page's window stays
      // hidden, not on top or beside.
      EXPECT_TRUE(IsWindowVisible(g_records[1].window));
      EXPECT_FALSE(IsWindowVisible(g_records[0].window));
      break;
    }
    case Step::kExpectApplyOn:
      EXPECT_TRUE(IsWindowEnabled(apply));
      break;
    case Step::kExpectApplyOff:
      EXPECT_FALSE(IsWindowEnabled(apply));
      break;
    case Step::kApply:
      Press(frame, kPropertyFrameApplyId);
      break;
    case Step::kHelp:
      Press(frame, IDHELP);
      break;
    case Step::kOk:
      Press(frame, IDOK);
      break;
    case Step::kCancel:
      Press(frame, IDCANCEL);
      break;
    case Step::kClose:
      // The close box sends this message, so the step takes the same way out as a user who closes
      // the window.
      SendMessageW(frame, WM_CLOSE, 0, 0);
      break;
  }
}

TEST(PropertyFrameTest, ApplyOkAndCancelApplyExactlyTheDirtyPages) {
  RegisterPages();
  struct Case {
    const char* what;
    std::vector<Step> steps;
    int first_applies;
    int second_applies;
    int second_activations;
  };
  using S = Step;
  // Each list of steps ends with OK, Cancel or close, because the frame is modal and the call that
  // opened it would not return otherwise. The numbers are the applies of the first page, those of
  // the second, and the activations of the second.
  const Case cases[] = {
      {"Apply starts disabled; OK with nothing dirty applies nothing", {S::kExpectApplyOff, S::kOk}, 0, 0, 0},
      {"a dirty page enables Apply; Cancel applies nothing",
       {S::kDirtyFirst, S::kExpectApplyOn, S::kCancel}, 0, 0, 0},
      {"the close box applies nothing", {S::kDirtyFirst, S::kClose}, 0, 0, 0},
      {"OK applies the dirty page only", {S::kDirtyFirst, S::kShowSecond, S::kOk}, 1, 0, 1},
      {"Apply applies and disables itself; OK then applies nothing more",
       {S::kDirtyFirst, S::kApply, S::kExpectApplyOff, S::kOk}, 1, 0, 0},
      {"both pages dirty", {S::kShowSecond, S::kDirtySecond, S::kDirtyFirst, S::kOk}, 1, 1, 1},
      {"Help asks the shown page and applies nothing", {S::kHelp, S::kCancel}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_records[0] = {};
    g_records[1] = {};
    // The responder has to be set before the frame opens, since OleCreatePropertyFrameIndirect
    // returns once the steps have closed it.
    RespondToCaption(u"Mapa Properties", [&](HWND frame) {
      for (Step step : c.steps) RunStep(frame, step);
    });
    ComPtr<IUnknown> objects[2];
    // The page that cannot be created sits between the two others and must be skipped without
    // taking a tab: kShowSecond selects tab 1 and expects kSecondPage there.
    CLSID pages[] = {kFirstPage, kMissingPage, kSecondPage};
    IUnknown* raw[] = {nullptr, nullptr};
    OCPFIPARAMS params{sizeof(OCPFIPARAMS), nullptr, 0, 0, u"Mapa", 2, raw, 3, pages, 0, -1};
    EXPECT_HR(S_OK, OleCreatePropertyFrameIndirect(&params));
    ClearModalResponders();
    EXPECT_EQ(g_records[0].applies, c.first_applies);
    EXPECT_EQ(g_records[1].applies, c.second_applies);
    EXPECT_EQ(g_records[0].activations, 1) << "the first page is shown at once";
    // A page is activated when it is first shown, so the count stays 0 in the cases that do not
    // have kShowSecond.
    EXPECT_EQ(g_records[1].activations, c.second_activations);
    EXPECT_EQ(g_records[0].objects, 0u) << "objects handed back when the frame closes";
    // Closing must also take back the site and destroy the page's window, which happens in the
    // page's Deactivate.
    EXPECT_EQ(g_records[0].site, nullptr);
    EXPECT_FALSE(IsWindow(g_records[0].window));
  }
  // The records are reset at the start of a case and not at its end, so this reads what the last
  // case left. The Help case has to stay last in the table.
  EXPECT_EQ(g_records[0].helps, 1);
}

// Reads up to 127 characters and the terminator; a longer text comes back cut.
std::string TextOf(HWND window) {
  char16_t text[128] = {};
  GetWindowTextW(window, text, 128);
  return Utf16ToUtf8(text);
}

TEST(PropertyFrameTest, RespondersMatchTheFrameByItsTemplateWhateverItsCaptionAndLanguage) {
  RegisterPages();
  struct Case {
    const char16_t* caption;
    LANGID language;  // 0: the user's (the tests run with LANG=en_US.UTF-8)
    const char* title;
    std::vector<std::string> buttons;  // OK, Cancel, Apply, Help
  };
  const std::vector<std::string> english = {"OK", "Cancel", "&Apply", "Help"};
  const std::vector<std::string> spanish = {"Aceptar", "Cancelar", "&Aplicar", "Ayuda"};
  // An empty caption counts as none, so the title is the bare word without a space before it.
  // 0x0C0A and 0x2C0A are two variants with the same primary language, 0x0A for Spanish, and both
  // must give the Spanish texts.
  const Case cases[] = {
      {u"Informe anual.doc", 0, "Informe anual.doc Properties", english},
      {nullptr, 0, "Properties", english},
      {u"", 0x0409, "Properties", english},
      {u"Informe anual.doc", 0x0C0A, "Propiedades de Informe anual.doc", spanish},
      {nullptr, 0x2C0A, "Propiedades", spanish},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // The parameters below pass 0 as their locale in every case, so what changes the frame's
    // language is the thread's. It has to be in force before the frame opens.
    zelvo::testing::ScopedThreadLanguage language(c.language);
    g_records[0] = {};
    std::string title;
    std::vector<std::string> buttons;
    // Counts the responder's calls, so a frame that was not matched, or was matched twice, fails
    // here and not just through an empty title.
    int answered = 0;
    RespondToDialog(kPropertyFrameDialogId, [&](HWND frame) {
      ++answered;
      // The texts are read while the frame is open and compared after it has closed, since its
      // windows are gone by then.
      title = TextOf(frame);
      for (int id : {IDOK, IDCANCEL, kPropertyFrameApplyId, IDHELP})
        buttons.push_back(TextOf(GetDlgItem(frame, id)));
      Press(frame, IDCANCEL);
    });
    CLSID pages[] = {kFirstPage};
    OCPFIPARAMS params{sizeof(OCPFIPARAMS), nullptr, 0, 0, c.caption, 0, nullptr, 1, pages, 0, -1};
    EXPECT_HR(S_OK, OleCreatePropertyFrameIndirect(&params));
    ClearModalResponders();
    EXPECT_EQ(answered, 1);
    EXPECT_EQ(title, c.title);
    EXPECT_EQ(buttons, c.buttons);
  }
}

TEST(PropertyFrameTest, RefusesBadParametersAndFramesWithoutPages) {
  RegisterPages();
  CLSID missing[] = {kMissingPage};
  // The sole page cannot be created, so the frame has nothing to show and fails, whereas the same
  // page among others is just skipped. No responder is set, as no frame should open.
  OCPFIPARAMS params{sizeof(OCPFIPARAMS), nullptr, 0, 0, nullptr, 0, nullptr, 1, missing, 0, -1};
  EXPECT_HR(REGDB_E_CLASSNOTREG, OleCreatePropertyFrameIndirect(&params));
  params.cbStructSize = 40;
  EXPECT_HR(E_INVALIDARG, OleCreatePropertyFrameIndirect(&params));
  // The size is put right again so that the null page list is the one thing wrong in the next
  // call.
  params.cbStructSize = sizeof(OCPFIPARAMS);
  params.lpPages = nullptr;
  EXPECT_HR(E_INVALIDARG, OleCreatePropertyFrameIndirect(&params));
  EXPECT_HR(E_INVALIDARG, OleCreatePropertyFrameIndirect(nullptr));
}

}  // namespace
}  // namespace zelvo::ui::testing

namespace zelvo::ui::testing {
namespace {

// A page's controls are not direct children of the frame, so GetDlgItem on the frame would not
// find them; EnumChildWindows goes down through all levels. The first window with the id wins, and
// the result is null if there is none.
HWND FindDescendant(HWND parent, int id) {
  struct Search {
    int id;
    HWND found;
  } search{id, nullptr};
  // The callback captures nothing, so that it can be a plain function pointer, and gets its state
  // through the LPARAM. Returning FALSE ends the search at the first match.
  EnumChildWindows(
      parent,
      [](HWND window, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        if (GetDlgCtrlID(window) != s->id) return TRUE;
        s->found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The position in kStockColors is also the offset of the colour's button from
// kColorPageColorFirstId. An unknown name gives -1, which would lead to the id just below the
// first button.
int ColorIndex(const char16_t* name) {
  for (size_t i = 0; i < std::size(kStockColors); ++i) {
    if (std::u16string_view(kStockColors[i].name.english) == name) return static_cast<int>(i);
  }
  return -1;
}

class StockPageTest : public ::testing::Test {
 protected:
  void SetUp() override { MakeViews(); }
  // Three test controls with back colours 1, 2 and 3.
  void MakeViews() {
    RegisterTestControl();
    // Dropping the old controls lets a test call this again and start from the colours 1, 2 and 3
    // whatever the case before has written.
    views_.clear();
    for (OLE_COLOR back : {0x000001u, 0x000002u, 0x000003u}) {
      ComPtr<ITestView> view;
      ASSERT_HR(S_OK, CoCreateInstance(CLSID_TestControl, view.Out()));
      view->put_BackColor(back);
      views_.push_back(view);
    }
  }
  // Gives the frame the first count views, so count may not exceed the three in views_. The plain
  // pointers in raw are good for the call because views_ holds the references. The responder has
  // to be set before this is called.
  HRESULT ShowFrame(CLSID page, ULONG count) {
    std::vector<IUnknown*> raw;
    for (auto& view : views_) raw.push_back(view.Get());
    OCPFIPARAMS params{sizeof(OCPFIPARAMS), nullptr, 0, 0, u"Objetos", count, raw.data(), 1, &page, 0, -1};
    HRESULT hr = OleCreatePropertyFrameIndirect(&params);
    ClearModalResponders();
    return hr;
  }
  std::vector<ComPtr<ITestView>> views_;
};

TEST_F(StockPageTest, ColorPageWritesOneColourToEveryObject) {
  struct Case {
    const char* what;
    int button;  // the frame button pressed after choosing Light Red for BackColor
    OLE_COLOR expected_first;
    OLE_COLOR expected_third;
  };
  // Red is the low byte of an OLE_COLOR, so Light Red is 0x0000FF. Apply writes at once and the
  // Cancel after it takes nothing back, while Cancel alone leaves the first and third controls at
  // 1 and 3.
  const Case cases[] = {
      {"OK", IDOK, 0x0000FF, 0x0000FF},
      {"Apply then Cancel", kPropertyFrameApplyId, 0x0000FF, 0x0000FF},
      {"Cancel", IDCANCEL, 0x000001, 0x000003},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakeViews();
    RespondToCaption(u"Objetos Properties", [&](HWND frame) {
      HWND back = FindDescendant(frame, kColorPagePropertyFirstId);
      ASSERT_TRUE(back);
      EXPECT_TRUE(IsWindowEnabled(back));
      // The test control has no FillColor: its choice is not offered.
      EXPECT_FALSE(IsWindowEnabled(FindDescendant(frame, kColorPagePropertyFirstId + 2)));
      // Opening the page must not count as a change: Apply is off here and goes on once a colour
      // is chosen.
      EXPECT_FALSE(IsWindowEnabled(GetDlgItem(frame, kPropertyFrameApplyId)));
      // The property is chosen first, then its colour, since a click on a colour applies to the
      // property chosen at that moment.
      SendMessageW(back, BM_CLICK, 0, 0);
      SendMessageW(FindDescendant(frame, kColorPageColorFirstId + ColorIndex(u"Light Red")), BM_CLICK, 0, 0);
      EXPECT_TRUE(IsWindowEnabled(GetDlgItem(frame, kPropertyFrameApplyId)));
      // One picture is enough, and it has to be taken before the button below closes the frame.
      if (c.button == IDOK) {
        std::string png = UiTestOutputDir() + "/color_page.png";
        EXPECT_TRUE(SaveWindowScreenPng(frame, png.c_str()));
      }
      SendMessageW(GetDlgItem(frame, c.button), BM_CLICK, 0, 0);
      // Apply leaves the frame open, so it is checked to have switched itself off and then Cancel
      // closes the frame.
      if (c.button == kPropertyFrameApplyId) {
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(frame, kPropertyFrameApplyId)));
        SendMessageW(GetDlgItem(frame, IDCANCEL), BM_CLICK, 0, 0);
      }
    });
    EXPECT_HR(S_OK, ShowFrame(CLSID_StockColorPage, 3));
    // The first and the last object are read to show that the colour went beyond the first one.
    OLE_COLOR first = 0, third = 0;
    views_[0]->get_BackColor(&first);
    views_[2]->get_BackColor(&third);
    EXPECT_EQ(first, c.expected_first);
    EXPECT_EQ(third, c.expected_third);
  }
}

// The pages' titles and labels, and the frame around them, in Spanish.
TEST_F(StockPageTest, ColourAndFontPagesSpeakSpanish) {
  // Set before the frame opens and kept to the end of the test, so both the frame and its pages
  // are built in Spanish.
  zelvo::testing::ScopedThreadLanguage language(0x0C0A);
  std::vector<std::string> tabs;
  std::vector<std::string> colour_page;
  std::vector<std::string> font_page;
  // The texts of the shown page's controls: the frame's visible descendants but its own.
  auto page_texts = [](HWND frame) {
    struct Walk {
      HWND frame;
      std::vector<std::string> texts;
    } walk{frame, {}};
    EnumChildWindows(
        frame,
        [](HWND child, LPARAM data) -> BOOL {
          auto* w = reinterpret_cast<Walk*>(data);
          // A window whose parent is the frame is one of its own, such as a button, the tabs or
          // the page itself; what lies deeper belongs to the page. Hidden windows are left out, so
          // the page that is not shown adds nothing.
          if (GetParent(child) != w->frame && IsWindowVisible(child) && !TextOf(child).empty())
            w->texts.push_back(TextOf(child));
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&walk));
    return walk.texts;
  };
  // The caption to match is Spanish already, so a frame titled in English would not be answered by
  // this responder.
  RespondToCaption(u"Propiedades de Objetos", [&](HWND frame) {
    HWND tab_control = GetDlgItem(frame, kPropertyFrameTabsId);
    for (int i = 0; i < 2; ++i) {
      char16_t text[64] = {};
      TCITEMW item{};
      item.mask = TCIF_TEXT;
      item.pszText = text;
      item.cchTextMax = 64;
      SendMessageW(tab_control, TCM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
      tabs.push_back(Utf16ToUtf8(text));
    }
    colour_page = page_texts(frame);
    EXPECT_TRUE(SaveWindowScreenPng(frame, (UiTestOutputDir() + "/color_page_es.png").c_str()));
    // As in RunStep, the selection is set and then announced by hand, so the font page is shown
    // before its texts are read.
    SendMessageW(tab_control, TCM_SETCURSEL, 1, 0);
    NMHDR header{tab_control, static_cast<UINT_PTR>(kPropertyFrameTabsId), TCN_SELCHANGE};
    SendMessageW(frame, WM_NOTIFY, kPropertyFrameTabsId, reinterpret_cast<LPARAM>(&header));
    font_page = page_texts(frame);
    EXPECT_TRUE(SaveWindowScreenPng(frame, (UiTestOutputDir() + "/font_page_es.png").c_str()));
    Press(frame, IDCANCEL);
  });
  std::vector<IUnknown*> raw{views_[0].Get()};
  CLSID pages[] = {CLSID_StockColorPage, CLSID_StockFontPage};
  OCPFIPARAMS params{sizeof(OCPFIPARAMS), nullptr, 0, 0, u"Objetos", 1, raw.data(), 2, pages, 0, -1};
  EXPECT_HR(S_OK, OleCreatePropertyFrameIndirect(&params));
  ClearModalResponders();
  EXPECT_EQ(tabs, (std::vector<std::string>{"Colores", "Fuentes"}));
  ASSERT_GE(colour_page.size(), 4u);
  EXPECT_EQ(colour_page[0], "Propiedades:");
  const std::vector<std::string> colours(colour_page.end() - 17, colour_page.end());
  EXPECT_EQ(colours.front(), "Colores:");
  EXPECT_EQ(colours.back(), "Blanco");
  EXPECT_NE(std::find(colours.begin(), colours.end(), "Rojo claro"), colours.end());
  EXPECT_EQ(font_page.front(), "Fuente:");
  const std::vector<std::string> styles(font_page.end() - 4, font_page.end());
  EXPECT_EQ(styles, (std::vector<std::string>{"Negrita", "Cursiva", "Subrayado", "Tachado"}));
  EXPECT_NE(std::find(font_page.begin(), font_page.end(), "Tamaño:"), font_page.end());
}

TEST_F(StockPageTest, FontPageSetsFaceSizeAndStyleOnEveryObject) {
  RespondToCaption(u"Objetos Properties", [&](HWND frame) {
    // The second face in the list is chosen, which the checks below expect to be Liberation Serif.
    SendMessageW(FindDescendant(frame, kFontPageFaceFirstId + 1), BM_CLICK, 0, 0);
    SetWindowTextW(FindDescendant(frame, kFontPageSizeId), u"14");
    SendMessageW(FindDescendant(frame, kFontPageBoldId), BM_CLICK, 0, 0);
    std::string png = UiTestOutputDir() + "/font_page.png";
    EXPECT_TRUE(SaveWindowScreenPng(frame, png.c_str()));
    SendMessageW(GetDlgItem(frame, IDOK), BM_CLICK, 0, 0);
  });
  // Two of the three controls are given to the frame; the third stays out to show that other
  // objects are not touched.
  EXPECT_HR(S_OK, ShowFrame(CLSID_StockFontPage, 2));
  ComPtr<IFontDisp> fonts[2];
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    ASSERT_HR(S_OK, views_[i]->get_Font(fonts[i].Out()));
    ComPtr<IFont> font;
    // IFontDisp gives access through IDispatch, so IFont is asked for to call the getters
    // directly.
    ASSERT_HR(S_OK, fonts[i]->QueryInterface(IidOf<IFont>(), font.OutVoid()));
    Bstr name;
    font->get_Name(name.Out());
    EXPECT_EQ(std::u16string(name.Get()), u"Liberation Serif");
    CY size{};
    font->get_Size(&size);
    // A CY counts ten-thousandths, so the size 14 is stored as 14 * 10000 = 140000.
    EXPECT_EQ(size.int64, 140000);
    BOOL bold = FALSE;
    font->get_Bold(&bold);
    EXPECT_TRUE(bold);
  }
  // With one font shared by both, a later change to one object's font would show in the other as
  // well.
  EXPECT_NE(fonts[0].Get(), fonts[1].Get()) << "each object has a font of its own";
  // The third object was not given to the frame.
  ComPtr<IFontDisp> untouched;
  // The same reading on the control that was left out: its face must differ from the one chosen.
  views_[2]->get_Font(untouched.Out());
  ComPtr<IFont> font;
  untouched->QueryInterface(IidOf<IFont>(), font.OutVoid());
  Bstr name;
  font->get_Name(name.Out());
  EXPECT_NE(std::u16string(name.Get()), u"Liberation Serif");
}

}  // namespace
}  // namespace zelvo::ui::testing
