// The error report document and the report call: the document's structure and order, the
// modules of the process, the errors it carries and the secrets it leaves out; the call
// against the stand-in report service over each transport kind, an unreachable service, the
// address setting, and a service that refuses the report.
#include <functional>
#include <string>

#include "errors/tests/errors_test_support.h"
#include "platform/registry/registry.h"
#include "platform/sys/locale.h"
#include "platform/sys/system_info.h"
#include "platform/xml/dom.h"
#include "platform/xml/sax.h"
#include "testing/kbserver/kbserver.h"

namespace zerror_test {
namespace {

using zelvo::kbserver::Fault;
using zelvo::kbserver::KbServer;

constexpr HRESULT kReportFailed = Code(0xC100000D);

std::u16string NameOf(IXMLDOMNode* node) {
  Bstr name;
  node->get_nodeName(name.Out());
  return std::u16string(name.View());
}

std::vector<ComPtr<IXMLDOMNode>> ChildrenOf(IXMLDOMNode* node) {
  std::vector<ComPtr<IXMLDOMNode>> children;
  ComPtr<IXMLDOMNode> child;
  node->get_firstChild(child.Out());
  while (child) {
    children.push_back(child);
    ComPtr<IXMLDOMNode> next;
    child->get_nextSibling(next.Out());
    child = next;
  }
  return children;
}

/// "name" of each child, joined by spaces.
std::string ChildNames(IXMLDOMNode* node) {
  std::u16string names;
  for (const auto& child : ChildrenOf(node)) names += (names.empty() ? u"" : u" ") + NameOf(child.Get());
  return Utf8(names);
}

/// "name=value" of each attribute in order, joined by spaces; values only for those asked.
std::string AttributeNames(IXMLDOMNode* node) {
  ComPtr<IXMLDOMNamedNodeMap> attributes;
  node->get_attributes(attributes.Out());
  std::u16string names;
  LONG length = 0;
  if (attributes) attributes->get_length(&length);
  for (LONG i = 0; i < length; ++i) {
    ComPtr<IXMLDOMNode> attribute;
    attributes->get_item(i, attribute.Out());
    names += (names.empty() ? u"" : u" ") + NameOf(attribute.Get());
  }
  return Utf8(names);
}

std::string AttributeOf(IXMLDOMNode* node, const char16_t* name) {
  ComPtr<IXMLDOMElement> element = ComPtr<IXMLDOMNode>(node).As<IXMLDOMElement>();
  Variant value;
  if (!element || element->getAttribute(Bstr(name).Get(), &value) != S_OK || value.vt != VT_BSTR) return "(none)";
  return Utf8(value.bstrVal ? value.bstrVal : u"");
}

ComPtr<IXMLDOMNode> ChildNamed(IXMLDOMNode* node, std::u16string_view name) {
  for (const auto& child : ChildrenOf(node))
    if (NameOf(child.Get()) == name) return child;
  return {};
}

std::string XmlOf(IXMLDOMNode* node) {
  Bstr xml;
  node->get_xml(xml.Out());
  return Utf8(xml.View());
}

/// Writes the string value ErrorReportUrl under root's report key.
void SetReportUrl(HKEY root, const std::string& url) {
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyEx(root, u"Software\\ZELVO\\ErrorReport", 0, nullptr, 0, KEY_ALL_ACCESS,
                                          nullptr, &key, nullptr));
  const std::u16string text = Utf8ToUtf16(url);
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueEx(key, u"ErrorReportUrl", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                         static_cast<DWORD>((text.size() + 1) * sizeof(char16_t))));
  RegCloseKey(key);
}

class ErrorReportTest : public ErrorsTest {
 protected:
  ComPtr<IXMLDOMDocument> Report(const char16_t* customer = nullptr, HRESULT expected = S_OK) {
    ComPtr<IXMLDOMDocument> report;
    EXPECT_HR(expected, errors_->GetReport(S_OK, customer ? Bstr(customer).Get() : nullptr, report.Out()));
    return report;
  }

