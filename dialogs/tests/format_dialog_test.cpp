// ZFormatDialog through its class identifier, over the stand-in's sample documents: the missing
// properties and a class without formats raised without opening, the entries, the warning before
// a format is replaced, the change flushed and read back from the server, file imports (HTML
// links made relative byte for byte, the format from the extension), and failures shown with
// the dialog kept open.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/shared/zshared.h"
#include "dialogs/src/format_dialog.h"
#include "dialogs/tests/zcontrol_test_support.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/list_view.h"

namespace zcontrol_test {
namespace {

namespace fs = std::filesystem;
using zelvo::kbserver::Fault;
using zelvo::kbserver::SampleId;
using zelvo::zcontrol::RelativePortalLinks;

// The responders are registered by these dialog ids, and kList is the control that the helpers
// look up inside the format dialog. An id that no longer matches leaves its dialog unanswered.
constexpr int kDialog = 208;
constexpr int kErrorDialog = 247;
constexpr int kList = 233;
// These codes have the top bit set, so the literals are unsigned. The cast turns them into the
// negative HRESULT values that count as failures.
constexpr HRESULT kNoWorkspace = static_cast<HRESULT>(0xC0400027u);
constexpr HRESULT kNoObject = static_cast<HRESULT>(0xC0400028u);
constexpr HRESULT kNoFormats = static_cast<HRESULT>(0xC1000012u);
constexpr char kPortal[] = "http://portal.ejemplo/zelvo/";
// Exactly 32 hexadecimal digits, the length the link cases rely on: a State= value of this form is
// removed, while the four digits 0F0F are left alone.
constexpr char kState[] = "0F0F0F0FFFFF1000FF00FF00FF00FF00";

// Reads column 0 from top to bottom, so an index in the result is also the list row. Callers pass
// that index on to Select and DoubleClick.
std::vector<std::string> Entries(HWND dialog) {
  HWND list = GetDlgItem(dialog, kList);
  std::vector<std::string> entries;
  for (int row = 0; row < ListView_GetItemCount(list); ++row) {
    // A new zeroed buffer for each row: a row that yields no text gives an empty entry, not the
    // text of the row before.
    char16_t text[256] = {};
    ListView_GetItemText(list, row, 0, text, 256);
    entries.push_back(Utf16ToUtf8(text));
  }
  return entries;
}

// Asks for the image index alone. The item starts zeroed, so an unanswered query returns 0, which
// differs from the -1 expected of an entry without an icon.
int ImageOf(HWND dialog, int row) {
  LVITEMW item{};
  item.mask = LVIF_IMAGE;
  item.iItem = row;
  SendMessageW(GetDlgItem(dialog, kList), LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
  return item.iImage;
}

void Select(HWND dialog, int row) {
  // The same two flags serve as state and as mask, so the call sets selection and focus and leaves
  // the row's other state bits untouched.
  ListView_SetItemState(GetDlgItem(dialog, kList), row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

/// A double click on a row, as the mouse gives it.
void DoubleClick(HWND dialog, int row) {
  HWND list = GetDlgItem(dialog, kList);
  RECT rect{};
  // LVM_GETITEMRECT reads the wanted part of the row from left before it overwrites the rectangle
  // with the result, so this must be set before the message is sent.
  rect.left = LVIR_BOUNDS;
  SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&rect));
  // The middle of the row, in the list's client coordinates: a row from 0 to 200 across and 20 to
  // 40 down is clicked at (100, 30).
  SyntheticDoubleClick(list, (rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
  // Drains the queue, so that whatever the click posted has been handled before the caller looks
  // at the dialog again.
  PumpUntilIdle();
}

// The message is sent, not posted: the button's handler has run, with any warning or error dialog
// it opened already answered, by the time this returns.
void Click(HWND dialog, int id) { SendMessageW(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

// The rewriting of portal links, byte for byte.
TEST(FormatDialogLinksTest, PortalLinksBecomeRelative) {
  // The text to be cut includes the escaped separator after the value. Taking out both lets the
  // next parameter follow the question mark directly: "?State=...&amp;Id=1" becomes "?Id=1".
  const std::string state = std::string("State=") + kState + "&amp;";
  struct Case {
    const char* name;
    std::string portal;
    std::string text;
    std::string expected;
  };
  // Two independent rewrites are covered. The portal address goes only in front of a link target
  // such as diagram.zht or cgi-bin/lumeron.dll, and its letter case must match. State= goes only
  // with 32 hexadecimal digits of either case and "&amp;" right behind them. Rows whose expected
  // text equals the input mark the limits of both. A portal given without its final slash must
  // still yield "diagram.zht", not "/diagram.zht".
  const Case kCases[] = {
      {"diagram link with state", kPortal,
       std::string("<a href=\"") + kPortal + "diagram.zht?" + state + "Id=0123456789ABCDEF0123456789ABCDEF\">",
       "<a href=\"diagram.zht?Id=0123456789ABCDEF0123456789ABCDEF\">"},
      {"portal without its final slash", "http://portal.ejemplo/zelvo",
       std::string("<a href=\"") + kPortal + "diagram.zht?" + state + "Id=0123456789ABCDEF0123456789ABCDEF\">",
       "<a href=\"diagram.zht?Id=0123456789ABCDEF0123456789ABCDEF\">"},
      {"content link", kPortal,
       std::string(kPortal) + "cgi-bin/lumeron.dll?Handler=Content&amp;" + state + "Id=AB&amp;Open=.htm",
       "cgi-bin/lumeron.dll?Handler=Content&amp;Id=AB&amp;Open=.htm"},
      {"lower-case digits count as hexadecimal", kPortal, "x?State=0f0f0f0fffff1000ff00ff00ff00ff00&amp;Id=1",
       "x?Id=1"},
      {"State= without &amp; after it stays", kPortal, std::string("?State=") + kState + "&Id=1",
       std::string("?State=") + kState + "&Id=1"},
      {"a short value stays", kPortal, "?State=0F0F&amp;Id=1", "?State=0F0F&amp;Id=1"},
      {"a value that is not hexadecimal stays", kPortal, "?State=0F0F0F0FFFFF1000FF00FF00FF00FFZZ&amp;Id=1",
       "?State=0F0F0F0FFFFF1000FF00FF00FF00FFZZ&amp;Id=1"},
      {"State= in a paragraph stays, the link after it is rewritten", kPortal,
       "<p>State=CA&amp; Co.</p><a href=\"?" + state + "Id=2\">",
       "<p>State=CA&amp; Co.</p><a href=\"?Id=2\">"},
      {"another site's address stays", kPortal, "http://otro.sitio/diagram.zht?Id=1",
       "http://otro.sitio/diagram.zht?Id=1"},
      {"the address without a link target stays", kPortal, std::string(kPortal) + "imagenes/logo.gif",
       std::string(kPortal) + "imagenes/logo.gif"},
      {"letter case of the address counts", kPortal, "HTTP://PORTAL.EJEMPLO/zelvo/diagram.zht",
       "HTTP://PORTAL.EJEMPLO/zelvo/diagram.zht"},
      {"two State= in a row", kPortal, "?" + state + state + "Id=3", "?Id=3"},
      {"State= at the very end", kPortal, "fin State=", "fin State="},
  };
  // The check does not stop the loop, so a failing row is reported under its name and the rows
  // after it still run.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.expected, RelativePortalLinks(c.text, c.portal));
  }
}

// Gives each test a new dialog object and a scratch folder on top of the base fixture's workspace,
// server and owner window. The usual order is Use, then the responders, then Show, because Show is
// modal and the responders must be in place before it opens anything.
class FormatDialogTest : public StandInDialogTest {
 protected:
  void SetUp() override {
    StandInDialogTest::SetUp();
    format_ = Create<IZFormatDialog>(CLSID_ZFormatDialog);
    ASSERT_TRUE(format_);
    // The process id keeps test processes that run at the same time out of each other's folder.
    folder_ = fs::temp_directory_path() / ("zelvo-format-" + std::to_string(getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override {
    // The dialog object is released before the base fixture is torn down, the reverse of the order
    // in SetUp.
    format_.Reset();
    fs::remove_all(folder_);
    StandInDialogTest::TearDown();
  }

  // A failed assertion here returns from this helper only; the test that called it carries on.
  void Use(const char* key) {
    ASSERT_HR(S_OK, format_->putref_Workspace(ws_.Get()));
    ASSERT_HR(S_OK, format_->putref_Object(Object(key).Get()));
  }
  /// The portal address in the global configuration (none for null).
  void SetPortal(const char16_t* url) {
    ComPtr<IZConfig> config;
    ASSERT_HR(S_OK, ws_->get_GlobalConfig(config.Out()));
    ComPtr<IZObjectProperties> bag;
    ASSERT_HR(S_OK, CoCreateInstance(CLSID_ZObjectProperties, nullptr, CLSCTX_INPROC_SERVER,
                                     IidOf<IZObjectProperties>(), bag.OutVoid()));
    ComPtr<IZObjectProperty> property;
    ASSERT_HR(S_OK, bag->CreateProperty(Bstr(u"url").Get(), property.Out()));
    // A null url is stored as an empty string, so the property exists either way and "no portal"
    // means an empty value.
    ASSERT_HR(S_OK, property->put_Value(Variant(url ? url : u"")));
    // The bag handed over for "Lumeron" is newly created and holds url as its only property.
    ASSERT_HR(S_OK, config->putref_Properties(Bstr(u"Lumeron").Get(), bag.Get()));
  }
  std::string Write(const std::string& name, const std::string& bytes) {
    const fs::path path = folder_ / name;
    // Binary mode keeps line ends and high bytes as given. The stream is a temporary, so it is
    // flushed and closed at the end of this statement, before the path is handed to the dialog.
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }
  /// The name a format of the schema is listed under.
  std::string FormatName(const ZID& key) {
    // Takes the display name from the schema, so the tests compare list entries with what the
    // workspace itself calls the format. The checks are EXPECT because ASSERT cannot be used in a
    // function that returns a value.
    ComPtr<IZSchema> schema;
    EXPECT_HR(S_OK, ws_->get_Schema(schema.Out()));
    ComPtr<IZObject> format;
    EXPECT_HR(S_OK, schema->Find(key, format.Out()));
    Bstr name;
    if (format) {
      EXPECT_HR(S_OK, format->GetName(ZMASK_ID, ZDISPNAME_NORMAL, name.Out()));
    }
    return Utf8(name.Get());
  }
  /// The object's record on the server.
  zelvo::kbserver::ObjectRecord Stored(const char* key) {
    // Asks the server, not the workspace, so a change that was made but not flushed does not show
    // up here. A missing record fails the test and gives back an empty one, which lets the caller
    // go on.
    auto record = server_.Find(SampleId(key), zelvo::kbserver::kAdminStateId);
    EXPECT_TRUE(record) << key;
    return record ? *record : zelvo::kbserver::ObjectRecord{};
  }
  /// Answers the file dialog with path (cancels it for an empty one).
  void ChooseFile(const std::string& path) {
    // The path is captured by value because the responder runs later, inside Show, when the
    // caller's temporary string is already gone.
    RespondToDialog(kOpenFileDialogId, [path](HWND dialog) {
      if (path.empty()) {
        SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
        return;
      }
      SetDlgItemTextW(dialog, kFileNameEdit, Utf8ToUtf16(path).c_str());
      SendMessageW(dialog, WM_COMMAND, IDOK, 0);
    });
  }
  /// Answers the warning before a format is replaced with Yes.
  void ConfirmWarnings() {
    RespondToCaption(u"ZELVO Darlix", [](HWND box) {
      // The error dialog has the same caption, so the presence of a Yes button is what identifies
      // the warning.
      if (GetDlgItem(box, IDYES)) EndDialog(box, IDYES);
    });
  }
  /// Counts the error dialogs shown and the code each showed.
  void CountErrors() {
    RespondToDialog(kErrorDialog, [this](HWND error) {
      ++errors_;
      EndDialog(error, IDOK);
    });
  }
  // Returns only once the dialog has closed, so whatever the responders recorded can be checked
  // right after it. The flag may be left out, as the import test does.
  HRESULT Show(VARIANT_BOOL* ok = nullptr) { return format_->Show(reinterpret_cast<LONG_PTR>(owner_), ok); }

  ComPtr<IZFormatDialog> format_;
  fs::path folder_;
  // Adds up over a whole test, not over one row of its table; a test that expects errors sets it
  // back to 0 for each row.
  int errors_ = 0;
};

TEST_F(FormatDialogTest, NothingOpensWithoutPropertiesOrFormats) {
  struct Case {
    const char* name;
    bool workspace;
    const char* object;
    HRESULT expected;
    VARIANT_BOOL flag_after;
  };
  const Case kCases[] = {
      {"no workspace", false, "dc.manual", kNoWorkspace, 7},
      {"no object", true, nullptr, kNoObject, 7},
      {"a folder's class admits no format", true, "carpeta.sistemas", kNoFormats, VARIANT_FALSE},
  };
  bool opened = false;
  // Should the dialog open after all, this closes it, so the test fails on the flag instead of
  // waiting in a modal loop.
  RespondToDialog(kDialog, [&](HWND dialog) {
    opened = true;
    EndDialog(dialog, IDCANCEL);
  });
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new object for each row, since the workspace and object set for the previous row would
    // otherwise still be there.
    format_ = Create<IZFormatDialog>(CLSID_ZFormatDialog);
    if (c.workspace) {
      ASSERT_HR(S_OK, format_->putref_Workspace(ws_.Get()));
    }
    if (c.object) {
      ASSERT_HR(S_OK, format_->putref_Object(Object(c.object).Get()));
    }
    // Clears the thread's error object, so the one found after Show must come from this call.
    // GetErrorInfo gives S_FALSE when there is none.
    SetErrorInfo(0, nullptr);
    // 7 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0). Still finding it afterwards proves
    // that Show returned without writing the flag, while the row without formats must set it to
    // VARIANT_FALSE.
    VARIANT_BOOL flag = 7;
    EXPECT_HR(c.expected, Show(&flag));
    EXPECT_EQ(c.flag_after, flag);
    ComPtr<IErrorInfo> info;
    EXPECT_HR(S_OK, GetErrorInfo(0, info.Out()));
  }
  EXPECT_FALSE(opened);
}

// The fixed entries come first, the import entry with its icon, then the formats the class
// admits; the title is kept but not shown.
TEST_F(FormatDialogTest, TheEntriesAreTheFixedOnesThenTheFormats) {
  Use("dc.proc.compras");
  ASSERT_HR(S_OK, format_->put_DialogTitle(Bstr(u"Otro título").Get()));
  std::vector<std::string> entries;
  std::string caption;
  // Both start with a value the checks below reject, so a responder that never ran cannot pass for
  // a correct answer.
  int no_format_image = 0, import_image = -1;
  RespondToDialog(kDialog, [&](HWND dialog) {
    entries = Entries(dialog);
    caption = ItemText(dialog, 0);
    no_format_image = ImageOf(dialog, 0);
    import_image = ImageOf(dialog, 1);
    EndDialog(dialog, IDCANCEL);
  });
  VARIANT_BOOL flag = 7;
  EXPECT_HR(S_FALSE, Show(&flag));
  EXPECT_EQ(VARIANT_FALSE, flag);
  EXPECT_EQ("Formato", caption);
  // Must stop the test when it fails: the lines below index the first two entries and start a
  // search at the third.
  ASSERT_GE(entries.size(), 4u);
  EXPECT_EQ("(Ninguno)", entries[0]);
  EXPECT_EQ("Importar Archivo", entries[1]);
  EXPECT_EQ(-1, no_format_image);
  EXPECT_GE(import_image, 0);
  // The formats are looked for from the third row on, in no particular order, and other formats
  // may be listed beside them.
  for (const ZID& key : {ZKEY_HTM, ZIdKey(".txt")}) {
    const std::string name = FormatName(key);
    EXPECT_NE(entries.end(), std::find(entries.begin() + 2, entries.end(), name)) << name;
  }
}

// The dialog's cases: the warning only for an object with a format, No changing nothing, the
// change flushed and stored otherwise; a double click confirms.
TEST_F(FormatDialogTest, EdgeCases) {
  // The table keeps only a pointer into this string, so it has to outlive the rows.
  const std::string htm = FormatName(ZKEY_HTM);
  enum class Act { kAceptar, kDoubleClick, kNothingSelected };
  struct Case {
    const char* name;
    const char* object;
    const char* entry;  // the entry chosen
    Act act;
    int answer;  // to the warning, when there is one
    // What happens.
    std::string warning;
    HRESULT result;
    ZID format_after;
    bool content_kept;
  };
  const std::string warning_manual =
      "Ud. va a cambiar el formato del objeto 'Documento: Manual de Calidad'. Su contenido en formato "
      "'Texto' se perderá. ¿Desea Continuar con la operación?";
  // The rows share one server, so their order matters. The first leaves dc.proc.compras without a
  // format, which is why the second sees no warning either. Both dc.manual rows that change
  // nothing come before the one that removes its format and content; after that row there would be
  // no warning left to test.
  const Case kCases[] = {
      {"no format: no warning, (Ninguno) still flushed", "dc.proc.compras", "(Ninguno)", Act::kAceptar, 0, "",
       S_OK, GUID_NULL, true},
      {"a double click on a format confirms it", "dc.proc.compras", htm.c_str(), Act::kDoubleClick, 0, "", S_OK,
       ZKEY_HTM, true},
      {"a format: the warning, No keeps everything", "dc.manual", "(Ninguno)", Act::kAceptar, IDNO, warning_manual,
       S_FALSE, ZIdKey(".txt"), true},
      {"nothing selected: the warning first, then nothing", "dc.manual", nullptr, Act::kNothingSelected, IDYES,
       warning_manual, S_FALSE, ZIdKey(".txt"), true},
      {"a format: Yes, (Ninguno) removes format and content", "dc.manual", "(Ninguno)", Act::kAceptar, IDYES,
       warning_manual, S_OK, GUID_NULL, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    format_ = Create<IZFormatDialog>(CLSID_ZFormatDialog);
    Use(c.object);
    // Read anew for each row, because earlier rows may have changed what the server holds.
    const std::string content_before = Stored(c.object).Part(ZPart::kContent);
    std::string warning;
    RespondToCaption(u"ZELVO Darlix", [&](HWND box) {
      if (GetDlgItem(box, IDYES) == nullptr) return;  // the error dialog shares the caption
      warning = ItemText(box, 0xFFFF);
      EndDialog(box, c.answer);
    });
    CountErrors();
    RespondToDialog(kDialog, [&](HWND dialog) {
      const std::vector<std::string> entries = Entries(dialog);
      // Stays -1 when the row names no entry. Nothing is then selected before OK is clicked, which
      // is how kNothingSelected is carried out without a branch of its own.
      int row = -1;
      for (size_t i = 0; c.entry && i < entries.size(); ++i) {
        if (entries[i] == c.entry) row = static_cast<int>(i);
      }
      if (c.act == Act::kDoubleClick) {
        DoubleClick(dialog, row);
      } else {
        if (row >= 0) Select(dialog, row);
        Click(dialog, IDOK);
      }
      // A confirmed dialog is already hidden or gone here. One that stayed open, after No or with
      // nothing selected, must be cancelled or Show would never return; that cancel is where
      // S_FALSE comes from.
      if (IsWindow(dialog) && IsWindowVisible(dialog)) Click(dialog, IDCANCEL);
    });
    // Forgets the calls made while preparing the row, so the count below covers this Show alone.
    server_.ClearCalls();
    VARIANT_BOOL flag = 7;
    EXPECT_HR(c.result, Show(&flag));
    EXPECT_EQ(c.result == S_OK ? VARIANT_TRUE : VARIANT_FALSE, flag);
    EXPECT_EQ(c.warning, warning);
    EXPECT_EQ(0, errors_);
    int flushes = 0;
    // Each comparison adds 1 or 0. A confirmed change must give exactly one flush, and a refused
    // one none.
    for (const auto& call : server_.Calls()) flushes += call.action == "Flush";
    EXPECT_EQ(c.result == S_OK ? 1 : 0, flushes);
    const zelvo::kbserver::ObjectRecord after = Stored(c.object);
    EXPECT_TRUE(InlineIsEqualZID(c.format_after, after.format));
    EXPECT_EQ(c.content_kept ? content_before : std::string(), after.Part(ZPart::kContent));
    // The responders hold references to this row's local variables, so they must be gone before
    // the next iteration.
    ClearModalResponders();
  }
}

// An imported file: HTML (whatever the letter case of its extension) stored as ".htm" with its
// portal links relative and every other byte as it was, UTF-8 included; an extension without a
// class stored as ".txt" with the raw bytes; a file whose name no code page holds is found.
TEST_F(FormatDialogTest, AnImportedFileKeepsItsBytes) {
  const std::string state = std::string("State=") + kState + "&amp;";
  const std::string page_head = "<html><head><meta charset=\"utf-8\"></head><body><p>\xC3\x81rea de Calidad</p>";
  // Holds one link that must be rewritten and one "State=" in plain text that must survive, so a
  // careless replacement shows up as a difference from page_stored.
  const std::string page =
      page_head + "<a href=\"" + kPortal + "diagram.zht?" + state + "Id=0123456789ABCDEF0123456789ABCDEF\">x</a>" +
      "<p>State=CA&amp; Co.</p></body></html>";
  const std::string page_stored =
      page_head + "<a href=\"diagram.zht?Id=0123456789ABCDEF0123456789ABCDEF\">x</a>" +
      "<p>State=CA&amp; Co.</p></body></html>";
  // The explicit length carries the string past its embedded zero byte; built from the pointer
  // alone it would end after 15 bytes. The five high bytes before the zero have no character in
  // Windows-1252, so a detour through text could alter them.
  const std::string raw("sin clase \x81\x8D\x8F\x90\x9D\0 fin", 18);
  struct Case {
    const char* name;
    const char16_t* portal;
    std::string file;
    std::string bytes;
    ZID format_after;
    std::string stored;
  };
  const Case kCases[] = {
      {"upper-case .HTML stored as .htm", u"http://portal.ejemplo/zelvo/", "pagina.HTML", page, ZKEY_HTM,
       page_stored},
      {".htm with a portal address without its final slash", u"http://portal.ejemplo/zelvo", "pagina.htm", page,
       ZKEY_HTM, page_stored},
      {"an extension without a class: .txt and the raw bytes", u"http://portal.ejemplo/zelvo/", "datos.xyz", raw,
       ZIdKey(".txt"), raw},
      {"a file name beyond Windows-1252 (UTF-8 on disk)", u"http://portal.ejemplo/zelvo/",
       "\xC3\x81rea \xE2\x82\xAC \xE6\x97\xA5.htm", page, ZKEY_HTM, page_stored},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    SetPortal(c.portal);
    format_ = Create<IZFormatDialog>(CLSID_ZFormatDialog);
    Use("dc.proc.compras");
    ChooseFile(Write(c.file, c.bytes));
    // Needed from the second row on: the first import gives the object a format, so each later one
    // raises the warning.
    ConfirmWarnings();
    CountErrors();
    RespondToDialog(kDialog, [&](HWND dialog) {
      // Row 1 is the import entry, the second of the two fixed ones.
      Select(dialog, 1);
      Click(dialog, IDOK);
      if (IsWindow(dialog) && IsWindowVisible(dialog)) Click(dialog, IDCANCEL);
    });
    EXPECT_HR(S_OK, Show());
    EXPECT_EQ(0, errors_);
    const zelvo::kbserver::ObjectRecord after = Stored("dc.proc.compras");
    EXPECT_TRUE(InlineIsEqualZID(c.format_after, after.format));
    EXPECT_EQ(c.stored, after.Part(ZPart::kContent));
    ClearModalResponders();
  }
}

// Failures while confirming are shown over the dialog, which stays open with nothing stored:
// an HTML import without a portal address, and a flush the server refuses. A cancelled file
// dialog is no failure.
TEST_F(FormatDialogTest, FailuresAreShownAndTheDialogStaysOpen) {
  const std::string htm = FormatName(ZKEY_HTM);
  struct Case {
    const char* name;
    bool portal;
    bool flush_fault;
    std::string file;  // the import entry with this file ("" cancels the file dialog)
    const char* entry;  // else this entry
    int errors;
  };
  const Case kCases[] = {
      {"HTML import without a portal address", false, false, "sin-portal.htm", nullptr, 1},
      {"a flush the server refuses", true, true, "", htm.c_str(), 1},
      {"the file dialog cancelled", true, false, "", nullptr, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Without a portal address: the sample's own is emptied.
    SetPortal(c.portal ? u"http://portal.ejemplo/zelvo/" : nullptr);
    // Must be in place before Show, whose confirmation sends the "Flush" the fault is meant for.
    if (c.flush_fault) server_.InjectFault(Fault::Soap(0xC1000042, "Sin lugar", "Flush"));
    format_ = Create<IZFormatDialog>(CLSID_ZFormatDialog);
    Use("dc.proc.compras");
    errors_ = 0;
    ChooseFile(c.file.empty() ? "" : Write(c.file, "<p>hola</p>"));
    HWND error_owner = nullptr;
    // Used in place of CountErrors because it also notes the owner, which must be read while the
    // error dialog still exists.
    RespondToDialog(kErrorDialog, [&](HWND error) {
      ++errors_;
      error_owner = GetWindow(error, GW_OWNER);
      EndDialog(error, IDOK);
    });
    bool open_after = false;
    HWND format_window = nullptr;
    RespondToDialog(kDialog, [&](HWND dialog) {
      format_window = dialog;
      const std::vector<std::string> entries = Entries(dialog);
      // The import entry unless the row names another; only the row with the refused flush does,
      // and it never reaches the file dialog.
      int row = 1;
      for (size_t i = 0; c.entry && i < entries.size(); ++i) {
        if (entries[i] == c.entry) row = static_cast<int>(i);
      }
      Select(dialog, row);
      Click(dialog, IDOK);
      // Noted before the cancel below, which closes the dialog in each case and makes Show return
      // S_FALSE.
      open_after = IsWindow(dialog) && IsWindowVisible(dialog);
      Click(dialog, IDCANCEL);
    });
    VARIANT_BOOL flag = 7;
    EXPECT_HR(S_FALSE, Show(&flag));
    EXPECT_EQ(VARIANT_FALSE, flag);
    EXPECT_TRUE(open_after);
    EXPECT_EQ(c.errors, errors_);
    if (c.errors) {
      // The error must belong to the format dialog itself, not to the window that was passed to
      // Show.
      EXPECT_EQ(format_window, error_owner);
    }
    // Nothing the user saw fail is left pending: the workspace's next flush stores nothing.
    server_.ClearFaults();
    // With the faults cleared this flush can succeed, so a format left pending by the refused
    // attempt would now reach the server and fail the check for GUID_NULL. The next row also
    // relies on the object still having no format.
    EXPECT_HR(S_OK, ws_->Flush());
    const zelvo::kbserver::ObjectRecord after = Stored("dc.proc.compras");
    EXPECT_TRUE(InlineIsEqualZID(GUID_NULL, after.format));
    ClearModalResponders();
  }
}

TEST_F(FormatDialogTest, PictureOfTheEntries) {
  Use("dc.manual");
  const std::string path = UiTestOutputDir() + "/format_entries.png";
  bool saved = false;
  RespondToDialog(kDialog, [&](HWND dialog) {
    Select(dialog, 1);
    // Lets the selection be painted before the window is copied from the screen.
    PumpUntilIdle();
    saved = SaveWindowScreenPng(dialog, path.c_str());
    EndDialog(dialog, IDCANCEL);
  });
  EXPECT_HR(S_FALSE, Show());
  EXPECT_TRUE(saved) << path;
}

}  // namespace
}  // namespace zcontrol_test
