// Runs zcli as a user does, for the shell's benchmarks: ZCLI_PATH is the program, built with
// the benchmark.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

extern char** environ;

/// program with argv, the script (when given) on its standard input and its output written to
/// output (thrown away when empty); its exit status, or -1 when it could not be started or did
/// not end by itself. *usage, when given, gets what the program used (its peak resident set
/// among it).
inline int RunMeasured(const char* program, char* const argv[], const std::string& script, const std::string& output,
                       rusage* usage = nullptr) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!script.empty()) posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, script.c_str(), O_RDONLY, 0);
  const char* sink = output.empty() ? "/dev/null" : output.c_str();
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, sink, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  rusage used{};
  wait4(pid, &status, 0, &used);
  if (usage) *usage = used;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/// zcli with the script on its standard input and its output thrown away (or written to
/// output); its exit status, or -1 when it could not be started or did not end by itself.
inline int RunZcli(const std::string& script, const std::string& output = {}, rusage* usage = nullptr) {
  char* argv[] = {const_cast<char*>(ZCLI_PATH), nullptr};
  return RunMeasured(ZCLI_PATH, argv, script, output, usage);
}
