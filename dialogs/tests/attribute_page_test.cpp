// The Attribute page in the property sheet over the stand-in's sample: adding, editing,
// removing and importing attributes, the edit dialog, double clicks, read-only objects, and
// the property bag written back.
#include "dialogs/src/attribute_page.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <map>

#include "common/shared/zshared.h"
#include "dialogs/tests/property_page_test_support.h"
#include "platform/com/enumerators.h"
#include "platform/ui/combo_box.h"
#include "platform/ui/list_view.h"

namespace zcontrol_test {
namespace {

using zelvo::zcontrol::CZAttributeEditDialog;
using zelvo::zcontrol::CZAttributePage;
using P = CZAttributePage;
using E = CZAttributeEditDialog;

// Holds the three columns of one list line as UTF-8. The defaulted comparison lets a test compare
// whole vectors of rows, so order and count are checked along with the texts.
struct Row {
  std::string name, type, value;
  bool operator==(const Row&) const = default;
};
// Found by the test framework when it prints a failed comparison, which then shows the texts of
// the rows instead of their raw bytes.
std::ostream& operator<<(std::ostream& out, const Row& row) {
  return out << "{" << row.name << ", " << row.type << ", " << row.value << "}";
}

// Reads the list control itself, not the page's data, so the result is what the user would see,
// from the top row down.
std::vector<Row> Rows(HWND page) {
  HWND list = GetDlgItem(page, P::kList);
  std::vector<Row> rows;
  for (int i = 0; i < ListView_GetItemCount(list); ++i) {
    Row row;
    for (int column = 0; column < 3; ++column) {
      // Cleared for each cell, so a cell that yields no text reads as empty and never keeps the
      // previous cell's. It holds 4095 characters and the terminator; the longest name in these
      // tests has 1501.
      char16_t text[4096] = {};
      ListView_GetItemText(list, i, column, text, 4096);
      (column == 0 ? row.name : column == 1 ? row.type : row.value) = Utf16ToUtf8(text);
    }
    rows.push_back(row);
  }
  return rows;
}

// Gives the index of the first row with exactly this name, or -1. Select would take -1 as all
// rows, so callers pass names the list is expected to hold.
int RowOf(HWND page, const std::string& name) {
  const std::vector<Row> rows = Rows(page);
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

void Select(HWND page, std::initializer_list<int> rows) {
  HWND list = GetDlgItem(page, P::kList);
  // Index -1 addresses all items in one call. Clearing first makes the given rows the whole
  // selection, whatever an earlier step left selected.
  ListView_SetItemState(list, -1, 0, LVIS_SELECTED);
  for (int row : rows) ListView_SetItemState(list, row, LVIS_SELECTED, LVIS_SELECTED);
}

// Sends the page the notification that the list would send, without moving a mouse. Row -1 stands
// for the empty area below the rows. The message is sent, not posted, so the page has handled it
// when this returns.
void DoubleClick(HWND page, int row) {
  NMITEMACTIVATE activate{};
  activate.hdr = NMHDR{GetDlgItem(page, P::kList), static_cast<UINT_PTR>(P::kList), NM_DBLCLK};
  activate.iItem = row;
  SendMessageW(page, WM_NOTIFY, P::kList, reinterpret_cast<LPARAM>(&activate));
}

/// One answer of the edit dialog: its caption and fields as shown, then what the user does.
struct EditSeen {
  // Filled before the answer is typed, so these are the values the page passed to the dialog and
  // not those the test put there.
  std::string caption, name, type, value;
  bool name_enabled = true, type_enabled = true;
};
// A default answer changes nothing and presses OK. An empty string differs from null: it would
// clear the field.
struct EditAnswer {
  const char16_t* name = nullptr;  // null: leave as shown
  const char16_t* type = nullptr;
  const char16_t* value = nullptr;
  bool ok = true;
};

class AttributePageTest : public PropertyPageTest {
 protected:
  void SetUp() override {
    PropertyPageTest::SetUp();
    // Registered before the test body runs, because the edit dialog opens in the middle of a
    // button press and has to be answered there for the press to return.
    RespondToDialog(E::kTemplateId, [this](HWND dialog) {
      // The initialisers follow the order of the members of EditSeen; the text of item 0 goes into
      // the caption.
      EditSeen seen{ItemText(dialog, 0),
                    ItemText(dialog, E::kName),
                    ItemText(dialog, E::kType),
                    ItemText(dialog, E::kValue),
                    IsWindowEnabled(GetDlgItem(dialog, E::kName)) != FALSE,
                    IsWindowEnabled(GetDlgItem(dialog, E::kType)) != FALSE};
      edits_seen_.push_back(seen);
      // With no answer queued the dialog is still recorded and then cancelled. A test that needs
      // to know just which dialogs open can therefore leave the queue empty.
      EditAnswer answer = edit_answers_.empty() ? EditAnswer{.ok = false} : edit_answers_.front();
      if (!edit_answers_.empty()) edit_answers_.pop_front();
      if (answer.name) SetDlgItemTextW(dialog, E::kName, answer.name);
      if (answer.type) {
        // The search starts at the top of the list and takes the first item that begins with the
        // text, so "Int" must not be preceded by a longer type name with the same beginning.
        SendDlgItemMessageW(dialog, E::kType, CB_SELECTSTRING, static_cast<WPARAM>(-1),
                            reinterpret_cast<LPARAM>(answer.type));
      }
      if (answer.value) SetDlgItemTextW(dialog, E::kValue, answer.value);
      Press(dialog, answer.ok ? IDOK : IDCANCEL);
    });
    // An error dialog is counted, its message kept and the dialog closed at once, so an unexpected
    // error shows up in the test's checks and does not leave the sheet waiting for a user.
    RespondToDialog(247, [this](HWND dialog) {
      ++errors_shown_;
      last_error_ = ItemText(dialog, 250);
      EndDialog(dialog, IDOK);
    });
  }

  /// Shows the sheet over objects on the Atributos tab and runs act on the page.
  void OnAttributes(std::initializer_list<IZDgmObject*> objects,
                    std::function<void(HWND frame, HWND page)> act, int close = IDOK) {
    // The collection lives until ShowSheet has returned, so the sheet can use it for as long as it
    // is shown.
    ComPtr<IZDgmObjects> collection = Collection(objects);
    EXPECT_HR(S_OK, ShowSheet(collection.Get(), [&](HWND frame) {
                // Lets messages still queued from opening the sheet be handled before a tab is
                // chosen.
                PumpUntilIdle();
                ASSERT_TRUE(SelectTabTitled(frame, "Atributos"));
                HWND page = PageHolding(frame, P::kList);
                ASSERT_TRUE(page);
                act(frame, page);
                // Closing comes after act: with the default IDOK the page's changes are written
                // back, with IDCANCEL they are dropped. Controls must be read inside act, while
                // the page still exists.
                Press(frame, close);
              }));
  }

  /// The name, type and text of each attribute of the sample object key, read by a new
  /// workspace, in name order.
  std::vector<Row> Stored(const char* key) {
    // A separate workspace reads the object again, so the result does not depend on objects the
    // test's own workspace already holds.
    ComPtr<IZWorkspace> fresh = FreshWorkspace();
    ComPtr<IZDgmObject> node = Node(key, fresh.Get());
    ComPtr<IZObjectProperties> properties;
    EXPECT_HR(S_OK, zelvo::zcontrol::ZReadDgmProperties(fresh.Get(), node.Get(), properties.Out()));
    std::vector<Row> rows;
    ComPtr<IEnumUnknown> items;
    // An object whose properties can't be read gives an empty vector, which then fails the
    // caller's comparison with the expected rows.
    if (!properties || FAILED(properties->GetEnum(items.Out()))) return rows;
    for (;;) {
      ComPtr<IUnknown> item;
      ULONG fetched = 0;
      // One item is asked for at a time, and a result other than S_OK, such as S_FALSE at the end,
      // stops the loop.
      if (items->Next(1, item.Out(), &fetched) != S_OK) break;
      ComPtr<IZObjectProperty> property = item.As<IZObjectProperty>();
      Bstr name, type;
      Variant value;
      property->get_Name(name.Out());
      property->get_Value(value.Out());
      property->GetTypeValue(value, type.Out());
      // The value is turned into text by the page's own ValueText, so a stored row can be compared
      // directly with a row read from the list.
      rows.push_back({Utf8(name.Get()), Utf8(type.Get()), Utf16ToUtf8(CZAttributePage::ValueText(value))});
    }
    return rows;
  }

  // Used up from the front, one answer for each edit dialog opened, so the order must match the
  // order in which the test opens them.
  std::deque<EditAnswer> edit_answers_;
  std::vector<EditSeen> edits_seen_;
  int errors_shown_ = 0;
  std::string last_error_;
};

// The two attributes that the sample object dc.manual starts with, in the order the list shows
// them.
const Row kAutor{"Autor", "String", "Área de Calidad"};
const Row kRevision{"Revision", "Int", "3"};

// A value of 1 MB without a line break is shown whole in the edit dialog and comes back whole
// (the edit's layout of such a line is timed by the layer's benchmark).
TEST_F(AttributePageTest, TheEditDialogTakesAOneMegabyteValueOnOneLine) {
  std::u16string text(1 << 20, u'a');
  // The letters run from a to z and start again at index 26, so a piece lost or moved inside the
  // text changes the comparison, which a run of equal letters might hide.
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char16_t>(u'a' + i % 26);
  E dialog;
  dialog.caption = u"Editar atributo";
  dialog.name = u"Texto";
  dialog.type = u"String";
  dialog.value = text;
  dialog.editing = true;
  // A default answer types nothing and presses OK, so the value that comes back is the one that
  // went through the edit control.
  edit_answers_.push_back(EditAnswer{});
  INT_PTR end_code = 0;
  ASSERT_HR(S_OK, dialog.Run(&end_code));
  EXPECT_EQ(IDOK, end_code);
  ASSERT_EQ(1u, edits_seen_.size());
  EXPECT_EQ(Utf16ToUtf8(text), edits_seen_[0].value);
  EXPECT_TRUE(dialog.value == text);
}

TEST_F(AttributePageTest, AddedAndEditedValuesAreConvertedToTheirTypes) {
  ComPtr<IZDgmObject> manual = Node("dc.manual");
  ASSERT_TRUE(manual);
  // The third answer goes to the edit of Mascara. It tries to select String in the disabled type
  // box and types 0x10; the row keeps UInt, and the hexadecimal text is converted to 16.
  edit_answers_ = {{u"Copias", u"Int", u"12"}, {u"Mascara", u"UInt", u"1"}, {nullptr, u"String", u"0x10"}};
  std::vector<Row> before, after;
  OnAttributes({manual.Get()}, [&](HWND frame, HWND page) {
    before = Rows(page);
    Press(page, P::kAdd);
    Press(page, P::kAdd);
    Select(page, {RowOf(page, "Mascara")});
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, P::kEdit)));
    Press(page, P::kEdit);
    after = Rows(page);
    const std::string png = UiTestOutputDir() + "/attribute_page.png";
    EXPECT_TRUE(SaveWindowScreenPng(frame, png.c_str()));
  });
  EXPECT_EQ((std::vector<Row>{kAutor, kRevision}), before);
  EXPECT_EQ((std::vector<Row>{kAutor, kRevision, {"Copias", "Int", "12"}, {"Mascara", "UInt", "16"}}), after);
  ASSERT_EQ(3u, edits_seen_.size());
  EXPECT_EQ("Nuevo atributo", edits_seen_[0].caption);
  EXPECT_TRUE(edits_seen_[0].name_enabled);
  EXPECT_TRUE(edits_seen_[0].type_enabled);
  EXPECT_EQ("Editar atributo", edits_seen_[2].caption);
  EXPECT_EQ("Mascara", edits_seen_[2].name);
  EXPECT_EQ("UInt", edits_seen_[2].type);
  EXPECT_EQ("1", edits_seen_[2].value);
  EXPECT_FALSE(edits_seen_[2].name_enabled) << "the name is fixed when editing";
  EXPECT_FALSE(edits_seen_[2].type_enabled) << "the type is fixed when editing";
  EXPECT_EQ(0, errors_shown_);
  // The list appends new attributes at its end, while Stored gives them in name order, so Copias
  // and Mascara stand between Autor and Revision here.
  EXPECT_EQ((std::vector<Row>{kAutor, {"Copias", "Int", "12"}, {"Mascara", "UInt", "16"}, kRevision}),
            Stored("dc.manual"));
}

