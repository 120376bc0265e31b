#include "renderer/vrender_instance.h"

#include "host/std_mtl.h"
#include "renderer/host_convert.h"
#include "renderer/vray_context.h"
#include "renderer/vray_core.h"

namespace VUtils {

int VRenderInstance::init(VRenderObject* object, INode* inode, VRayCore* /*core*/, int index) {
  renderObject = object;
  node = inode;
  renderIndex = index;
  evalObject = inode ? inode->GetObjectRef() : nullptr;
  return 1;
}

void VRenderInstance::frameBegin(TimeValue t, VRayCore* core) {
  if (node != nullptr) objToWorld = node->GetObjTMAfterWSM(t);
  if (core == nullptr) return;
  const Matrix3 camToWorld = ToMatrix3(core->getCamToWorld());
  const Matrix3 worldToCam = ToMatrix3(core->getWorldToCam());
  objToCam = objToWorld * worldToCam;
  camToObj = camToWorld * Inverse(objToWorld);
}

namespace {

// A node without a material renders in its wire colour, as in the host's viewports
// (0x00BBGGRR).
Color WireColor(const INode* node) { return ColorFromWire(node ? node->GetWireColor() : 0x00808080); }

}  // namespace

void VRenderInstance::fullShade(VRayContext& rc, int /*flags*/) {
  rc.node = node;
  Color albedo = WireColor(node);
  Mtl* mtl = GetMtl(rc.hitRecord.faceIndex);
  // A multi material hands the face to the sub-material of its material number. The
  // number is looked up only for one: the lookup holds the hit voxel for a moment,
  // which on a proxy takes the proxy's lock.
  rc.mtlNum = rc.hitRecord.shadeData && dynamic_cast<MultiMtl*>(mtl) ? rc.hitRecord.shadeData->faceInfoValue(rc) : 0;
  for (int depth = 0; depth < 8; ++depth) {
    auto* multi = dynamic_cast<MultiMtl*>(mtl);
    if (multi == nullptr) break;
    mtl = multi->SubMtlFor(rc.mtlNum);
  }
  if (auto* standard = dynamic_cast<StdMtl*>(mtl)) albedo = standard->DiffuseAt(rc);
  rc.result = rc.core ? rc.core->illuminate(rc, albedo) : albedo;
  rc.out.c = rc.result;
}

}  // namespace VUtils
