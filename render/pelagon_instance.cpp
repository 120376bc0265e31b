#include "render/pelagon_instance.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <vector>

#include "host/interface.h"
#include "meshfile/def_mesh_file.h"
#include "render/pelagon_shader.h"
#include "renderer/host_convert.h"
#include "renderer/static_mesh_primitive.h"
#include "renderer/vray_core.h"
#include "resources/entry_guard.h"
#include "scatter/placement.h"
#include "scatter/placement_parallel.h"
#include "scatter/proxy_playback.h"

void PelagonInstance::renderBegin(TimeValue t, VUtils::VRayCore* core) {
  VRenderInstance::renderBegin(t, core);
  // While this render holds the object's proxy meshes, a viewport placement reads
  // the proxy with a reader of its own instead of replacing them.
  if (scatterObject && !proxyMeshHold_) proxyMeshHold_ = ProxyMeshHold(*scatterObject);
}

void PelagonInstance::frameBegin(TimeValue t, VUtils::VRayCore* core) {
  VRenderInstance::frameBegin(t, core);  // object-to-world and the camera transforms
  const Matrix3 m = node ? node->GetObjTMAfterWSM(t) : Matrix3();
  nodeToWorld = VUtils::ToTransform(m);
  // A singular node transform has no inverse: points then map to the origin.
  worldToNode = VUtils::Inverse(nodeToWorld);
  frameTime = t;
  // Without memory for the proxy meshes or the shaders the frame places nothing;
  // frameEnd frees the shaders made.
  proxiesReady = 0;
  sampleCount = 0;
  Guarded([&] {
    const bool loaded = scatterObject && LoadProxyMeshes(*scatterObject);
    sampleCount = scatterObject ? scatterObject->proxyMeshCount : 0;
    for (int i = 0; i < sampleCount; ++i) sampleShaders[i] = new PelagonShader(this);
    // The box is the proxy's at frame 0, where the meshes just opened stand; a
    // second node's buildFrameGeometry finds them moved to the frame's time.
    if (loaded) proxyBox_ = PlacementProxyBox(*scatterObject->proxyMeshes[0]);
    proxiesReady = loaded ? 1 : 0;
  });
}

// Without memory, the frame keeps the instances placed so far.
void PelagonInstance::buildFrameGeometry(VUtils::VRayCore* core) {
  if (!proxiesReady || scatterObject == nullptr || core == nullptr) return;
  Guarded([&] { placeInstances(*core); });
}

void PelagonInstance::placeInstances(VUtils::VRayCore& core) {
  Pelagon& object = *scatterObject;
  for (int i = 0; i < sampleCount; ++i) sampleShaders[i]->reader = object.proxyMeshes[i];

  const int frames = object.proxyMeshes[0]->frameCount();
  if (frames > 1) {
    const ProxyPlayback playback{object.speed, object.loopMode, object.fractionalFrames != FALSE};
    for (int i = 0; i < sampleCount; ++i) {
      object.proxyMeshes[i]->selectFrame(
          SampleProxyFrame(playback, frameTime, GetTicksPerFrame(), frames, i, sampleCount));
    }
  }

  Mesh surfaceMesh;
  if (!GetSurfaceMesh(object, 0, surfaceMesh)) return;
  const PlacementSurface surface = PrepareSurface(surfaceMesh);
  // What every instance of a sample shares lives once, here.
  for (int i = 0; i < sampleCount; ++i) {
    sampleSources[i] = {sampleShaders[i]->reader, core.getBuildContext(), sampleShaders[i]};
  }
  // The candidates are decided here and made on every core (placement_parallel.h).
  constexpr int kSampleDraws = 1;  // makeInstances' draw of a sample
  const PlacementSettings settings = SettingsOf(object);
  PlacementPlan plan;
  // A mask that fails ends the placement; the instances accepted before it are made,
  // and the failure then goes on to the entry point.
  std::exception_ptr maskFailure;
  try {
    PlanPlacement(surface, settings, object.count, kSampleDraws, plan);
  } catch (...) {
    maskFailure = std::current_exception();
  }
  makeInstances(core, surface, settings, plan);
  if (maskFailure) std::rethrow_exception(maskFailure);
}

