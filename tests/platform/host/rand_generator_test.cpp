/*
 * Checks the generator's raw and unit-range outputs against fixed values, and that a seed restarts
 * its sequence.
 */
#include <gtest/gtest.h>

#include "host/rand_generator.h"

namespace {

// Worked by hand from the generator's definition (PCG32 with the fixed increment).
TEST(RandGeneratorTest, FirstOutputsMatchTheDefinition) {
  struct Case {
    int seed;
    uint32_t outputs[4];
  };
  const Case kCases[] = {
      {0, {0x0a65ce7du, 0x97a1773eu, 0xc03f123au, 0xf1654d25u}},
      {12345, {0x8630b53au, 0x16ac2a2cu, 0xbade2d7fu, 0xd2f5adf8u}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.seed);
    RandGenerator raw;
    raw.srand(c.seed);
    for (uint32_t expected : c.outputs) EXPECT_EQ(raw.rand(), expected);
    // A second generator with the same seed is needed, because each draw advances the sequence.
    RandGenerator unit;
    unit.srand(c.seed);
    // The top 24 bits are divided by 2^24. A float holds each such integer exactly, so the largest
    // result is 16777215/16777216 and can't round up to 1.
    for (uint32_t expected : c.outputs) EXPECT_EQ(unit.Rand01(), static_cast<float>(expected >> 8) / 16777216.f);
  }
}

TEST(RandGeneratorTest, Rand01StaysBelowOneAndReseedingRestarts) {
  RandGenerator g(7);
  const float first = g.Rand01();
  for (int i = 0; i < 100000; ++i) {
    const float u = g.Rand01();
    ASSERT_GE(u, 0.f);
    ASSERT_LT(u, 1.f);
  }
  g.srand(7);
  EXPECT_EQ(g.Rand01(), first);
}

}  // namespace
