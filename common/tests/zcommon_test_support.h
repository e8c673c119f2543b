// What the tests of the common library share: a fixture that registers libZERROR.so and
// libZCOMMON.so of the build into a registry of the test's own, the code of a raised error,
// the XML text an object writes, and a parse into an object.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "interfaces/zcommon/zcommon_types.h"
#include "interfaces/zerror/zerror.h"
#include "platform/com/com_runtime.h"
#include "platform/sys/text.h"
#include "platform/xml/mx_writer.h"
#include "platform/xml/sax.h"
#include "testing/hr_matchers.h"
#include "testing/registry_sandbox.h"

namespace zcommon_test {

/// A BSTR as UTF-8 (null as empty), for messages and comparisons.
inline std::string Utf8(BSTR text) {
  return text ? Utf16ToUtf8(std::u16string_view(text, SysStringLen(text))) : "";
}

/// Both libraries registered into the sandbox, with the thread's error information cleared
/// before and after each test. Fixtures that add to SetUp call this one first.
class LibrariesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitialize(nullptr);
    SetErrorInfo(0, nullptr);
    ASSERT_HR(S_OK, sandbox_.RegisterLibrary(ZERROR_PATH));
    ASSERT_HR(S_OK, sandbox_.RegisterLibrary(ZCOMMON_PATH));
  }
  void TearDown() override {
    SetErrorInfo(0, nullptr);
    CoUninitialize();
  }

  zelvo::testing::RegistrySandbox sandbox_;
};

/// The code of the error the last call raised (S_OK when none is pending; E_FAIL when it has
/// no code). Takes it.
inline HRESULT RaisedCode() {
  ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.Out()) != S_OK || !info) return S_OK;
  ComPtr<IZErrorCode> code;
  HRESULT raised = S_OK;
  if (FAILED(info.As(&code)) || FAILED(code->GetCode(&raised))) return E_FAIL;
  return raised;
}

/// The XML text an object writes through IZXMLWriter, without declaration.
inline std::string SavedXml(IUnknown* object) {
  ComPtr<IZXMLWriter> source;
  EXPECT_HR(S_OK, object->QueryInterface(source.Out()));
  ComPtr<IMXWriter> writer;
  EXPECT_HR(S_OK, CreateMXWriter(writer.Out()));
  writer->put_omitXMLDeclaration(VARIANT_TRUE);
  ComPtr<ISAXContentHandler> handler;
  writer.As(&handler);
  if (source) {
    EXPECT_HR(S_OK, source->Save(handler.Get()));
  }
  Variant output;
  writer->get_output(output.Out());
  return output.vt == VT_BSTR ? Utf16ToUtf8(std::u16string_view(output.bstrVal, SysStringLen(output.bstrVal)))
                              : std::string();
}

/// Parses xml with object as content handler (and error handler, when it is one).
inline HRESULT Parse(IUnknown* object, const std::string& xml) {
  ComPtr<ISAXXMLReader> reader;
  HRESULT hr = CreateSaxReader(reader.Out());
  if (FAILED(hr)) return hr;
  ComPtr<ISAXContentHandler> content;
  hr = object->QueryInterface(content.Out());
  if (FAILED(hr)) return hr;
  reader->putContentHandler(content.Get());
  ComPtr<ISAXErrorHandler> errors;
  if (SUCCEEDED(object->QueryInterface(errors.Out()))) reader->putErrorHandler(errors.Get());
  return reader->parse(Variant(std::u16string_view(Utf8ToUtf16(xml))));
}

}  // namespace zcommon_test
