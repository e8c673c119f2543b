/*
 * Runs the form that asks the user for contact details and comments before an error report is
 * sent. Opening it fills the stored fields from the registry; confirming it reads every field
 * back, writes the stored ones to the registry and builds a small XML document. That document is
 * kept in the dialog object, so GetCustomer can still deliver it after the window has closed. The
 * field table drives loading, saving and the XML alike.
 */
#include "dialogs/src/report_form.h"

#include "common/shared/zshared.h"
#include "dialogs/src/dialog_helpers.h"
#include "dialogs/src/error_dialog.h"
#include "dialogs/src/report_viewer.h"
#include "platform/com/com_runtime.h"
#include "platform/com/variant.h"
#include "platform/registry/registry.h"
#include "platform/ui/resources.h"

namespace zelvo::zcontrol {

namespace {

constexpr const char16_t* kSettingsKey = u"Software\\ZELVO\\ErrorReport";
constexpr UINT kSupportSentence = 266;
/// A stored value is taken when it fits 260 characters with its terminator.
constexpr DWORD kMaxStoredChars = 259;

struct Field {
  int id;
  const char16_t* name;  // the element and, when stored, the registry value
  bool stored;
};
// The order here is the order of the elements under Customer. A row with stored set takes part in
// both the prefill and the saving; Comments only reaches the XML.
constexpr Field kFields[] = {
    {CZErrorReportDialog::kFullName, u"FullName", true},
    {CZErrorReportDialog::kMail, u"Mail", true},
    {CZErrorReportDialog::kCompany, u"Company", true},
    {CZErrorReportDialog::kComments, u"Comments", false},
};

/// The stored value of name, or empty when it is missing, of another type, unterminated or
/// longer than kMaxStoredChars.
std::u16string StoredValue(HKEY key, const char16_t* name) {
  char16_t buffer[kMaxStoredChars + 1] = {};
  DWORD type = 0;
  DWORD size = sizeof(buffer);
  // size goes in as the buffer's 520 bytes and comes back as the bytes read. A longer value fails
  // with ERROR_MORE_DATA and so counts as missing.
  if (RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS)
    return {};
  if (type != REG_SZ && type != REG_EXPAND_SZ) return {};
  const DWORD chars = size / sizeof(char16_t);
  // The registry does not guarantee a terminator, so it is checked before the text is used. "Ana"
  // is stored as 8 bytes: chars is 4, buffer[3] is the null, and 3 characters are returned.
  if (chars == 0 || buffer[chars - 1] != u'\0') return {};
  return std::u16string(buffer, chars - 1);
}

}  // namespace

HRESULT CZErrorReportDialog::Show(HWND owner, INT_PTR* end_code) {
  return RunModalDialog(kTemplateId, reinterpret_cast<LONG_PTR>(owner), this, end_code);
}

HRESULT CZErrorReportDialog::GetCustomer(BSTR* xml) const {
  if (!xml) return E_POINTER;
  *xml = nullptr;
  // customer_ exists only once a non-empty field has been added, so a null text with S_OK means
  // that there is nothing to send.
  if (!customer_) return S_OK;
  // The XML is asked of the element, not of the document, so the processing instruction is not
  // part of it.
  return customer_->get_xml(xml);
}

BOOL CZErrorReportDialog::OnInitDialog(HWND dialog) {
  // The support sentence is added only when the code has a support page and the string resource
  // loads; otherwise the introduction stays as the template has it.
  const std::u16string page = SupportPageOf(code_);
  std::u16string sentence;
  if (!page.empty() && LoadStringText(ZGetThisModule(), kSupportSentence, &sentence)) {
    // The site's address is the part of the page before its error path.
    const std::u16string site = page.substr(0, page.find(u"diagram.zht"));
    const size_t at = sentence.find(u"%s");
    if (at != std::u16string::npos) sentence.replace(at, 2, site);
    std::u16string intro(260, u'\0');
    // GetDlgItemTextW returns the length without the terminator, at most 259 here. Resizing to it
    // drops the unused nulls, so the sentence joins directly: a text of 80 characters leaves intro
    // at 80.
    intro.resize(static_cast<size_t>(GetDlgItemTextW(dialog, kIntroduction, intro.data(), 260)));
    ZSetDlgItemText(dialog, kIntroduction, intro + sentence);
  }
  HKEY key = nullptr;
  // The key is opened, not created. Before the first confirmed form it may be missing, and the
  // fields then keep the template's contents.
  if (RegOpenKeyEx(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_READ | KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
    for (const Field& field : kFields) {
      if (field.stored) ZSetDlgItemText(dialog, field.id, StoredValue(key, field.name));
    }
    RegCloseKey(key);
  }
  return TRUE;
}

bool CZErrorReportDialog::OnCommand(HWND dialog, int id, WORD code) {
  if (id == IDOK) {
    // Confirm reports no failure: whatever could not be stored or added is passed over, and the
    // form closes as confirmed all the same.
    Confirm(dialog);
    EndDialog(dialog, IDOK);
    return true;
  }
  if (id == kViewReport) {
    // The customer block is only built at confirmation: a report viewed here carries none.
    Bstr customer;
    (void)GetCustomer(customer.Out());
    ViewReport(dialog, code_, info_.Get(), customer.Get());
    return true;
  }
  return DialogHandler::OnCommand(dialog, id, code);
}

void CZErrorReportDialog::Confirm(HWND dialog) {
  // An earlier result is dropped first, so that confirming again starts a new document and does
  // not add a second set of elements to the old one.
  customer_ = nullptr;
  document_ = nullptr;
  for (const Field& field : kFields) {
    Bstr text;
    if (FAILED(ZGetDlgItemText(dialog, field.id, text.Out()))) continue;
    // A field the document cannot take is left out; the next one tries again.
    if (!text.Empty()) (void)AddElement(field.name, text.Get());
    // An empty text gets no element but is still written to the registry below, so a field the
    // user has cleared comes up empty next time.
    if (!field.stored) continue;
    HKEY key = nullptr;
    if (RegCreateKeyEx(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, 0, KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY,
                       nullptr, &key, nullptr) != ERROR_SUCCESS)
      continue;
    const std::u16string value(text.View());
    // The byte count includes the terminator, which StoredValue insists on when reading back: 3
    // characters give (3 + 1) * 2 = 8 bytes.
    RegSetValueEx(key, field.name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                  static_cast<DWORD>((value.size() + 1) * sizeof(char16_t)));
    RegCloseKey(key);
  }
}

HRESULT CZErrorReportDialog::AddElement(const char16_t* name, BSTR text) {
  HRESULT hr = S_OK;
  // The first field that needs it builds the document: the xml declaration, then the Customer
  // root. Later calls go straight to adding their element.
  if (!customer_) {
    ComPtr<IXMLDOMDocument2> document;
    hr = CoCreateInstance(CLSID_FreeThreadedDOMDocument40, nullptr, CLSCTX_ALL, IidOf<IXMLDOMDocument2>(),
                          document.OutVoid());
    if (FAILED(hr)) return hr;
    Variant on(true);
    hr = document->setProperty(Bstr(u"NewParser").Get(), on);
    if (FAILED(hr)) return hr;
    ComPtr<IXMLDOMProcessingInstruction> declaration;
    hr = document->createProcessingInstruction(Bstr(u"xml").Get(),
                                               Bstr(u"version='1.0' encoding='Windows-1252'").Get(),
                                               declaration.Out());
    if (FAILED(hr)) return hr;
    ComPtr<IXMLDOMNode> added;
    hr = document->appendChild(declaration.Get(), added.Out());
    if (FAILED(hr)) return hr;
    ComPtr<IXMLDOMElement> customer;
    hr = document->createElement(Bstr(u"Customer").Get(), customer.Out());
    if (FAILED(hr)) return hr;
    hr = document->appendChild(customer.Get(), added.Out());
    if (FAILED(hr)) return hr;
    // Both members are set only after every step has succeeded. A non-null customer_ therefore
    // implies a usable document_, and a half-built document is released with the locals so that
    // the next field can start afresh.
    document_ = document.Get();
    customer_ = customer;
  }
  ComPtr<IXMLDOMElement> element;
  hr = document_->createElement(Bstr(name).Get(), element.Out());
  if (FAILED(hr)) return hr;
  // The DOM keeps "<" and "&" typed in a field as text.
  hr = element->put_text(text);
  if (FAILED(hr)) return hr;
  ComPtr<IXMLDOMNode> added;
  return customer_->appendChild(element.Get(), added.Out());
}

}  // namespace zelvo::zcontrol
