// Runs the program (or any shell command) from a test.
#pragma once

#include <string>

// Runs a shell command and returns its exit status and standard output.
struct CommandOutput {
  int status = -1;
  std::string out;
};
CommandOutput RunCommand(const std::string& command);

// Runs a program with its arguments, its standard error kept in errFile; the exit
// status and both outputs.
struct ProgramOutput {
  int status = -1;
  std::string out, err;
};
ProgramOutput RunProgram(const std::string& program, const std::string& args, const std::string& errFile);
