// Resources: the compiler's source rules, strings cut at the caller's buffer, missing ids, the
// language fallback, damaged files and payloads, and dialogs made from template resources. The
// program's own resources come from resources_test.zrc, compiled beside it by the build.
#include "platform/ui/resources.h"

#include <gtest/gtest.h>

#include "platform/sys/message_file.h"
#include "platform/sys/module.h"
#include "platform/sys/win_errors.h"
#include "platform/ui/animation.h"
#include "platform/ui/combo_box.h"
#include "platform/ui/controls.h"
#include "platform/ui/date_picker.h"
#include "platform/ui/list_view.h"
#include "platform/ui/menus.h"
#include "platform/ui/synthetic_input.h"
#include "platform/ui/tree_view.h"
#include "platform/ui/updown.h"
#include "testing/scoped_ui_language.h"

namespace {

using LanguageScope = zelvo::testing::ScopedThreadLanguage;

// A module handle of our own for resources a test gives it.
HINSTANCE FakeModule(uintptr_t n) {
  // The number is never meant to be an address: it serves as the key under which
  // SetModuleResources keeps a file and the loaders find it again. Tests use different numbers
  // (0x1000, 0x2000, 0x2100) and empty the module when done, so one test's resources do not show
  // up in another.
  return reinterpret_cast<HINSTANCE>(n);
}

// A source that does not compile fails the running test with the compiler's message but does not
// stop it, as EXPECT_TRUE is not fatal. The caller then gets an empty file, because a failed
// compilation clears its output.
std::vector<BYTE> Compile(std::string_view source) {
  std::vector<BYTE> file;
  std::string error;
  EXPECT_TRUE(CompileResourceSource(source, &file, &error)) << error;
  return file;
}

TEST(ResourcesTest, FileNameBesideTheModule) {
  std::string program = ResourceFilePathOf(nullptr);
  // Only the end of the path is compared, so the test holds in whatever folder the build puts the
  // program.
  EXPECT_TRUE(program.ends_with("/platform_ui_resources_tests.zres")) << program;
  // The layer's own library: libzelvo_ui.so reads zelvo_ui.zres.
  std::string library = ResourceFilePathOf(ModuleHandleOf(reinterpret_cast<const void*>(&LoadStringW)));
  // The handle came from the address of a function inside the library, which is how code finds its
  // own module without knowing the path it was loaded from.
  EXPECT_TRUE(library.ends_with("/zelvo_ui.zres")) << library;
}

TEST(ResourcesTest, LoadStringCutsAtTheBufferAndFallsBackByLanguage) {
  struct Case {
    LANGID language;
    UINT id;
    int size;
    const char16_t* text;
  };
  // The fallback compares the primary language, the low 10 bits of the id: 0x2C0A and 0x0C0A both
  // give 0x0A, so Argentina's Spanish finds the text of Spain. 0x0407 gives 0x07, which no text
  // here has, and ends at US English (0x0409).
  const Case kCases[] = {
      {0x0C0A, 112, 64, u"ZELVO Darlix"},
      {0x0C0A, 112, 6, u"ZELVO"},  // cut: size - 1 characters and the terminator
      {0x0C0A, 112, 1, u""},
      {0x0C0A, 124, 64, u"(Inexistente)"},
      {0x0409, 124, 64, u"(None)"},
      {0x2C0A, 124, 64, u"(Inexistente)"},  // es_AR takes Spanish of Spain, same primary language
      {0x0407, 124, 64, u"(None)"},         // German: none of its language, US English
      {0x0409, 112, 64, u"ZELVO Darlix"},   // only in Spanish: the only language held
      {0x0C0A, 500, 64, u"neutral"},        // neutral first, whatever the language
      {0x0409, 300, 64, u"Línea uno\tcon tabulador"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.language << " " << std::dec << c.id << " " << c.size);
    LanguageScope language(c.language);
    char16_t buffer[64];
    // The filler makes a call that writes nothing, or leaves out the terminator, visible: a #
    // would then stand in the text compared below.
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    int copied = LoadStringW(nullptr, c.id, buffer, c.size);
    EXPECT_EQ(std::u16string(buffer), c.text);
    // The answer counts the characters copied without the terminator: id 112 with size 6 answers
    // 5, and with size 1 it answers 0 although the string exists.
    EXPECT_EQ(copied, static_cast<int>(std::u16string_view(c.text).size()));
  }
}

TEST(ResourcesTest, UserLanguageIsTheDefaultChoice) {
  // The tests run with LANG=en_US.UTF-8.
  SetThreadUILanguage(0);
  // Setting 0 drops the thread's own choice, so the getter answers the user's language, taken here
  // from the environment.
  EXPECT_EQ(GetThreadUILanguage(), 0x0409);
  char16_t buffer[32];
  // Id 143 exists in both languages ("Nuevo" in Spanish), so the text shows which language was
  // chosen.
  EXPECT_EQ(LoadStringW(nullptr, 143, buffer, 32), 3);
  EXPECT_EQ(std::u16string(buffer), u"New");
}

TEST(ResourcesTest, MissingStringAnswersZeroAndAnEmptyBuffer) {
  // The buffer starts with text so that the zero checked below proves the failing call emptied it.
  // A caller that ignores the answer then shows nothing, not stale characters.
  char16_t wide[8] = u"junk";
  // Cleared first, so the error read below can only have been set by this load.
  SetLastError(0);
  EXPECT_EQ(LoadStringW(nullptr, 999, wide, 8), 0);
  EXPECT_EQ(wide[0], 0);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  char narrow[8] = "junk";
  EXPECT_EQ(LoadStringA(nullptr, 999, narrow, 8), 0);
  EXPECT_EQ(narrow[0], 0);
  // Ids beyond 16 bits name nothing.
  EXPECT_EQ(LoadStringW(nullptr, 0x10000 + 112, wide, 8), 0);
}

TEST(ResourcesTest, AnsiStringsAreConvertedThenCut) {
  LanguageScope language(0x0C0A);
  char buffer[128];
  // 23 bytes for 23 characters: the accented letter takes one byte (0xED) in the ANSI code page,
  // where UTF-8 would need two.
  EXPECT_EQ(LoadStringA(nullptr, 300, buffer, 128), 23);
  EXPECT_EQ(std::string(buffer), "L\xEDnea uno\tcon tabulador");
  // Size 3 leaves room for two bytes and the terminator. The cut counts converted bytes, not the
  // UTF-16 units of the source.
  EXPECT_EQ(LoadStringA(nullptr, 300, buffer, 3), 2);
  EXPECT_EQ(std::string(buffer), "L\xED");
}

TEST(ResourcesTest, SizeZeroGivesAPointerToTheString) {
  LanguageScope language(0x0C0A);
  const char16_t* text = nullptr;
  // With size 0 the buffer argument is really the address of a pointer, which receives the place
  // of the stored text. Nothing is copied, hence the cast.
  int length = LoadStringW(nullptr, 143, reinterpret_cast<LPWSTR>(&text), 0);
  // Fatal on purpose: the next line reads exactly this many characters through the pointer, and
  // takes the length from here and not from a terminator.
  ASSERT_EQ(length, 5);
  EXPECT_EQ(std::u16string(text, 5), u"Nuevo");
  // Another language's text has a pointer of its own; the first one stays.
  SetThreadUILanguage(0x0409);
  const char16_t* english = nullptr;
  ASSERT_EQ(LoadStringW(nullptr, 143, reinterpret_cast<LPWSTR>(&english), 0), 3);
  EXPECT_EQ(std::u16string(english, 3), u"New");
  // Reads through the first pointer again after the language changed and a second string was
  // loaded, so callers may hold such a pointer across both.
  EXPECT_EQ(std::u16string(text, 5), u"Nuevo");
}

TEST(ResourcesTest, CompilerReportsMistakesWithTheirLine) {
  struct Case {
    const char* source;
    const char* error;
  };
  const Case kCases[] = {
      {"string 0 \"x\"", "line 1: a string id out of range"},
      {"string 70000 \"x\"", "line 1: a string id out of range"},
      {"string 1 x", "line 1: expected the string in quotes"},
      {"string 1 \"open", "line 1: a text without its closing quote"},
      {"string 1 \"bad \\q\"", "line 1: an unknown escape \\q"},
      {"string 1 \"\\u0000\"", "line 1: a zero character in a text"},
      {"string 1 \"a\" extra", "line 1: unexpected words at the end of the line"},
      {"string 1 \"a\"\nstring 1 \"b\"",
       "line 2: resource 1 of this kind in language 0x0000 was given before"},
      {"frobnicate 1", "line 1: unknown statement frobnicate"},
      {"\n\nmenu 5\n  item 1 \"a\"\n", "line 3: a block without its end"},
      {"menu 5\n  item 1 \"a\" bold\nend", "line 2: unknown item option"},
      {"dialog 5 0 0 10 10 \"x\"\n  style WS_NOSUCH\nend", "line 2: unknown name WS_NOSUCH"},
      {"dialog 5 0 0 10 10\n  control 1 Button \"b\" 0 0 40000 10\nend",
       "line 2: the control's rectangle out of range"},
      {"accelerators 1\n  key \"ab\" 5\nend", "line 2: a key text is one character or ^ and a letter"},
      {"accelerators 1\n  key \"a\" 5 shift\nend", "line 2: shift and control apply to virtkey keys only"},
      {"string 1 \"\xC3\x28\"", "line 1: the text is not valid UTF-8"},
      {"toolbar 116 0 15\nend", "line 1: an image width out of range"},
      {"toolbar 116 16 15\n  button 0\nend", "line 2: a command id out of range"},
      {"toolbar 116 16 15\n  item 5\nend", "line 2: expected button, separator or end in a toolbar"},
      {"toolbar 116 16 15\n  button 5\n", "line 1: a block without its end"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.source);
    // Starts with bytes in it, so the emptiness checked below shows that a failed compilation
    // clears the output and leaves no half-built file behind.
    std::vector<BYTE> file{1, 2, 3};
    std::string error;
    EXPECT_FALSE(CompileResourceSource(c.source, &file, &error));
    EXPECT_EQ(error, c.error);
    EXPECT_TRUE(file.empty());
  }
}

// A toolbar resource keeps its image size and its buttons in order, separators as 0; a
// payload whose count does not match its ids is refused.
TEST(ResourcesTest, ToolbarResourceGivesImageSizeAndButtons) {
  HINSTANCE module = FakeModule(0x2100);
  ASSERT_TRUE(SetModuleResources(module, Compile("toolbar 116 16 15\n  button 57600\n  separator\n"
                                                 "  button 57601\n  button 32809\nend\n")));
  ToolbarResource toolbar;
  ASSERT_TRUE(LoadToolbarResource(module, MAKEINTRESOURCE(116), &toolbar));
  EXPECT_EQ(toolbar.image_width, 16);
  EXPECT_EQ(toolbar.image_height, 15);
  // 0 can stand for a separator without being mistaken for a button, since the compiler refuses a
  // button whose command id is 0.
  EXPECT_EQ(toolbar.ids, (std::vector<WORD>{57600, 0, 57601, 32809}));
  SetLastError(0);
  EXPECT_FALSE(LoadToolbarResource(module, MAKEINTRESOURCE(117), &toolbar));
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  // The structure still held the four ids of the load above; a failed load clears them, so a
  // caller cannot go on with an older toolbar's buttons.
  EXPECT_TRUE(toolbar.ids.empty());

  std::vector<BYTE> file;
  // Built by hand because the compiler would not write such a payload. The entry's code holds the
  // kind (241) in its upper 16 bits and the id (9) in the lower ones. The units are width 16,
  // height 15 and a count of 3, followed by a single id.
  ASSERT_TRUE(BuildMessageFile({MessageEntry{(241u << 16) | 9, 0, std::u16string(u"\x0010\x000F\x0003\x0001", 4)}},
                               &file));
  // The container itself is well formed, so it is accepted here; the wrong count is found only
  // when the toolbar is loaded.
  ASSERT_TRUE(SetModuleResources(module, file));
  SetLastError(0);
  EXPECT_FALSE(LoadToolbarResource(module, MAKEINTRESOURCE(9), &toolbar));
  // A toolbar that exists but cannot be read has an error of its own, unlike the missing id above.
  EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
  SetModuleResources(module, {});
}

TEST(ResourcesTest, MenusNestAtMostSixteenDeep) {
  std::string deep = "menu 1\n";
  for (int i = 0; i < 17; ++i) deep += "popup \"p\"\n";
  std::string error;
  std::vector<BYTE> file;
  EXPECT_FALSE(CompileResourceSource(deep, &file, &error));
  EXPECT_EQ(error, "line 18: popups nest too deep");
}

TEST(ResourcesTest, DamagedFilesAreRefusedWhole) {
  std::vector<BYTE> file = Compile("string 7 \"seven\"\n");
  HINSTANCE module = FakeModule(0x1000);
  ASSERT_TRUE(SetModuleResources(module, file));
  char16_t buffer[16];
  EXPECT_EQ(LoadStringW(module, 7, buffer, 16), 5);

  std::vector<BYTE> flipped = file;
  flipped.back() ^= 0x20;  // the checksum no longer matches
  EXPECT_FALSE(SetModuleResources(module, flipped));
  // Loses its last two bytes while the rest stays as compiled, as a file written only in part
  // would.
  std::vector<BYTE> cut(file.begin(), file.end() - 2);
  EXPECT_FALSE(SetModuleResources(module, cut));
  EXPECT_FALSE(SetModuleResources(module, std::vector<BYTE>(40, 0)));
  // A refused file leaves the resources the module had.
  EXPECT_EQ(LoadStringW(module, 7, buffer, 16), 5);
  // An empty file is not refused like the damaged ones: it takes the module's resources away, so
  // the string that survived them is gone afterwards.
  SetModuleResources(module, {});
  EXPECT_EQ(LoadStringW(module, 7, buffer, 16), 0);
}

// Payloads a damaged or hostile file could carry in a well-formed container: each is refused
// without reading past its end.
TEST(ResourcesTest, DamagedPayloadsAreRefused) {
  // An entry's code carries the kind above the id: kind 5 with id 9 gives 0x50009.
  auto code = [](DWORD kind, DWORD id) { return (kind << 16) | id; };
  std::u16string deep;
  for (int i = 0; i < 40; ++i) deep += u"\x0010\x0000\x0000";  // popups inside popups
  struct Case {
    const char* what;
    DWORD kind;
    std::u16string data;
  };
  // Lengths are passed along with the literals because a string built from a bare pointer ends at
  // its first zero unit, and several of these payloads begin with one.
  const Case kCases[] = {
      {"dialog cut in its header", 5, std::u16string(u"\x0080\x0000\x0000", 3)},
      {"dialog text longer than the payload", 5, std::u16string(u"\0\0\0\0\0\0\0\0\x000A\0\x0008\0x", 13)},
      {"dialog with more items than it holds", 5,
       std::u16string(u"\0\0\0\0\0\0\x000A\x000A\x0008\0\0\x0005", 12)},
      {"dialog with units after its end", 5,
       std::u16string(u"\0\0\0\0\0\0\x000A\x000A\x0008\0\0\0\x0001", 13)},
      {"menu item cut short", 4, std::u16string(u"\x0000\x0001\x0005\x0041", 4)},
      {"menu popup without its end", 4, std::u16string(u"\x0010\x0000\x0000\x0000\x0001\x0000", 6)},
      {"menu end at the top", 4, std::u16string(u"\x8000", 1)},
      {"menu nested too deep", 4, deep},
      {"accelerator cut short", 9, std::u16string(u"\x0001\x0041", 2)},
      {"empty accelerator table", 9, std::u16string()},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::vector<BYTE> file;
    ASSERT_TRUE(BuildMessageFile({MessageEntry{code(c.kind, 9), 0, c.data}}, &file));
    HINSTANCE module = FakeModule(0x2000);
    // Must succeed, or the load below would fail merely because the module has no resources and
    // the payload would never be examined.
    ASSERT_TRUE(SetModuleResources(module, file));
    SetLastError(0);
    if (c.kind == 5) {
      // Dialogs are tried twice, through the template reader and through the call programs use.
      // The latter must answer -1 without opening a window, so it needs no procedure and no
      // responder.
      DialogResource dialog;
      EXPECT_FALSE(dialog.Load(module, MAKEINTRESOURCE(9)));
      EXPECT_EQ(DialogBoxParamW(module, MAKEINTRESOURCE(9), nullptr, nullptr, 0), -1);
    } else if (c.kind == 4) {
      EXPECT_EQ(LoadMenuW(module, MAKEINTRESOURCE(9)), nullptr);
    } else {
      EXPECT_EQ(LoadAcceleratorsW(module, MAKEINTRESOURCE(9)), nullptr);
    }
    // For these kinds a damaged payload is reported just like a missing resource, while a toolbar
    // gives ERROR_INVALID_DATA.
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
    // Each round uses the same module number, so the module is emptied before the next payload.
    SetModuleResources(module, {});
  }
}

// Ends the dialog with the id of the command that closed it, which makes that id the answer of
// DialogBoxParamW. A test can thus tell which button was pressed.
INT_PTR PlainDialog(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  if (message == WM_INITDIALOG) return TRUE;
  if (message == WM_COMMAND &&
      (LOWORD(wparam) == 233 || LOWORD(wparam) == 234 || LOWORD(wparam) == IDCANCEL)) {
    EndDialog(dialog, LOWORD(wparam));
    return TRUE;
  }
  return FALSE;
}

TEST(ResourcesTest, DialogFromATemplateResource) {
  struct Case {
    int id;
    // In pixels relative to the dialog's client area, while the template is written in dialog
    // units.
    RECT pixels;
    const char16_t* text;
  };
  const Case kCases[] = {
      {242, {11, 11, 383, 47}, u"¿Desea convertir los vínculos?"},
      {250, {11, 51, 383, 69}, u""},
      {233, {225, 72, 300, 93}, u"Aceptar"},
      {234, {308, 72, 383, 93}, u"Cancelar"},
  };
  // The checks on the open dialog live in the responder; without this flag, a responder that was
  // never called would let them be skipped unnoticed.
  bool answered = false;
  // Registered before the dialog is opened, because DialogBoxParamW does not return until the
  // dialog has ended.
  RespondToDialog(249, [&](HWND dialog) {
    answered = true;
    char16_t caption[64];
    GetWindowTextW(dialog, caption, 64);
    EXPECT_EQ(std::u16string(caption), u"Carpeta destino de vínculos HTML");
    RECT client;
    GetClientRect(dialog, &client);
    EXPECT_EQ(client.right, 393);
    EXPECT_EQ(client.bottom, 102);
    for (const Case& c : kCases) {
      SCOPED_TRACE(c.id);
      HWND control = GetDlgItem(dialog, c.id);
      ASSERT_NE(control, nullptr);
      RECT rect;
      GetWindowRect(control, &rect);
      // GetWindowRect answers in screen coordinates; a null source window means the screen, and
      // the rectangle is converted as two points, its top left and bottom right corners.
      MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
      EXPECT_EQ(rect.left, c.pixels.left);
      EXPECT_EQ(rect.top, c.pixels.top);
      EXPECT_EQ(rect.right, c.pixels.right);
      EXPECT_EQ(rect.bottom, c.pixels.bottom);
      char16_t text[64];
      GetWindowTextW(control, text, 64);
      EXPECT_EQ(std::u16string(text), c.text);
    }
    EXPECT_EQ(GetWindowLongPtrW(GetDlgItem(dialog, 250), GWL_EXSTYLE) & WS_EX_CLIENTEDGE, WS_EX_CLIENTEDGE);
    // Enter goes to the default button of the template.
    SyntheticKeyPress(VK_RETURN);
  });
  // 233 arrives by way of the key press: Enter becomes a WM_COMMAND from the default button, and
  // PlainDialog ends the dialog with that button's id.
  EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCE(249), nullptr, &PlainDialog, 0), 233);
  EXPECT_TRUE(answered);
  // The same template named as text.
  RespondToDialog(249, [](HWND dialog) { EndDialog(dialog, 7); });
  // 7 comes from the responder's own EndDialog, not from a button, so it shows that the text form
  // of the name reached the same template.
  EXPECT_EQ(DialogBoxParamW(nullptr, u"#249", nullptr, &PlainDialog, 0), 7);
  // Leaves no responder behind to answer a dialog that a later test opens.
  ClearModalResponders();
}

