/*
 * Checks the text of frame options and turns a range into numbers. The problem functions return a
 * message, or an empty string for success, which is also what a CLI validator must return; so the
 * validators and ParseFrameRange share the same rules. Numbers stay 64 bits wide until the range
 * check has passed and are narrowed to int only then.
 */
#include "app/frame_options.h"

#include <charconv>
#include <climits>

#include "app/commands.h"
#include "host/interface.h"

namespace {

std::string AllowedFrames() {
  return "allowed are " + std::to_string(FirstAllowedFrame()) + " to " + std::to_string(LastAllowedFrame()) +
         " (the frames whose time in ticks fits)";
}

// A whole number with an optional sign; anything past 64 bits is not one.
bool ParseWhole(const std::string& text, long long& r_value) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  // from_chars reads a minus sign but refuses a plus, so the plus is stepped over here.
  if (begin != end && *begin == '+') ++begin;
  const auto [ptr, ec] = std::from_chars(begin, end, r_value);
  // ptr must reach the end, or "12abc" would count as 12.
  return begin != end && ec == std::errc() && ptr == end;
}

// Why `text` is not an allowed frame, or "" when it is one.
std::string FrameProblem(const std::string& text, long long& r_frame) {
  if (!ParseWhole(text, r_frame)) return "\"" + text + "\" is not a whole number";
  if (r_frame < FirstAllowedFrame() || r_frame > LastAllowedFrame()) {
    return "frame " + text + " is out of range: " + AllowedFrames();
  }
  return "";
}

// Why `text` is not an allowed range, or "" when it is one.
std::string RangeProblem(const std::string& text, FrameRange& r_range) {
  // "-5--1" splits at index 2 into -5 and -1. A lone "-5" has no dash after its sign and is
  // refused, as is empty text.
  const size_t dash = text.find('-', 1);  // past a sign of the first frame
  if (dash == std::string::npos) return "\"" + text + "\" is not of the form A-B";
  long long first = 0, last = 0;
  std::string problem = FrameProblem(text.substr(0, dash), first);
  if (problem.empty()) problem = FrameProblem(text.substr(dash + 1), last);
  if (!problem.empty()) return problem;
  if (last < first) return "the last frame " + std::to_string(last) + " is before the first";
  // Both ends count: 0-99999 holds 100000 frames and passes, 0-100000 is one too many. Both frames
  // already lie within int, so the difference cannot overflow.
  if (last - first + 1 > kMaxFramesAtOnce) {
    return text + " holds " + std::to_string(last - first + 1) + " frames; allowed are at most " +
           std::to_string(kMaxFramesAtOnce) + " at once";
  }
  r_range = {static_cast<int>(first), static_cast<int>(last)};
  return "";
}

}  // namespace

// Integer division rounds toward zero, so both limits stay inside the int range when multiplied
// back. If a frame had 4800 ticks, the limits would be -447392 and 447392.
int FirstAllowedFrame() { return INT_MIN / GetTicksPerFrame(); }
int LastAllowedFrame() { return INT_MAX / GetTicksPerFrame(); }

CLI::Validator SceneFrameCheck() {
  return CLI::Validator(
      [](std::string& text) {
        long long frame = 0;
        return FrameProblem(text, frame);
      },
      "FRAME");
}

CLI::Validator FrameRangeCheck() {
  return CLI::Validator(
      [](std::string& text) {
        FrameRange range;
        return RangeProblem(text, range);
      },
      "A-B");
}

// Runs the full check again, so text that skipped the validator throws InputError instead of
// giving a bad range.
FrameRange ParseFrameRange(const std::string& text) {
  FrameRange range;
  const std::string problem = RangeProblem(text, range);
  if (!problem.empty()) throw InputError{"--frames: " + problem};
  return range;
}
