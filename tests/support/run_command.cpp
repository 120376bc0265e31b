/*
 * Runs a shell command through popen, drains its output until the pipe ends and only then collects
 * the exit status. RunProgram adds a redirection of standard error to a file, read once the
 * command has ended.
 */
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "support/run_command.h"

CommandOutput RunCommand(const std::string& command) {
  CommandOutput result;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) result.out.append(buffer, n);
  const int status = pclose(pipe);
  // A shell ended by a signal has no exit status and gives -1.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

ProgramOutput RunProgram(const std::string& program, const std::string& args, const std::string& errFile) {
  const CommandOutput r = RunCommand(program + " " + args + " 2>" + errFile);
  std::ifstream in(errFile);
  return {r.status, r.out, std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>())};
}
