// SOAP answers of the knowledge server as the client reads them: the response of an action with
// its parameters, a fault with its detail, and the record buffer a base64 parameter carries,
// checked as the client checks it before anything reads it.
#include <vector>

#include "common/soap/soap_envelope.h"
#include "kbclient/src/persist_buffer.h"
#include "platform/com/base64.h"
#include "platform/net/http_answer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zelvo::zio;
  auto bytes = std::make_shared<const std::string>(reinterpret_cast<const char*>(data), size);
  ComPtr<IStream> stream;
  if (FAILED(zelvo::net::CreateReadOnlyStream(bytes, stream.Out()))) return 0;
  SoapResponse response;
  if (SUCCEEDED(ReadSoapResponse(stream.Get(), u"ReadObjects", &response))) {
    if (const SoapValue* value = response.Find(u"return")) {
      std::vector<uint8_t> buffer;
      if (SUCCEEDED(Base64Decode(value->text, &buffer)) && buffer.size() <= UINT32_MAX &&
          SUCCEEDED(ZPersistBufferCheck(buffer.data(), static_cast<uint32_t>(buffer.size())))) {
        ComPtr<IEnumZPERSIST> records;
        if (SUCCEEDED(ZPersistBufferToEnum(buffer.data(), static_cast<uint32_t>(buffer.size()), records.Out())) &&
            records) {
          PZPERSIST record = nullptr;
          while (records->Next(1, &record, nullptr) == S_OK) (void)ZPersistWireSize(record);
        }
      }
    }
  }
  SoapFault fault;
  (void)ReadSoapFault(stream.Get(), &fault);
  return 0;
}
