#include "errors/src/message_forms.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "common/shared/zshared.h"
#include "interfaces/zcommon/zobject.h"
#include "interfaces/zcommon/zobjects.h"
#include "platform/sys/message_file.h"
#include "platform/sys/module.h"
#include "platform/sys/text.h"

namespace {

// Message buffers of the original module: 512 bytes for own messages (so at most 511
// characters of text and of each argument), 400 for the system's.
constexpr DWORD kMessageBufferSize = 512;
constexpr size_t kMaxArgumentLength = kMessageBufferSize - 1;
constexpr DWORD kSystemMessageBufferSize = 400;

struct FormRange {
  uint32_t first;
  uint32_t last;
  MessageForm form;
};

// Every code of 0xC0400000..0xC0400055 and 0xC1000000..0xC1000058 not listed here takes the
// text form, as do all codes outside those ranges.
constexpr FormRange kFormRanges[] = {
    {0xC0400001, 0xC0400002, MessageForm::kPlain},      {0xC0400003, 0xC0400003, MessageForm::kObject},
    {0xC0400004, 0xC0400004, MessageForm::kPlain},      {0xC0400009, 0xC0400009, MessageForm::kPlain},
    {0xC040000B, 0xC040000C, MessageForm::kPlain},      {0xC040000F, 0xC0400011, MessageForm::kPlain},
    {0xC0400014, 0xC0400018, MessageForm::kObject},     {0xC0400019, 0xC0400019, MessageForm::kHelp},
    {0xC040001A, 0xC040001A, MessageForm::kPlain},      {0xC040001B, 0xC0400021, MessageForm::kHelp},
    {0xC0400022, 0xC0400022, MessageForm::kPlain},      {0xC0400023, 0xC0400026, MessageForm::kHelp},
    {0xC0400027, 0xC0400030, MessageForm::kPlain},      {0xC0400031, 0xC0400031, MessageForm::kHelp},
    {0xC0400032, 0xC040003C, MessageForm::kPlain},      {0xC040003D, 0xC040003D, MessageForm::kHelp},
    {0xC040003E, 0xC0400046, MessageForm::kPlain},
    {0xC0400047, 0xC0400047, MessageForm::kHelp},       {0xC0400049, 0xC0400049, MessageForm::kHelp},
    {0xC040004A, 0xC040004B, MessageForm::kPlain},      {0xC040004C, 0xC040004C, MessageForm::kHelp},
    {0xC040004E, 0xC040004E, MessageForm::kHelp},       {0xC0400055, 0xC0400055, MessageForm::kHelp},
    {0xC1000001, 0xC1000002, MessageForm::kHelp},       {0xC1000005, 0xC1000005, MessageForm::kPlain},
    {0xC1000006, 0xC100000A, MessageForm::kObjectList}, {0xC100000B, 0xC100000C, MessageForm::kObject},
    {0xC100000F, 0xC1000010, MessageForm::kPlain},      {0xC1000012, 0xC1000018, MessageForm::kPlain},
    {0xC1000019, 0xC100001A, MessageForm::kObject},     {0xC100001B, 0xC1000021, MessageForm::kPlain},
    {0xC1000022, 0xC1000022, MessageForm::kObject},     {0xC1000023, 0xC1000023, MessageForm::kPlain},
    {0xC1000025, 0xC1000025, MessageForm::kPlain},      {0xC1000029, 0xC1000029, MessageForm::kObject},
    {0xC100002A, 0xC100002A, MessageForm::kPlain},      {0xC1000033, 0xC1000034, MessageForm::kObject},
    {0xC1000036, 0xC1000036, MessageForm::kPlain},      {0xC1000037, 0xC1000037, MessageForm::kObjectList},
    {0xC100003B, 0xC100003B, MessageForm::kPlain},      {0xC1000041, 0xC1000048, MessageForm::kPlain},
    {0xC1000049, 0xC1000049, MessageForm::kObject},     {0xC100004A, 0xC1000051, MessageForm::kPlain},
};

/// Drops trailing carriage returns, line feeds and zero bytes.
template <class String>
void TrimLineEnd(String* text) {
  while (!text->empty() && (text->back() == '\r' || text->back() == '\n' || text->back() == 0))
    text->pop_back();
}

/// An ANSI text for a message argument: cut to the buffer, without trailing line breaks.
std::string ArgumentFromText(std::u16string_view text) {
  std::string ansi = Utf16ToAnsi(text);
  if (ansi.size() > kMaxArgumentLength) ansi.resize(kMaxArgumentLength);
  TrimLineEnd(&ansi);
  return ansi;
}

/// The argument as text: a blank for no argument or a null string, else the VARIANT converted
/// to a string. A failed conversion is returned.
HRESULT ArgumentText(VARIANT* argument, std::string* text) {
  if (!argument) {
    *text = " ";
    return S_OK;
  }
  Variant converted;
  HRESULT hr = VariantChangeType(&converted, argument, 0, VT_BSTR);
  if (FAILED(hr)) return hr;
  if (!converted.bstrVal) {
    *text = " ";
    return S_OK;
  }
  *text = ArgumentFromText(std::u16string_view(converted.bstrVal, SysStringLen(converted.bstrVal)));
  return S_OK;
}

/// The object a VT_UNKNOWN or VT_DISPATCH argument holds (also by reference); null otherwise.
ComPtr<IUnknown> ObjectOf(VARIANT* argument) {
  if (!argument) return nullptr;
  switch (argument->vt) {
    case VT_UNKNOWN:
      return ComPtr<IUnknown>(argument->punkVal);
    case VT_DISPATCH:
      return ComPtr<IUnknown>(reinterpret_cast<IUnknown*>(argument->pdispVal));
    case VT_UNKNOWN | VT_BYREF:
      return argument->ppunkVal ? ComPtr<IUnknown>(*argument->ppunkVal) : nullptr;
    case VT_DISPATCH | VT_BYREF:
      return argument->ppdispVal ? ComPtr<IUnknown>(reinterpret_cast<IUnknown*>(*argument->ppdispVal))
                                 : nullptr;
    default:
      return nullptr;
  }
}

/// The plain display name of object's own (ZMASK_ID) or class (ZMASK_CLASS) name.
HRESULT NameOf(IZObject* object, ULONG mask, std::string* name) {
  Bstr text;
  HRESULT hr = object->GetName(mask, ZDISPNAME_NORMAL, text.Out());
  if (FAILED(hr)) return hr;
  *name = ArgumentFromText(text.View());
  return S_OK;
}

/// The identifier's text form of an object whose names cannot be read; a blank when even that
/// cannot be had.
std::string IdentifierTextOf(IUnknown* unknown) {
  ComPtr<IZObject> object;
  ZID id{};
  Bstr text;
  if (FAILED(unknown->QueryInterface(object.Out())) || FAILED(object->GetId(ZMASK_ID, &id)) ||
      FAILED(ZIdToText(id, text.Out(), true)) || text.Empty())
    return " ";
  return ArgumentFromText(text.View());
}

struct Arguments {
  std::string text[6];
  int count = 0;
};

HRESULT ObjectArguments(VARIANT* argument, Arguments* args) {
  ComPtr<IUnknown> unknown = ObjectOf(argument);
  ComPtr<IZObject> object;
  if (unknown && SUCCEEDED(unknown->QueryInterface(object.Out())) &&
      SUCCEEDED(NameOf(object.Get(), ZMASK_CLASS, &args->text[0])) &&
      SUCCEEDED(NameOf(object.Get(), ZMASK_ID, &args->text[1]))) {
    args->count = 2;
    return S_OK;
  }
  args->text[0] = "Id";
  HRESULT hr = ArgumentText(argument, &args->text[1]);
  if (FAILED(hr)) {
    // An object that gives neither its names nor a text is still named by its identifier:
    // failing here would lose the error being raised.
    if (!unknown) return hr;
    args->text[1] = IdentifierTextOf(unknown.Get());
  }
  args->count = 2;
  return S_OK;
}

// The three inserts are always given, so that a list of fewer than three names (or the object
// form's two) keeps the code's own text rather than the unknown-error text; the names missing
// are empty.
HRESULT ObjectListArguments(VARIANT* argument, Arguments* args) {
  ComPtr<IUnknown> unknown = ObjectOf(argument);
  ComPtr<IZObjects> objects;
  ComPtr<IZObject> object;
  if (unknown && SUCCEEDED(unknown->QueryInterface(objects.Out()))) {
    LONG count = 0;
    if (FAILED(objects->get_Count(&count))) count = 0;
    for (LONG i = 0; i < std::min<LONG>(count, 3); ++i) {
      ComPtr<IZObject> item;
      if (objects->get_Item(i, item.Out()) == S_OK && item) NameOf(item.Get(), ZMASK_ID, &args->text[i]);
    }
  } else if (!unknown || FAILED(unknown->QueryInterface(object.Out())) ||
             FAILED(NameOf(object.Get(), ZMASK_ID, &args->text[0]))) {
    HRESULT hr = ObjectArguments(argument, args);
    if (FAILED(hr)) return hr;
  }
  args->count = 3;
  return S_OK;
}

std::u16string LookupWithArguments(HRESULT code, const Arguments& args) {
  const char* pointers[6] = {};
  for (int i = 0; i < args.count; ++i) pointers[i] = args.text[i].c_str();
  return LookupMessage(code, pointers);
}

[[nodiscard]] HRESULT TextToBstr(std::u16string_view text, Bstr* out) {
  out->Reset(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
  return out->Get() ? S_OK : E_OUTOFMEMORY;
}

HRESULT LastSystemError() {
  DWORD error = GetLastError();
  return error == ERROR_SUCCESS ? E_FAIL : HRESULT_FROM_WIN32(static_cast<LONG>(error));
}

}  // namespace

MessageForm MessageFormOf(HRESULT code) {
  const uint32_t value = static_cast<uint32_t>(code);
  for (const FormRange& range : kFormRanges)
    if (value >= range.first && value <= range.last) return range.form;
  return MessageForm::kText;
}

std::u16string UnknownErrorText(HRESULT code) {
  char text[64];
  std::snprintf(text, sizeof(text), "ZELVO Darlix Unknown Error (%X).", static_cast<unsigned>(code));
  return Utf8ToUtf16(text);
}

namespace {

// The message file beside this library, read and checked once per process: raising an error
// must not read the whole file again. A file that is missing or refused stays so (every own
// code then gets the unknown-error text).
const MessageFile& Messages() {
  static const MessageFile file = [] {
    MessageFile loaded;
    loaded.Load(MessageFilePathBeside(ModuleHandleOf(reinterpret_cast<const void*>(&UnknownErrorText)),
                                      kMessageFileName));
    return loaded;
  }();
  return file;
}

}  // namespace

std::u16string LookupMessage(HRESULT code, const char* const (&arguments)[6]) {
  std::u16string message;
  if (Messages().Find(static_cast<DWORD>(code), kMessageLanguage, &message) != ERROR_SUCCESS)
    return UnknownErrorText(code);
  // Formatted as the platform formats an ANSI message: arguments and result in the ANSI code
  // page, at most 511 characters.
  const std::string source = Utf16ToAnsi(message);
  DWORD_PTR values[6];
  for (int i = 0; i < 6; ++i) values[i] = reinterpret_cast<DWORD_PTR>(arguments[i]);
  char buffer[kMessageBufferSize];
  DWORD length =
      FormatMessageA(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY, source.c_str(),
                     static_cast<DWORD>(code), kMessageLanguage, buffer, kMessageBufferSize, values);
  std::string text(buffer, std::min<DWORD>(length, kMessageBufferSize - 1));
  TrimLineEnd(&text);
  if (text.empty()) return UnknownErrorText(code);
  return AnsiToUtf16(text);
}

std::u16string HelpFilePath() {
  const std::string path = ModuleFilePath(nullptr);
  if (path.empty()) return {};
  return HelpFileFor(path);
}

std::u16string HelpFileFor(std::string_view program_path) {
  std::string path(program_path);
  const size_t name = path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1;
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot < name)
    path += ".chm";
  else
    path.replace(dot + 1, std::string::npos, "chm");
  return Utf8ToUtf16(path);
}