// Names and values outside Windows-1252 are shown whole in the list and in the edit dialog, an
// attribute edited without a change is stored back as it was, and a new one as typed; a name
// longer than the list's usual buffers is found again when its row is edited.
TEST_F(AttributePageTest, NamesAndValuesKeepEveryCharacter) {
  const std::string kName = "Łódź Ωmega 漢字";
  const std::string kValue = "漢字 Ωmega ﬁn";
  // 1500 letters and a final Ω make 1501 characters. The last one is outside Windows-1252, so both
  // a cut and a conversion would change the name.
  const std::string kLongName = std::string(1500, 'n') + "Ω";
  auto record = server_.Find(zelvo::kbserver::SampleId("dc.manual"), zelvo::kbserver::kAdminStateId);
  ASSERT_TRUE(record);
  // Replaces the whole property bag of the sample, so Autor and Revision are absent from this
  // test.
  record->SetBytes(ZPart::kProperties, "<Properties><Property name=\"" + kName + "\" value=\"" + kValue +
                                           "\" type=\"String\"/><Property name=\"" + kLongName +
                                           "\" value=\"corto\" type=\"String\"/></Properties>");
  server_.Seed(*record);
  // Opened after the record is seeded, so that the object is read with the new properties.
  ComPtr<IZWorkspace> ws = FreshWorkspace();
  ComPtr<IZDgmObject> manual = Node("dc.manual", ws.Get());
  ASSERT_TRUE(manual);
  // The first edit confirms what it shows, the second types a new value, the Add a new attribute.
  edit_answers_ = {{}, {nullptr, nullptr, u"Ţext ∑ 東京"}, {u"Ĳssel 東京", u"String", u"Ωmega 𝄞"}};
  std::vector<Row> shown;
  OnAttributes({manual.Get()}, [&](HWND frame, HWND page) {
    shown = Rows(page);
    EXPECT_TRUE(SaveWindowScreenPng(frame, (UiTestOutputDir() + "/attribute_page_outside_ansi.png").c_str()));
    Select(page, {RowOf(page, kName)});
    Press(page, P::kEdit);
    Select(page, {RowOf(page, kLongName)});
    Press(page, P::kEdit);
    Press(page, P::kAdd);
  });
  EXPECT_EQ(0, errors_shown_) << last_error_;
  // Sorts a copy by the bytes of the UTF-8 names. Applying it to both sides makes the comparison
  // independent of the order in which the list or the store gives these names.
  auto by_name = [](std::vector<Row> rows) {
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.name < b.name; });
    return rows;
  };
  EXPECT_EQ(by_name({{kName, "String", kValue}, {kLongName, "String", "corto"}}), by_name(shown));
  ASSERT_EQ(3u, edits_seen_.size());
  EXPECT_EQ(kName, edits_seen_[0].name);
  EXPECT_EQ(kValue, edits_seen_[0].value);
  EXPECT_EQ(kLongName, edits_seen_[1].name);
  EXPECT_EQ(by_name({{kName, "String", kValue}, {kLongName, "String", "Ţext ∑ 東京"}, {"Ĳssel 東京", "String", "Ωmega 𝄞"}}),
            by_name(Stored("dc.manual")));
}

