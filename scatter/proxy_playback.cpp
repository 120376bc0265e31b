/*
 * Offsets each sample by its share of the proxy's frames, adds the scaled scene time, then wraps
 * or folds the sum.
 */
#include "scatter/proxy_playback.h"

#include <cmath>

float SampleProxyFrame(const ProxyPlayback& playback, TimeValue frameTime, int ticksPerFrame, int frameCount,
                       int sample, int sampleCount) {
  const double last = frameCount - 1;
  double f0 = static_cast<double>(frameTime) / ticksPerFrame * playback.speed;
  if (!playback.fractionalFrames) f0 = std::trunc(f0);
  const double offset = std::trunc(static_cast<double>(sample) / sampleCount * last);
  double f;
  if (playback.loopMode == 0) {
    f = offset + f0;
    if (f < 0) f = 0;
    f = f - std::trunc(f / last) * last;
  } else {
    // Doubling spreads the samples over both directions: with last 10, offset 6 and f0 0 give 12,
    // folded to 8.
    f = 2 * offset + f0;
    if (f < 0) f = 0;
    f = f - std::trunc(f / last * 0.5) * last * 2;
    if (f > last) f = 2 * last - f;
  }
  return static_cast<float>(f);
}
