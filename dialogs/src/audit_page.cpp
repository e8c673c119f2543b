#include "dialogs/src/audit_page.h"

#include <cstdio>
#include <ctime>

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
constexpr UINT kFormatStrings[kFormatCount] = {114, 115, 118, 119, 116, 120, 117};

std::u16string LoadText(UINT id, bool* ok = nullptr) {
  std::u16string text;
  const bool loaded = LoadStringText(ZGetThisModule(), id, &text);
  if (ok) *ok = loaded;
  if (!loaded) text.clear();
  return text;
}

// Fills the "%s" of format, in order, with args; other characters stay as they are.
std::string Substitute(const std::string& format, std::initializer_list<std::string> args) {
  std::string out;
  auto arg = args.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's') {
      if (arg != args.end()) out += *arg++;
      ++i;
      continue;
    }
    out += format[i];
  }
  if (out.size() > kLineLimit) out.resize(kLineLimit);
  return out;
}

std::u16string PropertyText(IZProperties* entry, const char16_t* name) {
  Variant value;
  if (FAILED(entry->get_Property(Bstr(name).Get(), value.Out()))) return {};
  Variant text;
  if (FAILED(VariantChangeType(text.Out(), &value, 0, VT_BSTR)) || text.vt != VT_BSTR || !text.bstrVal)
    return {};
  return std::u16string(text.bstrVal, SysStringLen(text.bstrVal));
}

// The server's own form, "dd/MM/yyyy HH:mm:ss" (the time may be missing), read day first
// whatever the locale says.
bool ReadServerDate(const std::u16string& text, SYSTEMTIME* time) {
  unsigned day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
  char tail = 0;
  const std::string ascii = Utf16ToUtf8(text);
  const int read = std::sscanf(ascii.c_str(), "%2u/%2u/%4u %2u:%2u:%2u%c", &day, &month, &year, &hour,
                               &minute, &second, &tail);
  if (read != 3 && read != 6) return false;
  if (day < 1 || day > 31 || month < 1 || month > 12 || year < 100 || hour > 23 || minute > 59 ||
      second > 59) {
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
  DATE date = 0;
  return SystemTimeToVariantTime(time, &date) && VariantTimeToSystemTime(date, time);
}

// "dd/MM/yyyy HH:mm:ss" of a date text; the text itself when it is no date.
std::u16string DateText(const std::u16string& text) {
  DATE date = 0;
  SYSTEMTIME time{};
  if (!ReadServerDate(text, &time) &&
      (FAILED(VarDateFromStr(text.c_str(), LOCALE_SYSTEM_DEFAULT, 0, &date)) ||
       !VariantTimeToSystemTime(date, &time))) {
    return text;
  }
  char16_t day[64] = {}, clock[64] = {};
  GetDateFormat(LOCALE_SYSTEM_DEFAULT, 0, &time, u"dd/MM/yyyy", day, 64);
  GetTimeFormat(LOCALE_SYSTEM_DEFAULT, 0, &time, u"HH:mm:ss", clock, 64);
  return std::u16string(day) + u" " + clock;
}

bool SameState(const std::u16string& a, const std::u16string& b) {
  return FoldCase(a) == FoldCase(b);
}

// The operations of an entry: the short codes, and the words the stand-in server writes.
enum class Operation { kInsert, kDelete, kSort, kLock, kUpdate, kApply, kUnknown };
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

Operation OperationOf(const std::u16string& text) {
  const std::u16string folded = FoldCase(text);
  for (const OperationName& entry : kOperations) {
    if (folded == entry.name) return entry.operation;
  }
  return Operation::kUnknown;
}

}  // namespace

std::u16string ZAuditFieldNames(ULONG mask) {
  std::u16string names;
  for (const FieldName& field : kFieldNames) {
    if (!(mask & field.bit)) continue;
    if (!names.empty()) names += u", ";
    bool ok = false;
    std::u16string name = LoadText(field.string, &ok);
    names += ok ? name : u"[Unknown]";
  }
  return names;
}

