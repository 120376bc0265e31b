// The scatter object's render face: the renderer makes one PelagonInstance per node
// that carries the object. Defined here, beside the render instance, so that the
// scatter object itself knows nothing of the render side.
#include "render/pelagon_instance.h"
#include "resources/entry_guard.h"
#include "scatter/pelagon.h"

int Pelagon::init(const ObjectState& os, INode* node, VUtils::VRayCore* core) {
  VRenderObject::init(os, node, core);
  return 1;
}

VUtils::VRenderInstance* Pelagon::createInstance(INode* node, VUtils::VRayCore* core, int renderIndex) {
  return Guarded(nullptr, [&]() -> VUtils::VRenderInstance* {
    auto* instance = new PelagonInstance;
    instance->init(this, node, core, renderIndex);  // result ignored: the instance is usable either way
    instance->scatterObject = this;
    return instance;
  });
}

void Pelagon::destroyInstance(VUtils::VRenderInstance* instance) { delete instance; }
