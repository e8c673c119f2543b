#include "errors/src/report_document.h"

#include <cstdio>

#include "platform/com/bstr.h"
#include "platform/com/com_object.h"
#include "platform/com/com_runtime.h"
#include "platform/com/variant.h"
#include "platform/sys/locale.h"
#include "platform/sys/module.h"
#include "platform/sys/system_info.h"
#include "platform/sys/text.h"
#include "platform/xml/mx_writer.h"
#include "platform/xml/sax.h"
#include "platform/xml/sax_handler_base.h"

namespace {

constexpr char16_t kUnavailable[] = u"unavailable";

char16_t Lower(char16_t c) {
  if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 32);
  if (c == u'Ñ') return u'ñ';
  return c;
}

bool IsLetter(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c >= 0x80;
}

/// Whether text at i starts with key (lower case), without regard to case.
bool StartsWithKey(std::u16string_view text, size_t i, std::u16string_view key) {
  if (text.size() - i < key.size()) return false;
  for (size_t k = 0; k < key.size(); ++k)
    if (Lower(text[i + k]) != key[k]) return false;
  return true;
}

/// After a key at i of length n: skips blanks, a separator ("=" or ":") and blanks; the index
/// where the value starts, or npos when no separator follows.
size_t ValueStart(std::u16string_view text, size_t i) {
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
  if (i >= text.size() || (text[i] != u'=' && text[i] != u':')) return std::u16string_view::npos;
  ++i;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
  return i;
}

/// The end of a password value at i: a quoted value to its closing quote, else to the first
/// blank or separator.
size_t PasswordEnd(std::u16string_view text, size_t i) {
  if (i < text.size() && (text[i] == u'"' || text[i] == u'\'')) {
    const size_t close = text.find(text[i], i + 1);
    return close == std::u16string_view::npos ? text.size() : close + 1;
  }
  while (i < text.size() && text[i] != u' ' && text[i] != u'\t' && text[i] != u'\r' && text[i] != u'\n' &&
         text[i] != u';' && text[i] != u',' && text[i] != u'&' && text[i] != u'"' && text[i] != u'\'' &&
         text[i] != u'<' && text[i] != u'>')
    ++i;
  return i;
}

size_t LineEnd(std::u16string_view text, size_t i) {
  while (i < text.size() && text[i] != u'\r' && text[i] != u'\n') ++i;
  return i;
}

/// Hides the password of user:password@ in the authority that starts at i (after "://");
/// returns where the authority ends.
size_t ScrubAuthority(std::u16string_view text, size_t i, std::u16string* out) {
  size_t end = i;
  while (end < text.size() && text[end] != u'/' && text[end] != u'?' && text[end] != u'#' && text[end] != u' ' &&
         text[end] != u'\t' && text[end] != u'\r' && text[end] != u'\n' && text[end] != u'"' && text[end] != u'<')
    ++end;
  const std::u16string_view authority = text.substr(i, end - i);
  const size_t at = authority.rfind(u'@');
  const size_t colon = at == std::u16string_view::npos ? at : authority.substr(0, at).find(u':');
  if (colon == std::u16string_view::npos) {
    out->append(authority);
  } else {
    out->append(authority.substr(0, colon + 1));
    out->append(u"***");
    out->append(authority.substr(at));
  }
  return end;
}

}  // namespace

std::u16string ScrubSecrets(std::u16string_view text) {
  static constexpr std::u16string_view kPasswordKeys[] = {u"password", u"passwd", u"contraseña", u"pwd"};
  static constexpr std::u16string_view kAuthorization = u"authorization";
  std::u16string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == u':' && text.substr(i, 3) == u"://") {
      out.append(u"://");
      i = ScrubAuthority(text, i + 3, &out);
      continue;
    }
    const bool word_start = i == 0 || !IsLetter(text[i - 1]);
    if (word_start && StartsWithKey(text, i, kAuthorization)) {
      const size_t value = ValueStart(text, i + kAuthorization.size());
      if (value != std::u16string_view::npos) {
        out.append(text.substr(i, value - i));
        out.append(u"***");
        i = LineEnd(text, value);
        continue;
      }
    }
    bool scrubbed = false;
    for (std::u16string_view key : kPasswordKeys) {
      if (!word_start || !StartsWithKey(text, i, key)) continue;
      const size_t value = ValueStart(text, i + key.size());
      if (value == std::u16string_view::npos) continue;
      const size_t end = PasswordEnd(text, value);
      out.append(text.substr(i, value - i));
      if (end > value) out.append(u"***");
      i = end;
      scrubbed = true;
      break;
    }
    if (!scrubbed) out.push_back(text[i++]);
  }
  return out;
}

