// Crafted proxy files: none may crash, hang or exhaust memory. A channel whose own
// header or data cannot be read sensibly gets no data (and so do those after it);
// channels that disagree with each other are kept as stored.
#include <gtest/gtest.h>
#include <zlib.h>

#include "meshfile/def_mesh_file.h"
#include "renderer/voxel_hold.h"
#include "support/proxy_bytes.h"
#include "support/proxy_fixture.h"

using VUtils::Vector;
using VUtils::VoxelRecord;

namespace {

// Form A, one frame of one voxel at the block that writeBlock appends.
template <typename Block>
ProxyBytes OneVoxel(Block writeBlock, uint64_t blockOffset = 0) {
  ProxyBytes file;
  const size_t field = file.headerA();
  const size_t block = file.size();
  writeBlock(file);
  file.tablesFollow(field).u32(1).entry(blockOffset ? blockOffset : block, {0, 0, 0, 1, 1, 1}, 1).u32(0);
  return file;
}

// The same with the block after the tables, at the end of the file.
template <typename Block>
ProxyBytes OneVoxelAtEnd(Block writeBlock) {
  ProxyBytes file;
  const size_t field = file.headerA();
  file.tablesFollow(field).u32(1).entry(file.size() + 36 + 4, {0, 0, 0, 1, 1, 1}, 1).u32(0);
  writeBlock(file);
  return file;
}

// A good unpacked channel with id 0 before the crafted one, so that the data of
// the first survives and the crafted one's fate shows on its own.
void GoodThenCrafted(ProxyBytes& f, uint32_t elementSize, uint32_t elementCount, uint32_t flags,
                     const std::vector<uint8_t>& data) {
  f.u32(3).channel(12, 1, 0, 0, 0).channel(elementSize, elementCount, 1, 0, flags).channel(4, 1, 2, 0, 0);
  f.f32(1).f32(2).f32(3);
  f.raw(data.data(), data.size());
}

struct Loaded {
  TempProxyFile file{"bad"};
  DefMeshFile reader;
  VUtils::VoxelHold record;
  uint64_t added = 0;
  Loaded(const ProxyBytes& bytes, float time = 0) {
    WriteFileBytes(file.path(), bytes.bytes);
    if (reader.openFile(file.c_str()) != 1) return;
    reader.selectFrame(time);
    record = VUtils::VoxelHold(&reader, 0, &added);
  }
  ~Loaded() {
    uint64_t freed = 0;
    record.reset(&freed);
    EXPECT_EQ(freed, added);  // the byte counts balance whatever the file held
  }
};

std::vector<uint8_t> Packed(const std::vector<uint8_t>& raw) {
  uLongf length = compressBound(raw.size());
  std::vector<uint8_t> out(length);
  compress(out.data(), &length, raw.data(), raw.size());
  out.resize(length);
  return out;
}

TEST(BadProxyInput, ChannelsThatCannotBeReadGetNoData) {
  const std::vector<uint8_t> packedTen = Packed(std::vector<uint8_t>(10, 5));
  struct Case {
    const char* name;
    uint32_t elementSize, elementCount, flags;
    std::vector<uint8_t> data;
  };
  std::vector<uint8_t> lengthPastEnd(4);
  proxy_format::PutU32(lengthPastEnd.data(), 1u << 30);
  std::vector<uint8_t> ratio(4 + packedTen.size());
  proxy_format::PutU32(ratio.data(), static_cast<uint32_t>(packedTen.size()));
  std::copy(packedTen.begin(), packedTen.end(), ratio.begin() + 4);
  const Case kCases[] = {
      {"size overflows 32 bits", 0x10000, 0x10001, 0, std::vector<uint8_t>(64)},
      {"size from 2^31", 0x8000, 0x10000, 0, std::vector<uint8_t>(64)},
      {"unpacked, cut short by the end of the file", 4, 1000, 0, std::vector<uint8_t>(100)},
      {"packed length past the end", 4, 10, 0x10, lengthPastEnd},
      {"packed length cut short", 4, 10, 0x10, {1, 0}},
      {"inflates to fewer bytes than claimed", 1, 11, 0x10, ratio},
      {"claims more than deflate can give", 0x1000, 0x1000, 0x10, ratio},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Loaded loaded(OneVoxel([&](ProxyBytes& f) { GoodThenCrafted(f, c.elementSize, c.elementCount, c.flags, c.data); }));
    ASSERT_TRUE(loaded.record);
    ASSERT_EQ(loaded.record->channelCount, 3);
    EXPECT_EQ(static_cast<float*>(loaded.record->getChannel(0)->data)[2], 3.f);
    EXPECT_EQ(loaded.record->getChannel(1)->data, nullptr);
    EXPECT_EQ(loaded.record->getChannel(1)->elementCount, c.elementCount);  // kept as read
    EXPECT_EQ(loaded.record->getChannel(2)->data, nullptr);
    EXPECT_EQ(loaded.added, 56u + 3 * 24 + 12);
  }
}

TEST(BadProxyInput, BlocksThatCannotBeReadGiveVoxelsWithoutChannels) {
  struct Case {
    const char* name;
    ProxyBytes bytes;
  };
  const Case kCases[] = {
      {"channel count past the file", OneVoxelAtEnd([](ProxyBytes& f) { f.u32(0x7FFFFFFF).channel(4, 1, 0, 0, 0); })},
      {"negative channel count", OneVoxel([](ProxyBytes& f) { f.u32(0xFFFFFFFF); })},
      {"headers cut short", OneVoxelAtEnd([](ProxyBytes& f) { f.u32(2).channel(4, 1, 0, 0, 0).u32(4); })},
      {"count cut short", OneVoxelAtEnd([](ProxyBytes& f) { f.u16(1); })},
      {"block offset past the end", OneVoxel([](ProxyBytes& /*f*/) {}, 1u << 20)},
      {"block offset from 2^63", OneVoxel([](ProxyBytes& /*f*/) {}, 1ull << 63)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Loaded loaded(c.bytes);
    ASSERT_TRUE(loaded.record);
    EXPECT_EQ(loaded.record->channelCount, 0);
    EXPECT_EQ(loaded.record->getChannel(0), nullptr);
    EXPECT_EQ(loaded.added, 56u);
  }
}

TEST(BadProxyInput, VelocitiesThatDoNotFitLeavePositionsAsStored) {
  struct Case {
    const char* name;
    uint32_t velocityElementSize, velocityCount;
    Vector expected;
  };
  const Case kCases[] = {
      {"as many velocities as positions", 12, 2, {2, 2, 2}},
      {"fewer velocities than positions", 12, 1, {1, 2, 3}},
      {"velocity data too short for its count", 4, 2, {1, 2, 3}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ProxyVoxelData voxel;
    voxel.positions = {{1, 2, 3}, {1, 2, 3}};
    std::vector<uint8_t> velocity;
    for (uint32_t i = 0; i < c.velocityCount * c.velocityElementSize / 4; ++i) {
      const float v[3] = {2, 0, -2};
      velocity.resize(velocity.size() + 4);
      proxy_format::PutF32(velocity.data() + velocity.size() - 4, v[i % 3]);
    }
    voxel.raw = {{VUtils::kChannelVelocities, 0, c.velocityElementSize, velocity}};
    TempProxyFile source("velocity");
    ASSERT_TRUE(WriteProxyFile(source.path(), {{voxel}, {voxel}}));
    Loaded loaded(ProxyBytes{ReadFileBytes(source.path())}, 0.5f);
    ASSERT_TRUE(loaded.record);
    EXPECT_EQ(static_cast<Vector*>(loaded.record->getChannel(0)->data)[1], c.expected);
    EXPECT_EQ(loaded.record->getChannel(VUtils::kChannelVelocities)->elementCount,
              velocity.size() / c.velocityElementSize);  // kept as stored
  }
}

TEST(BadProxyInput, InconsistentChannelsAreKeptAsStored) {
  // Faces past the positions, a map channel whose link names no channel, normals
  // without normal faces: the reader hands them out for their users to check.
  ProxyVoxelData voxel;
  voxel.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  voxel.faces = {{0, 1, 7}};
  voxel.normals = {{0, 0, 1}};
  voxel.raw = {{1001, 4444, 12, std::vector<uint8_t>(36)}};
  TempProxyFile source("inconsistent");
  ASSERT_TRUE(WriteProxyFile(source.path(), {{voxel}}));
  Loaded loaded(ProxyBytes{ReadFileBytes(source.path())});
  ASSERT_TRUE(loaded.record);
  ASSERT_EQ(loaded.record->channelCount, 4);
  EXPECT_EQ(static_cast<int32_t*>(loaded.record->getChannel(1)->data)[2], 7);
  EXPECT_EQ(loaded.record->getChannel(1001)->linkId, 4444);
  EXPECT_EQ(loaded.record->getChannel(VUtils::kChannelNormalFaces), nullptr);
}

TEST(BadProxyInput, IndicesAndRecordsOutsideTheTable) {
  TempProxyFile file("range");
  ASSERT_TRUE(WriteProxyFile(file.path(), {{BoxVoxel({{0, 0, 0}, {1, 1, 1}})}}));
  DefMeshFile reader;
  ASSERT_EQ(reader.openFile(file.c_str()), 1);
  uint64_t bytes = 7;
  for (int index : {-1, 1, 1 << 30}) {
    EXPECT_EQ(reader.acquireVoxel(index, &bytes), nullptr);
    EXPECT_EQ(bytes, 0u);
    EXPECT_TRUE(reader.voxelBox(index).empty());
    EXPECT_EQ(reader.voxelFlags(index), 0u);
  }
  VoxelRecord stranger;
  stranger.index = 0;
  reader.relinquishVoxel(&stranger, &bytes);  // not this reader's record: left alone
  EXPECT_EQ(bytes, 0u);
  reader.relinquishVoxel(nullptr, &bytes);
  EXPECT_EQ(bytes, 0u);
}

}  // namespace
