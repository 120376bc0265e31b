#include "render/pelagon_shader.h"

#include <cstring>

#include "meshfile/def_mesh_file.h"
#include "render/pelagon_instance.h"
#include "renderer/static_mesh_primitive.h"
#include "renderer/vray_context.h"

using VUtils::Vector;
using VUtils::VoxelChannel;
using VUtils::VoxelRecord;

namespace {

// One reference to the hit voxel for the span of a query. While an instance's
// voxel primitive holds the voxel this only moves its reference count.
class HeldVoxel {
 public:
  HeldVoxel(DefMeshFile* reader, int index)
      : reader_(reader), record_(reader && index >= 0 && index < reader->voxelCount()
                                     ? reader->acquireVoxel(index, nullptr)
                                     : nullptr) {}
  ~HeldVoxel() {
    if (record_) reader_->relinquishVoxel(record_, nullptr);
  }
  HeldVoxel(const HeldVoxel&) = delete;
  HeldVoxel& operator=(const HeldVoxel&) = delete;
  VoxelRecord* operator->() const { return record_; }
  explicit operator bool() const { return record_ != nullptr; }

 private:
  DefMeshFile* reader_;
  VoxelRecord* record_;
};

// The three 32-bit words of face `face` of a channel of 3 x 32-bit elements, or
// null when the channel has no data, smaller elements or fewer faces.
const uint32_t* FaceWords(const VoxelChannel* channel, int face) {
  if (channel == nullptr || channel->data == nullptr || channel->elementSize < 12 || face < 0 ||
      static_cast<uint32_t>(face) >= channel->elementCount) {
    return nullptr;
  }
  return reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(channel->data) +
                                           static_cast<size_t>(face) * channel->elementSize);
}

}  // namespace

VUtils::PluginInterface* PelagonShader::newInterface(VUtils::InterfaceID id) {
  switch (id) {
    case VUtils::kShadeInstanceInterfaceId:
    case VUtils::kObjectShadeInstanceInterfaceId:
      return static_cast<VUtils::ShadeInstance*>(this);
    case VUtils::kShadeDataInterfaceId:
      return &indices_;
    case VUtils::kSurfacePropertiesInterfaceId:
      return ownerInstance ? &ownerInstance->surfaceProperties : nullptr;
    default:
      return DefaultShadeData::newInterface(id);
  }
}

int PelagonShader::Indices::getRenderIndex(const VUtils::VRayContext&) {
  return shader_->ownerInstance ? shader_->ownerInstance->getRenderIndex() : -1;
}

Vector PelagonShader::getUVWnormal(const VUtils::VRayContext&, int) {
  if (ownerInstance == nullptr) return Vector(0, 0, 1);
  return VUtils::normalize(ownerInstance->nodeToWorld.m.f[2]);
}

int PelagonShader::faceInfoValue(const VUtils::VRayContext& rc) {
  HeldVoxel voxel(reader, rc.hitRecord.voxelIndex);
  if (!voxel) return 0;
  const uint32_t* record = FaceWords(voxel->getChannel(VUtils::kChannelFaceInfo), rc.hitRecord.faceIndex);
  return record ? static_cast<int>(record[2]) : 0;
}

int PelagonShader::faceMapVertices(float r_out[9], int channel, const VUtils::VRayContext& rc) {
  if (channel < 0 || channel > 0xFFFF - VUtils::kChannelMapBase) return 0;
  HeldVoxel voxel(reader, rc.hitRecord.voxelIndex);
  if (!voxel) return 0;
  const VoxelChannel* uvw = voxel->getChannel(static_cast<uint16_t>(VUtils::kChannelMapBase + channel));
  if (uvw == nullptr) return 0;
  // A link that names no channel, a face outside the faces channel or an index
  // outside the coordinates counts as missing data.
  const VoxelChannel* faces = voxel->getChannel(uvw->linkId);
  const uint32_t* corners = FaceWords(faces, rc.hitRecord.faceIndex);
  bool usable = corners != nullptr && uvw->data != nullptr && uvw->elementSize >= 12;
  for (int k = 0; usable && k < 3; ++k) usable = corners[k] < uvw->elementCount;
  if (!usable) {
    std::memset(r_out, 0, 9 * sizeof(float));
    return 0;
  }
  for (int k = 0; k < 3; ++k) {
    const auto* src = static_cast<const uint8_t*>(uvw->data) + static_cast<size_t>(corners[k]) * uvw->elementSize;
    std::memcpy(r_out + 3 * k, src, 3 * sizeof(float));
  }
  return 1;
}

const VUtils::Transform* PelagonShader::nodeToWorldOf() const {
  return ownerInstance ? &ownerInstance->nodeToWorld : nullptr;
}

const VUtils::Transform* PelagonShader::worldToNodeOf() const {
  return ownerInstance ? &ownerInstance->worldToNode : nullptr;
}

void PelagonShader::fillHitRecord(const VUtils::RayHit& ray, VUtils::HitRecord& record) {
  VUtils::FillMeshHit(ray, record);  // primitive, ray value, distance, point, normals, face, triangle, voxel
  record.shadeable = ownerInstance ? static_cast<VUtils::Shadeable*>(ownerInstance) : nullptr;
  record.shadeInstance = static_cast<VUtils::ShadeInstance*>(this);
  record.shadeData = static_cast<VUtils::ShadeData*>(this);
  record.shadeExtra = nullptr;
  record.surfaceProperties = ownerInstance ? &ownerInstance->surfaceProperties : nullptr;
}
