// Reading the library's XML documents (properties, parameters, queries) beside the floor of
// that work: a plain libxml2 SAX2 parse of the same bytes with callbacks that do nothing.
// For each document kind three figures are measured in the same run:
//   BM_Libxml2/<kind>     libxml2 alone (the baseline)
//   BM_SaxReader/<kind>   the platform's SAX reader with a content handler that does nothing
//   BM_Read/<kind>        a new library object of the document's class read by the SAX reader
// The query chains are left-deep AND chains of 50 and 200 conditions, as the query builders
// make them; their cost per condition should not grow with the chain.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <string>
#include <vector>

#include "common/src/xml_reader_base.h"
#include "interfaces/zcommon/zparameters.h"
#include "interfaces/zcommon/zproperties.h"
#include "interfaces/zcommon/zql.h"
#include "platform/com/com_object.h"
#include "platform/com/com_runtime.h"
#include "platform/com/safearray.h"
#include "platform/xml/sax.h"

namespace {

enum DocumentKind { kProperties, kParameters, kQuery, kChain50, kChain200, kDocumentKinds };
constexpr const char* kKindNames[] = {"Properties", "Parameters", "Query", "Chain50", "Chain200"};

std::string PropertiesDocument() {
  // 200 entries, every 20th a bag of its own with three entries.
  std::string xml = "<Properties>";
  for (int i = 0; i < 200; ++i) {
    const std::string n = std::to_string(i);
    if (i % 20 == 19) {
      xml += "<Property name=\"Grupo" + n + "\"><Properties>";
      for (int j = 0; j < 3; ++j)
        xml += "<Property name=\"Campo" + std::to_string(j) + "\" value=\"dato " + n + "\"/>";
      xml += "</Properties></Property>";
    } else {
      xml += "<Property name=\"Propiedad" + n + "\" value=\"valor " + n + " de la revisión\"/>";
    }
  }
  return xml + "</Properties>";
}

std::string ParametersDocument() {
  std::string xml = "<Parameters>";
  for (int i = 0; i < 200; ++i) {
    const std::string n = std::to_string(i);
    xml += "<Parameter name=\"Param" + n + "\" direction=\"" + (i % 3 ? "in" : "both") +
           "\" attributes=\"Name, Description\" value=\"valor " + n + "\"/>";
  }
  return xml + "</Parameters>";
}

std::string Condition(int i) {
  return "<Item op=\"=\"><Value>Name</Value><Value>documento " + std::to_string(i) + "</Value></Item>";
}

// A left-deep chain of count conditions joined by AND, under Where.
std::string ChainDocument(int count) {
  std::string xml = "<ZQL><Select fields=\"Id, Name\"/><Where>";
  for (int i = 1; i < count; ++i) xml += "<Item op=\"AND\">";
  xml += Condition(0);
  for (int i = 1; i < count; ++i) xml += Condition(i) + "</Item>";
  return xml + "</Where></ZQL>";
}

// A query as the client sends it: fields, a parent, a chain of ten conditions, an order, the
// result parameter and a sub-query.
std::string QueryDocument() {
  std::string xml =
      "<ZQL name=\"Consulta\" loop=\"2\" to=\"100\"><Select fields=\"Id, Name, Description\"/><Where>"
      "<Parent deep=\"1\">{0F0F0F0F-FFFF-1100-FF00-FF00FF00FF00}</Parent>";
  for (int i = 1; i < 10; ++i) xml += "<Item op=\"AND\">";
  xml += Condition(0);
  for (int i = 1; i < 10; ++i) xml += Condition(i) + "</Item>";
  xml +=
      "<FullText fields=\"Name\">informe de calidad</FullText></Where><Order fields=\"Name DESC, Id\"/>"
      "<Parameter name=\"Resultado\" direction=\"out\"/>"
      "<ZQL><Select fields=\"Id\"/><Where><Item op=\"=\"><Value>Class</Value><Value>proceso</Value></Item>"
      "</Where></ZQL></ZQL>";
  return xml;
}

struct Document {
  std::string bytes;
  Variant array;  // the same bytes as VT_ARRAY | VT_UI1
};

const Document& TheDocument(int kind) {
  static const std::vector<Document> documents = [] {
    std::vector<Document> all(kDocumentKinds);
    for (int kind = 0; kind < kDocumentKinds; ++kind) {
      Document& d = all[kind];
      d.bytes = kind == kProperties   ? PropertiesDocument()
                : kind == kParameters ? ParametersDocument()
                : kind == kQuery      ? QueryDocument()
                : kind == kChain50    ? ChainDocument(50)
                                      : ChainDocument(200);
      SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(d.bytes.size()));
      void* data = nullptr;
      SafeArrayAccessData(array, &data);
      std::copy(d.bytes.begin(), d.bytes.end(), static_cast<char*>(data));
      SafeArrayUnaccessData(array);
      d.array.vt = VT_ARRAY | VT_UI1;
      d.array.parray = array;
    }
    return all;
  }();
  return documents[kind];
}