TEST_F(AttributePageTest, AFailedConversionLeavesTheListAndTheWrittenBagEqual) {
  ComPtr<IZDgmObject> manual = Node("dc.manual");
  ASSERT_TRUE(manual);
  edit_answers_ = {{u"Copias", u"Int", u"doce"}, {u"Autor", u"String", u"otro"}, {u"Paginas", u"Int", u"40"}};
  std::vector<Row> shown;
  OnAttributes({manual.Get()}, [&](HWND, HWND page) {
    Press(page, P::kAdd);  // no number: shown as an error, nothing added
    Press(page, P::kAdd);  // a name the object has: ignored
    Press(page, P::kAdd);
    shown = Rows(page);
  });
  // The text "doce" is the one error. The second Autor is dropped without a message and its value
  // "otro" appears nowhere.
  EXPECT_EQ(1, errors_shown_);
  EXPECT_EQ((std::vector<Row>{kAutor, kRevision, {"Paginas", "Int", "40"}}), shown);
  std::vector<Row> stored = Stored("dc.manual");
  // The list has Paginas last; sorted by name it comes between Autor and Revision, as Stored
  // returns it.
  std::sort(shown.begin(), shown.end(), [](const Row& a, const Row& b) { return a.name < b.name; });
  EXPECT_EQ(shown, stored);
}

