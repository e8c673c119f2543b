/*
 * Shared groundwork for the fuzz targets: it registers COM libraries in one process-wide registry
 * sandbox, puts input into files or variants, and drives SAX-reading objects with it. Registration
 * goes through the base libraries first, and files land in the sandbox's folder. A parse feeds the
 * object through its content handler and then, where the object can write itself, saves it into a
 * fresh writer. Broken setup mostly aborts, whereas the result of parsing or saving the input is
 * ignored.
 */
#include "fuzz/fuzz_support.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <system_error>
#include <vector>

#include "interfaces/zcommon/zcommon_types.h"
#include "platform/com/com_ptr.h"
#include "platform/com/com_runtime.h"
#include "platform/com/safearray.h"
#include "platform/com/variant.h"
#include "platform/sys/text.h"
#include "platform/xml/mx_writer.h"
#include "platform/xml/sax.h"
#include "testing/registry_sandbox.h"

namespace zelvo::fuzz {

namespace {

// The sandbox lives as long as the process: a fuzzing run ends by exit, not by return.
zelvo::testing::RegistrySandbox& Sandbox() {
  static auto* sandbox = new zelvo::testing::RegistrySandbox();
  return *sandbox;
}

void LoadAndRegister(const char* path) {
  // Loaded for good: libFuzzer keeps counting in a library's code after the first load,
  // so the runtime must never unmap it when its objects are gone.
  if (!dlopen(path, RTLD_NOW | RTLD_NODELETE)) std::abort();
  if (FAILED(Sandbox().RegisterLibrary(path))) std::abort();
}

}  // namespace

void RegisterLibrariesOnce() {
  static bool done = false;
  if (done) return;
  // The flag is a plain bool without a lock, so first use must come from one thread.
  done = true;
  Sandbox();
  CoInitialize(nullptr);
  for (const char* path : {ZERROR_PATH, ZCOMMON_PATH}) LoadAndRegister(path);
}

void RegisterLibraryOnce(const char* path) {
  RegisterLibrariesOnce();
  static std::set<std::string> registered;
  // Insertion succeeds only for a path not yet in the set, so later calls cost a lookup. Paths are
  // compared as text, and the base libraries are not in this set.
  if (registered.insert(path).second) LoadAndRegister(path);
}

// The same name gives the same path each time, so a later call overwrites the earlier content.
std::string WriteRunFile(const std::string& name, const uint8_t* data, size_t size) {
  static const std::string folder = [] {
    std::string made = Sandbox().folder() + "/files";
    std::filesystem::create_directories(made);
    return made;
  }();
  const std::string path = folder + "/" + name;
  WriteFile(path, data, size);
  return path;
}

void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out) std::abort();
}

std::string MakeRunFolder(const std::string& name) {
  // Removed when the process exits, as a fuzzing run ends.
  static std::vector<std::string>* made = [] {
    auto* folders = new std::vector<std::string>;
    std::atexit([] {
      std::error_code ignored;
      // The list is on the heap and never deleted, so it still exists when this exit handler runs.
      for (const std::string& folder : *made) std::filesystem::remove_all(folder, ignored);
    });
    return folders;
  }();
  const std::string parent = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : Sandbox().folder();
  std::string pattern = parent + "/zelvo-fuzz-" + name + "-XXXXXX";
  // mkdtemp replaces the six X characters in place, so pattern then holds the real path. Repeated
  // calls with one name give separate folders.
  if (!mkdtemp(pattern.data())) std::abort();
  made->push_back(pattern);
  return pattern;
}

int ParseIntoNewObject(const CLSID& clsid, const uint8_t* data, size_t size) {
  RegisterLibrariesOnce();
  ComPtr<IUnknown> object;
  if (FAILED(CoCreateInstance(clsid, object.Out()))) std::abort();
  ParseInto(object.Get(), data, size);
  return 0;
}

// The object must offer ISAXContentHandler, or the run aborts; the error handler and IZXMLWriter
// are optional. A failed parse does not stop the save, so partly filled objects are written too.
void ParseInto(IUnknown* object, const uint8_t* data, size_t size) {
  ComPtr<ISAXXMLReader> reader;
  if (FAILED(CreateSaxReader(reader.Out()))) std::abort();
  ComPtr<ISAXContentHandler> content;
  if (FAILED(object->QueryInterface(content.Out()))) std::abort();
  reader->putContentHandler(content.Get());
  ComPtr<ISAXErrorHandler> errors;
  if (SUCCEEDED(object->QueryInterface(errors.Out()))) reader->putErrorHandler(errors.Get());

  Variant input = ByteArray(data, size);
  (void)reader->parse(input);

  ComPtr<IZXMLWriter> source;
  if (FAILED(object->QueryInterface(source.Out()))) return;
  ComPtr<IMXWriter> writer;
  if (FAILED(CreateMXWriter(writer.Out()))) std::abort();
  ComPtr<ISAXContentHandler> handler;
  writer.As(&handler);
  handler->startDocument();
  (void)source->Save(handler.Get());
  handler->endDocument();
  // Error info belongs to the thread and would otherwise carry over into the next input.
  SetErrorInfo(0, nullptr);
}

// Empty input gives an array of zero elements; a failed allocation gives an empty variant instead.
Variant ByteArray(const uint8_t* data, size_t size) {
  Variant bytes;
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(size));
  if (!array) return bytes;
  void* target = nullptr;
  if (SUCCEEDED(SafeArrayAccessData(array, &target))) {
    if (size > 0) std::memcpy(target, data, size);
    SafeArrayUnaccessData(array);
  }
  bytes.vt = VT_ARRAY | VT_UI1;
  bytes.parray = array;
  return bytes;
}

// An odd first byte is a selector and is dropped, the rest being UTF-16LE; an even one is itself
// part of UTF-8 text. Bytes 01 41 00 42 give "A", since the unpaired 42 is left out, while 62 63
// give "bc".
std::u16string TextOf(const uint8_t* data, size_t size) {
  if (size > 0 && data[0] % 2 == 1) {
    std::u16string text;
    for (size_t i = 1; i + 1 < size; i += 2) text += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    return text;
  }
  return Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data), size));
}

}  // namespace zelvo::fuzz
