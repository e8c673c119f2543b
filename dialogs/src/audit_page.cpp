/*
 * Turns the audit trail of one object into readable lines, shows them in a text control and saves
 * them to a file. Fill, Apply and the check box all go through Load, which reads the object again
 * with its audit, drops repeated entries unless the box is checked, and has ZAuditText build the
 * text. ZAuditText groups the lines by state and fills line formats loaded from string resources.
 * Export does not read the audit again: it writes a header about the object and then the text now
 * in the control. The built text is in the ANSI code page throughout.
 */
#include "dialogs/src/audit_page.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <string_view>
#include <vector>

#include "common/shared/zshared.h"
#include "dialogs/src/dialog_helpers.h"
#include "interfaces/zcommon/zobjects.h"
#include "platform/com/oledate.h"
#include "platform/com/variant.h"
#include "platform/sys/locale.h"
#include "platform/sys/text.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/resources.h"

namespace zelvo::zcontrol {

namespace {

// The fields a "UPD" entry names when everything but the dates of deletion and the lock changed.
constexpr ULONG kWholeUpdate = 736239;
// A formatted line is cut to what a 260-byte buffer holds.
constexpr size_t kLineLimit = 259;
constexpr UINT kNoAudit = 113;
constexpr UINT kReportHeader = 121;

// Ties one bit of a field mask to the string that names it. The place in kFieldNames is also the
// index into the names loaded by LoadFieldNames, and it sets the order in which the names are
// listed.
struct FieldName {
  ULONG bit;
  UINT string;
};
constexpr FieldName kFieldNames[] = {
    {ZMASK_NAME, 313},       {ZMASK_PARENT, 314},      {ZMASK_CHILD, 315},     {ZMASK_CLASS, 316},
    {ZMASK_FORMAT, 317},     {ZMASK_DESCRIPTION, 318}, {ZMASK_KEYWORDS, 319},  {ZMASK_CONTENT, 320},
    {ZMASK_ATTRIBUTES, 321}, {ZMASK_SECURITY, 322},    {ZMASK_BEGINDATE, 324}, {ZMASK_ENDDATE, 325},
    {ZMASK_PROPERTIES, 326}, {ZMASK_SIGNATURES, 327}};

// The line formats, by their place: created, deleted or restored, sorted, locked, fields
// changed, changed, applied.
enum Format { kInsert, kDelete, kSort, kLock, kFields, kUpdate, kApply, kFormatCount };
// Indexed by Format, and the string ids do not run in that order: kFields uses 116 and kUpdate
// 120. A new format needs its enumerator and its id at the same place.
constexpr UINT kFormatStrings[kFormatCount] = {114, 115, 118, 119, 116, 120, 117};

// ok tells a string that could not be loaded from one that is empty, since both come back as an
// empty text.
std::u16string LoadText(UINT id, bool* ok = nullptr) {
  std::u16string text;
  const bool loaded = LoadStringText(ZGetThisModule(), id, &text);
  if (ok) *ok = loaded;
  if (!loaded) text.clear();
  return text;
}

// Fills the "%s" of format, in order, with args; other characters stay as they are.
std::string Substitute(std::string_view format, std::initializer_list<std::string_view> args) {
  std::string out;
  out.reserve(format.size() + 64);
  auto arg = args.begin();
  // With too few arguments a leftover "%s" vanishes, and surplus arguments are ignored. A "%" at
  // the very end, or before another character, is copied: "100% %s" with "x" gives "100% x".
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's') {
      if (arg != args.end()) out += *arg++;
      ++i;
      continue;
    }
    out += format[i];
  }
  // The limit counts bytes after substitution, including the line ending when the format carries
  // one.
  if (out.size() > kLineLimit) out.resize(kLineLimit);
  return out;
}

