// The page "Dirección Internet" over internet-address objects seeded on the stand-in: the
// addresses it recognises as portal links and the target it shows, the target picked with the
// objects dialog, and the address it stores.
#include "dialogs/src/shortcut_page.h"

#include <string>

#include "dialogs/src/property_sheet.h"
#include "dialogs/tests/property_page_test_support.h"

namespace zcontrol_test {
namespace {

using zelvo::kbserver::Fault;
using zelvo::zcontrol::CZShortcutPage;
using zelvo::zcontrol::ZBuildSheet;
using S = CZShortcutPage;

// AnswerErrors and the flush-fault test both pass this number to RespondToDialog, so that an error
// box is closed by code and the test does not wait for a user.
constexpr int kErrorDialog = 247;
// Expected in both target fields when an address leads to no object: a foreign host, a malformed
// identifier, or 32 good digits that nothing in the repository has. An empty address is different:
// the fields are then empty too.
constexpr char kOutside[] = "No pertenece al repositorio";

// The 32 hexadecimal digits of a sample object's identifier.
std::string HexId(const char* key) {
  Bstr text;
  // Callers put the result right after "?Id=" and cut it with substr, so it has to be bare digits
  // without braces or hyphens.
  EXPECT_HR(S_OK, ZIdToText(zelvo::kbserver::SampleId(key), text.Out(), false));
  return Utf8(text.Get());
}

std::string Lower(std::string text) {
  // Only A to Z change: 'B' is 66 - 65 + 97 = 98, 'b'. Digits and other bytes pass as they are,
  // whatever the locale.
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text;
}

// Holds one active page at a time in page_. Open fills it, so a test that opens several pages in
// turn has to deactivate and reset each before the next; TearDown does it for the last one.
class ShortcutPageTest : public PropertyPageTest {
 protected:
  void SetUp() override {
    PropertyPageTest::SetUp();
    // Registered before any page opens, so an error box raises errors_ from the first fill on.
    AnswerErrors();
  }
  /// Counts the error dialogs shown and closes them (again after ClearModalResponders).
  void AnswerErrors() {
    RespondToDialog(kErrorDialog, [this](HWND error) {
      ++errors_;
      EndDialog(error, IDOK);
    });
  }
  /// Seeds an internet-address object of key under the sample's documents: content holds the
  /// bytes stored (with their terminating zero when the caller gives one), description its
  /// description.
  void SeedAddress(const char* key, const std::string& content, const char* description = "") {
    // The contract is copied whole, so the fields this test does not set hold what a seeded object
    // holds. Only the identifier, format, name, description and content are replaced.
    auto like = server_.Find(zelvo::kbserver::SampleId("dc.contrato"), zelvo::kbserver::kAdminStateId);
    // A failed ASSERT leaves only this helper, not the calling test; the caller then goes on
    // without its object.
    ASSERT_TRUE(like);
    zelvo::kbserver::ObjectRecord record = *like;
    record.id = zelvo::kbserver::SampleId(key);
    record.format = zelvo::kbserver::IdFromText(".url");
    record.SetUtf8(ZPart::kName, "Portal de clientes");
    record.SetUtf8(ZPart::kDescription, description);
    // No content and empty content must not be confused: the part is cleared here so that the page
    // falls back on the description. A lone zero byte is a string of size 1 and takes the other
    // branch.
    if (content.empty()) {
      record.ClearPart(ZPart::kContent);
    } else {
      record.SetBytes(ZPart::kContent, content);
    }
    server_.Seed(record);
  }

