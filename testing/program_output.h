// A program run by the tests as a process of its own, for what its standard output and exit
// status say.
#pragma once

#include <sys/wait.h>

#include <cstdio>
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

}  // namespace zelvo::testing