void SetBytes(benchmark::State& state, const Document& document) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document.bytes.size()));
  state.SetLabel(kKindNames[state.range(0)]);
}

// ---------------------------------------------------------------------------------------------
// The baseline: libxml2's SAX2 interface, every callback empty.

void NoStartElement(void*, const xmlChar*, const xmlChar*, const xmlChar*, int, const xmlChar**, int, int,
                    const xmlChar**) {}
void NoEndElement(void*, const xmlChar*, const xmlChar*, const xmlChar*) {}
void NoCharacters(void*, const xmlChar*, int) {}
void NoStructuredError(void*, xmlErrorPtr) {}

void BM_Libxml2(benchmark::State& state) {
  const Document& document = TheDocument(static_cast<int>(state.range(0)));
  xmlSAXHandler sax{};
  sax.initialized = XML_SAX2_MAGIC;
  sax.startElementNs = &NoStartElement;
  sax.endElementNs = &NoEndElement;
  sax.characters = &NoCharacters;
  sax.serror = &NoStructuredError;
  for (auto _ : state) {
    int result =
        xmlSAXUserParseMemory(&sax, nullptr, document.bytes.data(), static_cast<int>(document.bytes.size()));
    if (result != 0) state.SkipWithError("libxml2 refused the document");
  }
  SetBytes(state, document);
}

// ---------------------------------------------------------------------------------------------
// The platform's SAX reader with a handler that does nothing.

class NoContent final : public SaxContentHandlerDefaults<ComObject<NoContent, ISAXContentHandler>> {};

void BM_SaxReader(benchmark::State& state) {
  const Document& document = TheDocument(static_cast<int>(state.range(0)));
  ComPtr<ISAXXMLReader> reader;
  ComPtr<NoContent> content;
  if (FAILED(CreateSaxReader(reader.Out())) || FAILED(NoContent::Create(&content))) {
    state.SkipWithError("no reader");
    return;
  }
  reader->putContentHandler(content.Get());
  for (auto _ : state) {
    if (FAILED(reader->parse(document.array))) state.SkipWithError("the reader refused the document");
  }
  SetBytes(state, document);
}

// ---------------------------------------------------------------------------------------------
// The library's readers: a new object of the document's class, read by the SAX reader.

void BM_Read(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const Document& document = TheDocument(kind);
  const CLSID& clsid = kind == kProperties ? CLSID_ZProperties : kind == kParameters ? CLSID_ZParameters : CLSID_ZQL;
  ComPtr<IClassFactory> factory;
  ComPtr<ISAXXMLReader> reader;
  if (FAILED(CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IidOf<IClassFactory>(), factory.OutVoid())) ||
      FAILED(CreateSaxReader(reader.Out()))) {
    state.SkipWithError("no class");
    return;
  }
  for (auto _ : state) {
    ComPtr<ISAXContentHandler> content;
    if (FAILED(factory->CreateInstance(nullptr, IidOf<ISAXContentHandler>(), content.OutVoid()))) {
      state.SkipWithError("no object");
      break;
    }
    reader->putContentHandler(content.Get());
    if (FAILED(reader->parse(document.array))) {
      state.SkipWithError("the object refused the document");
      break;
    }
    reader->putContentHandler(nullptr);
  }
  SetBytes(state, document);
}

void Kinds(benchmark::internal::Benchmark* benchmark) {
  for (int kind = 0; kind < kDocumentKinds; ++kind) benchmark->Arg(kind);
}

BENCHMARK(BM_Libxml2)->Apply(Kinds)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SaxReader)->Apply(Kinds)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Read)->Apply(Kinds)->Unit(benchmark::kMicrosecond);

}  // namespace
