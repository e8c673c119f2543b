// The classes of the XML layer served built in: CoCreateInstance finds them without the
// registry, as the platform's own XML classes are found.
#include "platform/com/class_table.h"
#include "platform/xml/src/sax_internal.h"

namespace zelvo::xml {
namespace {

constexpr ClassEntry kClasses[] = {
    {.clsid = &CLSID_SAXXMLReader40,
     .prog_id = u"Msxml2.SAXXMLReader.4.0",
     .description = u"SAX XML Reader 4.0",
     .threading_model = u"Both",
     .create = &CreateSaxReaderInstance,
     .registered = false},
    {.clsid = &CLSID_MXXMLWriter40,
     .prog_id = u"Msxml2.MXXMLWriter.4.0",
     .description = u"MX XML Writer 4.0",
     .threading_model = u"Both",
     .create = &CreateMXWriterInstance,
     .registered = false},
    {.clsid = &CLSID_SAXAttributes40,
     .prog_id = u"Msxml2.SAXAttributes.4.0",
     .description = u"SAX Attributes 4.0",
     .threading_model = u"Both",
     .create = &CreateSaxAttributesInstance,
     .registered = false},
};

// Runs when the library is loaded.
[[maybe_unused]] const bool kRegistered = [] {
  RegisterBuiltinClasses(kClasses);
  return true;
}();

}  // namespace
}  // namespace zelvo::xml
