// RandGenerator: the host's seeded random generator, a PCG32 stream. Equal seeds
// give equal sequences on every machine and thread; each generator is independent.
#pragma once

#include <cstdint>

class RandGenerator {
 public:
  RandGenerator() { srand(0); }
  explicit RandGenerator(int seed) { srand(seed); }

  static constexpr uint64_t kMultiplier = 6364136223846793005ull;
  static constexpr uint64_t kIncrement = (0xDA3E39CB94B95BDBull << 1) | 1u;

  // Restarts the sequence for seed; only the low 32 bits of the seed count.
  void srand(int seed) {
    state_ = 0;
    inc_ = kIncrement;
    rand();
    state_ += static_cast<uint64_t>(static_cast<uint32_t>(seed));
    rand();
  }

  // The next 32-bit output.
  uint32_t rand() {
    const uint64_t old = state_;
    state_ = old * kMultiplier + inc_;
    const auto xorshifted = static_cast<uint32_t>(((old >> 18) ^ old) >> 27);
    const auto rot = static_cast<uint32_t>(old >> 59);
    return (xorshifted >> rot) | (xorshifted << ((32 - rot) & 31));
  }

  // The next value in [0, 1 - 2^-24]: never 1.0; 0.0 is possible.
  float Rand01() { return static_cast<float>(rand() >> 8) * (1.0f / 16777216.0f); }

  bool operator==(const RandGenerator&) const = default;

 private:
  friend class RandJump;
  uint64_t state_ = 0;
  uint64_t inc_ = 0;
};

// Not the host's: a fixed number of draws of a generator skipped at once. Each step
// of the generator is an affine map of its state, so any number of them is one
// multiply and add, found in logarithmic time; skipping gives the state that making
// the draws would.
class RandJump {
 public:
  explicit RandJump(uint64_t steps) {
    uint64_t stepMult = RandGenerator::kMultiplier, stepPlus = RandGenerator::kIncrement;
    for (; steps > 0; steps >>= 1) {
      if (steps & 1) {
        mult_ *= stepMult;
        plus_ = plus_ * stepMult + stepPlus;
      }
      stepPlus = (stepMult + 1) * stepPlus;
      stepMult *= stepMult;
    }
  }
  // For generators seeded by srand, whose increment is the host's.
  void Apply(RandGenerator& g) const { g.state_ = g.state_ * mult_ + plus_; }

 private:
  uint64_t mult_ = 1, plus_ = 0;
};
