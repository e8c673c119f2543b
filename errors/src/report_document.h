// The error report document: the caller's customer block, the computer and the modules loaded
// in the process, and the collection's Errors element; and the scrubbing that keeps secrets
// out of it.
#pragma once

#include <string>

#include "interfaces/zcommon/zcommon_types.h"
#include "interfaces/zerror/zerror.h"
#include "platform/xml/dom.h"

/// Builds the report of errors (its Errors element) with the customer block customer_xml
/// (null or empty for none). A customer text that does not load, or whose root is not
/// Customer, fails with E_INVALIDARG; any failing step returns its HRESULT and no document.
HRESULT BuildErrorReport(IZXMLWriter* errors, BSTR customer_xml, IXMLDOMDocument** report);

/// Replaces the secrets a text may carry with "***": the value after a password key
/// ("password", "passwd", "pwd", "contraseña", followed by "=" or ":"), the value of an
/// Authorization header or setting to the end of its line, and the password of a URL's user
/// part ("http://ana:secreto@host/" becomes "http://ana:***@host/").
std::u16string ScrubSecrets(std::u16string_view text);
