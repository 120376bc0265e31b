/*
 * Keeps a single terminal line up to date by returning to its start, writing the new text and
 * clearing what is left of the old one. Drawing, clearing and finishing take the same lock, and
 * drawn_ tells them whether there is a line to erase or end. finish also runs from the destructor,
 * so a command left by an exception still ends its line.
 */
#include "app/progress_line.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

ProgressLine::ProgressLine() : ProgressLine(isatty(STDERR_FILENO) == 1) {}

ProgressLine::ProgressLine(bool shown) : shown_(shown) {}

ProgressLine::~ProgressLine() { finish(); }

double ProgressLine::secondsSinceStart() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }

void ProgressLine::update(double fraction, const std::string& done) {
  if (!shown_) return;
  std::lock_guard<std::mutex> hold(lock_);
  const Clock::time_point now = Clock::now();
  fraction = std::clamp(fraction, 0.0, 1.0);
  // After clear(), drawn_ is false, so the next update draws at once instead of waiting out the
  // 100 ms.
  if (fraction < 1.0 && drawn_ && now - lastDraw_ < std::chrono::milliseconds(100)) return;
  lastDraw_ = now;
  drawn_ = true;
  const double elapsed = std::chrono::duration<double>(now - start_).count();
  std::string left = "--:-- left";
  if (fraction >= 1.0) {
    left = ClockText(elapsed) + " in all";
  } else if (fraction > 0.0) {
    // Assumes the rate so far holds: 30 s spent on a quarter gives 30 * 0.75 / 0.25 = 90, shown as
    // "1:30 left".
    left = ClockText(elapsed * (1.0 - fraction) / fraction) + " left";
  }
  // Back to the start of the line, the text, and the rest of the old line cleared.
  std::fprintf(stderr, "\r%s  %3d%%  %s\033[K", done.c_str(), static_cast<int>(std::floor(100 * fraction)),
               left.c_str());
  std::fflush(stderr);
}

void ProgressLine::clear() {
  std::lock_guard<std::mutex> hold(lock_);
  if (!drawn_) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  drawn_ = false;
}

void ProgressLine::finish() {
  std::lock_guard<std::mutex> hold(lock_);
  if (!drawn_) return;
  std::fputc('\n', stderr);
  drawn_ = false;
  shown_ = false;
}

std::string ClockText(double seconds) {
  // Rounded before it is split, so 59.6 s gives "1:00" and never "0:60".
  const long total = std::lround(std::max(seconds, 0.0));
  char text[32];
  if (total >= 3600) {
    std::snprintf(text, sizeof(text), "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  } else {
    std::snprintf(text, sizeof(text), "%ld:%02ld", total / 60, total % 60);
  }
  return text;
}
