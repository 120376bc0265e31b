#include "renderer/vray_core.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

#include <oneapi/tbb/task_arena.h>

#include "host/object.h"
#include "renderer/host_convert.h"
#include "renderer/mesh_node_instance.h"
#include "renderer/shading.h"
#include "renderer/trace_context.h"
#include "renderer/vray_context.h"
#include "renderer/vrender_instance.h"
#include "renderer/vrender_object.h"

namespace VUtils {

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A well-mixed 32-bit value of a key: the pixel, sample and frame decide every
// random number of a camera sample, never the thread or tile that traces it.
uint32_t Mix(uint64_t key) {
  key ^= key >> 33;
  key *= 0xFF51AFD7ED558CCDull;
  key ^= key >> 33;
  key *= 0xC4CEB9FE1A85EC53ull;
  key ^= key >> 33;
  return static_cast<uint32_t>(key);
}

float Unit(uint32_t& state) {
  state = Mix(state + 0x9E3779B97F4A7C15ull);
  return (state >> 8) * (1.f / 16777216.f);
}

// A normal turned to the side of the reference normal.
Vector Facing(const Vector& n, const Vector& reference) { return dot(n, reference) < 0.f ? -n : n; }

struct SceneInstance {
  VRenderInstance* instance = nullptr;
  VRenderObject* object = nullptr;  // null for the core's own instances
};

}  // namespace

// One thread per CPU that the process may run on (taskset, cgroup cpusets and
// batch schedulers narrow it), not per CPU of the machine.
int DefaultThreadCount() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof(allowed), &allowed) == 0 && CPU_COUNT(&allowed) > 0) return CPU_COUNT(&allowed);
  return std::max(1u, std::thread::hardware_concurrency());
}

void ParallelFor(int count, int threadCount, const std::function<void(int, int)>& body) {
  const int threads = std::max(1, std::min(threadCount > 0 ? threadCount : DefaultThreadCount(), count));
  std::atomic<int> next{0};
  auto work = [&](int thread) {
    for (int i = next++; i < count; i = next++) body(i, thread);
  };
  std::vector<std::thread> pool;
  for (int t = 1; t < threads; ++t) pool.emplace_back(work, t);
  work(0);
  for (std::thread& t : pool) t.join();
}

VRayCore::VRayCore() : device_(rtcNewDevice(nullptr)), buildContext_(device_) {
  store_ = std::make_unique<GeometryStore>(&buildContext_);
  setCamera(CameraSettings(), width_, height_);
  setLighting(Lighting());
}

void VRayCore::setLighting(const Lighting& lighting) {
  lighting_ = lighting;
  lighting_.sky.samples = std::clamp(lighting_.sky.samples, 1, 64);
  sunDirection_ = normalize(lighting_.sun.direction);
  if (sunDirection_.length() == 0.f) lighting_.sun.intensity = 0.f;
}

VRayCore::~VRayCore() {
  store_.reset();
  rtcReleaseDevice(device_);
}

void VRayCore::setCamera(const CameraSettings& camera, int width, int height) {
  width_ = std::max(width, 1);
  height_ = std::max(height, 1);
  Vector back = normalize(camera.position - camera.target);
  if (back.length() == 0.f) back = Vector(0, 0, 1);
  Vector right = normalize(cross(camera.up, back));
  if (right.length() == 0.f)
    right = normalize(cross(std::fabs(back.z) < 0.9f ? Vector(0, 0, 1) : Vector(0, 1, 0), back));
  const Vector up = cross(back, right);
  camToWorld_.m.f[0] = right;
  camToWorld_.m.f[1] = up;
  camToWorld_.m.f[2] = back;
  camToWorld_.offs = camera.position;
  worldToCam_ = Inverse(camToWorld_);
  const float fov = std::clamp(camera.fovDeg, 1.f, 179.f) * kDegToRad;
  focal_ = 0.5f * width_ / std::tan(0.5f * fov);
}

