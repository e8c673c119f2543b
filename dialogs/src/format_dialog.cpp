/*
 * Lets the user give an object one of its class's formats, remove its format, or import a file as
 * its content. Show reads the formats before the modal dialog opens, OnInitDialog lists them after
 * two fixed entries, and OK or a double click runs Confirm. Confirm collects the change in an
 * update object of the workspace and then flushes it, or aborts after a failure. For an HTML file,
 * Import first shortens the links to the portal, whose address comes from the workspace's
 * configuration. S_FALSE means throughout that the user backed out and the dialog stays open.
 */
#include "dialogs/src/format_dialog.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/shared/zshared.h"
#include "dialogs/src/apply_dialog.h"
#include "dialogs/src/dialog_helpers.h"
#include "platform/com/com_runtime.h"
#include "platform/com/stream.h"
#include "platform/sys/files.h"
#include "platform/sys/global_memory.h"
#include "platform/sys/text.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/list_view.h"
#include "platform/ui/resources.h"

namespace zelvo::zcontrol {

namespace {

// Raised by ReadFormats when the object's class offers no format, so the dialog is not opened.
constexpr HRESULT kNoFormats = static_cast<HRESULT>(0xC1000012u);
/// A configuration section that does not exist, and a setting it does not have.
constexpr HRESULT kNoSection = static_cast<HRESULT>(0xC0400052u);
// PortalAddress also uses this code itself when a call succeeds but hands back no settings or no
// property.
constexpr HRESULT kNoSetting = static_cast<HRESULT>(0xC0400019u);
// Rows of the fixed entries; the formats follow.
constexpr int kNoFormatRow = 0;
// The row numbers depend on the order of insertion in OnInitDialog: two fixed entries first, so
// the first format is row 2.
constexpr int kImportRow = 1;
constexpr size_t kStateLength = 43;  // "State=", 32 hexadecimal digits, "&amp;"

// A string that cannot be loaded gives an empty text, not an error.
std::u16string LoadText(UINT id) {
  std::u16string text;
  if (!LoadStringText(ZGetThisModule(), id, &text)) text.clear();
  return text;
}

/// The system error of a failed open, as an HRESULT.
HRESULT OpenFailure(int error) {
  // Errors not named here, such as too many open files, are all reported as access denied.
  switch (error) {
    case ENOENT:
      return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    case ENOTDIR:
      return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    case ENOMEM:
      return HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY);
    default:
      return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
  }
}

/// A moveable block holding the whole file of path. Fewer bytes than its size gives
/// E_UNEXPECTED; a file larger than the import allows, E_OUTOFMEMORY.
HRESULT ReadWholeFile(const std::u16string& path, HGLOBAL* out) {
  *out = nullptr;
  struct stat info{};
  const int fd = OpenRegularFile(Utf16ToUtf8(path).c_str(), 0, &info);
  if (fd < 0) return OpenFailure(errno);
  HRESULT hr = S_OK;
  const auto size = static_cast<uint64_t>(info.st_size);
  HGLOBAL block = nullptr;
  // The size is checked before anything is allocated, so an oversized file costs no memory. From
  // here on hr carries the failure down to the single close(fd).
  if (size > CZFormatDialog::kMaxImportBytes) hr = E_OUTOFMEMORY;
  if (SUCCEEDED(hr)) {
    block = GlobalAlloc(GMEM_MOVEABLE, static_cast<SIZE_T>(size));
    if (!block) hr = E_OUTOFMEMORY;
  }
  // An empty file skips the lock: a moveable block of zero bytes has no memory to lock, and
  // GlobalLock would return null and look like a lack of memory.
  if (SUCCEEDED(hr) && size > 0) {
    auto* bytes = static_cast<char*>(GlobalLock(block));
    uint64_t done = 0;
    while (bytes && done < size) {
      const ssize_t got = read(fd, bytes + done, static_cast<size_t>(size - done));
      // A read interrupted by a signal is repeated, and a short read just advances done. The loop
      // ends early at end of file, for instance when the file shrank after its size was taken, and
      // the check of done below turns that into E_UNEXPECTED.
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        hr = HRESULT_FROM_WIN32(ERROR_READ_FAULT);
        break;
      }
      if (got == 0) break;
      done += static_cast<uint64_t>(got);
    }
    if (!bytes) hr = E_OUTOFMEMORY;
    if (SUCCEEDED(hr) && done < size) hr = E_UNEXPECTED;
    GlobalUnlock(block);
  }
  close(fd);
  if (FAILED(hr)) {
    if (block) GlobalFree(block);
    return hr;
  }
  *out = block;
  return S_OK;
}

