// zmc: compiles a message source into a message file.
//
//   zmc SOURCE OUTPUT
//
// The source format and the file format are described in platform/sys/message_file.h. On a
// mistake zmc prints "SOURCE:line N: what" and leaves OUTPUT as it was.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/sys/message_file.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: zmc SOURCE OUTPUT\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return Usage();
  const std::string source_path = argv[1];
  const std::string output_path = argv[2];

  std::ifstream in(source_path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "zmc: cannot read %s\n", source_path.c_str());
    return 1;
  }
  std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  std::vector<BYTE> file;
  std::string error;
  if (!CompileMessageSource(source, &file, &error)) {
    std::fprintf(stderr, "%s:%s\n", source_path.c_str(), error.c_str());
    return 1;
  }

  // Written beside the output and renamed over it, so that a failed run leaves no half file.
  const std::string temp_path = output_path + ".tmp";
  {
    std::ofstream out(temp_path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    if (!out.flush()) {
      std::fprintf(stderr, "zmc: cannot write %s\n", temp_path.c_str());
      std::remove(temp_path.c_str());
      return 1;
    }
  }
  if (std::rename(temp_path.c_str(), output_path.c_str()) != 0) {
    std::fprintf(stderr, "zmc: cannot write %s\n", output_path.c_str());
    std::remove(temp_path.c_str());
    return 1;
  }
  return 0;
}
