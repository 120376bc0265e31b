// ProgressLine: one line on stderr that a long command rewrites as it goes — what
// is done, a rate, the time left — while stderr is a terminal, and nothing at all
// otherwise (logs, pipes and farm tasks stay clean). Callable from any thread.
#pragma once

#include <chrono>
#include <mutex>
#include <string>

class ProgressLine {
 public:
  ProgressLine();  // shown when stderr is a terminal
  explicit ProgressLine(bool shown);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  bool shown() const { return shown_; }
  double secondsSinceStart() const;
  // Shows what is done (fraction of the whole, 0 to 1) with the time left that the
  // rate so far gives; redrawn at most ten times a second, and always at 1.
  void update(double fraction, const std::string& done);
  // Takes the line off the terminal so that other output starts on a clean line;
  // the next update draws it again.
  void clear();
  // Ends the line, when one was drawn.
  void finish();

 private:
  using Clock = std::chrono::steady_clock;
  bool shown_;
  bool drawn_ = false;
  Clock::time_point start_ = Clock::now();
  Clock::time_point lastDraw_{};
  std::mutex lock_;
};

// "1:05" for 65 seconds, "2:03:00" past an hour.
std::string ClockText(double seconds);