// A property that cannot be read or has no text form gives an empty text, so one incomplete entry
// does not stop the whole listing. A string is copied as it is; other types go through
// VariantChangeType.
std::u16string PropertyText(IZProperties* entry, const Bstr& name) {
  Variant value;
  if (FAILED(entry->get_Property(name.Get(), value.Out()))) return {};
  if (value.vt == VT_BSTR)
    return std::u16string(value.bstrVal ? std::u16string_view(value.bstrVal, SysStringLen(value.bstrVal))
                                        : std::u16string_view());
  Variant text;
  if (FAILED(VariantChangeType(text.Out(), &value, 0, VT_BSTR)) || text.vt != VT_BSTR || !text.bstrVal)
    return {};
  return std::u16string(text.bstrVal, SysStringLen(text.bstrVal));
}

// The server's own form, "dd/MM/yyyy HH:mm:ss" or "dd/MM/yyyy" with every field at its
// place, read day first whatever the locale says.
bool ReadServerDate(const std::u16string& text, SYSTEMTIME* time) {
  // The two lengths allowed make every fixed position used below valid, so this test has to stay
  // first.
  if (text.size() != 10 && text.size() != 19) return false;
  auto number = [&](size_t at, size_t digits, unsigned* value) {
    *value = 0;
    for (size_t i = at; i < at + digits; ++i) {
      if (text[i] < u'0' || text[i] > u'9') return false;
      *value = *value * 10 + static_cast<unsigned>(text[i] - u'0');
    }
    return true;
  };
  unsigned day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
  if (text[2] != u'/' || text[5] != u'/' || !number(0, 2, &day) || !number(3, 2, &month) ||
      !number(6, 4, &year)) {
    return false;
  }
  // These positions exist only in the long form. The short form skips them and keeps 00:00:00 as
  // its time.
  if (text.size() == 19 && (text[10] != u' ' || text[13] != u':' || text[16] != u':' ||
                            !number(11, 2, &hour) || !number(14, 2, &minute) || !number(17, 2, &second))) {
    return false;
  }
  static constexpr unsigned kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The order of the tests matters: the month must be known to be 1 to 12 before it indexes kDays.
  // "31/04/2024" is refused, as kDays[3] is 30.
  if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1] || year < 100 || hour > 23 ||
      minute > 59 || second > 59) {
    return false;
  }
  *time = SYSTEMTIME{static_cast<WORD>(year),
                     static_cast<WORD>(month),
                     0,
                     static_cast<WORD>(day),
                     static_cast<WORD>(hour),
                     static_cast<WORD>(minute),
                     static_cast<WORD>(second),
                     0};
  return true;
}

// "dd/MM/yyyy HH:mm:ss" of a date text; the text itself when it is no date.
// In the ANSI code page, as the lines are written.
std::string DateText(const std::u16string& text) {
  DATE date = 0;
  SYSTEMTIME time{};
  // The fixed form is tried first because the locale could swap its parts: "03/04/2024" must be 3
  // April, while a month-first locale would read 4 March. VarDateFromStr gets only what the fixed
  // form refused.
  if (!ReadServerDate(text, &time) &&
      (FAILED(VarDateFromStr(text.c_str(), LOCALE_SYSTEM_DEFAULT, 0, &date)) ||
       !VariantTimeToSystemTime(date, &time))) {
    return ZToAnsi(text);
  }
  // The pictures hold digits and separators only, so no locale changes them.
  char formatted[40];
  // Both input forms leave in the long form: "05/03/2024" becomes "05/03/2024 00:00:00".
  std::snprintf(formatted, sizeof formatted, "%02u/%02u/%04u %02u:%02u:%02u", time.wDay, time.wMonth,
                time.wYear, time.wHour, time.wMinute, time.wSecond);
  return formatted;
}

// The fields of an update: a decimal mask (as VarUI4FromStr reads plain digits), or the field
// names the server writes ("Name,Description").
ULONG FieldsOf(const std::u16string& text) {
  // Ten digits can exceed 32 bits but not the 64-bit sum. "4294967295" is returned as a mask,
  // while "4294967296" falls through to the two readings below, as do an empty text and anything
  // with other characters.
  if (!text.empty() && text.size() <= 10 &&
      std::all_of(text.begin(), text.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; })) {
    uint64_t value = 0;
    for (char16_t c : text) value = value * 10 + static_cast<uint64_t>(c - u'0');
    if (value <= 0xFFFFFFFFu) return static_cast<ULONG>(value);
  }
  ULONG fields = 0;
  // Catches numbers written with more than plain digits, such as surrounding blanks. Only text
  // that is no number is read as a list of field names.
  if (SUCCEEDED(VarUI4FromStr(text.c_str(), LOCALE_SYSTEM_DEFAULT, 0, &fields))) return fields;
  return ZMaskFromText(std::u16string_view(text));
}

