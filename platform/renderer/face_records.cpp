#include "renderer/face_records.h"

#include <cstring>

namespace VUtils {

namespace {

constexpr uint64_t kRecordBytes = 12;  // three 32-bit words, or three floats

// Copies record `index` of the channel when it lies whole inside the channel's data.
bool ReadRecord(const VoxelChannel* channel, uint64_t index, void* r_record) {
  if (channel == nullptr || channel->data == nullptr) return false;
  // index < 2^32, so the products cannot overflow.
  if ((index + 1) * kRecordBytes > channel->byteSize()) return false;
  std::memcpy(r_record, static_cast<const uint8_t*>(channel->data) + index * kRecordBytes, kRecordBytes);
  return true;
}

}  // namespace

int FaceInfoValue(const VoxelRecord& voxel, int face) {
  uint32_t words[3];
  if (face < 0 || !ReadRecord(voxel.getChannel(kChannelFaceInfo), static_cast<uint64_t>(face), words)) return 0;
  return static_cast<int>(words[2]);
}

FaceMapRead FaceMapVertices(const VoxelRecord& voxel, int mapChannel, int face, float r_out[9]) {
  if (mapChannel < 0 || mapChannel > 0xFFFF - kChannelMapBase) return FaceMapRead::kNoChannel;
  const VoxelChannel* uvw = voxel.getChannel(static_cast<uint16_t>(kChannelMapBase + mapChannel));
  if (uvw == nullptr) return FaceMapRead::kNoChannel;
  // A link that names no channel reads as missing data; so does a negative index,
  // which as an unsigned word lies far past any data.
  uint32_t corners[3];
  if (face < 0 || !ReadRecord(voxel.getChannel(uvw->linkId), static_cast<uint64_t>(face), corners)) {
    return FaceMapRead::kMissingData;
  }
  float vectors[9];
  for (int k = 0; k < 3; ++k) {
    if (!ReadRecord(uvw, corners[k], vectors + 3 * k)) return FaceMapRead::kMissingData;
  }
  std::memcpy(r_out, vectors, sizeof vectors);
  return FaceMapRead::kRead;
}

}  // namespace VUtils