TEST_F(AttributePageTest, DoubleClicksAddOrEditAndEditWalksTheSelectedRowsInOrder) {
  ComPtr<IZDgmObject> manual = Node("dc.manual");
  ASSERT_TRUE(manual);
  std::vector<Row> after;
  OnAttributes(
      {manual.Get()},
      [&](HWND, HWND page) {
        // No answers are queued in this test, so the four edit dialogs are recorded and cancelled.
        // The first comes from the empty area and offers a new attribute.
        DoubleClick(page, -1);
        Select(page, {1});  // a click on a row selects it
        DoubleClick(page, 1);
        // With two rows selected, one press of Edit opens two dialogs, Autor first and then
        // Revision. Cancelling the first does not stop the second.
        Select(page, {0, 1});
        Press(page, P::kEdit);
        Select(page, {0});
        Press(page, P::kRemove);
        after = Rows(page);
      },
      IDCANCEL);
  std::vector<std::string> captions, names;
  for (const EditSeen& seen : edits_seen_) {
    captions.push_back(seen.caption);
    names.push_back(seen.name);
  }
  EXPECT_EQ(
      (std::vector<std::string>{"Nuevo atributo", "Editar atributo", "Editar atributo", "Editar atributo"}),
      captions);
  // The empty name belongs to the new attribute. Removing Autor opens no edit dialog, so it adds
  // no entry here.
  EXPECT_EQ((std::vector<std::string>{"", "Revision", "Autor", "Revision"}), names);
  EXPECT_EQ((std::vector<Row>{kRevision}), after);
  EXPECT_EQ((std::vector<Row>{kAutor, kRevision}), Stored("dc.manual")) << "Cancel writes nothing";
}

