// Run by the XSLT tests as a process of its own: loads and queries a document without a
// transform, then runs one, and says whether libxslt and libexslt were mapped before and
// after. Exits 0 when they were mapped only once a transform ran; 2 when the transform failed
// (twice, with the HRESULTs on standard output).
#include <cstdio>
#include <string>

#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"
#include "platform/sys/module.h"
#include "platform/xml/dom.h"

namespace {

// How many of the two libraries are mapped.
int Mapped() {
  int count = 0;
  for (const ProcessModule& module : ListProcessModules()) {
    if (module.path.ends_with("/libxslt.so.1") || module.path.ends_with("/libexslt.so.0")) ++count;
  }
  return count;
}

ComPtr<IXMLDOMDocument2> Load(const char* text) {
  ComPtr<IXMLDOMDocument2> document;
  if (FAILED(CreateDomDocument(document.Out()))) return nullptr;
  VARIANT_BOOL ok = VARIANT_FALSE;
  if (FAILED(document->loadXML(Bstr::FromUtf8(text), &ok)) || !ok) return nullptr;
  return document;
}

}  // namespace

int main() {
  ComPtr<IXMLDOMDocument2> source = Load("<order id='7'/>");
  ComPtr<IXMLDOMDocument2> style = Load(
      "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
      "<xsl:output method='text'/><xsl:template match='/'><xsl:value-of select='order/@id'/>"
      "</xsl:template></xsl:stylesheet>");
  if (!source || !style) return 3;
  ComPtr<IXMLDOMNode> node;
  if (FAILED(source->selectSingleNode(Bstr::FromUtf8("order/@id"), node.Out())) || !node) return 3;
  const int before = Mapped();

  Bstr output;
  if (const HRESULT hr = source->transformNode(style.Get(), output.Out()); FAILED(hr)) {
    std::printf("transform failed 0x%08X, again 0x%08X\n", static_cast<unsigned>(hr),
                static_cast<unsigned>(source->transformNode(style.Get(), output.Out())));
    return 2;
  }
  const int after = Mapped();
  std::printf("before %d after %d\n", before, after);
  return before == 0 && after == 2 ? 0 : 1;
}
