// The common dialogs as dialogs of our own over the layer's templates (see common_dialogs.h).
#include "platform/ui/common_dialogs.h"

#include <QFontDatabase>
#include <QStringList>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/com/com_runtime.h"
#include "platform/sys/files.h"
#include "platform/sys/text.h"
#include "platform/ui/combo_box.h"
#include "platform/ui/common_dialogs/src/common_dialogs_internal.h"
#include "platform/ui/common_dialogs/src/folder_entries.h"
#include "platform/ui/controls.h"
#include "platform/ui/list_view.h"
#include "platform/ui/window/src/ui_texts.h"
#include "platform/ui/zicons.h"

namespace texts = zelvo::ui::texts;

namespace fs = std::filesystem;

namespace {

// Each caption titles its dialog and also the message boxes that the dialog's procedure shows, so
// one constant keeps the two alike.
constexpr UiText kFontCaption{u"Font", u"Fuente"};
constexpr UiText kBrowseCaption{u"Browse For Folder", u"Buscar carpeta"};

using zelvo::ui::EndOnButton;
using zelvo::ui::StartState;
using zelvo::ui::StateOf;

// The code CommDlgExtendedError answers. One per thread, so dialogs run on two threads do not
// overwrite each other's result. The file, colour and font entry points set it to 0 first, which
// is why a Cancel needs no code of its own.
thread_local DWORD g_last_error = 0;

// Records the code and gives back FALSE, so that an entry point can refuse in one statement:
// return Fail(code).
BOOL Fail(DWORD code) {
  g_last_error = code;
  return FALSE;
}

constexpr DWORD kDialogStyle = zelvo::ui::kCommonDialogStyle;
constexpr DWORD kEditStyle = zelvo::ui::kCommonEditStyle;

std::u16string TextOf(HWND dialog, int id) {
  return zelvo::ui::DialogItemText(dialog, id);
}

// The layer's texts are UTF-16 and the paths here are built from UTF-8 bytes; this and TextOfPath
// are the two crossings between them.
fs::path PathOf(std::u16string_view text) {
  return fs::path(Utf16ToUtf8(text));
}

std::u16string TextOfPath(const fs::path& path) {
  return Utf8ToUtf16(path.string());
}

// Asks only for the kind of the path (stat), never opening it.
fs::file_type KindOf(const fs::path& path) {
  // The error_code overload keeps a missing or unreadable path from throwing; it comes back as a
  // kind instead. status follows symbolic links, so a link to a folder counts as a folder and a
  // dangling link as not found.
  std::error_code error;
  return fs::status(path, error).type();
}

bool IsFolder(const fs::path& path) {
  return KindOf(path) == fs::file_type::directory;
}

// A pipe or a device counts as existing. A path whose kind cannot be determined (none or unknown)
// counts as missing, the same as one that is not there.
bool Exists(const fs::path& path) {
  fs::file_type kind = KindOf(path);
  return kind != fs::file_type::not_found && kind != fs::file_type::none && kind != fs::file_type::unknown;
}

// ---------------------------------------------------------------------------------------------
// Open and save.

struct Filter {
  // The text shown in the combo box. The position in FileState::filters is also the combo's row,
  // so the two must be filled in the same order.
  std::u16string name;
  // The patterns as the caller wrote them, such as "*.gif;*.jpg"; ListFolder and SingleExtension
  // take them whole.
  std::u16string patterns;
};

// Reads the pairs of null-ended texts; a list without its final null ends at the first pair
// that is cut (the walk stops at 64 pairs of at most 4,096 characters each).
std::vector<Filter> ParseFilters(LPCWSTR list) {
  std::vector<Filter> filters;
  if (!list) return filters;
  // Reads one text and steps over its null. It advances the captured list pointer, so successive
  // calls walk the pairs. A text that reaches 4,096 characters with no null after it comes back
  // empty, which the loop below takes as the end.
  auto next = [&list]() -> std::u16string {
    std::u16string text;
    while (*list && text.size() < 4096) text.push_back(*list++);
    if (*list) return {};
    ++list;
    return text;
  };
  // An empty text where a name should start is the list's final null. For "GIF", "*.gif" and the
  // extra null, the first pass reads both texts and leaves the pointer on that null, so one filter
  // results.
  while (*list && filters.size() < 64) {
    std::u16string name = next();
    // A name with nothing after it has no patterns to go with it and is dropped, along with
    // whatever follows.
    if (name.empty() || !*list) break;
    std::u16string patterns = next();
    if (patterns.empty()) break;
    filters.push_back({std::move(name), std::move(patterns)});
  }
  return filters;
}

// "*.txt" gives "txt"; several patterns or a wildcard in the extension give nothing.
std::u16string SingleExtension(const std::u16string& patterns) {
  // At least one character must follow "*.", hence the 3. "*.tar.gz" gives "tar.gz", while "*.*"
  // passes here and is refused below because its extension is itself a wildcard.
  if (patterns.size() < 3 || patterns.compare(0, 2, u"*.") != 0) return {};
  std::u16string extension = patterns.substr(2);
  if (extension.find_first_of(u";*? ") != std::u16string::npos) return {};
  return extension;
}

// ---------------------------------------------------------------------------------------------
// The folder's entries.

using zelvo::ui::FolderEntry;

// Posted by the list's activation (a double click): wparam is the entry, lparam the listing it
// belongs to. Acting later, from the dialog's own loop, keeps the list's input handling out of
// a list that is filled again or a dialog that ends under it.
constexpr UINT kOpenEntryMessage = WM_APP + 0x146;
// The lParam of a row that says something about the listing instead of naming an entry.
constexpr LPARAM kNoteRow = -1;

// A folder path without "." and ".." parts and without a trailing slash (but the root's).
fs::path NormalFolder(const fs::path& path) {
  // The work is lexical and does not touch the disk. "/a/b/.." becomes "/a/", whose empty last
  // part is then cut to give "/a". The root "/" has no relative path, so the second test leaves it
  // alone; parent_path would otherwise serve no purpose there.
  fs::path normal = path.lexically_normal();
  if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
  return normal;
}

// What one run of a file dialog shares between RunFileDialog, which owns it on its stack, and the
// dialog procedure. The dialog is modal, so the state outlives the window that uses it. The
// procedure leaves its answer in chosen and read_only, and RunFileDialog copies them out after an
// OK.
struct FileState {
  OPENFILENAMEW* ofn = nullptr;
  bool save = false;
  std::u16string title;
  std::vector<Filter> filters;
  // The folder shown, kept in the form NormalFolder gives. Relative names typed are resolved
  // against it, not against the process's working folder.
  fs::path folder;
  // The text the name field starts with; what is typed later is read from the control, not from
  // here.
  std::u16string name;
  // Set by AcceptFileName when a name passes its checks, so it is meaningful after IDOK and not
  // after a Cancel.
  fs::path chosen;
  bool read_only = false;
  std::vector<FolderEntry> entries;  // what the list shows, by the rows' lParam
  unsigned listing = 0;              // counts the listings, so a posted activation finds its own
  std::u16string picked;             // the file name the list last put in the name field
  HIMAGELIST images = nullptr;
};

void AddRow(HWND list, const std::u16string& text, int image, LPARAM param) {
  LVITEMW item{};
  item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
  // The present row count as the index appends the row, so the list keeps the order in which rows
  // are added and does no sorting itself.
  item.iItem = ListView_GetItemCount(list);
  // The cast is needed because LVITEMW has one text pointer for both reading and inserting, and it
  // is not const; an insertion does not write through it.
  item.pszText = const_cast<LPWSTR>(text.c_str());
  item.iImage = image;
  item.lParam = param;
  ListView_InsertItem(list, &item);
}

// Shows the folder and lists its entries through the chosen filter. A folder that cannot be
// read lists nothing but a row that says so; the dialog stays usable.
void ShowFolder(HWND dialog, FileState& state) {
  SetDlgItemTextW(dialog, kFileFolderText, TextOfPath(state.folder).c_str());
  std::u16string patterns;
  // The filter is read from the combo box each time, so the combo must be filled and its row
  // selected before the first call. With no filters the index is negative and the patterns stay
  // empty.
  LRESULT index = SendDlgItemMessageW(dialog, kFileTypeCombo, CB_GETCURSEL, 0, 0);
  if (index >= 0 && static_cast<size_t>(index) < state.filters.size())
    patterns = state.filters[static_cast<size_t>(index)].patterns;
  zelvo::ui::FolderListing listing = zelvo::ui::ListFolder(state.folder, patterns);
  // Pointers that EntryOfRow gave out before this line point into the old entries and must not be
  // used after it. The rows still on screen refer to the old entries too, until they are deleted
  // below.
  state.entries = std::move(listing.entries);
  // A new number makes activations posted for the previous listing stale; OpenEntry compares it
  // and ignores them.
  ++state.listing;
  // The name a pick left in the name field counts as picked while the list still shows it.
  if (std::none_of(state.entries.begin(), state.entries.end(),
                   [&](const FolderEntry& entry) { return !entry.folder && entry.name == state.picked; }))
    state.picked.clear();
  HWND list = GetDlgItem(dialog, kFileList);
  ListView_DeleteAllItems(list);
  // One row more than the entries leaves room for the note that may end the list.
  SendMessageW(list, LVM_SETITEMCOUNT, state.entries.size() + 1, 0);
  // A row's lParam is its index in state.entries, which is how EntryOfRow gets back from a row to
  // its entry. Images 0 and 1 are the folder and file icons in the order RunFileDialog adds them.
  for (size_t i = 0; i < state.entries.size(); ++i)
    AddRow(list, state.entries[i].name, state.entries[i].folder ? 0 : 1, static_cast<LPARAM>(i));
  static_assert(zelvo::ui::kMaxFolderEntries == 10000, "the note names the limit");
  // The note about the limit takes precedence: a listing both cut and failed shows this one alone.
  // Both notes carry kNoteRow, so selecting or activating them does nothing.
  if (listing.cut) {
    AddRow(list, u"(Only the first 10,000 entries of this folder are listed.)", I_IMAGENONE, kNoteRow);
  } else if (listing.error != 0) {
    std::u16string note =
        u"(This folder cannot be read: " + Utf8ToUtf16(std::strerror(listing.error)) + u".)";
    AddRow(list, note, I_IMAGENONE, kNoteRow);
  }
}

// The entry of a row of the list; null for none or a note.
const FolderEntry* EntryOfRow(HWND dialog, const FileState& state, int row) {
  // ListView_GetNextItem answers -1 when nothing is selected, and the list reports -1 for a click
  // beside the rows; both end here.
  if (row < 0) return nullptr;
  LVITEMW item{};
  item.mask = LVIF_PARAM;
  item.iItem = row;
  if (!SendDlgItemMessageW(dialog, kFileList, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)))
    return nullptr;
  // The negative test turns away kNoteRow, and the upper bound an index that no longer fits the
  // entries.
  if (item.lParam < 0 || static_cast<size_t>(item.lParam) >= state.entries.size()) return nullptr;
  // The pointer is into state.entries and holds until the next ShowFolder. A caller that goes on
  // to change folder takes a copy first.
  return &state.entries[static_cast<size_t>(item.lParam)];
}

