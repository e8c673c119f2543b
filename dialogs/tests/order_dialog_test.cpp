// ZOrderDialog through its class identifier, over explorer diagrams of the stand-in's sample: the
// levels shown for a stored order, the rules between the levels, the order written, read back by
// a new workspace and the diagram reloaded, and a failing flush shown without a reload.
#include <optional>
#include <string>
#include <vector>

#include "dialogs/tests/zcontrol_test_support.h"
#include "interfaces/zdiagram/zdiagram_classes.h"
#include "interfaces/zxmldgm/zxmldgm_dispatch.h"
#include "platform/ui/combo_box.h"
#include "platform/ui/controls.h"

namespace zcontrol_test {
namespace {

using zelvo::kbserver::Fault;

// Resource id by which RespondToDialog catches the order dialog; kErrorDialog below does the same
// for the dialog that shows a failed call.
constexpr int kDialog = 298;
constexpr int kErrorDialog = 247;
// The three arrays share one index, the level from 0 to 2. For the second level, index 1, the list
// is 304 and its ascending and descending buttons are 169 and 170.
constexpr int kCombo[3] = {303, 304, 305};
constexpr int kAscending[3] = {167, 169, 171};
constexpr int kDescending[3] = {168, 170, 172};
// Entry text for "no field chosen at this level". Choose looks it up by its exact text and the
// expected levels compare against it, so it must match the dialog's list letter for letter.
constexpr char kUserDefined[] = "Definido por el usuario";
// Show returns this when no diagram has been set. The cast is needed because the unsigned literal
// lies above the range of a signed HRESULT; the result is negative, so FAILED() holds for it.
constexpr HRESULT kNoDiagram = static_cast<HRESULT>(0xC0400027u);

/// A diagram that hands every call to a real one, but may answer another type name and counts
/// its reloads.
class ForwardingDiagram final : public ComObject<ForwardingDiagram, IZDiagram> {
 public:
  // Must be set before any other call, because the forwarding methods dereference it without a
  // check. Forwarding() fills it right after Create.
  ComPtr<IZDiagram> inner;
  // Unset means the real diagram's type name is passed on. Once set, the value is answered as it
  // stands, even when it is an empty string.
  std::optional<std::u16string> open;
  int reloads = 0;

  HRESULT STDMETHODCALLTYPE get__Default(BSTR* value) override { return inner->get__Default(value); }
  HRESULT STDMETHODCALLTYPE get_Workspace(IZWorkspace** value) override { return inner->get_Workspace(value); }
  HRESULT STDMETHODCALLTYPE putref_Workspace(IZWorkspace* value) override { return inner->putref_Workspace(value); }
  HRESULT STDMETHODCALLTYPE get_Open(BSTR* value) override {
    // Tests whether the optional holds a value, not whether the text is empty.
    return open ? Bstr(*open).CopyTo(value) : inner->get_Open(value);
  }
  HRESULT STDMETHODCALLTYPE get_Name(BSTR* value) override { return inner->get_Name(value); }
  HRESULT STDMETHODCALLTYPE get_State(BSTR* value) override { return inner->get_State(value); }
  HRESULT STDMETHODCALLTYPE get_Root(IZDgmObject** value) override { return inner->get_Root(value); }
  HRESULT STDMETHODCALLTYPE CreateFromObject(IZObject* object, IZObjects* objects, IZQLItem* filter) override {
    return inner->CreateFromObject(object, objects, filter);
  }
  HRESULT STDMETHODCALLTYPE ReLoad() override {
    // Counted before the call is passed on, so a reload that fails counts too.
    ++reloads;
    return inner->ReLoad();
  }
  HRESULT STDMETHODCALLTYPE Clone(IZDiagram** value) override { return inner->Clone(value); }
  HRESULT STDMETHODCALLTYPE Close() override { return inner->Close(); }
  HRESULT STDMETHODCALLTYPE Flush() override { return inner->Flush(); }
  HRESULT STDMETHODCALLTYPE Abort() override { return inner->Abort(); }
  HRESULT STDMETHODCALLTYPE DiagramLock(LONG depth, LONG* token, LONG* timeout) override {
    return inner->DiagramLock(depth, token, timeout);
  }
  HRESULT STDMETHODCALLTYPE DiagramUnlock(LONG token) override { return inner->DiagramUnlock(token); }
};

/// What one level of the dialog shows.
struct Level {
  std::string text;  // the selected entry, "" for none
  bool combo_enabled;
  bool descending;
  // Read from the ascending button only; the descending one is not looked at for this.
  bool radios_enabled;
  // Lets EXPECT_EQ compare whole vectors of levels, field by field.
  bool operator==(const Level&) const = default;
};

// Used by the test framework to print levels when a comparison fails. Flags appear as 0 or 1, for
// example {"Nombre de objeto", combo 1, desc 0, radios 1}.
std::ostream& operator<<(std::ostream& out, const Level& level) {
  return out << "{\"" << level.text << "\", combo " << level.combo_enabled << ", desc " << level.descending
             << ", radios " << level.radios_enabled << "}";
}

std::string SelectedText(HWND dialog, int id) {
  HWND combo = GetDlgItem(dialog, id);
  const LRESULT index = SendMessageW(combo, CB_GETCURSEL, 0, 0);
  // An empty list selection is not the same as the user's order: the first gives "", the second
  // gives the text of kUserDefined. The expected levels rely on that difference.
  if (index == CB_ERR) return "";
  // CB_GETLBTEXT carries no buffer size, so an entry may have at most 127 UTF-16 units plus the
  // terminating null.
  char16_t text[128] = {};
  SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text));
  return Utf16ToUtf8(text);
}