HRESULT ZAuditText(IZObjectAudit* audit, std::string* text) {
  text->clear();
  if (!audit) return E_POINTER;
  std::string formats[kFormatCount];
  for (int i = 0; i < kFormatCount; ++i) {
    bool ok = false;
    const std::u16string format = LoadText(kFormatStrings[i], &ok);
    if (!ok) return HRESULT_FROM_WIN32(ERROR_RESOURCE_NAME_NOT_FOUND);
    formats[i] = (i == kApply ? "" : "\t") + ZToAnsi(format) + "\r\n";
  }
  LONG count = 0;
  HRESULT hr = audit->get_Count(&count);
  if (FAILED(hr)) return hr;
  if (count <= 0) {
    *text = ZToAnsi(LoadText(kNoAudit));
    return S_OK;
  }
  bool grouped = false;
  std::u16string group;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IZProperties> entry;
    hr = audit->get_Item(i, entry.Out());
    if (FAILED(hr)) return hr;
    if (!entry) return E_UNEXPECTED;
    const std::u16string state = PropertyText(entry.Get(), u"State");
    const std::u16string operation = PropertyText(entry.Get(), u"Operation");
    const Operation kind = OperationOf(operation);
    if (kind != Operation::kApply && (!grouped || !SameState(state, group))) {
      *text += Substitute("%s\r\n", {ZToAnsi(state)});
      group = state;
      grouped = true;
    }
    const std::string date = ZToAnsi(DateText(PropertyText(entry.Get(), u"DateTime")));
    const std::string user = ZToAnsi(PropertyText(entry.Get(), u"UserName"));
    if (kind == Operation::kInsert) {
      *text += Substitute(formats[kInsert], {user, date});
    } else if (kind == Operation::kDelete) {
      *text += Substitute(formats[kDelete], {user, date});
    } else if (kind == Operation::kSort) {
      *text += Substitute(formats[kSort], {user, date});
    } else if (kind == Operation::kLock) {
      *text += Substitute(formats[kLock], {user, date});
    } else if (kind == Operation::kUpdate) {
      ULONG fields = 0;
      const std::u16string field_text = PropertyText(entry.Get(), u"Fields");
      // A decimal mask, or the field names the server writes ("Name,Description").
      if (FAILED(VarUI4FromStr(field_text.c_str(), LOCALE_SYSTEM_DEFAULT, 0, &fields))) {
        fields = ZMaskFromText(std::u16string_view(field_text));
      }
      if (fields & ZMASK_DELETEDATE) {
        *text += Substitute(formats[kDelete], {user, date});
      } else if (fields == kWholeUpdate) {
        *text += Substitute(formats[kUpdate], {user, date});
      } else {
        *text += Substitute(formats[kFields], {ZToAnsi(ZAuditFieldNames(fields)), user, date});
      }
    } else if (kind == Operation::kApply) {
      *text += Substitute(formats[kApply], {ZToAnsi(state), user, date});
    } else {
      *text += Substitute("Unknown operation: '%s'\r\n", {ZToAnsi(operation)});
    }
  }
  return S_OK;
}

std::u16string ZAuditFileName(std::u16string_view name) {
  std::u16string file = u"Auditoría de ";
  for (char16_t c : name) file += (c == u'/' || c < 0x20 || c == 0x7F) ? u'_' : c;
  file += u".txt";
  if (file.size() > 259) file.resize(259);
  return file;
}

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
  if (SUCCEEDED(hr) && IsDlgButtonChecked(window(), kRepeated) != BST_CHECKED)
    hr = audit->FilterDuplicateItems();
  if (FAILED(hr)) return hr;
  std::string text;
  hr = ZAuditText(audit.Get(), &text);
  if (FAILED(hr)) return hr;
  if (!text.empty()) SetDlgItemTextA(window(), kText, text.c_str());
  return S_OK;
}

HRESULT CZAuditPage::Export() {
  ComPtr<IZPropertyObject> property;
  ComPtr<IZDgmObject> object;
  HRESULT hr = FirstDgmObject(&property, &object);
  if (FAILED(hr)) return hr;
  Bstr name;
  object->get_Text(name.Out());
  std::u16string proposed = ZAuditFileName(name.View());
  char16_t path[260] = {};
  std::copy(proposed.begin(), proposed.end(), path);
  std::u16string filter = u"Documento de Texto";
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
  std::string shown(static_cast<size_t>(length) * 2 + 1, '\0');
  shown.resize(GetDlgItemTextA(window(), kText, shown.data(), static_cast<int>(shown.size())));

  SYSTEMTIME now_time{};
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  now_time.wYear = static_cast<WORD>(local.tm_year + 1900);
  now_time.wMonth = static_cast<WORD>(local.tm_mon + 1);
  now_time.wDay = static_cast<WORD>(local.tm_mday);
  char16_t today[64] = {};
  GetDateFormat(LOCALE_SYSTEM_DEFAULT, 0, &now_time, u"dd/MM/yyyy", today, 64);
  std::string out = Substitute(ZToAnsi(LoadText(kReportHeader)), {ZToAnsi(today)}) + "\r\n\r\n";

  ComPtr<IZDgmObjectInfo> info;
  if (FAILED(object->get_ObjectInfo(info.Out()))) info.Reset();
  Bstr class_name;
  if (info && SUCCEEDED(info->get_NameClass(class_name.Out()))) {
    out += ZToAnsi(class_name.View()) + ": ";
  }
  out += ZToAnsi(name.View());
  Bstr id;
  object->get_Id(id.Out());
  out += "\r\nId: " + ZToAnsi(id.View()) + "\r\n";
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

  std::FILE* file = std::fopen(Utf16ToUtf8(path).c_str(), "wb");
  if (!file) return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
  const size_t written = std::fwrite(out.data(), 1, out.size(), file);
  const bool closed = std::fclose(file) == 0;
  if (written != out.size() || written == 0 || !closed) return HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
  return S_OK;
}

void CZAuditPage::OnCommand(int id, WORD code) {
  if (code != BN_CLICKED) return;
  HRESULT hr = S_OK;
  if (id == kRepeated) {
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