const FolderEntry* SelectedEntry(HWND dialog, const FileState& state) {
  return EntryOfRow(dialog, state, ListView_GetNextItem(GetDlgItem(dialog, kFileList), -1, LVNI_SELECTED));
}

void EnterFolder(HWND dialog, FileState& state, const FolderEntry& entry) {
  // The new path is worked out before ShowFolder replaces the entries, because entry may be one of
  // them. ".." goes through parent_path instead of being appended, so from "/a/b" the result is
  // "/a".
  fs::path next = entry.name == u".." ? state.folder.parent_path() : state.folder / PathOf(entry.name);
  // A folder gone since it was listed leaves the dialog where it is, listed anew.
  if (IsFolder(next)) state.folder = NormalFolder(next);
  ShowFolder(dialog, state);
}

// OK: the name typed, to a folder opened or a path checked against the flags. True when the
// dialog may end.
bool AcceptFileName(HWND dialog, FileState& state) {
  // The text is taken from the control at each OK, so names put there by a pick, by a responder or
  // by typing go through the same checks.
  std::u16string typed = TextOf(dialog, kFileNameEdit);
  if (typed.empty()) return false;
  fs::path path = PathOf(typed);
  // With "/home/a" shown, "../b.txt" becomes "/home/a/../b.txt" and, normalized, "/home/b.txt". An
  // absolute path skips the join and may lead out of the folder shown.
  if (path.is_relative()) path = state.folder / path;
  path = path.lexically_normal();
  // Folders are dealt with before the flags and the default extension: a folder's name navigates
  // whatever the flags say, and is not given an extension that would make it a different name.
  if (IsFolder(path)) {
    state.folder = NormalFolder(path);
    ShowFolder(dialog, state);
    // The text has done its work as a folder; left in place, it would be read as a name relative
    // to the folder just opened.
    SetDlgItemTextW(dialog, kFileNameEdit, u"");
    return false;
  }
  DWORD flags = state.ofn->Flags;
  // A path that still ends in a slash here names no existing folder and has no file name either.
  // The dialog stays open without a message.
  if (!path.has_filename()) return false;
  // A file picked from the list is taken as it is named; only a name typed gets an extension.
  bool picked = typed == state.picked;
  // The standard library's idea of an extension decides. "notes" has none and ".profile" counts as
  // having none, while "notes." has one (the bare dot) and is left as typed.
  if (!picked && !path.filename().has_extension()) {
    std::u16string extension;
    LRESULT index = SendDlgItemMessageW(dialog, kFileTypeCombo, CB_GETCURSEL, 0, 0);
    // The chosen filter is asked first. With "*.txt" chosen, "notes" becomes "notes.txt". With
    // "*.gif;*.jpg" SingleExtension gives nothing, so an lpstrDefExt of "gif" makes it
    // "notes.gif". With neither, the name stays bare.
    if (index >= 0 && static_cast<size_t>(index) < state.filters.size())
      extension = SingleExtension(state.filters[static_cast<size_t>(index)].patterns);
    if (extension.empty() && state.ofn->lpstrDefExt) extension = state.ofn->lpstrDefExt;
    if (!extension.empty()) path += "." + Utf16ToUtf8(extension);
  }
  // Built after the extension is added, so that the messages name the file that would really be
  // opened or written.
  std::u16string shown = TextOfPath(path.filename());
  // OFN_NOVALIDATE skips the whole block, including the questions about creating and replacing a
  // file.
  if (!(flags & OFN_NOVALIDATE)) {
    // OFN_FILEMUSTEXIST implies the folder test as well. Testing the folder first gives the more
    // exact message when the folder is what is missing.
    if ((flags & (OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST)) && !IsFolder(path.parent_path())) {
      std::u16string text = TextOfPath(path) + u"\nPath does not exist.\nCheck the path and try again.";
      MessageBoxW(dialog, text.c_str(), state.title.c_str(), MB_OK | MB_ICONWARNING);
      return false;
    }
    bool exists = Exists(path);
    if (!exists && (flags & OFN_FILEMUSTEXIST)) {
      std::u16string text =
          shown + UiText{u"\nFile not found.\nCheck the file name and try again.",
                         u"\nNo se encuentra el archivo.\nCompruebe el nombre del archivo e "
                         u"inténtelo de nuevo."}
                      .Get();
      MessageBoxW(dialog, text.c_str(), state.title.c_str(), MB_OK | MB_ICONWARNING);
      return false;
    }
    // Reached for a missing file when OFN_FILEMUSTEXIST is not set; with both flags the refusal
    // above comes first and nothing is asked.
    if (!exists && (flags & OFN_CREATEPROMPT)) {
      std::u16string text = shown + UiText{u"\nThis file does not exist.\nDo you want to create it?",
                                           u"\nEste archivo no existe.\n¿Desea crearlo?"}
                                        .Get();
      if (MessageBoxW(dialog, text.c_str(), state.title.c_str(), MB_YESNO | MB_ICONQUESTION) != IDYES)
        return false;
    }
    // An open dialog ignores OFN_OVERWRITEPROMPT, because save must be set too. An answer other
    // than Yes returns to the dialog with the name still in its field.
    if (exists && state.save && (flags & OFN_OVERWRITEPROMPT)) {
      std::u16string text =
          shown +
          UiText{u" already exists.\nDo you want to replace it?", u" ya existe.\n¿Desea reemplazarlo?"}.Get();
      if (MessageBoxW(dialog, text.c_str(), UiText{u"Confirm Save As", u"Confirmar Guardar como"}.Get(),
                      MB_YESNO | MB_ICONWARNING) != IDYES)
        return false;
    }
  }
  // The checks describe the moment of the OK. The file is neither opened nor created here, so the
  // caller must still handle a failure when it does so.
  state.chosen = path;
  return true;
}