void VRayCore::cameraRay(float px, float py, RayHit& ray) const {
  // Camera space looks down -z with y up; the image's y runs down.
  const Vector d(px - 0.5f * width_, 0.5f * height_ - py, -focal_);
  ray.origin = camToWorld_.offs;
  ray.dir = normalize(d * camToWorld_.m);
  ray.tmin = 0.f;
  ray.tmax = 1e30f;
  ray.clearHit();
}

Color VRayCore::background(const Vector& dir) const { return SkyRadiance(lighting_.sky, dir); }

namespace {

// The sky's occlusion rays per camera sample are 1 to 64 (Lighting).
constexpr int kMaxSkySamples = 64;

}  // namespace

// The shadow rays of a shading point, as illuminate makes them: one origin, the
// sun's direction first when the sun lights the point, then the sky's.
struct ShadowRays {
  Vector origin;
  bool sun = false;
  int skySamples = 0;  // the sky's strata, of which those below the face have no ray
  int count = 0;
  Vector dirs[kMaxSkySamples + 1];
  bool operator==(const ShadowRays& o) const {
    if (!(origin == o.origin) || sun != o.sun || count != o.count) return false;
    for (int i = 0; i < count; ++i) {
      if (!(dirs[i] == o.dirs[i])) return false;
    }
    return true;
  }
};

// The shadow rays of a packet's shading points, traced together before the points
// are shaded (traceShadows).
struct PreparedShadows {
  ShadowRays rays;
  bool blocked[kMaxSkySamples + 1] = {};
};

