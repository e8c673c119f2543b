// CZHyperlinkDialog and CZImageDialog as the HTML editor drives them: values handed over by
// their setters, the dialog shown modally and answered by a responder, the values taken back
// by their getters. The program runs in process on the stand-in server's sample, with a
// "Lumeron" configuration section (the portal's address and folder) and two image objects in a
// folder "Imágenes" of "Documentos"; objects are chosen in the real objects dialog.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "common/shared/zshared.h"
#include "desktop/src/hyperlink_dialog.h"
#include "desktop/src/image_dialog.h"
#include "desktop/tests/app_fixture.h"
#include "interfaces/zctldgm/zctldgm.h"
#include "interfaces/zctldgm/zframe.h"
#include "platform/com/oledate.h"
#include "platform/sys/text.h"
#include "platform/ui/combo_box.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/list_view.h"
#include "platform/ui/ole_host.h"
#include "platform/ui/synthetic_input.h"
#include "platform/ui/testing/message_recorder.h"
#include "platform/ui/testing/ui_test_env.h"
#include "testing/kbserver/src/sample.h"

namespace zelvo::desktop::testing {
namespace {

using zelvo::kbserver::IdFromName;
using zelvo::kbserver::kAdminStateId;
using zelvo::kbserver::ObjectRecord;
using zelvo::kbserver::SampleId;
using zelvo::ui::testing::PumpUntilIdle;

constexpr int kObjectsDialog = 196;
constexpr int kObjectsMainPane = 217;
constexpr int kErrorList = 263;
constexpr const char* kPortalUrl = "http://intranet-idx/portal";

std::u16string U16(const std::string& text) {
  return Utf8ToUtf16(text);
}

std::u16string IdText(const ZID& id) {
  Bstr text;
  ZIdToText(id, text.Out(), false);
  return std::u16string(text.View());
}

std::string ItemText(HWND dialog, int id) {
  HWND window = GetDlgItem(dialog, id);
  std::u16string text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, u'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return Utf16ToUtf8(text);
}

bool IsReadOnly(HWND dialog, int id) {
  return (GetWindowLongW(GetDlgItem(dialog, id), GWL_STYLE) & ES_READONLY) != 0;
}

void Press(HWND dialog, int id) {
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
  PumpUntilIdle();
}

void Type(HWND dialog, int id, const char16_t* text) {
  SetDlgItemTextW(dialog, id, text);
  PumpUntilIdle();
}

/// The selected entry's text of a drop-down list.
std::string ComboText(HWND dialog, int id) {
  HWND combo = GetDlgItem(dialog, id);
  const auto index = static_cast<int>(SendMessageW(combo, CB_GETCURSEL, 0, 0));
  if (index < 0) return "";
  char16_t text[128] = {};
  SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text));
  return Utf16ToUtf8(text);
}

std::string Text(const VARIANT& value) {
  if (value.vt == VT_EMPTY) return "<empty>";
  if (value.vt != VT_BSTR) return "<type " + std::to_string(value.vt) + ">";
  return Utf16ToUtf8(std::u16string_view(value.bstrVal, SysStringLen(value.bstrVal)));
}

/// Selects the row of the objects dialog's main pane that shows text and presses "Abrir"
/// (which returns an object); false when no row shows it.
bool PickRow(HWND dialog, const std::string& text) {
  ComPtr<IZViewDiagram> view;
  ControlSite* site = ControlSiteOfWindow(GetDlgItem(dialog, kObjectsMainPane));
  if (site && site->Control()) site->Control()->QueryInterface(IidOf<IZViewDiagram>(), view.OutVoid());
  ComPtr<IZGraphicObjects> objects;
  ComPtr<IOleWindow> window;
  HWND handle = nullptr;
  if (!view || FAILED(view->GetFrame(IidOf<IZGraphicObjects>(), objects.OutVoid())) || !objects ||
      FAILED(view->QueryInterface(IidOf<IOleWindow>(), window.OutVoid())) ||
      FAILED(window->GetWindow(&handle)))
    return false;
  LONG count = 0;
  objects->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IZGraphicObject> placed;
    ComPtr<IZDgmObject> node;
    Bstr shown;
    if (objects->Item(i, placed.Out()) != S_OK || placed->get_DgmObject(node.Out()) != S_OK || !node ||
        FAILED(node->get_Text(shown.Out())) || Utf16ToUtf8(shown.View()) != text)
      continue;
    RECT rect{};
    placed->GetRect(&rect);
    SyntheticClick(handle, rect.left + 8, (rect.top + rect.bottom) / 2);
    PumpUntilIdle();
    SyntheticClick(GetDlgItem(dialog, IDOK), 5, 5);
    PumpUntilIdle();
    return true;
  }
  return false;
}

