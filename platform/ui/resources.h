// Resources of a module: string tables per language, menus, accelerator tables and dialog
// templates, written as text beside the module's sources and compiled at build time (zrc, the
// CMake function zelvo_resource_file) into one file beside the library: libNAME.so reads
// NAME.zres from its own folder, a program PROGRAM.zres. The file is read once per module and
// checked whole; a missing or damaged file leaves the module without resources.
//
// Resource source (UTF-8; a leading byte order mark is skipped). One statement a line; "#"
// starts a comment line; blank lines are skipped. Numbers are decimal, 0x hexadecimal, or a
// negative decimal; a style is one or more numbers or style names (WS_CHILD, BS_PUSHBUTTON, ...)
// joined by "|". Texts are in double quotes, with the escapes \\ \" \t \n \r \xHH and \uHHHH
// (a UTF-16 unit, not 0).
//
//   language 0x0C0A                 the language of the resources that follow (0 at the start)
//   string 112 "ZELVO Darlix"       one string of the string table
//   menu 210                        a menu: its items, then "end"
//     popup "&Ver"                  a popup: its items, then "end"
//       item 32776 "Iconos &grandes" grayed checked default radio disabled
//       separator
//     end
//   end
//   accelerators 100                an accelerator table: keys, then "end"
//     key VK_DELETE 32772 virtkey           a virtual key (a VK_ name, a number, or "A")
//     key "^C" 57634                         a character ("^C" is Ctrl+C's character)
//     key "N" 101 virtkey control shift alt noinvert
//   end
//   toolbar 116 16 15               a toolbar: its image width and height, its buttons, "end"
//     button 57600                  a button with its command id (images follow button order)
//     separator
//   end
//   dialog 249 0 0 262 68 "Caption"  a dialog template: id, rectangle in dialog units, caption
//     style DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU
//     exstyle WS_EX_CONTEXTHELP
//     font 8 "MS Shell Dlg"
//     control 242 Static "Text" 7 7 200 30 SS_LEFT                 id, class, text, rectangle,
//     control 233 Button "Aceptar" 7 48 50 14 BS_DEFPUSHBUTTON | WS_TABSTOP exstyle 0   style
//   end
//
// Resource identifiers are 1 .. 65535; an identifier may be given once per kind and language.
// Menus nest at most 16 popups deep. Menu item and control identifiers are 0 .. 65535 (-1 is
// 65535).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sys/ui_language.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/window.h"

// Resource kinds.
#define RT_MENU (MAKEINTRESOURCE(4))
#define RT_DIALOG (MAKEINTRESOURCE(5))
#define RT_STRING (MAKEINTRESOURCE(6))
#define RT_ACCELERATOR (MAKEINTRESOURCE(9))
#define RT_TOOLBAR (MAKEINTRESOURCE(241))

constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;

/// Compiles resource source (the format above) into the bytes of a resource file. On a mistake
/// returns false and sets error to "line N: what is wrong"; file is then left empty.
bool CompileResourceSource(std::string_view source, std::vector<BYTE>* file, std::string* error);

/// The resource file a module reads: its path with the file name NAME.zres, where NAME is the
/// library's name without "lib" and ".so" (or the program's name).
std::string ResourceFilePathOf(HINSTANCE instance);

/// Gives a module handle the resources of file bytes instead of its file beside it (a program
/// that carries its resources, tests); empty bytes forget them. FALSE when the bytes are not a
/// resource file.
BOOL SetModuleResources(HINSTANCE instance, std::span<const BYTE> file);

// Resources are taken in the thread's interface language (platform/sys/ui_language.h:
// SetThreadUILanguage, SetProcessPreferredUILanguages) when the module has it, else as message
// files choose (neutral, the same primary language, US English, the lowest).

/// Copies the string resource id of the module (null: the program) into buffer: at most
/// size - 1 characters and a terminator. Answers the characters copied; 0 (an empty buffer)
/// for a missing string, with the last error ERROR_RESOURCE_NAME_NOT_FOUND. Size 0 with the W
/// form stores a pointer to the string (not terminated; it lives as long as the process) in
/// buffer, read as a const char16_t**, and answers its length. The A form converts to the ANSI
/// code page first and cuts there.
int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int size);
int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int size);
inline int LoadString(HINSTANCE instance, UINT id, LPWSTR buffer, int size) {
  return LoadStringW(instance, id, buffer, size);
}
inline int LoadString(HINSTANCE instance, UINT id, LPSTR buffer, int size) {
  return LoadStringA(instance, id, buffer, size);
}
/// The whole string resource; false when it is missing.
bool LoadStringText(HINSTANCE instance, UINT id, std::u16string* text);

/// A toolbar resource: the size of its images and its buttons' command ids in order, 0 for a
/// separator (at most 1,024 buttons). Its images are the module's bitmap of the same id.
struct ToolbarResource {
  WORD image_width = 0;
  WORD image_height = 0;
  std::vector<WORD> ids;
};
/// False with the last error ERROR_RESOURCE_NAME_NOT_FOUND when the toolbar is missing, or
/// ERROR_INVALID_DATA when its payload is damaged.
bool LoadToolbarResource(HINSTANCE instance, LPCWSTR name, ToolbarResource* toolbar);

/// A dialog template resource, as DialogBoxIndirectParamW and CreateDialogIndirectParamW take
/// it (resource_id set to the id, so responders match it). Valid while the object lives.
class DialogResource {
 public:
  /// False with the last error ERROR_RESOURCE_NAME_NOT_FOUND for a missing template.
  bool Load(HINSTANCE instance, LPCWSTR name);
  const DialogTemplate* get() const { return &dialog_; }

 private:
  DialogTemplate dialog_{};
  std::u16string caption_;
  std::u16string face_;
  std::vector<std::u16string> texts_;  // class names and texts, two per item
  std::vector<DialogItem> items_;
};

/// The dialog of a template resource (MAKEINTRESOURCE(id) or "#id"); -1 when the template is
/// missing (the last error ERROR_RESOURCE_NAME_NOT_FOUND) or the dialog could not be made.
INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR name, HWND owner, DLGPROC procedure, LPARAM param);
inline INT_PTR DialogBoxParam(HINSTANCE instance, LPCWSTR name, HWND owner, DLGPROC procedure, LPARAM param) {
  return DialogBoxParamW(instance, name, owner, procedure, param);
}
inline INT_PTR DialogBox(HINSTANCE instance, LPCWSTR name, HWND owner, DLGPROC procedure) {
  return DialogBoxParamW(instance, name, owner, procedure, 0);
}
/// Modeless, or a child page (DS_CONTROL | WS_CHILD); null when the template is missing.
HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR name, HWND parent, DLGPROC procedure, LPARAM param);
inline HWND CreateDialogParam(HINSTANCE instance, LPCWSTR name, HWND parent, DLGPROC procedure,
                              LPARAM param) {
  return CreateDialogParamW(instance, name, parent, procedure, param);
}
inline HWND CreateDialog(HINSTANCE instance, LPCWSTR name, HWND parent, DLGPROC procedure) {
  return CreateDialogParamW(instance, name, parent, procedure, 0);
}
