// The animation playback of proxies: which proxy frame each sample shows.
#include "scatter/proxy_playback.h"

#include <gtest/gtest.h>

namespace {

TEST(SampleProxyFrameTest, LoopAndPingPongPlayTheSamplesOutOfStep) {
  struct Case {
    const char* name;
    int loopMode;
    float speed;
    BOOL fractional;
    TimeValue time;
    int frames, sample, samples;
    float expected;
  };
  // Ticks per frame; the times below are whole frames multiplied by it.
  const int tpf = 160;
  // With 5 frames the loop has period 4, so frame 4 shows 0 again, and ping pong has period 8, so
  // frame 5 shows 8 - 5 = 3. The clamp comes after the sample's offset is added: frame -1 with
  // offset 2 gives 1, not 2.
  const Case kCases[] = {
      {"loop, frame 2", 0, 1.f, FALSE, 2 * tpf, 5, 0, 1, 2.f},
      {"loop wraps with period n - 1", 0, 1.f, FALSE, 4 * tpf, 5, 0, 1, 0.f},
      {"loop, second of two samples starts half way", 0, 1.f, FALSE, 0, 5, 1, 2, 2.f},
      {"ping pong runs back down", 1, 1.f, FALSE, 5 * tpf, 5, 0, 1, 3.f},
      {"ping pong period 2(n - 1)", 1, 1.f, FALSE, 8 * tpf, 5, 0, 1, 0.f},
      {"ping pong doubles the offset", 1, 0.f, FALSE, 0, 5, 1, 2, 4.f},
      {"speed 0 stays on the offset", 0, 0.f, FALSE, 77 * tpf, 9, 2, 4, 4.f},
      {"negative time clamps to 0", 0, 1.f, FALSE, -3 * tpf, 5, 0, 1, 0.f},
      {"negative time made up by the offset", 0, 1.f, FALSE, -1 * tpf, 5, 1, 2, 1.f},
      {"half speed without fractions truncates", 0, 0.5f, FALSE, 1 * tpf, 5, 0, 1, 0.f},
      {"half speed with fractions", 0, 0.5f, TRUE, 1 * tpf, 5, 0, 1, 0.5f},
      {"more samples than frames share offsets", 0, 0.f, FALSE, 0, 3, 1, 5, 0.f},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The comparison yields a real bool, since braces do not allow narrowing a BOOL variable.
    const ProxyPlayback playback{c.speed, c.loopMode, c.fractional != FALSE};
    EXPECT_FLOAT_EQ(SampleProxyFrame(playback, c.time, tpf, c.frames, c.sample, c.samples), c.expected);
  }
}

}  // namespace