class LinkDialogsTest : public DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    if (HasFatalFailure()) return;
    for (const char* library : {ZGRAPHIC_PATH, ZCTLDGM_PATH}) {
      ASSERT_HR(S_OK, sandbox_.RegisterLibrary(library)) << library;
    }
    portal_folder_ = sandbox_.folder() + "/portal";
    // A folder "Imágenes" in "Documentos" with two image objects.
    std::optional<ObjectRecord> folder = server_.Find(SampleId("carpeta.documentos"), kAdminStateId);
    ASSERT_TRUE(folder);
    folder->parent = folder->id;
    folder->id = IdFromName("carpeta.imagenes");
    folder->SetUtf8(ZPart::kName, "Imágenes");
    server_.Seed(*folder);
    SeedImage("img.logo", "Logotipo", ZIdKey(".jpg"));
    SeedImage("img.viejo", "Logotipo anterior", ZIdKey(".png"));
    SetPortal(kPortalUrl, portal_folder_);
  }

  void SeedImage(const char* key, const char* name, const ZID& format, DATE end_date = 0) {
    std::optional<ObjectRecord> like = server_.Find(SampleId("dc.presentacion"), kAdminStateId);
    ASSERT_TRUE(like);
    ObjectRecord record = *like;
    record.id = IdFromName(key);
    record.parent = IdFromName("carpeta.imagenes");
    record.SetUtf8(ZPart::kName, name);
    record.ClearPart(ZPart::kContent);
    record.format = format;
    if (end_date != 0) {
      record.begin_date = end_date - 1;  // valid since a day before
      record.end_date = end_date;
    }
    server_.Seed(record);
  }

  /// The configuration section "Lumeron" with the portal's address and folder (an empty text
  /// leaves the property out).
  void SetPortal(const std::string& url, const std::string& folder) {
    std::optional<ObjectRecord> section;
    for (const ObjectRecord& record : server_.Objects()) {
      if (InlineIsEqualZID(record.state, kAdminStateId) && record.Utf8(ZPart::kName) == "Lumeron") section = record;
    }
    ASSERT_TRUE(section);  // the sample's portal section
    std::string xml = "<Properties>";
    if (!url.empty()) xml += "<Property name=\"url\" value=\"" + url + "\" type=\"String\"/>";
    if (!folder.empty()) xml += "<Property name=\"path\" value=\"" + folder + "\" type=\"String\"/>";
    section->SetBytes(ZPart::kProperties, xml + "</Properties>");
    server_.Seed(*section);
  }

  /// The program on the sample, its workspace's current folder "Imágenes" (where the objects
  /// dialog opens).
  void Start() {
    ASSERT_TRUE(StartApp({Shortcut("muestra"), "--exit-after-load"}));
    ASSERT_HR(S_OK, Frame()->GetWorkspace(workspace_.Out()));
    ASSERT_TRUE(workspace_);
    OpenIn(IdFromName("carpeta.imagenes"));
    ComPtr<IZObject> state;
    ASSERT_HR(S_OK, workspace_->get_State(state.Out()));
    Bstr text;
    ASSERT_HR(S_OK, state->GetString(ZMASK_ID, text.Out()));
    state_text_ = Utf16ToUtf8(text.View());
  }

  /// The folder the objects dialog opens on next (the workspace's current folder).
  void OpenIn(const ZID& folder_id) {
    ComPtr<IZObject> folder;
    ASSERT_HR(S_OK, workspace_->GetCachedObject(folder_id, folder.Out()));
    ComPtr<IZSystemObjects> system;
    ASSERT_HR(S_OK, workspace_->get_SystemObjects(system.Out()));
    ASSERT_HR(S_OK, system->AttachObject(Bstr(u"Current").Get(), folder.Get()));
  }

  /// Shows dialog with act run inside it; then OK (or Cancel) is pressed, unless act ended it.
  template <class Dialog>
  INT_PTR Run(Dialog& dialog, int template_id, const std::function<void(HWND)>& act, bool ok = true) {
    EXPECT_HR(S_OK, dialog.SetWorkspace(workspace_.Get()));
    RespondToDialog(template_id, [&, ok](HWND window) {
      PumpUntilIdle();
      act(window);
      PostMessageW(window, WM_COMMAND, MAKEWPARAM(ok ? IDOK : IDCANCEL, BN_CLICKED), 0);
    });
    return dialog.DoModal();
  }

  /// "Logotipo anterior" valid for a few seconds more: listed by the objects dialog, deleted
  /// (its validity over) when it is picked. Returns the end of its validity. The margin covers
  /// the listing on a loaded machine.
  DATE ExpireSoon() {
    DATE now = 0;
    ZGetCurrentDate(&now);
    const DATE end = now + 5.0 / 86400;
    SeedImage("img.viejo", "Logotipo anterior", ZIdKey(".png"), end);
    return end;
  }

  /// The objects dialog answered by picking the row that shows name (once the date after has
  /// passed, when given). objects_dialogs_ counts the dialogs answered.
  void PickInObjectsDialog(const std::string& name, DATE after = 0) {
    RespondToDialog(kObjectsDialog, [this, name, after](HWND dialog) {
      ++objects_dialogs_;
      PumpUntilIdle();
      for (DATE now = 0; ZGetCurrentDate(&now), now <= after;)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      EXPECT_TRUE(PickRow(dialog, name)) << name;
      PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    });
  }

  /// Message boxes of the dialogs and of the framework (captioned with the program's title):
  /// their texts, each answered with OK.
  void RecordMessageBoxes() {
    for (const std::u16string& caption : {std::u16string(u"ZELVO Darlix"), app_->m_pszAppName}) {
      RespondToCaption(caption, [this](HWND box) {
        messages_.push_back(ItemText(box, 0xFFFF));
        EndDialog(box, IDOK);
      });
    }
  }

  /// Error dialogs: the code of the first row of each, each closed.
  void RecordErrorCodes() {
    RespondToDialog(kErrorDialog, [this](HWND dialog) {
      char16_t code[64] = {};
      HWND list = GetDlgItem(dialog, kErrorList);
      if (ListView_GetItemCount(list) > 0) ListView_GetItemText(list, 0, 0, code, 64);
      error_codes_.push_back(Utf16ToUtf8(code));
      EndDialog(dialog, IDCANCEL);
    });
  }

  /// Writes a PNG of the dialog into the test output folder.
  static void Picture(HWND dialog, const char* name) {
    const std::string png = UiTestOutputDir() + "/" + name;
    EXPECT_TRUE(SaveWindowScreenPng(dialog, png.c_str())) << png;
  }

  std::string portal_folder_;
  ComPtr<IZWorkspace> workspace_;
  std::string state_text_;
  std::vector<std::string> messages_;
  std::vector<std::string> error_codes_;
  int objects_dialogs_ = 0;
};

