// A program run by the tests as a process of its own, for what its standard output and exit
// status say.
#pragma once

#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace zelvo::testing {

/// Runs command through the shell and appends its standard output to *output. Returns its exit
/// status; -1 when it could not be started or did not exit by itself (a signal).
inline int RunForOutput(const std::string& command, std::string* output) {
  FILE* program = popen(command.c_str(), "r");
  if (!program) return -1;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, program)) *output += buffer;
  const int status = pclose(program);
  return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/// What a program said when a library it loads on first use could not be loaded.
struct UnloadableLibraryRun {
  int status = -1;       // as RunForOutput returns it
  std::string said;      // standard output and standard error
  int folder_named = 0;  // how many times said names the folder the unloadable file lay in
};

/// Runs command with an empty file named soname, in a fresh folder under parent, first on the
/// library search path: a library the loader finds but cannot load. The folder goes afterwards.
inline UnloadableLibraryRun RunWithUnloadableLibrary(const std::string& soname, const std::string& command,
                                                     const std::string& parent) {
  UnloadableLibraryRun run;
  std::string folder = parent + "/unloadable-XXXXXX";
  if (!mkdtemp(folder.data())) return run;
  std::ofstream(folder + "/" + soname).flush();
  run.status = RunForOutput("LD_LIBRARY_PATH=" + folder + " " + command + " 2>&1", &run.said);
  for (size_t at = run.said.find(folder + "/"); at != std::string::npos;
       at = run.said.find(folder + "/", at + 1))
    ++run.folder_named;
  std::filesystem::remove_all(folder);
  return run;
}

}  // namespace zelvo::testing
