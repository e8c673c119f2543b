// ZApplyDialog through its class identifier, over workspaces on the stand-in's sample projects:
// the missing properties raised without opening, the object and upper-level lines, the project
// list without the current state, its parent, the system state and deleted projects, the radio
// rule, Target after Aplicar cambios and Cancelar, the drop-down width and a picture.
#include <algorithm>
#include <string>
#include <vector>

#include "common/shared/zshared.h"
#include "dialogs/tests/zcontrol_test_support.h"
#include "platform/ui/combo_box.h"
#include "platform/ui/controls.h"

namespace zcontrol_test {
namespace {

using zelvo::kbserver::SampleId;

constexpr int kDialog = 288;
constexpr int kObjectText = 300;
constexpr int kObjectIcon = 299;
constexpr int kUpperLevel = 167;
constexpr int kUpperText = 302;
constexpr int kOtherProject = 168;
constexpr int kProjects = 306;
// The cast is needed because the value does not fit a signed 32-bit HRESULT; it becomes negative,
// so FAILED() holds for it.
constexpr HRESULT kNoWorkspace = static_cast<HRESULT>(0xC0400027u);
constexpr HRESULT kNoObject = static_cast<HRESULT>(0xC0400028u);

/// What the dialog shows.
struct Seen {
  std::string caption;
  std::string object_line, upper_line;
  bool upper_checked = false, other_checked = false;
  bool list_enabled = false, apply_enabled = false;
  std::vector<std::string> entries;
  std::string selected;  // "" for none
};

// The list is a ComboBoxEx, so an entry is read with CBEM_GETITEMW and an item structure. The
// zeroed buffer makes a failed read come back as "", and its 512 characters include the
// terminator.
std::string EntryText(HWND combo, int index) {
  char16_t text[512] = {};
  COMBOBOXEXITEMW item{};
  item.mask = CBEIF_TEXT;
  item.iItem = index;
  item.pszText = text;
  item.cchTextMax = 512;
  SendMessageW(combo, CBEM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
  return Utf16ToUtf8(text);
}

// Copies everything the checks need while the dialog is still open, because its controls are gone
// once Show returns.
Seen Look(HWND dialog) {
  Seen seen;
  // Control 0 stands for the dialog itself: this text is what the tests compare with the caption.
  seen.caption = ItemText(dialog, 0);
  seen.object_line = ItemText(dialog, kObjectText);
  seen.upper_line = ItemText(dialog, kUpperText);
  seen.upper_checked = IsDlgButtonChecked(dialog, kUpperLevel) == BST_CHECKED;
  seen.other_checked = IsDlgButtonChecked(dialog, kOtherProject) == BST_CHECKED;
  HWND combo = GetDlgItem(dialog, kProjects);
  seen.list_enabled = IsWindowEnabled(combo) != FALSE;
  seen.apply_enabled = IsWindowEnabled(GetDlgItem(dialog, IDOK)) != FALSE;
  const int count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) seen.entries.push_back(EntryText(combo, i));
  // CB_GETCURSEL answers CB_ERR (-1) when nothing is selected; selected then stays "".
  const LRESULT selected = SendMessageW(combo, CB_GETCURSEL, 0, 0);
  if (selected >= 0) seen.selected = EntryText(combo, static_cast<int>(selected));
  return seen;
}

// BM_CLICK is sent, not posted: the dialog has handled BN_CLICKED before this returns, so the next
// statement can read the new state of the controls.
void Click(HWND dialog, int id) { SendMessageW(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

/// Chooses the list's entry of that text as the user does: the selection, then its notification.
void Choose(HWND dialog, const std::string& text) {
  HWND combo = GetDlgItem(dialog, kProjects);
  const int count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    if (EntryText(combo, i) != text) continue;
    // CB_SETCURSEL does not raise CBN_SELCHANGE, so without the WM_COMMAND below the dialog would
    // not hear of the choice.
    SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(kProjects, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
    return;
  }
  // A missing entry is a non-fatal failure: the responder goes on to its closing click, so the
  // modal dialog still ends.
  ADD_FAILURE() << "no entry " << text;
}

class ApplyDialogTest : public StandInDialogTest {
 protected:
  void SetUp() override {
    StandInDialogTest::SetUp();
    // A third project beside the sample's two, and a deleted one that is never offered.
    auto pedidos = server_.Find(SampleId("proy.pedidos"), zelvo::kbserver::kAdminStateId);
    ASSERT_TRUE(pedidos);
    // Both seeded projects take the parent of "proy.pedidos", which makes them its siblings and
    // not projects below it.
    SeedLike("proy.pedidos", "proy.precios", "Revisión de precios", pedidos->parent);
    SeedLike("proy.pedidos", "proy.borrado", "Proyecto abandonado", pedidos->parent);
    auto deleted = server_.Find(zelvo::kbserver::IdFromName("proy.borrado"), zelvo::kbserver::kAdminStateId);
    ASSERT_TRUE(deleted);
    // The mask bit goes with the value, to mark the record's delete date as present.
    deleted->mask |= ZMASK_DELETEDATE;
    deleted->delete_date = 45000;
    // Find returned a copy of the record, so the deletion reaches the server only when the record
    // is seeded again.
    server_.Seed(*deleted);
    apply_ = Create<IZApplyDialog>(CLSID_ZApplyDialog);
    ASSERT_TRUE(apply_);
  }
  void TearDown() override {
    // The fixture's members would outlive TearDown, so the dialog and the workspace are released
    // here, before the base class takes down what it set up.
    apply_.Reset();
    project_ws_.Reset();
    StandInDialogTest::TearDown();
  }

  /// The identifier of a sample key, or of a key this test seeded.
  ZID Id(const char* key) {
    // The sample identifier wins when the server has an object under it; otherwise the key is
    // taken as a seeded one, such as "proy.precios", whose identifier comes from its name.
    const ZID sample = SampleId(key);
    return server_.Find(sample, zelvo::kbserver::kAdminStateId) ? sample : zelvo::kbserver::IdFromName(key);
  }
  /// A workspace on the project of key.
  ComPtr<IZWorkspace> WorkspaceOn(const char* key) {
    Bstr id;
    EXPECT_HR(S_OK, ZIdToText(Id(key), id.Out(), false));
    ComPtr<IZWorkspace> workspace;
    EXPECT_HR(S_OK, knowledge_base_->CreateWorkspace(id.Get(), 0, nullptr, workspace.Out()));
    return workspace;
  }
  // Takes the object from the given workspace, so that a test can hand the dialog a workspace and
  // objects that belong together. A failed lookup is a non-fatal failure that names the key.
  ComPtr<IZObject> ObjectIn(IZWorkspace* workspace, const char* key) {
    ComPtr<IZObject> object;
    EXPECT_HR(S_OK, workspace->GetCachedObject(Id(key), object.Out())) << key;
    return object;
  }
  /// "class: full name" of an object, as the dialog's lines show it.
  static std::string Line(IZObject* object) {
    // The marker text lets a null object end in a failed comparison instead of a crash.
    if (!object) return "(no object)";
    Bstr class_name, name;
    EXPECT_HR(S_OK, object->GetName(ZMASK_CLASS, ZDISPNAME_NORMAL, class_name.Out()));
    EXPECT_HR(S_OK, object->GetName(ZMASK_ID, ZDISPNAME_FULL, name.Out()));
    return Utf8(class_name.Get()) + ": " + Utf8(name.Get());
  }
  // This is the text by which the tests find a project in the list, both to choose it and to check
  // that it is left out.
  static std::string FullName(IZObject* object) {
    if (!object) return "(no object)";
    Bstr name;
    EXPECT_HR(S_OK, object->GetName(ZMASK_ID, ZDISPNAME_FULL, name.Out()));
    return Utf8(name.Get());
  }
  std::string TargetName() {
    ComPtr<IZObject> target;
    EXPECT_HR(S_OK, apply_->get_Target(target.Out()));
    // No target is a valid answer, S_OK with a null object, and has a text of its own, "(none)",
    // apart from FullName's "(no object)".
    return target ? FullName(target.Get()) : "(none)";
  }
  // Show is modal: it returns only after a responder, set beforehand with RespondToDialog, has
  // closed the dialog. Tests that check only the result leave ok null.
  HRESULT Show(VARIANT_BOOL* ok = nullptr) { return apply_->Show(reinterpret_cast<LONG_PTR>(owner_), ok); }

  ComPtr<IZApplyDialog> apply_;
  ComPtr<IZWorkspace> project_ws_;
};

TEST_F(ApplyDialogTest, AMissingWorkspaceOrObjectIsRaisedWithoutOpening) {
  struct Case {
    const char* name;
    bool workspace, object;
    HRESULT expected;
  };
  // With both properties missing, the workspace's error is the one expected, so the workspace is
  // checked before the object.
  const Case kCases[] = {
      {"neither", false, false, kNoWorkspace},
      {"no workspace", false, true, kNoWorkspace},
      {"no object", true, false, kNoObject},
  };
  bool opened = false;
  // No case should get here. If the dialog does open, the responder closes it, so the test fails
  // on opened instead of waiting on a modal window.
  RespondToDialog(kDialog, [&](HWND dialog) {
    opened = true;
    EndDialog(dialog, IDCANCEL);
  });
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new dialog for each case, so that no property set by an earlier case is still there.
    apply_ = Create<IZApplyDialog>(CLSID_ZApplyDialog);
    if (c.workspace) {
      ASSERT_HR(S_OK, apply_->putref_Workspace(ws_.Get()));
    }
    if (c.object) {
      ASSERT_HR(S_OK, apply_->putref_Object(Object("proy.cobro").Get()));
    }
    // Clears the thread's error object, so that the one found after Show was set during this case.
    // GetErrorInfo would answer S_FALSE if there were none.
    SetErrorInfo(0, nullptr);
    // 7 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0): finding it unchanged shows that a
    // failing Show does not write its output.
    VARIANT_BOOL flag = 7;
    EXPECT_HR(c.expected, Show(&flag));
    EXPECT_EQ(7, flag);
    ComPtr<IErrorInfo> info;
    EXPECT_HR(S_OK, GetErrorInfo(0, info.Out()));
  }
  EXPECT_FALSE(opened);
}

// The dialog's cases over a workspace on "Cobro anticipado", whose upper level is "Mejora de la
// Gestión de Pedidos": what opens for each Target, what the user does, and Target afterwards.
TEST_F(ApplyDialogTest, EdgeCases) {
  project_ws_ = WorkspaceOn("proy.cobro");
  ASSERT_TRUE(project_ws_);
  ComPtr<IZObject> cobro = ObjectIn(project_ws_.Get(), "proy.cobro");
  ComPtr<IZObject> pedidos = ObjectIn(project_ws_.Get(), "proy.pedidos");
  ComPtr<IZObject> precios = ObjectIn(project_ws_.Get(), "proy.precios");
  ComPtr<IZObject> borrado = ObjectIn(project_ws_.Get(), "proy.borrado");
  ComPtr<IZObject> system;
  ASSERT_HR(S_OK, project_ws_->GetCachedObject(zelvo::kbserver::kAdminStateId, system.Out()));
  const std::string precios_name = FullName(precios.Get());
  // The order matters: each value is an index into the targets array in the loop below.
  enum class Target { kNone, kPrecios, kCurrent, kDeleted };
  enum class Act { kConfirm, kCancel, kOtherThenChoose, kChooseThenUpper };
  struct Case {
    const char* name;
    Target target;
    // What opens.
    bool other_checked, list_enabled, apply_enabled;
    bool precios_selected;
    Act act;
    HRESULT result;
    std::string target_after;
  };
  const Case kCases[] = {
      {"no target: upper level, list disabled, Aplicar enabled", Target::kNone, false, false, true, false,
       Act::kConfirm, S_OK, "(none)"},
      {"a target in the list: other project, it is selected", Target::kPrecios, true, true, true, true,
       Act::kConfirm, S_OK, precios_name},
      {"the current state as target: other project, nothing selected, Aplicar enabled", Target::kCurrent, true,
       true, true, false, Act::kCancel, S_FALSE, FullName(cobro.Get())},
      {"a deleted target: nothing selected, Aplicar enabled", Target::kDeleted, true, true, true, false,
       Act::kCancel, S_FALSE, FullName(borrado.Get())},
      {"choosing a project and cancelling keeps the project chosen", Target::kNone, false, false, true, false,
       Act::kOtherThenChoose, S_FALSE, precios_name},
      {"confirming the upper level after a choice drops the target", Target::kNone, false, false, true, false,
       Act::kChooseThenUpper, S_OK, "(none)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Target outlives a closed dialog, as the checks after Show rely on, so each case starts from
    // a new object.
    apply_ = Create<IZApplyDialog>(CLSID_ZApplyDialog);
    ASSERT_HR(S_OK, apply_->putref_Workspace(project_ws_.Get()));
    ASSERT_HR(S_OK, apply_->putref_Object(cobro.Get()));
    // In the order of the Target values: kNone gives null, which putref_Target accepts with S_OK,
    // and kDeleted gives the project with a delete date.
    IZObject* targets[] = {nullptr, precios.Get(), cobro.Get(), borrado.Get()};
    ASSERT_HR(S_OK, apply_->putref_Target(targets[static_cast<int>(c.target)]));
    Seen seen;
    std::vector<bool> apply_steps;
    RespondToDialog(kDialog, [&](HWND dialog) {
      // Taken before any click, so seen holds the state in which the dialog opened.
      seen = Look(dialog);
      switch (c.act) {
        case Act::kConfirm:
          Click(dialog, IDOK);
          break;
        case Act::kCancel:
          Click(dialog, IDCANCEL);
          break;
        // The steps expected are false, true, true: switching to the other project with nothing
        // selected disables Aplicar and enables the list, and the choice enables Aplicar again.
        // Target keeps the chosen project although the dialog is then cancelled.
        case Act::kOtherThenChoose:
          Click(dialog, kOtherProject);
          apply_steps.push_back(IsWindowEnabled(GetDlgItem(dialog, IDOK)) != FALSE);
          apply_steps.push_back(IsWindowEnabled(GetDlgItem(dialog, kProjects)) != FALSE);
          Choose(dialog, precios_name);
          apply_steps.push_back(IsWindowEnabled(GetDlgItem(dialog, IDOK)) != FALSE);
          Click(dialog, IDCANCEL);
          break;
        // The steps expected are false, true: going back to the upper level disables the list and
        // leaves Aplicar enabled. Confirming then leaves Target null, although a project had been
        // chosen.
        case Act::kChooseThenUpper:
          Click(dialog, kOtherProject);
          Choose(dialog, precios_name);
          Click(dialog, kUpperLevel);
          apply_steps.push_back(IsWindowEnabled(GetDlgItem(dialog, kProjects)) != FALSE);
          apply_steps.push_back(IsWindowEnabled(GetDlgItem(dialog, IDOK)) != FALSE);
          Click(dialog, IDOK);
          break;
      }
    });
    VARIANT_BOOL flag = 7;
    EXPECT_HR(c.result, Show(&flag));
    // Cancelling gives S_FALSE, which SUCCEEDED() also accepts; the flag tells the two apart,
    // VARIANT_TRUE for S_OK and VARIANT_FALSE for S_FALSE.
    EXPECT_EQ(c.result == S_OK ? VARIANT_TRUE : VARIANT_FALSE, flag);
    EXPECT_EQ("Aplicar cambios...", seen.caption);
    EXPECT_EQ(Line(cobro.Get()), seen.object_line);
    EXPECT_EQ(Line(pedidos.Get()), seen.upper_line);
    // The two radio buttons exclude each other, so one expected value settles both.
    EXPECT_EQ(!c.other_checked, seen.upper_checked);
    EXPECT_EQ(c.other_checked, seen.other_checked);
    EXPECT_EQ(c.list_enabled, seen.list_enabled);
    EXPECT_EQ(c.apply_enabled, seen.apply_enabled);
    EXPECT_EQ(c.precios_selected ? precios_name : "", seen.selected);
    // Neither the current state, nor its parent, nor the system state, nor a deleted project.
    EXPECT_NE(seen.entries.end(), std::find(seen.entries.begin(), seen.entries.end(), precios_name));
    for (IZObject* left_out : {cobro.Get(), pedidos.Get(), borrado.Get(), system.Get()}) {
      EXPECT_EQ(seen.entries.end(), std::find(seen.entries.begin(), seen.entries.end(), FullName(left_out)));
    }
    if (c.act == Act::kOtherThenChoose) {
      EXPECT_EQ((std::vector<bool>{false, true, true}), apply_steps);
    }
    if (c.act == Act::kChooseThenUpper) {
      EXPECT_EQ((std::vector<bool>{false, true}), apply_steps);
    }
    EXPECT_EQ(c.target_after, TargetName());
    // The responder captures this pass's seen and apply_steps by reference, so it must not stay
    // registered once they go out of scope.
    ClearModalResponders();
  }
}

// Over a workspace on "Mejora de la Gestión de Pedidos" its subproject "Cobro anticipado" is
// offered; the system state, its parent, is not. The title replaces the caption.
TEST_F(ApplyDialogTest, TheParentProjectOffersItsSubproject) {
  project_ws_ = WorkspaceOn("proy.pedidos");
  ASSERT_TRUE(project_ws_);
  ComPtr<IZObject> pedidos = ObjectIn(project_ws_.Get(), "proy.pedidos");
  ASSERT_HR(S_OK, apply_->putref_Workspace(project_ws_.Get()));
  ASSERT_HR(S_OK, apply_->putref_Object(pedidos.Get()));
  ASSERT_HR(S_OK, apply_->put_DialogTitle(Bstr(u"Aplicar el proyecto").Get()));
  Seen seen;
  RespondToDialog(kDialog, [&](HWND dialog) {
    seen = Look(dialog);
    Click(dialog, kOtherProject);
    // The name is looked up while the dialog is open, in the same workspace the dialog works on.
    // Choose needs the full name exactly as the list shows it.
    Choose(dialog, FullName(ObjectIn(project_ws_.Get(), "proy.cobro").Get()));
    Click(dialog, IDOK);
  });
  EXPECT_HR(S_OK, Show());
  EXPECT_EQ("Aplicar el proyecto", seen.caption);
  EXPECT_EQ(Line(pedidos.Get()), seen.object_line);
  const std::vector<std::string> expected = {FullName(ObjectIn(project_ws_.Get(), "proy.cobro").Get()),
                                             FullName(ObjectIn(project_ws_.Get(), "proy.precios").Get())};
  for (const std::string& name : expected) {
    EXPECT_NE(seen.entries.end(), std::find(seen.entries.begin(), seen.entries.end(), name)) << name;
  }
  for (const std::string& entry : seen.entries) {
    EXPECT_NE(FullName(pedidos.Get()), entry);
    // Searched as a part of the entry, because a full name may hold more than the project's own
    // name.
    EXPECT_EQ(std::string::npos, entry.find("Proyecto abandonado"));
  }
  EXPECT_EQ(FullName(ObjectIn(project_ws_.Get(), "proy.cobro").Get()), TargetName());
}

// The drop-down list is widened to hold its widest entry, and never narrowed.
TEST_F(ApplyDialogTest, TheDropDownHoldsTheWidestEntry) {
  auto pedidos = server_.Find(SampleId("proy.pedidos"), zelvo::kbserver::kAdminStateId);
  ASSERT_TRUE(pedidos);
  // Seeded before the workspace is created and the dialog opened, so that the long name is there
  // when the list is filled.
  SeedLike("proy.pedidos", "proy.largo",
           "Proyecto con un nombre muy largo que no cabe en la lista desplegable del diálogo de aplicar cambios",
           pedidos->parent);
  project_ws_ = WorkspaceOn("proy.cobro");
  ASSERT_HR(S_OK, apply_->putref_Workspace(project_ws_.Get()));
  ASSERT_HR(S_OK, apply_->putref_Object(ObjectIn(project_ws_.Get(), "proy.cobro").Get()));
  LRESULT dropped = 0;
  LONG combo_width = 0;
  RespondToDialog(kDialog, [&](HWND dialog) {
    HWND combo = GetDlgItem(dialog, kProjects);
    // Both widths are in pixels. The seeded name is far wider than the control, so the drop-down
    // has to be strictly wider than the combo box.
    dropped = SendMessageW(combo, CB_GETDROPPEDWIDTH, 0, 0);
    RECT rect{};
    GetWindowRect(combo, &rect);
    combo_width = rect.right - rect.left;
    // Closes the dialog without a click on Cancelar; Show reports IDCANCEL as S_FALSE here too.
    EndDialog(dialog, IDCANCEL);
  });
  EXPECT_HR(S_FALSE, Show());
  EXPECT_GT(dropped, combo_width);
}

// Target is reached through IDispatch by name, under its DISPID.
TEST_F(ApplyDialogTest, TargetThroughIDispatch) {
  ComPtr<IDispatch> dispatch;
  ASSERT_HR(S_OK, apply_->QueryInterface(IidOf<IDispatch>(), dispatch.OutVoid()));
  LPOLESTR names[] = {const_cast<LPOLESTR>(u"Target")};
  DISPID id = 0;
  ASSERT_HR(S_OK, dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &id));
  // Clients may bind to the number instead of the name, so Target's DISPID has to stay 5.
  EXPECT_EQ(5, id);
  ComPtr<IZObject> cobro = Object("proy.cobro");
  Variant argument;
  argument.vt = VT_UNKNOWN;
  argument.punkVal = cobro.Get();
  // A VT_UNKNOWN variant owns a reference, which clearing it releases. The pointer was stored
  // without one, so it is added here.
  cobro->AddRef();
  // IDispatch takes the new value of a property as a named argument, DISPID_PROPERTYPUT; hence one
  // argument and one named argument in put.
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS put{&argument, &named, 1, 1};
  ASSERT_HR(S_OK, dispatch->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYPUTREF, &put, nullptr, nullptr, nullptr));
  ComPtr<IZObject> held;
  ASSERT_HR(S_OK, apply_->get_Target(held.Out()));
  EXPECT_EQ(cobro.Get(), held.Get());
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  Variant result;
  ASSERT_HR(S_OK, dispatch->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr));
  // Either type may come back. IDispatch derives from IUnknown and the two pointers share the
  // variant's storage, so punkVal can be read for both.
  ASSERT_TRUE(result.vt == VT_UNKNOWN || result.vt == VT_DISPATCH);
  ComPtr<IZObject> through;
  // Pointers to different interfaces of one object may differ, so the result is asked for IZObject
  // before it is compared with cobro.
  ASSERT_HR(S_OK, result.punkVal->QueryInterface(IidOf<IZObject>(), through.OutVoid()));
  EXPECT_EQ(cobro.Get(), through.Get());
}

TEST_F(ApplyDialogTest, PictureWithATarget) {
  project_ws_ = WorkspaceOn("proy.cobro");
  ASSERT_HR(S_OK, apply_->putref_Workspace(project_ws_.Get()));
  ASSERT_HR(S_OK, apply_->putref_Object(ObjectIn(project_ws_.Get(), "proy.cobro").Get()));
  ASSERT_HR(S_OK, apply_->putref_Target(ObjectIn(project_ws_.Get(), "proy.precios").Get()));
  const std::string path = UiTestOutputDir() + "/apply_other_project.png";
  bool saved = false;
  LRESULT icon = 0;
  RespondToDialog(kDialog, [&](HWND dialog) {
    // Lets the pending messages, painting among them, run before the window is captured.
    PumpUntilIdle();
    // STM_GETICON answers 0 when the static control has no icon, so a non-zero value shows that
    // the dialog set one for the object.
    icon = SendDlgItemMessageW(dialog, kObjectIcon, STM_GETICON, 0, 0);
    saved = SaveWindowScreenPng(dialog, path.c_str());
    EndDialog(dialog, IDCANCEL);
  });
  EXPECT_HR(S_FALSE, Show());
  EXPECT_TRUE(saved) << path;
  EXPECT_NE(0, icon);
}

}  // namespace
}  // namespace zcontrol_test