  /// An outer error of the module, over a system cause, over a SOAP item of a transport.
  void AddChain() {
    ComPtr<IErrorInfo> item;
    ASSERT_HR(S_OK, errors_->CreateSoapError(0, Bstr(u"http://servidor/").Get(), 4, Bstr(u"soap:Server").Get(),
                                             Bstr(u"Falla del servidor").Get(), Bstr(u"ReadObjects").Get(),
                                             Bstr(u"detalle").Get(), item.Out()));
    ASSERT_HR(S_OK, errors_->Add(item.Get()));
    item.Reset();
    ASSERT_HR(S_OK, errors_->CreateSystemError(E_OUTOFMEMORY, Bstr(u"/lib/ZIO").Get(), item.Out()));
    ASSERT_HR(S_OK, errors_->Add(item.Get()));
    item.Reset();
    ASSERT_HR(S_OK, errors_->CreateError(Code(0xC0400004), Bstr(u"/lib/ZCOMMON").Get(), nullptr, item.Out()));
    ASSERT_HR(S_OK, errors_->Add(item.Get()));
  }
};

TEST_F(ErrorReportTest, DocumentHasTheCustomerTheComputerAndTheErrorsInOrder) {
  struct Case {
    const char16_t* customer;
    const char* children;
  };
  const Case kCases[] = {
      {nullptr, "Computer Errors"},
      {u"", "Computer Errors"},
      {u"<Customer><FullName>Ana Pérez</FullName><Mail>ana@ejemplo.com</Mail></Customer>", "Customer Computer Errors"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.children);
    ComPtr<IXMLDOMDocument> report = Report(c.customer);
    ASSERT_TRUE(report);
    std::vector<ComPtr<IXMLDOMNode>> top = ChildrenOf(report.Get());
    ASSERT_EQ(2u, top.size());
    EXPECT_EQ(u"xml", NameOf(top[0].Get()));
    Variant declaration;
    top[0]->get_nodeValue(&declaration);
    EXPECT_EQ(u"version='1.0' encoding='Windows-1252'", std::u16string(declaration.bstrVal));
    IXMLDOMNode* root = top[1].Get();
    EXPECT_EQ(u"ZErrorReport", NameOf(root));
    EXPECT_EQ(c.children, ChildNames(root));
    if (c.customer && c.customer[0]) {
      EXPECT_EQ(Utf8(c.customer), XmlOf(ChildNamed(root, u"Customer").Get()));
    }

    ComPtr<IXMLDOMNode> computer = ChildNamed(root, u"Computer");
    ASSERT_TRUE(computer);
    EXPECT_EQ("name ip mac lcid language", AttributeNames(computer.Get()));
    EXPECT_EQ(std::to_string(GetUserDefaultLCID()), AttributeOf(computer.Get(), u"lcid"));
    EXPECT_EQ("Windows InternetExplorer Zelvo", ChildNames(computer.Get()));
    ComPtr<IXMLDOMNode> system = ChildNamed(computer.Get(), u"Windows");
    EXPECT_EQ("name version build description", AttributeNames(system.Get()));
    EXPECT_NE("", AttributeOf(system.Get(), u"name"));
    EXPECT_EQ("", AttributeNames(ChildNamed(computer.Get(), u"InternetExplorer").Get()));
    EXPECT_EQ(u"Errors", NameOf(ChildrenOf(root).back().Get()));
    EXPECT_EQ("", ChildNames(ChildrenOf(root).back().Get()));
  }
}