TEST(ResourcesTest, ChildPageFromATemplateResource) {
  // CreateDialogParamW returns with the dialog still open, so no responder is needed and the test
  // itself has to destroy the frame.
  HWND frame = CreateDialogParamW(nullptr, MAKEINTRESOURCE(249), nullptr, &PlainDialog, 0);
  ASSERT_NE(frame, nullptr);
  HWND page = CreateDialogParamW(nullptr, MAKEINTRESOURCE(109), frame, &PlainDialog, 0);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(GetParent(page), frame);
  EXPECT_NE(GetWindowLongPtrW(page, GWL_STYLE) & WS_CHILD, 0);
  EXPECT_NE(GetWindowLongPtrW(page, GWL_EXSTYLE) & WS_EX_CONTROLPARENT, 0);
  EXPECT_NE(GetDlgItem(page, 134), nullptr);
  RECT client;
  GetClientRect(page, &client);
  EXPECT_EQ(client.right, 345);  // 230 x 229 dialog units
  // One dialog unit is 1.5 pixels both ways here: 230 units make 345 exactly, and 229 make 343.5,
  // rounded up to 344.
  EXPECT_EQ(client.bottom, 344);
  DestroyWindow(frame);
  // Destroying the frame takes its child page with it, so the page is not destroyed separately.
  EXPECT_FALSE(IsWindow(page));
}