/// A new moveable block holding bytes.
HRESULT BlockOf(std::string_view bytes, HGLOBAL* out) {
  *out = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  if (!*out) return E_OUTOFMEMORY;
  // Zero bytes are a valid content: the block is returned without being locked or written.
  if (!bytes.empty()) {
    void* memory = GlobalLock(*out);
    if (!memory) {
      GlobalFree(*out);
      *out = nullptr;
      return E_OUTOFMEMORY;
    }
    std::memcpy(memory, bytes.data(), bytes.size());
    GlobalUnlock(*out);
  }
  return S_OK;
}

/// A stream that owns block (freed with the stream, or here when it cannot be made).
HRESULT StreamOver(HGLOBAL block, IStream** stream) {
  // TRUE hands the block to the stream. Since it is freed on failure as well, the caller must not
  // touch the block after this call whatever the result.
  const HRESULT hr = CreateStreamOnHGlobal(block, TRUE, stream);
  if (FAILED(hr)) GlobalFree(block);
  return hr;
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

/// Whether text at holds "State=", a 32-digit identifier and "&amp;".
bool IsStateParameter(std::string_view text, size_t at) {
  // at must not lie beyond the end of text, or the unsigned subtraction would wrap. The word
  // "State=" itself is not compared, as the caller has just found it there. Digits take offsets 6
  // to 37 and "&amp;" 38 to 42, together 43 characters.
  if (text.size() - at < kStateLength) return false;
  for (size_t i = 6; i < 38; ++i) {
    if (!IsHexDigit(text[at + i])) return false;
  }
  return text.substr(at + 38, 5) == "&amp;";
}

bool EqualsIgnoringCase(std::u16string_view a, std::u16string_view b) { return FoldCase(a) == FoldCase(b); }

}  // namespace

// Makes portal links relative and drops state parameters. With a portal address P/, the text
// "P/cgi-bin/x?State=", 32 hexadecimal digits and "&amp;Id=1" becomes "cgi-bin/x?Id=1". The portal
// may be given with or without its final slash.
std::string RelativePortalLinks(std::string_view text, std::string_view portal) {
  std::string address(portal);
  if (address.empty() || address.back() != '/') address += '/';
  // One pass over the text: the unchanged runs are copied between the matches, so the time
  // stays linear in the text's size however many links it holds.
  const std::string cgi = address + "cgi-bin", zht = address + "diagram.zht";
  constexpr std::string_view kState = "State=";
  std::string out;
  out.reserve(text.size());
  size_t copied = 0;
  size_t next_cgi = text.find(cgi), next_zht = text.find(zht), next_state = text.find(kState);
  while (true) {
    // npos is the largest size_t, so the minimum is npos only when none of the three searches has
    // a match left.
    const size_t at = std::min({next_cgi, next_zht, next_state});
    if (at == std::string_view::npos) break;
    size_t skip = 0;  // bytes of the text dropped at `at`: the address, or the parameter
    if (at == next_cgi || at == next_zht) {
      skip = address.size();
    } else if (IsStateParameter(text, at)) {
      skip = kStateLength;
    } else {
      // This "State=" has no complete identifier after it and stays in the text; nothing is copied
      // yet, and the search goes on six characters further.
      next_state = text.find(kState, at + kState.size());
      continue;
    }
    out.append(text.substr(copied, at - copied));
    copied = at + skip;
    // Matches that began inside what was dropped are gone; look again from the copy point.
    if (next_cgi < copied) next_cgi = text.find(cgi, copied);
    if (next_zht < copied) next_zht = text.find(zht, copied);
    if (next_state < copied) next_state = text.find(kState, copied);
  }
  out.append(text.substr(copied));
  return out;
}