TEST_F(ErrorReportTest, ComputerFactsComeFromTheSystem) {
  ComPtr<IXMLDOMDocument> report = Report();
  ASSERT_TRUE(report);
  ComPtr<IXMLDOMElement> root;
  report->get_documentElement(root.Out());
  ComPtr<IXMLDOMNode> computer = ChildNamed(root.Get(), u"Computer");
  EXPECT_EQ(ComputerName(), AttributeOf(computer.Get(), u"name"));
  const std::string ip = FirstIPv4Address();
  EXPECT_EQ(ip.empty() ? "unavailable" : ip, AttributeOf(computer.Get(), u"ip"));
  EXPECT_EQ(FormatHardwareAddress(HardwareAddress()), AttributeOf(computer.Get(), u"mac"));
  const OperatingSystemInfo os = GetOperatingSystemInfo();
  ComPtr<IXMLDOMNode> system = ChildNamed(computer.Get(), u"Windows");
  EXPECT_EQ(os.pretty_name.empty() ? os.name : os.pretty_name, AttributeOf(system.Get(), u"name"));
  EXPECT_EQ(os.release, AttributeOf(system.Get(), u"description"));
}

TEST_F(ErrorReportTest, ModulesListTheProgramAndThePlatformLibraries) {
  ComPtr<IXMLDOMDocument> report = Report();
  ASSERT_TRUE(report);
  ComPtr<IXMLDOMElement> root;
  report->get_documentElement(root.Out());
  ComPtr<IXMLDOMNode> list = ChildNamed(ChildNamed(root.Get(), u"Computer").Get(), u"Zelvo");
  ASSERT_TRUE(list);
  std::vector<ComPtr<IXMLDOMNode>> modules = ChildrenOf(list.Get());
  ASSERT_GE(modules.size(), 3u);
  EXPECT_EQ("errors_tests", AttributeOf(modules[0].Get(), u"name"));
  bool platform = false, zerror = false, versioned = false;
  for (const auto& module : modules) {
    const std::string name = AttributeOf(module.Get(), u"name");
    const std::string path = AttributeOf(module.Get(), u"path");
    SCOPED_TRACE(path);
    EXPECT_EQ(u"Module", NameOf(module.Get()));
    EXPECT_TRUE(path.ends_with("/" + name));
    EXPECT_GT(std::stoll(AttributeOf(module.Get(), u"size")), 0);
    const std::string version = AttributeOf(module.Get(), u"version");
    if (version == "unavailable") {
      EXPECT_EQ("name version lcid path size", AttributeNames(module.Get()));
    } else {
      EXPECT_EQ("name version path size", AttributeNames(module.Get()));
      versioned = true;
    }
    platform = platform || name == "libzelvo_sys.so";
    zerror = zerror || name == "libZERROR.so";
  }
  EXPECT_TRUE(platform);
  EXPECT_TRUE(zerror);
  EXPECT_TRUE(versioned) << "no module carries a version (the C library should)";
}

TEST_F(ErrorReportTest, ErrorsWithCausesAndASoapItemReadBackFromTheReport) {
  AddChain();
  ComPtr<IXMLDOMDocument> report = Report();
  ASSERT_TRUE(report);
  ComPtr<IXMLDOMElement> root;
  report->get_documentElement(root.Out());
  ComPtr<IXMLDOMNode> errors_node = ChildrenOf(root.Get()).back();
  EXPECT_EQ("ErrorInfo ErrorInfo ErrorInfo", ChildNames(errors_node.Get()));
  EXPECT_EQ("SoapErrorInfo", ChildNames(ChildrenOf(errors_node.Get()).front().Get()));

  ComPtr<IZErrors> read = NewErrors();
  ComPtr<ISAXXMLReader> reader;
  ASSERT_HR(S_OK, CoCreateInstance(CLSID_SAXXMLReader40, reader.Out()));
  ASSERT_HR(S_OK, reader->putContentHandler(read.As<ISAXContentHandler>().Get()));
  Bstr xml;
  ASSERT_HR(S_OK, report->get_xml(xml.Out()));
  ASSERT_HR(S_OK, reader->parse(Variant(xml.View())));
  std::vector<ComPtr<IErrorInfo>> original = ItemsOf(errors_.Get()), copies = ItemsOf(read.Get());
  ASSERT_EQ(original.size(), copies.size());
  for (size_t i = 0; i < original.size(); ++i) {
    ItemView a = ViewOf(original[i].Get()), b = ViewOf(copies[i].Get());
    SCOPED_TRACE(i);
    EXPECT_EQ(a.code, b.code);
    EXPECT_EQ(a.description, b.description);
    EXPECT_EQ(a.source, b.source);
  }
}

