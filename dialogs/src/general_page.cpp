/*
 * Fills a property page's controls from the diagram objects it was opened on and writes back the
 * name and description of one of them. Fill picks the path by object count: one object is read in
 * full by FillOne, several are reduced by FillSeveral to the values they share. Both read text
 * through Read, which turns a failed getter into an empty string. SetFilled runs once the controls
 * hold their values; from then on OnCommand counts a change as the user's, and ApplyChanges writes
 * just the fields so flagged.
 */
#include "dialogs/src/general_page.h"

#include <string>

#include "common/shared/zshared.h"
#include "dialogs/src/dialog_helpers.h"
#include "platform/sys/locale.h"
#include "platform/sys/text.h"
#include "platform/ui/property_frame.h"
#include "platform/ui/resources.h"
#include "platform/ui/zicons.h"

namespace zelvo::zcontrol {

namespace {

// The fields the refresh reads: creation, update and deletion dates and users, lock state.
constexpr ULONG kRefreshFields = 0x70F000;

// The getter is passed as a member pointer so that one helper serves the whole information
// interface. A failure and an empty value both give an empty string; a caller that must tell them
// apart passes ok, others pass null.
std::u16string Read(IZDgmObjectInfo* info, HRESULT (STDMETHODCALLTYPE IZDgmObjectInfo::*getter)(BSTR*),
                    bool* ok) {
  Bstr text;
  const HRESULT hr = (info->*getter)(text.Out());
  if (ok) *ok = SUCCEEDED(hr);
  return FAILED(hr) ? std::u16string() : std::u16string(text.View());
}

// "<date> por <user>", the user only when it is read and not empty.
std::u16string DateBy(IZDgmObjectInfo* info, HRESULT (STDMETHODCALLTYPE IZDgmObjectInfo::*date)(BSTR*),
                      HRESULT (STDMETHODCALLTYPE IZDgmObjectInfo::*user)(BSTR*)) {
  // With date "1/2/2020" and user "ana" the result is "1/2/2020 por ana"; without a user it is the
  // date alone.
  std::u16string text = Read(info, date, nullptr);
  const std::u16string by = Read(info, user, nullptr);
  if (!by.empty()) text += u" por " + by;
  return text;
}

std::u16string LoadText(UINT id) {
  std::u16string text;
  if (!LoadStringText(ZGetThisModule(), id, &text)) text.clear();
  return text;
}

void ShowControls(HWND page, std::initializer_list<int> ids, bool show) {
  for (int id : ids) ShowWindow(GetDlgItem(page, id), show ? SW_SHOW : SW_HIDE);
}

// Compares by the user's locale with no flags, so case counts. A failed comparison returns 0, not
// CSTR_EQUAL, and therefore reads as different.
bool SameText(const std::u16string& a, const std::u16string& b) {
  return CompareString(LOCALE_USER_DEFAULT, 0, a.c_str(), static_cast<int>(a.size()), b.c_str(),
                       static_cast<int>(b.size())) == CSTR_EQUAL;
}

}  // namespace

HRESULT CZGeneralPage::Fill(HWND parent) {
  // The frame's tab strip keeps its style; only the bit the page clears is taken away.
  if (HWND tabs = GetDlgItem(parent, kPropertyFrameTabsId)) {
    const LONG_PTR style = GetWindowLongPtrW(tabs, GWL_STYLE);
    if (style & 0x200) SetWindowLongPtrW(tabs, GWL_STYLE, style & ~static_cast<LONG_PTR>(0x200));
  }
  // The lock and date rows start hidden, and the fill methods show them again when there is a
  // value to put there. An object without a lock state thus leaves no label standing alone.
  ShowControls(window(), {kLockLabel, kLock, kDateUserLabel, kDateUser}, false);
  if (object_count() == 1) {
    ComPtr<IZPropertyObject> property;
    ComPtr<IZDgmObject> object;
    HRESULT hr = DgmObjectOf(0, &property, &object);
    // Just E_UNEXPECTED ends the fill, before SetFilled. Any other result without an object leaves
    // the controls unfilled, yet the page still counts as filled and S_OK is returned.
    if (hr == E_UNEXPECTED) return hr;
    if (object) FillOne(object.Get(), property.Get());
  } else if (object_count() > 1) {
    FillSeveral();
  }
  SetFilled();
  return S_OK;
}

void CZGeneralPage::FillOne(IZDgmObject* object, IZPropertyObject* property) {
  HWND page = window();
  // Starts as read-only, so that the edit fields are not opened merely because the property could
  // not be read.
  VARIANT_BOOL read_only = VARIANT_TRUE;
  object->get_ReadOnly(&read_only);
  Bstr id;
  if (SUCCEEDED(object->get_Id(id.Out()))) ZSetDlgItemTextWide(page, kId, id.View());

  ComPtr<IZDgmObjectInfo> info;
  if (SUCCEEDED(object->get_ObjectInfo(info.Out())) && info) {
    // Reading the object again makes the workspace's copy, which the information reads, current.
    ComPtr<IZWorkspace> workspace;
    // This has to come before the getters below, which would otherwise show older values. A
    // failure is reported to the user but does not stop the fill: the remaining fields take
    // whatever the information object still gives.
    HRESULT hr = property->get_Workspace(workspace.Out());
    if (SUCCEEDED(hr)) hr = ZReadObjectById(workspace.Get(), id.Get(), kRefreshFields, nullptr);
    if (FAILED(hr)) ZShowError(page, hr);

    const std::u16string key = Read(info.Get(), &IZDgmObjectInfo::get_Class, nullptr);
    if (HICON icon = GetZIcon(Utf16ToUtf8(key).c_str(), FALSE)) {
      SendDlgItemMessageW(page, kIcon, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
    }
    std::u16string type = Read(info.Get(), &IZDgmObjectInfo::get_NameClass, nullptr);
    // The class key follows its display name, so name "Report" with key "rep" shows as "Report
    // (rep)". The same key, in UTF-8, selects the icon above.
    if (!key.empty()) type += u" (" + key + u")";
    ZSetDlgItemTextWide(page, kType, type);

    bool ok = false;
    std::u16string format = Read(info.Get(), &IZDgmObjectInfo::get_NameFormat, &ok);
    if (ok) {
      const std::u16string format_key = Read(info.Get(), &IZDgmObjectInfo::get_Format, nullptr);
      if (!format_key.empty()) format += u" (" + format_key + u")";
      ZSetDlgItemTextWide(page, kFormat, format);
    }

    // Without a folder class the label falls back to the object's own class name, and below,
    // without a folder name, the value falls back to the object's own text.
    std::u16string parent_label = Read(info.Get(), &IZDgmObjectInfo::get_NameFolderClass, &ok);
    if (!ok) parent_label = Read(info.Get(), &IZDgmObjectInfo::get_NameClass, nullptr);
    ZSetDlgItemTextWide(page, kParentLabel, parent_label + u":");

    std::u16string folder = Read(info.Get(), &IZDgmObjectInfo::get_NameFolder, &ok);
    if (!ok) {
      Bstr text;
      object->get_Text(text.Out());
      folder = text.View();
    }
    ZSetDlgItemTextWide(page, kParent, folder);

    const std::u16string state_class = Read(info.Get(), &IZDgmObjectInfo::get_NameStateClass, &ok);
    if (ok) ZSetDlgItemTextWide(page, kStateLabel, state_class + u":");
    const std::u16string state = Read(info.Get(), &IZDgmObjectInfo::get_NameState, &ok);
    if (ok) ZSetDlgItemTextWide(page, kState, state);
    const std::u16string lock = Read(info.Get(), &IZDgmObjectInfo::get_NameLockState, &ok);
    if (ok) {
      ZSetDlgItemTextWide(page, kLock, lock);
      ShowControls(page, {kLockLabel, kLock}, true);
    }

    ZSetDlgItemTextWide(page, kCreated,
                    DateBy(info.Get(), &IZDgmObjectInfo::get_CreateDate, &IZDgmObjectInfo::get_CreateUser));
    ZSetDlgItemTextWide(page, kModified,
                    DateBy(info.Get(), &IZDgmObjectInfo::get_UpdateDate, &IZDgmObjectInfo::get_UpdateUser));
    // The probe only tests whether a date exists; DateBy reads it again for the text. Deletion is
    // tried first, so an object with both dates shows the deletion. When neither can be read,
    // label stays 0 and the row stays hidden.
    Bstr probe;
    UINT label = 0;
    std::u16string value;
    if (SUCCEEDED(info->get_DeleteDate(probe.Out()))) {
      label = 102;
      value = DateBy(info.Get(), &IZDgmObjectInfo::get_DeleteDate, &IZDgmObjectInfo::get_DeleteUser);
    } else if (SUCCEEDED(info->get_ApplyDate(probe.Out()))) {
      label = 101;
      value = DateBy(info.Get(), &IZDgmObjectInfo::get_ApplyDate, &IZDgmObjectInfo::get_ApplyUser);
    }
    if (label) {
      ZSetDlgItemTextWide(page, kDateUserLabel, LoadText(label));
      ZSetDlgItemTextWide(page, kDateUser, value);
      ShowControls(page, {kDateUserLabel, kDateUser}, true);
    }
  }

  Bstr name;
  object->get_Text(name.Out());
  ZSetDlgItemTextWide(page, kName, name.View());
  EnableWindow(GetDlgItem(page, kName), read_only == VARIANT_FALSE);
  Bstr description;
  if (SUCCEEDED(object->get_Description(description.Out()))) {
    ZSetDlgItemTextWide(page, kDescription, description.View());
  } else {
    // A description that could not be read is locked, so the user cannot replace a text never
    // shown. The name field was enabled or disabled before this and keeps its setting.
    read_only = VARIANT_TRUE;
  }
  EnableWindow(GetDlgItem(page, kDescription), read_only == VARIANT_FALSE);
}

void CZGeneralPage::FillSeveral() {
  HWND page = window();
  ZSetDlgItemTextWide(page, kName, Utf8ToUtf16(std::to_string(object_count())) + u" " + LoadText(32781));
  SendDlgItemMessageW(page, kName, EM_SETREADONLY, TRUE, 0);
  SendDlgItemMessageW(page, kDescription, EM_SETREADONLY, TRUE, 0);

  // Type, folder class, state class, folder, state and lock state: what every object shares.
  using Getter = HRESULT (STDMETHODCALLTYPE IZDgmObjectInfo::*)(BSTR*);
  // The order here fixes the indexes of common used after the loop: 0 type, 1 folder class, 2
  // state class, 3 folder, 4 state, 5 lock state.
  static constexpr Getter kGetters[] = {
      &IZDgmObjectInfo::get_NameClass,      &IZDgmObjectInfo::get_NameFolderClass,
      &IZDgmObjectInfo::get_NameStateClass, &IZDgmObjectInfo::get_NameFolder,
      &IZDgmObjectInfo::get_NameState,      &IZDgmObjectInfo::get_NameLockState};
  std::u16string common[std::size(kGetters)];
  bool first = true;
  for (size_t i = 0; i < object_count(); ++i) {
    ComPtr<IZPropertyObject> property;
    ComPtr<IZDgmObject> object;
    ComPtr<IZDgmObjectInfo> info;
    // An object that cannot be read is skipped and does not affect the shared values.
    if (DgmObjectOf(i, &property, &object) != S_OK || FAILED(object->get_ObjectInfo(info.Out())) || !info)
      continue;
    for (size_t g = 0; g < std::size(kGetters); ++g) {
      const std::u16string value = Read(info.Get(), kGetters[g], nullptr);
      // The first readable object supplies the candidates and each later one can only clear them.
      // For "A", "B", "A" the second clears the entry and the third, compared with the empty text,
      // leaves it empty. A getter that fails counts as an empty value and so clears it too.
      if (first) {
        common[g] = value;
      } else if (!SameText(common[g], value)) {
        common[g].clear();
      }
    }
    first = false;
  }
  const std::u16string& type = common[0];
  const std::u16string& folder_class = common[1];
  const std::u16string& state_class = common[2];
  ZSetDlgItemTextWide(page, kType, type);
  ZSetDlgItemTextWide(page, kParent, common[3]);
  ZSetDlgItemTextWide(page, kState, common[4]);
  if (!common[5].empty()) {
    ZSetDlgItemTextWide(page, kLock, common[5]);
    ShowControls(page, {kLockLabel, kLock}, true);
  }
  // A label with no shared class is emptied completely, so that no lone colon is left.
  ZSetDlgItemTextWide(page, kParentLabel, folder_class.empty() ? u"" : folder_class + u":");
  ZSetDlgItemTextWide(page, kStateLabel, state_class.empty() ? u"" : state_class + u":");
}

void CZGeneralPage::OnCommand(int id, WORD code) {
  // Setting a control's text from code can also raise EN_CHANGE. The filled() test below keeps
  // those notifications from flagging a field as edited, which would make ApplyChanges write it
  // back.
  if ((id != kName && id != kDescription) || code != EN_CHANGE) return;
  MarkDirty();
  if (!filled()) return;
  (id == kName ? name_edited_ : description_edited_) = true;
}

HRESULT CZGeneralPage::ApplyChanges() {
  // Only what the user edited is written: a field left alone keeps what the server holds,
  // also when the control could not show it exactly.
  if (!name_edited_ && !description_edited_) return S_OK;
  // Both texts are taken from the controls before the write begins, so a failure to read either
  // leaves the object untouched.
  Bstr name, description;
  HRESULT hr = name_edited_ ? ZGetDlgItemTextWide(window(), kName, name.Out()) : S_OK;
  if (FAILED(hr)) return hr;
  hr = description_edited_ ? ZGetDlgItemTextWide(window(), kDescription, description.Out()) : S_OK;
  if (FAILED(hr)) return hr;
  hr = WriteFirstObject([&](IZDgmObject* object, IZUpdateObject* update) {
    // The name goes through the diagram object and the description through the update object. If
    // the name is refused, the description is not attempted.
    HRESULT written = name_edited_ ? object->put_Text(name.Get()) : S_OK;
    if (SUCCEEDED(written) && description_edited_) written = update->SetDescription(description.Get());
    return written;
  });
  // The flags are cleared only on success; after a failure the next apply tries the same fields
  // again.
  if (SUCCEEDED(hr)) name_edited_ = description_edited_ = false;
  return hr;
}

HRESULT CreateGeneralPage(IUnknown* outer, REFIID riid, void** out) {
  return CZGeneralPage::CreateInstance(outer, riid, out);
}

}  // namespace zelvo::zcontrol
