// Runs the program (or any shell command) from a test.
#pragma once

#include <string>

// Runs a shell command and returns its exit status and standard output.
struct CommandOutput {
  int status = -1;
  std::string out;
};
CommandOutput RunCommand(const std::string& command);
