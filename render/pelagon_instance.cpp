#include "render/pelagon_instance.h"

#include <cmath>
#include <new>

#include "host/interface.h"
#include "meshfile/def_mesh_file.h"
#include "render/pelagon_shader.h"
#include "renderer/host_convert.h"
#include "renderer/static_mesh_primitive.h"
#include "renderer/vray_core.h"
#include "scatter/placement.h"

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
  proxiesReady = scatterObject && LoadProxyMeshes(*scatterObject) ? 1 : 0;
  sampleCount = scatterObject ? scatterObject->proxyMeshCount : 0;
  for (int i = 0; i < sampleCount; ++i) sampleShaders[i] = new PelagonShader(this);
}

float SampleProxyFrame(const Pelagon& object, TimeValue frameTime, int ticksPerFrame, int frameCount, int sample,
                       int sampleCount) {
  const double last = frameCount - 1;
  double f0 = static_cast<double>(frameTime) / ticksPerFrame * object.speed;
  if (!object.fractionalFrames) f0 = std::trunc(f0);
  const double offset = std::trunc(static_cast<double>(sample) / sampleCount * last);
  double f;
  if (object.loopMode == 0) {
    f = offset + f0;
    if (f < 0) f = 0;
    f = f - std::trunc(f / last) * last;
  } else {
    f = 2 * offset + f0;
    if (f < 0) f = 0;
    f = f - std::trunc(f / last * 0.5) * last * 2;
    if (f > last) f = 2 * last - f;
  }
  return static_cast<float>(f);
}

void PelagonInstance::buildFrameGeometry(VUtils::VRayCore* core) {
  if (!proxiesReady || scatterObject == nullptr || core == nullptr) return;
  Pelagon& object = *scatterObject;
  for (int i = 0; i < sampleCount; ++i) sampleShaders[i]->reader = object.proxyMeshes[i];

  // The box is taken while every proxy mesh still stands at frame 0, so it is the
  // same box as in the viewport.
  DefMeshFile& first = *object.proxyMeshes[0];
  const int frames = first.frameCount();
  const Box3 proxyBox = PlacementProxyBox(first);
  if (frames > 1) {
    for (int i = 0; i < sampleCount; ++i) {
      object.proxyMeshes[i]->selectFrame(
          SampleProxyFrame(object, frameTime, GetTicksPerFrame(), frames, i, sampleCount));
    }
  }

  Mesh surfaceMesh;
  if (!GetSurfaceMesh(object, 0, surfaceMesh)) return;
  const PlacementSurface surface = PrepareSurface(surfaceMesh);
  VUtils::GeometryStore* store = core->getGeometryStore();
  VUtils::BuildContext* context = core->getBuildContext();
  // Every candidate that gets a transform spends the sample draw, also one dropped
  // for a transform that is not finite, so the candidates after it are unchanged.
  auto drawSample = [this](RandGenerator& rng) {
    // The generator never returns 1, but the index must stay below the count.
    const int sample = static_cast<int>(rng.Rand01() * static_cast<float>(sampleCount));
    return sample < sampleCount ? sample : sampleCount - 1;
  };
  RunPlacement(
      surface, SettingsOf(object), proxyBox, object.count,
      [&](const Matrix3& tm, const Point3&, RandGenerator& rng) {
        PelagonShader* shader = sampleShaders[drawSample(rng)];
        auto* primitive = new (std::nothrow) VUtils::StaticMeshInterfacePrimitive;
        if (primitive == nullptr) return;
        primitive->next = nullptr;
        primitive->init(shader->reader, VUtils::ToTransform(tm), context, shader);
        store->addStaticPrimitive(primitive, nullptr, store->newPrimitiveId());
        primitive->next = primitiveList;
        primitiveList = primitive;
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