namespace {

/// Passes the collection's SAX events on to the XML writer with secrets scrubbed from every
/// attribute value and every text.
class ScrubbingHandler final : public SaxHandlerBase<ScrubbingHandler> {
 public:
  void SetTarget(ISAXContentHandler* target) { target_ = target; }

  HRESULT STDMETHODCALLTYPE startElement(const char16_t* uri, int uri_length, const char16_t* local_name,
                                         int local_name_length, const char16_t* qname, int qname_length,
                                         ISAXAttributes* attributes) override {
    ComPtr<IMXAttributes> copy;
    HRESULT hr = CreateSaxAttributes(copy.Out());
    if (FAILED(hr)) return hr;
    int count = 0;
    if (attributes) {
      hr = attributes->getLength(&count);
      if (FAILED(hr)) return hr;
    }
    for (int i = 0; i < count; ++i) {
      const char16_t *a_uri = nullptr, *a_local = nullptr, *a_qname = nullptr, *a_type = nullptr,
                     *a_value = nullptr;
      int uri_n = 0, local_n = 0, qname_n = 0, type_n = 0, value_n = 0;
      hr = attributes->getName(i, &a_uri, &uri_n, &a_local, &local_n, &a_qname, &qname_n);
      if (SUCCEEDED(hr)) hr = attributes->getType(i, &a_type, &type_n);
      if (SUCCEEDED(hr)) hr = attributes->getValue(i, &a_value, &value_n);
      if (FAILED(hr)) return hr;
      hr = copy->addAttribute(Bstr(Part(a_uri, uri_n)).Get(), Bstr(Part(a_local, local_n)).Get(),
                              Bstr(Part(a_qname, qname_n)).Get(), Bstr(Part(a_type, type_n)).Get(),
                              Bstr(ScrubSecrets(Part(a_value, value_n))).Get());
      if (FAILED(hr)) return hr;
    }
    return target_->startElement(uri, uri_length, local_name, local_name_length, qname, qname_length,
                                 copy.As<ISAXAttributes>().Get());
  }
  HRESULT STDMETHODCALLTYPE endElement(const char16_t* uri, int uri_length, const char16_t* local_name,
                                       int local_name_length, const char16_t* qname, int qname_length) override {
    return target_->endElement(uri, uri_length, local_name, local_name_length, qname, qname_length);
  }
  HRESULT STDMETHODCALLTYPE characters(const char16_t* chars, int length) override {
    const std::u16string text = ScrubSecrets(Part(chars, length));
    return target_->characters(text.data(), static_cast<int>(text.size()));
  }
  HRESULT STDMETHODCALLTYPE startDocument() override { return target_->startDocument(); }
  HRESULT STDMETHODCALLTYPE endDocument() override { return target_->endDocument(); }

 private:
  static std::u16string_view Part(const char16_t* chars, int length) {
    return chars && length > 0 ? std::u16string_view(chars, static_cast<size_t>(length)) : std::u16string_view();
  }

  ComPtr<ISAXContentHandler> target_;
};

/// A new free-threaded document that loads without resolving anything outside it.
HRESULT NewDocument(ComPtr<IXMLDOMDocument2>* document) {
  HRESULT hr = CoCreateInstance(CLSID_FreeThreadedDOMDocument40, nullptr, CLSCTX_INPROC_SERVER,
                                IidOf<IXMLDOMDocument2>(), document->OutVoid());
  if (FAILED(hr)) return hr;
  hr = (*document)->put_async(VARIANT_FALSE);
  if (SUCCEEDED(hr)) hr = (*document)->put_resolveExternals(VARIANT_FALSE);
  if (SUCCEEDED(hr)) hr = (*document)->setProperty(Bstr(u"NewParser").Get(), Variant(true));
  return hr;
}

/// Loads text into a new document and selects its root element called name. E_INVALIDARG
/// when the text does not load or its root has another name.
HRESULT LoadRoot(std::u16string_view text, const char16_t* name, ComPtr<IXMLDOMNode>* node) {
  ComPtr<IXMLDOMDocument2> document;
  HRESULT hr = NewDocument(&document);
  if (FAILED(hr)) return hr;
  VARIANT_BOOL loaded = VARIANT_FALSE;
  hr = document->loadXML(Bstr(text).Get(), &loaded);
  if (FAILED(hr)) return hr;
  if (loaded != VARIANT_TRUE) return E_INVALIDARG;
  hr = document->selectSingleNode(Bstr(name).Get(), node->Out());
  if (FAILED(hr)) return hr;
  return *node ? S_OK : E_INVALIDARG;
}

class ReportBuilder {
 public:
  explicit ReportBuilder(IXMLDOMDocument* document) : document_(document) {}

