// A closed range of host times.
#pragma once

#include <algorithm>

#include "host/max_types.h"

// Both ends belong to the range. Empty is one fixed value, both ends at TIME_NegInfinity, so the
// defaulted comparison finds any two empty ranges equal.
class Interval {
 public:
  constexpr Interval() : start_(TIME_NegInfinity), end_(TIME_NegInfinity) {}  // empty
  constexpr Interval(TimeValue s, TimeValue e) : start_(s), end_(e) {}

  constexpr TimeValue Start() const { return start_; }
  constexpr TimeValue End() const { return end_; }
  void Set(TimeValue s, TimeValue e) {
    start_ = s;
    end_ = e;
  }
  void SetInfinite() {
    start_ = TIME_NegInfinity;
    end_ = TIME_PosInfinity;
  }
  void SetEmpty() { start_ = end_ = TIME_NegInfinity; }
  void SetInstant(TimeValue t) { start_ = end_ = t; }
  constexpr bool Empty() const { return start_ == TIME_NegInfinity && end_ == TIME_NegInfinity; }
  // Without the Empty test, TIME_NegInfinity itself would count as inside an empty range.
  constexpr bool InInterval(TimeValue t) const { return !Empty() && t >= start_ && t <= end_; }
  // Intersection.
  Interval& operator&=(const Interval& other) {
    // Ranges that share just an end still meet: 0 to 10 with 10 to 20 leaves the instant 10, while
    // 0 to 10 with 11 to 20 leaves nothing.
    if (Empty() || other.Empty() || other.start_ > end_ || other.end_ < start_) {
      SetEmpty();
      return *this;
    }
    start_ = std::max(start_, other.start_);
    end_ = std::min(end_, other.end_);
    return *this;
  }
  constexpr bool operator==(const Interval&) const = default;

 private:
  TimeValue start_, end_;
};

inline constexpr Interval FOREVER(TIME_NegInfinity, TIME_PosInfinity);
inline constexpr Interval NEVER;