void StartFileDialog(HWND dialog, FileState& state) {
  // The controls are filled in an order that matters: ShowFolder, called last, reads the chosen
  // filter from the combo box and adds rows that need the list's column and images.
  SetDlgItemTextW(dialog, kFileNameEdit, state.name.c_str());
  for (const Filter& filter : state.filters)
    SendDlgItemMessageW(dialog, kFileTypeCombo, CB_ADDSTRING, 0,
                        reinterpret_cast<LPARAM>(filter.name.c_str()));
  DWORD index = state.ofn->nFilterIndex;
  // The caller's index counts from 1 and the combo's rows from 0: 2 selects row 1. Both 0 and an
  // index past the last filter fall back to 1, the first row.
  if (index == 0 || index > state.filters.size()) index = 1;
  if (!state.filters.empty()) SendDlgItemMessageW(dialog, kFileTypeCombo, CB_SETCURSEL, index - 1, 0);
  if (state.ofn->Flags & OFN_READONLY) CheckDlgButton(dialog, kFileReadOnlyCheck, BST_CHECKED);
  HWND list = GetDlgItem(dialog, kFileList);
  // The list borrows the images. LVS_SHAREIMAGELISTS in its style keeps it from destroying them,
  // so RunFileDialog remains their owner.
  ListView_SetImageList(list, state.images, LVSIL_SMALL);
  // One column as wide as the list beside its vertical scroll bar.
  RECT area{};
  GetClientRect(list, &area);
  LVCOLUMNW column{};
  column.mask = LVCF_WIDTH;
  column.cx = std::max(0, static_cast<int>(area.right - area.left) - GetSystemMetrics(SM_CXVSCROLL));
  ListView_InsertColumn(list, 0, &column);
  ShowFolder(dialog, state);
}

// The list's notices: a file selected names itself in the name field; an activation is posted.
void FileListNotice(HWND dialog, FileState& state, const NMHDR& header) {
  if (header.code == LVN_ITEMCHANGED) {
    const auto& change = reinterpret_cast<const NMLISTVIEW&>(header);
    // Acts on the change from unselected to selected. A row losing its selection, or changing in
    // some other way while selected, must not overwrite what the user has typed.
    if (!(change.uNewState & LVIS_SELECTED) || (change.uOldState & LVIS_SELECTED)) return;
    const FolderEntry* entry = EntryOfRow(dialog, state, change.iItem);
    // A folder selected leaves the name field alone, so a name typed for a save survives moving
    // through the folders.
    if (!entry || entry->folder) return;
    // Remembered so that AcceptFileName can tell a pick from a typed name. If the user edits the
    // field afterwards the two differ, and the default extension applies again.
    state.picked = entry->name;
    SetDlgItemTextW(dialog, kFileNameEdit, entry->name.c_str());
  } else if (header.code == LVN_ITEMACTIVATE) {
    const auto& activate = reinterpret_cast<const NMITEMACTIVATE&>(header);
    // The row must still lead to an entry; this drops notes and a double click beside the rows.
    if (activate.lParam < 0 || EntryOfRow(dialog, state, activate.iItem) == nullptr) return;
    // The entry travels as an index with the listing's number, not as a pointer, since the entries
    // may have been replaced by the time the message is handled.
    PostMessageW(dialog, kOpenEntryMessage, static_cast<WPARAM>(activate.lParam), state.listing);
  }
}

// A folder activated opens; a file activated is taken as OK takes a name.
void OpenEntry(HWND dialog, FileState& state, WPARAM index, LPARAM listing) {
  // Two quick activations of a folder can post two messages. The first opens the folder and raises
  // the listing's number, so the second no longer matches and does not open whatever now has the
  // same index.
  if (static_cast<unsigned>(listing) != state.listing || index >= state.entries.size()) return;
  // A copy, because opening a folder replaces state.entries while the entry is in use.
  FolderEntry entry = state.entries[index];
  if (entry.folder) {
    EnterFolder(dialog, state, entry);
    return;
  }
  // Set before IDOK is sent, so that AcceptFileName sees a pick and adds no extension. Sending the
  // command takes the same path as the button, with the same checks and questions.
  state.picked = entry.name;
  SetDlgItemTextW(dialog, kFileNameEdit, entry.name.c_str());
  SendMessageW(dialog, WM_COMMAND, IDOK, 0);
}

