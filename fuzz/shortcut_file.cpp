// Shortcut files read by the knowledge base object (ZIO): the first byte chooses the file's
// extension (".zkb" and ".xml" are XML shortcuts, ".url" an internet shortcut's INI text), the
// rest is the file. What was read is then written to a ".zkb" file and read back, so that the
// values taken from the file are also used.
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "interfaces/zio/zio.h"
#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"
#include "platform/com/com_runtime.h"
#include "platform/com/stream.h"
#include "platform/sys/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  zelvo::fuzz::RegisterLibraryOnce(ZIO_PATH);
  static const char* const kExtensions[] = {".zkb", ".xml", ".url"};
  const std::u16string path = Utf8ToUtf16(
      zelvo::fuzz::WriteRunFile(std::string("atajo") + kExtensions[data[0] % 3], data + 1, size - 1));
  const std::u16string saved = Utf8ToUtf16(zelvo::fuzz::WriteRunFile("guardado.zkb", nullptr, 0));

  ComPtr<IPersistFile> file;
  if (FAILED(CoCreateInstance(CLSID_ZKnowledgeBase, file.Out()))) std::abort();
  if (file->Load(path.c_str(), 0) == S_OK) {
    ComPtr<IZKnowledgeBase> base;
    if (FAILED(file.As(&base))) std::abort();
    Bstr server, method, user;
    LONG timeout = 0;
    (void)base->get_Server(server.Out());
    (void)base->get_Method(method.Out());
    (void)base->get_Timeout(&timeout);
    (void)base->get_Username(nullptr, user.Out());
    if (file->Save(saved.c_str(), FALSE) == S_OK) (void)file->Load(saved.c_str(), 0);
  }
  SetErrorInfo(0, nullptr);
  return 0;
}
