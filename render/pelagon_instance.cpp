#include "render/pelagon_instance.h"

#include <new>

#include "host/interface.h"
#include "meshfile/def_mesh_file.h"
#include "render/pelagon_shader.h"
#include "renderer/host_convert.h"
#include "renderer/static_mesh_primitive.h"
#include "renderer/vray_core.h"
#include "resources/entry_guard.h"
#include "scatter/placement.h"
#include "scatter/proxy_playback.h"

void PelagonInstance::renderBegin(TimeValue t, VUtils::VRayCore* core) {
  VRenderInstance::renderBegin(t, core);
  primitiveList = nullptr;  // the previous render freed its list at its end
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
  VUtils::GeometryStore* store = core.getGeometryStore();
  VUtils::BuildContext* context = core.getBuildContext();
  // Every candidate that gets a transform spends the sample draw, also one dropped
  // for a transform that is not finite, so the candidates after it are unchanged.
  auto drawSample = [this](RandGenerator& rng) {
    // The generator never returns 1, but the index must stay below the count.
    const int sample = static_cast<int>(rng.Rand01() * static_cast<float>(sampleCount));
    return sample < sampleCount ? sample : sampleCount - 1;
  };
  RunPlacement(
      surface, SettingsOf(object), proxyBox_, object.count,
      [&](const Matrix3& tm, const Point3&, RandGenerator& rng) {
        PelagonShader* shader = sampleShaders[drawSample(rng)];
        auto* primitive = new (std::nothrow) VUtils::StaticMeshInterfacePrimitive;
        if (primitive == nullptr) return;
        primitive->next = nullptr;
        primitive->init(shader->reader, VUtils::ToTransform(tm), context, shader);
        // Listed first, so that the render's end frees it even if registering fails.
        primitive->next = primitiveList;
        primitiveList = primitive;
        store->addStaticPrimitive(primitive, nullptr, store->newPrimitiveId());
      },
      [&](RandGenerator& rng) { drawSample(rng); });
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
  // The frame's primitives stay allocated until the render ends.
}

void PelagonInstance::renderEnd(VUtils::VRayCore* core) {
  VRenderInstance::renderEnd(core);
  while (primitiveList) {
    VUtils::StaticMeshInterfacePrimitive* next = primitiveList->next;
    delete primitiveList;
    primitiveList = next;
  }
  proxyMeshHold_.reset();
}
