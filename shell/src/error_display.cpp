// Printing of errors with their nested causes, and the error report.
#include <cstdio>

#include "interfaces/zerror/zerror.h"
#include "platform/com/com_runtime.h"
#include "platform/com/enumerators.h"
#include "shell/src/shell.h"
#include "shell/src/shell_text.h"

namespace zelvo::shell {
namespace {

// The customer block of a report is at most this long.
constexpr size_t kMaxCustomerBlock = 1023;

std::string Description(IErrorInfo* info) {
  Bstr text;
  if (!info || FAILED(info->GetDescription(text.Out()))) return {};
  return ToConsole(text);
}

void PrintLine(const std::string& description, HRESULT code, const std::string* last_command) {
  const bool with_command = last_command && !last_command->empty();
  if (description.empty()) {
    if (with_command)
      printf("Unknown error (%x) (%s)\n", static_cast<unsigned>(code), last_command->c_str());
    else
      printf("Unknown error (%x)\n", static_cast<unsigned>(code));
  } else if (with_command) {
    printf("%s (%s)\n", description.c_str(), last_command->c_str());
  } else {
    printf("%s\n", description.c_str());
  }
}

bool StartsWithErrorMarkup(const std::string& text) {
  return text.size() >= 6 && NamesEqual(text.substr(0, 6), "<Error");
}

std::string XmlEscaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Cuts text to at most bytes bytes without splitting a UTF-8 sequence.
void CutUtf8(std::string* text, size_t bytes) {
  if (text->size() <= bytes) return;
  size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>((*text)[end]) & 0xC0) == 0x80) --end;
  text->resize(end);
}

// The customer block: the values are escaped as character data; when the block would pass its
// limit the longest value is shortened first (before escaping, so no entity is cut), until it
// fits.
std::string CustomerBlock(const Customer& customer, const std::string& last_command) {
  std::string values[5] = {customer.full_name, customer.mail, customer.company, customer.comments,
                           last_command};
  auto build = [&] {
    std::string escaped[5];
    for (int i = 0; i < 5; ++i) escaped[i] = XmlEscaped(values[i]);
    std::string block = "<Customer><FullName>" + escaped[0] + "</FullName><Mail>" + escaped[1] +
                        "</Mail><Company>" + escaped[2] + "</Company><Comments>" + escaped[3];
    if (!last_command.empty())
      block += " &lt;-- '" + escaped[4] + "'";
    else
      block += " ()";
    return block + "</Comments></Customer>";
  };
  std::string block = build();
  while (block.size() > kMaxCustomerBlock) {
    int longest = 0;
    for (int i = 1; i < 5; ++i)
      if (values[i].size() > values[longest].size()) longest = i;
    const size_t excess = block.size() - kMaxCustomerBlock;
    CutUtf8(&values[longest], values[longest].size() > excess ? values[longest].size() - excess : 0);
    block = build();
  }
  return block;
}

}  // namespace

void CZShell::ReportError(HRESULT code) {
  // Scripts run without a terminal end with a failure status once a line failed.
  failed_ = true;
  Customer customer{GetVariable("SEND_REPORT_FULLNAME"), GetVariable("SEND_REPORT_MAIL"),
                    GetVariable("SEND_REPORT_COMPANY"), GetVariable("SEND_REPORT_COMMENTS")};
  const std::string last_command = GetVariable("LAST_COMMAND");
  const bool show_command = IsYes(GetVariable("SHOW_LAST_COMMAND"));
  const std::string mode = GetVariable("SEND_REPORT");
  ShowError(code, &mode, &customer, show_command ? &last_command : nullptr);
}

void CZShell::ShowError(HRESULT code, const std::string* report_mode, const Customer* customer,
                        const std::string* last_command) {
  ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.Out()) != S_OK) info.Reset();
  ComPtr<IZErrors> errors;
  if (info) {
    if (FAILED(info.As(&errors))) {
      if (SUCCEEDED(CoCreateInstance(CLSID_ZErrors, errors.Out())))
        errors->Add(info.Get());
      else
        errors.Reset();
    }
  } else if (SUCCEEDED(CoCreateInstance(CLSID_ZErrors, errors.Out()))) {
    Bstr source(u"ZCLI");
    ComPtr<IErrorInfo> item;
    if (SUCCEEDED(errors->CreateError(code, source.Get(), nullptr, item.Out()))) errors->Add(item.Get());
  } else {
    errors.Reset();
  }
  if (!errors) {
    // Without the errors object only the error's own text can be shown.
    if (info) PrintLine(Description(info.Get()), code, last_command);
    return;
  }
  ComPtr<IErrorInfo> first;
  if (FAILED(errors.As(&first))) return;
  PrintLine(Description(first.Get()), code, last_command);
  ComPtr<IEnumUnknown> items;
  if (SUCCEEDED(errors.As(&items))) {
    items->Reset();
    items->Skip(1);
    for (;;) {
      ComPtr<IUnknown> item;
      ULONG fetched = 0;
      if (items->Next(1, item.Out(), &fetched) != S_OK || fetched != 1) break;
      ComPtr<IErrorInfo> cause;
      if (FAILED(item.As(&cause))) continue;
      const std::string text = Description(cause.Get());
      if (text.empty() || StartsWithErrorMarkup(text)) continue;
      PrintLine(text, code, last_command);
    }
  }
  // Nothing of this error stays behind to describe a later one.
  SetErrorInfo(0, nullptr);

  if (!report_mode) return;
  bool send = NamesEqual(*report_mode, "auto");
  if (NamesEqual(*report_mode, "ask")) {
    const int key = AskKey("Do you want to send a report (Y/N)? ");
    send = key == 'Y' || key == 'y' || key == 'S' || key == 's' || key == '\r' || key == '\n';
  }
  if (!send) return;
  const HRESULT sent = SendErrorReport(code, errors.Get(), customer ? *customer : Customer{},
                                       last_command ? *last_command : std::string());
  if (FAILED(sent)) {
    printf("\nFailed to send report.\n");
    ShowError(sent);
  } else {
    printf("\nReport sent.\n");
  }
}

HRESULT CZShell::SendErrorReport(HRESULT code, IUnknown* errors_object, const Customer& customer,
                                 const std::string& last_command) {
  ComPtr<IZErrors> errors;
  HRESULT hr = errors_object->QueryInterface(IidOf<IZErrors>(), errors.OutVoid());
  if (FAILED(hr)) return hr;
  // The last command is kept masked already; mask again in case a caller passes a raw line.
  Bstr block = ToBstr(CustomerBlock(customer, Masked(last_command)));
  return errors->SendReport(code, block.Get(), 1, TRUE);
}

}  // namespace zelvo::shell