  /// A new element called name appended to parent.
  HRESULT Append(IXMLDOMNode* parent, const char16_t* name, ComPtr<IXMLDOMElement>* element) {
    HRESULT hr = document_->createElement(Bstr(name).Get(), element->Out());
    if (FAILED(hr)) return hr;
    return parent->appendChild(element->Get(), nullptr);
  }

  /// Sets the attribute; an empty value only when always.
  static HRESULT Set(IXMLDOMElement* element, const char16_t* name, std::u16string_view value,
                     bool always = false) {
    if (value.empty() && !always) return S_OK;
    return element->setAttribute(Bstr(name).Get(), Variant(value));
  }

  HRESULT Computer(IXMLDOMNode* parent) {
    ComPtr<IXMLDOMElement> computer;
    HRESULT hr = Append(parent, u"Computer", &computer);
    if (FAILED(hr)) return hr;
    const std::string ip = FirstIPv4Address();
    const LCID lcid = GetUserDefaultLCID();
    hr = Set(computer.Get(), u"name", Utf8ToUtf16(ComputerName()), true);
    if (SUCCEEDED(hr)) hr = Set(computer.Get(), u"ip", ip.empty() ? kUnavailable : Utf8ToUtf16(ip), true);
    if (SUCCEEDED(hr)) hr = Set(computer.Get(), u"mac", Utf8ToUtf16(FormatHardwareAddress(HardwareAddress())), true);
    if (SUCCEEDED(hr) && lcid != 0) {
      hr = Set(computer.Get(), u"lcid", Utf8ToUtf16(std::to_string(lcid)));
      if (SUCCEEDED(hr)) hr = Set(computer.Get(), u"language", LanguageName(lcid));
    }
    if (SUCCEEDED(hr)) hr = System(computer.Get());
    ComPtr<IXMLDOMElement> browser;
    // The embedded browser of the design has no counterpart here: its element stays empty.
    if (SUCCEEDED(hr)) hr = Append(computer.Get(), u"InternetExplorer", &browser);
    if (SUCCEEDED(hr)) hr = Modules(computer.Get());
    return hr;
  }

 private:
  /// The operating system: its release name, the kernel's version and build, and the kernel's
  /// full release text.
  HRESULT System(IXMLDOMNode* parent) {
    ComPtr<IXMLDOMElement> system;
    HRESULT hr = Append(parent, u"Windows", &system);
    if (FAILED(hr)) return hr;
    const OperatingSystemInfo os = GetOperatingSystemInfo();
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    char number[32] = "", build[16] = "";
    if (GetVersionExA(&version)) {
      snprintf(number, sizeof number, "%u.%u", version.dwMajorVersion, version.dwMinorVersion);
      snprintf(build, sizeof build, "%u", version.dwBuildNumber);
    }
    hr = Set(system.Get(), u"name", Utf8ToUtf16(os.pretty_name.empty() ? os.name : os.pretty_name), true);
    if (SUCCEEDED(hr)) hr = Set(system.Get(), u"version", Utf8ToUtf16(number), true);
    if (SUCCEEDED(hr)) hr = Set(system.Get(), u"build", Utf8ToUtf16(build), true);
    if (SUCCEEDED(hr)) hr = Set(system.Get(), u"description", Utf8ToUtf16(os.release), true);
    return hr;
  }

