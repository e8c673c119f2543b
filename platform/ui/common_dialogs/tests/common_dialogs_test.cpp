// The common dialogs answered by responders: names typed into the file dialogs and checked
// against the flags, the file dialogs' list of the folder's entries, colours with the custom colours kept,
// fonts, folders, and the failures CommDlgExtendedError reports.
#include "platform/ui/common_dialogs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/com_runtime.h"
#include "platform/ui/combo_box.h"
#include "platform/ui/controls.h"
#include "platform/ui/list_view.h"
#include "platform/ui/resources.h"
#include "platform/ui/synthetic_input.h"
#include "platform/ui/testing/message_recorder.h"
#include "platform/ui/testing/ui_test_env.h"
#include "testing/special_files.h"
#include "testing/scoped_ui_language.h"

namespace {

namespace fs = std::filesystem;
using zelvo::ui::testing::PumpUntilIdle;
using zelvo::ui::testing::Recorder;

// A filter list is label and pattern pairs split by NULs, and the written last \0 plus the
// literal's own terminator make the double NUL that ends it. The dialog counts the pairs from 1,
// so 3 is the PNG filter.
constexpr char16_t kImageFilters[] =
    u"All Files (*.GIF; *.JPG; *.PNG)\0*.gif;*.jpg;*.png\0Image GIF (*.GIF)\0*.gif\0Image PNG "
    u"(*.PNG)\0*.png\0";
// Index 1 stands for *.htm and index 2 for *.txt; the save cases rely on this order when they
// expect "nuevo" to become nuevo.htm or nuevo.txt.
constexpr char16_t kSaveFilters[] = u"Documento HTML\0*.htm\0Documento TXT\0*.txt\0";

// Gives a test its own folder holding sub, foto.png and informe.htm, plus the fields its
// responders fill in while a modal call runs. Tests read those fields after the call has returned.
class CommonDialogsTest : public ::testing::Test {
 protected:
  // The process id in the name keeps test processes that run side by side out of each other's
  // folder. Creating "sub" creates the parent on the way.
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("zelvo-cdlg-" + std::to_string(getpid()));
    fs::create_directories(folder_ / "sub");
    std::ofstream(folder_ / "foto.png") << "x";
    std::ofstream(folder_ / "informe.htm") << "x";
  }
  // Responders capture the fixture and locals of the test by reference, so none may stay
  // registered for the next test.
  void TearDown() override {
    ClearModalResponders();
    fs::remove_all(folder_);
  }

