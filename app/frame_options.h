// Scene frames on the command line (--frame N, --frames A-B). A frame is allowed
// when its time in ticks (N × ticks per frame) fits the host's time value, and a
// range holds at most kMaxFramesAtOnce frames. Both are checked while the command
// line is parsed, so a bad frame is a usage error before any file is read; the
// checks work on 64-bit numbers and cannot overflow whatever the text says.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

constexpr long long kMaxFramesAtOnce = 100000;

// The frames of a range, both ends included: first <= last, both allowed.
struct FrameRange {
  int first = 0, last = 0;
};

// The lowest and highest frame whose time in ticks fits.
int FirstAllowedFrame();
int LastAllowedFrame();

// The check of --frame's text: a whole number whose time fits.
CLI::Validator SceneFrameCheck();
// The check of --frames' text: "A-B" with A <= B, both allowed, at most kMaxFramesAtOnce frames.
CLI::Validator FrameRangeCheck();
// The range of a --frames text that FrameRangeCheck accepted.
FrameRange ParseFrameRange(const std::string& text);
