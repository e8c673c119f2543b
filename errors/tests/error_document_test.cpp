// Error documents: the events the collection's Save sends, what its content handler reads, and a
// round trip through the XML writer and the SAX reader.
#include <algorithm>

#include "errors/tests/errors_test_support.h"
#include "platform/xml/mx_writer.h"
#include "platform/xml/sax.h"

namespace zerror_test {
namespace {

std::u16string Text(const char16_t* chars, int length) {
  return chars && length > 0 ? std::u16string(chars, static_cast<size_t>(length)) : std::u16string();
}

// Records the events it receives as short lines: "<name a=v ...>", "text", "</name>". It can be
// told to fail its nth startElement.
class RecordingHandler final : public ComObject<RecordingHandler, ISAXContentHandler> {
 public:
  std::vector<std::u16string> events;
  int fail_start = -1;
  int starts = 0;

  HRESULT STDMETHODCALLTYPE startElement(const char16_t* uri, int uri_length, const char16_t* local_name,
                                         int local_name_length, const char16_t* qname, int qname_length,
                                         ISAXAttributes* attributes) override {
    if (starts++ == fail_start) return E_ABORT;
    std::u16string line = u"<" + Text(qname, qname_length);
    if (uri_length != 0 || Text(local_name, local_name_length) != Text(qname, qname_length))
      line += u" !names";
    (void)uri;
    int count = 0;
    if (attributes) attributes->getLength(&count);
    for (int i = 0; i < count; ++i) {
      const char16_t* text = nullptr;
      int length = 0;
      attributes->getQName(i, &text, &length);
      line += u" " + Text(text, length) + u"=";
      attributes->getValue(i, &text, &length);
      line += Text(text, length);
    }
    events.push_back(line + u">");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE endElement(const char16_t*, int, const char16_t*, int, const char16_t* qname,
                                       int qname_length) override {
    events.push_back(u"</" + Text(qname, qname_length) + u">");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE characters(const char16_t* chars, int length) override {
    events.push_back(Text(chars, length));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE putDocumentLocator(ISAXLocator*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE startDocument() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE endDocument() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE startPrefixMapping(const char16_t*, int, const char16_t*, int) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE endPrefixMapping(const char16_t*, int) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE ignorableWhitespace(const char16_t*, int) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE processingInstruction(const char16_t*, int, const char16_t*, int) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE skippedEntity(const char16_t*, int) override { return S_OK; }
};

class ErrorDocumentTest : public ErrorsTest {
 protected:
  std::vector<std::u16string> Save(IZErrors* errors, HRESULT expected = S_OK, int fail_start = -1) {
    ComPtr<RecordingHandler> handler;
    RecordingHandler::Create(&handler);
    handler->fail_start = fail_start;
    EXPECT_HR(expected, ComPtr<IZErrors>(errors).As<IZXMLWriter>()->Save(handler.Get()));
    return handler->events;
  }

  /// The document the real writer makes of errors.
  std::u16string Write(IZErrors* errors) {
    ComPtr<IMXWriter> writer;
    EXPECT_HR(S_OK, CoCreateInstance(CLSID_MXXMLWriter40, writer.Out()));
    if (!writer) return {};
    writer->put_omitXMLDeclaration(VARIANT_TRUE);
    ComPtr<ISAXContentHandler> handler = writer.As<ISAXContentHandler>();
    EXPECT_HR(S_OK, handler->startDocument());
    EXPECT_HR(S_OK, ComPtr<IZErrors>(errors).As<IZXMLWriter>()->Save(handler.Get()));
    EXPECT_HR(S_OK, handler->endDocument());
    Variant output;
    EXPECT_HR(S_OK, writer->get_output(&output));
    return output.vt == VT_BSTR && output.bstrVal ? std::u16string(output.bstrVal) : std::u16string();
  }

  /// Reads document with the real SAX reader into errors.
  HRESULT Read(const std::u16string& document, IZErrors* errors) {
    ComPtr<ISAXXMLReader> reader;
    HRESULT hr = CoCreateInstance(CLSID_SAXXMLReader40, reader.Out());
    if (FAILED(hr)) return hr;
    hr = reader->putContentHandler(ComPtr<IZErrors>(errors).As<ISAXContentHandler>().Get());
    if (FAILED(hr)) return hr;
    Variant input(document.c_str());
    return reader->parse(input);
  }
};

TEST_F(ErrorDocumentTest, WritesEachKindOfItem) {
  EXPECT_EQ((std::vector<std::u16string>{u"<Errors>", u"</Errors>"}), Save(errors_.Get()));

  errors_->Add(Own(Code(0xC0400004)).Get());
  const std::u16string plain = ViewOf(Own(Code(0xC0400004)).Get()).description;
  Variant name(u"Nombre");
  ComPtr<IErrorInfo> help = Own(Code(0xC0400019), &name);
  errors_->Add(help.Get());
  const ItemView help_view = ViewOf(help.Get());
  ComPtr<IErrorInfo> fault;
  Bstr fault_code(u"soap:Client"), detail(u"detalle");
  errors_->CreateSoapError(S_OK, nullptr, -1, fault_code, nullptr, nullptr, detail, fault.Out());
  errors_->Add(fault.Get());
  errors_->Add(ForeignErrorInfo(u"ajeno").Get());

  const std::vector<std::u16string> expected = {
      u"<Errors>",
      // Items from the one added first; no helpfile without a help topic.
      u"<ErrorInfo code=C0400004 description=" + plain + u" source=" + std::u16string(source_.View()) +
          u" helpcontext=0>",
      u"</ErrorInfo>",
      u"<ErrorInfo code=C0400019 description=" + help_view.description + u" source=" +
          std::u16string(source_.View()) + u" helpfile=" + help_view.help_file + u" helpcontext=327684>",
      u"</ErrorInfo>",
      // A SOAP fault gives no help topic; its detail is its description.
      u"<ErrorInfo code=0 description=detalle>",
      u"<SoapErrorInfo>",
      u"<Detail>",
      u"detalle",
      u"</Detail>",
      u"<ErrorCode>",
      u"4294967295",
      u"</ErrorCode>",
      u"<FaultActor>",
      u"</FaultActor>",
      u"<FaultCode>",
      u"soap:Client",
      u"</FaultCode>",
      u"<FaultString>",
      u"</FaultString>",
      u"<Id>",
      u"0",
      u"</Id>",
      u"</SoapErrorInfo>",
      u"</ErrorInfo>",
      // An item without IZErrorCode is written with code 0.
      u"<ErrorInfo code=0 description=ajeno source=Componente ajeno helpcontext=0>",
      u"</ErrorInfo>",
      u"</Errors>",
  };
  const std::vector<std::u16string> events = Save(errors_.Get());
  ASSERT_EQ(expected.size(), events.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(Utf8(expected[i]), Utf8(events[i])) << "event " << i;
}

TEST_F(ErrorDocumentTest, AFailingHandlerEndsTheSave) {
  EXPECT_HR(E_INVALIDARG, errors_.As<IZXMLWriter>()->Save(nullptr));
  errors_->Add(Own(Code(0xC0400004)).Get());
  errors_->Add(Own(Code(0xC0400022)).Get());
  // The third element is the second item: the document stays unfinished there.
  const std::vector<std::u16string> events = Save(errors_.Get(), E_ABORT, 2);
  ASSERT_EQ(3u, events.size());
  EXPECT_EQ(u"<Errors>", events.front());
  EXPECT_EQ(u"</ErrorInfo>", events.back());
}

TEST_F(ErrorDocumentTest, ReadsErrorInfoElementsAnywhere) {
  const std::u16string document =
      u"<Respuesta xmlns:z='urn:z'>"
      u"<Detalle><ErrorInfo code='C1000017' description='Versión antigua' source='servidor'"
      u" helpfile='ayuda.chm' helpcontext='327684'/></Detalle>"
      u"<ERRORINFO code='0x1f' helpcontext='12abc'><Anidado/></ERRORINFO>"
      u"<z:errorinfo code='zz' helpcontext='x' description='' source=''/>"
      u"<ErrorInf code='1'/><ErrorInfoX code='2'/><Errors><Info code='3'/></Errors>"
      u"</Respuesta>";
  ASSERT_HR(S_OK, Read(document, errors_.Get()));
  const std::vector<ComPtr<IErrorInfo>> items = ItemsOf(errors_.Get());
  ASSERT_EQ(3u, items.size());
  // The last element read is in front.
  const ItemView last = ViewOf(items[0].Get());
  EXPECT_EQ(S_OK, last.code);
  EXPECT_EQ(0u, last.help_context);
  EXPECT_EQ(u"", last.description);
  const ItemView second = ViewOf(items[1].Get());
  EXPECT_EQ(Code(0x1F), second.code);
  EXPECT_EQ(12u, second.help_context);
  const ItemView first = ViewOf(items[2].Get());
  EXPECT_EQ(Code(0xC1000017), first.code);
  EXPECT_EQ(u"Versión antigua", first.description);
  EXPECT_EQ(u"servidor", first.source);
  EXPECT_EQ(u"ayuda.chm", first.help_file);
  EXPECT_EQ(0x50004u, first.help_context);
  // Items read from a document carry no GUID.
  EXPECT_EQ(GUID_NULL, first.guid);
  EXPECT_TRUE(first.has_code);
}

TEST_F(ErrorDocumentTest, WrittenDocumentsReadBackIntoTheSameItems) {
  Variant name(u"Ñandú & <Cía> \"Gómez\"");
  errors_->Add(Own(Code(0xC0400022)).Get());
  errors_->Add(Own(Code(0xC0400019), &name).Get());
  ComPtr<IErrorInfo> fault;
  Bstr detail(u"<soap:Fault>detalle</soap:Fault>");
  errors_->CreateSoapError(S_OK, source_, 3, nullptr, nullptr, nullptr, detail, fault.Out());
  errors_->Add(fault.Get());
  ComPtr<IErrorInfo> system;
  errors_->CreateSystemError(E_OUTOFMEMORY, nullptr, system.Out());
  errors_->Add(system.Get());

  const std::u16string document = Write(errors_.Get());
  ASSERT_FALSE(document.empty());
  EXPECT_EQ(0u, document.find(u"<Errors><ErrorInfo code=\"C0400022\"")) << Utf8(document);

  ComPtr<IZErrors> read = NewErrors();
  ASSERT_HR(S_OK, Read(document, read.Get()));
  const std::vector<ComPtr<IErrorInfo>> written = ItemsOf(errors_.Get());
  const std::vector<ComPtr<IErrorInfo>> got = ItemsOf(read.Get());
  ASSERT_EQ(written.size(), got.size());
  for (size_t i = 0; i < written.size(); ++i) {
    SCOPED_TRACE(i);
    const ItemView a = ViewOf(written[i].Get());
    const ItemView b = ViewOf(got[i].Get());
    EXPECT_EQ(a.code, b.code);
    EXPECT_EQ(Utf8(a.description), Utf8(b.description));
    EXPECT_EQ(a.source, b.source);
    EXPECT_EQ(a.help_file, b.help_file);
    EXPECT_EQ(a.help_context, b.help_context);
  }
  // A SOAP fault comes back as an ordinary item.
  EXPECT_FALSE(got[1].As<IZSoapErrorInfo>());
  EXPECT_EQ(u"<soap:Fault>detalle</soap:Fault>", ViewOf(got[1].Get()).description);
}

}  // namespace
}  // namespace zerror_test
