#include "transfer/src/transfer_tally.h"

#include <cstdio>

#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"
#include "platform/com/com_runtime.h"

namespace zelvo::zimport {
namespace {

void Report(IZTransferManager* manager, std::u16string_view line, HRESULT (STDMETHODCALLTYPE IZTransferTally::*count)(LONG)) {
  manager->Message(Bstr(line).Get());
  ComPtr<IZTransferTally> tally;
  if (SUCCEEDED(manager->QueryInterface(IidOf<IZTransferTally>(), tally.OutVoid())) && tally) {
    (void)(tally.Get()->*count)(1);
  }
}

}  // namespace

void ReportLeftOut(IZTransferManager* manager, std::u16string_view line) {
  Report(manager, line, &IZTransferTally::NotTransferred);
}

void ReportOmitted(IZTransferManager* manager, std::u16string_view line) {
  Report(manager, line, &IZTransferTally::Omitted);
}

std::u16string CodeText(HRESULT code) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%08X", static_cast<unsigned>(code));
  return std::u16string(text, text + std::char_traits<char>::length(text));
}

std::u16string WithErrorDescription(std::u16string line) {
  ComPtr<IErrorInfo> info;
  Bstr description;
  if (GetErrorInfo(0, info.Out()) == S_OK && info && SUCCEEDED(info->GetDescription(description.Out())) &&
      !description.Empty()) {
    line += u": ";
    line += description.View();
  }
  return line;
}

}  // namespace zelvo::zimport
