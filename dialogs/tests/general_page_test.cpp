// The General page in the property sheet over the stand-in's sample: what it shows of one
// object and of several, when it becomes dirty, and the name and description it writes.
#include "dialogs/src/general_page.h"

#include <map>

#include "dialogs/src/property_sheet.h"
#include "dialogs/tests/property_page_test_support.h"
#include "interfaces/zxmldgm/zdgm_node.h"
#include "platform/ui/shell.h"

namespace zcontrol_test {
namespace {

using zelvo::zcontrol::CZGeneralPage;
using G = CZGeneralPage;

// The fixture reduces a showing of the modal sheet to plain values: ShowGeneral reads the controls
// while their windows exist, closes the sheet with Cancel, and the tests compare the copy
// afterwards.
class GeneralPageTest : public PropertyPageTest {
 protected:
  /// The texts of the page's controls for one showing of the sheet over objects.
  struct Shown {
    std::map<int, std::string> text;
    std::map<int, bool> visible;
    std::map<int, bool> enabled;
    // Starts true so that a callback that ends early fails the tests that expect Apply to be
    // disabled.
    bool apply_enabled = true;
  };
  // The callback runs inside ShowSheet and must end the sheet on both of its paths; shown,
  // captured by reference, is complete once ShowSheet returns. A null png skips the picture.
  Shown ShowGeneral(std::initializer_list<IZDgmObject*> objects, const char* png = nullptr) {
    Shown shown;
    ComPtr<IZDgmObjects> collection = Collection(objects);
    EXPECT_HR(S_OK, ShowSheet(collection.Get(), [&](HWND frame) {
                PumpUntilIdle();
                HWND page = PageHolding(frame, G::kName);
                EXPECT_TRUE(page);
                // An ASSERT here would return with the sheet still open, so this path presses
                // Cancel first.
                if (!page) return Press(frame, IDCANCEL);
                for (int id : {G::kName, G::kDescription, G::kId, G::kType, G::kFormat, G::kParentLabel,
                               G::kParent, G::kStateLabel, G::kState, G::kLockLabel, G::kLock, G::kCreated,
                               G::kModified, G::kDateUserLabel, G::kDateUser}) {
                  shown.text[id] = ItemText(page, id);
                  // IsWindowVisible also needs the ancestors to be visible, so this has to be read
                  // while the sheet is on screen.
                  shown.visible[id] = IsWindowVisible(GetDlgItem(page, id)) != FALSE;
                  shown.enabled[id] = IsWindowEnabled(GetDlgItem(page, id)) != FALSE;
                }
                // Apply belongs to the frame, not to the page, so its state shows whether the page
                // has told the frame that it is dirty.
                shown.apply_enabled = IsWindowEnabled(GetDlgItem(frame, kPropertyFrameApplyId)) != FALSE;
                if (png) {
                  EXPECT_TRUE(SaveWindowScreenPng(frame, (UiTestOutputDir() + "/" + png).c_str()));
                }
                Press(frame, IDCANCEL);
              }));
    return shown;
  }
};

TEST_F(GeneralPageTest, OneObjectShowsItsDescriptionAndNothingIsDirty) {
  ComPtr<IZDgmObject> manual = Node("dc.manual");
  ASSERT_TRUE(manual);
  Shown shown = ShowGeneral({manual.Get()}, "general_page_manual.png");
  Bstr text;
  ASSERT_HR(S_OK, manual->get_Text(text.Out()));
  EXPECT_EQ(Utf8(text.Get()), shown.text[G::kName]) << "an explorer's root shows its path";
  EXPECT_EQ("Manual del sistema de gestión de la calidad", shown.text[G::kDescription]);
  Bstr id;
  ASSERT_HR(S_OK, manual->get_Id(id.Out()));
  EXPECT_EQ(Utf8(id.Get()), shown.text[G::kId]);
  // Only the extension in brackets is looked for, so the descriptive words before it may change
  // without breaking the test.
  EXPECT_NE(std::string::npos, shown.text[G::kType].find("(.dc)")) << shown.text[G::kType];
  EXPECT_NE(std::string::npos, shown.text[G::kFormat].find("(.txt)")) << shown.text[G::kFormat];
  EXPECT_EQ("//Andina Servicios S.A./Documentos", shown.text[G::kParent]);
  EXPECT_EQ(':', shown.text[G::kParentLabel].back());
  EXPECT_TRUE(shown.enabled[G::kName]);
  EXPECT_TRUE(shown.enabled[G::kDescription]);
  EXPECT_FALSE(shown.visible[G::kDateUser]) << "neither deleted nor published";
  EXPECT_FALSE(shown.apply_enabled) << "filling the page does not make it dirty";
}

TEST_F(GeneralPageTest, ADeletedObjectShowsWhenAndByWhom) {
  ComPtr<IZDgmObject> old = Node("dc.proc.ventas.2019");
  ASSERT_TRUE(old);
  Shown shown = ShowGeneral({old.Get()});
  EXPECT_EQ("Eliminado:", shown.text[G::kDateUserLabel]);
  EXPECT_TRUE(shown.visible[G::kDateUser]);
  // Looking for the year alone keeps the test independent of how the date is laid out.
  EXPECT_NE(std::string::npos, shown.text[G::kDateUser].find("2024")) << shown.text[G::kDateUser];
}

TEST_F(GeneralPageTest, ThreeObjectsShowTheirCountAndWhatTheyShare) {
  ComPtr<IZDgmObject> manual = Node("dc.manual");
  ComPtr<IZDgmObject> purchases = Node("dc.proc.compras");
  ComPtr<IZDgmObject> contract = Node("dc.contrato");
  // The manual alone gives the reference for the state. The joint showing must keep a value that
  // the three objects share and blank one that differs, as it does the parent.
  Shown one = ShowGeneral({manual.Get()});
  Shown shown = ShowGeneral({manual.Get(), purchases.Get(), contract.Get()}, "general_page_three.png");
  EXPECT_EQ("3 Objetos", shown.text[G::kName]);
  EXPECT_EQ("", shown.text[G::kDescription]);
  EXPECT_FALSE(shown.text[G::kType].empty());
  EXPECT_EQ(one.text[G::kState], shown.text[G::kState]) << "one state for all";
  EXPECT_EQ("", shown.text[G::kParent]) << "the folders differ";
  EXPECT_FALSE(shown.visible[G::kDateUser]);
  EXPECT_FALSE(shown.apply_enabled);
}

TEST_F(GeneralPageTest, AnObjectWithoutDescriptionOrWritesShowsItsNameDisabled) {
  ComPtr<FakeDgmObject> fake;
  ASSERT_HR(S_OK, FakeDgmObject::Create(&fake));
  fake->text = u"Solo lectura";
  Shown shown = ShowGeneral({fake.Get()});
  EXPECT_EQ("Solo lectura", shown.text[G::kName]);
  // Disabled is not blank: the name above must still be filled in although neither field can be
  // edited.
  EXPECT_FALSE(shown.enabled[G::kName]);
  EXPECT_FALSE(shown.enabled[G::kDescription]);
}

TEST_F(GeneralPageTest, ARenameAndADescriptionAreReadBackByANewWorkspace) {
  ComPtr<IZDgmObject> purchases = Node("dc.proc.compras");
  ASSERT_TRUE(purchases);
  ComPtr<IZDgmObjects> collection = Collection({purchases.Get()});
  bool dirty_after_typing = false;
  EXPECT_HR(S_OK, ShowSheet(collection.Get(), [&](HWND frame) {
              PumpUntilIdle();
              HWND page = PageHolding(frame, G::kName);
              ASSERT_TRUE(page);
              // On a single-line edit, setting the text already sends EN_CHANGE to the page, so no
              // message has to be made up as for the description below.
              SetDlgItemTextW(page, G::kName, u"Procedimiento de Compras 2025");
              // Taken before the description is touched, so the name alone accounts for the dirty
              // state.
              dirty_after_typing = IsWindowEnabled(GetDlgItem(frame, kPropertyFrameApplyId)) != FALSE;
              // A multi-line edit tells its change when the user types; set here, it is told.
              SetDlgItemTextW(page, G::kDescription, u"Cómo se elige a los proveedores");
              SendMessageW(page, WM_COMMAND, MAKEWPARAM(G::kDescription, EN_CHANGE),
                           reinterpret_cast<LPARAM>(GetDlgItem(page, G::kDescription)));
              Press(frame, IDOK);
            }));
  EXPECT_TRUE(dirty_after_typing);
  // A new workspace has not seen the edited object, so the strings below come from what was saved
  // and not from what ws_ already holds.
  ComPtr<IZWorkspace> fresh = FreshWorkspace();
  ComPtr<IZObject> object;
  ASSERT_HR(S_OK, fresh->GetCachedObject(zelvo::kbserver::SampleId("dc.proc.compras"), object.Out()));
  Bstr name, description;
  EXPECT_HR(S_OK, object->GetString(ZMASK_NAME, name.Out()));
  EXPECT_HR(S_OK, object->GetString(ZMASK_DESCRIPTION, description.Out()));
  EXPECT_EQ("Procedimiento de Compras 2025", Utf8(name.Get()));
  EXPECT_EQ("Cómo se elige a los proveedores", Utf8(description.Get()));
}

// The name field shows the node's text, which an explorer's root gives as a path and the ANSI
// conversion gives with "?" for what Windows-1252 cannot hold: the description edited alone is
// written alone, and the name on the server stays as it was.
TEST_F(GeneralPageTest, TheDescriptionEditedAloneIsWrittenWithoutTheName) {
  struct Case {
    const char* label;
    const char* key;
    const char16_t* renamed;  // a name set before the page opens; null keeps the sample's
  };
  // In both cases the name field's text differs from the stored name: a path in the first, and in
  // the second a conversion that cannot hold Ω, 東 or 京. Writing the field back unedited would
  // replace a good name with a damaged one.
  const Case kCases[] = {
      {"an explorer's root", "dc.manual", nullptr},
      {"a name outside Windows-1252", "dc.proc.compras", u"Compras Ω 東京"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    ComPtr<IZDgmObject> node = Node(c.key);
    ASSERT_TRUE(node);
    // The rename is flushed so that the fresh workspaces below find it on the server before the
    // sheet opens.
    if (c.renamed) {
      ComPtr<IZDgmNode> dgm_node;
      ASSERT_HR(S_OK, node->QueryInterface(IidOf<IZDgmNode>(), dgm_node.OutVoid()));
      ComPtr<IZUpdateObject> update;
      ASSERT_HR(S_OK, dgm_node->GetUserUpdateObject(update.Out()));
      ASSERT_HR(S_OK, update->SetName(Bstr(c.renamed).Get()));
      ASSERT_HR(S_OK, ws_->Flush());
    }
    Bstr name_before;
    {
      // Read after the rename, so that name_before is the stored name in both cases.
      ComPtr<IZWorkspace> before = FreshWorkspace();
      ComPtr<IZObject> object;
      ASSERT_HR(S_OK, before->GetCachedObject(zelvo::kbserver::SampleId(c.key), object.Out()));
      ASSERT_HR(S_OK, object->GetString(ZMASK_NAME, name_before.Out()));
    }
    ComPtr<IZDgmObjects> collection = Collection({node.Get()});
    std::vector<std::string> errors;
    // Boxes raised while the sheet saves are collected here, so a refused write shows up as a text
    // in the comparison below.
    AnswerErrorBoxes(&errors);
    EXPECT_HR(S_OK, ShowSheet(collection.Get(), [&](HWND frame) {
                PumpUntilIdle();
                HWND page = PageHolding(frame, G::kName);
                ASSERT_TRUE(page);
                SetDlgItemTextW(page, G::kDescription, u"Descripción nueva");
                SendMessageW(page, WM_COMMAND, MAKEWPARAM(G::kDescription, EN_CHANGE),
                             reinterpret_cast<LPARAM>(GetDlgItem(page, G::kDescription)));
                Press(frame, IDOK);
              }));
    EXPECT_EQ(std::vector<std::string>{}, errors);
    ComPtr<IZWorkspace> after = FreshWorkspace();
    ComPtr<IZObject> object;
    ASSERT_HR(S_OK, after->GetCachedObject(zelvo::kbserver::SampleId(c.key), object.Out()));
    Bstr name, description;
    EXPECT_HR(S_OK, object->GetString(ZMASK_NAME, name.Out()));
    EXPECT_HR(S_OK, object->GetString(ZMASK_DESCRIPTION, description.Out()));
    EXPECT_EQ(Utf8(name_before.Get()), Utf8(name.Get()));
    // Equality with name_before would also hold if the rename had lost characters before the first
    // read; this compares with the original UTF-16 text.
    if (c.renamed) {
      EXPECT_EQ(Utf16ToUtf8(c.renamed), Utf8(name.Get()));
    }
    EXPECT_EQ("Descripción nueva", Utf8(description.Get()));
  }
}

TEST_F(GeneralPageTest, PageInformationNamesTheTitleTheHelpFileAndTheContext) {
  ComPtr<IPropertyPage> page = Create<IPropertyPage>(CLSID_ZGeneralPage);
  ASSERT_TRUE(page);
  PROPPAGEINFO info{};
  info.cb = sizeof(info);
  ASSERT_HR(S_OK, page->GetPageInfo(&info));
  EXPECT_EQ("General", Utf16ToUtf8(info.pszTitle));
  EXPECT_EQ("zcontrol_tests.chm", Utf16ToUtf8(info.pszHelpFile));
  EXPECT_EQ(0x50003u, info.dwHelpContext);
  // With 4 horizontal and 8 vertical dialog units to a base unit, 230 * 6 / 4 = 345 and 229 * 12 /
  // 8 = 343.5, kept as 343. The numbers therefore hold for a dialog font with base units of 6 by
  // 12 pixels.
  EXPECT_EQ(345, info.size.cx) << "230 dialog units";
  EXPECT_EQ(343, info.size.cy) << "229 dialog units";
  CoTaskMemFree(info.pszTitle);
  CoTaskMemFree(info.pszHelpFile);
  // Only a non-null outer unknown asks for aggregation, so a second page serves as one.
  ComPtr<IPropertyPage> outer = Create<IPropertyPage>(CLSID_ZGeneralPage);
  ComPtr<IUnknown> inner;
  EXPECT_HR(CLASS_E_NOAGGREGATION, CoCreateInstance(CLSID_ZGeneralPage, outer.Get(), CLSCTX_INPROC_SERVER,
                                                    IidOf<IUnknown>(), inner.OutVoid()));
}

}  // namespace
}  // namespace zcontrol_test

namespace zcontrol_test {
namespace {

/// A page site that records the status changes it is told.
class RecordingSite final : public ComObject<RecordingSite, IPropertyPageSite> {
 public:
  // One entry per call, in order, so a test can check both the flags and how often the page spoke.
  std::vector<DWORD> changes;
  HRESULT STDMETHODCALLTYPE OnStatusChange(DWORD flags) override {
    changes.push_back(flags);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetLocaleID(LCID* locale) override {
    *locale = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPageContainer(IUnknown** container) override {
    *container = nullptr;
    return E_NOTIMPL;
  }
  // S_FALSE says that the site did not take the key, which leaves it to the page.
  HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG*) override { return S_FALSE; }
};

// What every page of the library shares, seen on the General page outside a frame: its site,
// the dirty state it tells the site once per change, help, and the keys it takes.
TEST_F(GeneralPageTest, ThePageTellsItsSiteEachChangeOfItsDirtyStateOnce) {
  using zelvo::zcontrol::ZBuildSheet;
  ComPtr<IZDgmObject> purchases = Node("dc.proc.compras");
  ComPtr<IZDgmObjects> collection = Collection({purchases.Get()});
  std::vector<ComPtr<IUnknown>> objects;
  std::vector<CLSID> pages;
  // objects holds the references and raw below only plain pointers, so objects must outlive the
  // SetObjects call. A failed build stops the test before objects[0] is indexed.
  ASSERT_HR(S_OK, ZBuildSheet(collection.Get(), 1, &objects, &pages));
  ComPtr<IPropertyPage> page = Create<IPropertyPage>(CLSID_ZGeneralPage);
  ASSERT_TRUE(page);
  ComPtr<RecordingSite> site, other;
  ASSERT_HR(S_OK, RecordingSite::Create(&site));
  ASSERT_HR(S_OK, RecordingSite::Create(&other));
  EXPECT_HR(S_OK, page->SetPageSite(site.Get()));
  EXPECT_HR(E_UNEXPECTED, page->SetPageSite(other.Get())) << "a second site while one is set";
  // A count of 1 needs an array, while a count of 0 with null is the valid way to let the objects
  // go, as at the end of this test.
  EXPECT_HR(E_POINTER, page->SetObjects(1, nullptr));
  IUnknown* raw[] = {objects[0].Get()};
  ASSERT_HR(S_OK, page->SetObjects(1, raw));
  RECT area{0, 0, 345, 343};
  ASSERT_HR(S_OK, page->Activate(owner_, &area, TRUE));
  EXPECT_TRUE(site->changes.empty()) << "filling tells nothing";
  EXPECT_HR(S_FALSE, page->IsPageDirty());

  HWND window = nullptr;
  // Activate does not return the page's window. EnumChildWindows visits all descendants of owner_,
  // but GetDlgItem looks only at direct children, so the match is the window that itself holds the
  // name field.
  EnumChildWindows(
      owner_,
      [](HWND child, LPARAM data) -> BOOL {
        if (!GetDlgItem(child, CZGeneralPage::kName)) return TRUE;
        *reinterpret_cast<HWND*>(data) = child;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&window));
  ASSERT_TRUE(window);
  SetDlgItemTextW(window, G::kName, u"Compras 1");
  SetDlgItemTextW(window, G::kName, u"Compras 2");
  EXPECT_HR(S_OK, page->IsPageDirty());
  // Two edits give one entry: the first turns the page dirty, the second finds it dirty already.
  EXPECT_EQ((std::vector<DWORD>{PROPPAGESTATUS_DIRTY | PROPPAGESTATUS_VALIDATE}), site->changes);
  EXPECT_HR(S_OK, page->Apply());
  // Apply adds a 0, which tells the site that the page is clean again; the earlier entry stays,
  // hence two in all.
  EXPECT_EQ((std::vector<DWORD>{PROPPAGESTATUS_DIRTY | PROPPAGESTATUS_VALIDATE, 0}), site->changes);
  EXPECT_HR(S_FALSE, page->IsPageDirty());

  ClearHelpRequests();
  // This handler answers the request without opening a window, and the previous one goes back
  // right after the call so that later tests are unaffected.
  HelpHandler previous = SetHelpHandler([](const HelpRequest&) -> HWND { return nullptr; });
  EXPECT_HR(S_OK, page->Help(u"/ayuda"));
  SetHelpHandler(previous);
  const std::vector<HelpRequest> requests = HelpRequests();
  ASSERT_EQ(1u, requests.size());
  EXPECT_EQ("/ayuda/zcontrol_tests.chm", Utf16ToUtf8(requests[0].file));
  EXPECT_EQ(HH_HELP_CONTEXT, requests[0].command);
  EXPECT_EQ(0x50003u, requests[0].data);

  MSG paint{};
  paint.hwnd = window;
  paint.message = WM_PAINT;
  EXPECT_HR(S_FALSE, page->TranslateAccelerator(&paint)) << "only keys and the mouse go to the page";
  // A Tab pressed in the name field is a key the page takes itself, so S_OK tells the caller not
  // to process it further.
  MSG tab{};
  tab.hwnd = GetDlgItem(window, G::kName);
  tab.message = WM_KEYDOWN;
  tab.wParam = VK_TAB;
  EXPECT_HR(S_OK, page->TranslateAccelerator(&tab));

  // Teardown reverses the setup: the window goes first, then the objects, then the site.
  EXPECT_HR(S_OK, page->Deactivate());
  EXPECT_FALSE(IsWindow(window));
  EXPECT_HR(S_OK, page->SetObjects(0, nullptr));
  EXPECT_HR(S_OK, page->SetPageSite(nullptr));
  EXPECT_HR(S_OK, page->SetPageSite(other.Get())) << "a site again once the first is let go";
  page->SetPageSite(nullptr);
}

}  // namespace
}  // namespace zcontrol_test
