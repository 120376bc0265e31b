// What the Pelagon module shows the host and the programs that load it, without its
// classes: the class identities stored in scenes, the limit of a proxy path, and
// the interfaces its objects answer by id. The scatter object and the texture
// publish their parameters (host/published_params.h); the scatter object and its
// render instance answer the placement queries below. Header only: a program
// includes it and links nothing of the plug-in.
#pragma once

#include "host/matrix3.h"
#include "host/max_types.h"

namespace VUtils {
class GenericPrimitive;
}

constexpr Class_ID kPelagonClassId(0x21df2dc5, 0x53910fe8);
constexpr Class_ID kPelagonTexClassId(0x57D9602A, 0x7270781F);
// The proxy path with its terminator: a path may have up to kProxyFileSize - 1 characters.
constexpr int kProxyFileSize = 1024;

// The scatter object's viewport placement, answered by the object through
// GetInterface(kPelagonPlacementInterfaceId). Evaluating the object (its validity
// query) runs the placement when one is due.
constexpr ULONG kPelagonPlacementInterfaceId = 0x53910FE9;

class IPelagonPlacement {
 public:
  // Whether a viewport placement has completed since the object was made or loaded.
  virtual bool Placed() = 0;
  // The instances of the last viewport placement, first placed first: each one's
  // transform from proxy space to world space. Returns how many there are and
  // writes them only when `capacity` holds them all, so (nullptr, 0) counts them.
  virtual int GetInstances(Matrix3* r_tms, int capacity) = 0;

 protected:
  ~IPelagonPlacement() = default;
};

// The render-time generation of the current frame, answered by the render instance
// that the object's render face made, through RenderInstance::GetInterface(
// kPelagonRenderPlacementInterfaceId). Valid from buildFrameGeometry to frameEnd.
constexpr ULONG kPelagonRenderPlacementInterfaceId = 0x53910FEA;

class IPelagonRenderPlacement {
 public:
  // Whether every sample's proxy mesh opened this frame; when not, the frame is empty.
  virtual bool ProxiesReady() = 0;
  // The animation samples of the frame, one proxy mesh each.
  virtual int SampleCount() = 0;
  // The proxy frame that sample i was set to (what its proxy mesh's selectFrame was
  // given; 0 for a proxy of one frame).
  virtual float SampleFrame(int i) = 0;
  // The sample whose proxy mesh a registered primitive shows; -1 for a primitive
  // over none of the frame's proxy meshes.
  virtual int PrimitiveSample(const VUtils::GenericPrimitive* primitive) = 0;

 protected:
  ~IPelagonRenderPlacement() = default;
};