// The operations of an entry: the short codes, and the words the stand-in server writes.
enum class Operation { kInsert, kDelete, kSort, kLock, kUpdate, kApply, kUnknown };
// Several words may lead to one operation: deleting and restoring share kDelete and so print with
// the same line format.
struct OperationName {
  const char16_t* name;  // upper case, as FoldCase gives it
  Operation operation;
};
constexpr OperationName kOperations[] = {
    {u"INS", Operation::kInsert},    {u"CREATE", Operation::kInsert},  {u"DEL", Operation::kDelete},
    {u"DELETE", Operation::kDelete}, {u"RESTORE", Operation::kDelete}, {u"SOR", Operation::kSort},
    {u"SORT", Operation::kSort},     {u"LOC", Operation::kLock},       {u"LOCK", Operation::kLock},
    {u"UPD", Operation::kUpdate},    {u"UPDATE", Operation::kUpdate},  {u"APP", Operation::kApply},
    {u"APPLY", Operation::kApply}};

// Compares the whole folded word, so case does not matter but a partial word does not match. What
// is not in the table becomes kUnknown, which ZAuditText prints with the original word.
Operation OperationOf(const std::u16string& text) {
  const std::u16string folded = FoldCase(text);
  for (const OperationName& entry : kOperations) {
    if (folded == entry.name) return entry.operation;
  }
  return Operation::kUnknown;
}

}  // namespace

namespace {

// The names of the fields, in the order of kFieldNames ("[Unknown]" for a missing string).
std::vector<std::u16string> LoadFieldNames() {
  std::vector<std::u16string> names;
  for (const FieldName& field : kFieldNames) {
    bool ok = false;
    std::u16string name = LoadText(field.string, &ok);
    // The placeholder keeps the vector as long as kFieldNames, so the index used in FieldNames
    // still fits after a string that failed to load.
    names.push_back(ok ? name : u"[Unknown]");
  }
  return names;
}

// Follows the order of the table, not the value of the bits. Bits without a table entry add
// nothing, so a mask made only of those gives an empty text. loaded must come from LoadFieldNames.
std::u16string FieldNames(ULONG mask, const std::vector<std::u16string>& loaded) {
  std::u16string names;
  for (size_t i = 0; i < std::size(kFieldNames); ++i) {
    if (!(mask & kFieldNames[i].bit)) continue;
    if (!names.empty()) names += u", ";
    names += loaded[i];
  }
  return names;
}

}  // namespace

// Loads the strings on each call; ZAuditText loads them once and calls FieldNames directly for its
// many entries.
std::u16string ZAuditFieldNames(ULONG mask) {
  return FieldNames(mask, LoadFieldNames());
}

