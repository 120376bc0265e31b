// Running another program (the scheduler's commands) with its words as they are —
// no shell sees them — in a given folder, its output captured, and a bound on how
// long it may take.
#pragma once

#include <string>
#include <vector>

struct ProgramResult {
  bool started = false;   // false: the program was not found or could not start
  bool timedOut = false;  // ended by us after the time bound
  int status = -1;        // exit status, when it exited
  std::string out, err;
};

// words[0] is looked up on PATH. An empty folder keeps ours.
ProgramResult RunProgram(const std::vector<std::string>& words, const std::string& folder = "",
                         int timeoutSeconds = 60);