INT_PTR FileDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_INITDIALOG) {
    StartFileDialog(dialog, *StartState<FileState>(dialog, lparam));
    // The name field takes the keyboard first, its text selected, so that a typed name and Enter
    // open it.
    HWND name = GetDlgItem(dialog, kFileNameEdit);
    SetFocus(name);
    SendMessageW(name, EM_SETSEL, 0, -1);
    // FALSE tells the dialog manager that the focus is already set. TRUE would let it move the
    // focus to the first control with a tab stop, which here is the list.
    return FALSE;
  }
  FileState* state = StateOf<FileState>(dialog);
  // Messages can reach the procedure before WM_INITDIALOG has supplied the state, for instance
  // while the controls are being created.
  if (!state) return FALSE;
  if (message == WM_NOTIFY) {
    auto* header = reinterpret_cast<const NMHDR*>(lparam);
    if (!header || header->idFrom != static_cast<UINT_PTR>(kFileList)) return FALSE;
    FileListNotice(dialog, *state, *header);
    return FALSE;
  }
  if (message == kOpenEntryMessage) {
    OpenEntry(dialog, *state, wparam, lparam);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  int id = LOWORD(wparam);
  // A change of filter lists the folder again; the name typed stays as it is.
  if (id == kFileTypeCombo && HIWORD(wparam) == CBN_SELCHANGE) {
    ShowFolder(dialog, *state);
    return TRUE;
  }
  if (id != IDOK && id != IDCANCEL) return FALSE;
  // Enter in the list on a folder opens it.
  const FolderEntry* selected = SelectedEntry(dialog, *state);
  // Enter arrives as IDOK wherever the focus is. The focus test separates opening the selected
  // folder from accepting the name field while a folder happens to be selected in the list.
  if (id == IDOK && selected && selected->folder && GetFocus() == GetDlgItem(dialog, kFileList)) {
    // The temporary copy keeps the entry alive while EnterFolder refills the vector that selected
    // points into.
    EnterFolder(dialog, *state, FolderEntry(*selected));
    return TRUE;
  }
  // The lambda runs for IDOK and not for IDCANCEL, so a Cancel changes nothing in the caller's
  // structure. After a refusal the dialog stays open and the user may try again.
  return EndOnButton(dialog, id, [&] {
    if (!AcceptFileName(dialog, *state)) return false;
    LRESULT index = SendDlgItemMessageW(dialog, kFileTypeCombo, CB_GETCURSEL, 0, 0);
    // Back to the caller's count from 1. Without filters the index is negative and nFilterIndex
    // keeps the value it came with.
    if (index >= 0) state->ofn->nFilterIndex = static_cast<DWORD>(index) + 1;
    // Read while the controls still exist; RunFileDialog turns it into OFN_READONLY once the
    // window is gone.
    state->read_only = IsDlgButtonChecked(dialog, kFileReadOnlyCheck) == BST_CHECKED;
    return true;
  });
}

// Runs both file dialogs in three stages: it checks the structure and works out the starting
// folder and name, builds the template and shows it, then writes the chosen path back. The
// caller's buffers are not written before the dialog has ended with IDOK.
BOOL RunFileDialog(OPENFILENAMEW* ofn, bool save) {
  g_last_error = 0;
  if (!ofn) return Fail(CDERR_INITIALIZATION);
  // The size must match exactly, so a caller has to set lStructSize before the call.
  if (ofn->lStructSize != sizeof(OPENFILENAMEW)) return Fail(CDERR_STRUCTSIZE);
  if (!ofn->lpstrFile || ofn->nMaxFile == 0) return Fail(CDERR_INITIALIZATION);
  FileState state;
  state.ofn = ofn;
  state.save = save;
  state.title = ofn->lpstrTitle ? ofn->lpstrTitle
                : save          ? UiText{u"Save As", u"Guardar como"}.Get()
                                : UiText{u"Open", u"Abrir"}.Get();
  state.filters = ParseFilters(ofn->lpstrFilter);
  // The proposed name, read within its buffer; a name with a folder starts in that folder.
  std::u16string proposed(ofn->lpstrFile, std::char_traits<char16_t>::length(ofn->lpstrFile) < ofn->nMaxFile
                                              ? std::char_traits<char16_t>::length(ofn->lpstrFile)
                                              : 0);
  std::error_code error;
  // The starting folder is settled in steps, a later one winning: the working folder, then
  // lpstrInitialDir if it is a folder, then the folder of an absolute proposed name.
  state.folder = fs::current_path(error);
  if (ofn->lpstrInitialDir && *ofn->lpstrInitialDir && IsFolder(PathOf(ofn->lpstrInitialDir)))
    state.folder = fs::absolute(PathOf(ofn->lpstrInitialDir), error);
  state.name = proposed;
  // "/home/a/x.txt" starts in "/home/a" with "x.txt" in the field, provided that folder exists. A
  // relative "sub/x.txt" stays whole in the field, and AcceptFileName resolves it against the
  // folder shown.
  if (proposed.find(u'/') != std::u16string::npos) {
    fs::path given = PathOf(proposed);
    if (given.is_absolute() && IsFolder(given.parent_path())) {
      state.folder = given.parent_path();
      state.name = TextOfPath(given.filename());
    }
  }
  state.folder = NormalFolder(state.folder);

  constexpr DWORD kListStyle =
      LVS_REPORT | LVS_NOCOLUMNHEADER | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_SHAREIMAGELISTS | WS_TABSTOP;
  std::vector<DialogItem> items = {
      {-1, u"Static", UiText{u"Look &in:", u"Buscar &en:"}.Get(), SS_LEFT, 7, 8, 50, 10},
      {kFileFolderText, u"Static", u"", SS_LEFT, 60, 8, 213, 10},
      {kFileList, WC_LISTVIEWW, u"", kListStyle, 7, 22, 266, 110, WS_EX_CLIENTEDGE},
      {-1, u"Static", UiText{u"File &name:", u"&Nombre:"}.Get(), SS_LEFT, 7, 140, 50, 10},
      {kFileNameEdit, u"Edit", u"", kEditStyle, 60, 138, 213, 12, WS_EX_CLIENTEDGE},
      {-1, u"Static", UiText{u"Files of &type:", u"&Tipo:"}.Get(), SS_LEFT, 7, 158, 50, 10},
      {kFileTypeCombo, u"ComboBox", u"", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 60, 156, 213, 100},
  };
  if (!(ofn->Flags & OFN_HIDEREADONLY))
    items.push_back({kFileReadOnlyCheck, u"Button",
                     UiText{u"Open as &read-only", u"Abrir como de solo &lectura"}.Get(),
                     BS_AUTOCHECKBOX | WS_TABSTOP, 60, 174, 120, 10});
  items.push_back({IDOK, u"Button",
                   save ? UiText{u"&Save", u"&Guardar"}.Get() : UiText{u"&Open", u"&Abrir"}.Get(),
                   BS_DEFPUSHBUTTON | WS_TABSTOP, 169, 192, 50, 14});
  items.push_back({IDCANCEL, u"Button", texts::kCancel.Get(), BS_PUSHBUTTON | WS_TABSTOP, 223, 192, 50, 14});
  // Built after the last push_back, since the template holds the address of the items and a
  // growing vector would move them. The texts are held by pointer too, so state.title has to stay
  // unchanged until the dialog ends.
  DialogTemplate dialog{
      kDialogStyle, 0, 0, 280, 213, state.title.c_str(), items.data(), static_cast<int>(items.size())};
  dialog.resource_id = save ? kSaveFileDialogId : kOpenFileDialogId;
  // A folder's and a file's small icons for the list; the dialog's own, freed when it ends.
  state.images = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 2, 0);
  ImageList_AddIcon(state.images, GetZIcon(".fld", TRUE));
  ImageList_AddIcon(state.images, GetZIcon(".txt", TRUE));
  INT_PTR answer = DialogBoxIndirectParamW(ofn->hInstance, &dialog, ofn->hwndOwner, &FileDialogProc,
                                           reinterpret_cast<LPARAM>(&state));
  ImageList_Destroy(state.images);
  // -1 means that the dialog could not be created, which is a failure with a code. Other answers
  // are the id given to EndDialog, so a Cancel returns FALSE with the error still 0.
  if (answer == -1) return Fail(CDERR_DIALOGFAILURE);
  if (answer != IDOK) return FALSE;

  std::u16string path = TextOfPath(state.chosen);
  // The null needs a place too: "/a/b.txt" has 8 characters and fits when nMaxFile is 9 or more.
  if (path.size() + 1 > ofn->nMaxFile) {
    // The size needed, with its null, in the first characters of the buffer.
    if (ofn->nMaxFile >= 2) {
      size_t needed = path.size() + 1;
      ofn->lpstrFile[0] = static_cast<WCHAR>(needed & 0xFFFF);
      ofn->lpstrFile[1] = u'\0';
    }
    return Fail(FNERR_BUFFERTOOSMALL);
  }
  std::memcpy(ofn->lpstrFile, path.c_str(), (path.size() + 1) * sizeof(WCHAR));
  size_t slash = path.rfind(u'/');
  // For "/home/x/a.txt" the last slash is at 7, so the name starts at 8; the dot at 9 makes
  // nFileExtension 10.
  size_t name_start = slash == std::u16string::npos ? 0 : slash + 1;
  size_t dot = path.rfind(u'.');
  ofn->nFileOffset = static_cast<WORD>(name_start);
  // The dot must lie after the first character of the name. A dot in a folder's name does not
  // count, nor does the leading one of ".profile"; both give 0.
  ofn->nFileExtension = dot != std::u16string::npos && dot > name_start ? static_cast<WORD>(dot + 1) : 0;
  if (ofn->lpstrFileTitle && ofn->nMaxFileTitle > 0) {
    std::u16string name = path.substr(name_start);
    // A title that does not fit is left empty rather than cut short, and the call still succeeds
    // because lpstrFile has the full path.
    if (name.size() < ofn->nMaxFileTitle)
      std::memcpy(ofn->lpstrFileTitle, name.c_str(), (name.size() + 1) * sizeof(WCHAR));
    else
      ofn->lpstrFileTitle[0] = u'\0';
  }
  // The flag is written both ways, so OFN_READONLY on return is the state of the dialog and not
  // what the caller passed in.
  if (state.read_only)
    ofn->Flags |= OFN_READONLY;
  else
    ofn->Flags &= ~OFN_READONLY;
  return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Colour.

