/*
 * Carries an image's attributes between the editing view's VARIANTs, the dialog's members and its
 * controls, and builds a source out of a picked file or a picked knowledge base object. The
 * setters fill the members that OnInitDialog shows, DoDataExchange moves them between members and
 * controls, and the getters read them back. Both choosers first do everything that can fail, the
 * portal's address last, and only then change the source, so a failed or cancelled choice leaves
 * the dialog as it was. The loading_ flag links the code that writes the source control with its
 * change handler. The paths that change the source end in UpdateOk.
 */
#include "desktop/src/image_dialog.h"

#include "common/shared/zshared.h"
#include "desktop/src/app.h"
#include "desktop/src/frame_helpers.h"
#include "desktop/src/main_frame.h"
#include "interfaces/zcommon/zobjects.h"
#include "interfaces/zcommon/zschema.h"
#include "platform/com/com_runtime.h"
#include "platform/ui/combo_box.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialogs.h"

namespace zelvo::desktop {

namespace {

// The position in this table is the number m_nAlign holds and the combo's index, so rows and combo
// entries must keep one order. The row without a value must stay first: the look-up by value
// starts after it, and GetAlignment takes index 0 as no attribute.
constexpr ImageAlignment kAlignments[] = {
    {u"No establecida", nullptr},
    {u"Izquierda", u"left"},
    {u"Derecha", u"right"},
    {u"Parte superior", u"texttop"},
    {u"Mitad absoluta", u"absmiddle"},
    {u"Linea de base", u"baseline"},
    {u"Inferior absoluto", u"absbottom"},
    {u"Parte inferior", u"bottom"},
    {u"Mitad", u"middle"},
    {u"Superior", u"top"},
};

// The configuration section that both the portal's address ("url") and its folder ("path") are
// read from.
constexpr const char16_t* kPortalSection = u"Lumeron";
/// The formats the objects dialog offers for an image, in this order.
constexpr ZID kImageFormats[] = {ZIdKey(".jpg"), ZIdKey(".gif"), ZIdKey(".png")};
constexpr size_t kFileBuffer = 260;

bool IsSeparator(char16_t c) {
  return c == u'/' || c == u'\\';
}

/// The address of a file under the portal's folder: the portal's address followed by the
/// file's path below the folder, "\" written "/". Only a file inside the folder counts, not
/// one of a sibling whose name starts alike ("/srv/portal-old" is not under "/srv/portal").
bool PortalFileAddress(std::u16string_view file, std::u16string_view folder, std::u16string_view address,
                       std::u16string* source) {
  // The file must be longer than the folder, which keeps rest non-empty for rest.front() below; a
  // non-empty folder does the same for folder.back().
  if (folder.empty() || file.size() <= folder.size()) return false;
  if (!EqualsIgnoringCase(file.substr(0, folder.size()), folder)) return false;
  std::u16string_view rest = file.substr(folder.size());
  // A separator must stand on one side of the cut. For "/srv/portal" and "/srv/portal-old/a.gif"
  // the rest starts with "-" and is refused; for the folder "/srv/portal/" the rest "a.gif" is
  // accepted.
  if (!IsSeparator(folder.back()) && !IsSeparator(rest.front())) return false;
  while (!rest.empty() && IsSeparator(rest.front())) rest.remove_prefix(1);
  // The address already ends with "/", so the rest has lost its leading separators: "\img\a.gif"
  // is appended as "img/a.gif".
  std::u16string below(rest);
  for (char16_t& c : below) {
    if (c == u'\\') c = u'/';
  }
  *source = std::u16string(address) + below;
  return true;
}

/// An attribute's number as the editing view hands it over: an integer VARIANT, or the
/// attribute's text converted to a 32-bit integer (a text that does not convert leaves *number
/// as it was, S_OK). E_INVALIDARG for any other type.
HRESULT IntegerOfVariant(const VARIANT& value, int* number) {
  switch (value.vt) {
    case VT_I4:
      *number = value.lVal;
      return S_OK;
    case VT_INT:
      *number = value.intVal;
      return S_OK;
    case VT_I2:
      *number = value.iVal;
      return S_OK;
    case VT_BSTR: {
      Variant converted;
      // The conversion writes to a Variant of its own, so "12" gives 12 while a failed conversion
      // touches neither the given value nor *number.
      if (SUCCEEDED(VariantChangeType(&converted, &value, 0, VT_I4))) *number = converted.lVal;
      return S_OK;
    }
    default:
      return E_INVALIDARG;
  }
}

HRESULT IntegerToVariant(int number, VARIANT* value) {
  if (!value) return E_POINTER;
  // Clearing comes before the new type is written; otherwise a string still owned by the VARIANT
  // would be leaked.
  VariantClear(value);
  value->vt = VT_I4;
  value->lVal = number;
  return S_OK;
}

}  // namespace

std::span<const ImageAlignment> ImageAlignments() {
  return kAlignments;
}

int ImageAlignmentIndex(std::u16string_view value) {
  // Starts at 1 because row 0 has a null value, which must not be made into a string view.
  // "AbsMiddle" gives 4; an empty text matches no row and gives 0.
  for (size_t i = 1; i < std::size(kAlignments); ++i) {
    if (EqualsIgnoringCase(value, kAlignments[i].value)) return static_cast<int>(i);
  }
  return 0;
}

BEGIN_MESSAGE_MAP(CZImageDialog, CDialog)
ON_CONTROL(EN_CHANGE, IDC_IMAGE_SOURCE, &CZImageDialog::OnChangeSource)
ON_COMMAND(IDC_IMAGE_OBJECT, &CZImageDialog::OnChooseObject)
ON_COMMAND(IDC_IMAGE_FILE, &CZImageDialog::OnChooseFile)
ON_COMMAND(IDC_IMAGE_EDIT, &CZImageDialog::OnEditSource)
ON_COMMAND(IDC_IMAGE_CLEAR, &CZImageDialog::OnClear)
END_MESSAGE_MAP()

CZImageDialog::CZImageDialog(CWnd* parent, LinkConfigReader config)
    : CDialog(IDD_IMAGE, parent), config_(std::move(config)) {
  // A reader passed in is used as it is; an empty one is replaced below, so config_ can be called
  // later without a check.
  if (config_) return;
  config_ = [](const char16_t* section, const char16_t* property, Bstr* text) -> HRESULT {
    // The application and its frame are looked up at each read, so no pointer to them is kept;
    // without a main frame the read fails.
    auto* app = dynamic_cast<CZApp*>(AfxGetApp());
    CZMainFrame* frame = app ? app->MainFrame() : nullptr;
    if (!frame) return E_FAIL;
    return frame->GetConfigString(section, property, text);
  };
}

// ---- The values the editing view hands over and takes back.

HRESULT CZImageDialog::SetSource(const VARIANT& value) {
  return TextOfVariant(value, &m_strSource);
}

HRESULT CZImageDialog::SetAlternativeText(const VARIANT& value) {
  return TextOfVariant(value, &m_strAlt);
}

HRESULT CZImageDialog::SetBorder(const VARIANT& value) {
  // Checked here because IntegerOfVariant would also take the integer types, which the border
  // refuses.
  if (value.vt != VT_BSTR) return E_INVALIDARG;
  return IntegerOfVariant(value, &m_nBorder);
}

HRESULT CZImageDialog::SetVerticalSpace(const VARIANT& value) {
  return IntegerOfVariant(value, &m_nVSpace);
}

HRESULT CZImageDialog::SetHorizontalSpace(const VARIANT& value) {
  return IntegerOfVariant(value, &m_nHSpace);
}

HRESULT CZImageDialog::SetAlignment(const VARIANT& value) {
  std::u16string text;
  HRESULT hr = TextOfVariant(value, &text);
  if (FAILED(hr)) return hr;
  // A value missing from the table, such as "center", becomes index 0 and is handed back as
  // VT_EMPTY; its text is not kept.
  m_nAlign = ImageAlignmentIndex(text);
  return S_OK;
}

HRESULT CZImageDialog::SetWorkspace(IUnknown* workspace) {
  return TakeWorkspace(workspace, &workspace_);
}

HRESULT CZImageDialog::GetSource(VARIANT* value) const {
  return TextToVariant(m_strSource, value);
}

HRESULT CZImageDialog::GetAlternativeText(VARIANT* value) const {
  return TextToVariant(m_strAlt, value);
}

HRESULT CZImageDialog::GetBorder(VARIANT* value) const {
  return IntegerToVariant(m_nBorder, value);
}

HRESULT CZImageDialog::GetVerticalSpace(VARIANT* value) const {
  return IntegerToVariant(m_nVSpace, value);
}

HRESULT CZImageDialog::GetHorizontalSpace(VARIANT* value) const {
  return IntegerToVariant(m_nHSpace, value);
}

HRESULT CZImageDialog::GetAlignment(VARIANT* value) const {
  if (!value) return E_POINTER;
  // The test for a positive index also covers -1, which a combo reports when nothing is selected,
  // and makes the cast to size_t valid.
  if (m_nAlign > 0 && static_cast<size_t>(m_nAlign) < std::size(kAlignments))
    return TextToVariant(kAlignments[m_nAlign].value, value);
  VariantClear(value);
  return S_OK;
}

// ---- The dialog.

BOOL CZImageDialog::OnInitDialog() {
  // The labels are added before the base class runs its data exchange, because DDX_CBIndex can
  // only select an entry that already exists.
  HWND align = ::GetDlgItem(m_hWnd, IDC_IMAGE_ALIGN);
  for (const ImageAlignment& alignment : kAlignments)
    ::SendMessageW(align, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(alignment.label));
  if (!m_strSource.empty()) ::SendDlgItemMessageW(m_hWnd, IDC_IMAGE_SOURCE, EM_SETREADONLY, TRUE, 0);
  // Path and name are worked out before the first exchange, so that it shows them together with
  // the source.
  DescribeSource();
  loading_ = true;
  BOOL focus = CDialog::OnInitDialog();
  loading_ = false;
  // Reads the controls straight back, so the members start out equal to what the controls really
  // hold.
  UpdateData(TRUE);
  UpdateOk();
  return focus;
}

// One list serves both directions; dx says which one is meant.
void CZImageDialog::DoDataExchange(CDataExchange* dx) {
  DDX_Text(dx, IDC_IMAGE_SOURCE, m_strSource);
  DDX_Text(dx, IDC_IMAGE_ALT, m_strAlt);
  DDX_Text(dx, IDC_IMAGE_BORDER, m_nBorder);
  DDX_Text(dx, IDC_IMAGE_VSPACE, m_nVSpace);
  DDX_Text(dx, IDC_IMAGE_HSPACE, m_nHSpace);
  DDX_CBIndex(dx, IDC_IMAGE_ALIGN, m_nAlign);
  DDX_Text(dx, IDC_IMAGE_PATH, m_strPath);
  DDX_Text(dx, IDC_IMAGE_NAME, m_strName);
}

// Writes three controls directly instead of calling UpdateData(FALSE), which would put the
// members' older numbers over those being typed.
void CZImageDialog::ShowSource() {
  loading_ = true;
  ::SetDlgItemTextW(m_hWnd, IDC_IMAGE_SOURCE, m_strSource.c_str());
  loading_ = false;
  ::SetDlgItemTextW(m_hWnd, IDC_IMAGE_PATH, m_strPath.c_str());
  ::SetDlgItemTextW(m_hWnd, IDC_IMAGE_NAME, m_strName.c_str());
}

void CZImageDialog::UpdateOk() {
  // The control's text is measured, not m_strSource, so the button follows what is on screen; a
  // missing control counts as empty.
  HWND source = ::GetDlgItem(m_hWnd, IDC_IMAGE_SOURCE);
  ::EnableWindow(::GetDlgItem(m_hWnd, IDOK), source && ::GetWindowTextLengthW(source) > 0);
}

void CZImageDialog::OnChangeSource() {
  // Filling the controls changes the source too; the other controls are not filled yet then.
  if (loading_) return;
  // Only the source: taking the number fields here would refuse a half-typed number on every
  // keystroke, and OK takes them all anyway.
  CDataExchange source(this, TRUE);
  DDX_Text(&source, IDC_IMAGE_SOURCE, m_strSource);
  UpdateOk();
}

void CZImageDialog::DescribeSource() {
  // The object as the workspace holds it.
  DescribeLink(
      m_strSource,
      [this](REFZID id, ComPtr<IZObject>* object) -> HRESULT {
        // Without a workspace the look-up fails, and a portal link is then shown as not in the
        // repository.
        return workspace_ ? workspace_->GetCachedObject(id, object->Out()) : E_FAIL;
      },
      &m_strPath, &m_strName);
}

void CZImageDialog::OnEditSource() {
  MakeEditable(m_hWnd, IDC_IMAGE_SOURCE);
}

void CZImageDialog::OnClear() {
  m_strSource.clear();
  m_strPath.clear();
  m_strName.clear();
  // The flag loading_ is not needed here: the change handler only takes the empty text, which
  // agrees with the member cleared above.
  for (int id : {IDC_IMAGE_SOURCE, IDC_IMAGE_PATH, IDC_IMAGE_NAME}) ::SetDlgItemTextW(m_hWnd, id, u"");
  MakeEditable(m_hWnd, IDC_IMAGE_SOURCE);
  UpdateOk();
}

HRESULT CZImageDialog::PortalAddress(std::u16string* address) {
  Bstr url;
  HRESULT hr = config_(kPortalSection, u"url", &url);
  if (FAILED(hr)) {
    ShowErrorDialog(hr, m_hWnd);
    return hr;
  }
  address->assign(url.View());
  // Callers append a path without a leading "/", so the ending is ensured here; an empty setting
  // gives "/" alone.
  if (address->empty() || address->back() != u'/') address->push_back(u'/');
  return hr;
}

// The result is dropped: a failure of PortalAddress has already been shown, and a cancelled choice
// needs no message.
void CZImageDialog::OnChooseFile() {
  (void)ChooseFile();
}

HRESULT CZImageDialog::ChooseFile() {
  Bstr folder;
  // A missing folder is no error: the file dialog then gets no starting folder and the chosen file
  // keeps its own path.
  const bool has_folder = SUCCEEDED(config_(kPortalSection, u"path", &folder)) && folder.Length() > 0;
  // Zeroed because the file dialog also reads a starting name from the buffer it writes its answer
  // to.
  char16_t file[kFileBuffer] = {};
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = m_hWnd;
  ofn.lpstrFilter =
      u"All Files (*.GIF; *.JPG; *.PNG)\0*.gif;*.jpg;*.png\0Image GIF (*.GIF)\0*.gif\0Image JPG "
      u"(*.JPG)\0*.jpg\0"
      u"Image PNG (*.PNG)\0*.png\0";
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = file;
  ofn.nMaxFile = kFileBuffer;
  ofn.lpstrInitialDir = has_folder ? folder.Get() : nullptr;
  ofn.Flags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_ENABLESIZING | OFN_EXPLORER;
  if (!GetOpenFileNameW(&ofn)) return S_FALSE;
  const std::u16string chosen(file);
  std::u16string address;
  // Read before the source is touched, even for a file outside the folder, so that a failure
  // changes nothing.
  HRESULT hr = PortalAddress(&address);
  if (FAILED(hr)) return hr;
  if (!has_folder || !PortalFileAddress(chosen, folder.View(), address, &m_strSource)) m_strSource = chosen;
  ::SendDlgItemMessageW(m_hWnd, IDC_IMAGE_SOURCE, EM_SETREADONLY, TRUE, 0);
  m_strPath = m_strName = kNotInRepository;
  ShowSource();
  UpdateOk();
  return S_OK;
}

void CZImageDialog::OnChooseObject() {
  (void)ChooseObject();
}

HRESULT CZImageDialog::ChooseObject() {
  if (!workspace_) return S_FALSE;
  ComPtr<IZSchema> schema;
  HRESULT hr = workspace_->get_Schema(schema.Out());
  if (FAILED(hr)) return hr;
  ComPtr<IZUpdateObjects> formats;
  hr = CoCreateInstance(CLSID_ZObjects, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZUpdateObjects>(),
                        formats.OutVoid());
  if (FAILED(hr)) return hr;
  for (const ZID& key : kImageFormats) {
    ComPtr<IZObject> format;
    hr = schema->Find(key, format.Out());
    if (FAILED(hr)) return hr;
    hr = formats->Add(format.Get());
    if (FAILED(hr)) return hr;
  }
  ComPtr<IZDgmObject> chosen;
  hr = ChooseOneObject(workspace_.Get(), formats.As<IZObjects>().Get(), &chosen);
  // S_FALSE must stop here as well, since chosen is null then.
  if (hr != S_OK) return hr;
  Bstr id, format, state_id;
  hr = chosen->get_Id(id.Out());
  if (FAILED(hr)) return hr;
  ComPtr<IZDgmObjectInfo> info;
  hr = chosen->get_ObjectInfo(info.Out());
  if (FAILED(hr)) return hr;
  if (!info) return E_FAIL;
  hr = info->get_Format(format.Out());
  if (FAILED(hr)) return hr;
  ComPtr<IZObject> object;
  hr = chosen->get_UserObject(object.Out());
  if (FAILED(hr)) return hr;
  ComPtr<IZObject> state;
  hr = workspace_->get_State(state.Out());
  if (FAILED(hr)) return hr;
  if (!state) return E_FAIL;
  hr = state->GetString(ZMASK_ID, state_id.Out());
  if (FAILED(hr)) return hr;
  // Compared with S_OK because S_FALSE is a success code too; a choice without a user object skips
  // the test.
  if (object && object->IsDeleted() == S_OK) {
    ::MessageBoxW(m_hWnd, u"    Las imágenes no pueden hacer referencia a objetos borrados    ",
                  kLinkMessageCaption, MB_ICONINFORMATION);
    return S_FALSE;
  }
  std::u16string address;
  hr = PortalAddress(&address);
  if (FAILED(hr)) return hr;
  // "lumeron.dll" and the "Id" parameter are what PortalLinkId looks for, so DescribeSource can
  // find the same object again from this text alone.
  m_strSource = address + u"cgi-bin/lumeron.dll?Handler=Content&State=" + std::u16string(state_id.View()) +
                u"&Id=" + std::u16string(id.View()) + u"&Open=" + std::u16string(format.View());
  ::SendDlgItemMessageW(m_hWnd, IDC_IMAGE_SOURCE, EM_SETREADONLY, TRUE, 0);
  DescribeSource();
  ShowSource();
  UpdateOk();
  return S_OK;
}

}  // namespace zelvo::desktop
