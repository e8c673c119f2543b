// The error module's private interfaces, served to every library that raises errors.
#pragma once

#include "platform/com/unknown.h"
#include "platform/com/variant.h"

struct IXMLDOMDocument;

constexpr CLSID CLSID_ZErrors = MakeGuid("5D6DD3A0-FCCC-4BEA-B594-8B350FFDBFEE");

// The system's own codes are the HRESULTs of the facilities 0x40 and 0x100 (0xC040nnnn,
// 0xC100nnnn, and the warnings 0x81000007 and 0x8100000B); the error module holds their texts.
constexpr uint32_t ZFACILITY_COMMON = 0x40;
constexpr uint32_t ZFACILITY_KNOWLEDGE = 0x100;
/// True for a code of the system's own facilities, whatever its severity.
constexpr bool ZIsOwnErrorCode(HRESULT code) {
  return HResultFacility(code) == ZFACILITY_COMMON || HResultFacility(code) == ZFACILITY_KNOWLEDGE;
}
/// The record's class is neither in the object cache nor in the schema.
constexpr HRESULT ZLV_E_OBJECT_CLASS_NO_EXISTS = static_cast<HRESULT>(0xC0400015u);
/// General failure.
constexpr HRESULT ZLV_E_FAIL = static_cast<HRESULT>(0xC0400049u);

/// The help topic that the items of codes with a help form point to (in the help file named
/// after the running program).
constexpr DWORD ZERROR_HELP_CONTEXT = 0x50004;

/// The errors collection (class ZErrors): items in front of the list are the errors raised
/// last. The collection is also the thread's error information: its IErrorInfo and
/// IZErrorCode answer for the front item (E_FAIL when it has none), its IEnumUnknown hands out
/// the items from the front (call Reset first: the position of a new collection is the end),
/// its IZXMLWriter writes the Errors document and its ISAXContentHandler reads ErrorInfo
/// elements back into new items.
struct IZErrors : IUnknown {
  /// A new item for code, not added. For the system's own facilities the description comes
  /// from the code's message text with args filled in (args may be null); the item then
  /// carries CLSID_ZErrors as its GUID and, for codes with a help topic, the help context and
  /// file. A code of any other facility is passed to CreateSystemError and args is not used.
  /// E_POINTER for a null item; the conversion's code when args cannot be made a text.
  virtual HRESULT STDMETHODCALLTYPE CreateError(HRESULT code, BSTR source, VARIANT* args,
                                                IErrorInfo** item) = 0;
  /// A new item for a code that is not one of the system's own, not added: the system's
  /// message, or "ZELVO Darlix Unknown Error (%X)." when it has none. REGDB_E_CLASSNOTREG
  /// becomes the own code 0xC0400013.
  virtual HRESULT STDMETHODCALLTYPE CreateSystemError(HRESULT code, BSTR source, IErrorInfo** item) = 0;
  /// A new SOAP fault item holding copies of the arguments (IZSoapErrorInfo; its description
  /// is the detail), not added.
  virtual HRESULT STDMETHODCALLTYPE CreateSoapError(HRESULT code, BSTR source, LONG error_code,
                                                    BSTR fault_code, BSTR fault_string, BSTR fault_actor,
                                                    BSTR detail, IErrorInfo** item) = 0;
  /// Adds an item in front (holding a reference). E_INVALIDARG for null.
  virtual HRESULT STDMETHODCALLTYPE Add(IErrorInfo* item) = 0;
  /// The error report document.
  virtual HRESULT STDMETHODCALLTYPE GetReport(HRESULT code, BSTR customer_xml, IXMLDOMDocument** report) = 0;
  /// Builds the error report and sends it to the error report service.
  virtual HRESULT STDMETHODCALLTYPE SendReport(HRESULT code, BSTR customer_xml, LONG method,
                                               BOOL fallback) = 0;
};
ZELVO_IID(IZErrors, "76DD0164-EE06-45A6-A3AB-EEAA69AE65B8");

/// The error's own code.
struct IZErrorCode : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetCode(HRESULT* code) = 0;
};
ZELVO_IID(IZErrorCode, "39258B6E-E786-4AD5-B87D-6E1D8B593065");

/// The fields of a SOAP fault; GetId is the code given to CreateSoapError.
struct IZSoapErrorInfo : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetId(LONG* id) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetErrorCode(LONG* error_code) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFaultCode(BSTR* text) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFaultString(BSTR* text) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFaultActor(BSTR* text) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDetail(BSTR* text) = 0;
};
ZELVO_IID(IZSoapErrorInfo, "E59CD123-433B-42E1-88D1-C8A583597DBD");