  /// One Module per loaded object, in the order the loader lists them (the program first).
  HRESULT Modules(IXMLDOMNode* parent) {
    ComPtr<IXMLDOMElement> list;
    HRESULT hr = Append(parent, u"Zelvo", &list);
    if (FAILED(hr)) return hr;
    for (const ProcessModule& module : ListProcessModules()) {
      const ModuleFileFacts facts = GetModuleFileFacts(module.path);
      const std::u16string path = ScrubSecrets(Utf8ToUtf16(module.path));
      ComPtr<IXMLDOMElement> element;
      hr = Append(list.Get(), u"Module", &element);
      if (SUCCEEDED(hr)) hr = Set(element.Get(), u"name", std::u16string_view(path).substr(path.find_last_of(u'/') + 1));
      // A file without a version has none to give, nor a language; shared objects carry no
      // language of their own.
      if (SUCCEEDED(hr)) hr = Set(element.Get(), u"version", facts.version.empty() ? kUnavailable : Utf8ToUtf16(facts.version));
      if (SUCCEEDED(hr) && facts.version.empty()) hr = Set(element.Get(), u"lcid", kUnavailable);
      if (SUCCEEDED(hr)) hr = Set(element.Get(), u"path", path);
      if (SUCCEEDED(hr) && facts.size >= 0) hr = Set(element.Get(), u"size", Utf8ToUtf16(std::to_string(facts.size)));
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  }

  IXMLDOMDocument* document_;
};

/// The collection's Errors element, written through the XML writer with secrets scrubbed.
HRESULT ErrorsElement(IZXMLWriter* errors, ComPtr<IXMLDOMNode>* node) {
  ComPtr<IMXWriter> writer;
  HRESULT hr = CreateMXWriter(writer.Out());
  if (FAILED(hr)) return hr;
  hr = writer->put_omitXMLDeclaration(VARIANT_TRUE);
  if (FAILED(hr)) return hr;
  ComPtr<ISAXContentHandler> target;
  hr = writer->QueryInterface(IidOf<ISAXContentHandler>(), target.OutVoid());
  if (FAILED(hr)) return hr;
  ComPtr<ScrubbingHandler> scrubber;
  hr = ScrubbingHandler::Create(&scrubber);
  if (FAILED(hr)) return hr;
  scrubber->SetTarget(target.Get());
  hr = scrubber->startDocument();
  if (SUCCEEDED(hr)) hr = errors->Save(scrubber.Get());
  if (SUCCEEDED(hr)) hr = scrubber->endDocument();
  if (FAILED(hr)) return hr;
  Variant output;
  hr = writer->get_output(&output);
  if (FAILED(hr)) return hr;
  if (output.vt != VT_BSTR) return E_UNEXPECTED;
  return LoadRoot(output.bstrVal ? std::u16string_view(output.bstrVal) : std::u16string_view(), u"Errors", node);
}

}  // namespace

HRESULT BuildErrorReport(IZXMLWriter* errors, BSTR customer_xml, IXMLDOMDocument** report) {
  if (!report) return E_POINTER;
  *report = nullptr;
  ComPtr<IXMLDOMDocument2> document;
  HRESULT hr = NewDocument(&document);
  if (FAILED(hr)) return hr;
  ComPtr<IXMLDOMProcessingInstruction> declaration;
  hr = document->createProcessingInstruction(Bstr(u"xml").Get(), Bstr(u"version='1.0' encoding='Windows-1252'").Get(),
                                             declaration.Out());
  if (SUCCEEDED(hr)) hr = document->appendChild(declaration.Get(), nullptr);
  ComPtr<IXMLDOMElement> root;
  if (SUCCEEDED(hr)) hr = document->createElement(Bstr(u"ZErrorReport").Get(), root.Out());
  if (FAILED(hr)) return hr;
  if (customer_xml && customer_xml[0]) {
    ComPtr<IXMLDOMNode> customer;
    hr = LoadRoot(customer_xml, u"Customer", &customer);
    if (SUCCEEDED(hr)) hr = root->appendChild(customer.Get(), nullptr);
    if (FAILED(hr)) return hr;
  }
  ReportBuilder builder(document.Get());
  hr = builder.Computer(root.Get());
  if (FAILED(hr)) return hr;
  ComPtr<IXMLDOMNode> errors_node;
  hr = ErrorsElement(errors, &errors_node);
  if (SUCCEEDED(hr)) hr = root->appendChild(errors_node.Get(), nullptr);
  if (SUCCEEDED(hr)) hr = document->appendChild(root.Get(), nullptr);
  if (FAILED(hr)) return hr;
  return document->QueryInterface(IidOf<IXMLDOMDocument>(), reinterpret_cast<void**>(report));
}