// Returns the levels from first to third, so results can be compared by position with the expected
// lists.
std::vector<Level> Levels(HWND dialog) {
  std::vector<Level> levels;
  for (int i = 0; i < 3; ++i) {
    levels.push_back({SelectedText(dialog, kCombo[i]), IsWindowEnabled(GetDlgItem(dialog, kCombo[i])) != FALSE,
                      IsDlgButtonChecked(dialog, kDescending[i]) == BST_CHECKED,
                      IsWindowEnabled(GetDlgItem(dialog, kAscending[i])) != FALSE});
  }
  return levels;
}

/// Chooses the entry with that text in a level's list as the user does: the selection, then
/// its notification.
void Choose(HWND dialog, int level, const char* text) {
  HWND combo = GetDlgItem(dialog, kCombo[level]);
  // Starting at -1 searches the list from its first entry, and the match must cover the whole
  // text, not just a prefix.
  const LRESULT index = SendMessageW(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                     reinterpret_cast<LPARAM>(Utf8ToUtf16(text).c_str()));
  // A failed assertion leaves only this helper; the calling responder goes on with its next step.
  ASSERT_NE(CB_ERR, index) << text;
  SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  // CB_SETCURSEL does not notify the parent. Without this message the dialog would not learn of
  // the choice, and neither the check for repeated fields nor the opening of the next list would
  // run.
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(kCombo[level], CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
}

class OrderDialogTest : public StandInDialogTest {
 protected:
  void SetUp() override {
    StandInDialogTest::SetUp();
    // Both libraries are registered before the dialog is created, since objects are made from
    // their class identifiers from here on.
    ASSERT_HR(S_OK, sandbox_.RegisterLibrary(ZXMLDGM_PATH));
    ASSERT_HR(S_OK, sandbox_.RegisterLibrary(ZDIAGRAM_PATH));
    order_ = Create<IZOrderDialog>(CLSID_ZOrderDialog);
    ASSERT_TRUE(order_);
  }
  void TearDown() override {
    // Released before the base class takes its environment down, in the reverse order of SetUp.
    order_.Reset();
    StandInDialogTest::TearDown();
  }

  // Builds a real diagram over a sample folder in the fixture's shared workspace. The workspace is
  // put first, then the root object is given. EXPECT is used rather than ASSERT because a function
  // that returns a value cannot contain a fatal assertion.
  ComPtr<IZDiagram> Diagram(const CLSID& clsid, const char* folder) {
    ComPtr<IZDiagram> diagram;
    EXPECT_HR(S_OK, CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZDiagram>(), diagram.OutVoid()));
    EXPECT_HR(S_OK, diagram->putref_Workspace(ws_.Get()));
    EXPECT_HR(S_OK, diagram->CreateFromObject(Object(folder).Get(), nullptr, nullptr));
    return diagram;
  }
  ComPtr<ForwardingDiagram> Forwarding(const CLSID& clsid, const char* folder) {
    ComPtr<ForwardingDiagram> forwarding;
    EXPECT_HR(S_OK, ForwardingDiagram::Create(&forwarding));
    // The type name stays unset here, so this diagram answers like the real one until a test sets
    // it.
    forwarding->inner = Diagram(clsid, folder);
    return forwarding;
  }

  /// The properties of an object as a new workspace reads them from the server.
  ComPtr<IZObjectProperties> StoredProperties(const char* key) {
    // A workspace created for this one read, so the result does not come from objects that ws_
    // already holds.
    ComPtr<IZWorkspace> fresh;
    EXPECT_HR(S_OK, knowledge_base_->CreateWorkspace(nullptr, 0, nullptr, fresh.Out()));
    ComPtr<IZQL> query;
    EXPECT_HR(S_OK, CoCreateInstance(CLSID_ZQL, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZQL>(), query.OutVoid()));
    // The properties have to be asked for in the query, because GetProperties is called on the
    // object it returns.
    EXPECT_HR(S_OK, query->AddFields(ZMASK_PROPERTIES));
    Bstr id;
    // Only the id comes from the shared workspace; it is the sole condition of the query.
    EXPECT_HR(S_OK, Object(key)->GetString(ZMASK_ID, id.Out()));
    EXPECT_HR(S_OK, query->Condition(Bstr(u"Id").Get(), zqlOpEqual, Variant(id.View())));
    ComPtr<IZObjects> found;
    EXPECT_HR(S_OK, fresh->ReadObjects(query.Get(), nullptr, zlvReadDefault, found.Out()));
    ComPtr<IZObject> object;
    ComPtr<IZObjectProperties> properties;
    // When nothing is found the returned pointer stays null, which StoredValue reports as
    // "(none)".
    if (found && SUCCEEDED(found->get_Item(0, object.Out())) && object) {
      EXPECT_HR(S_OK, object->GetProperties(properties.Out()));
    }
    return properties;
  }
  /// The stored value of a property as text; "(none)" when there is no such property.
  std::string StoredValue(const char* key, const char16_t* name) {
    ComPtr<IZObjectProperties> properties = StoredProperties(key);
    ComPtr<IZObjectProperty> property;
    if (!properties || FAILED(properties->get_Property(Bstr(name).Get(), property.Out())) || !property) {
      // A missing property is an expected answer here, so the error object a failed lookup may
      // leave on the thread is cleared before it can reach a later check.
      SetErrorInfo(0, nullptr);
      return "(none)";
    }
    Variant value;
    EXPECT_HR(S_OK, property->get_Value(&value));
    // A property of another type gives "(not text)", which keeps it apart from a missing one.
    return value.vt == VT_BSTR ? Utf8(value.bstrVal) : "(not text)";
  }
  /// Stores an order text (or none) under name on the object, through a workspace of its own.
  void StoreOrder(const char* key, const char16_t* name, const char16_t* order) {
    ComPtr<IZWorkspace> writer;
    ASSERT_HR(S_OK, knowledge_base_->CreateWorkspace(nullptr, 0, nullptr, writer.Out()));
    ComPtr<IZObjectProperties> bag;
    ASSERT_HR(S_OK, CoCreateInstance(CLSID_ZObjectProperties, nullptr, CLSCTX_INPROC_SERVER,
                                     IidOf<IZObjectProperties>(), bag.OutVoid()));
    // A null order leaves the bag without the property, while an empty string still creates it
    // with an empty text. The level test expects different displays for these two cases.
    if (order) {
      ComPtr<IZObjectProperty> property;
      ASSERT_HR(S_OK, bag->CreateProperty(Bstr(name).Get(), property.Out()));
      ASSERT_HR(S_OK, property->put_Value(Variant(order)));
    }
    ComPtr<IZObject> object;
    ASSERT_HR(S_OK, writer->GetCachedObject(zelvo::kbserver::SampleId(key), object.Out()));
    ComPtr<IZUpdateObject> update;
    ASSERT_HR(S_OK, writer->UpdateObject(object.Get(), update.Out()));
    ASSERT_HR(S_OK, update->SetProperties(bag.Get()));
    // Readers use other workspaces, so the update has to be sent to the server before this one
    // goes away.
    ASSERT_HR(S_OK, writer->Flush());
  }
  /// A diagram over folder that answers type as its type name.
  ComPtr<ForwardingDiagram> Typed(const char* folder, const char16_t* type) {
    ComPtr<ForwardingDiagram> diagram = Forwarding(CLSID_ZDgmExplorer, folder);
    // The type name forms the first part of the property name: "ZFolderView" makes the dialog use
    // "ZFolderView:Order".
    diagram->open = type;
    return diagram;
  }
  // Tests that check only the HRESULT leave ok null.
  HRESULT Show(VARIANT_BOOL* ok = nullptr) { return order_->Show(reinterpret_cast<LONG_PTR>(owner_), ok); }

  ComPtr<IZOrderDialog> order_;
};

