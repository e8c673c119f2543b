/*
 * Asks in a modal dialog whether an existing object or file may be replaced, and returns the
 * button chosen. AskReplace and AskReplaceFile pack their arguments into a Question on the stack,
 * Ask passes its address to the dialog, and Fill writes the controls from it while the dialog is
 * being set up. The patterns are the controls' own texts and are overwritten when filled, so a
 * control is meant to be filled once per dialog. Nothing is replaced here; the caller acts on the
 * id returned.
 */
#include "transfer/src/replace_question.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>

#include "common/shared/zshared.h"
#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"
#include "platform/com/oledate.h"
#include "platform/sys/text.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/resources.h"
#include "platform/ui/zicons.h"

namespace zelvo::zimport {
namespace {

// Counts UTF-16 units without the terminator, which is why the pattern buffer below has one more.
constexpr size_t kQuestionLimit = 260;

// AskReplace sets existing and AskReplaceFile sets path, which decides the part of Fill that runs;
// record may be null. The pointers are borrowed and must last until the dialog ends.
struct Question {
  PZPERSIST record;
  IZObject* existing;
  /// On export: the path of what is already there; null on import.
  const std::string* path = nullptr;
};

// Gives an empty text for a null object or a failed call, so the other values keep their places in
// the pattern.
std::u16string Name(IZObject* object, ULONG mask) {
  Bstr name;
  if (!object || FAILED(object->GetName(mask, ZDISPNAME_NORMAL, name.Out()))) return {};
  return std::u16string(name.View());
}

/// The class key text of id for the icon library ("" for none).
std::string ClassKey(const ZID& id) {
  Bstr text;
  if (FAILED(ZIdToText(id, text.Out(), true))) return {};
  return Utf16ToUtf8(text.View());
}

std::string ClassKeyOf(IZObject* object) {
  ZID id{};
  if (!object || FAILED(object->GetId(ZMASK_CLASS, &id))) return {};
  return ClassKey(id);
}

// An empty key sends a null icon, so the control shows none.
void SetIcon(HWND dialog, int id, const std::string& key) {
  HICON icon = key.empty() ? nullptr : GetZIcon(key.c_str(), FALSE);
  SendDlgItemMessageW(dialog, id, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
}

/// Fills control id by formatting its own text with values.
void FillFormatted(HWND dialog, int id, std::initializer_list<std::u16string_view> values) {
  char16_t pattern[kQuestionLimit + 1] = {};
  GetDlgItemTextW(dialog, id, pattern, static_cast<int>(std::size(pattern)));
  SetDlgItemTextW(dialog, id, FormatQuestionText(pattern, values).c_str());
}

/// The last-write time of st as a date text "dd/MM/yyyy HH:mm:ss" in local time; empty when
/// it cannot be converted.
std::u16string WriteTimeText(const struct stat& st) {
  std::tm local{};
  const std::time_t when = st.st_mtime;
  if (!localtime_r(&when, &local)) return {};
  SYSTEMTIME system{};
  // A std::tm counts years from 1900 and months from 0: 124 and 0 become 2024 and 1.
  system.wYear = static_cast<WORD>(local.tm_year + 1900);
  system.wMonth = static_cast<WORD>(local.tm_mon + 1);
  system.wDay = static_cast<WORD>(local.tm_mday);
  system.wHour = static_cast<WORD>(local.tm_hour);
  system.wMinute = static_cast<WORD>(local.tm_min);
  // tm_sec can be 60 in a leap second, a value SYSTEMTIME has no room for.
  system.wSecond = static_cast<WORD>(std::min(local.tm_sec, 59));
  DATE date = 0;
  Bstr text;
  if (!SystemTimeToVariantTime(&system, &date) || FAILED(ZDateToText(date, text.Out()))) return {};
  return std::u16string(text.View());
}

/// The existing side of an export's question: the folder holding path, the kind and name of
/// what is there and when it was last written.
void FillFile(HWND dialog, const std::string& path) {
  struct stat st {};
  // A path that stat cannot read is still named, as "Archivo", and its date control is left
  // unfilled.
  const bool found = ::stat(path.c_str(), &st) == 0;
  const bool folder = found && S_ISDIR(st.st_mode);
  // "/a/b/c.txt" gives name "c.txt", holder "/a/b" and holder_name "b". For "/c.txt" both the
  // holder and its name are empty.
  const size_t slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string holder = slash == std::string::npos ? std::string() : path.substr(0, slash);
  const size_t holder_slash = holder.find_last_of('/');
  const std::string holder_name = holder_slash == std::string::npos ? holder : holder.substr(holder_slash + 1);
  FillFormatted(dialog, kReplaceExisting,
                {u"Carpeta", Utf8ToUtf16(holder_name), folder ? u"Carpeta" : u"Archivo", Utf8ToUtf16(name)});
  if (found) {
    const std::u16string written = WriteTimeText(st);
    if (!written.empty()) FillFormatted(dialog, kReplaceExistingDate, {written});
  }
  SetIcon(dialog, kReplaceParentIcon, ".fld");
  SetIcon(dialog, kReplaceExistingIcon, folder ? ".fld" : ".dc");
}

void Fill(HWND dialog, const Question& question) {
  if (question.existing) {
    ComPtr<IZObject> parent;
    // Without a parent the question still goes ahead, with its first two values empty and no
    // parent icon.
    if (FAILED(question.existing->GetObject(ZMASK_PARENT, parent.Out()))) parent.Reset();
    // The views point into temporary strings that last only until this call ends, so FillFormatted
    // must not keep them.
    FillFormatted(dialog, kReplaceExisting,
                  {Name(parent.Get(), ZMASK_CLASS), Name(parent.Get(), ZMASK_ID),
                   Name(question.existing, ZMASK_CLASS), Name(question.existing, ZMASK_ID)});
    Bstr updated;
    if (SUCCEEDED(question.existing->GetString(ZMASK_UPDATEDATE, updated.Out()))) {
      FillFormatted(dialog, kReplaceExistingDate, {updated.View()});
    }
    SetIcon(dialog, kReplaceParentIcon, ClassKeyOf(parent.Get()));
    SetIcon(dialog, kReplaceExistingIcon, ClassKeyOf(question.existing));
  }
  if (question.path) FillFile(dialog, *question.path);
  if (!question.record) {
    ShowWindow(GetDlgItem(dialog, kReplaceNewDate), SW_HIDE);
    return;
  }
  // The time goes into the caller's own record, not a copy; Mask stays as it was.
  if (!(question.record->Mask & ZMASK_UPDATEDATE)) ZGetCurrentDate(&question.record->UpdateDate);
  Bstr date;
  if (SUCCEEDED(ZDateToText(question.record->UpdateDate, date.Out()))) {
    FillFormatted(dialog, kReplaceNewDate, {date.View()});
  }
  SetIcon(dialog, kReplaceNewIcon, ClassKey(question.record->Class));
}

INT_PTR DialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG:
      Fill(dialog, *reinterpret_cast<const Question*>(lparam));
      return TRUE;
    case WM_COMMAND: {
      const int id = LOWORD(wparam);
      if (id == IDYES || id == kReplaceAll || id == IDNO || id == IDCANCEL) {
        EndDialog(dialog, id);
        return TRUE;
      }
      return FALSE;
    }
    default:
      return FALSE;
  }
}

/// Shows the question modally over owner; the id of the button pressed, "&Cancelar" for any
/// other end.
int Ask(HWND owner, Question& question) {
  const INT_PTR answer = DialogBoxParamW(ZGetThisModule(), MAKEINTRESOURCE(kReplaceDialog), owner, &DialogProc,
                                         reinterpret_cast<LPARAM>(&question));
  // DialogBoxParamW gives -1 or 0 when the dialog cannot be shown. Both become IDCANCEL, so a
  // question that was not shown is not taken as consent.
  return answer == IDYES || answer == kReplaceAll || answer == IDNO ? static_cast<int>(answer) : IDCANCEL;
}

}  // namespace

std::u16string FormatQuestionText(std::u16string_view pattern, std::initializer_list<std::u16string_view> values) {
  std::u16string text;
  auto value = values.begin();
  for (size_t at = 0; at < pattern.size(); ++at) {
    if (pattern[at] == u'%' && at + 1 < pattern.size() && pattern[at + 1] == u's' && value != values.end()) {
      // A value is appended without being scanned, so a "%s" inside a name stays as text. The
      // pattern "%s: %s" with the single value "a" gives "a: %s".
      text.append(*value++);
      ++at;
    } else {
      text.push_back(pattern[at]);
    }
  }
  // The cut comes after formatting, so a long early value can push later ones out of the text.
  if (text.size() > kQuestionLimit) text.resize(kQuestionLimit);
  return text;
}

int AskReplace(HWND owner, PZPERSIST record, IZObject* existing) {
  Question question{record, existing};
  return Ask(owner, question);
}

int AskReplaceFile(HWND owner, PZPERSIST record, const std::string& path) {
  Question question{record, nullptr, &path};
  return Ask(owner, question);
}

}  // namespace zelvo::zimport