TEST_F(ErrorReportTest, CustomerTextsThatAreNoCustomerBlockAreRefused) {
  for (const char16_t* customer : {u"<Customer><FullName>", u"<Cliente/>", u"texto"}) {
    SCOPED_TRACE(Utf8(customer));
    EXPECT_FALSE(Report(customer, E_INVALIDARG));
  }
}

TEST_F(ErrorReportTest, SecretsInErrorTextsDoNotReachTheReport) {
  const char16_t* kTexts[] = {
      u"No se pudo abrir: password=secreto1;usuario=ana",
      u"Cabecera enviada Authorization: Basic secreto2\r\nHost: servidor",
      u"http://ana:secreto3@servidor/cgi-bin/Colbrey.dll",
      u"PWD : \"secreto 4\" al conectar",
  };
  for (const char16_t* text : kTexts) {
    ComPtr<IErrorInfo> item;
    ASSERT_HR(S_OK, errors_->CreateSoapError(0, Bstr(text).Get(), 0, Bstr(text).Get(), Bstr(text).Get(),
                                             Bstr(text).Get(), Bstr(text).Get(), item.Out()));
    ASSERT_HR(S_OK, errors_->Add(item.Get()));
  }
  ComPtr<IXMLDOMDocument> report = Report();
  ASSERT_TRUE(report);
  const std::string xml = XmlOf(report.Get());
  EXPECT_EQ(std::string::npos, xml.find("secreto")) << xml;
  EXPECT_NE(std::string::npos, xml.find("usuario=ana"));
  EXPECT_NE(std::string::npos, xml.find("http://ana:***@servidor/cgi-bin/Colbrey.dll"));
}

class SendReportTest : public ErrorReportTest {
 protected:
  void SetUp() override {
    ErrorReportTest::SetUp();
    SetReportUrl(HKEY_CURRENT_USER, server_.ReportUrl());
  }

  KbServer server_;
};

TEST_F(SendReportTest, EachTransportKindDeliversTheReport) {
  AddChain();
  for (LONG kind : {1, 2, 3, 4}) {
    SCOPED_TRACE(kind);
    const size_t before = server_.ErrorReports().size();
    EXPECT_HR(S_OK, errors_->SendReport(S_OK, Bstr(u"<Customer><FullName>Ana</FullName></Customer>").Get(), kind,
                                        kind == 1 ? TRUE : FALSE));
    std::vector<zelvo::kbserver::ErrorReportEntry> reports = server_.ErrorReports();
    ASSERT_EQ(before + 1, reports.size());
    const auto& report = reports.back();
    EXPECT_EQ(0, report.code);
    ASSERT_TRUE(report.detail);
    EXPECT_NE(std::string::npos, report.detail->find("<ZErrorReport><Customer><FullName>Ana</FullName></Customer><Computer"));
    EXPECT_NE(std::string::npos, report.detail->find("code=\"C0400004\""));
    EXPECT_FALSE(report.source || report.computer_name || report.comments || report.windows_version ||
                 report.zelvo_version);
  }
}

