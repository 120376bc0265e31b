// RandGenerator: the host's seeded random generator, a PCG32 stream. Equal seeds
// give equal sequences on every machine and thread; each generator is independent.
#pragma once

#include <cstdint>

class RandGenerator {
 public:
  RandGenerator() { srand(0); }
  explicit RandGenerator(int seed) { srand(seed); }

  // Restarts the sequence for seed; only the low 32 bits of the seed count.
  void srand(int seed) {
    state_ = 0;
    inc_ = (0xDA3E39CB94B95BDBull << 1) | 1u;
    rand();
    state_ += static_cast<uint64_t>(static_cast<uint32_t>(seed));
    rand();
  }

  // The next 32-bit output.
  uint32_t rand() {
    const uint64_t old = state_;
    state_ = old * 6364136223846793005ull + inc_;
    const auto xorshifted = static_cast<uint32_t>(((old >> 18) ^ old) >> 27);
    const auto rot = static_cast<uint32_t>(old >> 59);
    return (xorshifted >> rot) | (xorshifted << ((32 - rot) & 31));
  }

  // The next value in [0, 1 - 2^-24]: never 1.0; 0.0 is possible.
  float Rand01() { return static_cast<float>(rand() >> 8) * (1.0f / 16777216.0f); }

 private:
  uint64_t state_ = 0;
  uint64_t inc_ = 0;
};