HRESULT FormatOwnError(HRESULT code, BSTR source, VARIANT* argument, ErrorItemFields* fields) {
  fields->code = code;
  fields->guid = CLSID_ZErrors;
  HRESULT hr = fields->source.Assign(source);
  if (FAILED(hr)) return hr;

  Arguments args;
  const MessageForm form = MessageFormOf(code);
  switch (form) {
    case MessageForm::kPlain:
      break;
    case MessageForm::kHelp:
      fields->help_context = ZERROR_HELP_CONTEXT;
      [[fallthrough]];
    case MessageForm::kText:
      hr = ArgumentText(argument, &args.text[0]);
      if (FAILED(hr)) return hr;
      args.count = 1;
      break;
    case MessageForm::kObject:
      hr = ObjectArguments(argument, &args);
      if (FAILED(hr)) return hr;
      break;
    case MessageForm::kObjectList:
      hr = ObjectListArguments(argument, &args);
      if (FAILED(hr)) return hr;
      break;
  }
  if (form == MessageForm::kHelp) {
    SetLastError(ERROR_SUCCESS);
    std::u16string help_file = HelpFilePath();
    if (help_file.empty()) return LastSystemError();
    hr = TextToBstr(help_file, &fields->help_file);
    if (FAILED(hr)) return hr;
  }
  return TextToBstr(LookupWithArguments(code, args), &fields->description);
}