  // Types each text in turn into the name edit and presses OK; message boxes on the way are
  // answered with box_answer and counted.
  void TypeNames(int dialog_id, std::vector<std::u16string> names, int box_answer = IDOK) {
    // The names are captured by value because TypeNames returns before the dialog exists; the
    // lambda runs later, inside GetOpenFileNameW or GetSaveFileNameW. The folder and the name are
    // read first, so they are what the dialog started with.
    RespondToDialog(dialog_id, [this, names, box_answer](HWND dialog) {
      shown_folder_ = GetText(dialog, kFileFolderText);
      shown_name_ = GetText(dialog, kFileNameEdit);
      for (const std::u16string& name : names) {
        SetDlgItemTextW(dialog, kFileNameEdit, name.c_str());
        // Sent, not posted: a refusal's message box is opened and answered inside this call, so
        // the next name is typed into a dialog that is ready again. Only the last name of a list
        // should end the dialog.
        SendMessageW(dialog, WM_COMMAND, IDOK, 0);
      }
      // Still visible means that the last name did not end the dialog, so Cancel lets the modal
      // call return FALSE. This is how {"nada.png"} with OFN_FILEMUSTEXIST comes out as a refusal.
      if (IsWindowVisible(dialog)) SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    // The question is answered while the OK above is still being handled. With IDNO the save
    // dialog stays open and is then cancelled, which gives FALSE and one counted box.
    RespondToCaption(u"Confirm Save As", [this, box_answer](HWND box) {
      ++boxes_;
      EndDialog(box, box_answer);
    });
  }
  static std::u16string GetText(HWND dialog, int id) {
    // Zeroed, so the result is an empty string when nothing is written; texts beyond 511
    // characters would be cut.
    WCHAR text[512] = {};
    GetDlgItemTextW(dialog, id, text, 512);
    return text;
  }
  std::u16string In(const std::string& name) const { return (folder_ / name).u16string(); }

  fs::path folder_;
  std::u16string shown_folder_, shown_name_;
  int boxes_ = 0;
};

// Fills in the fields these tests share. The structure keeps the pointers it is given, so buffer,
// filters and folder must outlive the dialog call. The buffer is input as well as output: what it
// holds on entry is the name first shown. The size counts characters, not bytes.
OPENFILENAMEW MakeOfn(WCHAR* buffer, DWORD size, LPCWSTR filters, DWORD flags, LPCWSTR folder) {
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.lpstrFilter = filters;
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = buffer;
  ofn.nMaxFile = size;
  ofn.lpstrInitialDir = folder;
  ofn.Flags = flags;
  return ofn;
}

TEST_F(CommonDialogsTest, OpenChecksTheNameAgainstTheFlags) {
  constexpr DWORD kMustExist = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_ENABLESIZING;
  struct Case {
    const char* name;
    std::vector<std::u16string> typed;
    DWORD flags;
    BOOL result;
    std::string chosen;  // below the folder
  };
  const Case kCases[] = {
      {"existing file", {u"foto.png"}, kMustExist, TRUE, "foto.png"},
      {"missing file refused, then an existing one",
       {u"nada.png", u"foto.png"},
       kMustExist,
       TRUE,
       "foto.png"},
      {"missing file refused until cancelled", {u"nada.png"}, kMustExist, FALSE, ""},
      {"missing file allowed without the flag", {u"nada.png"}, OFN_HIDEREADONLY, TRUE, "nada.png"},
      {"a folder opens it, a name there follows",
       {u"sub", u"nuevo.gif"},
       OFN_HIDEREADONLY,
       TRUE,
       "sub/nuevo.gif"},
      {"a missing folder refused", {u"falta/foto.png"}, OFN_PATHMUSTEXIST, FALSE, ""},
      {"an absolute path", {In("informe.htm")}, kMustExist, TRUE, "informe.htm"},
  };
  // The two responders are registered anew for each case, since the previous round cleared them,
  // and the buffer starts empty so that no earlier path can satisfy a check.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    int message_boxes = 0;
    WCHAR buffer[MAX_PATH] = {};
    std::u16string folder = folder_.u16string();
    OPENFILENAMEW ofn = MakeOfn(buffer, MAX_PATH, kImageFilters, c.flags, folder.c_str());
    // The refusals' boxes carry the dialog's caption: the dialog's own responder is the newer.
    RespondToCaption(u"Open", [&](HWND box) {
      ++message_boxes;
      EndDialog(box, IDOK);
    });
    TypeNames(kOpenFileDialogId, c.typed);
    EXPECT_EQ(GetOpenFileNameW(&ofn), c.result);
    // Zero is expected for the FALSE cases too: a user who cancels is not a failure, and this code
    // is what lets a caller tell the two apart.
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    ClearModalResponders();
    // Read before the first name was typed, so this is the initial folder even in the case that
    // moves on to sub.
    EXPECT_EQ(shown_folder_, folder);
    if (!c.result) continue;
    std::u16string expected = (folder_ / c.chosen).u16string();
    EXPECT_EQ(std::u16string(buffer), expected);
    // nFileOffset is the index in the buffer where the last component starts: for a path ending in
    // sub/nuevo.gif it leads to "nuevo.gif", not to "sub".
    EXPECT_EQ(std::u16string(buffer + ofn.nFileOffset), (folder_ / c.chosen).filename().u16string());
    // nFileExtension leads to the character after the dot, while extension() includes the dot;
    // hence substr(1), which turns ".png" into "png".
    EXPECT_EQ(std::u16string(buffer + ofn.nFileExtension),
              (folder_ / c.chosen).extension().u16string().substr(1));
    // Every typed name but the last costs one refusal box, except a folder, which opens silently.
    // {"nada.png", "foto.png"} gives 2 - 1 - 0 = 1 box and {"sub", "nuevo.gif"} gives 2 - 1 - 1 =
    // 0.
    EXPECT_EQ(message_boxes, static_cast<int>(c.typed.size()) - 1 - (c.chosen.rfind("sub/", 0) == 0 ? 1 : 0));
  }
}

TEST_F(CommonDialogsTest, SaveAddsTheExtensionAndAsksBeforeReplacing) {
  constexpr DWORD kSave = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_ENABLESIZING;
  struct Case {
    const char* name;
    std::u16string typed;
    DWORD filter;
    int box_answer;
    BOOL result;
    std::string chosen;
    int boxes;
  };
  // The default extension stays "htm" in all the cases, so the second one proves that the chosen
  // filter's extension goes before lpstrDefExt. In the last two, "informe" exists only as
  // informe.htm, so the question has to come after the extension is added.
  const Case kCases[] = {
      {"new name takes the filter's extension", u"nuevo", 1, IDYES, TRUE, "nuevo.htm", 0},
      {"second filter gives its own", u"nuevo", 2, IDYES, TRUE, "nuevo.txt", 0},
      {"a name with an extension keeps it", u"nuevo.html", 1, IDYES, TRUE, "nuevo.html", 0},
      {"existing file replaced after Yes", u"informe", 1, IDYES, TRUE, "informe.htm", 1},
      {"existing file kept after No", u"informe", 1, IDNO, FALSE, "", 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    boxes_ = 0;
    // The buffer's text is the proposed name; the accented letter checks that it reaches the edit
    // unchanged.
    WCHAR buffer[MAX_PATH] = u"Auditor\u00eda de x.txt";
    std::u16string folder = folder_.u16string();
    OPENFILENAMEW ofn = MakeOfn(buffer, MAX_PATH, kSaveFilters, kSave, folder.c_str());
    ofn.nFilterIndex = c.filter;
    ofn.lpstrDefExt = u"htm";
    TypeNames(kSaveFileDialogId, {c.typed}, c.box_answer);
    EXPECT_EQ(GetSaveFileNameW(&ofn), c.result);
    ClearModalResponders();
    EXPECT_EQ(shown_name_, u"Auditor\u00eda de x.txt");
    EXPECT_EQ(boxes_, c.boxes);
    if (c.result) {
      EXPECT_EQ(std::u16string(buffer), (folder_ / c.chosen).u16string());
      EXPECT_EQ(ofn.nFilterIndex, c.filter);
    }
  }
}

TEST_F(CommonDialogsTest, FailuresAreReported) {
  // A buffer too small for the path: its needed size in the first character.
  WCHAR small[8] = {};
  std::u16string folder = folder_.u16string();
  // The buffer is said to hold 8 characters, fewer than the folder's path alone needs, so the
  // accepted name cannot be delivered.
  OPENFILENAMEW ofn = MakeOfn(small, 8, kImageFilters, OFN_FILEMUSTEXIST, folder.c_str());
  TypeNames(kOpenFileDialogId, {u"foto.png"});
  EXPECT_FALSE(GetOpenFileNameW(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), FNERR_BUFFERTOOSMALL);
  // The size counts the terminating NUL, hence the + 1; a caller can allocate that many characters
  // and ask again.
  EXPECT_EQ(static_cast<size_t>(small[0]), In("foto.png").size() + 1);

  // A copy, so that ofn keeps its right size for the Cancel run below.
  OPENFILENAMEW wrong = ofn;
  wrong.lStructSize = 12;
  EXPECT_FALSE(GetOpenFileNameW(&wrong));
  EXPECT_EQ(CommDlgExtendedError(), CDERR_STRUCTSIZE);

  // Cancel clears the code.
  RespondToDialog(kOpenFileDialogId, [](HWND dialog) { SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0); });
  EXPECT_FALSE(GetOpenFileNameW(&ofn));
  // The call before this one left CDERR_STRUCTSIZE behind, so a zero here shows that Cancel really
  // resets the code instead of leaving it alone.
  EXPECT_EQ(CommDlgExtendedError(), 0u);
}

// An ordinary open of a FIFO for reading waits until someone opens it for writing, and nobody does
// here. Checking that the file exists therefore has to go through its record, as stat does, or the
// test hangs.
TEST_F(CommonDialogsTest, APipeIsChosenWithoutOpeningIt) {
  ASSERT_TRUE(zelvo::testing::MakeFifo((folder_ / "tubo").string()));
  WCHAR buffer[MAX_PATH] = {};
  std::u16string folder = folder_.u16string();
  OPENFILENAMEW ofn =
      MakeOfn(buffer, MAX_PATH, nullptr, OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST, folder.c_str());
  TypeNames(kOpenFileDialogId, {u"tubo"});
  EXPECT_TRUE(GetOpenFileNameW(&ofn));  // returns at all: nothing waited for a writer
  EXPECT_EQ(std::u16string(buffer), In("tubo"));
}

TEST_F(CommonDialogsTest, ReadOnlyBoxShownUnlessHidden) {
  // The two rounds differ only in OFN_HIDEREADONLY. There is no initial folder, so the name typed
  // is an absolute path.
  for (DWORD flags : {DWORD{0}, OFN_HIDEREADONLY}) {
    bool has_box = false;
    WCHAR buffer[MAX_PATH] = {};
    OPENFILENAMEW ofn = MakeOfn(buffer, MAX_PATH, kImageFilters, flags, nullptr);
    RespondToDialog(kOpenFileDialogId, [&](HWND dialog) {
      has_box = GetDlgItem(dialog, kFileReadOnlyCheck) != nullptr;
      EXPECT_EQ(GetText(dialog, kFileNameEdit), u"");
      if (has_box) CheckDlgButton(dialog, kFileReadOnlyCheck, BST_CHECKED);
      SetDlgItemTextW(dialog, kFileNameEdit, In("foto.png").c_str());
      SendMessageW(dialog, WM_COMMAND, IDOK, 0);
    });
    ASSERT_TRUE(GetOpenFileNameW(&ofn));
    EXPECT_EQ(has_box, flags == 0);
    // OFN_READONLY comes back as the state of the box: set in the round that ticked it, clear in
    // the round where there was no box to tick.
    EXPECT_EQ((ofn.Flags & OFN_READONLY) != 0, flags == 0);
  }
}

TEST_F(CommonDialogsTest, ColourWithCaptionPositionAndCustomColours) {
  Recorder recorder;
  HWND owner = recorder.CreateTop(600, 400);
  PumpUntilIdle();
  CHOOSECOLORW cc{};
  cc.lStructSize = sizeof cc;
  cc.hwndOwner = owner;
  cc.rgbResult = RGB(255, 255, 255);
  // CC_RGBINIT makes rgbResult the starting colour, which is why the red edit shows 255;
  // CC_POSITION makes ptPosition count. lpCustColors stays null, so the custom colours go to the
  // list that ProcessCustomColors returns.
  cc.Flags = CC_RGBINIT | CC_FULLOPEN | CC_POSITION;
  cc.lpszCaption = u"Choose a Foreground Color";
  cc.ptPosition = {130, 90};
  RECT place{};
  std::u16string red;
  // Matched by caption, so the responder runs only if lpszCaption really replaced the default
  // title. The position and the starting red are read before anything is changed.
  RespondToCaption(u"Choose a Foreground Color", [&](HWND dialog) {
    GetWindowRect(dialog, &place);
    red = GetText(dialog, kColorRedEdit);
    SaveWindowScreenPng(dialog, (UiTestOutputDir() + "/choose_color.png").c_str());
    // 18, 52 and 86 are 12, 34 and 56 in hexadecimal, so this colour is the "#123456" that the
    // second dialog shows for its custom colour.
    SetDlgItemInt(dialog, kColorRedEdit, 18, FALSE);
    SetDlgItemInt(dialog, kColorGreenEdit, 52, FALSE);
    SetDlgItemInt(dialog, kColorBlueEdit, 86, FALSE);
    // The custom colour is taken from the three edits, so they must be filled in first. It lands
    // in slot 0, as the last check of the test shows.
    SendMessageW(dialog, WM_COMMAND, kColorAddCustom, 0);
    SendMessageW(dialog, WM_COMMAND, IDOK, 0);
  });
  ASSERT_TRUE(ChooseColorW(&cc));
  EXPECT_EQ(red, u"255");
  EXPECT_EQ(place.left, 130);
  EXPECT_EQ(place.top, 90);
  EXPECT_EQ(cc.rgbResult, RGB(18, 52, 86));

  // The custom colour outlives the dialog: the next one offers it, and Cancel keeps rgbResult.
  ClearModalResponders();
  CHOOSECOLORW again{};
  again.lStructSize = sizeof again;
  again.rgbResult = RGB(1, 2, 3);
  std::u16string custom, caption;
  RespondToDialog(kChooseColorDialogId, [&](HWND dialog) {
    // 720 is the control of the first custom colour: its text gives the colour, and sending its id
    // as a command picks it.
    custom = GetText(dialog, 720);
    // The string is first made large enough to serve as the buffer and then shrunk to the length
    // returned, so no trailing NULs spoil the comparison.
    caption.resize(64);
    caption.resize(static_cast<size_t>(GetWindowTextW(dialog, caption.data(), 64)));
    SendMessageW(dialog, WM_COMMAND, 720, 0);  // the custom colour becomes the current one
    EXPECT_EQ(GetText(dialog, kColorBlueEdit), u"86");
    SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
  });
  EXPECT_FALSE(ChooseColorW(&again));
  EXPECT_EQ(custom, u"#123456");
  EXPECT_EQ(caption, u"Color");
  // The dialog's current colour had already changed to the custom one, so this shows that the
  // result is written on OK and not while the user is choosing.
  EXPECT_EQ(again.rgbResult, RGB(1, 2, 3));
  EXPECT_EQ(ProcessCustomColors()[0], RGB(18, 52, 86));
}

TEST_F(CommonDialogsTest, ColourRefusesAPartOutOfRange) {
  CHOOSECOLORW cc{};
  cc.lStructSize = sizeof cc;
  int boxes = 0;
  // The refusal's box has the same caption as the dialog. The responder for the dialog id is
  // registered after this one, so it gets the dialog and this one is left with the box.
  RespondToCaption(u"Color", [&](HWND box) {
    ++boxes;
    EndDialog(box, IDOK);
  });
  RespondToDialog(kChooseColorDialogId, [](HWND dialog) {
    // A part goes from 0 to 255. 300 is refused with one box and leaves the dialog open, so the 30
    // typed next can be accepted by the second OK.
    SetDlgItemTextW(dialog, kColorGreenEdit, u"300");
    SendMessageW(dialog, WM_COMMAND, IDOK, 0);
    SetDlgItemTextW(dialog, kColorGreenEdit, u"30");
    SendMessageW(dialog, WM_COMMAND, IDOK, 0);
  });
  ASSERT_TRUE(ChooseColorW(&cc));
  EXPECT_EQ(boxes, 1);
  // Red and blue were never typed and stay at the zero of the cleared structure.
  EXPECT_EQ(cc.rgbResult, RGB(0, 30, 0));
}

TEST_F(CommonDialogsTest, FontStartsFromTheGivenOneAndGivesTheChoice) {
  LOGFONTW font{};
  // A negative height is the character height in pixels; at 96 pixels an inch, 16 * 72 / 96 = 12
  // points, the size the edit must show.
  font.lfHeight = -16;  // 12 points
  font.lfWeight = 700;
  // The face name has 16 characters; the 17th copied is its terminator.
  std::char_traits<char16_t>::copy(font.lfFaceName, u"Liberation Serif", 17);
  CHOOSEFONTW cf{};
  cf.lStructSize = sizeof cf;
  // The same LOGFONTW is read for the starting choice and written with the result, so the starting
  // values are captured in the responder before they are overwritten.
  cf.lpLogFont = &font;
  cf.Flags = CF_SCREENFONTS | CF_INITTOLOGFONTSTRUCT | CF_EFFECTS;
  std::u16string face, size;
  bool bold = false;
  RespondToDialog(kChooseFontDialogId, [&](HWND dialog) {
    WCHAR text[64] = {};
    LRESULT index = SendDlgItemMessageW(dialog, kFontFaceCombo, CB_GETCURSEL, 0, 0);
    // CB_GETLBTEXT takes no buffer size, so the buffer must be large enough by itself; 64 leaves
    // room beyond the 32 characters of lfFaceName.
    SendDlgItemMessageW(dialog, kFontFaceCombo, CB_GETLBTEXT, static_cast<WPARAM>(index),
                        reinterpret_cast<LPARAM>(text));
    face = text;
    size = GetText(dialog, kFontSizeEdit);
    bold = IsDlgButtonChecked(dialog, kFontBoldCheck) == BST_CHECKED;
    SaveWindowScreenPng(dialog, (UiTestOutputDir() + "/choose_font.png").c_str());
    // Starting after -1 searches from the first entry, and the exact form keeps longer names that
    // merely begin with "Liberation Sans" from matching.
    LRESULT sans = SendDlgItemMessageW(dialog, kFontFaceCombo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                       reinterpret_cast<LPARAM>(u"Liberation Sans"));
    SendDlgItemMessageW(dialog, kFontFaceCombo, CB_SETCURSEL, static_cast<WPARAM>(sans), 0);
    SetDlgItemInt(dialog, kFontSizeEdit, 9, FALSE);
    CheckDlgButton(dialog, kFontBoldCheck, BST_UNCHECKED);
    CheckDlgButton(dialog, kFontUnderlineCheck, BST_CHECKED);
    SendMessageW(dialog, WM_COMMAND, IDOK, 0);
  });
  ASSERT_TRUE(ChooseFontW(&cf));
  EXPECT_EQ(face, u"Liberation Serif");
  EXPECT_EQ(size, u"12");
  EXPECT_TRUE(bold);
  EXPECT_EQ(std::u16string(font.lfFaceName), u"Liberation Sans");
  // iPointSize is in tenths of a point, so 9 points give 90. The height goes the other way round
  // from the start: 9 * 96 / 72 = 12 pixels, stored as -12.
  EXPECT_EQ(cf.iPointSize, 90);
  EXPECT_EQ(font.lfHeight, -12);
  EXPECT_EQ(font.lfWeight, 400);
  EXPECT_EQ(font.lfUnderline, 1);
}

TEST_F(CommonDialogsTest, FolderChooserTakesFoldersAndWithTheFlagFiles) {
  struct Case {
    const char* name;
    UINT flags;
    std::u16string typed;
    bool chosen;
    std::u16string display;
  };
  // The typed paths are absolute except in the last case, which names a folder that exists below
  // the test's own and is refused for being relative.
  const Case kCases[] = {
      {"a folder", BIF_NEWDIALOGSTYLE, In("sub/"), true, u"sub"},
      {"a file refused", BIF_NEWDIALOGSTYLE, In("foto.png"), false, u""},
      {"a file with the flag", BIF_NEWDIALOGSTYLE | BIF_BROWSEINCLUDEFILES, In("foto.png"), true,
       u"foto.png"},
      {"a missing folder refused", BIF_NEWDIALOGSTYLE, In("nada"), false, u""},
      {"a relative path refused", BIF_NEWDIALOGSTYLE, u"sub", false, u""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    WCHAR display[MAX_PATH] = {};
    BROWSEINFOW info{};
    info.pszDisplayName = display;
    info.lpszTitle = u"Carpeta de destino";
    info.ulFlags = c.flags;
    int boxes = 0;
    // The chooser and its refusal box share a caption, so one responder gets both and tells them
    // apart by the path edit. It is entered a second time, for the box, while the first call is
    // still inside its OK.
    RespondToCaption(u"Browse For Folder", [&](HWND dialog) {
      if (GetDlgItem(dialog, kFolderPathEdit) == nullptr) {  // the refusal's message box
        ++boxes;
        EndDialog(dialog, IDOK);
        return;
      }
      SetDlgItemTextW(dialog, kFolderPathEdit, c.typed.c_str());
      SendMessageW(dialog, WM_COMMAND, IDOK, 0);
      if (IsWindowVisible(dialog)) SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    PIDLIST_ABSOLUTE item = SHBrowseForFolderW(&info);
    ClearModalResponders();
    EXPECT_EQ(item != nullptr, c.chosen);
    // A refused path gives exactly one box; the Cancel that follows adds none.
    EXPECT_EQ(boxes, c.chosen ? 0 : 1);
    if (!item) continue;
    WCHAR path[MAX_PATH];
    ASSERT_TRUE(SHGetPathFromIDListW(item, path));
    std::u16string expected = c.typed;
    // The chooser drops a trailing slash: ".../sub/" comes back as ".../sub", with "sub" as the
    // display name.
    if (expected.back() == u'/') expected.pop_back();
    EXPECT_EQ(std::u16string(path), expected);
    EXPECT_EQ(std::u16string(display), c.display);
    // The caller owns the returned item list and frees it with the COM allocator.
    CoTaskMemFree(item);
  }
}

// ---------------------------------------------------------------------------------------------
// The list of the folder's entries.

constexpr char16_t kListFilters[] =
    u"Images\0*.gif;*.jpg;*.png\0PNG\0*.png\0Everything\0*.*\0Text\0 *.TXT ; leeme\0";

// The texts of the list's rows, top to bottom.
std::vector<std::u16string> Rows(HWND list) {
  std::vector<std::u16string> rows;
  for (int i = 0; i < ListView_GetItemCount(list); ++i) {
    WCHAR text[260] = {};
    ListView_GetItemText(list, i, 0, text, 260);
    rows.push_back(text);
  }
  return rows;
}

// Returns the row whose text is name, or -1 when there is none; the search starts after -1, that
// is, at the first row.
int RowOf(HWND list, const std::u16string& name) {
  LVFINDINFOW find{};
  find.flags = LVFI_STRING;
  find.psz = name.c_str();
  return static_cast<int>(
      SendMessageW(list, LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)));
}

// The state and its mask are the same two bits. Focus is set along with the selection so that a
// key pressed in the list acts on this row.
void SelectRow(HWND list, int row) {
  ListView_SetItemState(list, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

// Schedules a double click on a row, measured from the first row (rows are of one height), so
// that a row the list will only have once an earlier click is handled can be named now.
void DoubleClickRow(HWND list, int row) {
  RECT rect{};
  // LVM_GETITEMRECT reads the wanted part from rect.left before it overwrites the rectangle;
  // LVIR_LABEL asks for the text, where a click counts as one on the item.
  rect.left = LVIR_LABEL;
  SendMessageW(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&rect));
  int height = rect.bottom - rect.top;
  // Aims at the middle of the row: with a first row at 0 and a height of 20, row 2 gives 0 + 40 +
  // 10 = 50. Row 0 must exist when this is called, row itself need not.
  SyntheticDoubleClick(list, rect.left + 5, rect.top + row * height + height / 2);
}

// Input that leaves the dialog open fails the case instead of waiting forever.
void CancelLater(HWND dialog) {
  // The timer belongs to the dialog and goes away with it, so a dialog that ends in time never
  // sees the ten seconds run out. The lambda captures nothing because it has to convert to a plain
  // callback.
  SetTimer(dialog, 1, 10000, [](HWND window, UINT, UINT_PTR, DWORD) {
    ADD_FAILURE() << "the dialog was still open";
    SendMessageW(window, WM_COMMAND, IDCANCEL, 0);
  });
}

// CB_SETCURSEL tells the parent nothing, so the notification a user's choice would cause is sent
// by hand. Both are sent, so the list is filled again by the time this returns. index counts from
// 0, unlike nFilterIndex.
void ChooseFilter(HWND dialog, int index) {
  HWND types = GetDlgItem(dialog, kFileTypeCombo);
  SendMessageW(types, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(kFileTypeCombo, CBN_SELCHANGE),
               reinterpret_cast<LPARAM>(types));
}

void Touch(const fs::path& path) {
  std::ofstream(path) << "";
}

// What is left of a run once its buffer is gone. After a Cancel, path is normally empty because
// the buffer starts that way.
struct Opened {
  BOOL result;
  std::u16string path;  // what the dialog wrote
  DWORD filter_index;
};

// Runs the open dialog in folder, answered by respond (which ends it or schedules input that
// does); the dialog's responders are forgotten afterwards.
Opened RunOpen(const fs::path& folder, LPCWSTR filters, DWORD flags, const ModalResponder& respond,
               DWORD filter_index = 1) {
  WCHAR buffer[MAX_PATH] = {};
  std::u16string start = folder.u16string();
  OPENFILENAMEW ofn = MakeOfn(buffer, MAX_PATH, filters, flags, start.c_str());
  ofn.nFilterIndex = filter_index;
  RespondToDialog(kOpenFileDialogId, respond);
  // Blocks until the dialog ends. Input that respond only scheduled is handled in here, after
  // respond has returned.
  BOOL result = GetOpenFileNameW(&ofn);
  // respond usually captures the caller's locals by reference, so it must not stay registered.
  ClearModalResponders();
  return {result, buffer, ofn.nFilterIndex};
}

// The rows the open dialog lists first in folder, every file shown.
std::vector<std::u16string> RowsIn(const fs::path& folder) {
  std::vector<std::u16string> rows;
  RunOpen(folder, nullptr, OFN_HIDEREADONLY, [&](HWND dialog) {
    rows = Rows(GetDlgItem(dialog, kFileList));
    SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
  });
  return rows;
}

TEST_F(CommonDialogsTest, TheListShowsFoldersFirstThenTheFilesOfTheFilter) {
  for (const char* name : {"Beta", "alfa", ".oculta"}) fs::create_directories(folder_ / name);
  for (const char* name :
       {"Imagen.GIF", "b.JPG", "zeta.Png", ".oculto.png", "notas.txt", "LEEME", "x.gif.bak"})
    Touch(folder_ / name);
  fs::create_directory_symlink(folder_ / "alfa", folder_ / "enlace");
  fs::create_symlink(folder_ / "nada", folder_ / "roto.png");  // leads nowhere: a file
  // Case-blind order puts "alfa" before "Beta", although "B" has the lower code. "enlace" is here
  // because its target is a folder; the two names with a leading dot are not.
  const std::vector<std::u16string> kFolders = {u"..", u"alfa", u"Beta", u"enlace", u"sub"};
  struct Case {
    const char* name;
    int filter;  // 0-based, as the combo counts
    std::vector<std::u16string> files;
  };
  // In the last filter " *.TXT " and " leeme" are trimmed and folded to "*.txt" and "leeme", which
  // take notas.txt and LEEME. x.gif.bak appears under *.* alone, since a pattern has to cover the
  // whole name.
  const Case kCases[] = {
      {"several patterns, any case", 0, {u"b.JPG", u"foto.png", u"Imagen.GIF", u"roto.png", u"zeta.Png"}},
      {"one pattern", 1, {u"foto.png", u"roto.png", u"zeta.Png"}},
      {"*.* takes names without a dot too",
       2,
       {u"b.JPG", u"foto.png", u"Imagen.GIF", u"informe.htm", u"LEEME", u"notas.txt", u"roto.png",
        u"x.gif.bak", u"zeta.Png"}},
      {"blanks around patterns, a name without wildcards", 3, {u"LEEME", u"notas.txt"}},
  };
  std::vector<std::vector<std::u16string>> shown;
  std::u16string after_file, after_folder;
  Opened opened = RunOpen(folder_, kListFilters, OFN_HIDEREADONLY, [&](HWND dialog) {
    HWND list = GetDlgItem(dialog, kFileList);
    SaveWindowScreenPng(dialog, (UiTestOutputDir() + "/open_file.png").c_str());
    for (const Case& c : kCases) {
      ChooseFilter(dialog, c.filter);
      shown.push_back(Rows(list));
    }
    // The last case's filter is still on, and its rows include notas.txt. The file is selected
    // before the folder, so that the edit holds a name which the folder's selection could wrongly
    // replace.
    SelectRow(list, RowOf(list, u"notas.txt"));
    after_file = GetText(dialog, kFileNameEdit);
    SelectRow(list, RowOf(list, u"Beta"));
    after_folder = GetText(dialog, kFileNameEdit);
    SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
  });
  EXPECT_FALSE(opened.result);
  // Stops here on a mismatch, because the loop below indexes kCases with the positions of shown.
  ASSERT_EQ(shown.size(), std::size(kCases));
  for (size_t i = 0; i < shown.size(); ++i) {
    SCOPED_TRACE(kCases[i].name);
    std::vector<std::u16string> expected = kFolders;
    expected.insert(expected.end(), kCases[i].files.begin(), kCases[i].files.end());
    EXPECT_EQ(shown[i], expected);
  }
  EXPECT_EQ(after_file, u"notas.txt") << "a file selected gives its name";
  EXPECT_EQ(after_folder, u"notas.txt") << "a folder selected leaves the name";
}

TEST_F(CommonDialogsTest, TheRootHasNoParentRowAndNoFilterListsEveryFile) {
  std::vector<std::u16string> root = RowsIn("/");
  ASSERT_FALSE(root.empty());
  EXPECT_NE(root.front(), u"..");
  EXPECT_EQ(RowsIn(folder_), (std::vector<std::u16string>{u"..", u"sub", u"foto.png", u"informe.htm"}));
}

TEST_F(CommonDialogsTest, DoubleClicksAndEnterOpenFoldersAndTakeFiles) {
  Touch(folder_ / "sub" / "dentro.png");
  // The PNG filter hides this one; if it were listed, the row numbers in the scripts would still
  // be right but the list would not be the one described below.
  Touch(folder_ / "sub" / "nota.txt");
  struct Case {
    const char* name;
    std::string start;  // below the folder
    std::function<void(HWND list)> script;
    std::string chosen;
  };
  // With the PNG filter the folder lists "..", "sub", "foto.png"; sub lists "..", "dentro.png".
  const Case kCases[] = {
      {"double-click a folder, then a file there", "",
       [](HWND list) {
         // Both clicks are scheduled before either is handled. The first opens sub, so the second,
         // at the same height, falls on the row 1 of sub's list.
         DoubleClickRow(list, 1);  // sub
         DoubleClickRow(list, 1);  // dentro.png, in sub's list
       },
       "sub/dentro.png"},
      {"Enter on \"..\" goes up, a double-click there takes the file", "sub",
       [](HWND list) {
         SetFocus(list);
         SelectRow(list, 0);
         // The key goes to the window with the focus, so the list must be given it first. Going up
         // brings back the parent's rows, where foto.png is row 2.
         SyntheticKeyPress(VK_RETURN);
         DoubleClickRow(list, 2);  // foto.png
       },
       "foto.png"},
      {"the name field has the keyboard first: a typed name and Enter take it", "",
       [](HWND list) {
         EXPECT_EQ(GetFocus(), GetDlgItem(GetParent(list), kFileNameEdit));
         // The "\r" is the Enter that presses the default button. The name holds a slash, so it is
         // resolved below the folder shown.
         SyntheticType(u"sub/dentro.png\r");
       },
       "sub/dentro.png"},
      {"double-clicking \"..\" goes up", "sub",
       [](HWND list) {
         DoubleClickRow(list, 0);
         DoubleClickRow(list, 2);  // foto.png
       },
       "foto.png"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    constexpr DWORD kPng = 3;
    // For the cases with an empty start, folder_ / "" ends in a slash, so the dialog is also
    // started from a folder written that way.
    Opened opened = RunOpen(
        folder_ / c.start, kImageFilters, OFN_HIDEREADONLY | OFN_FILEMUSTEXIST,
        [&](HWND dialog) {
          c.script(GetDlgItem(dialog, kFileList));
          CancelLater(dialog);
        },
        kPng);
    ASSERT_TRUE(opened.result);
    EXPECT_EQ(opened.path, In(c.chosen));
    EXPECT_EQ(opened.filter_index, kPng);
  }
}

TEST_F(CommonDialogsTest, SaveOverAFileChosenFromTheListAsksFirst) {
  Touch(folder_ / "LEEME");
  constexpr DWORD kSave = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST;
  struct Case {
    const char* name;
    std::u16string entry;
    bool double_click;
    int answer;
    BOOL result;
    std::string chosen;
  };
  // The last case would become LEEME.htm if the default extension were added, and no box would
  // appear for that name; a file that exists as listed keeps its name and is asked about.
  const Case kCases[] = {
      {"selected, OK, Yes", u"informe.htm", false, IDYES, TRUE, "informe.htm"},
      {"selected, OK, No keeps the dialog", u"informe.htm", false, IDNO, FALSE, ""},
      {"double-clicked, Yes", u"informe.htm", true, IDYES, TRUE, "informe.htm"},
      {"a name without an extension is taken as listed", u"LEEME", false, IDYES, TRUE, "LEEME"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    boxes_ = 0;
    WCHAR buffer[MAX_PATH] = {};
    std::u16string folder = folder_.u16string();
    OPENFILENAMEW ofn = MakeOfn(buffer, MAX_PATH, nullptr, kSave, folder.c_str());
    ofn.lpstrDefExt = u"htm";
    RespondToCaption(u"Confirm Save As", [&](HWND box) {
      ++boxes_;
      EndDialog(box, c.answer);
    });
    RespondToDialog(kSaveFileDialogId, [&](HWND dialog) {
      HWND list = GetDlgItem(dialog, kFileList);
      int row = RowOf(list, c.entry);
      if (c.double_click) {
        DoubleClickRow(list, row);
        // The double click is only scheduled, so the responder has to return for the dialog to
        // handle it. The timer covers the case in which it does not end the dialog.
        CancelLater(dialog);
        return;
      }
      SelectRow(list, row);
      SendMessageW(dialog, WM_COMMAND, IDOK, 0);
      if (IsWindowVisible(dialog)) SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_EQ(GetSaveFileNameW(&ofn), c.result);
    ClearModalResponders();
    // One question in all the cases, No included: the Cancel that follows a No does not ask again.
    EXPECT_EQ(boxes_, 1);
    if (c.result) {
      EXPECT_EQ(std::u16string(buffer), In(c.chosen));
    }
  }
}

// Opens the FIFO for writing (which frees a reader waiting on it) if the test is still running
// after a few seconds, and tells whether it had to.
class FifoWatch {
 public:
  // The thread starts in the initializer list and uses the other members at once, so thread_ has
  // to stay the last one declared: members are built in that order.
  explicit FifoWatch(std::string fifo)
      : thread_([this, fifo] {
          std::unique_lock lock(mutex_);
          // Finish within five seconds ends the thread here, with stuck_ still false and the pipe
          // never touched.
          if (done_cv_.wait_for(lock, std::chrono::seconds(5), [this] { return done_; })) return;
          stuck_ = true;
          while (!done_) {
            // Released during the open so that Finish can take the mutex and set done_ meanwhile.
            lock.unlock();
            // With O_NONBLOCK, opening a FIFO for writing fails at once when nobody is reading, so
            // the watcher cannot get stuck itself. When a reader is waiting, the open succeeds and
            // frees it.
            int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) close(fd);
            lock.lock();
            // Tries again every 10 ms, since the reader may come to the pipe late or open it more
            // than once.
            done_cv_.wait_for(lock, std::chrono::milliseconds(10), [this] { return done_; });
          }
        }) {}
  // True when the watched code returned without the FIFO's help.
  bool Finish() {
    {
      // Set under the mutex so that the change cannot slip in between the thread's look at done_
      // and its going to sleep, which would lose the wake-up.
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    done_cv_.notify_all();
    // After the join nothing else writes stuck_, so it is read without the lock. Finish must be
    // called once: destroying a thread that was not joined ends the process.
    thread_.join();
    return !stuck_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  bool stuck_ = false;
  std::thread thread_;
};

TEST_F(CommonDialogsTest, APipeIsListedAndPickedWithoutOpeningIt) {
  std::string fifo = (folder_ / "tubo.png").string();
  ASSERT_TRUE(zelvo::testing::MakeFifo(fifo));
  // Created once the FIFO exists and before the dialog runs, so that listing and picking are both
  // watched. The checks up to Finish are EXPECTs, which do not leave the test early.
  FifoWatch watch(fifo);
  std::vector<std::u16string> rows;
  Opened opened = RunOpen(folder_, kImageFilters, OFN_FILEMUSTEXIST | OFN_HIDEREADONLY, [&](HWND dialog) {
    HWND list = GetDlgItem(dialog, kFileList);
    rows = Rows(list);
    DoubleClickRow(list, RowOf(list, u"tubo.png"));
    CancelLater(dialog);
  });
  EXPECT_TRUE(opened.result);
  EXPECT_TRUE(watch.Finish()) << "something waited on the pipe";
  EXPECT_EQ(rows, (std::vector<std::u16string>{u"..", u"sub", u"foto.png", u"tubo.png"}));
  EXPECT_EQ(opened.path, In("tubo.png"));
}

TEST_F(CommonDialogsTest, ALongFolderIsCutAndSaysSo) {
  fs::path many = folder_ / "muchos";
  fs::create_directory(many);
  // Fifty more than kMaxFolderEntries, so reading stops when the 10,001st entry turns up.
  constexpr int kFiles = 10050;
  for (int i = 0; i < kFiles; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%05d.txt", i);
    int fd = open((many / name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  std::vector<std::u16string> rows = RowsIn(many);
  // The ".." row, the 10,000 entries read and the note at the end.
  ASSERT_EQ(rows.size(), 1u + 10000u + 1u);
  EXPECT_EQ(rows.front(), u"..");
  EXPECT_EQ(rows.back(), u"(Only the first 10,000 entries of this folder are listed.)");
  // Leaves out ".." and the note. Which files were read depends on readdir's order, so their order
  // is checked and not their names; five digits with leading zeros make text order the same as
  // number order.
  EXPECT_TRUE(std::is_sorted(rows.begin() + 1, rows.end() - 1));
}

TEST_F(CommonDialogsTest, AFolderThatCannotBeReadListsANoteAndTheDialogGoesOn) {
  fs::path gone = folder_ / "sub";
  Touch(gone / "dentro.png");
  std::vector<std::u16string> before, after;
  Opened opened = RunOpen(gone, kImageFilters, OFN_HIDEREADONLY | OFN_FILEMUSTEXIST, [&](HWND dialog) {
    HWND list = GetDlgItem(dialog, kFileList);
    before = Rows(list);
    // Removes the folder while the dialog is showing it, so the next listing fails to open it.
    fs::remove_all(gone);
    ChooseFilter(dialog, 0);  // lists again
    after = Rows(list);
    // The listing puts ".." in before it tries to open the folder, so the row is there even after
    // the failure. Once it is opened, sub is gone from the parent's list and foto.png moves up to
    // row 1.
    DoubleClickRow(list, 0);  // ".." still leads up
    DoubleClickRow(list, 1);  // there: "..", "foto.png"
    CancelLater(dialog);
  });
  EXPECT_TRUE(opened.result);
  EXPECT_EQ(before, (std::vector<std::u16string>{u"..", u"dentro.png"}));
  EXPECT_EQ(after, (std::vector<std::u16string>{
                       u"..", u"(This folder cannot be read: No such file or directory.)"}));
  EXPECT_EQ(opened.path, In("foto.png"));
}

TEST_F(CommonDialogsTest, EachDialogSpeaksTheThreadsLanguage) {
  struct Case {
    const char* name;
    LANGID language;
    int dialog_id;
    std::function<void()> run;
    std::u16string caption;
    std::u16string ok;
    std::u16string cancel;
  };
  const std::u16string folder = folder_.u16string();
  WCHAR name[MAX_PATH] = {};
  // These lambdas only start a dialog; the responder cancels it, so the results do not matter.
  // They share one name buffer, which Cancel leaves without a path.
  auto open = [&] {
    OPENFILENAMEW ofn = MakeOfn(name, MAX_PATH, kImageFilters, 0, folder.c_str());
    GetOpenFileNameW(&ofn);
  };
  auto save = [&] {
    OPENFILENAMEW ofn = MakeOfn(name, MAX_PATH, kSaveFilters, 0, folder.c_str());
    GetSaveFileNameW(&ofn);
  };
  auto colour = [] {
    COLORREF custom[16] = {};
    CHOOSECOLORW cc{};
    cc.lStructSize = sizeof cc;
    cc.lpCustColors = custom;
    ChooseColorW(&cc);
  };
  auto font = [] {
    LOGFONTW chosen{};
    CHOOSEFONTW cf{};
    cf.lStructSize = sizeof cf;
    cf.lpLogFont = &chosen;
    ChooseFontW(&cf);
  };
  auto browse = [] {
    BROWSEINFOW info{};
    PIDLIST_ABSOLUTE item = SHBrowseForFolderW(&info);
    if (item) CoTaskMemFree(item);
  };
  const Case kCases[] = {
      {"open", 0x0C0A, kOpenFileDialogId, open, u"Abrir", u"&Abrir", u"Cancelar"},
      {"save", 0x0C0A, kSaveFileDialogId, save, u"Guardar como", u"&Guardar", u"Cancelar"},
      {"colour", 0x0C0A, kChooseColorDialogId, colour, u"Color", u"Aceptar", u"Cancelar"},
      {"font", 0x0C0A, kChooseFontDialogId, font, u"Fuente", u"Aceptar", u"Cancelar"},
      {"folder", 0x0C0A, kBrowseFolderDialogId, browse, u"Buscar carpeta", u"Aceptar", u"Cancelar"},
      {"open in English", 0x0409, kOpenFileDialogId, open, u"Open", u"&Open", u"Cancel"},
      {"font in English", 0, kChooseFontDialogId, font, u"Font", u"OK", u"Cancel"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // In force before c.run(), because the dialog's texts are chosen from the thread's language
    // while it is being opened.
    zelvo::testing::ScopedThreadLanguage language(c.language);
    std::u16string caption, ok, cancel;
    // Found by id, since the caption is one of the things that change with the language.
    RespondToDialog(c.dialog_id, [&](HWND dialog) {
      WCHAR text[64] = {};
      GetWindowTextW(dialog, text, 64);
      caption = text;
      // The button's text comes back with its "&" mnemonic mark, which is why the table has
      // "&Abrir" and not "Abrir".
      ok = GetText(dialog, IDOK);
      cancel = GetText(dialog, IDCANCEL);
      SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    c.run();
    ClearModalResponders();
    EXPECT_EQ(caption, c.caption);
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(cancel, c.cancel);
  }
}

TEST_F(CommonDialogsTest, TheRefusalsSpeakTheThreadsLanguageToo) {
  zelvo::testing::ScopedThreadLanguage language(0x0C0A);
  std::u16string said;
  // The refusal's box takes the dialog's translated caption. As in the other tests, the responder
  // for the dialog itself is registered afterwards so that it gets the dialog.
  RespondToCaption(u"Abrir", [&](HWND box) {
    // 0xFFFF is the id of the message box's text control.
    said = GetText(box, 0xFFFF);
    EndDialog(box, IDOK);
  });
  RespondToDialog(kOpenFileDialogId, [&](HWND dialog) {
    SetDlgItemTextW(dialog, kFileNameEdit, u"nada.png");
    SendMessageW(dialog, WM_COMMAND, IDOK, 0);
    if (IsWindowVisible(dialog)) SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
  });
  WCHAR name[MAX_PATH] = {};
  const std::u16string folder = folder_.u16string();
  OPENFILENAMEW ofn = MakeOfn(name, MAX_PATH, kImageFilters, OFN_FILEMUSTEXIST, folder.c_str());
  EXPECT_FALSE(GetOpenFileNameW(&ofn));
  // Looks for the sentence inside the text, so that whatever else the box says does not matter.
  EXPECT_NE(said.find(u"No se encuentra el archivo."), std::u16string::npos);
}

TEST(ItemListTest, PathsRoundTripAndLongOnesAreRefused) {
  WCHAR path[MAX_PATH];
  EXPECT_FALSE(SHGetPathFromIDListW(nullptr, path));
  EXPECT_EQ(ILCreateFromPathW(u""), nullptr);
  PIDLIST_ABSOLUTE item = ILCreateFromPathW(u"/tmp/a\u00f1o");
  ASSERT_TRUE(SHGetPathFromIDListW(item, path));
  EXPECT_EQ(std::u16string(path), u"/tmp/a\u00f1o");
  ILFree(item);
  // One slash and MAX_PATH letters are already a character more than the buffer holds, even before
  // the terminator.
  std::u16string long_path = u"/" + std::u16string(MAX_PATH, u'x');
  item = ILCreateFromPathW(long_path.c_str());
  EXPECT_FALSE(SHGetPathFromIDListW(item, path));
  // path still held "/tmp/año" from the call above, so this shows that a refusal empties the
  // buffer instead of leaving an old path in it.
  EXPECT_EQ(path[0], u'\0');
  ILFree(item);
}

}  // namespace
