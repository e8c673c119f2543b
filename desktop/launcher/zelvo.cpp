// zelvo: the program's launcher. It splits the process first, while it holds only the C and C++
// runtimes and the system layer it splits with (libzelvo_sys.so, with ICU, SQLite and nettle):
// the process the user started waits there for the program and for what the program starts (the
// HTML engine's helpers), and the program goes on in the child. Only then is the program itself
// (libzelvo_program.so, beside this file) loaded, with Qt and the rest, so that the split copies
// no page tables of theirs and the program does not copy on write every page it touches that was
// loaded before the split.
#include <dlfcn.h>

#include <cstdio>

#include "platform/sys/process.h"

namespace {

constexpr char kProgramFile[] = "libzelvo_program.so";
constexpr char kEntryName[] = "ZelvoProgramMain";

}  // namespace

int main(int argc, char** argv) {
  // The process the user started returns once the program and everything it left running in
  // its session have ended, so that nothing the program started is left running.
  WaitForHelpersAtExit("zelvo", 10000);
  // Found as the libraries this file links are found (its run path first), and its symbols
  // are there for the components it loads, as a linked library's are.
  void* program = dlopen(kProgramFile, RTLD_LAZY | RTLD_GLOBAL);
  using Entry = int (*)(int, char**);
  auto entry = program ? reinterpret_cast<Entry>(dlsym(program, kEntryName)) : nullptr;
  if (!entry) {
    const char* error = dlerror();
    std::fprintf(stderr, "zelvo: the program cannot be loaded: %s\n", error ? error : kProgramFile);
    return 127;
  }
  return entry(argc, argv);
}
