// SOAP request envelopes as the stand-in server reads them. (The client's reader of SOAP
// answers gets a target of its own when the SOAP client is written.)
#include <string>
#include <string_view>

#include "testing/kbserver/src/soap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zelvo::kbserver::SoapRequest request;
  std::string error;
  if (zelvo::kbserver::ReadSoapRequest(std::string_view(reinterpret_cast<const char*>(data), size), &request,
                                       &error) == zelvo::kbserver::SoapReadError::kNone) {
    for (const auto& param : request.params) (void)request.Param(param.first);
  }
  return 0;
}
