/*
 * Fills a property page with one object's keywords, validity dates and attribute flags, and writes
 * back the keywords and dates the user edited. Fill hands a single object to FillOne, which reads
 * the text and dates through the workspace and the flags from the object's info. Once the page
 * counts as filled, OnCommand and OnNotify note which fields change. ApplyChanges writes the noted
 * fields in one update and clears the notes when it succeeds.
 */
#include "dialogs/src/advanced_page.h"

#include "dialogs/src/dialog_helpers.h"
#include "platform/com/oledate.h"
#include "platform/ui/date_picker.h"

namespace zelvo::zcontrol {

namespace {

// The fields the page reads: keywords, attributes, begin and end date.
constexpr ULONG kAdvancedFields = 0x30500;

// Date 0 stands for "no date" here and in ZPickerDate. A null object, a failed read or a date that
// cannot be converted also leaves the picker without one.
void SetPicker(HWND page, int id, IZObject* object, ULONG mask) {
  DATE date = 0;
  SYSTEMTIME time{};
  if (object && SUCCEEDED(object->GetDate(mask, &date)) && date != 0 &&
      VariantTimeToSystemTime(date, &time)) {
    SendDlgItemMessageW(page, id, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&time));
  } else {
    SendDlgItemMessageW(page, id, DTM_SETSYSTEMTIME, GDT_NONE, 0);
  }
}

}  // namespace

// The picker supplies the day alone: its time of day is overwritten, milliseconds included, so two
// calls for the same day give equal values. A failed conversion also returns 0.
DATE ZPickerDate(HWND picker, WORD hour, WORD minute, WORD second) {
  SYSTEMTIME time{};
  const LRESULT state = SendMessageW(picker, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&time));
  if (static_cast<WPARAM>(state) != GDT_VALID) return 0;
  time.wHour = hour;
  time.wMinute = minute;
  time.wSecond = second;
  time.wMilliseconds = 0;
  DATE date = 0;
  if (!SystemTimeToVariantTime(&time, &date)) return 0;
  return date;
}

HRESULT CZAdvancedPage::Fill(HWND) {
  INITCOMMONCONTROLSEX init{sizeof(init), ICC_DATE_CLASSES};
  if (!InitCommonControlsEx(&init)) {
    const HRESULT hr = HRESULT_FROM_WIN32(GetLastError());
    ZShowError(window(), hr);
    return hr;
  }
  HRESULT hr = S_OK;
  if (object_count() == 1) {
    ComPtr<IZPropertyObject> property;
    ComPtr<IZDgmObject> object;
    hr = DgmObjectOf(0, &property, &object);
    // Leaves without a message and before SetFilled, so later edits are not noted for
    // ApplyChanges.
    if (hr == E_UNEXPECTED) return hr;
    hr = object ? FillOne(object.Get(), property.Get()) : S_OK;
  } else if (object_count() > 1) {
    SendDlgItemMessageW(window(), kKeywords, EM_SETREADONLY, TRUE, 0);
  }
  // Must follow the filling: text set by the page itself can raise EN_CHANGE too, and OnCommand
  // would then note it as a user's edit.
  SetFilled();
  if (FAILED(hr)) ZShowError(window(), hr);
  return hr;
}

