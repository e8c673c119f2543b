/*
 * Supports the frames and documents with stateless functions that read a setting, store content,
 * report failures, pump messages, format dates and select objects in a view. What several of them
 * share is the thread's COM error information, a single slot that GetErrorInfo empties, so whoever
 * reads it must use it or put it back. SaveContentAndFlush gets its stream from NewStreamOnBytes
 * and guards that slot while it tidies up; ShowErrorDialog restores it before falling back on
 * HResultText. Functions that return a result through a pointer assign it last, so a failure
 * leaves the caller's variable as it was.
 */
#include "desktop/src/frame_helpers.h"

#include <cmath>
#include <cstdio>

#include "interfaces/zcontrol/zdialog.h"
#include "interfaces/zio/zconfig.h"
#include "interfaces/zio/zpending_updates.h"
#include "interfaces/zio/zupdate_object.h"
#include "interfaces/zcommon/zproperties.h"
#include "platform/com/variant.h"
#include "platform/com/com_ptr.h"
#include "platform/com/com_runtime.h"
#include "platform/com/oledate.h"
#include "platform/sys/text.h"
#include "platform/sys/sync.h"
#include "platform/sys/message_file.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/framework.h"
#include "platform/ui/zicons.h"
#include "common/shared/zshared.h"

namespace zelvo::desktop {

// Walks from the global configuration to the section's properties, then to the entry and its
// value. A step that reports success but yields no object ends in E_FAIL, so nothing null is
// dereferenced further on.
HRESULT GetConfigString(IZWorkspace* workspace, const char16_t* section, const char16_t* property, Bstr* text) {
  if (!text) return E_POINTER;
  if (!workspace) return E_FAIL;
  ComPtr<IZConfig> config;
  HRESULT hr = workspace->get_GlobalConfig(config.Out());
  if (FAILED(hr)) return hr;
  if (!config) return E_FAIL;
  ComPtr<IZObjectProperties> properties;
  hr = config->get_Properties(Bstr(section).Get(), properties.Out());
  if (FAILED(hr)) return hr;
  if (!properties) return E_FAIL;
  ComPtr<IZObjectProperty> entry;
  hr = properties->get_Property(Bstr(property).Get(), entry.Out());
  if (FAILED(hr)) return hr;
  if (!entry) return E_FAIL;
  Variant value;
  hr = entry->get_Value(&value);
  if (FAILED(hr)) return hr;
  // Converted in place, which VariantChangeType allows; a numeric setting such as 80 comes out as
  // the text "80".
  hr = VariantChangeType(&value, &value, 0, VT_BSTR);
  if (FAILED(hr)) return hr;
  // A null BSTR counts as an empty string, so both forms are refused alike.
  if (!value.bstrVal || !*value.bstrVal) return E_INVALIDARG;
  *text = Bstr(value.bstrVal);
  return S_OK;
}

HRESULT NewStreamOnBytes(std::string_view bytes, ComPtr<IStream>* out) {
  ComPtr<IStream> stream;
  // TRUE ties the global memory to the stream: it is freed with the last reference, and nobody
  // else has to free it.
  HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, stream.Out());
  if (FAILED(hr)) return hr;
  ULONG written = 0;
  hr = stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
  if (FAILED(hr)) return hr;
  if (written != bytes.size()) return STG_E_MEDIUMFULL;
  const LARGE_INTEGER start{};
  // Writing leaves the position after the last byte; without the rewind a reader would find no
  // content.
  hr = stream->Seek(start, STREAM_SEEK_SET, nullptr);
  if (FAILED(hr)) return hr;
  *out = std::move(stream);
  return S_OK;
}

HRESULT SaveContentAndFlush(IZWorkspace* workspace, IZObject* object, std::string_view bytes) {
  if (!workspace || !object) return E_INVALIDARG;
  ComPtr<IStream> content;
  HRESULT hr = NewStreamOnBytes(bytes, &content);
  if (FAILED(hr)) return hr;
  CWaitCursor wait;
  // Whether the object had unflushed changes before: if not, what this save records is dropped
  // again when it fails.
  ComPtr<IZUpdateObject> pending;
  // Looked up before UpdateObject, because afterwards a change recorded by this call could not be
  // told from one that was already waiting.
  ComPtr<IZPendingUpdates> pending_updates;
  if (SUCCEEDED(ComPtr<IZWorkspace>(workspace).As(&pending_updates)))
    (void)pending_updates->FindUpdateObject(object, pending.Out());
  ComPtr<IZUpdateObject> update;
  hr = workspace->UpdateObject(object, update.Out());
  // Success without an update object becomes a failure here, which keeps SetContent from being
  // called on null.
  if (SUCCEEDED(hr) && !update) hr = E_UNEXPECTED;
  if (SUCCEEDED(hr)) hr = update->SetContent(content.Get());
  if (SUCCEEDED(hr)) hr = workspace->Flush();
  // Earlier unflushed changes stay, since refreshing would discard them along with this one.
  if (FAILED(hr) && update && !pending) {
    KeepErrorInfo keep;  // the failure's, for the caller to show
    (void)update->Refresh();
  }
  return hr;
}