constexpr int kCustomColorCount = 16;
// The custom colour buttons take sixteen consecutive ids, 720 to 735, so id minus this constant is
// the index of the colour. The dialog's other control ids must stay outside that range.
constexpr int kFirstCustomButton = 720;

// Shared by ChooseColorW and its procedure for one run. result holds the starting colour on the
// way in and the accepted one on the way out.
struct ColorState {
  CHOOSECOLORW* cc;
  // The caller's array or the process's own, not a copy: a colour added shows up there at once and
  // stays after a Cancel.
  COLORREF* custom;
  COLORREF result = 0;
};

// The slot the next added colour goes into. It lives beyond one dialog, so a later dialog carries
// on after the slot last filled instead of starting at the first.
int g_next_custom = 0;

std::u16string ColorText(COLORREF color) {
  // Exactly "#rrggbb" and its null. Each part is a byte and prints as two digits, so RGB(255, 128,
  // 0) gives "#ff8000".
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", GetRValue(color), GetGValue(color), GetBValue(color));
  return Utf8ToUtf16(text);
}

// Sets the three edits, which are the dialog's current colour; no other copy is kept while the
// dialog runs.
void ShowColor(HWND dialog, COLORREF color) {
  SetDlgItemInt(dialog, kColorRedEdit, GetRValue(color), FALSE);
  SetDlgItemInt(dialog, kColorGreenEdit, GetGValue(color), FALSE);
  SetDlgItemInt(dialog, kColorBlueEdit, GetBValue(color), FALSE);
}

// The colour of the three edits; false when one is not a number from 0 to 255.
bool ReadColor(HWND dialog, COLORREF* color) {
  UINT parts[3];
  const int ids[3] = {kColorRedEdit, kColorGreenEdit, kColorBlueEdit};
  for (int i = 0; i < 3; ++i) {
    BOOL ok = FALSE;
    parts[i] = GetDlgItemInt(dialog, ids[i], &ok, FALSE);
    // An empty edit or one with other text fails through ok, and 256 or more through the range.
    // The output is written after the loop, so a failure leaves the caller's colour untouched.
    if (!ok || parts[i] > 255) return false;
  }
  *color = RGB(static_cast<BYTE>(parts[0]), static_cast<BYTE>(parts[1]), static_cast<BYTE>(parts[2]));
  return true;
}

// Both adding a custom colour and OK read through here, so a bad number gets the same message and
// keeps the dialog open in either case.
bool ReadColorOrSay(HWND dialog, COLORREF* color) {
  if (ReadColor(dialog, color)) return true;
  MessageBoxW(
      dialog,
      UiText{u"Red, green and blue are numbers from 0 to 255.", u"Rojo, verde y azul son números de 0 a 255."}
          .Get(),
      u"Color", MB_OK | MB_ICONWARNING);
  return false;
}