void PelagonInstance::makeInstances(VUtils::VRayCore& core, const PlacementSurface& surface,
                                    const PlacementSettings& settings, const PlacementPlan& plan) {
  // Every candidate that gets a transform spends the sample draw, also one dropped
  // for a transform that is not finite, so the candidates after it are unchanged.
  auto drawSample = [this](RandGenerator& rng) {
    // The generator never returns 1, but the index must stay below the count.
    const int sample = static_cast<int>(rng.Rand01() * static_cast<float>(sampleCount));
    return sample < sampleCount ? sample : sampleCount - 1;
  };
  // One record per candidate in the frame's arena: the k-th is slot first + k, made
  // as its candidate is placed, with the identifier it is registered under when no
  // candidate is dropped.
  const size_t first = primitives.size();
  if (!primitives.reserve(plan.size())) return;
  VUtils::GeometryStore& store = *core.getGeometryStore();
  const int firstId = store.nextPrimitiveId();
  std::vector<size_t> dropped;  // candidates whose transform is not finite
  std::mutex droppedLock;
  RunPlannedPlacement(
      plan, surface, settings, proxyBox_,
      [&](size_t k, const Matrix3& tm, const Point3&, RandGenerator& rng) {
        VUtils::StaticMeshInterfacePrimitive& record = primitives.make(first + k);
        record.init(&sampleSources[drawSample(rng)], VUtils::ToTransform(tm));
        record.primitiveId = firstId + static_cast<int>(k);
      },
      [&](size_t k, RandGenerator& rng) {
        primitives.make(first + k);  // kept unregistered, without an identifier
        drawSample(rng);
        const std::lock_guard<std::mutex> hold(droppedLock);
        dropped.push_back(k);
      });
  primitives.addMade(plan.size());

  // Registration is described as one call after another on this thread; what the
  // renderer and the texture see of it is the identifiers and their order. So the
  // records are registered here in placement order without the dropped candidates,
  // as runs of records that lie one after another in the arena. Without a dropped
  // candidate the records carry their identifiers already; otherwise the store sets
  // every run's owner links and identifiers on every core.
  std::sort(dropped.begin(), dropped.end());
  auto nextDropped = dropped.begin();
  for (size_t k = 0; k < plan.size();) {
    if (nextDropped != dropped.end() && *nextDropped == k) {
      ++nextDropped, ++k;
      continue;
    }
    size_t end = std::min(plan.size(), k + primitives.contiguousFrom(first + k));
    if (nextDropped != dropped.end()) end = std::min(end, *nextDropped);
    if (dropped.empty()) {
      store.addNumberedRun(&primitives[first + k], end - k);
    } else {
      store.addStaticPrimitiveRun(&primitives[first + k], end - k);
    }
    k = end;
  }
}

void PelagonInstance::frameEnd(VUtils::VRayCore* core) {
  VRenderInstance::frameEnd(core);
  for (int i = 0; i < sampleCount; ++i) {
    delete sampleShaders[i];
    sampleShaders[i] = nullptr;
  }
  // The renderer gave every voxel back before the frame's end, and the next frame
  // opens the proxy anew: what the readers keep unused would only hold memory.
  if (scatterObject) {
    for (int i = 0; i < scatterObject->proxyMeshCount; ++i) {
      if (scatterObject->proxyMeshes[i]) scatterObject->proxyMeshes[i]->releaseUnusedVoxels();
    }
  }
  // The renderer has dropped the frame's primitives, and the shaders they point to
  // are gone: they are destroyed here, so that a render holds one frame's records
  // however many frames it has. The arena keeps its pages for the next frame's.
  primitives.clear();
}

void PelagonInstance::renderEnd(VUtils::VRayCore* core) {
  VRenderInstance::renderEnd(core);
  primitives.release();
  proxyMeshHold_.reset();
}
