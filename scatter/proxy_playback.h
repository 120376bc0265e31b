// Playback of an animated proxy: the proxy frame that each animation sample shows
// at a scene time. The samples start spread evenly over the proxy's frames and
// play in step, at a speed in proxy frames per scene frame, looping back to the
// start or running back and forth. A pure function of the three playback fields,
// so the render side and tests compute the same frames.
#pragma once

#include "host/max_types.h"

// What playback reads of the scatter object's parameters.
struct ProxyPlayback {
  float speed = 1.f;              // proxy frames per scene frame
  int loopMode = 1;               // 0 loop, 1 ping pong
  bool fractionalFrames = false;  // false: the scene frame's proxy frame is truncated to a whole one
};

// The proxy frame of sample `sample` of `sampleCount` at frameTime (in ticks of
// ticksPerFrame), for a proxy of frameCount frames, more than 1: a loop repeats
// every frameCount - 1 frames, a ping pong every 2 (frameCount - 1); times before
// the start show frame 0.
float SampleProxyFrame(const ProxyPlayback& playback, TimeValue frameTime, int ticksPerFrame, int frameCount,
                       int sample, int sampleCount);
