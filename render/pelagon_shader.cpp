/*
 * Answers the renderer's queries about a hit on a scattered instance. fillHitRecord names this
 * shader in the hit record as shade instance and shade data, which leads later queries back here.
 * Queries about the face read the hit's voxel through HitVoxel, while those about the node go to
 * ownerInstance, whose transforms the shaders of all samples share. The reader must be set before
 * hits arrive, since a hit without a voxel record is looked up through it.
 */
#include "render/pelagon_shader.h"

#include <cstring>

#include "meshfile/def_mesh_file.h"
#include "render/pelagon_instance.h"
#include "renderer/face_records.h"
#include "renderer/static_mesh_primitive.h"
#include "renderer/voxel_hold.h"
#include "renderer/vray_context.h"

using VUtils::Vector;
using VUtils::VoxelRecord;

VUtils::PluginInterface* PelagonShader::newInterface(VUtils::InterfaceID id) {
  switch (id) {
    case VUtils::kShadeInstanceInterfaceId:
    case VUtils::kObjectShadeInstanceInterfaceId: return static_cast<VUtils::ShadeInstance*>(this);
    case VUtils::kShadeDataInterfaceId: return &indices_;
    case VUtils::kSurfacePropertiesInterfaceId: return ownerInstance ? &ownerInstance->surfaceProperties : nullptr;
    default: return DefaultShadeData::newInterface(id);
  }
}

int PelagonShader::Indices::getRenderIndex(const VUtils::VRayContext&) {
  return shader_->ownerInstance ? shader_->ownerInstance->getRenderIndex() : -1;
}

// The axis is normalized because the node's scale stretches it: a Z axis of (0, 0, 2) becomes (0,
// 0, 1). An instance's own rotation plays no part.
Vector PelagonShader::getUVWnormal(const VUtils::VRayContext&, int) {
  if (ownerInstance == nullptr) return Vector(0, 0, 1);
  return VUtils::normalize(ownerInstance->nodeToWorld.m.f[2]);
}

namespace {

// The hit's voxel: the record the frame holds, read as it is, or, for a hit without
// one, the voxel asked of the reader for the call. Asking the reader takes its lock,
// which every shaded hit would queue on.
struct HitVoxel {
  HitVoxel(DefMeshFile* reader, const VUtils::HitRecord& hit)
      : hold(hit.voxelRecord ? nullptr : reader, hit.voxelIndex),
        record(hit.voxelRecord ? hit.voxelRecord : hold.get()) {}
  // Must stay declared before record: members are initialized in declaration order, and record's
  // initializer may call hold.get().
  VUtils::VoxelHold hold;
  const VoxelRecord* record;
};

}  // namespace

int PelagonShader::faceInfoValue(const VUtils::VRayContext& rc) {
  const HitVoxel voxel(reader, rc.hitRecord);
  return voxel.record ? VUtils::FaceInfoValue(*voxel.record, rc.hitRecord.faceIndex) : 0;
}

// Returns 1 only when r_out holds the face's mapping vertices. A 0 leaves r_out zeroed when the
// data is missing, but untouched when there is no voxel or no such channel.
int PelagonShader::faceMapVertices(float r_out[9], int channel, const VUtils::VRayContext& rc) {
  const HitVoxel voxel(reader, rc.hitRecord);
  if (voxel.record == nullptr) return 0;
  switch (VUtils::FaceMapVertices(*voxel.record, channel, rc.hitRecord.faceIndex, r_out)) {
    case VUtils::FaceMapRead::kRead: return 1;
    case VUtils::FaceMapRead::kMissingData: std::memset(r_out, 0, 9 * sizeof(float)); return 0;
    case VUtils::FaceMapRead::kNoChannel: break;  // the output stays as it was
  }
  return 0;
}

const VUtils::Transform* PelagonShader::nodeToWorldOf() const {
  return ownerInstance ? &ownerInstance->nodeToWorld : nullptr;
}

const VUtils::Transform* PelagonShader::worldToNodeOf() const {
  return ownerInstance ? &ownerInstance->worldToNode : nullptr;
}

void PelagonShader::fillHitRecord(const VUtils::RayHit& ray, VUtils::HitRecord& record) {
  VUtils::FillMeshHit(ray, record);  // primitive, ray value, distance, point, normals, face, triangle, voxel
  // Shading goes to the node's instance, while data queries come to this shader, which knows the
  // sample's mesh.
  record.shadeable = ownerInstance ? static_cast<VUtils::Shadeable*>(ownerInstance) : nullptr;
  record.shadeInstance = static_cast<VUtils::ShadeInstance*>(this);
  record.shadeData = static_cast<VUtils::ShadeData*>(this);
  record.shadeExtra = nullptr;
  record.surfaceProperties = ownerInstance ? &ownerInstance->surfaceProperties : nullptr;
}