const std::string kPolitica = Utf16ToUtf8(IdText(SampleId("dc.politica.precios")));

// ---------------------------------------------------------------------------------------------
// The hyperlink dialog

// What the dialog opens with for an address: whether the address is read-only, and the path
// and name of the object it names. 1133 and 1126 make the address editable again.
TEST_F(LinkDialogsTest, TheHyperlinkDialogDescribesTheObjectAnAddressNames) {
  Start();
  ASSERT_FALSE(HasFatalFailure());
  const std::string politica_path = "//Andina Servicios S.A./Documentos",
                    politica_name = "Política de Precios.htm";
  const std::string no = "No pertenece al repositorio";
  struct Case {
    std::string address;
    bool read_only;
    std::string path, name;
  };
  const std::string unknown(32, 'A');
  const Case kCases[] = {
      {"", false, "", ""},
      {"http://www.ejemplo.com/precios.html", true, no, no},
      {"diagram.zht?Id=" + kPolitica, true, politica_path, politica_name},
      {std::string(kPortalUrl) + "/diagram.zht?State=" + state_text_ + "&amp;Id=" + kPolitica + "&amp;Zona=2",
       true, politica_path, politica_name},
      {"cgi-bin/lumeron.dll?Handler=Content&amp;Id=" + kPolitica + "&amp;Open=.htm", true, politica_path,
       politica_name},
      {"diagram.zht?paid=5&Id=" + kPolitica, true, politica_path, politica_name},
      {"DIAGRAM.ZHT?id=" + kPolitica + "#arriba", true, politica_path, politica_name},
      {"diagram.zht?paid=" + kPolitica, true, no, no},
      {"diagram.zht?Id=" + kPolitica.substr(0, 31), true, no, no},
      {"diagram.zht?Id=" + kPolitica.substr(0, 30) + "XY", true, no, no},
      {"diagram.zht?Id=" + kPolitica + "0", true, no, no},
      {"diagram.zht?Id=" + unknown, true, no, no},
      {"http://www.ejemplo.com/ayuda.html?Id=" + kPolitica, true, no, no},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.address);
    CZHyperlinkDialog dialog;
    ASSERT_HR(S_OK, dialog.SetAddress(Variant(U16(c.address))));
    bool read_only = false, after_edit = true, after_clear = true;
    std::string path, name, cleared;
    Run(
        dialog, IDD_HYPERLINK,
        [&](HWND window) {
          read_only = IsReadOnly(window, IDC_HYPERLINK_ADDRESS);
          path = ItemText(window, IDC_HYPERLINK_PATH);
          name = ItemText(window, IDC_HYPERLINK_NAME);
          Press(window, IDC_HYPERLINK_EDIT);
          after_edit = IsReadOnly(window, IDC_HYPERLINK_ADDRESS);
          EXPECT_EQ(GetDlgItem(window, IDC_HYPERLINK_ADDRESS), GetFocus());
          SendDlgItemMessageW(window, IDC_HYPERLINK_ADDRESS, EM_SETREADONLY, TRUE, 0);
          Press(window, IDC_HYPERLINK_CLEAR);
          after_clear = IsReadOnly(window, IDC_HYPERLINK_ADDRESS);
          cleared = ItemText(window, IDC_HYPERLINK_ADDRESS) + "|" + ItemText(window, IDC_HYPERLINK_PATH) +
                    "|" + ItemText(window, IDC_HYPERLINK_NAME);
        },
        false);
    EXPECT_EQ(c.read_only, read_only);
    EXPECT_EQ(c.path, path);
    EXPECT_EQ(c.name, name);
    EXPECT_FALSE(after_edit);
    EXPECT_FALSE(after_clear);
    EXPECT_EQ("||", cleared);
  }
}

