// zrc: compiles a resource source into a resource file.
//
//   zrc SOURCE OUTPUT
//
// The source format is described in platform/ui/resources.h. On a mistake zrc prints
// "SOURCE:line N: what" and leaves OUTPUT as it was (the file is written beside it first).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ui/resources.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: zrc SOURCE OUTPUT\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream source;
  source << in.rdbuf();
  if (!in) {
    std::fprintf(stderr, "zrc: cannot read %s\n", argv[1]);
    return 1;
  }
  std::vector<BYTE> file;
  std::string error;
  if (!CompileResourceSource(source.str(), &file, &error)) {
    std::fprintf(stderr, "%s:%s\n", argv[1], error.c_str());
    return 1;
  }
  std::string temp = std::string(argv[2]) + ".tmp";
  std::ofstream out(temp, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  out.close();
  std::error_code failed;
  if (!out || (std::filesystem::rename(temp, argv[2], failed), failed)) {
    std::fprintf(stderr, "zrc: cannot write %s\n", argv[2]);
    std::filesystem::remove(temp, failed);
    return 1;
  }
  return 0;
}