void ShowErrorDialog(HRESULT code, HWND owner) {
  ComPtr<IErrorInfo> info;
  // Taken before the dialog is created, as that COM call may itself replace the thread's error
  // information.
  GetErrorInfo(0, info.Out());
  ComPtr<IZErrorDialog> dialog;
  HRESULT hr = CoCreateInstance(CLSID_ZErrorDialog, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZErrorDialog>(),
                                dialog.OutVoid());
  if (FAILED(hr)) {
    // Put back what was taken for the dialog, so that the line tells the failure's own text.
    SetErrorInfo(0, info.Get());
    const std::string text = HResultText(code);
    std::fprintf(stderr, "zelvo: %s\n", text.c_str());
    ::MessageBoxW(owner, Utf8ToUtf16(text).c_str(), u"ZELVO Darlix", MB_OK | MB_ICONERROR);
    return;
  }
  if (FAILED(dialog->put_hResult(code))) return;
  if (FAILED(dialog->putref_ErrorInfo(info.Get()))) return;
  VARIANT_BOOL confirmed = VARIANT_FALSE;
  dialog->Show(reinterpret_cast<LONG_PTR>(owner), &confirmed);
}

// The handlers run inside this call, so a caller must expect its windows and data to have changed
// on return. The round limit keeps a steady flow of messages from holding the caller forever: 250
// rounds sleep about 1.25 seconds in total, plus the handlers' own time.
void PumpMessages() {
  constexpr int kMaxRounds = 250;
  MSG msg{};
  for (int round = 0; round < kMaxRounds; ++round) {
    if (!::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) return;
    // The program is to end (its main window went while this pump ran, say): the quit is left
    // for the loop that ends it, as a modal loop leaves it, and nothing more is handled here.
    if (msg.message == WM_QUIT) {
      ::PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    ::DispatchMessageW(&msg);
    ::Sleep(5);
  }
}

HICON GetObjectIcon(IZObject* object, BOOL small) {
  if (!object) return nullptr;
  Bstr key;
  if (FAILED(object->GetString(ZMASK_CLASS, key.Out())) || !key) return nullptr;
  std::string ansi = Utf16ToAnsi(key.Get());
  return GetZIcon(ansi.c_str(), small);
}

HRESULT FormatDateTime(DATE date, Bstr* text) {
  if (!text) return E_POINTER;
  SYSTEMTIME st{};
  // NaN is tested separately, ahead of the conversion. As an example, 1.5 is one and a half days
  // after 30 December 1899 and gives "31/12/1899 12:00:00".
  if (std::isnan(date) || !VariantTimeToSystemTime(date, &st)) return DISP_E_TYPEMISMATCH;
  char16_t day[16] = {};
  char16_t time[16] = {};
  if (!GetDateFormat(LOCALE_SYSTEM_DEFAULT, 0, &st, u"dd/MM/yyyy", day, 16)) return DISP_E_TYPEMISMATCH;
  if (!GetTimeFormat(LOCALE_SYSTEM_DEFAULT, TIME_FORCE24HOURFORMAT, &st, u"HH:mm:ss", time, 16))
    return DISP_E_TYPEMISMATCH;
  std::u16string joined = std::u16string(day) + u" " + time;
  // Ten characters of date, a space and eight of time make exactly 19, so only a longer result is
  // cut.
  if (joined.size() > 19) joined.resize(19);
  *text = Bstr(joined.c_str());
  return S_OK;
}

HRESULT SelectShownObject(IZViewDiagram* view, const char16_t* text) {
  if (!view || !text) return E_INVALIDARG;
  ComPtr<IZGraphicObjects> shown;
  HRESULT hr = view->GetFrame(IidOf<IZGraphicObjects>(), shown.OutVoid());
  if (FAILED(hr)) return hr;
  if (!shown) return E_UNEXPECTED;
  LONG count = 0;
  hr = shown->get_Count(&count);
  if (FAILED(hr)) return hr;
  ComPtr<IZGraphicObject> found;
  // The first match ends the search, so among objects with equal text the lowest index wins. Items
  // that cannot be read are skipped rather than failing the whole search.
  for (LONG i = 0; i < count && !found; ++i) {
    ComPtr<IZGraphicObject> item;
    if (shown->Item(i, item.Out()) != S_OK || !item) continue;
    ComPtr<IZDgmObject> object;
    Bstr object_text;
    if (item->get_DgmObject(object.Out()) != S_OK || !object || FAILED(object->get_Text(object_text.Out())))
      continue;
    if (object_text.View() == std::u16string_view(text)) found = item;
  }
  // Skipped items may have left error information behind, which would otherwise be shown as the
  // reason for a later failure.
  SetErrorInfo(0, nullptr);
  if (!found) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
  // The old selection is cleared only once a match is known, so a text that is not found leaves it
  // alone.
  hr = shown->UnselectAll();
  if (FAILED(hr)) return hr;
  return found->put_Selected(VARIANT_TRUE);
}

void CutText(std::u16string* text, size_t max_units) {
  if (!text || text->size() <= max_units) return;
  size_t keep = max_units;
  // The test on keep covers a limit of 0, where there is no last unit to look at.
  const char16_t last = keep > 0 ? (*text)[keep - 1] : 0;
  // With a limit of 259 and 0xD83D as the 259th unit, 258 units are kept.
  if (last >= 0xD800 && last <= 0xDBFF) --keep;
  text->resize(keep);
}

std::string HResultText(HRESULT code) {
  std::u16string text;
  ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.Out()) == S_OK && info) {
    Bstr description;
    if (SUCCEEDED(info->GetDescription(description.Out())) && description) text = description.Get();
  }
  // The system's text is only asked for when the error information gave no description. Either may
  // end in line breaks or spaces, which are trimmed to keep the result on one line.
  if (text.empty()) SystemMessageText(code, 0, &text);
  while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r' || text.back() == u' ')) text.pop_back();
  char number[16];
  std::snprintf(number, sizeof number, "0x%08X", static_cast<unsigned>(code));
  return text.empty() ? std::string(number) : std::string(number) + " " + Utf16ToUtf8(text);
}

}  // namespace zelvo::desktop