// An object chosen in the objects dialog becomes "diagram.zht?Id=" and its identifier, shown
// with its path and name; OK hands the address back. A deleted object is refused with a
// message and changes nothing.
TEST_F(LinkDialogsTest, TheHyperlinkDialogTakesAnObjectAndRefusesADeletedOne) {
  Start();
  ASSERT_FALSE(HasFatalFailure());
  RecordMessageBoxes();
  CZHyperlinkDialog dialog;
  ASSERT_HR(S_OK, dialog.SetAddress(Variant(u"http://www.ejemplo.com/")));
  std::string after_deleted, address, path, name;
  bool read_only = false;
  EXPECT_EQ(IDOK, Run(dialog, IDD_HYPERLINK, [&](HWND window) {
              Press(window, IDC_HYPERLINK_EDIT);
              PickInObjectsDialog("Logotipo anterior", ExpireSoon());
              Press(window, IDC_HYPERLINK_OBJECT);
              after_deleted =
                  ItemText(window, IDC_HYPERLINK_ADDRESS) + "|" + ItemText(window, IDC_HYPERLINK_NAME);
              OpenIn(SampleId("carpeta.documentos"));
              PickInObjectsDialog("Política de Precios");
              Press(window, IDC_HYPERLINK_OBJECT);
              address = ItemText(window, IDC_HYPERLINK_ADDRESS);
              path = ItemText(window, IDC_HYPERLINK_PATH);
              name = ItemText(window, IDC_HYPERLINK_NAME);
              read_only = IsReadOnly(window, IDC_HYPERLINK_ADDRESS);
              Picture(window, "desktop_hyperlink_dialog.png");
            }));
  EXPECT_EQ(
      std::vector<std::string>{"Las direcciones de los hipervínculos no pueden hacer referencia a objetos "
                               "borrados"},
      messages_);
  EXPECT_EQ("http://www.ejemplo.com/|No pertenece al repositorio", after_deleted);
  EXPECT_EQ("diagram.zht?Id=" + kPolitica, address);
  EXPECT_EQ("Política de Precios.htm", name);
  EXPECT_TRUE(read_only);
  Variant value;
  ASSERT_HR(S_OK, dialog.GetAddress(&value));
  EXPECT_EQ("diagram.zht?Id=" + kPolitica, Text(value));
}

// The target: "_blank" in any case is "Nueva ventana", anything else "No establecido", written
// back as "_self". Choosing in the combo changes what is written.
TEST_F(LinkDialogsTest, TheHyperlinkTarget) {
  Start();
  ASSERT_FALSE(HasFatalFailure());
  struct Case {
    const char16_t* given;
    const char* shown;
    int choose;  // the combo index chosen in the dialog, -1 for none
    const char* written;
  };
  const Case kCases[] = {
      {u"_blank", "Nueva ventana", -1, "_blank"}, {u"_BLANK", "Nueva ventana", -1, "_blank"},
      {u"_top", "No establecido", -1, "_self"},   {u"", "No establecido", -1, "_self"},
      {u"_self", "No establecido", 1, "_blank"},  {u"_Blank", "Nueva ventana", 0, "_self"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(Utf16ToUtf8(c.given));
    CZHyperlinkDialog dialog;
    ASSERT_HR(S_OK, dialog.SetTarget(Variant(c.given)));
    std::string shown;
    EXPECT_EQ(IDOK, Run(dialog, IDD_HYPERLINK, [&](HWND window) {
                shown = ComboText(window, IDC_HYPERLINK_TARGET);
                if (c.choose >= 0)
                  SendDlgItemMessageW(window, IDC_HYPERLINK_TARGET, CB_SETCURSEL,
                                      static_cast<WPARAM>(c.choose), 0);
              }));
    EXPECT_EQ(c.shown, shown);
    Variant value;
    ASSERT_HR(S_OK, dialog.GetTarget(&value));
    EXPECT_EQ(c.written, Text(value));
  }
}

// Values of the wrong type are refused; a missing output is E_POINTER.
TEST_F(LinkDialogsTest, TheHyperlinkDialogsValuesRefuseWrongTypes) {
  CZHyperlinkDialog dialog;
  EXPECT_HR(E_INVALIDARG, dialog.SetAddress(Variant(LONG{3})));
  EXPECT_HR(E_INVALIDARG, dialog.SetTarget(Variant(true)));
  EXPECT_HR(E_INVALIDARG, dialog.SetWorkspace(nullptr));
  EXPECT_HR(E_POINTER, dialog.GetAddress(nullptr));
  EXPECT_HR(E_POINTER, dialog.GetTarget(nullptr));
  ComPtr<IZObjects> not_a_workspace;
  ASSERT_HR(S_OK, CoCreateInstance(CLSID_ZObjects, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZObjects>(),
                                   not_a_workspace.OutVoid()));
  EXPECT_HR(E_NOINTERFACE, dialog.SetWorkspace(not_a_workspace.Get()));
}

// ---------------------------------------------------------------------------------------------
// The image dialog

const std::string kLogo = Utf16ToUtf8(IdText(IdFromName("img.logo")));

// What the dialog opens with for a source: read-only when given, the object it names (also
// under a portal host whose name holds "id"), OK enabled only with a source. 1126 makes the
// source editable, 1148 empties it (OK disabled), typing enables OK again.
TEST_F(LinkDialogsTest, TheImageDialogDescribesTheObjectASourceNames) {
  Start();
  ASSERT_FALSE(HasFatalFailure());
  const std::string no = "No pertenece al repositorio";
  const std::string handler = std::string(kPortalUrl) + "/cgi-bin/lumeron.dll?Handler=Content";
  struct Case {
    std::string source;
    bool read_only;
    std::string name;  // the path is checked to be the image's folder when the name is the image's
    bool ok;
  };
  const Case kCases[] = {
      {"", false, "", false},
      {handler + "&State=" + state_text_ + "&Id=" + kLogo + "&Open=.jpg", true, "Logotipo.jpg", true},
      {handler + "&amp;State=" + state_text_ + "&amp;Id=" + kLogo + "&amp;Open=.jpg", true, "Logotipo.jpg",
       true},
      {"http://intranet-idx/portal/img/logo.png", true, no, true},
      {handler + "&Id=" + std::string(32, 'B') + "&Open=.jpg", true, no, true},
      {handler + "&Id=" + kLogo.substr(1) + "&Open=.jpg", true, no, true},
      {"/home/ana/imagenes/logo.png", true, no, true},
  };
  std::string image_path;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.source);
    CZImageDialog dialog;
    ASSERT_HR(S_OK, dialog.SetSource(Variant(U16(c.source))));
    bool read_only = false, ok = false, editable_after = false, ok_cleared = true, ok_typed = false;
    std::string path, name;
    Run(
        dialog, IDD_IMAGE,
        [&](HWND window) {
          read_only = IsReadOnly(window, IDC_IMAGE_SOURCE);
          ok = IsWindowEnabled(GetDlgItem(window, IDOK));
          path = ItemText(window, IDC_IMAGE_PATH);
          name = ItemText(window, IDC_IMAGE_NAME);
          Press(window, IDC_IMAGE_EDIT);
          editable_after =
              !IsReadOnly(window, IDC_IMAGE_SOURCE) && GetFocus() == GetDlgItem(window, IDC_IMAGE_SOURCE);
          SendDlgItemMessageW(window, IDC_IMAGE_SOURCE, EM_SETREADONLY, TRUE, 0);
          Press(window, IDC_IMAGE_CLEAR);
          ok_cleared = IsWindowEnabled(GetDlgItem(window, IDOK));
          EXPECT_FALSE(IsReadOnly(window, IDC_IMAGE_SOURCE));
          EXPECT_EQ("||", ItemText(window, IDC_IMAGE_SOURCE) + "|" + ItemText(window, IDC_IMAGE_PATH) + "|" +
                              ItemText(window, IDC_IMAGE_NAME));
          Type(window, IDC_IMAGE_SOURCE, u"x.png");
          ok_typed = IsWindowEnabled(GetDlgItem(window, IDOK));
        },
        false);
    EXPECT_EQ(c.read_only, read_only);
    EXPECT_EQ(c.name, name);
    if (c.name == no || c.name.empty()) {
      EXPECT_EQ(c.name, path);
    } else if (image_path.empty()) {
      image_path = path;
    } else {
      EXPECT_EQ(image_path, path);
    }
    EXPECT_EQ(c.ok, ok);
    EXPECT_TRUE(editable_after);
    EXPECT_FALSE(ok_cleared);
    EXPECT_TRUE(ok_typed);
  }
  EXPECT_NE("", image_path);
}

