// VRayCore: the stand-in renderer. It keeps the camera, the build context and the
// geometry store of the frame being rendered, runs the frame loop over the scene's
// render instances (renderBegin; per frame every frameBegin before any
// buildFrameGeometry, then tracing, then frameEnd; renderEnd) and traces images on
// many threads. A pixel's samples depend only on the pixel, the frame and the
// settings, so an image rendered in parts joins exactly.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <embree3/rtcore.h>

#include "host/inode.h"
#include "renderer/geometry_store.h"
#include "renderer/image.h"
#include "renderer/lighting.h"
#include "renderer/vutils_math.h"

namespace VUtils {

class VRenderInstance;
class VRayContext;
struct PreparedShadows;
struct ShadowRays;

struct CameraSettings {
  Vector position{0.f, -10.f, 5.f};
  Vector target{0.f, 0.f, 0.f};
  Vector up{0.f, 0.f, 1.f};
  float fovDeg = 45.f;  // horizontal
};

// Pixels x0 <= x < x1, y0 <= y < y1; an empty region means the whole image.
struct RenderRegion {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool whole() const { return x1 <= x0 || y1 <= y0; }
};

struct RenderSettings {
  int width = 640;
  int height = 360;
  int spp = 4;
  int threads = 0;  // 0: DefaultThreadCount()
  RenderRegion region;
};

struct RenderStats {
  uint64_t renderInstances = 0;  // render instances of the scene's nodes
  uint64_t instances = 0;        // primitives that render objects registered, summed over frames
  uint64_t primitives = 0;       // every registered primitive, summed over frames
  uint64_t voxelsLoaded = 0;
  uint64_t bytesLoaded = 0;
  uint64_t bytesFreed = 0;
  uint64_t raysTraced = 0;
  // Left out for coordinates beyond what the renderer can trace (renderer/traceable.h).
  uint64_t untraceableInstances = 0;
  uint64_t untraceableVoxels = 0;
  // Registered but not in the top level: more than its tree can hold, or no memory for it.
  uint64_t primitivesLeftOut = 0;
  double buildSeconds = 0;  // frameBegin and buildFrameGeometry
  double accelSeconds = 0;  // compiling and the top level
  double traceSeconds = 0;
  double raysPerSecond() const { return traceSeconds > 0 ? raysTraced / traceSeconds : 0; }
};

class VRayCore {
 public:
  VRayCore();
  ~VRayCore();
  VRayCore(const VRayCore&) = delete;
  VRayCore& operator=(const VRayCore&) = delete;

  // The camera for images of width x height pixels.
  void setCamera(const CameraSettings& camera, int width, int height);
  // The sun and the sky; the defaults of Lighting until set.
  void setLighting(const Lighting& lighting);
  const Lighting& lighting() const { return lighting_; }
  const Transform& getCamToWorld() const { return camToWorld_; }
  const Transform& getWorldToCam() const { return worldToCam_; }
  BuildContext* getBuildContext() { return &buildContext_; }
  GeometryStore* getGeometryStore() { return store_.get(); }
  TimeValue getFrameTime() const { return frameTime_; }
  int imageWidth() const { return width_; }
  int imageHeight() const { return height_; }
  RTCDevice device() const { return device_; }

  // Renders the nodes at each time and hands every frame's image to onFrame, which
  // answers whether to go on: false ends the run after that frame (the render
  // instances still see renderEnd). Nodes whose object has a render object render
  // through it; plain meshes as they are; other nodes not at all.
  void render(const std::vector<INode*>& nodes, const std::vector<TimeValue>& times, const RenderSettings& settings,
              const std::function<bool(int frameIndex, const Image&)>& onFrame);

  // The steps of one frame, for callers that register primitives themselves.
  void setFrameTime(TimeValue t) { frameTime_ = t; }
  void prepareFrame();
  Image traceImage(const RenderSettings& settings);
  void endFrame();

  // The primary ray through a point of the image plane (pixel units, y down).
  void cameraRay(float px, float py, RayHit& ray) const;
  // Traces the context's ray and shades the nearest hit; the colour is left in rc.result
  // and the hit in rc.ray.
  void shadeRay(VRayContext& rc);
  // Shades the context's ray as traced (its hit, or the sky when it has none).
  void shadeHit(VRayContext& rc);
  // The hit record and the normals turned to face the ray, as shading sees them;
  // false when the ray hit nothing.
  bool prepareHit(VRayContext& rc);
  // Diffuse light arriving at the context's hit from the sun and the sky, shadows
  // and the sky's occlusion included, times the albedo. Its random numbers come from
  // the context's sample seed alone.
  Color illuminate(VRayContext& rc, const Color& albedo);
  // The sky seen in a world direction.
  Color background(const Vector& dir) const;

  const RenderStats& stats() const { return stats_; }
  // Called as the image's tiles of 32 x 32 pixels finish (tiles done, tiles in
  // all), from the tracing threads one at a time.
  void setProgress(std::function<void(int done, int total)> progress) { progress_ = std::move(progress); }

 private:
  RTCDevice device_;
  BuildContext buildContext_;
  std::unique_ptr<GeometryStore> store_;
  Transform camToWorld_, worldToCam_;
  float focal_ = 1.f;  // image-plane distance in pixels
  int width_ = 640, height_ = 360;
  TimeValue frameTime_ = 0;
  Lighting lighting_;
  Vector sunDirection_;  // lighting_.sun.direction of unit length
  RenderStats stats_;
  std::function<void(int, int)> progress_;
  // The identifiers that render objects' instances registered this frame, as runs
  // [first, end): a hit on one is an instance in the image's id channel.
  std::vector<std::pair<int, int>> instanceIdRuns_;
  void noteInstanceIds(int firstId, int endId);
  // The camera samples of the image's pixels x0 <= x < x1, y0 <= y < y1 (at most a
  // packet's worth), as packets of rays; those inside the region are shaded into the
  // image.
  void tracePacket(const RenderRegion& pixels, const RenderRegion& region, int spp, uint64_t frameKey,
                   const Vector& viewAxis, VRayContext& rc, Image& image);
  uint32_t instanceChannelId(const RayHit& ray) const;
  // The shadow rays that illuminate traces from the context's prepared hit, drawing
  // the sky's directions from seed.
  void makeShadowRays(const VRayContext& rc, uint32_t& seed, ShadowRays& r_rays) const;
  // The shadow rays of the points as packets, point after point.
  void traceShadows(PreparedShadows* const* points, int pointCount);
  // Shades a hit that prepareHit made (its record and facing normals in rc).
  void shadePrepared(VRayContext& rc);
};

// Runs body(index, thread) for index 0 .. count-1 on threadCount threads (0:
// DefaultThreadCount()); indices are handed out in order, one at a time.
void ParallelFor(int count, int threadCount, const std::function<void(int index, int thread)>& body);
// The CPUs that the process may run on (its affinity), at least 1.
int DefaultThreadCount();

}  // namespace VUtils
