/*
 * Parses a link address for its portal identifier, looks the identifier up as an object, and shows
 * that object's path and name beside the address. The address, target and workspace have to be set
 * before the dialog opens, because OnInitDialog describes the address at once. While it is open,
 * DoDataExchange carries the members to and from the controls, and choosing an object runs the
 * same description again. The address and target are read back as variants.
 */
#include "desktop/src/hyperlink_dialog.h"

#include "common/hyperlinks/hyperlink_checker.h"
#include "common/shared/zshared.h"
#include "interfaces/zcommon/zql.h"
#include "interfaces/zcontrol/zobjects_dialog.h"
#include "platform/com/bstr.h"
#include "platform/com/com_runtime.h"
#include "platform/ui/combo_box.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialogs.h"

namespace zelvo::desktop {

namespace {

constexpr size_t kIdDigits = 32;

// Only a to z change, so the result does not depend on the locale and accented letters stay as
// they are.
char16_t UpperAscii(char16_t c) {
  return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

std::u16string UpperCopy(std::u16string_view text) {
  std::u16string upper(text);
  for (char16_t& c : upper) c = UpperAscii(c);
  return upper;
}

bool IsHexDigit(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
}

// The position of a label is the value of m_nTarget: 0 is written back as "_self" and 1 as
// "_blank", so the order must match SetTarget and GetTarget.
const char16_t* const kTargetLabels[] = {u"No establecido", u"Nueva ventana"};

}  // namespace

// ---------------------------------------------------------------------------------------------
// What the hyperlink and image dialogs share

bool PortalLinkId(std::u16string_view address, ZID* id) {
  // Matching runs on an upper-cased copy, so "Id=", "ID=" and "id=" are the same parameter.
  const std::u16string upper = UpperCopy(address);
  if (upper.find(u"DIAGRAM.ZHT") == std::u16string::npos &&
      upper.find(u"LUMERON.DLL") == std::u16string::npos)
    return false;
  size_t start = upper.find(u'?');
  if (start == std::u16string::npos) return false;
  // The parameters: from "?" to "#" (or the end), joined by "&", which the HTML form writes
  // "&amp;".
  const size_t end = std::min(upper.find(u'#', start), upper.size());
  ++start;
  // For "diagram.zht?x=1&amp;Id=..." the first round reads "X=1" and the second "AMP;ID=...",
  // which loses its first four characters and then matches. Testing the start of the parameter
  // keeps "VALID=" from passing as "ID=".
  while (start <= end) {
    size_t next = std::min(upper.find(u'&', start), end);
    std::u16string_view parameter = std::u16string_view(upper).substr(start, next - start);
    if (upper[start - 1] == u'&' && parameter.starts_with(u"AMP;")) parameter.remove_prefix(4);
    if (parameter.starts_with(u"ID=")) {
      std::u16string_view value = parameter.substr(3);
      // The first "ID=" decides: a value that is not exactly 32 hexadecimal digits ends the
      // search, even if another "ID=" follows. The output identifier is written only on success.
      if (value.size() != kIdDigits) return false;
      for (char16_t c : value) {
        if (!IsHexDigit(c)) return false;
      }
      ZIdFromText(std::u16string(value).c_str(), id);
      return true;
    }
    start = next + 1;
  }
  return false;
}

// The format is appended before the split, so it ends up in the name: full name "Docs/Plan" with
// format ".htm" gives path "Docs" and name "Plan.htm". Without a slash the path is empty. On
// failure neither output is touched.
HRESULT DescribeObject(IZObject* object, std::u16string* path, std::u16string* name) {
  if (!object || !path || !name) return E_POINTER;
  Bstr full, format;
  HRESULT hr = object->GetName(ZMASK_ID, ZDISPNAME_FULL, full.Out());
  if (FAILED(hr)) return hr;
  std::u16string text(full.View());
  // An object without a format adds nothing.
  if (SUCCEEDED(object->GetString(ZMASK_FORMAT, format.Out()))) text += format.View();
  if (text.empty()) return E_FAIL;
  const size_t slash = text.rfind(u'/');
  if (slash == std::u16string::npos) {
    path->clear();
    *name = text;
  } else {
    *path = text.substr(0, slash);
    *name = text.substr(slash + 1);
  }
  return S_OK;
}

void DescribeLink(std::u16string_view address, const LinkObjectLookUp& look_up, std::u16string* path,
                  std::u16string* name) {
  ZID id{};
  if (!PortalLinkId(address, &id)) {
    // An empty address leaves both texts as the caller had them; any other address without a
    // usable identifier gets the not-in-repository text in both.
    if (!address.empty()) *path = *name = kNotInRepository;
    return;
  }
  ComPtr<IZObject> object;
  if (FAILED(look_up(id, &object)) || !object || FAILED(DescribeObject(object.Get(), path, name)))
    *path = *name = kNotInRepository;
}

void MakeEditable(HWND dialog, int id) {
  HWND edit = ::GetDlgItem(dialog, id);
  ::SendMessageW(edit, EM_SETREADONLY, FALSE, 0);
  ::SetFocus(edit);
}

// S_OK alone means that an object was chosen. S_FALSE also passes SUCCEEDED, so callers must
// compare with S_OK; on every other result the output stays empty.
HRESULT ChooseOneObject(IZWorkspace* workspace, IZObjects* formats, ComPtr<IZDgmObject>* chosen) {
  *chosen = ComPtr<IZDgmObject>();
  ComPtr<IZObjectsDialog> dialog;
  HRESULT hr = CoCreateInstance(CLSID_ZObjectsDialog, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZObjectsDialog>(),
                                dialog.OutVoid());
  if (FAILED(hr)) return hr;
  if (formats) {
    hr = dialog->putref_FormatObjects(formats);
    if (FAILED(hr)) return hr;
  }
  hr = dialog->put_MultiSelect(VARIANT_FALSE);
  if (FAILED(hr)) return hr;
  hr = dialog->putref_Workspace(workspace);
  if (FAILED(hr)) return hr;
  // Any answer but S_OK counts as nothing chosen, failure codes included.
  if (dialog->Show(0, nullptr) != S_OK) return S_FALSE;
  ComPtr<IZDgmObjects> selection;
  hr = dialog->get_Selection(selection.Out());
  if (FAILED(hr)) return hr;
  if (!selection) return E_FAIL;
  ComPtr<IZDgmObject> first;
  hr = selection->get_Item(0, first.Out());
  if (FAILED(hr)) return hr;
  if (!first) return E_FAIL;
  *chosen = first;
  return S_OK;
}

bool EqualsIgnoringCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  }
  return true;
}