INT_PTR ColorDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_INITDIALOG) {
    ColorState* state = StartState<ColorState>(dialog, lparam);
    ShowColor(dialog, state->result);
    for (int i = 0; i < kCustomColorCount; ++i)
      SetDlgItemTextW(dialog, kFirstCustomButton + i, ColorText(state->custom[i]).c_str());
    // The move is made here because a template's coordinates are dialog units, while ptPosition is
    // in screen coordinates.
    if (state->cc->Flags & CC_POSITION)
      SetWindowPos(dialog, nullptr, state->cc->ptPosition.x, state->cc->ptPosition.y, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  ColorState* state = StateOf<ColorState>(dialog);
  int id = LOWORD(wparam);
  // A custom colour button copies its colour into the edits and accepts nothing; the user still
  // has to press OK.
  if (id >= kFirstCustomButton && id < kFirstCustomButton + kCustomColorCount) {
    ShowColor(dialog, state->custom[id - kFirstCustomButton]);
    return TRUE;
  }
  COLORREF color = 0;
  switch (id) {
    case kColorAddCustom:
      if (ReadColorOrSay(dialog, &color)) {
        state->custom[g_next_custom] = color;
        SetDlgItemTextW(dialog, kFirstCustomButton + g_next_custom, ColorText(color).c_str());
        // Wraps round: after slot 15 comes slot 0, so a seventeenth colour replaces the first.
        g_next_custom = (g_next_custom + 1) % kCustomColorCount;
      }
      return TRUE;
    case IDOK:
    case IDCANCEL:
      return EndOnButton(dialog, id, [&] {
        // A refused colour leaves result as it was and, through EndOnButton, the dialog open.
        if (!ReadColorOrSay(dialog, &color)) return false;
        state->result = color;
        return true;
      });
  }
  return FALSE;
}

// ---------------------------------------------------------------------------------------------
// Font.

struct FontState {
  // Consulted at OK for CF_LIMITSIZE and its limits; the caller's font is not touched from the
  // procedure.
  CHOOSEFONTW* cf;
  // A working copy. ChooseFontW copies it to the caller after an OK, so a Cancel leaves the
  // caller's LOGFONTW unchanged.
  LOGFONTW font{};
  // The size shown when the caller gives no font or one without a usable height.
  int points = 10;
};

INT_PTR FontDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_INITDIALOG) {
    FontState* state = StartState<FontState>(dialog, lparam);
    const QStringList families = QFontDatabase::families();
    for (const QString& family : families) {
      std::u16string name(reinterpret_cast<const char16_t*>(family.utf16()),
                          static_cast<size_t>(family.size()));
      SendDlgItemMessageW(dialog, kFontFaceCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    }
    // The search needs the combo box filled first. -1 starts it before the first row, so the whole
    // list is covered; a face that is not installed falls back to row 0.
    LRESULT found = SendDlgItemMessageW(dialog, kFontFaceCombo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                        reinterpret_cast<LPARAM>(state->font.lfFaceName));
    SendDlgItemMessageW(dialog, kFontFaceCombo, CB_SETCURSEL, found >= 0 ? static_cast<WPARAM>(found) : 0, 0);
    SetDlgItemInt(dialog, kFontSizeEdit, static_cast<UINT>(state->points), FALSE);
    // The box has two states, so weights from 600 up show as bold. At OK the weight becomes 700 or
    // 400: a font that came with 600 returns with 700.
    CheckDlgButton(dialog, kFontBoldCheck, state->font.lfWeight >= 600 ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dialog, kFontItalicCheck, state->font.lfItalic ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dialog, kFontUnderlineCheck, state->font.lfUnderline ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dialog, kFontStrikeOutCheck, state->font.lfStrikeOut ? BST_CHECKED : BST_UNCHECKED);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  FontState* state = StateOf<FontState>(dialog);
  int id = LOWORD(wparam);
  if (id != IDOK && id != IDCANCEL) return FALSE;
  return EndOnButton(dialog, id, [&] {
    BOOL ok = FALSE;
    UINT points = GetDlgItemInt(dialog, kFontSizeEdit, &ok, FALSE);
    // Without CF_LIMITSIZE sizes run from 1 to 1638 points. The separate test for 0 below still
    // refuses it when the caller's nSizeMin is 0 or less.
    int low = state->cf->Flags & CF_LIMITSIZE ? state->cf->nSizeMin : 1;
    int high = state->cf->Flags & CF_LIMITSIZE ? state->cf->nSizeMax : 1638;
    if (!ok || static_cast<int>(points) < low || static_cast<int>(points) > high || points == 0) {
      MessageBoxW(dialog,
                  UiText{u"Size must be a number within the sizes offered.",
                         u"El tamaño debe ser un número dentro de los tamaños disponibles."}
                      .Get(),
                  kFontCaption.Get(), MB_OK | MB_ICONWARNING);
      return false;
    }
    LRESULT index = SendDlgItemMessageW(dialog, kFontFaceCombo, CB_GETCURSEL, 0, 0);
    WCHAR face[256] = {};
    // A face name has to fit lfFaceName with its null, so a length of LF_FACESIZE or more is
    // refused here instead of being cut to the name of some other font.
    if (index < 0 || SendDlgItemMessageW(dialog, kFontFaceCombo, CB_GETLBTEXTLEN, static_cast<WPARAM>(index),
                                         0) >= LF_FACESIZE) {
      MessageBoxW(dialog, UiText{u"Choose a font from the list.", u"Elija una fuente de la lista."}.Get(),
                  kFontCaption.Get(), MB_OK | MB_ICONWARNING);
      return false;
    }
    SendDlgItemMessageW(dialog, kFontFaceCombo, CB_GETLBTEXT, static_cast<WPARAM>(index),
                        reinterpret_cast<LPARAM>(face));
    std::memcpy(state->font.lfFaceName, face, sizeof state->font.lfFaceName);
    state->font.lfFaceName[LF_FACESIZE - 1] = u'\0';
    state->points = static_cast<int>(points);
    // Points to pixels at 96 per inch, 72 points to the inch: 12 points give -16, and 10 points
    // give 13.33, rounded to -13. The negative sign asks for the character height rather than the
    // cell height.
    state->font.lfHeight = -MulDiv(state->points, 96, 72);
    // 0 lets the width follow from the height; a width kept from the caller's font would distort
    // the new size.
    state->font.lfWidth = 0;
    state->font.lfWeight = IsDlgButtonChecked(dialog, kFontBoldCheck) == BST_CHECKED ? 700 : 400;
    state->font.lfItalic = IsDlgButtonChecked(dialog, kFontItalicCheck) == BST_CHECKED;
    state->font.lfUnderline = IsDlgButtonChecked(dialog, kFontUnderlineCheck) == BST_CHECKED;
    state->font.lfStrikeOut = IsDlgButtonChecked(dialog, kFontStrikeOutCheck) == BST_CHECKED;
    return true;
  });
}

// ---------------------------------------------------------------------------------------------
// Folder.

struct FolderState {
  BROWSEINFOW* info = nullptr;
  fs::path root;
  fs::path chosen;
};

INT_PTR FolderDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_INITDIALOG) {
    FolderState* state = StartState<FolderState>(dialog, lparam);
    // With no root the field starts empty, and the user has to type an absolute path.
    SetDlgItemTextW(dialog, kFolderPathEdit, TextOfPath(state->root).c_str());
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  FolderState* state = StateOf<FolderState>(dialog);
  int id = LOWORD(wparam);
  if (id != IDOK && id != IDCANCEL) return FALSE;
  return EndOnButton(dialog, id, [&] {
    std::u16string typed = TextOf(dialog, kFolderPathEdit);
    fs::path path = PathOf(typed);
    // The root is where relative names start, not a boundary: an absolute path typed elsewhere is
    // accepted if it exists.
    if (path.is_relative() && !state->root.empty()) path = state->root / path;
    path = path.lexically_normal();
    bool files = state->info->ulFlags & BIF_BROWSEINCLUDEFILES;
    // An empty field, or a name still relative because there is no root, is refused without asking
    // the disk. It would otherwise be looked up in the process's working folder.
    fs::file_type kind = typed.empty() || path.is_relative() ? fs::file_type::not_found : KindOf(path);
    // A folder fits in either mode. With BIF_BROWSEINCLUDEFILES another existing kind does too,
    // pipes and devices included.
    bool fits =
        kind == fs::file_type::directory || (files && kind != fs::file_type::not_found &&
                                             kind != fs::file_type::none && kind != fs::file_type::unknown);
    if (!fits) {
      MessageBoxW(
          dialog,
          files ? UiText{u"Choose an existing file or folder.", u"Elija un archivo o una carpeta existente."}
                      .Get()
                : UiText{u"Choose an existing folder.", u"Elija una carpeta existente."}.Get(),
          kBrowseCaption.Get(), MB_OK | MB_ICONWARNING);
      return false;
    }
    // The path without a trailing slash (except the root itself).
    std::u16string text = TextOfPath(path);
    while (text.size() > 1 && text.back() == u'/') text.pop_back();
    state->chosen = PathOf(text);
    return true;
  });
}