HRESULT FormatSystemError(HRESULT code, BSTR source, ErrorItemFields* fields) {
  fields->code = code;
  fields->guid = CLSID_ZErrors;
  HRESULT hr = fields->source.Assign(source);
  if (FAILED(hr)) return hr;
  // The message file's own text of a platform code (the cancelled login, the network's
  // failures) comes first: it is in the user's language and names the address, the source.
  std::u16string own;
  if (Messages().Find(static_cast<DWORD>(code), kMessageLanguage, &own) == ERROR_SUCCESS) {
    const BSTR text = fields->source.Get();
    const std::string address = Utf16ToAnsi(text ? std::u16string_view(text, SysStringLen(text)) : u"");
    const char* const arguments[6] = {address.c_str()};
    return TextToBstr(LookupMessage(code, arguments), &fields->description);
  }
  // Inserts are left as written: a system text such as "%1 could not be found." says more
  // than the unknown-error text.
  char buffer[kSystemMessageBufferSize];
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                static_cast<DWORD>(code), 0, buffer, kSystemMessageBufferSize);
  std::string text(buffer, std::min<DWORD>(length, kSystemMessageBufferSize - 1));
  TrimLineEnd(&text);
  return TextToBstr(text.empty() ? UnknownErrorText(code) : AnsiToUtf16(text), &fields->description);
}
