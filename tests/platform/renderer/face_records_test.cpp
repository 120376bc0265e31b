// Face records read in their fixed layout whatever element size a channel header
// claims, and never past the channel's data.
#include "renderer/face_records.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace {

using VUtils::FaceMapRead;
using VUtils::VoxelChannel;
using VUtils::VoxelRecord;

constexpr uint16_t kMapFaces = 2001;

// A voxel whose channels hold three records of 12 bytes each, under headers of the
// given element sizes. Each channel's buffer is exactly elementSize x elementCount
// bytes, so a read past it is a read past the allocation.
class Voxel {
 public:
  Voxel(uint32_t faceInfoSize, uint32_t mapFacesSize, uint32_t uvwSize) {
    const std::array<uint32_t, 9> faceInfo = {0, 0, 7, 0, 0, 8, 0, 0, 9};
    const std::array<int32_t, 9> mapFaces = {0, 1, 2, 1, 0, 1, 2, 2, 2};
    const std::array<float, 9> uvw = {0.1f, 0.2f, 0.3f, 1.1f, 1.2f, 1.3f, 2.1f, 2.2f, 2.3f};
    add(VUtils::kChannelFaceInfo, 0, faceInfoSize, faceInfo.data());
    add(VUtils::kChannelMapBase + 1, kMapFaces, uvwSize, uvw.data());
    add(kMapFaces, VUtils::kChannelMapBase + 1, mapFacesSize, mapFaces.data());
    for (size_t i = 0; i < channels.size(); ++i) channels[i].data = buffers[i].data();
    record.channelCount = static_cast<int32_t>(channels.size());
    record.channels = channels.data();
  }
  Voxel(const Voxel&) = delete;
  Voxel& operator=(const Voxel&) = delete;
  const VoxelRecord& get() const { return record; }

 private:
  void add(uint16_t id, uint16_t linkId, uint32_t elementSize, const void* records) {
    VoxelChannel c;
    c.id = id;
    c.linkId = linkId;
    c.elementSize = elementSize;
    c.elementCount = 36 / elementSize;
    buffers.emplace_back(c.byteSize());
    std::memcpy(buffers.back().data(), records, c.byteSize());
    channels.push_back(c);
  }

  std::vector<std::vector<uint8_t>> buffers;
  std::vector<VoxelChannel> channels;
  VoxelRecord record;
};

TEST(FaceRecords, FixedLayoutWhateverTheElementSizeAndNothingPastTheData) {
  using Uvw = std::array<float, 9>;
  const Uvw v012 = {0.1f, 0.2f, 0.3f, 1.1f, 1.2f, 1.3f, 2.1f, 2.2f, 2.3f};
  const Uvw v101 = {1.1f, 1.2f, 1.3f, 0.1f, 0.2f, 0.3f, 1.1f, 1.2f, 1.3f};
  const Uvw v222 = {2.1f, 2.2f, 2.3f, 2.1f, 2.2f, 2.3f, 2.1f, 2.2f, 2.3f};
  const Uvw untouched = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
  struct Case {
    const char* name;
    uint32_t faceInfoSize, mapFacesSize, uvwSize;
    int face;
    int info;
    FaceMapRead map;
    Uvw uvw;
  };
  // 36 bytes under 16-byte elements are two elements: 32 bytes, the third record cut.
  const Case kCases[] = {
      {"all 12, first face", 12, 12, 12, 0, 7, FaceMapRead::kRead, v012},
      {"all 12, last face", 12, 12, 12, 2, 9, FaceMapRead::kRead, v222},
      {"all 12, a face past the records", 12, 12, 12, 3, 0, FaceMapRead::kMissingData, untouched},
      {"negative face", 12, 12, 12, -1, 0, FaceMapRead::kMissingData, untouched},
      {"face info of 4-byte elements", 4, 12, 12, 1, 8, FaceMapRead::kRead, v101},
      {"face info of 16-byte elements: face 1 at byte 12", 16, 12, 12, 1, 8, FaceMapRead::kRead, v101},
      {"face info of 16-byte elements: face 2 past the data", 16, 12, 12, 2, 0, FaceMapRead::kRead, v222},
      {"map faces of 4-byte elements", 12, 4, 12, 1, 8, FaceMapRead::kRead, v101},
      {"map faces of 16-byte elements: face 1 at byte 12", 12, 16, 12, 1, 8, FaceMapRead::kRead, v101},
      {"map faces of 16-byte elements: face 2 past the data", 12, 16, 12, 2, 9, FaceMapRead::kMissingData, untouched},
      {"UVW of 4-byte elements", 12, 12, 4, 0, 7, FaceMapRead::kRead, v012},
      {"UVW of 16-byte elements: vertex 1 at byte 12", 12, 12, 16, 1, 8, FaceMapRead::kRead, v101},
      {"UVW of 16-byte elements: vertex 2 past the data", 12, 12, 16, 0, 7, FaceMapRead::kMissingData, untouched},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Voxel voxel(c.faceInfoSize, c.mapFacesSize, c.uvwSize);
    EXPECT_EQ(VUtils::FaceInfoValue(voxel.get(), c.face), c.info);
    Uvw out = untouched;
    EXPECT_EQ(VUtils::FaceMapVertices(voxel.get(), 1, c.face, out.data()), c.map);
    EXPECT_EQ(out, c.uvw);
  }
}

TEST(FaceRecords, MissingChannelsAndLinks) {
  Voxel voxel(12, 12, 12);
  float out[9] = {};
  // No map channel 2; channels beyond the id range are none either.
  EXPECT_EQ(VUtils::FaceMapVertices(voxel.get(), 2, 0, out), FaceMapRead::kNoChannel);
  EXPECT_EQ(VUtils::FaceMapVertices(voxel.get(), -1, 0, out), FaceMapRead::kNoChannel);
  EXPECT_EQ(VUtils::FaceMapVertices(voxel.get(), 0x10000, 0, out), FaceMapRead::kNoChannel);

  VoxelRecord record = voxel.get();
  std::vector<VoxelChannel> channels(record.channels, record.channels + record.channelCount);
  record.channels = channels.data();
  channels[1].linkId = 4321;  // the UVW channel's link names no channel
  EXPECT_EQ(VUtils::FaceMapVertices(record, 1, 0, out), FaceMapRead::kMissingData);
  channels[1].linkId = kMapFaces;
  channels[1].data = nullptr;  // a channel that was not read
  EXPECT_EQ(VUtils::FaceMapVertices(record, 1, 0, out), FaceMapRead::kMissingData);
  channels[0].data = nullptr;
  EXPECT_EQ(VUtils::FaceInfoValue(record, 0), 0);
  record.channelCount = 0;
  EXPECT_EQ(VUtils::FaceInfoValue(record, 0), 0);

  // A negative corner index lies far past any data.
  const int32_t corners[3] = {0, -1, 1};
  channels[1].data = voxel.get().channels[1].data;
  channels[2].data = const_cast<int32_t*>(corners);
  channels[2].elementCount = 1;
  record.channelCount = 3;
  EXPECT_EQ(VUtils::FaceMapVertices(record, 1, 0, out), FaceMapRead::kMissingData);
}

}  // namespace