// Styles written by name or number reach the controls of the common control classes.
TEST(ResourcesTest, StylesByNameReachTheControls) {
  HWND frame = CreateDialogParamW(nullptr, MAKEINTRESOURCE(249), nullptr, &PlainDialog, 0);
  HWND page = CreateDialogParamW(nullptr, MAKEINTRESOURCE(110), frame, &PlainDialog, 0);
  ASSERT_NE(page, nullptr);
  struct Case {
    int id;
    const char16_t* class_name;
    DWORD style;
  };
  const Case kCases[] = {
      {160, u"SysDateTimePick32", DTS_SHORTDATEFORMAT | DTS_SHOWNONE | WS_TABSTOP},
      {161, u"Edit", ES_NUMBER | WS_BORDER},
      {162, u"msctls_updown32", UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_AUTOBUDDY | UDS_ARROWKEYS},
      {163, u"Static", 0x104},
      {164, u"Static", SS_BITMAP | SS_CENTERIMAGE},
      {147, u"SysAnimate32", ACS_CENTER | ACS_TRANSPARENT},
      {217, u"SysListView32", LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_BORDER},
      {216, u"ComboBox", CBS_DROPDOWNLIST | WS_VSCROLL},
      {218, u"SysTreeView32", TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_CHECKBOXES},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.id);
    HWND control = GetDlgItem(page, c.id);
    ASSERT_NE(control, nullptr);
    char16_t name[64];
    GetClassNameW(control, name, 64);
    EXPECT_EQ(std::u16string(name), c.class_name);
    auto style = static_cast<DWORD>(GetWindowLongPtrW(control, GWL_STYLE));
    // Compares only the bits listed in the table, as a control may carry further styles such as
    // WS_CHILD that the case does not name.
    EXPECT_EQ(style & c.style, c.style);
  }
  DestroyWindow(frame);
}

TEST(ResourcesTest, MissingTemplateFails) {
  SetLastError(0);
  // Failure is -1 here and not 0, since 0 is an answer a procedure could give through EndDialog.
  EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCE(4242), nullptr, &PlainDialog, 0), -1);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  // Text without a leading # and a number gives no id, so this fails as a missing template does;
  // 70000 below fails too, being past the 65535 that a 16-bit id can hold.
  EXPECT_EQ(CreateDialogParamW(nullptr, u"not-a-number", nullptr, &PlainDialog, 0), nullptr);
  EXPECT_EQ(CreateDialogParamW(nullptr, u"#70000", nullptr, &PlainDialog, 0), nullptr);
}

}  // namespace
