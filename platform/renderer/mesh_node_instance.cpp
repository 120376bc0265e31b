/*
 * Evaluates the node's object at the frame time, copies its triangles into a source, and reads
 * that source again for the face a ray hit. frameBegin has to run before buildFrameGeometry, which
 * hands nodeToWorld to the primitive. The source lives until frameEnd, and without one the two
 * face queries return 0.
 */
#include "renderer/mesh_node_instance.h"

#include "host/object.h"
#include "renderer/face_records.h"
#include "renderer/geometry_store.h"
#include "renderer/host_convert.h"
#include "renderer/voxel_hold.h"
#include "renderer/vray_context.h"
#include "renderer/vray_core.h"

namespace VUtils {

void MeshNodeInstance::frameBegin(TimeValue t, VRayCore* core) {
  VRenderInstance::frameBegin(t, core);
  nodeToWorld = ToTransform(objToWorld);
  worldToNode = Inverse(nodeToWorld);
}

void MeshNodeInstance::buildFrameGeometry(VRayCore* core) {
  // Dropped before the early returns, so that a node that no longer yields a mesh does not keep
  // the last frame's source.
  source.reset();
  if (node == nullptr) return;
  const TimeValue t = core->getFrameTime();
  Object* object = node->EvalWorldState(t).obj;
  if (object == nullptr || !object->CanConvertToType(triObjectClassID)) return;
  auto* tri = static_cast<TriObject*>(object->ConvertToType(t, triObjectClassID));
  if (tri == nullptr) return;
  source = MakeMeshSource(tri->GetMesh());
  // The conversion may return the object itself or a new one; only a new one is deleted, and only
  // after its mesh was copied.
  if (tri != object) tri->DeleteThis();
  shared = {source.get(), core->getBuildContext(), this};
  // The primitive gets the address of shared, a member, which therefore stays in place through the
  // frame.
  primitive.init(&shared, nodeToWorld);
  GeometryStore* store = core->getGeometryStore();
  store->addStaticPrimitive(&primitive, nullptr, store->newPrimitiveId());
}

void MeshNodeInstance::frameEnd(VRayCore* /*core*/) {
  // The core gave the voxels back before frameEnd, so the source may go.
  source.reset();
}

void MeshNodeInstance::fillHitRecord(const RayHit& ray, HitRecord& record) {
  FillMeshHit(ray, record);
  record.shadeable = this;
  record.shadeInstance = this;
  record.shadeData = this;
  record.shadeExtra = nullptr;
  record.surfaceProperties = &surfaceProperties;
}

int MeshNodeInstance::faceMapVertices(float r_out[9], int channel, const VRayContext& rc) {
  // A hit without a voxel has a negative index and is answered with 0 before any voxel is held.
  if (!source || rc.hitRecord.voxelIndex < 0) return 0;
  const VoxelHold voxel(source.get(), rc.hitRecord.voxelIndex);
  if (!voxel) return 0;
  return FaceMapVertices(*voxel, channel, rc.hitRecord.faceIndex, r_out) == FaceMapRead::kRead ? 1 : 0;
}

int MeshNodeInstance::faceInfoValue(const VRayContext& rc) {
  if (!source || rc.hitRecord.voxelIndex < 0) return 0;
  const VoxelHold voxel(source.get(), rc.hitRecord.voxelIndex);
  return voxel ? FaceInfoValue(*voxel, rc.hitRecord.faceIndex) : 0;
}

}  // namespace VUtils