// The result includes the dot and points into path, so it lives no longer than path does.
// "a.tar.gz" gives ".gz"; "dir.d/readme" gives nothing, because the part before the last slash or
// backslash is cut off first.
std::u16string_view ExtensionOf(std::u16string_view path) {
  const size_t slash = path.find_last_of(u"/\\");
  const std::u16string_view name = slash == std::u16string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind(u'.');
  return dot == std::u16string_view::npos ? std::u16string_view() : name.substr(dot);
}

// ok may be null. It is set to false when the formats cannot be read; otherwise ShowResult derives
// it from the code the dialog ended with.
HRESULT CZFormatDialog::Show(LONG_PTR parent, VARIANT_BOOL* ok) {
  HRESULT hr = CheckProperties();
  if (FAILED(hr)) return hr;
  hr = ReadFormats();
  if (FAILED(hr)) {
    if (ok) *ok = VARIANT_FALSE;
    return hr;
  }
  INT_PTR end_code = 0;
  hr = RunModalDialog(kTemplateId, parent, this, &end_code);
  if (FAILED(hr)) return hr;
  return ShowResult(end_code, ok);
}

HRESULT CZFormatDialog::ReadFormats() {
  formats_ = nullptr;
  ZID class_id{};
  HRESULT hr = object_->GetId(ZMASK_CLASS, &class_id);
  if (FAILED(hr)) return hr;
  ComPtr<IZSchema> schema;
  hr = workspace_->get_Schema(schema.Out());
  if (SUCCEEDED(hr) && !schema) hr = E_UNEXPECTED;
  if (FAILED(hr)) return hr;
  hr = schema->GetFormats(class_id, kFormatAttributes, 0, formats_.Out());
  if (FAILED(hr)) return hr;
  LONG count = 0;
  // A missing collection, a failed count and a count of zero are treated alike and end in
  // kNoFormats.
  if (formats_ && FAILED(formats_->get_Count(&count))) count = 0;
  if (count <= 0) return ZRaise(kNoFormats);
  return S_OK;
}

BOOL CZFormatDialog::OnInitDialog(HWND dialog) {
  list_ = std::make_unique<CZObjectListView>();
  // If the list cannot be set up the dialog still opens, without entries.
  if (!list_->Attach(GetDlgItem(dialog, kFormats)) || !list_->Init()) return TRUE;
  list_->InsertResourceEntry(kNoFormatString, 0);
  list_->InsertResourceEntry(kImportString, kImportIcon);
  list_->InsertObjects(formats_.Get(), ZMASK_ID, ZDISPNAME_NORMAL);
  return TRUE;
}

bool CZFormatDialog::OnCommand(HWND dialog, int id, WORD code) {
  if (id != IDOK) return DialogHandler::OnCommand(dialog, id, code);
  // Confirm has three outcomes: a failure is shown and the dialog stays open for another try,
  // S_FALSE keeps it open silently, and S_OK closes it.
  const HRESULT hr = Confirm(dialog);
  if (FAILED(hr)) {
    ZShowError(dialog, hr);
  } else if (hr == S_OK) {
    EndDialog(dialog, IDOK);
  }
  return true;
}

INT_PTR CZFormatDialog::OnMessage(HWND dialog, UINT message, WPARAM, LPARAM lparam, bool*) {
  if (message == WM_NOTIFY) {
    const auto* header = reinterpret_cast<const NMHDR*>(lparam);
    if (header && header->idFrom == static_cast<UINT_PTR>(kFormats) && header->code == NM_DBLCLK)
      OnCommand(dialog, IDOK, BN_CLICKED);
  } else if (message == WM_DESTROY) {
    // WM_DESTROY reaches the dialog before its child windows are destroyed, so the list view
    // object is released while its control still exists.
    list_.reset();
  }
  return 0;
}