HRESULT CZAdvancedPage::FillOne(IZDgmObject* object, IZPropertyObject* property) {
  HWND page = window();
  // Starts as read-only, so the fields stay disabled if the call below fails without setting it.
  VARIANT_BOOL read_only = VARIANT_TRUE;
  object->get_ReadOnly(&read_only);
  HRESULT failure = S_OK;
  Bstr id;
  ComPtr<IZWorkspace> workspace;
  if (SUCCEEDED(object->get_Id(id.Out())) && SUCCEEDED(property->get_Workspace(workspace.Out()))) {
    ComPtr<IZObjects> answer;
    ComPtr<IZObject> read;
    HRESULT hr = ZReadObjectById(workspace.Get(), id.Get(), kAdvancedFields, answer.Out());
    if (SUCCEEDED(hr)) hr = answer->get_Item(0, read.Out());
    if (SUCCEEDED(hr)) {
      Bstr keywords;
      if (SUCCEEDED(read->GetString(ZMASK_KEYWORDS, keywords.Out())))
        ZSetDlgItemTextWide(page, kKeywords, keywords.View());
      SetPicker(page, kBegin, read.Get(), ZMASK_BEGINDATE);
      SetPicker(page, kEnd, read.Get(), ZMASK_ENDDATE);
    } else {
      // Kept rather than returned, so that the attributes are still shown and the controls still
      // enabled or disabled. A later attribute error does not replace it.
      failure = hr;
      SetPicker(page, kBegin, nullptr, 0);
      SetPicker(page, kEnd, nullptr, 0);
    }
  } else {
    SetPicker(page, kBegin, nullptr, 0);
    SetPicker(page, kEnd, nullptr, 0);
  }
  ComPtr<IZDgmObjectInfo> info;
  if (SUCCEEDED(object->get_ObjectInfo(info.Out())) && info) {
    LONG attributes = 0;
    const HRESULT hr = info->get_Attributes(&attributes);
    if (SUCCEEDED(hr)) {
      CheckDlgButton(page, kReadOnly, (attributes & ZATTRIBUTES_READONLY) ? BST_CHECKED : BST_UNCHECKED);
      CheckDlgButton(page, kSystem, (attributes & ZATTRIBUTES_SYSTEM) ? BST_CHECKED : BST_UNCHECKED);
      CheckDlgButton(page, kHidden, (attributes & ZATTRIBUTES_HIDDEN) ? BST_CHECKED : BST_UNCHECKED);
    } else if (SUCCEEDED(failure)) {
      failure = hr;
    }
  }
  const BOOL editable = read_only == VARIANT_FALSE;
  for (int id_control : {kBegin, kEnd, kKeywords}) EnableWindow(GetDlgItem(page, id_control), editable);
  return failure;
}

void CZAdvancedPage::OnCommand(int id, WORD code) {
  if (id != kKeywords || code != EN_CHANGE) return;
  MarkDirty();
  if (filled()) keywords_edited_ = true;
}

LRESULT CZAdvancedPage::OnNotify(NMHDR* header, bool*) {
  if (!header ||
      (header->idFrom != static_cast<UINT_PTR>(kBegin) && header->idFrom != static_cast<UINT_PTR>(kEnd))) {
    return 0;
  }
  if (header->code == DTN_DATETIMECHANGE) {
    MarkDirty();
    // The conditional yields the member itself, so the assignment sets the flag of the picker that
    // sent the notification.
    if (filled()) (header->idFrom == static_cast<UINT_PTR>(kBegin) ? begin_edited_ : end_edited_) = true;
  } else if (header->code == NM_SETFOCUS && first_focus_) {
    first_focus_ = false;
    MarkDirty();
  }
  return 0;
}

HRESULT CZAdvancedPage::ApplyChanges() {
  // Only what the user edited is written: a field left alone keeps what the server holds.
  if (!keywords_edited_ && !begin_edited_ && !end_edited_) return S_OK;
  Bstr keywords;
  HRESULT hr = keywords_edited_ ? ZGetDlgItemTextWide(window(), kKeywords, keywords.Out()) : S_OK;
  if (FAILED(hr)) return hr;
  // The validity starts at the beginning of its first day and ends at the end of its last.
  const DATE begin = ZPickerDate(GetDlgItem(window(), kBegin), 0, 0, 0);
  // An end day of 31 March becomes 31 March 23:59:59. A picker without a date gives 0, which is
  // still written if the user edited it.
  const DATE end = ZPickerDate(GetDlgItem(window(), kEnd), 23, 59, 59);
  hr = WriteFirstObject([&](IZDgmObject*, IZUpdateObject* update) {
    HRESULT written = keywords_edited_ ? update->SetKeywords(keywords.Get()) : S_OK;
    if (SUCCEEDED(written) && begin_edited_) written = update->SetBeginDate(begin);
    if (SUCCEEDED(written) && end_edited_) written = update->SetEndDate(end);
    return written;
  });
  // After a failure the flags stay set, so the next apply sends every edited field again.
  if (SUCCEEDED(hr)) keywords_edited_ = begin_edited_ = end_edited_ = false;
  return hr;
}

HRESULT CreateAdvancedPage(IUnknown* outer, REFIID riid, void** out) {
  return CZAdvancedPage::CreateInstance(outer, riid, out);
}

}  // namespace zelvo::zcontrol