// An item list in this layer is nothing but the path's characters, so the cast reads what
// ILCreateFromPathW stored. A pointer obtained elsewhere, with a different layout, must not come
// here.
const WCHAR* ItemText(PCIDLIST_ABSOLUTE item) {
  return reinterpret_cast<const WCHAR*>(item);
}

}  // namespace

BOOL GetOpenFileNameW(OPENFILENAMEW* ofn) {
  return RunFileDialog(ofn, false);
}

BOOL GetSaveFileNameW(OPENFILENAMEW* ofn) {
  return RunFileDialog(ofn, true);
}

COLORREF* ProcessCustomColors() {
  // One array for the process, starting out white. Callers get a writable pointer to it, and
  // ChooseColorW passes it on when lpCustColors is null, which is how added colours reach the next
  // dialog.
  static COLORREF colors[kCustomColorCount] = {
      RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255),
      RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255),
      RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255),
      RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255)};
  return colors;
}

BOOL ChooseColorW(CHOOSECOLORW* cc) {
  g_last_error = 0;
  if (!cc) return Fail(CDERR_INITIALIZATION);
  if (cc->lStructSize != sizeof(CHOOSECOLORW)) return Fail(CDERR_STRUCTSIZE);
  ColorState state{cc, cc->lpCustColors ? cc->lpCustColors : ProcessCustomColors()};
  // The mask keeps the three colour bytes and drops the fourth, which has no edit to show it.
  // Without CC_RGBINIT the dialog starts at black.
  state.result = (cc->Flags & CC_RGBINIT) ? (cc->rgbResult & 0xFFFFFF) : 0;
  std::u16string caption = cc->lpszCaption ? cc->lpszCaption : u"Color";
  std::vector<DialogItem> items = {
      {-1, u"Static", UiText{u"&Red:", u"&Rojo:"}.Get(), SS_LEFT, 7, 9, 30, 10},
      {kColorRedEdit, u"Edit", u"", kEditStyle, 40, 7, 30, 12, WS_EX_CLIENTEDGE},
      {-1, u"Static", UiText{u"&Green:", u"&Verde:"}.Get(), SS_LEFT, 77, 9, 30, 10},
      {kColorGreenEdit, u"Edit", u"", kEditStyle, 110, 7, 30, 12, WS_EX_CLIENTEDGE},
      {-1, u"Static", UiText{u"&Blue:", u"A&zul:"}.Get(), SS_LEFT, 147, 9, 30, 10},
      {kColorBlueEdit, u"Edit", u"", kEditStyle, 180, 7, 30, 12, WS_EX_CLIENTEDGE},
      {-1, u"Static", UiText{u"&Custom colors:", u"Colores &personalizados:"}.Get(), SS_LEFT, 7, 26, 100, 10},
  };
  for (int i = 0; i < kCustomColorCount; ++i) {
    // Two rows of eight: button 9 has column 1 and row 1, so it stands at x 7 + 26 = 33 and y 38 +
    // 16 = 54, in dialog units.
    short x = static_cast<short>(7 + (i % 8) * 26);
    short y = static_cast<short>(38 + (i / 8) * 16);
    items.push_back({kFirstCustomButton + i, u"Button", u"", BS_PUSHBUTTON, x, y, 25, 14});
  }
  items.push_back({kColorAddCustom, u"Button",
                   UiText{u"&Add to Custom Colors", u"&Agregar a personalizados"}.Get(),
                   BS_PUSHBUTTON | WS_TABSTOP, 7, 74, 100, 14});
  items.push_back({IDOK, u"Button", texts::kOk.Get(), BS_DEFPUSHBUTTON | WS_TABSTOP, 110, 74, 50, 14});
  items.push_back({IDCANCEL, u"Button", texts::kCancel.Get(), BS_PUSHBUTTON | WS_TABSTOP, 164, 74, 50, 14});
  DWORD style = kDialogStyle | ((cc->Flags & CC_POSITION) ? DS_ABSALIGN : 0);
  DialogTemplate dialog{style, 0, 0, 221, 95, caption.c_str(), items.data(), static_cast<int>(items.size())};
  dialog.resource_id = kChooseColorDialogId;
  INT_PTR answer = DialogBoxIndirectParamW(nullptr, &dialog, cc->hwndOwner, &ColorDialogProc,
                                           reinterpret_cast<LPARAM>(&state));
  if (answer == -1) return Fail(CDERR_DIALOGFAILURE);
  if (answer != IDOK) return FALSE;
  cc->rgbResult = state.result;
  return TRUE;
}