HRESULT CZFormatDialog::Confirm(HWND dialog) {
  ComPtr<IZObject> current;
  // An object that already has a format is changed only after the user answers Yes. The three
  // names serve the warning text alone, which is why their failures are ignored.
  if (SUCCEEDED(object_->GetObject(ZMASK_FORMAT, current.Out())) && current) {
    Bstr class_name, name, format_name;
    (void)object_->GetName(ZMASK_CLASS, ZDISPNAME_NORMAL, class_name.Out());
    (void)object_->GetName(ZMASK_ID, ZDISPNAME_NORMAL, name.Out());
    (void)object_->GetName(ZMASK_FORMAT, ZDISPNAME_NORMAL, format_name.Out());
    const std::u16string warning =
        FillPercentS(LoadText(kWarningString), {class_name.View(), name.View(), format_name.View()});
    if (ZMessageBox(dialog, warning.c_str(), MB_YESNO | MB_ICONWARNING) != IDYES) return S_FALSE;
  }
  // An object without a format answers with an error of its own; it is no failure here.
  SetErrorInfo(0, nullptr);
  const int row = list_ ? ListView_GetNextItem(list_->window(), -1, LVNI_SELECTED) : -1;
  if (row < 0) return S_FALSE;
  ComPtr<IZUpdateObject> update;
  HRESULT hr = workspace_->UpdateObject(object_.Get(), update.Out());
  if (SUCCEEDED(hr) && !update) hr = E_UNEXPECTED;
  if (SUCCEEDED(hr)) {
    if (row == kNoFormatRow) {
      // Choosing no format removes the content too, whereas choosing a format from the list below
      // leaves the content alone.
      hr = update->SetFormat(nullptr);
      if (SUCCEEDED(hr)) hr = update->SetContent(nullptr);
    } else if (row == kImportRow) {
      hr = Import(dialog, update.Get());
      // Cancelling the file dialog comes back here before SetFormat or SetContent was called, and
      // the user can pick another row.
      if (hr == S_FALSE) return S_FALSE;
    } else {
      // The item data is used as a plain pointer without taking a reference, so it is valid only
      // while the list and its objects exist.
      auto* format = reinterpret_cast<IZObject*>(list_->GetItemData(row));
      hr = format ? update->SetFormat(format) : E_UNEXPECTED;
    }
  }
  if (FAILED(hr)) return AbortAfter(workspace_.Get(), hr);
  // A change the server refused is not left pending for the caller's next flush.
  hr = workspace_->Flush();
  return FAILED(hr) ? AbortAfter(workspace_.Get(), hr) : S_OK;
}

HRESULT CZFormatDialog::Import(HWND dialog, IZUpdateObject* update) {
  std::u16string path(MAX_PATH, u'\0');
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof(ofn);
  ofn.hwndOwner = dialog;
  ofn.lpstrFilter = u"All Files\0*.*\0";
  ofn.lpstrFile = path.data();
  ofn.nMaxFile = MAX_PATH;
  ofn.Flags = OFN_EXPLORER | OFN_ENABLESIZING | OFN_HIDEREADONLY | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST;
  if (!GetOpenFileNameW(&ofn)) {
    // GetOpenFileNameW returns zero for a cancel as well as for an error; an extended error of 0
    // means the user cancelled.
    const DWORD failure = CommDlgExtendedError();
    return failure ? HRESULT_FROM_WIN32(static_cast<LONG>(failure)) : S_FALSE;
  }
  // The buffer was MAX_PATH characters of zeros; cutting it at the terminator keeps ExtensionOf
  // from seeing the padding.
  path.resize(std::char_traits<char16_t>::length(path.c_str()));
  HGLOBAL block = nullptr;
  HRESULT hr = ReadWholeFile(path, &block);
  if (FAILED(hr)) return hr;
  std::u16string extension(ExtensionOf(path));
  const bool html = EqualsIgnoringCase(extension, u".htm") || EqualsIgnoringCase(extension, u".html");
  if (html) {
    // Both spellings become ".htm", so FormatOf looks up one key for every HTML file.
    extension = u".htm";
    std::string portal;
    hr = PortalAddress(&portal);
    std::string rewritten;
    if (SUCCEEDED(hr)) {
      const SIZE_T size = GlobalSize(block);
      const auto* bytes = static_cast<const char*>(size ? GlobalLock(block) : nullptr);
      rewritten = RelativePortalLinks(std::string_view(bytes ? bytes : "", bytes ? size : 0), portal);
      if (bytes) GlobalUnlock(block);
    }
    // The original block is released before hr is tested, so a failed PortalAddress does not leak
    // it. The rewritten text then gets a block of its own.
    GlobalFree(block);
    block = nullptr;
    if (FAILED(hr)) return hr;
    hr = BlockOf(rewritten, &block);
    if (FAILED(hr)) return hr;
  }
  ComPtr<IStream> content;
  hr = StreamOver(block, content.Out());
  if (FAILED(hr)) return hr;
  ComPtr<IZObject> format;
  hr = FormatOf(extension, format.Out());
  if (FAILED(hr)) return hr;
  // The lookup can succeed without finding a format; then only the content is replaced.
  if (format) {
    hr = update->SetFormat(format.Get());
    if (FAILED(hr)) return hr;
  }
  return update->SetContent(content.Get());
}