TEST_F(SendReportTest, TheSettingChoosesTheAddress) {
  KbServer other;
  struct Case {
    const char* name;
    std::function<void()> set;
    bool to_other;
  };
  const Case kCases[] = {
      {"per user", [&] { SetReportUrl(HKEY_CURRENT_USER, other.ReportUrl()); }, true},
      {"per machine under no user value",
       [&] {
         SetReportUrl(HKEY_CURRENT_USER, "");
         SetReportUrl(HKEY_LOCAL_MACHINE, other.ReportUrl());
       },
       true},
      {"user over machine",
       [&] {
         SetReportUrl(HKEY_CURRENT_USER, server_.ReportUrl());
         SetReportUrl(HKEY_LOCAL_MACHINE, other.ReportUrl());
       },
       false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    c.set();
    const size_t mine = server_.ErrorReports().size(), others = other.ErrorReports().size();
    EXPECT_HR(S_OK, errors_->SendReport(S_OK, nullptr, 1, TRUE));
    EXPECT_EQ(mine + (c.to_other ? 0 : 1), server_.ErrorReports().size());
    EXPECT_EQ(others + (c.to_other ? 1 : 0), other.ErrorReports().size());
  }
}

TEST_F(SendReportTest, AnUnreachableServiceGivesTheTransportsCodeWithTheAddress) {
  std::string url;
  {
    KbServer gone;
    url = gone.ReportUrl();
    gone.Stop();
  }
  SetReportUrl(HKEY_CURRENT_USER, url);
  const HRESULT hr = errors_->SendReport(S_OK, nullptr, 1, TRUE);
  // A client state of the transport (no HTTP status was ever answered).
  EXPECT_GE(static_cast<uint32_t>(hr), 0xC04003E8u) << std::hex << hr;
  EXPECT_LE(static_cast<uint32_t>(hr), 0xC04003EFu) << std::hex << hr;
  ComPtr<IErrorInfo> info;
  ASSERT_EQ(S_OK, GetErrorInfo(0, info.Out()));
  Bstr source;
  info->GetSource(source.Out());
  EXPECT_EQ(url, Utf8(source.View()));
  ComPtr<IZErrorCode> code = info.As<IZErrorCode>();
  HRESULT front = S_OK;
  ASSERT_TRUE(code);
  code->GetCode(&front);
  EXPECT_EQ(hr, front);
}

TEST_F(SendReportTest, AReportTheServiceMayHaveTakenIsNotSentAgain) {
  server_.InjectFault(Fault::Soap(0xC1000042, "Sin lugar para el informe", "ErrorReport"));
  const size_t before = server_.HttpRequestCount();
  EXPECT_HR(kReportFailed, errors_->SendReport(S_OK, nullptr, 2, FALSE));
  EXPECT_EQ(before + 1, server_.HttpRequestCount());
  ComPtr<IErrorInfo> info;
  ASSERT_EQ(S_OK, GetErrorInfo(0, info.Out()));
  Bstr description;
  info->GetDescription(description.Out());
  EXPECT_NE(std::string::npos, Utf8(description.View()).find("Sin lugar para el informe"));
  // From the front: the service's own item (from the fault's Errors document), then the SOAP
  // item, whose source is the address.
  std::vector<ComPtr<IErrorInfo>> items = ItemsOf(info.Get());
  ASSERT_GE(items.size(), 2u);
  ItemView service = ViewOf(items[0].Get()), soap = ViewOf(items[1].Get());
  EXPECT_EQ(Code(0xC1000042), service.code);
  EXPECT_EQ(u"ZERRPTService", service.source);
  EXPECT_EQ(S_OK, soap.code);
  EXPECT_TRUE(items[1].As<IZSoapErrorInfo>());
  EXPECT_EQ(server_.ReportUrl(), Utf8(soap.source));
}

TEST_F(SendReportTest, ARefusedCustomerTextSendsNothing) {
  const size_t before = server_.HttpRequestCount();
  EXPECT_HR(E_INVALIDARG, errors_->SendReport(S_OK, Bstr(u"<Cliente/>").Get(), 1, TRUE));
  EXPECT_EQ(before, server_.HttpRequestCount());
}

}  // namespace
}  // namespace zerror_test