TEST_F(AttributePageTest, ImportAddsTheTemplatesAttributesKeepingTheObjectsOwn) {
  UseScriptedObjectsDialog();
  auto like = server_.Find(zelvo::kbserver::SampleId("dc.contrato"), zelvo::kbserver::kAdminStateId);
  ASSERT_TRUE(like);
  // A copy of an existing record keeps the parts not set below, so the template is a complete
  // object under its own id.
  zelvo::kbserver::ObjectRecord record = *like;
  record.id = zelvo::kbserver::SampleId("tpl.documento");
  record.SetUtf8(ZPart::kName, "Plantilla de documento");
  // Autor clashes with an attribute of dc.manual and Vigencia is new to it, which covers both
  // outcomes of an import.
  record.SetBytes(ZPart::kProperties,
                  "<Properties><Property name=\"Autor\" value=\"Plantilla\" type=\"String\"/>"
                  "<Property name=\"Vigencia\" value=\"2025\" type=\"Int\"/></Properties>");
  server_.Seed(record);
  ComPtr<IZSystemObjects> system;
  ASSERT_HR(S_OK, ws_->get_SystemObjects(system.Out()));
  // The templates' folder: a folder named "ObjectTemplate" in the server's System folder.
  ComPtr<IZObject> system_folder;
  ASSERT_HR(S_OK, system->GetObject(Bstr(u"System").Get(), FALSE, FALSE, system_folder.Out()));
  ZID system_id{};
  ASSERT_HR(S_OK, system_folder->GetId(ZMASK_ID, &system_id));
  auto folder = server_.Find(zelvo::kbserver::SampleId("carpeta.documentos"), zelvo::kbserver::kAdminStateId);
  ASSERT_TRUE(folder);
  zelvo::kbserver::ObjectRecord templates_record = *folder;
  templates_record.id = zelvo::kbserver::SampleId("carpeta.plantillas");
  // The parent makes the copied folder a child of System, where the page is expected to find it by
  // name.
  templates_record.parent = system_id;
  templates_record.SetUtf8(ZPart::kName, "ObjectTemplate");
  server_.Seed(templates_record);
  ComPtr<IZObject> templates = Object("carpeta.plantillas");
  ASSERT_TRUE(templates);
  ComPtr<IZDgmObject> chosen = Node("tpl.documento");
  // The answer and the selection are set before the sheet opens, because the page asks for the
  // template during the press of Import.
  ObjectsDialog().answer = S_OK;
  ObjectsDialog().selection = Collection({chosen.Get()});

  ComPtr<IZDgmObject> manual = Node("dc.manual");
  std::vector<Row> shown;
  OnAttributes({manual.Get()}, [&](HWND, HWND page) {
    Press(page, P::kImport);
    shown = Rows(page);
  });
  EXPECT_EQ(1, ObjectsDialog().shows);
  ASSERT_TRUE(ObjectsDialog().parent);
  ZID expected_parent{}, parent{};
  templates->GetId(ZMASK_ID, &expected_parent);
  ObjectsDialog().parent->GetId(ZMASK_ID, &parent);
  EXPECT_TRUE(InlineIsEqualZID(expected_parent, parent)) << "the system object ObjectTemplate";
  EXPECT_EQ(VARIANT_FALSE, ObjectsDialog().multi_select);
  LONG classes = 0;
  ASSERT_TRUE(ObjectsDialog().classes);
  ObjectsDialog().classes->get_Count(&classes);
  EXPECT_EQ(1, classes);
  EXPECT_EQ(ws_.Get(), ObjectsDialog().workspace.Get());
  // Autor keeps the value "Área de Calidad" and not "Plantilla". The added name sorts last, so the
  // same vector serves for the list and for the stored rows.
  const std::vector<Row> expected = {kAutor, kRevision, {"Vigencia", "Int", "2025"}};
  EXPECT_EQ(expected, shown);
  EXPECT_EQ(expected, Stored("dc.manual"));
  EXPECT_EQ(0, errors_shown_) << last_error_;
}

