// XML documents loaded into the DOM (internal entities expanded within a budget, white space
// handled, the tree saved again) and read by the SAX reader into the XML writer.
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "platform/com/com_ptr.h"
#include "platform/com/safearray.h"
#include "platform/com/variant.h"
#include "platform/xml/dom.h"
#include "platform/xml/mx_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ComPtr<IXMLDOMDocument2> document;
  if (FAILED(CreateDomDocument(document.Out()))) return 0;
  Variant source = zelvo::fuzz::ByteArray(data, size);
  VARIANT_BOOL loaded = VARIANT_FALSE;
  if (document->load(source, &loaded) == S_OK) {
    Bstr xml;
    (void)document->get_xml(xml.Out());
    ComPtr<IXMLDOMNodeList> nodes;
    (void)document->selectNodes(Bstr(u"//*[@*]"), nodes.Out());
  }

  // The same bytes through the SAX reader into the writer.
  ComPtr<IMXWriter> writer;
  if (FAILED(CreateMXWriter(writer.Out()))) return 0;
  ComPtr<IUnknown> handler;
  writer.As(&handler);
  zelvo::fuzz::ParseInto(handler.Get(), data, size);
  return 0;
}
