// What a render instance answers by id: the host's ids (the frame it generated) and
// the renderer's (its shading faces).
#include "meshfile/def_mesh_file.h"
#include "render/pelagon_instance.h"
#include "renderer/static_mesh_primitive.h"

void* PelagonInstance::GetInterface(ULONG id) {
  // The cast comes before the conversion to void*, so the address is that of the interface and the
  // caller may cast it back to exactly that type.
  if (id == kPelagonRenderPlacementInterfaceId) return static_cast<IPelagonRenderPlacement*>(&placementQuery_);
  return VRenderInstance::GetInterface(id);
}

void PelagonInstance::ReleaseInterface(ULONG id, void* i) {
  if (id == kPelagonRenderPlacementInterfaceId) return;  // a member: nothing to give back
  VRenderInstance::ReleaseInterface(id, i);
}

VUtils::PluginInterface* PelagonInstance::newInterface(VUtils::InterfaceID id) {
  switch (id) {
    case VUtils::kShadeInstanceInterfaceId:
    case VUtils::kObjectShadeInstanceInterfaceId: return static_cast<VUtils::ShadeInstance*>(this);
    case VUtils::kSurfacePropertiesInterfaceId: return &surfaceProperties;
    default: return Shadeable::newInterface(id);
  }
}

bool PelagonRenderPlacement::ProxiesReady() { return instance_.proxiesReady != 0; }

// Can be above zero while ProxiesReady is false: frameBegin stores the count before it makes the
// shaders, and an allocation that throws there leaves proxiesReady at 0.
int PelagonRenderPlacement::SampleCount() { return instance_.sampleCount; }

// Whole frame plus fraction: frame 12 with fraction 0.25 gives 12.25. The index is checked against
// both counts because releaseProxyMeshes can zero the object's count while the instance keeps its
// own. A failure also gives 0, which a caller cannot tell from frame 0.
float PelagonRenderPlacement::SampleFrame(int i) {
  const Pelagon* object = instance_.scatterObject;
  if (object == nullptr || i < 0 || i >= instance_.sampleCount || i >= object->proxyMeshCount) return 0.f;
  const DefMeshFile* proxy = object->proxyMeshes[i];
  return proxy ? static_cast<float>(proxy->currentFrame()) + proxy->frameFraction() : 0.f;
}

// Finds the sample by comparing mesh pointers: a primitive over proxyMeshes[2] gives 2. A null
// primitive fails the cast and gives -1.
int PelagonRenderPlacement::PrimitiveSample(const VUtils::GenericPrimitive* primitive) {
  const auto* mesh = dynamic_cast<const VUtils::StaticMeshInterfacePrimitive*>(primitive);
  const Pelagon* object = instance_.scatterObject;
  if (mesh == nullptr || object == nullptr) return -1;
  for (int i = 0; i < instance_.sampleCount && i < object->proxyMeshCount; ++i) {
    if (object->proxyMeshes[i] == mesh->getMeshSource()) return i;
  }
  return -1;
}