BOOL ChooseFontW(CHOOSEFONTW* cf) {
  g_last_error = 0;
  if (!cf) return Fail(CDERR_INITIALIZATION);
  if (cf->lStructSize != sizeof(CHOOSEFONTW) || !cf->lpLogFont) return Fail(CDERR_STRUCTSIZE);
  // Checked before the dialog is shown, since with such limits OK could accept no size at all.
  if ((cf->Flags & CF_LIMITSIZE) && cf->nSizeMax < cf->nSizeMin) return Fail(CFERR_MAXLESSTHANMIN);
  FontState state{cf};
  if (cf->Flags & CF_INITTOLOGFONTSTRUCT) {
    state.font = *cf->lpLogFont;
    state.font.lfFaceName[LF_FACESIZE - 1] = u'\0';
    // The sign is dropped, so a cell height is taken as if it were a character height.
    LONG height = state.font.lfHeight < 0 ? -state.font.lfHeight : state.font.lfHeight;
    // Pixels back to points, the reverse of the conversion at OK: 16 gives 12, and 13 gives 9.75,
    // rounded to 10. A height of 0 leaves the default of 10 points.
    if (height > 0 && height < 100000) state.points = MulDiv(height, 72, 96);
    if (state.points <= 0) state.points = 10;
  } else {
    // A font started from nothing is all zeros; the normal weight is set so that it does not begin
    // with an unspecified one.
    state.font.lfWeight = 400;
  }
  std::vector<DialogItem> items = {
      {-1, u"Static", UiText{u"&Font:", u"&Fuente:"}.Get(), SS_LEFT, 7, 9, 32, 10},
      {kFontFaceCombo, u"ComboBox", u"", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 40, 7, 130, 120},
      {-1, u"Static", UiText{u"&Size:", u"&Tamaño:"}.Get(), SS_LEFT, 173, 9, 26, 10},
      {kFontSizeEdit, u"Edit", u"", kEditStyle, 200, 7, 30, 12, WS_EX_CLIENTEDGE},
      {kFontBoldCheck, u"Button", UiText{u"&Bold", u"&Negrita"}.Get(), BS_AUTOCHECKBOX | WS_TABSTOP, 40, 26,
       60, 10},
      {kFontItalicCheck, u"Button", UiText{u"&Italic", u"&Cursiva"}.Get(), BS_AUTOCHECKBOX | WS_TABSTOP, 110,
       26, 60, 10},
  };
  // Underline and strike-out boxes exist in the template when CF_EFFECTS is set. Items are added
  // before the template is built, because it keeps the address of the array.
  if (cf->Flags & CF_EFFECTS) {
    items.push_back({kFontUnderlineCheck, u"Button", UiText{u"&Underline", u"&Subrayado"}.Get(),
                     BS_AUTOCHECKBOX | WS_TABSTOP, 40, 40, 60, 10});
    items.push_back({kFontStrikeOutCheck, u"Button", UiText{u"Stri&keout", u"Tac&hado"}.Get(),
                     BS_AUTOCHECKBOX | WS_TABSTOP, 110, 40, 60, 10});
  }
  items.push_back({IDOK, u"Button", texts::kOk.Get(), BS_DEFPUSHBUTTON | WS_TABSTOP, 126, 58, 50, 14});
  items.push_back({IDCANCEL, u"Button", texts::kCancel.Get(), BS_PUSHBUTTON | WS_TABSTOP, 180, 58, 50, 14});
  DialogTemplate dialog{
      kDialogStyle, 0, 0, 237, 79, kFontCaption.Get(), items.data(), static_cast<int>(items.size())};
  dialog.resource_id = kChooseFontDialogId;
  INT_PTR answer = DialogBoxIndirectParamW(cf->hInstance, &dialog, cf->hwndOwner, &FontDialogProc,
                                           reinterpret_cast<LPARAM>(&state));
  if (answer == -1) return Fail(CDERR_DIALOGFAILURE);
  if (answer != IDOK) return FALSE;
  *cf->lpLogFont = state.font;
  // iPointSize is in tenths of a point, so 12 points become 120.
  cf->iPointSize = state.points * 10;
  return TRUE;
}

PIDLIST_ABSOLUTE SHBrowseForFolderW(BROWSEINFOW* info) {
  if (!info) return nullptr;
  FolderState state;
  state.info = info;
  if (info->pidlRoot) state.root = PathOf(ItemText(info->pidlRoot));
  // Held in a local because the template's first item points at its characters until the dialog
  // ends; a null title becomes an empty text.
  std::u16string title = info->lpszTitle ? info->lpszTitle : u"";
  std::vector<DialogItem> items = {
      {-1, u"Static", title.c_str(), SS_LEFT, 7, 7, 213, 20},
      {kFolderPathEdit, u"Edit", u"", kEditStyle, 7, 30, 213, 12, WS_EX_CLIENTEDGE},
      {IDOK, u"Button", texts::kOk.Get(), BS_DEFPUSHBUTTON | WS_TABSTOP, 116, 50, 50, 14},
      {IDCANCEL, u"Button", texts::kCancel.Get(), BS_PUSHBUTTON | WS_TABSTOP, 170, 50, 50, 14},
  };
  DialogTemplate dialog{
      kDialogStyle, 0, 0, 227, 71, kBrowseCaption.Get(), items.data(), static_cast<int>(items.size())};
  dialog.resource_id = kBrowseFolderDialogId;
  INT_PTR answer = DialogBoxIndirectParamW(nullptr, &dialog, info->hwndOwner, &FolderDialogProc,
                                           reinterpret_cast<LPARAM>(&state));
  // A Cancel and a dialog that could not be created both give null here.
  if (answer != IDOK) return nullptr;
  std::u16string path = TextOfPath(state.chosen);
  if (info->pszDisplayName) {
    // The root has no file name, so its display name is the path itself, "/".
    std::u16string name = state.chosen.has_filename() ? TextOfPath(state.chosen.filename()) : path;
    // A long name is cut to leave room for the null in the caller's MAX_PATH characters. The item
    // returned still carries the full path.
    if (name.size() >= MAX_PATH) name.resize(MAX_PATH - 1);
    std::memcpy(info->pszDisplayName, name.c_str(), (name.size() + 1) * sizeof(WCHAR));
  }
  return ILCreateFromPathW(path.c_str());
}

PIDLIST_ABSOLUTE ILCreateFromPathW(LPCWSTR path) {
  if (!path || !*path) return nullptr;
  size_t length = std::char_traits<char16_t>::length(path);
  // The block passes to the caller, who frees it with ILFree or CoTaskMemFree. It must come from
  // this allocator, since both of those release it that way.
  auto* item = static_cast<WCHAR*>(CoTaskMemAlloc((length + 1) * sizeof(WCHAR)));
  if (!item) return nullptr;
  std::memcpy(item, path, (length + 1) * sizeof(WCHAR));
  return reinterpret_cast<PIDLIST_ABSOLUTE>(item);
}

void ILFree(PIDLIST_ABSOLUTE item) {
  CoTaskMemFree(item);
}

BOOL SHGetPathFromIDListW(PCIDLIST_ABSOLUTE item, LPWSTR path) {
  if (!path) return FALSE;
  // Written before the remaining checks, so that on failure the caller finds an empty text in the
  // buffer and not its old contents.
  path[0] = u'\0';
  if (!item) return FALSE;
  size_t length = std::char_traits<char16_t>::length(ItemText(item));
  // A length equal to MAX_PATH is already too long, because the null would have no place.
  if (length >= MAX_PATH) return FALSE;
  std::memcpy(path, ItemText(item), (length + 1) * sizeof(WCHAR));
  return TRUE;
}

DWORD CommDlgExtendedError() {
  return g_last_error;
}

namespace zelvo::ui {

// Lets code outside this source's unnamed namespace set the result that CommDlgExtendedError
// answers, for the calling thread.
void SetCommonDialogError(DWORD code) {
  g_last_error = code;
}

std::u16string DialogItemText(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  if (!control) return {};
  // The extra character is room for the null that GetWindowTextW writes. The string is then cut to
  // the count it returns, so the null does not stay in the text; an empty control gives an empty
  // string.
  std::u16string text(static_cast<size_t>(GetWindowTextLengthW(control)) + 1, u'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
  return text;
}

INT_PTR EndOnButton(HWND dialog, int id, const std::function<bool()>& accept) {
  // Cancel is tested first, so accept does not run for it and cannot hold the dialog open. The id
  // becomes the modal call's answer, which the entry points compare with IDOK.
  if (id == IDCANCEL || accept()) EndDialog(dialog, id);
  // TRUE even after a refusal: the button has been handled, and the dialog staying open is the
  // visible result.
  return TRUE;
}

}  // namespace zelvo::ui