// Alignments both ways: an attribute value (any case) selects its label; the label chosen is
// written as its value; an unknown value and "No establecida" write no attribute.
TEST_F(LinkDialogsTest, ImageAlignmentsBothWays) {
  Start();
  ASSERT_FALSE(HasFatalFailure());
  struct Case {
    const char16_t* given;
    const char* shown;
    int choose;  // -1: none
    const char* written;
  };
  const Case kCases[] = {
      {u"left", "Izquierda", -1, "left"},
      {u"RIGHT", "Derecha", -1, "right"},
      {u"TextTop", "Parte superior", -1, "texttop"},
      {u"absmiddle", "Mitad absoluta", -1, "absmiddle"},
      {u"baseline", "Linea de base", -1, "baseline"},
      {u"absbottom", "Inferior absoluto", -1, "absbottom"},
      {u"bottom", "Parte inferior", -1, "bottom"},
      {u"middle", "Mitad", -1, "middle"},
      {u"top", "Superior", -1, "top"},
      {u"center", "No establecida", -1, "<empty>"},
      {u"", "No establecida", -1, "<empty>"},
      {u"top", "Superior", 0, "<empty>"},
      {u"center", "No establecida", 4, "absmiddle"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(Utf16ToUtf8(c.given));
    CZImageDialog dialog;
    ASSERT_HR(S_OK, dialog.SetSource(Variant(u"logo.png")));
    ASSERT_HR(S_OK, dialog.SetAlignment(Variant(c.given)));
    std::string shown;
    std::vector<std::string> labels;
    EXPECT_EQ(IDOK, Run(dialog, IDD_IMAGE, [&](HWND window) {
                shown = ComboText(window, IDC_IMAGE_ALIGN);
                const auto count = SendDlgItemMessageW(window, IDC_IMAGE_ALIGN, CB_GETCOUNT, 0, 0);
                EXPECT_EQ(10, count);
                if (c.choose >= 0)
                  SendDlgItemMessageW(window, IDC_IMAGE_ALIGN, CB_SETCURSEL, static_cast<WPARAM>(c.choose),
                                      0);
              }));
    EXPECT_EQ(c.shown, shown);
    Variant value;
    ASSERT_HR(S_OK, dialog.GetAlignment(&value));
    EXPECT_EQ(c.written, Text(value));
  }
}

// Border, spaces and texts as the editing view hands them over: the border as text, the
// spaces as text (as the view reads them) or as integers, a text that is no number keeping the
// value before; texts only as strings.
TEST_F(LinkDialogsTest, TheImageValuesTheViewHandsOver) {
  CZImageDialog dialog;
  struct Case {
    const char* what;
    std::function<HRESULT()> set;
    HRESULT result;
    LONG border, vspace, hspace;
  };
  const Case kCases[] = {
      {"border 12", [&] { return dialog.SetBorder(Variant(u"12")); }, S_OK, 12, 0, 0},
      {"border abc keeps 12", [&] { return dialog.SetBorder(Variant(u"abc")); }, S_OK, 12, 0, 0},
      {"border empty keeps 12", [&] { return dialog.SetBorder(Variant(u"")); }, S_OK, 12, 0, 0},
      {"border as a number", [&] { return dialog.SetBorder(Variant(LONG{4})); }, E_INVALIDARG, 12, 0, 0},
      {"vertical 5", [&] { return dialog.SetVerticalSpace(Variant(LONG{5})); }, S_OK, 12, 5, 0},
      {"vertical as text", [&] { return dialog.SetVerticalSpace(Variant(u"7")); }, S_OK, 12, 7, 0},
      {"vertical abc keeps 7", [&] { return dialog.SetVerticalSpace(Variant(u"abc")); }, S_OK, 12, 7, 0},
      {"vertical as a real", [&] { return dialog.SetVerticalSpace(Variant(2.5)); }, E_INVALIDARG, 12, 7, 0},
      {"horizontal 3", [&] { return dialog.SetHorizontalSpace(Variant(LONG{3})); }, S_OK, 12, 7, 3},
      {"horizontal as text", [&] { return dialog.SetHorizontalSpace(Variant(u"9")); }, S_OK, 12, 7, 9},
      {"horizontal abc keeps 9", [&] { return dialog.SetHorizontalSpace(Variant(u"abc")); }, S_OK, 12, 7, 9},
      {"horizontal empty keeps 9", [&] { return dialog.SetHorizontalSpace(Variant(u"")); }, S_OK, 12, 7, 9},
      {"source as a number", [&] { return dialog.SetSource(Variant(LONG{1})); }, E_INVALIDARG, 12, 7, 9},
      {"alternative text as a number", [&] { return dialog.SetAlternativeText(Variant(1.5)); }, E_INVALIDARG,
       12, 7, 9},
      {"alignment as a number", [&] { return dialog.SetAlignment(Variant(LONG{2})); }, E_INVALIDARG, 12, 7,
       9},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_HR(c.result, c.set());
    Variant border, vspace, hspace;
    ASSERT_HR(S_OK, dialog.GetBorder(&border));
    ASSERT_HR(S_OK, dialog.GetVerticalSpace(&vspace));
    ASSERT_HR(S_OK, dialog.GetHorizontalSpace(&hspace));
    EXPECT_EQ(VT_I4, border.vt);
    EXPECT_EQ(c.border, border.lVal);
    EXPECT_EQ(c.vspace, vspace.lVal);
    EXPECT_EQ(c.hspace, hspace.lVal);
  }
  for (auto get :
       {&CZImageDialog::GetSource, &CZImageDialog::GetAlternativeText, &CZImageDialog::GetBorder,
        &CZImageDialog::GetVerticalSpace, &CZImageDialog::GetHorizontalSpace, &CZImageDialog::GetAlignment}) {
    EXPECT_HR(E_POINTER, (dialog.*get)(nullptr));
  }
}

// An image file: the open dialog starts in the portal's folder; a file inside it is named by
// the portal's address (with "/" added), any other file by its path, also one in a folder
// beside the portal's whose name starts the same way.
TEST_F(LinkDialogsTest, AnImageFileInsideAndOutsideThePortalFolder) {
  namespace fs = std::filesystem;
  const std::string outside = sandbox_.folder() + "/otras";
  const std::string beside = portal_folder_ + "-viejo";
  for (const std::string& folder : {portal_folder_ + "/img", outside, beside}) fs::create_directories(folder);
  for (const std::string& file : {portal_folder_ + "/img/logo.png", portal_folder_ + "/banner.gif",
                                  outside + "/foto.jpg", beside + "/logo.png"})
    std::ofstream(file) << "imagen";
  Start();
  ASSERT_FALSE(HasFatalFailure());
  struct Case {
    std::string typed;  // in the open dialog, relative to the folder it starts in
    std::string source;
  };
  const Case kCases[] = {
      {"img/logo.png", std::string(kPortalUrl) + "/img/logo.png"},
      {"banner.gif", std::string(kPortalUrl) + "/banner.gif"},
      {outside + "/foto.jpg", outside + "/foto.jpg"},
      {beside + "/logo.png", beside + "/logo.png"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.typed);
    CZImageDialog dialog;
    ASSERT_HR(S_OK, dialog.SetAlternativeText(Variant(u"Logotipo")));
    std::string started_in, source, path, name;
    bool read_only = false, ok = false;
    RespondToDialog(kOpenFileDialogId, [&](HWND files) {
      started_in = ItemText(files, kFileFolderText);
      SetDlgItemTextW(files, kFileNameEdit, U16(c.typed).c_str());
      SendMessageW(files, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    EXPECT_EQ(IDOK, Run(dialog, IDD_IMAGE, [&](HWND window) {
                Type(window, IDC_IMAGE_ALT, u"Logotipo nuevo");
                Press(window, IDC_IMAGE_FILE);
                source = ItemText(window, IDC_IMAGE_SOURCE);
                path = ItemText(window, IDC_IMAGE_PATH);
                name = ItemText(window, IDC_IMAGE_NAME);
                read_only = IsReadOnly(window, IDC_IMAGE_SOURCE);
                ok = IsWindowEnabled(GetDlgItem(window, IDOK));
              }));
    EXPECT_EQ(portal_folder_, started_in);
    EXPECT_EQ(c.source, source);
    EXPECT_EQ("No pertenece al repositorio|No pertenece al repositorio", path + "|" + name);
    EXPECT_TRUE(read_only);
    EXPECT_TRUE(ok);
    Variant value, alternative;
    ASSERT_HR(S_OK, dialog.GetSource(&value));
    EXPECT_EQ(c.source, Text(value));
    ASSERT_HR(S_OK, dialog.GetAlternativeText(&alternative));
    EXPECT_EQ("Logotipo nuevo", Text(alternative)) << "what was typed before stays";
  }
}

// Without the portal's address, a chosen file (and a chosen object) is refused with the error
// dialog, which shows the failure of the configuration read, and the source stays as it was.
TEST_F(LinkDialogsTest, WithoutThePortalAddressTheSourceStays) {
  std::filesystem::create_directories(portal_folder_);
  std::ofstream(portal_folder_ + "/logo.png") << "imagen";
  SetPortal("", portal_folder_);
  Start();
  ASSERT_FALSE(HasFatalFailure());
  Bstr url;
  const HRESULT missing = Frame()->GetConfigString(u"Lumeron", u"url", &url);
  ASSERT_TRUE(FAILED(missing));
  char expected[16] = {};
  std::snprintf(expected, sizeof expected, "%08X", static_cast<unsigned>(missing));
  RecordErrorCodes();
  RespondToDialog(kOpenFileDialogId, [&](HWND files) {
    SetDlgItemTextW(files, kFileNameEdit, u"logo.png");
    SendMessageW(files, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  });
  PickInObjectsDialog("Logotipo");
  CZImageDialog dialog;
  ASSERT_HR(S_OK, dialog.SetSource(Variant(u"antes.png")));
  std::string after_file, after_object;
  Run(dialog, IDD_IMAGE, [&](HWND window) {
    Press(window, IDC_IMAGE_FILE);
    after_file = ItemText(window, IDC_IMAGE_SOURCE);
    Press(window, IDC_IMAGE_OBJECT);
    after_object = ItemText(window, IDC_IMAGE_SOURCE);
  });
  EXPECT_EQ("antes.png", after_file);
  EXPECT_EQ("antes.png", after_object);
  EXPECT_EQ(1, objects_dialogs_);
  EXPECT_EQ((std::vector<std::string>{expected, expected}), error_codes_);
}

// An image as the editing view reads it (every attribute a text, as in <img src="antes.png"
// hspace="10" vspace="4" border="1">) keeps its spacing through the dialog. A number field left
// empty does not stand in the way of typing a source, choosing a file or choosing an object:
// no "Please enter an integer." until OK, which takes the field once it holds a number.
TEST_F(LinkDialogsTest, TheImageDialogKeepsTheSpacingAndTakesASourcePastAnEmptyNumber) {
  namespace fs = std::filesystem;
  const std::string outside = sandbox_.folder() + "/otras";
  fs::create_directories(outside);
  std::ofstream(outside + "/foto.jpg") << "imagen";
  Start();
  ASSERT_FALSE(HasFatalFailure());
  RecordMessageBoxes();
  RespondToDialog(kOpenFileDialogId, [&](HWND files) {
    SetDlgItemTextW(files, kFileNameEdit, U16(outside + "/foto.jpg").c_str());
    SendMessageW(files, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  });
  PickInObjectsDialog("Logotipo");
  CZImageDialog dialog;
  ASSERT_HR(S_OK, dialog.SetSource(Variant(u"antes.png")));
  ASSERT_HR(S_OK, dialog.SetHorizontalSpace(Variant(u"10")));
  ASSERT_HR(S_OK, dialog.SetVerticalSpace(Variant(u"4")));
  ASSERT_HR(S_OK, dialog.SetBorder(Variant(u"1")));
  std::string spacing, typed, after_file, after_object;
  bool focus_kept = false, ok_typed = false;
  EXPECT_EQ(IDOK, Run(dialog, IDD_IMAGE, [&](HWND window) {
              spacing = ItemText(window, IDC_IMAGE_HSPACE) + "|" + ItemText(window, IDC_IMAGE_VSPACE);
              Type(window, IDC_IMAGE_BORDER, u"");
              Press(window, IDC_IMAGE_EDIT);
              Type(window, IDC_IMAGE_SOURCE, u"n");
              Type(window, IDC_IMAGE_SOURCE, u"nuevo.png");
              typed = ItemText(window, IDC_IMAGE_SOURCE);
              focus_kept = GetFocus() == GetDlgItem(window, IDC_IMAGE_SOURCE);
              ok_typed = IsWindowEnabled(GetDlgItem(window, IDOK));
              Press(window, IDC_IMAGE_FILE);
              after_file = ItemText(window, IDC_IMAGE_SOURCE);
              Press(window, IDC_IMAGE_OBJECT);
              after_object = ItemText(window, IDC_IMAGE_SOURCE);
              EXPECT_EQ("", ItemText(window, IDC_IMAGE_BORDER)) << "what was typed stays";
              Type(window, IDC_IMAGE_BORDER, u"3");
            }));
  EXPECT_EQ("10|4", spacing);
  EXPECT_EQ("nuevo.png", typed);
  EXPECT_TRUE(focus_kept);
  EXPECT_TRUE(ok_typed);
  EXPECT_EQ(outside + "/foto.jpg", after_file);
  EXPECT_EQ(std::string(kPortalUrl) + "/cgi-bin/lumeron.dll?Handler=Content&State=" + state_text_ +
                "&Id=" + kLogo + "&Open=.jpg",
            after_object);
  EXPECT_EQ(std::vector<std::string>{}, messages_);
  EXPECT_EQ(1, objects_dialogs_);
  Variant source, hspace, vspace, border;
  ASSERT_HR(S_OK, dialog.GetSource(&source));
  ASSERT_HR(S_OK, dialog.GetHorizontalSpace(&hspace));
  ASSERT_HR(S_OK, dialog.GetVerticalSpace(&vspace));
  ASSERT_HR(S_OK, dialog.GetBorder(&border));
  EXPECT_EQ(after_object, Text(source));
  EXPECT_EQ(10, hspace.lVal);
  EXPECT_EQ(4, vspace.lVal);
  EXPECT_EQ(3, border.lVal);
}

// An image object chosen in the objects dialog (offered ".jpg", ".gif" and ".png") becomes the
// portal's content address with the workspace's state; in its stored form (the ampersands
// written "&amp;", the 43 characters "State=", the state and "&amp;" taken out) it is the
// relative content link. An expired object is refused with a message.
TEST_F(LinkDialogsTest, AnImageObjectsLinkCarriesTheState) {
  Start();
  ASSERT_FALSE(HasFatalFailure());
  RecordMessageBoxes();
  CZImageDialog dialog;
  ASSERT_HR(S_OK, dialog.SetAlternativeText(Variant(u"Logotipo de la empresa")));
  ASSERT_HR(S_OK, dialog.SetBorder(Variant(u"2")));
  ASSERT_HR(S_OK, dialog.SetHorizontalSpace(Variant(LONG{4})));
  ASSERT_HR(S_OK, dialog.SetAlignment(Variant(u"left")));
  std::string source_after_deleted, source, path, name;
  EXPECT_EQ(IDOK, Run(dialog, IDD_IMAGE, [&](HWND window) {
              PickInObjectsDialog("Logotipo anterior", ExpireSoon());
              Press(window, IDC_IMAGE_OBJECT);
              source_after_deleted = ItemText(window, IDC_IMAGE_SOURCE);
              PickInObjectsDialog("Logotipo");
              Press(window, IDC_IMAGE_OBJECT);
              source = ItemText(window, IDC_IMAGE_SOURCE);
              path = ItemText(window, IDC_IMAGE_PATH);
              name = ItemText(window, IDC_IMAGE_NAME);
              Picture(window, "desktop_image_dialog.png");
            }));
  EXPECT_EQ(std::vector<std::string>{"    Las imágenes no pueden hacer referencia a objetos borrados    "},
            messages_);
  EXPECT_EQ("", source_after_deleted);
  const std::string expected = std::string(kPortalUrl) +
                               "/cgi-bin/lumeron.dll?Handler=Content&State=" + state_text_ + "&Id=" + kLogo +
                               "&Open=.jpg";
  EXPECT_EQ(expected, source);
  EXPECT_EQ("Logotipo.jpg", name);
  EXPECT_NE("No pertenece al repositorio", path);

  Variant value;
  ASSERT_HR(S_OK, dialog.GetSource(&value));
  std::string stored = Text(value);
  for (size_t at = stored.find('&'); at != std::string::npos; at = stored.find('&', at + 1))
    stored.replace(at, 1, "&amp;");
  const size_t state = stored.find("State=");
  ASSERT_NE(std::string::npos, state);
  EXPECT_EQ("State=" + state_text_ + "&amp;", stored.substr(state, 43));
  stored.erase(state, 43);
  EXPECT_EQ(
      std::string(kPortalUrl) + "/cgi-bin/lumeron.dll?Handler=Content&amp;Id=" + kLogo + "&amp;Open=.jpg",
      stored);
  // The other values came through unchanged.
  Variant border, alignment;
  ASSERT_HR(S_OK, dialog.GetBorder(&border));
  ASSERT_HR(S_OK, dialog.GetAlignment(&alignment));
  EXPECT_EQ(2, border.lVal);
  EXPECT_EQ("left", Text(alignment));
}

}  // namespace
}  // namespace zelvo::desktop::testing