  /// The page made by class identifier over the property objects of nodes, shown in owner_.
  HWND Open(std::initializer_list<IZDgmObject*> nodes) {
    ComPtr<IZDgmObjects> collection = Collection(nodes);
    std::vector<ComPtr<IUnknown>> objects;
    std::vector<CLSID> pages;
    EXPECT_HR(S_OK, ZBuildSheet(collection.Get(), static_cast<LONG>(nodes.size()), &objects, &pages));
    page_ = Create<IPropertyPage>(CLSID_ZShortcutPage);
    // The caller's ASSERT_TRUE on the window ends the test when there is no page to go on with.
    if (!page_) return nullptr;
    // raw only borrows the pointers. The references are held by objects until Open returns, so the
    // page must take its own for whatever it keeps.
    std::vector<IUnknown*> raw;
    for (auto& object : objects) raw.push_back(object.Get());
    // The order matters: the page needs its objects before Activate creates and fills the window,
    // and Show comes last.
    EXPECT_HR(S_OK, page_->SetObjects(static_cast<ULONG>(raw.size()), raw.data()));
    RECT area{0, 0, 345, 343};
    EXPECT_HR(S_OK, page_->Activate(owner_, &area, TRUE));
    EXPECT_HR(S_OK, page_->Show(SW_SHOWNORMAL));
    // IPropertyPage has no member that gives its window, so the page is found as the child of
    // owner_ that holds the address field.
    HWND window = PageHolding(owner_, S::kAddress);
    EXPECT_TRUE(window);
    return window;
  }

  void TearDown() override {
    // Null when the test has reset the page itself. After an ASSERT in mid-test the page is still
    // active, and it has to leave owner_ before the base fixture is torn down.
    if (page_) page_->Deactivate();
    page_.Reset();
    PropertyPageTest::TearDown();
  }

  static bool ReadOnly(HWND page, int id) {
    // Read from the window's current style, which changes as the page locks and unlocks the field,
    // so it can be asked again after each button.
    return (GetWindowLongPtrW(GetDlgItem(page, id), GWL_STYLE) & ES_READONLY) != 0;
  }

  /// The content stored for key, as a new workspace reads it.
  std::string StoredContent(const char* key) {
    // A change that stayed in the page's own workspace is not seen here; that lets the flush-fault
    // test tell a stored address from one merely edited.
    ComPtr<IZWorkspace> fresh = FreshWorkspace();
    Bstr id(Utf8ToUtf16(HexId(key)));
    ComPtr<IZObjects> answer;
    EXPECT_HR(S_OK, zelvo::zcontrol::ZReadObjectById(fresh.Get(), id.Get(), ZMASK_CONTENT, answer.Out()));
    ComPtr<IZObject> object;
    // ADD_FAILURE is used because the fatal ASSERT macros need a function returning void. The
    // empty string then lets the caller's comparison run.
    if (!answer || FAILED(answer->Find(zelvo::kbserver::SampleId(key), object.Out())) || !object) {
      ADD_FAILURE() << "not read back: " << key;
      return {};
    }
    ULONG_PTR address = 0, length = 0;
    EXPECT_HR(S_OK, object->GetLong(ZMASK_CONTENTLEN, &length));
    // With no content there is no address to ask for. The result is an empty string, distinct from
    // the one-byte string that a stored terminator gives.
    if (length == 0) return {};
    EXPECT_HR(S_OK, object->GetLong(ZMASK_CONTENT, &address));
    // Built with the explicit length so that the terminating zero stays in the result, and copied
    // while object still holds the buffer.
    return address ? std::string(reinterpret_cast<const char*>(address), length) : std::string();
  }