// Builds the whole text in one pass over the entries, in the order the audit gives them. An error
// on the way returns with the lines built so far still in text, so callers have to check the
// result before using it.
HRESULT ZAuditText(IZObjectAudit* audit, std::string* text) {
  text->clear();
  if (!audit) return E_POINTER;
  std::string formats[kFormatCount];
  // All formats are loaded before the count is read, so a string that cannot be loaded is an error
  // even for an object without audit entries.
  for (int i = 0; i < kFormatCount; ++i) {
    bool ok = false;
    const std::u16string format = LoadText(kFormatStrings[i], &ok);
    if (!ok) return HRESULT_FROM_WIN32(ERROR_RESOURCE_NAME_NOT_FOUND);
    // Lines are indented below the heading of their state. The apply line has no heading above it
    // and names its state itself, so it starts at the margin.
    formats[i] = (i == kApply ? "" : "\t") + ZToAnsi(format) + "\r\n";
  }
  LONG count = 0;
  HRESULT hr = audit->get_Count(&count);
  if (FAILED(hr)) return hr;
  if (count <= 0) {
    *text = ZToAnsi(LoadText(kNoAudit));
    return S_OK;
  }
  const std::vector<std::u16string> field_names = LoadFieldNames();
  const Bstr state_name(u"State"), operation_name(u"Operation"), date_name(u"DateTime"),
      user_name(u"UserName"), fields_name(u"Fields");
  std::map<ULONG, std::string> ansi_fields;
  // An empty group cannot mean "no heading yet", because an entry's state may be empty too and
  // still needs its first heading.
  bool grouped = false;
  std::u16string group;  // the state of the last state line, folded
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IZProperties> entry;
    hr = audit->get_Item(i, entry.Out());
    if (FAILED(hr)) return hr;
    if (!entry) return E_UNEXPECTED;
    const std::u16string state = PropertyText(entry.Get(), state_name);
    const std::u16string operation = PropertyText(entry.Get(), operation_name);
    const Operation kind = OperationOf(operation);
    // Apply entries neither print nor change the heading. With an insert in state A, an apply in B
    // and an update in A, the heading A appears once.
    if (kind != Operation::kApply) {
      std::u16string folded = FoldCase(state);
      if (!grouped || folded != group) {
        *text += Substitute("%s\r\n", {ZToAnsi(state)});
        group = std::move(folded);
        grouped = true;
      }
    }
    const std::string date = DateText(PropertyText(entry.Get(), date_name));
    const std::string user = ZToAnsi(PropertyText(entry.Get(), user_name));
    // The arguments are filled in by position: user and date, with the field names or the state in
    // front for kFields and kApply. The "%s" places in the string resources have to keep that
    // order.
    if (kind == Operation::kInsert) {
      *text += Substitute(formats[kInsert], {user, date});
    } else if (kind == Operation::kDelete) {
      *text += Substitute(formats[kDelete], {user, date});
    } else if (kind == Operation::kSort) {
      *text += Substitute(formats[kSort], {user, date});
    } else if (kind == Operation::kLock) {
      *text += Substitute(formats[kLock], {user, date});
    } else if (kind == Operation::kUpdate) {
      const ULONG fields = FieldsOf(PropertyText(entry.Get(), fields_name));
      // Tested before the other cases: an update that touches the date of deletion is shown as a
      // deletion or restoring, whatever other fields it names.
      if (fields & ZMASK_DELETEDATE) {
        *text += Substitute(formats[kDelete], {user, date});
      } else if (fields == kWholeUpdate) {
        *text += Substitute(formats[kUpdate], {user, date});
      } else {
        // Entries repeat their fields: each set of names is converted once.
        auto named = ansi_fields.find(fields);
        // The cache stops growing at 256 different masks. After that a new mask leaves named at
        // the end, and its names are converted directly for that one line.
        if (named == ansi_fields.end() && ansi_fields.size() < 256) {
          named = ansi_fields.emplace(fields, ZToAnsi(FieldNames(fields, field_names))).first;
        }
        const std::string names =
            named != ansi_fields.end() ? named->second : ZToAnsi(FieldNames(fields, field_names));
        *text += Substitute(formats[kFields], {names, user, date});
      }
    } else if (kind == Operation::kApply) {
      *text += Substitute(formats[kApply], {ZToAnsi(state), user, date});
    } else {
      *text += Substitute("Unknown operation: '%s'\r\n", {ZToAnsi(operation)});
    }
  }
  return S_OK;
}

// "/" and control characters become "_", so "a/b" gives "Auditoría de a_b.txt". The cut at 259
// leaves room for the terminator in the 260-character buffer that Export copies the name into.
std::u16string ZAuditFileName(std::u16string_view name) {
  std::u16string file = u"Auditoría de ";
  for (char16_t c : name) file += (c == u'/' || c < 0x20 || c == 0x7F) ? u'_' : c;
  file += u".txt";
  if (file.size() > 259) file.resize(259);
  return file;
}