TEST_F(OrderDialogTest, WithoutADiagramNothingOpens) {
  bool opened = false;
  // Nothing should reach this responder. If the dialog did open, it would be noted and closed
  // instead of leaving the test waiting in a modal loop.
  RespondToDialog(kDialog, [&](HWND dialog) {
    opened = true;
    EndDialog(dialog, IDCANCEL);
  });
  // 7 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so finding it unchanged proves that Show
  // did not write the flag.
  VARIANT_BOOL flag = 7;
  EXPECT_HR(kNoDiagram, Show(&flag));
  EXPECT_FALSE(opened);
  EXPECT_EQ(7, flag);
  ComPtr<IErrorInfo> info;
  // S_OK means an error object was set along with the failure code; S_FALSE would mean there was
  // none.
  EXPECT_HR(S_OK, GetErrorInfo(0, info.Out()));
  ComPtr<IZDiagram> none;
  EXPECT_HR(S_OK, order_->get_Diagram(none.Out()));
  EXPECT_EQ(nullptr, none.Get());
  EXPECT_HR(E_POINTER, order_->get_Diagram(nullptr));
}

// What each level shows for the order stored on the diagram's root.
TEST_F(OrderDialogTest, TheLevelsShowTheStoredOrder) {
  const std::u16string name = u"ZFolderView:Order";
  const std::string u = kUserDefined;
  struct Case {
    const char* name;
    const char16_t* stored;  // null: no property
    std::vector<Level> levels;
  };
  // Expected displays per stored text. With "Name DESC, Class ASC" the first level shows its field
  // descending and the second shows its field ascending, while the third is enabled with an empty
  // selection. With only "Name ASC" the second list is enabled but shows the user's order.
  const Case kCases[] = {
      {"nothing stored: only the first list usable", nullptr,
       {{u, true, false, false}, {u, false, false, false}, {u, false, false, false}}},
      {"one level", u"Name ASC",
       {{"Nombre de objeto", true, false, true}, {u, true, false, true}, {u, false, false, true}}},
      {"two levels: the third list usable, nothing chosen in it", u"Name DESC, Class ASC",
       {{"Nombre de objeto", true, true, true}, {"Tipo de objeto", true, false, true}, {"", true, false, true}}},
      {"three levels", u"CreateDate ASC, UpdateUser DESC, Format DESC",
       {{"Fecha de creación", true, false, true},
        {"Usuario de modificación", true, true, true},
        {"Formato de objeto", true, true, true}}},
      {"an empty order text: the user's order", u"",
       {{u, true, false, true}, {u, true, false, true}, {u, true, false, true}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    StoreOrder("carpeta.sistemas", name.c_str(), c.stored);
    // Each round stores its text first and then builds a new diagram, so no diagram is carried
    // over from the previous case.
    ASSERT_HR(S_OK, order_->putref_Diagram(Typed("carpeta.sistemas", u"ZFolderView").Get()));
    std::vector<Level> seen;
    RespondToDialog(kDialog, [&](HWND dialog) {
      seen = Levels(dialog);
      EndDialog(dialog, IDCANCEL);
    });
    VARIANT_BOOL flag = 7;
    EXPECT_HR(S_FALSE, Show(&flag));
    EXPECT_EQ(VARIANT_FALSE, flag);
    EXPECT_EQ(c.levels, seen);
    // The responder captures seen by reference, and that variable ends with this round of the
    // loop.
    ClearModalResponders();
  }
}

// A field chosen a second time is refused with the message that names the two levels; each
// level's list opens the next.
TEST_F(OrderDialogTest, AFieldIsChosenOnlyOnce) {
  ASSERT_HR(S_OK, order_->putref_Diagram(Diagram(CLSID_ZDgmExplorer, "carpeta.sistemas").Get()));
  std::vector<std::string> messages;
  // The refusal is a message box, caught by its caption because it has no dialog resource id of
  // its own.
  RespondToCaption(u"ZELVO Darlix", [&](HWND box) {
    // 0xFFFF is the control id that a system message box gives its text.
    messages.push_back(ItemText(box, 0xFFFF));
    EndDialog(box, IDOK);
  });
  const std::string u = kUserDefined;
  std::vector<std::vector<Level>> steps;
  RespondToDialog(kDialog, [&](HWND dialog) {
    Choose(dialog, 0, "Nombre de objeto");
    steps.push_back(Levels(dialog));
    // The refused level falls back to the user's order, so this step must look exactly like the
    // one before it.
    Choose(dialog, 1, "Nombre de objeto");  // the first level's field
    steps.push_back(Levels(dialog));
    Choose(dialog, 1, "Tipo de objeto");
    Choose(dialog, 2, "Tipo de objeto");  // the second level's field
    steps.push_back(Levels(dialog));
    Choose(dialog, 2, "Nombre de objeto");  // the first level's field
    steps.push_back(Levels(dialog));
    Choose(dialog, 2, "Fecha de creación");
    // The first level keeps the new field and the third is reset, although the first is the one
    // just changed. The expected fifth step shows "Fecha de creación" above and the user's order
    // in third place.
    Choose(dialog, 0, "Fecha de creación");  // the third level's field
    steps.push_back(Levels(dialog));
    Choose(dialog, 0, kUserDefined);  // back to the user's order: everything below closes
    steps.push_back(Levels(dialog));
    EndDialog(dialog, IDCANCEL);
  });
  EXPECT_HR(S_FALSE, Show());
  const std::vector<std::vector<Level>> kExpected = {
      {{"Nombre de objeto", true, false, true}, {u, true, false, true}, {u, false, false, false}},
      {{"Nombre de objeto", true, false, true}, {u, true, false, true}, {u, false, false, false}},
      {{"Nombre de objeto", true, false, true}, {"Tipo de objeto", true, false, true}, {u, true, false, true}},
      {{"Nombre de objeto", true, false, true}, {"Tipo de objeto", true, false, true}, {u, true, false, true}},
      {{"Fecha de creación", true, false, true}, {"Tipo de objeto", true, false, true}, {u, true, false, true}},
      {{u, true, false, false}, {u, false, false, false}, {u, false, false, false}},
  };
  EXPECT_EQ(kExpected, steps);
  // Four refusals, four messages. The last two are equal because the text names the pair of levels
  // in conflict, not the level that was changed.
  const std::string same = "No se puede ordenar dos veces por el mismo dato. ";
  EXPECT_EQ((std::vector<std::string>{same + "El primer y segundo dato es el mismo.",
                                      same + "El segundo y tercer dato es el mismo.",
                                      same + "El primer y tercer dato es el mismo.",
                                      same + "El primer y tercer dato es el mismo."}),
            messages);
}

// Aceptar writes the order text under the diagram type's name, a new workspace reads it, and the
// diagram reloads; the user's order removes the property.
TEST_F(OrderDialogTest, AceptarStoresTheOrderAndReloads) {
  ComPtr<ForwardingDiagram> diagram = Typed("carpeta.sistemas", u"ZFolderView");
  const std::u16string name = u"ZFolderView:Order";
  ASSERT_HR(S_OK, order_->putref_Diagram(diagram.Get()));
  RespondToDialog(kDialog, [&](HWND dialog) {
    Choose(dialog, 0, "Nombre de objeto");
    // A click, unlike setting the check state directly, also sends the button's notification to
    // the dialog.
    SendMessageW(GetDlgItem(dialog, kDescending[0]), BM_CLICK, 0, 0);
    // Its direction is left untouched, which is why the stored text has ASC for this field.
    Choose(dialog, 1, "Fecha de modificación");
    Choose(dialog, 2, "Usuario de creación");
    SendMessageW(GetDlgItem(dialog, kDescending[2]), BM_CLICK, 0, 0);
    SendMessageW(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
  });
  VARIANT_BOOL flag = 0;
  EXPECT_HR(S_OK, Show(&flag));
  EXPECT_EQ(VARIANT_TRUE, flag);
  EXPECT_EQ(1, diagram->reloads);
  // Fields are joined in level order with a comma and a space, each as an internal name and a
  // direction: "Fecha de modificación" becomes "UpdateDate ASC".
  EXPECT_EQ("Name DESC, UpdateDate ASC, CreateUser DESC", StoredValue("carpeta.sistemas", name.c_str()));
  // The first responder would choose the three fields again, so it is removed before the dialog is
  // shown a second time.
  ClearModalResponders();

  // Shown again, the stored order opens; the user's order removes it.
  std::vector<Level> seen;
  RespondToDialog(kDialog, [&](HWND dialog) {
    seen = Levels(dialog);
    Choose(dialog, 0, kUserDefined);
    SendMessageW(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
  });
  EXPECT_HR(S_OK, Show());
  EXPECT_EQ((std::vector<Level>{{"Nombre de objeto", true, true, true},
                                {"Fecha de modificación", true, false, true},
                                {"Usuario de creación", true, true, true}}),
            seen);
  // Removing the order reloads the diagram as well: one reload for storing, one for removing.
  EXPECT_EQ(2, diagram->reloads);
  EXPECT_EQ("(none)", StoredValue("carpeta.sistemas", name.c_str()));
}

// A diagram whose type name is empty keeps its order under the explorer's name.
TEST_F(OrderDialogTest, AnEmptyTypeNameStoresUnderTheExplorersName) {
  ComPtr<IZDiagram> diagram = Diagram(CLSID_ZDgmDesktop, "carpeta.competencias");
  Bstr open;
  ASSERT_HR(S_OK, diagram->get_Open(open.Out()));
  // The premise of this test: the desktop diagram has to answer an empty type name, or the checks
  // below would prove nothing.
  ASSERT_TRUE(open.Empty());
  ASSERT_HR(S_OK, order_->putref_Diagram(diagram.Get()));
  RespondToDialog(kDialog, [&](HWND dialog) {
    Choose(dialog, 0, "Tipo de objeto");
    SendMessageW(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
  });
  EXPECT_HR(S_OK, Show());
  EXPECT_EQ("Class ASC", StoredValue("carpeta.competencias", u"ZDgmExplorer:Order"));
  // The prefix must not simply be left empty, so the bare ":Order" is checked as well.
  EXPECT_EQ("(none)", StoredValue("carpeta.competencias", u":Order"));
}

// A flush the server refuses is shown over the order dialog, which stays open; nothing is
// reloaded, and Cancelar then ends it.
TEST_F(OrderDialogTest, AFailingFlushIsShownAndNothingReloads) {
  ComPtr<ForwardingDiagram> diagram = Typed("carpeta.sistemas", u"ZFolderView");
  ASSERT_HR(S_OK, order_->putref_Diagram(diagram.Get()));
  // Set only after the diagram has been built, and aimed at the Flush operation that Aceptar leads
  // to.
  server_.InjectFault(Fault::Soap(0xC1000042, "Sin lugar", "Flush"));
  int errors = 0;
  HWND error_owner = nullptr;
  RespondToDialog(kErrorDialog, [&](HWND error) {
    ++errors;
    // Read while the error dialog still exists; its owner must turn out to be the order dialog.
    error_owner = GetWindow(error, GW_OWNER);
    EndDialog(error, IDOK);
  });
  bool open_after = false;
  HWND order_window = nullptr;
  RespondToDialog(kDialog, [&](HWND dialog) {
    order_window = dialog;
    Choose(dialog, 0, "Nombre de objeto");
    SendMessageW(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
    // SendMessageW returns only after the click has been handled, including the error dialog shown
    // and closed on the way. The order dialog's state is therefore read after the failure.
    open_after = IsWindowVisible(dialog) != FALSE;
    SendMessageW(GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0);
  });
  VARIANT_BOOL flag = 7;
  // Leaving through Cancelar after a failed attempt gives the same result as cancelling at once:
  // S_FALSE and VARIANT_FALSE.
  EXPECT_HR(S_FALSE, Show(&flag));
  EXPECT_EQ(VARIANT_FALSE, flag);
  EXPECT_EQ(1, errors);
  EXPECT_EQ(order_window, error_owner);
  EXPECT_TRUE(open_after);
  EXPECT_EQ(0, diagram->reloads);
  EXPECT_EQ("(none)", StoredValue("carpeta.sistemas", u"ZFolderView:Order"));
}

// Diagram is reached through IDispatch by name, under its DISPID.
TEST_F(OrderDialogTest, DiagramThroughIDispatch) {
  ComPtr<IDispatch> dispatch;
  ASSERT_HR(S_OK, order_->QueryInterface(IidOf<IDispatch>(), dispatch.OutVoid()));
  // GetIDsOfNames takes non-const strings, hence the cast on the literal.
  LPOLESTR names[] = {const_cast<LPOLESTR>(u"Diagram")};
  DISPID id = 0;
  ASSERT_HR(S_OK, dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &id));
  EXPECT_EQ(3, id);
  ComPtr<IZDiagram> diagram = Diagram(CLSID_ZDgmExplorer, "carpeta.sistemas");
  Variant argument;
  argument.vt = VT_DISPATCH;
  argument.pdispVal = diagram.Get();
  // Assigning the raw pointer adds no reference, yet clearing a VT_DISPATCH variant releases one,
  // so the variant is given a reference of its own.
  diagram->AddRef();
  // IDispatch requires the new value of a property to be passed as a named argument with this id.
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS put{&argument, &named, 1, 1};
  ASSERT_HR(S_OK, dispatch->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYPUTREF, &put, nullptr, nullptr, nullptr));
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  Variant result;
  ASSERT_HR(S_OK, dispatch->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr));
  ComPtr<IZDiagram> held;
  ASSERT_HR(S_OK, order_->get_Diagram(held.Out()));
  EXPECT_EQ(diagram.Get(), held.Get());
  // Either type is accepted, and punkVal fits both: the two pointers share the same place in the
  // variant, and IDispatch derives from IUnknown.
  ASSERT_TRUE(result.vt == VT_DISPATCH || result.vt == VT_UNKNOWN);
  ComPtr<IZDiagram> through;
  // Queried for IZDiagram first, so that pointers to the same interface are compared.
  ASSERT_HR(S_OK, result.punkVal->QueryInterface(IidOf<IZDiagram>(), through.OutVoid()));
  EXPECT_EQ(diagram.Get(), through.Get());
}

TEST_F(OrderDialogTest, PictureOfAStoredOrder) {
  // The diagram used here keeps its real type name, so the order is stored under the explorer's
  // name, not "ZFolderView:Order".
  StoreOrder("carpeta.sistemas", u"ZDgmExplorer:Order", u"Name DESC, Class ASC");
  ASSERT_HR(S_OK, order_->putref_Diagram(Diagram(CLSID_ZDgmExplorer, "carpeta.sistemas").Get()));
  const std::string path = UiTestOutputDir() + "/order_two_levels.png";
  bool saved = false;
  RespondToDialog(kDialog, [&](HWND dialog) {
    // Lets pending paint messages run, so the controls are drawn before the window is captured
    // from the screen.
    PumpUntilIdle();
    saved = SaveWindowScreenPng(dialog, path.c_str());
    EndDialog(dialog, IDCANCEL);
  });
  EXPECT_HR(S_FALSE, Show());
  EXPECT_TRUE(saved) << path;
}

}  // namespace
}  // namespace zcontrol_test