// The held workspace is replaced only once the query has succeeded, so a failed call keeps the
// earlier one.
HRESULT TakeWorkspace(IUnknown* given, ComPtr<IZWorkspace>* held) {
  if (!given) return E_INVALIDARG;
  ComPtr<IZWorkspace> workspace;
  HRESULT hr = given->QueryInterface(IidOf<IZWorkspace>(), workspace.OutVoid());
  if (FAILED(hr)) return hr;
  *held = workspace;
  return S_OK;
}

HRESULT TextOfVariant(const VARIANT& value, std::u16string* text) {
  if (value.vt != VT_BSTR) return E_INVALIDARG;
  // A null BSTR is a valid empty string. Taking the length from SysStringLen keeps any embedded
  // null characters.
  text->assign(value.bstrVal ? std::u16string_view(value.bstrVal, SysStringLen(value.bstrVal)) : u"");
  return S_OK;
}

// The variant must be initialised beforehand, since its old content is freed first. The caller
// owns the new string.
HRESULT TextToVariant(std::u16string_view text, VARIANT* value) {
  if (!value) return E_POINTER;
  VariantClear(value);
  value->vt = VT_BSTR;
  value->bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  if (!value->bstrVal) {
    // TextOfVariant would read VT_BSTR with a null pointer as an empty text, so the type is reset
    // to keep a failed allocation distinct.
    value->vt = VT_EMPTY;
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// ---------------------------------------------------------------------------------------------
// CZHyperlinkDialog

BEGIN_MESSAGE_MAP(CZHyperlinkDialog, CDialog)
ON_COMMAND(IDC_HYPERLINK_OBJECT, &CZHyperlinkDialog::OnChooseObject)
ON_COMMAND(IDC_HYPERLINK_CLEAR, &CZHyperlinkDialog::OnClear)
ON_COMMAND(IDC_HYPERLINK_EDIT, &CZHyperlinkDialog::OnEditAddress)
END_MESSAGE_MAP()

CZHyperlinkDialog::CZHyperlinkDialog(CWnd* parent) : CDialog(IDD_HYPERLINK, parent) {}

HRESULT CZHyperlinkDialog::SetAddress(const VARIANT& value) {
  return TextOfVariant(value, &m_strAddress);
}

HRESULT CZHyperlinkDialog::SetTarget(const VARIANT& value) {
  std::u16string target;
  HRESULT hr = TextOfVariant(value, &target);
  if (FAILED(hr)) return hr;
  // Every target other than "_blank", in any case, becomes index 0; "_top" would therefore come
  // back from GetTarget as "_self".
  m_nTarget = EqualsIgnoringCase(target, u"_blank") ? 1 : 0;
  return S_OK;
}

HRESULT CZHyperlinkDialog::SetWorkspace(IUnknown* workspace) {
  return TakeWorkspace(workspace, &workspace_);
}

HRESULT CZHyperlinkDialog::GetAddress(VARIANT* value) const {
  return TextToVariant(m_strAddress, value);
}

HRESULT CZHyperlinkDialog::GetTarget(VARIANT* value) const {
  return TextToVariant(m_nTarget == 1 ? u"_blank" : u"_self", value);
}

BOOL CZHyperlinkDialog::OnInitDialog() {
  // An existing address is locked until OnEditAddress or OnClear unlocks it; an empty one can be
  // typed at once.
  if (!m_strAddress.empty()) ::SendDlgItemMessageW(m_hWnd, IDC_HYPERLINK_ADDRESS, EM_SETREADONLY, TRUE, 0);
  DescribeAddress();
  HWND target = ::GetDlgItem(m_hWnd, IDC_HYPERLINK_TARGET);
  for (const char16_t* label : kTargetLabels)
    ::SendMessageW(target, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(label));
  // The base call comes last because it transfers the members to the controls: the path and name
  // must be known and the combo box filled before its index can be selected.
  return CDialog::OnInitDialog();
}

void CZHyperlinkDialog::DoDataExchange(CDataExchange* dx) {
  DDX_Text(dx, IDC_HYPERLINK_ADDRESS, m_strAddress);
  DDX_CBIndex(dx, IDC_HYPERLINK_TARGET, m_nTarget);
  DDX_Text(dx, IDC_HYPERLINK_PATH, m_strPath);
  DDX_Text(dx, IDC_HYPERLINK_NAME, m_strName);
}

void CZHyperlinkDialog::DescribeAddress() {
  // Looked up on the server by a query on the identifier.
  DescribeLink(
      m_strAddress,
      [this](REFZID id, ComPtr<IZObject>* object) -> HRESULT {
        // This failure makes DescribeLink show the not-in-repository text, so the dialog still
        // opens without a workspace.
        if (!workspace_) return E_FAIL;
        ComPtr<IZQL> query;
        HRESULT hr = hyperlinks::CreateIdQuery(id, &query);
        if (FAILED(hr)) return hr;
        return hyperlinks::ReadFirstObject(workspace_.Get(), query.Get(), object);
      },
      &m_strPath, &m_strName);
}

void CZHyperlinkDialog::OnClear() {
  m_strAddress.clear();
  m_strPath.clear();
  m_strName.clear();
  // The three controls are emptied directly because UpdateData(FALSE) would also reset the combo
  // box to m_nTarget and lose a target picked since the last transfer.
  for (int id : {IDC_HYPERLINK_ADDRESS, IDC_HYPERLINK_PATH, IDC_HYPERLINK_NAME})
    ::SetDlgItemTextW(m_hWnd, id, u"");
  MakeEditable(m_hWnd, IDC_HYPERLINK_ADDRESS);
}

void CZHyperlinkDialog::OnEditAddress() {
  MakeEditable(m_hWnd, IDC_HYPERLINK_ADDRESS);
}

void CZHyperlinkDialog::OnChooseObject() {
  (void)ChooseObject();
}

HRESULT CZHyperlinkDialog::ChooseObject() {
  ComPtr<IZDgmObject> chosen;
  HRESULT hr = ChooseOneObject(workspace_.Get(), nullptr, &chosen);
  if (hr != S_OK) return hr;
  Bstr id;
  hr = chosen->get_Id(id.Out());
  if (FAILED(hr)) return hr;
  ComPtr<IZObject> object;
  hr = chosen->get_UserObject(object.Out());
  if (FAILED(hr)) return hr;
  // An object chosen without a user object skips this check and is linked by its identifier.
  if (object && object->IsDeleted() == S_OK) {
    ::MessageBoxW(m_hWnd,
                  u"Las direcciones de los hipervínculos no pueden hacer referencia a objetos borrados",
                  kLinkMessageCaption, MB_ICONINFORMATION);
    return S_FALSE;
  }
  // Reading the controls first saves the target picked so far, which UpdateData(FALSE) below
  // writes back. It must precede the new address, which it would otherwise overwrite with the old
  // text of the control.
  if (!UpdateData(TRUE)) return S_FALSE;
  m_strAddress = u"diagram.zht?Id=" + std::u16string(id.View());
  ::SendDlgItemMessageW(m_hWnd, IDC_HYPERLINK_ADDRESS, EM_SETREADONLY, TRUE, 0);
  DescribeAddress();
  UpdateData(FALSE);
  return S_OK;
}

}  // namespace zelvo::desktop
