/*
 * Shows and edits the single address that an object's content holds. Filling reads the content,
 * reloading it through a query when the workspace lacks it, and ShowTarget resolves a portal link
 * to the target's folder and name. The user can pick another target, clear the address or unlock
 * it for typing; none of this touches the object until ApplyChanges runs. That method lets the
 * hyperlink checker update the relations, stores the new content, and flushes both through the
 * workspace or aborts. The encoding noted while filling is kept in the page and decides how the
 * address is written back.
 */
#include "dialogs/src/shortcut_page.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "common/hyperlinks/hyperlink_checker.h"
#include "common/shared/zshared.h"
#include "dialogs/src/dialog_helpers.h"
#include "interfaces/zcommon/zql.h"
#include "interfaces/zcontrol/zobjects_dialog.h"
#include "platform/com/stream.h"
#include "platform/com/variant.h"
#include "platform/sys/text.h"
#include "platform/ui/rich_edit.h"
#include "platform/ui/zicons.h"

namespace zelvo::zcontrol {

namespace {

// These two results of GetLong are not treated as failures in ContentText: the first asks the
// caller to load the content and try again, the second means an empty address.
constexpr HRESULT kContentNotLoaded = static_cast<HRESULT>(0xC0400003);
constexpr HRESULT kContentEmpty = static_cast<HRESULT>(0xC0400024);
// Kept in upper case because ZPortalLinkId searches an upper-cased copy of the address.
constexpr char16_t kPortalPrefix[] = u"DIAGRAM.ZHT?ID=";
constexpr char16_t kOutside[] = u"No pertenece al repositorio";
constexpr char16_t kDeletedTarget[] =
    u"Los objetos con formato 'Dirección Internet' no pueden hacer referencia a objetos borrados";
constexpr char16_t kRelationMapHeading[] = u"Información sobre mapa de relaciones.\n";
// The longest content read as an address; a longer one is cut there.
constexpr ULONG_PTR kMaxContent = 64 * 1024;

// Changes only a to z, whatever the locale, so the result has the same length and positions found
// in it also hold for the original text.
char16_t Upper(char16_t c) {
  return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

std::u16string UpperCase(std::u16string_view text) {
  std::u16string upper(text);
  for (char16_t& c : upper) c = Upper(c);
  return upper;
}

bool IsHexDigit(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
}

// Whether every character of text has a place in the ANSI code page.
bool FitsAnsi(std::u16string_view text) {
  for (char16_t c : text) {
    if (AnsiByteOf(c) < 0) return false;
  }
  return true;
}

// The address the object's content holds: its text up to its first zero byte, read within the
// content's own length. Content that is UTF-8 with characters beyond ASCII is read as UTF-8
// (*utf8 set), as the desktop opens it; anything else in the ANSI code page, the form the page
// has always stored.
HRESULT ContentText(IZObject* user, std::u16string* text, bool* loaded, bool* utf8) {
  text->clear();
  *loaded = true;
  *utf8 = false;
  ULONG_PTR address = 0;
  HRESULT hr = user->GetLong(ZMASK_CONTENT, &address);
  // Reported as success with *loaded false, so that FillControls can tell it from a real failure,
  // call ReadContent and ask again.
  if (hr == kContentNotLoaded) {
    *loaded = false;
    return S_OK;
  }
  if (hr == kContentEmpty) return S_OK;
  if (FAILED(hr)) return hr;
  ULONG_PTR length = 0;
  hr = user->GetLong(ZMASK_CONTENTLEN, &length);
  if (FAILED(hr)) return hr;
  if (!address || !length) return S_OK;
  if (length > kMaxContent) length = kMaxContent;
  const char* bytes = reinterpret_cast<const char*>(address);
  const void* zero = std::memchr(bytes, '\0', length);
  const size_t size = zero ? static_cast<size_t>(static_cast<const char*>(zero) - bytes) : length;
  const std::string_view content(bytes, size);
  *text = Utf8OrAnsiToUtf16(content, utf8);
  return S_OK;
}

// Reads the object again with its content into the workspace.
HRESULT ReadContent(IZWorkspace* workspace, IZObject* user) {
  ComPtr<IZQL> zql;
  HRESULT hr = CoCreateInstance(CLSID_ZQL, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZQL>(), zql.OutVoid());
  if (FAILED(hr)) return hr;
  ComPtr<IZQLItem> item;
  hr = zql->CreateItem(item.Out());
  if (SUCCEEDED(hr)) hr = item->CreateFromObject(Bstr(u"Id").Get(), zqlOpEqual, user, ZMASK_ID);
  if (SUCCEEDED(hr)) hr = zql->putref_Item(item.Get());
  if (SUCCEEDED(hr)) hr = zql->AddFields(ZMASK_CONTENT);
  if (FAILED(hr)) return hr;
  // The collection returned is dropped: FillControls goes back to its own user object for the
  // content after this read.
  ComPtr<IZObjects> answer;
  return workspace->ReadObjects(zql.Get(), nullptr, zlvReadDefault, answer.Out());
}

HRESULT WorkspaceOf(IZDgmObject* object, ComPtr<IZDgmNode>* node, ComPtr<IZWorkspace>* workspace) {
  HRESULT hr = ZQueryDgmNode(object, node->Out());
  if (FAILED(hr)) return hr;
  return (*node)->GetWorkspace(workspace->Out());
}

// "<folder path>/<name><format>" of the target whose identifier text is id; the outside text
// twice when the knowledge base has no such object.
std::u16string TargetFullName(IZWorkspace* workspace, const std::u16string& id) {
  const std::u16string outside = std::u16string(kOutside) + u"/" + kOutside;
  ComPtr<IZObjects> answer;
  ComPtr<IZObject> target;
  LONG count = 0;
  // A failed read, an empty answer and a missing item all give the outside text, so the caller
  // always has something to show.
  if (FAILED(ZReadObjectById(workspace, Bstr(id).Get(), ZMASK_NAME | ZMASK_PARENT | ZMASK_FORMAT, answer.Out())) || !answer ||
      FAILED(answer->get_Count(&count)) || count < 1 || FAILED(answer->get_Item(0, target.Out())) || !target) {
    return outside;
  }
  Bstr name, format;
  if (FAILED(target->GetName(ZMASK_ID, ZDISPNAME_FULL, name.Out()))) return outside;
  // The format is only a suffix, so failing to get it shortens the result instead of making the
  // target count as outside.
  if (FAILED(target->GetString(ZMASK_FORMAT, format.Out()))) format.Reset();
  return std::u16string(name.View()) + std::u16string(format.View());
}

}  // namespace

bool ZPortalLinkId(std::u16string_view address, std::u16string* id) {
  const std::u16string upper = UpperCase(address);
  const size_t at = upper.find(kPortalPrefix);
  if (at == std::u16string::npos) return false;
  const size_t start = at + std::char_traits<char16_t>::length(kPortalPrefix);
  if (upper.size() - start < 32) return false;
  const std::u16string_view digits = std::u16string_view(upper).substr(start, 32);
  for (char16_t c : digits) {
    if (!IsHexDigit(c)) return false;
  }
  if (id) *id = std::u16string(digits);
  return true;
}

// ---- The relation-map information dialog.

HRESULT CZRelationMapDialog::Run(INT_PTR* end_code) {
  return RunModalDialog(kTemplateId, 0, this, end_code);
}

// Copies heading and body into the controls as the dialog opens, so both must be set before Run.
BOOL CZRelationMapDialog::OnInitDialog(HWND dialog) {
  ZSetDlgItemTextWide(dialog, kHeading, heading);
  SetDlgItemTextW(dialog, kBody, body.c_str());
  return TRUE;
}

// ---- The page.

HRESULT CZShortcutPage::Activate(HWND parent, LPCRECT rect, BOOL modal) {
  const HRESULT hr = CZPropertyPage::Activate(parent, rect, modal);
  // The page may have failed before it had a window; the parent then owns the error dialog.
  if (FAILED(hr)) ZShowError(window() ? window() : parent, hr);
  return hr;
}

void CZShortcutPage::SetAddressReadOnly(bool read_only) {
  SendDlgItemMessageW(window(), kAddress, EM_SETREADONLY, read_only ? TRUE : FALSE, 0);
}

HRESULT CZShortcutPage::Fill(HWND) {
  // FillControls has several early returns, so the flag is set and cleared around the call. A flag
  // left set would make OnCommand ignore the user's own edits.
  filling_ = true;
  const HRESULT hr = FillControls();
  filling_ = false;
  SetFilled();
  return hr;
}

HRESULT CZShortcutPage::FillControls() {
  HWND page = window();
  // Tab and the arrow keys reach the page's controls from the frame.
  SetWindowLongPtrW(page, GWL_EXSTYLE, GetWindowLongPtrW(page, GWL_EXSTYLE) | WS_EX_CONTROLPARENT);
  // An address belongs to one object. With none or several, the page stays unfilled and its
  // address field is locked.
  if (object_count() != 1) {
    SetAddressReadOnly(true);
    return S_OK;
  }
  ComPtr<IZPropertyObject> property;
  ComPtr<IZDgmObject> object;
  HRESULT hr = FirstDgmObject(&property, &object);
  if (FAILED(hr)) return hr;
  Bstr text;
  if (SUCCEEDED(object->get_Text(text.Out()))) ZSetDlgItemTextWide(page, kText, text.View());

  ComPtr<IZObject> user;
  hr = object->get_UserObject(user.Out());
  if (SUCCEEDED(hr) && !user) hr = E_UNEXPECTED;
  if (FAILED(hr)) return hr;
  // Starts as true so that a failing get_ReadOnly that sets nothing leaves the address field
  // disabled below.
  VARIANT_BOOL read_only = VARIANT_TRUE;
  object->get_ReadOnly(&read_only);

  std::u16string address;
  bool loaded = true;
  hr = ContentText(user.Get(), &address, &loaded, &content_utf8_);
  // One reload is tried. If the content is still not loaded after it, the address stays empty and
  // the description is considered next.
  if (SUCCEEDED(hr) && !loaded) {
    ComPtr<IZDgmNode> node;
    ComPtr<IZWorkspace> workspace;
    hr = WorkspaceOf(object.Get(), &node, &workspace);
    if (SUCCEEDED(hr)) hr = ReadContent(workspace.Get(), user.Get());
    if (SUCCEEDED(hr)) hr = ContentText(user.Get(), &address, &loaded, &content_utf8_);
  }
  if (FAILED(hr)) return hr;
  // With no address in the content, a description that begins with "http" in any case stands in
  // for it. It is only shown: changes made while filling do not mark the page dirty.
  if (address.empty()) {
    Bstr description;
    if (SUCCEEDED(user->GetString(ZMASK_DESCRIPTION, description.Out())) && description.View().size() >= 4 &&
        UpperCase(description.View().substr(0, 4)) == u"HTTP") {
      address = description.View();
    }
  }
  ZSetDlgItemTextWide(page, kAddress, address);
  // An existing address is locked against accidental typing until kEdit or kClear unlocks it.
  if (!address.empty()) SetAddressReadOnly(true);
  ShowTarget(object.Get(), address);

  ComPtr<IZDgmObjectInfo> info;
  Bstr class_key;
  if (SUCCEEDED(object->get_ObjectInfo(info.Out())) && info && SUCCEEDED(info->get_Class(class_key.Out()))) {
    if (HICON icon = GetZIcon(Utf16ToUtf8(class_key.View()).c_str(), FALSE))
      SendDlgItemMessageW(page, kIcon, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
  }
  // Disabling is separate from the read-only state: kEdit and kClear lift only the latter, so they
  // cannot open the field of a read-only object.
  EnableWindow(GetDlgItem(page, kAddress), read_only == VARIANT_FALSE);
  return S_OK;
}

void CZShortcutPage::ShowTarget(IZDgmObject* object, const std::u16string& address) {
  HWND page = window();
  std::u16string id;
  // An empty address takes neither branch and leaves both target fields as they are; kClear
  // empties them itself.
  if (ZPortalLinkId(address, &id)) {
    ComPtr<IZDgmNode> node;
    ComPtr<IZWorkspace> workspace;
    std::u16string full = std::u16string(kOutside) + u"/" + kOutside;
    if (SUCCEEDED(WorkspaceOf(object, &node, &workspace))) full = TargetFullName(workspace.Get(), id);
    // The last slash parts folder from name: "A/B/Name.url" gives "A/B" and "Name.url". The
    // outside text comes doubled around a slash, so the same split puts it in both fields.
    const size_t slash = full.rfind(u'/');
    ZSetDlgItemTextWide(page, kTargetPath, slash == std::u16string::npos ? u"" : full.substr(0, slash));
    ZSetDlgItemTextWide(page, kTargetName, slash == std::u16string::npos ? full : full.substr(slash + 1));
  } else if (!address.empty()) {
    ZSetDlgItemTextWide(page, kTargetPath, kOutside);
    ZSetDlgItemTextWide(page, kTargetName, kOutside);
  }
}

HRESULT CZShortcutPage::PickTarget() {
  ComPtr<IZPropertyObject> property;
  ComPtr<IZDgmObject> object;
  HRESULT hr = FirstDgmObject(&property, &object);
  if (FAILED(hr)) return hr;
  ComPtr<IZDgmNode> node;
  ComPtr<IZWorkspace> workspace;
  hr = WorkspaceOf(object.Get(), &node, &workspace);
  if (FAILED(hr)) return hr;
  ComPtr<IZObjectsDialog> dialog;
  hr = CoCreateInstance(CLSID_ZObjectsDialog, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZObjectsDialog>(),
                        dialog.OutVoid());
  if (FAILED(hr)) return hr;
  // With multiple selection off, item 0 read below is the user's whole choice.
  hr = dialog->put_MultiSelect(VARIANT_FALSE);
  if (SUCCEEDED(hr)) hr = dialog->putref_Workspace(workspace.Get());
  if (FAILED(hr)) return hr;
  hr = dialog->Show(0, nullptr);
  // A success code other than S_OK means nothing was chosen: the page stays unchanged and no error
  // is shown.
  if (hr != S_OK) return SUCCEEDED(hr) ? S_OK : hr;

  ComPtr<IZDgmObjects> selection;
  ComPtr<IZDgmObject> chosen;
  hr = dialog->get_Selection(selection.Out());
  if (SUCCEEDED(hr) && !selection) hr = E_UNEXPECTED;
  if (SUCCEEDED(hr)) hr = selection->get_Item(0, chosen.Out());
  if (SUCCEEDED(hr) && !chosen) hr = E_UNEXPECTED;
  Bstr id;
  ComPtr<IZObject> target;
  if (SUCCEEDED(hr)) hr = chosen->get_Id(id.Out());
  if (SUCCEEDED(hr)) hr = chosen->get_UserObject(target.Out());
  if (SUCCEEDED(hr) && !target) hr = E_UNEXPECTED;
  if (FAILED(hr)) return hr;
  // Checked before any control changes, so refusing a deleted target keeps the previous address.
  if (target->IsDeleted() == S_OK) {
    ZMessageBox(window(), kDeletedTarget, MB_OK | MB_ICONINFORMATION);
    return S_OK;
  }
  // Matches kPortalPrefix once upper-cased, so ShowTarget can recognize the link. Only the page
  // changes here; the object gets the address in ApplyChanges.
  const std::u16string address = u"diagram.zht?Id=" + std::u16string(id.View());
  ZSetDlgItemTextWide(window(), kAddress, address);
  SetAddressReadOnly(true);
  ShowTarget(object.Get(), address);
  SetDirty(true);
  return S_OK;
}

void CZShortcutPage::OnCommand(int id, WORD code) {
  HWND page = window();
  if (id == kAddress && code == EN_CHANGE) {
    if (!filling_) MarkDirty();
    return;
  }
  if (code != BN_CLICKED) return;
  if (id == kFind) {
    const HRESULT hr = PickTarget();
    if (FAILED(hr)) ZShowError(page, hr);
  } else if (id == kClear) {
    for (int control : {kAddress, kTargetPath, kTargetName}) SetDlgItemTextW(page, control, u"");
    SetFocus(GetDlgItem(page, kAddress));
    SetDirty(true);
    SetAddressReadOnly(false);
  } else if (id == kEdit) {
    // Unlocking alone does not make the page dirty; the first change of the text does, through
    // EN_CHANGE.
    SetAddressReadOnly(false);
    SetFocus(GetDlgItem(page, kAddress));
  }
}

// Works in a fixed order: checker, report, content, then flush. The returns before
// GetUserUpdateObject come before any change is made; from there on, failures are carried in hr so
// that they reach Abort at the end.
HRESULT CZShortcutPage::ApplyChanges() {
  HWND page = window();
  Bstr text;
  HRESULT hr = ZGetDlgItemTextWide(page, kAddress, text.Out());
  if (FAILED(hr)) return hr;
  const std::u16string address(text.View());
  ComPtr<IZPropertyObject> property;
  ComPtr<IZDgmObject> object;
  hr = FirstDgmObject(&property, &object);
  if (FAILED(hr)) return hr;
  ComPtr<IZDgmNode> node;
  ComPtr<IZWorkspace> workspace;
  hr = WorkspaceOf(object.Get(), &node, &workspace);
  if (FAILED(hr)) return hr;
  ComPtr<IZUpdateObject> update;
  hr = node->GetUserUpdateObject(update.Out());
  if (SUCCEEDED(hr) && !update) hr = E_UNEXPECTED;
  Bstr id_text;
  if (SUCCEEDED(hr)) hr = object->get_Id(id_text.Out());

  if (SUCCEEDED(hr)) {
    ZID id{};
    ZIdFromText(id_text.Get(), &id);
    std::u16string report;
    {
      // The checker's end removes the relations to targets the address no longer names, as
      // pending changes of the workspace, so it ends before the workspace is flushed.
      hyperlinks::CZHyperlinkChecker checker(workspace.Get(), id);
      hr = checker.LoadLinks();
      if (SUCCEEDED(hr)) hr = checker.CheckLink(UpperCase(address));
      Bstr built;
      // Built even when a checker step failed, so its findings still reach the user. The text is
      // copied out because the dialog runs after the checker has ended.
      if (SUCCEEDED(checker.BuildReport(built.Out()))) report = built.View();
    }
    if (!report.empty()) {
      CZRelationMapDialog dialog;
      dialog.heading = kRelationMapHeading;
      dialog.body = report;
      INT_PTR end = 0;
      // The report is information only: neither its result nor a failure to show it stops the
      // storing.
      if (FAILED(dialog.Run(&end))) end = 0;
    }
  }
  if (SUCCEEDED(hr)) {
    // The content is the address with its terminating zero, in the code page it was read in:
    // the ANSI code page unless the content was UTF-8 or the address holds a character that
    // code page lacks, so that what was shown is what is stored.
    const std::string bytes = content_utf8_ || !FitsAnsi(address) ? Utf16ToUtf8(address) : Utf16ToAnsi(address);
    ComPtr<IStream> stream;
    hr = CreateStreamOnHGlobal(nullptr, TRUE, stream.Out());
    ULONG written = 0;
    // The added 1 takes in the terminating zero of c_str. An empty address is thus stored as one
    // zero byte, which ContentText reads back as empty text.
    if (SUCCEEDED(hr)) hr = stream->Write(bytes.c_str(), static_cast<ULONG>(bytes.size() + 1), &written);
    if (SUCCEEDED(hr) && written != bytes.size() + 1) hr = STG_E_MEDIUMFULL;
    // Writing left the position at the end of the stream; it goes back to the start so that the
    // bytes can be read from there.
    LARGE_INTEGER start{};
    if (SUCCEEDED(hr)) hr = stream->Seek(start, STREAM_SEEK_SET, nullptr);
    if (SUCCEEDED(hr)) hr = update->SetContent(stream.Get());
  }

  // The page follows the entered address even when storing it failed; hr still carries the failure
  // to the caller.
  if (!address.empty()) SetAddressReadOnly(true);
  ShowTarget(object.Get(), address);

  // The relation changes and the new content are flushed together, and only if every step
  // succeeded. Otherwise, or when Flush itself fails, the workspace is told to abort, so the
  // content is not stored without its relations.
  if (SUCCEEDED(hr)) hr = workspace->Flush();
  if (FAILED(hr)) workspace->Abort();
  return hr;
}

HRESULT CreateShortcutPage(IUnknown* outer, REFIID riid, void** out) {
  return CZShortcutPage::CreateInstance(outer, riid, out);
}

}  // namespace zelvo::zcontrol