TEST_F(AttributePageTest, AReadOnlyObjectAndSeveralObjectsOfferNoEditing) {
  ComPtr<FakeDgmObject> read_only;
  ASSERT_HR(S_OK, FakeDgmObject::Create(&read_only));
  ComPtr<IZDgmObject> manual = Node("dc.manual");
  ComPtr<IZDgmObject> contract = Node("dc.contrato");
  struct Case {
    const char* what;
    std::vector<IZDgmObject*> objects;
    // A read-only object leaves the list enabled so its attributes can still be looked at; with
    // two objects there is no single set to show and the list is disabled too.
    bool list_enabled;
  };
  const Case cases[] = {
      {"a read-only object", {read_only.Get()}, true},
      {"two objects", {manual.Get(), contract.Get()}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The fixture is shared by both cases, so dialogs recorded in one must not count in the next.
    edits_seen_.clear();
    std::map<int, bool> enabled;
    ComPtr<IZDgmObjects> collection = Collection({});
    for (IZDgmObject* object : c.objects) ASSERT_HR(S_OK, collection->Add(object));
    EXPECT_HR(S_OK, ShowSheet(collection.Get(), [&](HWND frame) {
                PumpUntilIdle();
                ASSERT_TRUE(SelectTabTitled(frame, "Atributos"));
                HWND page = PageHolding(frame, P::kList);
                ASSERT_TRUE(page);
                for (int id : {P::kList, P::kAdd, P::kImport, P::kEdit, P::kRemove}) {
                  enabled[id] = IsWindowEnabled(GetDlgItem(page, id)) != FALSE;
                }
                // On an editable object this double click opens the dialog for a new attribute, so
                // an empty edits_seen_ shows that the page checks more than its buttons.
                DoubleClick(page, -1);
                Press(frame, IDCANCEL);
              }));
    EXPECT_EQ(c.list_enabled, enabled[P::kList]);
    for (int id : {P::kAdd, P::kImport, P::kEdit, P::kRemove}) EXPECT_FALSE(enabled[id]) << id;
    EXPECT_TRUE(edits_seen_.empty()) << "double clicks do nothing";
  }
}

}  // namespace
}  // namespace zcontrol_test