// With no object or several there is no single trail to show, so both controls are disabled and
// the call succeeds. A failed Load disables them as well, shows the error and passes it on.
HRESULT CZAuditPage::Fill(HWND) {
  if (object_count() != 1) {
    EnableWindow(GetDlgItem(window(), kRepeated), FALSE);
    EnableWindow(GetDlgItem(window(), kExport), FALSE);
    return S_OK;
  }
  if (!object(0)) return E_UNEXPECTED;
  const HRESULT hr = Load();
  if (FAILED(hr)) {
    EnableWindow(GetDlgItem(window(), kRepeated), FALSE);
    EnableWindow(GetDlgItem(window(), kExport), FALSE);
    ZShowError(window(), hr);
  }
  return hr;
}

// Writes nothing to the object. It reads the trail again so that entries added since then appear,
// and a failed reading is shown but does not make the Apply fail.
HRESULT CZAuditPage::Apply() {
  SetDirty(false);
  if (object_count() != 1) return S_OK;
  if (!object(0)) return E_UNEXPECTED;
  const HRESULT hr = Load();
  if (FAILED(hr)) ZShowError(window(), hr);
  return S_OK;
}

HRESULT CZAuditPage::Load() {
  ComPtr<IZPropertyObject> property;
  ComPtr<IZDgmObject> object;
  HRESULT hr = FirstDgmObject(&property, &object);
  if (FAILED(hr)) return hr;
  Bstr id;
  ComPtr<IZWorkspace> workspace;
  hr = object->get_Id(id.Out());
  if (SUCCEEDED(hr)) hr = property->get_Workspace(workspace.Out());
  if (FAILED(hr)) return hr;
  ZID key{};
  ZIdFromText(id.Get(), &key);
  ComPtr<IZObjects> answer;
  ComPtr<IZObject> read;
  ComPtr<IZObjectAudit> audit;
  hr = ZReadObjectById(workspace.Get(), id.Get(), ZMASK_AUDIT, answer.Out());
  if (SUCCEEDED(hr)) hr = answer->Find(key, read.Out());
  if (SUCCEEDED(hr)) hr = read ? read->GetAudit(audit.Out()) : E_UNEXPECTED;
  // The filter changes the audit object that was just read. Bringing the repeated entries back
  // therefore takes a new reading, which is why a click on the check box runs Load again.
  if (SUCCEEDED(hr) && IsDlgButtonChecked(window(), kRepeated) != BST_CHECKED)
    hr = audit->FilterDuplicateItems();
  if (FAILED(hr)) return hr;
  std::string text;
  hr = ZAuditText(audit.Get(), &text);
  if (FAILED(hr)) return hr;
  if (!text.empty()) SetDlgItemTextA(window(), kText, text.c_str());
  return S_OK;
}