void VRayCore::makeShadowRays(const VRayContext& rc, uint32_t& seed, ShadowRays& r_rays) const {
  const HitRecord& hit = rc.hitRecord;
  const Vector n = rc.shadingNormal;
  const Vector gn = hit.geometricNormal;
  // Shadow rays leave from the smooth surface the corner normals describe, a little
  // off the face, so that coarse smooth meshes do not shade their own terminator.
  Vector corners[3] = {hit.triangle[0], hit.triangle[0] + hit.triangle[1], hit.triangle[0] + hit.triangle[2]};
  Vector normals[3];
  for (int k = 0; k < 3; ++k) normals[k] = Facing(hit.cornerNormals[k], gn);
  const Vector p = ShadowRayOrigin(hit.point, hit.bary, corners, normals);
  const float scale = std::max({1.f, std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
  r_rays.origin = p + gn * (1e-4f * scale);
  r_rays.count = 0;
  const SunLight& sun = lighting_.sun;
  const SkyLight& sky = lighting_.sky;
  r_rays.sun = sun.intensity > 0.f && dot(n, sunDirection_) > 0.f;
  if (r_rays.sun) r_rays.dirs[r_rays.count++] = sunDirection_;
  // The sky seen from the point: cosine-weighted directions, one per stratum, each
  // either open to the sky or occluded.
  const int skySamples = sky.intensity > 0.f ? std::clamp(sky.samples, 0, kMaxSkySamples) : 0;
  r_rays.skySamples = skySamples;
  for (int k = 0; k < skySamples; ++k) {
    const float u1 = Unit(seed), u2 = Unit(seed);
    const Vector dir = CosineDirection(n, k, skySamples, u1, u2);
    if (dot(dir, gn) <= 0.f) continue;  // below the face itself: the surface is there
    r_rays.dirs[r_rays.count++] = dir;
  }
}

// The points' rays go into packets point after point, each point's sun ray beside
// its sky rays. In a dense scatter a shadow ray's work is mostly the instances whose
// boxes hold its origin, and those the rays of one point and of its neighbours share:
// through a field of heavily overlapping balls this traces shadows a sixth faster
// than packets of nearly parallel rays gathered from all the points.
void VRayCore::traceShadows(PreparedShadows* const* points, int pointCount) {
  RayHit rays[RayPacket::kSize];
  const RayHit* pointers[RayPacket::kSize];
  bool* blockedSlots[RayPacket::kSize];
  for (int lane = 0; lane < RayPacket::kSize; ++lane) pointers[lane] = &rays[lane];
  int lanes = 0;
  uint64_t traced = 0;
  auto trace = [&] {
    const uint32_t blocked = store_->occludedPacket(pointers, lanes);
    for (int lane = 0; lane < lanes; ++lane) *blockedSlots[lane] = (blocked >> lane) & 1u;
    traced += uint64_t(lanes);
    lanes = 0;
  };
  for (int i = 0; i < pointCount; ++i) {
    PreparedShadows& point = *points[i];
    for (int slot = 0; slot < point.rays.count; ++slot) {
      rays[lanes].origin = point.rays.origin;
      rays[lanes].dir = point.rays.dirs[slot];
      blockedSlots[lanes] = &point.blocked[slot];
      if (++lanes == RayPacket::kSize) trace();
    }
  }
  if (lanes > 0) trace();
  store_->countRays(traced);
}

Color VRayCore::illuminate(VRayContext& rc, const Color& albedo) {
  PreparedShadows own;
  makeShadowRays(rc, rc.sampleSeed, own.rays);
  const ShadowRays& rays = own.rays;
  // The packet traced this point's rays already, unless shading changed what they are.
  const PreparedShadows* traced = &own;
  if (rc.preparedShadows != nullptr && rc.preparedShadows->rays == rays) {
    traced = rc.preparedShadows;
  } else {
    PreparedShadows* point = &own;
    traceShadows(&point, 1);
  }
  const bool* blocked = traced->blocked;
  const SunLight& sun = lighting_.sun;
  Color light;
  int next = 0;
  if (rays.sun && !blocked[next++]) light = light + sun.color * (sun.intensity * dot(rc.shadingNormal, sunDirection_));
  if (rays.skySamples > 0) {
    Color skyLight;
    for (; next < rays.count; ++next) {
      if (!blocked[next]) skyLight = skyLight + background(rays.dirs[next]);
    }
    light = light + skyLight * (1.f / rays.skySamples);
  }
  return albedo * light;
}

void VRayCore::shadeRay(VRayContext& rc) {
  rc.resetHit();
  store_->countRays(1);
  store_->intersect(rc.ray);
  shadeHit(rc);
}

bool VRayCore::prepareHit(VRayContext& rc) {
  if (!rc.ray.hit()) return false;
  const auto* top = static_cast<const StaticPrimitive*>(rc.ray.primitive->topPrimitive());
  top->fillHitRecord(rc.ray, rc.hitRecord);
  // Both sides of a face shade alike: the normals are turned to face the ray.
  if (dot(rc.hitRecord.geometricNormal, rc.ray.dir) > 0.f) rc.hitRecord.geometricNormal = -rc.hitRecord.geometricNormal;
  rc.shadingNormal = rc.hitRecord.smoothNormal;
  if (dot(rc.shadingNormal, rc.hitRecord.geometricNormal) < 0.f) rc.shadingNormal = -rc.shadingNormal;
  return true;
}

void VRayCore::shadeHit(VRayContext& rc) {
  if (!prepareHit(rc)) {
    rc.result = background(rc.ray.dir);
    return;
  }
  shadePrepared(rc);
}

void VRayCore::shadePrepared(VRayContext& rc) {
  if (rc.hitRecord.shadeable != nullptr) {
    rc.hitRecord.shadeable->shade(rc);
  } else {
    rc.result = illuminate(rc, Color(0.5f, 0.5f, 0.5f));
  }
}

void VRayCore::prepareFrame() {
  const auto start = Clock::now();
  store_->prepareFrame();
  stats_.primitives += store_->primitiveCount();
  stats_.accelSeconds += SecondsSince(start);
}

void VRayCore::endFrame() {
  store_->endFrame();
  stats_.voxelsLoaded = store_->counts().voxelsLoaded;
  stats_.bytesLoaded = store_->counts().bytesLoaded;
  stats_.bytesFreed = store_->counts().bytesFreed;
  stats_.untraceableInstances = store_->untraceableInstances();
  stats_.primitivesLeftOut = store_->primitivesLeftOut();
  stats_.untraceableVoxels = store_->counts().voxelsUntraceable;
}

Image VRayCore::traceImage(const RenderSettings& settings) {
  RenderRegion region = settings.region;
  if (region.whole()) region = {0, 0, width_, height_};
  region.x0 = std::clamp(region.x0, 0, width_);
  region.x1 = std::clamp(region.x1, region.x0, width_);
  region.y0 = std::clamp(region.y0, 0, height_);
  region.y1 = std::clamp(region.y1, region.y0, height_);
  Image image(region.x1 - region.x0, region.y1 - region.y0);
  const int spp = std::max(settings.spp, 1);
  const uint64_t raysBefore = store_->raysTraced();
  const auto start = Clock::now();
  const int threads = settings.threads > 0 ? settings.threads : DefaultThreadCount();
  std::vector<std::unique_ptr<VRayContext>> contexts(threads);
  const uint64_t frameKey = uint64_t(uint32_t(frameTime_)) << 40;
  std::mutex progressLock;
  int tilesDone = 0;
  image.depth.assign(image.pixels.size(), Image::kNoDepth);
  image.instanceIds.assign(image.pixels.size(), 0);
  const Vector viewAxis = -camToWorld_.m.f[2];
  // Square tiles handed out in order, neighbouring rays sharing their trees' nodes,
  // and in them packets of 4 x 8 pixels: both lie on the image's grid, not the
  // region's, so that a pixel is traced with the same neighbours whatever the region
  // (a packet's pixels outside the region are traced and not kept). A packet is a
  // column rather than a square: the rays of pixels one above the other pass over
  // the same ground on their way to it (a tenth less tracing through a field of
  // balls or firs seen from above, the same seen from the side).
  constexpr int kTileSize = 32, kPacketWidth = 4, kPacketHeight = 8;
  static_assert(kPacketWidth * kPacketHeight == RayPacket::kSize && kTileSize % kPacketHeight == 0);
  const int tileX0 = region.x0 / kTileSize, tileY0 = region.y0 / kTileSize;
  const int tileColumns = image.width > 0 ? (region.x1 + kTileSize - 1) / kTileSize - tileX0 : 0;
  const int tileCount = image.height > 0 ? tileColumns * ((region.y1 + kTileSize - 1) / kTileSize - tileY0) : 0;
  ParallelFor(tileCount, threads, [&](int tile, int thread) {
    auto& rc = contexts[thread];
    if (!rc) {
      rc = std::make_unique<VRayContext>();
      rc->core = this;
      rc->threadIndex = thread;
    }
    rc->time = frameTime_;
    const int tileX = (tileX0 + tile % tileColumns) * kTileSize, tileY = (tileY0 + tile / tileColumns) * kTileSize;
    for (int packetY = tileY; packetY < std::min(tileY + kTileSize, height_); packetY += kPacketHeight) {
      if (packetY + kPacketHeight <= region.y0 || packetY >= region.y1) continue;
      for (int packetX = tileX; packetX < std::min(tileX + kTileSize, width_); packetX += kPacketWidth) {
        if (packetX + kPacketWidth <= region.x0 || packetX >= region.x1) continue;
        tracePacket({packetX, packetY, packetX + kPacketWidth, packetY + kPacketHeight}, region, spp, frameKey,
                    viewAxis, *rc, image);
      }
    }
    if (progress_) {
      std::lock_guard<std::mutex> hold(progressLock);
      progress_(++tilesDone, tileCount);
    }
  });
  stats_.traceSeconds += SecondsSince(start);
  stats_.raysTraced += store_->raysTraced() - raysBefore;
  return image;
}

void VRayCore::tracePacket(const RenderRegion& pixels, const RenderRegion& region, int spp, uint64_t frameKey,
                           const Vector& viewAxis, VRayContext& rc, Image& image) {
  constexpr int kLanes = RayPacket::kSize;
  RayHit rays[kLanes];
  RayHit* pointers[kLanes];
  int laneX[kLanes], laneY[kLanes];
  Color sums[kLanes];
  uint32_t laneSeed[kLanes];
  // Each lane's hit as shading sees it, made once for its shadow rays and its shading.
  HitRecord hits[kLanes];
  Vector shadingNormals[kLanes];
  PreparedShadows shadows[kLanes];
  PreparedShadows* shadowPoints[kLanes];
  int count = 0;
  for (int y = pixels.y0; y < std::min(pixels.y1, height_); ++y) {
    for (int x = pixels.x0; x < std::min(pixels.x1, width_) && count < kLanes; ++x) {
      laneX[count] = x;
      laneY[count] = y;
      pointers[count] = &rays[count];
      ++count;
    }
  }
  for (int s = 0; s < spp; ++s) {
    for (int lane = 0; lane < count; ++lane) {
      const int x = laneX[lane], y = laneY[lane];
      const uint64_t key =
          frameKey ^ (uint64_t(uint32_t(y)) << 20 ^ uint64_t(uint32_t(x))) * 0x100000001B3ull ^ (uint64_t(s) << 48);
      uint32_t seed = Mix(key);
      const float jx = spp == 1 ? 0.5f : Unit(seed);
      const float jy = spp == 1 ? 0.5f : Unit(seed);
      cameraRay(x + jx, y + jy, rays[lane]);
      rays[lane].rayValue = key;
      laneSeed[lane] = Mix(key ^ 0xA5A5A5A5ull);
    }
    store_->countRays(uint64_t(count));
    store_->intersectPacket(pointers, count);
    // Every lane's shadow rays, the region's or not, so that a pixel's packets are
    // the same whatever the region.
    for (int lane = 0; lane < count; ++lane) {
      rc.resetHit();
      rc.ray.assign(rays[lane]);
      shadows[lane].rays.count = 0;
      shadowPoints[lane] = &shadows[lane];
      if (!prepareHit(rc)) continue;
      hits[lane] = rc.hitRecord;
      shadingNormals[lane] = rc.shadingNormal;
      uint32_t seed = laneSeed[lane];
      makeShadowRays(rc, seed, shadows[lane].rays);
    }
    traceShadows(shadowPoints, count);
    for (int lane = 0; lane < count; ++lane) {
      const int x = laneX[lane], y = laneY[lane];
      if (x < region.x0 || x >= region.x1 || y < region.y0 || y >= region.y1) continue;
      rc.pixelX = x;
      rc.pixelY = y;
      rc.resetHit();
      rc.ray.assign(rays[lane]);
      rc.sampleSeed = laneSeed[lane];
      if (rc.ray.hit()) {
        // A hit record refers to its ray only through its primitive.
        rc.hitRecord = hits[lane];
        rc.hitRecord.primitive = rc.ray.primitive;
        rc.shadingNormal = shadingNormals[lane];
        rc.preparedShadows = &shadows[lane];
        shadePrepared(rc);
        rc.preparedShadows = nullptr;
      } else {
        rc.result = background(rc.ray.dir);
      }
      sums[lane] = sums[lane] + rc.result;
      const size_t pixel = size_t(y - region.y0) * image.width + size_t(x - region.x0);
      if (rc.ray.hit()) {
        const float depth = rc.ray.tmax * dot(rc.ray.dir, viewAxis);
        if (depth < image.depth[pixel]) {
          image.depth[pixel] = depth;
          image.instanceIds[pixel] = instanceChannelId(rc.ray);
        }
      }
    }
  }
  for (int lane = 0; lane < count; ++lane) {
    const int x = laneX[lane], y = laneY[lane];
    if (x < region.x0 || x >= region.x1 || y < region.y0 || y >= region.y1) continue;
    image.pixels[size_t(y - region.y0) * image.width + size_t(x - region.x0)] = sums[lane] * (1.f / spp);
  }
}

void VRayCore::noteInstanceIds(int firstId, int endId) {
  // A render instance takes its identifiers one after another while it builds, so
  // they are those the store handed out meanwhile: no need to read its millions of
  // records again.
  if (firstId < endId) instanceIdRuns_.emplace_back(firstId, endId);
  std::sort(instanceIdRuns_.begin(), instanceIdRuns_.end());
}

uint32_t VRayCore::instanceChannelId(const RayHit& ray) const {
  const int id = ray.primitive->topPrimitive()->primitiveId;
  auto run = std::upper_bound(instanceIdRuns_.begin(), instanceIdRuns_.end(), id,
                              [](int value, const std::pair<int, int>& r) { return value < r.first; });
  if (run == instanceIdRuns_.begin() || id >= std::prev(run)->second) return 0;
  return static_cast<uint32_t>(id) + 1;
}

void VRayCore::render(const std::vector<INode*>& nodes, const std::vector<TimeValue>& times,
                      const RenderSettings& settings, const std::function<bool(int, const Image&)>& onFrame) {
  std::vector<SceneInstance> instances;
  std::vector<VRenderObject*> objects;  // each once, in the order first met
  for (INode* node : nodes) {
    Object* object = node ? node->GetObjectRef() : nullptr;
    if (object == nullptr || !node->Renderable()) continue;
    const int index = static_cast<int>(instances.size());
    if (auto* ro = static_cast<VRenderObject*>(object->GetInterface(kRenderObjectInterfaceId))) {
      ro->init(ObjectState(object), node, this);
      if (VRenderInstance* inst = ro->createInstance(node, this, index)) {
        instances.push_back({inst, ro});
        if (std::find(objects.begin(), objects.end(), ro) == objects.end()) objects.push_back(ro);
      }
    } else if (object->CanConvertToType(triObjectClassID)) {
      auto* inst = new MeshNodeInstance();
      inst->init(nullptr, node, this, index);
      instances.push_back({inst, nullptr});
    }
  }
  stats_.renderInstances = instances.size();
  tbb::task_arena arena(settings.threads > 0 ? settings.threads : tbb::task_arena::automatic);
  const TimeValue first = times.empty() ? 0 : times.front();
  for (VRenderObject* ro : objects) ro->renderBegin(first, this);
  for (SceneInstance& s : instances) s.instance->renderBegin(first, this);
  for (size_t f = 0; f < times.size(); ++f) {
    const TimeValue t = times[f];
    frameTime_ = t;
    const auto start = Clock::now();
    for (VRenderObject* ro : objects) ro->frameBegin(t, this);
    for (SceneInstance& s : instances) s.instance->frameBegin(t, this);
    instanceIdRuns_.clear();
    // What the plug-ins and the core run in parallel while the frame is made keeps to
    // the render's thread count.
    arena.execute([&] {
      for (SceneInstance& s : instances) {
        const size_t before = store_->primitiveCount();
        const int firstId = store_->nextPrimitiveId();
        s.instance->buildFrameGeometry(this);
        if (s.object) {
          stats_.instances += store_->primitiveCount() - before;
          noteInstanceIds(firstId, store_->nextPrimitiveId());
        }
      }
    });
    stats_.buildSeconds += SecondsSince(start);
    arena.execute([&] { prepareFrame(); });
    const Image image = traceImage(settings);
    // Every voxel goes back before the frame's owners may free their sources. Freeing
    // a frame's millions of records runs on the render's threads, as at renderEnd.
    endFrame();
    arena.execute([&] {
      for (SceneInstance& s : instances) s.instance->frameEnd(this);
      for (VRenderObject* ro : objects) ro->frameEnd(this);
    });
    if (onFrame && !onFrame(static_cast<int>(f), image)) break;
  }
  // Freeing millions of records runs on the render's threads too.
  arena.execute([&] {
    for (SceneInstance& s : instances) s.instance->renderEnd(this);
    for (VRenderObject* ro : objects) ro->renderEnd(this);
  });
  for (SceneInstance& s : instances) {
    if (s.object) s.object->destroyInstance(s.instance);
    else delete s.instance;
  }
}

}  // namespace VUtils