  ComPtr<IPropertyPage> page_;
  // Starts at zero for each test, as the framework builds a new fixture every time, but adds up
  // over the rows of a table.
  int errors_ = 0;
};

TEST(ShortcutPageAddressTest, OnlyThirtyTwoHexadecimalDigitsAfterThePortalFormNameATarget) {
  // Ten digits, six capitals, six small letters and ten digits make 32, and every accepted
  // character occurs in both cases.
  const std::u16string hex = u"0123456789ABCDEFabcdef0123456789";
  struct Case {
    const char* name;
    std::u16string address;
    bool portal;
  };
  // Cutting to 31 digits tests the count; adding G brings it back to 32, so a check of length
  // alone would pass that row wrongly. The "&X=1" row shows that more text may follow the 32nd
  // digit, and the idserver row that "id" in the host is not taken for the parameter.
  const Case kCases[] = {
      {"the portal form", u"diagram.zht?Id=" + hex, true},
      {"in capitals, after a path", u"HTTP://PORTAL/ZELVO/DIAGRAM.ZHT?ID=" + hex + u"&X=1", true},
      {"a host containing \"id\"", u"http://idserver/diagram.zht?Id=" + hex, true},
      {"one digit short at the end", u"diagram.zht?Id=" + hex.substr(0, 31), false},
      {"a letter beyond F", u"diagram.zht?Id=" + hex.substr(0, 31) + u"G", false},
      {"no portal form", u"http://www.ejemplo.com/?id=" + hex, false},
      {"the form alone", u"diagram.zht?Id=", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::u16string id;
    EXPECT_EQ(c.portal, zelvo::zcontrol::ZPortalLinkId(c.address, &id));
    if (c.portal) {
      // The identifier comes back in capitals whatever the address used. It is compared only on a
      // match; a refused address promises nothing about id.
      EXPECT_EQ(u"0123456789ABCDEFABCDEF0123456789", id);
    }
  }
}

TEST_F(ShortcutPageTest, TheAddressAndItsTargetAreShownAsTheObjectHoldsThem) {
  const std::string manual = HexId("dc.manual");
  struct Case {
    const char* name;
    std::string content;  // with its zero byte
    const char* description;
    std::string address;  // shown
    bool target;          // the manual named in 278 and 279, else the outside text there
  };
  // Made by count because appending the literal "\0" to a std::string would stop at its first zero
  // and add nothing.
  const std::string zero(1, '\0');
  // The rows of 20 digits, of a final Z and of 32 A's fail for different reasons, length,
  // character and lookup, yet end in the same outside text. The last row has no content, so its
  // address comes from the description, where HTTP counts in any case and the spelling is kept.
  const Case kCases[] = {
      {"a portal link", "diagram.zht?Id=" + manual + zero, "", "diagram.zht?Id=" + manual, true},
      {"a portal link in capitals and lower-case digits",
       "HTTP://PORTAL/ZELVO/DIAGRAM.ZHT?ID=" + Lower(manual) + zero, "",
       "HTTP://PORTAL/ZELVO/DIAGRAM.ZHT?ID=" + Lower(manual), true},
      {"a host containing \"id\"", "http://idserver/diagram.zht?id=" + manual + zero, "",
       "http://idserver/diagram.zht?id=" + manual, true},
      {"a short identifier", "diagram.zht?Id=" + manual.substr(0, 20) + zero, "",
       "diagram.zht?Id=" + manual.substr(0, 20), false},
      {"a non-hexadecimal identifier", "diagram.zht?Id=" + manual.substr(0, 31) + "Z" + zero, "",
       "diagram.zht?Id=" + manual.substr(0, 31) + "Z", false},
      {"an identifier no object has", "diagram.zht?Id=" + std::string(32, 'A') + zero, "",
       "diagram.zht?Id=" + std::string(32, 'A'), false},
      {"an outside address", "http://www.ejemplo.com/" + zero, "", "http://www.ejemplo.com/", false},
      {"no content, a description \"HTTP...\"", "", "HTTP://Ejemplo.com/Inicio", "HTTP://Ejemplo.com/Inicio",
       false},
  };
  int n = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Every row gets an object of its own, lnk.tabla.0, lnk.tabla.1 and so on, so none is read
    // with what an earlier row left.
    const std::string key = "lnk.tabla." + std::to_string(n++);
    SeedAddress(key.c_str(), c.content, c.description);
    ComPtr<IZDgmObject> node = Node(key.c_str());
    ASSERT_TRUE(node);
    HWND page = Open({node.Get()});
    ASSERT_TRUE(page);
    // An address without a target is a normal state of the page and raises no error dialog.
    EXPECT_EQ(0, errors_);
    EXPECT_EQ(c.address, ItemText(page, S::kAddress));
    EXPECT_TRUE(ReadOnly(page, S::kAddress)) << "an address is shown read-only";
    if (c.target) {
      // rfind from position 0 can match only at the start, so this is a prefix test: the field may
      // show more after the name.
      EXPECT_EQ(0u, ItemText(page, S::kTargetName).rfind("Manual de Calidad", 0)) << ItemText(page, S::kTargetName);
      EXPECT_EQ("//Andina Servicios S.A./Documentos", ItemText(page, S::kTargetPath));
    } else {
      EXPECT_EQ(kOutside, ItemText(page, S::kTargetName));
      EXPECT_EQ(kOutside, ItemText(page, S::kTargetPath));
    }
    // Filling sets the same fields a user edits, so the page must not take its own writes for a
    // change.
    EXPECT_HR(S_FALSE, page_->IsPageDirty()) << "filling does not make the page dirty";
    // Two active pages in owner_ would both hold an address field, and PageHolding could then
    // answer the earlier one.
    page_->Deactivate();
    page_.Reset();
  }
}

// An address outside Windows-1252 is shown whole and stored back as it was read, byte for
// byte; one typed is stored in the ANSI code page when it fits there, as UTF-8 otherwise.
TEST_F(ShortcutPageTest, TheAddressIsShownAndStoredWithEveryCharacter) {
  const std::string zero(1, '\0');
  // Mixes ó, which Windows-1252 has, with Ł, ź, Ω and 漢字, which it lacks, so a trip through that
  // code page would lose characters.
  const std::string kOutsideAnsi = "http://ejemplo.com/Łódź Ωmega 漢字";
  struct Case {
    const char* name;
    std::string content;  // with its zero byte; empty for none
    const char* description;
    std::string shown;    // as UTF-8
    const char16_t* typed;  // null: the address shown typed again
    std::string stored;   // the content's bytes after Apply
  };
  // Two rows show the same "año" but store it differently, as UTF-8 in two bytes and as the single
  // byte F1, and each must come back as it was: the bytes written depend on what was read, not
  // only on the text shown. In the last row the literal is split after \xF1 because the following
  // "a" is a hexadecimal digit and would join the escape.
  const Case kCases[] = {
      {"UTF-8 content outside Windows-1252", kOutsideAnsi + zero, "", kOutsideAnsi, nullptr, kOutsideAnsi + zero},
      {"UTF-8 content inside Windows-1252", "http://ejemplo.com/año" + zero, "", "http://ejemplo.com/año", nullptr,
       "http://ejemplo.com/año" + zero},
      {"ANSI content", "http://ejemplo.com/a\xF1o" + zero, "", "http://ejemplo.com/año", nullptr,
       "http://ejemplo.com/a\xF1o" + zero},
      {"a description outside Windows-1252", "", kOutsideAnsi.c_str(), kOutsideAnsi, nullptr, kOutsideAnsi + zero},
      {"typed outside Windows-1252", "http://ejemplo.com/" + zero, "", "http://ejemplo.com/",
       u"http://ejemplo.com/Ωmega/漢字", "http://ejemplo.com/Ωmega/漢字" + zero},
      {"typed inside Windows-1252", "http://ejemplo.com/" + zero, "", "http://ejemplo.com/", u"http://ejemplo.com/señal",
       "http://ejemplo.com/se\xF1" "al" + zero},
  };
  int n = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string key = "lnk.texto." + std::to_string(n++);
    SeedAddress(key.c_str(), c.content, c.description);
    ComPtr<IZDgmObject> node = Node(key.c_str());
    ASSERT_TRUE(node);
    HWND page = Open({node.Get()});
    ASSERT_TRUE(page);
    EXPECT_EQ(c.shown, ItemText(page, S::kAddress));
    EXPECT_EQ(kOutside, ItemText(page, S::kTargetName));
    // The address opens read-only, so editing has to be unlocked first.
    Press(page, S::kEdit);
    const std::u16string typed = c.typed ? std::u16string(c.typed) : Utf8ToUtf16(c.shown);
    SetDlgItemTextW(page, S::kAddress, typed.c_str());
    // Sent in the form an edit uses to notify its parent, identifier in the low word and code in
    // the high word, so the page hears of the change even if text set by code is not reported.
    SendMessageW(page, WM_COMMAND, MAKEWPARAM(S::kAddress, EN_CHANGE),
                 reinterpret_cast<LPARAM>(GetDlgItem(page, S::kAddress)));
    // Typing the very text that was shown also counts as a change; the rows with a null typed
    // depend on it to reach Apply's write.
    EXPECT_HR(S_OK, page_->IsPageDirty());
    EXPECT_HR(S_OK, page_->Apply());
    EXPECT_EQ(c.stored, StoredContent(key.c_str()));
    EXPECT_EQ(Utf16ToUtf8(typed), ItemText(page, S::kAddress)) << "shown as stored";
    page_->Deactivate();
    page_.Reset();
  }
  EXPECT_EQ(0, errors_);
}

TEST_F(ShortcutPageTest, ADescriptionNotStartingWithHttpLeavesTheAddressEmptyAndEditable) {
  // The address stands after "Ver ", so a search anywhere in the description would find it and a
  // test of its start does not.
  SeedAddress("lnk.vacio", "", "Ver http://www.ejemplo.com/");
  ComPtr<IZDgmObject> node = Node("lnk.vacio");
  HWND page = Open({node.Get()});
  ASSERT_TRUE(page);
  EXPECT_EQ("", ItemText(page, S::kAddress));
  EXPECT_FALSE(ReadOnly(page, S::kAddress));
  EXPECT_EQ("", ItemText(page, S::kTargetName));
  EXPECT_EQ("", ItemText(page, S::kTargetPath));
}

TEST_F(ShortcutPageTest, WithTwoObjectsTheAddressIsEmptyAndReadOnly) {
  // Each object has an address of its own, so an empty field here does not mean there is none.
  // That is why it is locked, while the empty field of a single object can be edited.
  SeedAddress("lnk.uno", "http://uno/" + std::string(1, '\0'));
  SeedAddress("lnk.dos", "http://dos/" + std::string(1, '\0'));
  ComPtr<IZDgmObject> one = Node("lnk.uno");
  ComPtr<IZDgmObject> two = Node("lnk.dos");
  HWND page = Open({one.Get(), two.Get()});
  ASSERT_TRUE(page);
  EXPECT_EQ("", ItemText(page, S::kAddress));
  EXPECT_TRUE(ReadOnly(page, S::kAddress));
}

TEST_F(ShortcutPageTest, ADeletedTargetIsRefusedAndALiveOneIsStoredAsAPortalLink) {
  SeedAddress("lnk.elegir", "http://www.ejemplo.com/" + std::string(1, '\0'));
  ComPtr<IZDgmObject> node = Node("lnk.elegir");
  HWND page = Open({node.Get()});
  ASSERT_TRUE(page);
  // The scripted dialog answers each press of the find button with the selection set at that
  // moment, and keeps how it was called for the checks below.
  UseScriptedObjectsDialog();
  ObjectsDialog().answer = S_OK;
  ObjectsDialog().selection = Collection({Node("dc.proc.ventas.2019").Get()});
  std::string message;
  UINT boxes = 0;
  RespondToCaption(u"ZELVO Darlix", [&](HWND box) {
    ++boxes;
    // Read before EndDialog, since the box and its text are gone afterwards.
    message = ItemText(box, 0xFFFF);
    EndDialog(box, IDOK);
  });
  Press(page, S::kFind);
  // Clearing drops every responder, the fixture's error one included, so AnswerErrors has to
  // follow.
  ClearModalResponders();
  AnswerErrors();
  EXPECT_EQ(1u, boxes);
  EXPECT_EQ("Los objetos con formato 'Dirección Internet' no pueden hacer referencia a objetos borrados", message);
  // A refused pick leaves the page exactly as it was: same address, and nothing to apply.
  EXPECT_EQ("http://www.ejemplo.com/", ItemText(page, S::kAddress));
  EXPECT_HR(S_FALSE, page_->IsPageDirty());
  EXPECT_EQ(VARIANT_FALSE, ObjectsDialog().multi_select);
  EXPECT_TRUE(ObjectsDialog().workspace);

  // The same page is used again, now with a live object, so the refusal must not have left it
  // unable to accept another pick.
  ObjectsDialog().selection = Collection({Node("dc.manual").Get()});
  Press(page, S::kFind);
  const std::string link = "diagram.zht?Id=" + HexId("dc.manual");
  EXPECT_EQ(link, ItemText(page, S::kAddress));
  EXPECT_TRUE(ReadOnly(page, S::kAddress));
  EXPECT_EQ("//Andina Servicios S.A./Documentos", ItemText(page, S::kTargetPath));
  EXPECT_HR(S_OK, page_->IsPageDirty());
  bool report_shown = false;
  // Not expected to run; it is registered so that a report shown by mistake is closed and noted
  // and does not block Apply.
  RespondToDialog(zelvo::zcontrol::CZRelationMapDialog::kTemplateId, [&](HWND dialog) {
    report_shown = true;
    EndDialog(dialog, IDOK);
  });
  EXPECT_HR(S_OK, page_->Apply());
  ClearModalResponders();
  AnswerErrors();
  EXPECT_FALSE(report_shown) << "a link to a live target is nothing to report";
  EXPECT_HR(S_FALSE, page_->IsPageDirty());
  EXPECT_EQ(link + std::string(1, '\0'), StoredContent("lnk.elegir"));
}

TEST_F(ShortcutPageTest, ATypedLinkToADeletedObjectIsStoredAndReported) {
  SeedAddress("lnk.borrado", "");
  ComPtr<IZDgmObject> node = Node("lnk.borrado");
  HWND page = Open({node.Get()});
  ASSERT_TRUE(page);
  // Typing takes another path than the objects dialog: a deleted target is not refused here, but
  // stored and then reported by Apply.
  Press(page, S::kEdit);
  const std::string link = "diagram.zht?Id=" + HexId("dc.proc.ventas.2019");
  SetDlgItemTextA(page, S::kAddress, link.c_str());
  EXPECT_HR(S_OK, page_->IsPageDirty());
  std::string heading, body;
  // Heading, body and picture are all taken inside the responder, because the dialog exists only
  // until EndDialog.
  RespondToDialog(zelvo::zcontrol::CZRelationMapDialog::kTemplateId, [&](HWND dialog) {
    heading = ItemText(dialog, zelvo::zcontrol::CZRelationMapDialog::kHeading);
    body = ItemText(dialog, zelvo::zcontrol::CZRelationMapDialog::kBody);
    EXPECT_TRUE(SaveWindowScreenPng(dialog, (UiTestOutputDir() + "/shortcut_page_relation_map.png").c_str()));
    EndDialog(dialog, IDOK);
  });
  EXPECT_HR(S_OK, page_->Apply());
  ClearModalResponders();
  AnswerErrors();
  EXPECT_EQ(0u, heading.rfind("Información sobre mapa de relaciones.", 0)) << heading;
  EXPECT_FALSE(body.empty()) << "the checker lists the deleted target";
  EXPECT_EQ(link + std::string(1, '\0'), StoredContent("lnk.borrado"));
}

TEST_F(ShortcutPageTest, ClearingThenApplyingStoresOneZeroByte) {
  SeedAddress("lnk.limpiar", "http://www.ejemplo.com/" + std::string(1, '\0'));
  ComPtr<IZDgmObject> node = Node("lnk.limpiar");
  HWND page = Open({node.Get()});
  ASSERT_TRUE(page);
  // A precondition: only if the field starts locked does the later check show that the clear
  // button unlocked it.
  ASSERT_TRUE(ReadOnly(page, S::kAddress));
  Press(page, S::kClear);
  EXPECT_EQ("", ItemText(page, S::kAddress));
  EXPECT_EQ("", ItemText(page, S::kTargetName));
  EXPECT_FALSE(ReadOnly(page, S::kAddress));
  EXPECT_HR(S_OK, page_->IsPageDirty());
  EXPECT_HR(S_OK, page_->Apply());
  EXPECT_EQ(0, errors_);
  // An empty address is stored as its terminator alone, a content of length 1, and the part is not
  // removed.
  EXPECT_EQ(std::string(1, '\0'), StoredContent("lnk.limpiar"));
}

TEST_F(ShortcutPageTest, AFlushFaultKeepsTheFrameOpenOnTheDirtyPage) {
  SeedAddress("lnk.falla", "diagram.zht?Id=" + HexId("dc.manual") + std::string(1, '\0'));
  ComPtr<IZDgmObject> node = Node("lnk.falla");
  // This test runs the whole property frame and not Open, so page_ stays null and the page lives
  // and dies with the frame.
  ComPtr<IZDgmObjects> collection = Collection({node.Get()});
  int errors = 0;
  bool open_after_ok = false, apply_enabled = false;
  EXPECT_HR(S_OK, ShowSheet(collection.Get(), [&](HWND frame) {
              PumpUntilIdle();
              ASSERT_TRUE(SelectTabTitled(frame, "Dirección Internet"));
              PumpUntilIdle();
              HWND page = PageHolding(frame, S::kAddress);
              ASSERT_TRUE(page);
              EXPECT_TRUE(SaveWindowScreenPng(frame, (UiTestOutputDir() + "/shortcut_page.png").c_str()));
              Press(page, S::kClear);
              // Injected once the page is filled and edited, and for Flush alone, so the reading
              // has already succeeded and the failure falls on the store that OK starts.
              server_.InjectFault(Fault::Soap(0xC1000042, "Sin lugar", "Flush"));
              // Registered after the fixture's responder for the same dialog; errors reaches 1
              // only if this one answers.
              RespondToDialog(kErrorDialog, [&](HWND error) {
                ++errors;
                EndDialog(error, IDOK);
              });
              Press(frame, IDOK);
              // Kept in locals because the frame is gone by the time they are checked.
              open_after_ok = IsWindow(frame) && IsWindowVisible(frame);
              apply_enabled = IsWindowEnabled(GetDlgItem(frame, kPropertyFrameApplyId)) != FALSE;
              // After the failed OK the frame is still running its modal loop; cancelling closes
              // it and lets ShowSheet return.
              Press(frame, IDCANCEL);
            }));
  EXPECT_EQ(1, errors);
  EXPECT_TRUE(open_after_ok);
  EXPECT_TRUE(apply_enabled) << "the page stays dirty";
  // The server still has the old link, so the cleared address did not reach it.
  EXPECT_EQ("diagram.zht?Id=" + HexId("dc.manual") + std::string(1, '\0'), StoredContent("lnk.falla"));
}

TEST_F(ShortcutPageTest, PageInformationNamesTheTitleAndTheContext) {
  ComPtr<IPropertyPage> page = Create<IPropertyPage>(CLSID_ZShortcutPage);
  ASSERT_TRUE(page);
  PROPPAGEINFO info{};
  // The caller states the structure's size before the call, as the interface requires.
  info.cb = sizeof(info);
  ASSERT_HR(S_OK, page->GetPageInfo(&info));
  EXPECT_EQ("Dirección Internet", Utf16ToUtf8(info.pszTitle));
  EXPECT_EQ("zcontrol_tests.chm", Utf16ToUtf8(info.pszHelpFile));
  EXPECT_EQ(0x50013u, info.dwHelpContext);
  EXPECT_EQ(nullptr, info.pszDocString);
  // GetPageInfo hands its strings over to the caller, who frees them with the COM allocator. The
  // doc string is null, so there are just two.
  CoTaskMemFree(info.pszTitle);
  CoTaskMemFree(info.pszHelpFile);
}

}  // namespace
}  // namespace zcontrol_test