// Cancelling the file dialog or having no text to save ends with S_OK and no file. The file is
// opened only after the whole output has been built in memory.
HRESULT CZAuditPage::Export() {
  ComPtr<IZPropertyObject> property;
  ComPtr<IZDgmObject> object;
  HRESULT hr = FirstDgmObject(&property, &object);
  if (FAILED(hr)) return hr;
  Bstr name;
  object->get_Text(name.Out());
  std::u16string proposed = ZAuditFileName(name.View());
  char16_t path[260] = {};
  // The buffer is zero-filled and the name has at most 259 characters, so the text stays
  // terminated.
  std::copy(proposed.begin(), proposed.end(), path);
  std::u16string filter = u"Documento de Texto";
  // The filter is a list of pairs, description and pattern, each ended by a null, with one more
  // null closing the list. The nulls are appended singly because a literal would end at the first
  // one.
  filter += u'\0';
  filter += u"*.txt";
  filter += u'\0';
  filter += u'\0';
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof(ofn);
  ofn.hwndOwner = window();
  ofn.lpstrFilter = filter.c_str();
  ofn.lpstrFile = path;
  ofn.nMaxFile = 260;
  ofn.lpstrDefExt = u"txt";
  ofn.Flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_ENABLESIZING;
  if (!GetSaveFileNameW(&ofn)) return S_OK;

  const int length = GetWindowTextLengthW(GetDlgItem(window(), kText));
  if (length <= 0) return S_OK;
  // The length counts UTF-16 units, and one unit can take two bytes in a double-byte ANSI code
  // page: 100 units reserve 201 bytes with the terminator. The resize then cuts to the bytes
  // really copied.
  std::string shown(static_cast<size_t>(length) * 2 + 1, '\0');
  shown.resize(GetDlgItemTextA(window(), kText, shown.data(), static_cast<int>(shown.size())));

  SYSTEMTIME now_time{};
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // std::tm counts years from 1900 and months from 0, so March 2024 arrives as 124 and 2 and
  // leaves as 2024 and 3.
  now_time.wYear = static_cast<WORD>(local.tm_year + 1900);
  now_time.wMonth = static_cast<WORD>(local.tm_mon + 1);
  now_time.wDay = static_cast<WORD>(local.tm_mday);
  char16_t today[64] = {};
  GetDateFormat(LOCALE_SYSTEM_DEFAULT, 0, &now_time, u"dd/MM/yyyy", today, 64);
  std::string out = Substitute(ZToAnsi(LoadText(kReportHeader)), {ZToAnsi(today)}) + "\r\n\r\n";

  ComPtr<IZDgmObjectInfo> info;
  // The object information is optional. Resetting the pointer on failure lets the later tests of
  // info alone decide which parts of the header are written.
  if (FAILED(object->get_ObjectInfo(info.Out()))) info.Reset();
  Bstr class_name;
  if (info && SUCCEEDED(info->get_NameClass(class_name.Out()))) {
    out += ZToAnsi(class_name.View()) + ": ";
  }
  out += ZToAnsi(name.View());
  Bstr id;
  object->get_Id(id.Out());
  out += "\r\nId: " + ZToAnsi(id.View()) + "\r\n";
  // A name that cannot be read leaves its place empty, but the ": " and the line ends are still
  // written, so the header keeps its lines.
  if (info) {
    Bstr folder_class, folder, format_name, format;
    if (SUCCEEDED(info->get_NameFolderClass(folder_class.Out()))) out += ZToAnsi(folder_class.View());
    out += ": ";
    if (SUCCEEDED(info->get_NameFolder(folder.Out()))) out += ZToAnsi(folder.View());
    out += "\r\n";
    if (SUCCEEDED(info->get_NameFormat(format_name.Out()))) {
      out += ZToAnsi(format_name.View());
      if (SUCCEEDED(info->get_Format(format.Out())) && !format.Empty())
        out += " (" + ZToAnsi(format.View()) + ")";
    }
    out += "\r\n";
  }
  Bstr description;
  if (SUCCEEDED(object->get_Description(description.Out())) && !description.Empty()) {
    out += "\r\n" + ZToAnsi(description.View()) + "\r\n";
  }
  out += "\r\n" + shown;

  // Binary mode keeps the "\r\n" already in the text; text mode would add another "\r" to each
  // line end on Windows.
  std::FILE* file = std::fopen(Utf16ToUtf8(path).c_str(), "wb");
  if (!file) return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
  const size_t written = std::fwrite(out.data(), 1, out.size(), file);
  // Closing flushes what is still buffered, so a full disk may show only here. It is done before
  // the checks, so the file is closed on the failing path too.
  const bool closed = std::fclose(file) == 0;
  if (written != out.size() || written == 0 || !closed) return HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
  return S_OK;
}

void CZAuditPage::OnCommand(int id, WORD code) {
  if (code != BN_CLICKED) return;
  HRESULT hr = S_OK;
  if (id == kRepeated) {
    // The reload runs only for a single object, the same condition under which Fill loads the
    // text.
    if (object_count() == 1) hr = Load();
  } else if (id == kExport) {
    hr = Export();
  } else {
    return;
  }
  if (FAILED(hr)) ZShowError(window(), hr);
}

HRESULT CreateAuditPage(IUnknown* outer, REFIID riid, void** out) {
  return CZAuditPage::CreateInstance(outer, riid, out);
}

}  // namespace zelvo::zcontrol