// Looks for the schema object whose key is the extension and falls back to ".txt", for example
// when the extension is empty or unknown. A failure of the first lookup is not reported; the
// result of the second one is returned as it is.
HRESULT CZFormatDialog::FormatOf(std::u16string_view extension, IZObject** format) {
  *format = nullptr;
  ComPtr<IZSchema> schema;
  HRESULT hr = workspace_->get_Schema(schema.Out());
  if (SUCCEEDED(hr) && !schema) hr = E_UNEXPECTED;
  if (FAILED(hr)) return hr;
  const std::string key = Utf16ToUtf8(extension);
  if (ZIdIsKeyText(key.c_str())) {
    ZID id{};
    ZIdFromText(Bstr(extension).Get(), &id);
    ComPtr<IZObject> found;
    if (SUCCEEDED(schema->Find(id, found.Out())) && found) return found.CopyTo(format);
  }
  // Removes the error object a failed first lookup may have left, so it is not taken for the
  // outcome of the second.
  SetErrorInfo(0, nullptr);
  return schema->Find(ZIdKey(".txt"), format);
}

// Walks from the global configuration to the section, its "url" property and the value, each step
// running only if the one before succeeded.
HRESULT CZFormatDialog::PortalAddress(std::string* address) {
  ComPtr<IZConfig> config;
  HRESULT hr = workspace_->get_GlobalConfig(config.Out());
  if (SUCCEEDED(hr) && !config) hr = E_UNEXPECTED;
  if (FAILED(hr)) return hr;
  ComPtr<IZObjectProperties> settings;
  hr = config->get_Properties(Bstr(u"Lumeron").Get(), settings.Out());
  ComPtr<IZObjectProperty> url;
  if (SUCCEEDED(hr)) hr = settings ? settings->get_Property(Bstr(u"url").Get(), url.Out()) : kNoSetting;
  Variant value;
  if (SUCCEEDED(hr)) hr = url ? url->get_Value(&value) : kNoSetting;
  // A value of another type is converted, so bstrVal may be read below whenever hr is a success.
  if (SUCCEEDED(hr) && value.vt != VT_BSTR) hr = value.ChangeType(VT_BSTR, 0);
  // A configuration that names no address (no section, no setting, an empty value) is an
  // invalid argument for the import; other failures keep their own codes.
  if (hr == kNoSection || hr == kNoSetting || (SUCCEEDED(hr) && SysStringLen(value.bstrVal) == 0)) {
    SetErrorInfo(0, nullptr);
    return E_INVALIDARG;
  }
  if (FAILED(hr)) return hr;
  *address = ZToAnsi(std::u16string_view(value.bstrVal, SysStringLen(value.bstrVal)));
  return S_OK;
}

HRESULT CreateFormatDialog(IUnknown* outer, REFIID riid, void** out) {
  return CZFormatDialog::CreateInstance(outer, riid, out);
}

}  // namespace zelvo::zcontrol
