/*
 * Tests the proxy file reader from the bytes of a file up to the voxels it hands out. Files come
 * from two sources: WriteProxyFile for well-formed ones, and ProxyBytes, with UnpackedBlock and
 * OneVoxelFile, where a test needs control of the layout. A test opens the file, may select a
 * frame by time, then acquires a voxel, directly or through a VoxelHold, and looks at its
 * channels. The byte counts reported by acquiring and giving back are checked along the way, since
 * a voxel counts when its first use begins and stops counting when its last use ends, even if its
 * data stays loaded.
 */
#include "meshfile/def_mesh_file.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>

#include "meshfile/voxel_codec.h"
#include "renderer/voxel_hold.h"
#include "support/proxy_bytes.h"
#include "support/proxy_fixture.h"

using VUtils::Box;
using VUtils::Vector;
using VUtils::VoxelChannel;
using VUtils::VoxelHold;
using VUtils::VoxelRecord;

namespace {

// A voxel block of unpacked float channels, one per id, each element 4 bytes.
void UnpackedBlock(ProxyBytes& file, const std::vector<std::pair<uint16_t, std::vector<float>>>& channels) {
  // The layout is a count, the headers of all channels, their data in the same order and a zero
  // word for each channel. With headers of 16 bytes, one channel of three floats takes 4 + 16 + 12
  // + 4 = 36 bytes. Flags of 0 mark the data as unpacked, so no length precedes it.
  file.u32(static_cast<uint32_t>(channels.size()));
  for (const auto& [id, values] : channels) file.channel(4, static_cast<uint32_t>(values.size()), id, 0, 0);
  for (const auto& [id, values] : channels) {
    for (float v : values) file.f32(v);
  }
  for (size_t i = 0; i < channels.size(); ++i) file.u32(0);
}

// A form A file with one frame of one voxel, whose block the caller writes.
template <typename Block>
ProxyBytes OneVoxelFile(Block writeBlock) {
  ProxyBytes file;
  // The header comes before the tables, whose place is not known until the block is written.
  // headerA therefore returns the position of its offset field, which is filled in afterwards. The
  // block's own offset has to be taken before writeBlock makes the file grow.
  const size_t field = file.headerA();
  const size_t block = file.size();
  writeBlock(file);
  file.patchU64(field, file.size());
  file.u32(1).entry(block, {0, 0, 0, 1, 1, 1}, 1).u32(0);
  return file;
}

// Keeps the result of openFile instead of asserting it, so that a test can also expect a failure.
// The order of the members matters: they are destroyed in reverse, so the reader is gone before
// the file it reads.
struct OpenedFile {
  TempProxyFile file{"reader"};
  DefMeshFile reader;
  int opened = 0;
  explicit OpenedFile(const ProxyBytes& bytes) {
    WriteFileBytes(file.path(), bytes.bytes);
    opened = reader.openFile(file.c_str());
  }
};

TEST(DefMeshFile, HeaderFormsAndTableLists) {
  struct Case {
    const char* name;
    // A plain function pointer accepts lambdas without captures alone, which is why the helper
    // below is static: the cases can then use it without capturing it.
    void (*make)(ProxyBytes& r_file);  // writes the file's bytes
    int opened;
    int frames;
  };
  // Two frames of one and two voxels after the given header, terminated or not.
  static const auto tables = [](ProxyBytes& file, size_t field, bool terminator) {
    file.patchU64(field, file.size());
    // The block offsets of 0 are never followed, because this test reads boxes and flags from the
    // tables and acquires no voxel.
    file.u32(1).entry(0, {0, 0, 0, 1, 1, 1}, 1);
    file.u32(2).entry(0, {0, 0, 0, 1, 1, 1}, 1).entry(0, {1, 1, 1, 2, 2, 2}, 0);
    if (terminator) file.u32(0);
  };
  // A list of tables may end with a count of 0, with the end of the file or with a cut count, but
  // a cut entry makes opening fail. An empty list opens with no frames, while a file without a
  // first count does not open. The wrong magic differs from a good header in one letter: its 7 + 4
  // + 8 bytes make 19, where its offset points at a count of 0.
  const Case kCases[] = {
      {"form A, version 4096", [](ProxyBytes& f) { tables(f, f.headerA(4096), true); }, 1, 2},
      {"form A, version 0", [](ProxyBytes& f) { tables(f, f.headerA(0), true); }, 1, 2},
      {"form A, version 4097", [](ProxyBytes& f) { tables(f, f.headerA(4097), true); }, 0, 0},
      {"form B", [](ProxyBytes& f) { tables(f, f.headerB(), true); }, 1, 2},
      {"ends after the last table", [](ProxyBytes& f) { tables(f, f.headerA(), false); }, 1, 2},
      {"a count cut short ends the list",
       [](ProxyBytes& f) {
         // Two bytes where a count needs four: the reader takes this as the end of the list and
         // keeps both frames.
         tables(f, f.headerA(), false);
         f.u16(5);
       },
       1, 2},
      {"first count 0", [](ProxyBytes& f) { f.tablesFollow(f.headerA()).u32(0); }, 1, 0},
      {"no table at all", [](ProxyBytes& f) { f.tablesFollow(f.headerA()); }, 0, 0},
      {"last entry cut short",
       [](ProxyBytes& f) {
         // One byte is missing from the last entry of the second table. Opening fails, yet the
         // first table was read whole, so the frame count remains 1.
         tables(f, f.headerA(), false);
         f.bytes.resize(f.size() - 1);
       },
       0, 1},
      {"table offset past the end", [](ProxyBytes& f) { f.patchU64(f.headerA(), 1000); }, 0, 0},
      {"table offset from 2^63", [](ProxyBytes& f) { f.patchU64(f.headerA(), 1ull << 63); }, 0, 0},
      {"wrong magic", [](ProxyBytes& f) { f.text("vrmesX\0", 7).u32(0).u64(19).u32(0); }, 0, 0},
      {"magic cut short", [](ProxyBytes& f) { f.text("vrm", 3); }, 0, 0},
      {"version cut short", [](ProxyBytes& f) { f.text("vrmesh\0", 7).u16(0); }, 0, 0},
      {"table offset cut short", [](ProxyBytes& f) { f.text("vray", 4).u32(12); }, 0, 0},
      {"a count larger than the file", [](ProxyBytes& f) { f.tablesFollow(f.headerA()).u32(0xFFFFFFFF); }, 0, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ProxyBytes bytes;
    c.make(bytes);
    OpenedFile opened(bytes);
    EXPECT_EQ(opened.opened, c.opened);
    EXPECT_EQ(opened.reader.frameCount(), c.frames);
    if (c.opened == 1 && c.frames == 2) {
      // Opening selects frame 0, so its one voxel is visible without a call to selectFrame.
      EXPECT_EQ(opened.reader.currentFrame(), 0);
      EXPECT_EQ(opened.reader.voxelCount(), 1);
      opened.reader.selectFrame(1);
      ASSERT_EQ(opened.reader.voxelCount(), 2);
      EXPECT_EQ(opened.reader.voxelBox(1).pmax, Vector(2, 2, 2));
      EXPECT_EQ(opened.reader.voxelFlags(1), 0u);
      EXPECT_EQ(opened.reader.voxelFlags(0), VUtils::kVoxelGeometry);
    }
  }
}

TEST(DefMeshFile, MissingFileAndLongNames) {
  DefMeshFile reader;
  EXPECT_EQ(reader.openFile("/nonexistent-folder/x.vrmesh"), 0);
  // A name longer than 259 characters opens the file named by its first 259.
  const std::string folder = std::filesystem::temp_directory_path().string() + "/";
  // Pads the whole path, folder included, to exactly 259 characters. With "/tmp/" that is 5 + 254,
  // and a file name of 254 still fits the usual limit of 255.
  const std::string name = folder + std::string(259 - folder.size(), 'p');
  ASSERT_TRUE(WriteProxyFile(name, {{BoxVoxel({{0, 0, 0}, {1, 1, 1}})}}));
  EXPECT_EQ(reader.openFile((name + "-and-more").c_str()), 1);
  EXPECT_EQ(reader.voxelCount(), 1);
  reader.closeFile();
  std::remove(name.c_str());
}

TEST(DefMeshFile, SelectFrame) {
  TempProxyFile file("frames");
  const ProxyFrameData frame = {BoxVoxel({{0, 0, 0}, {1, 1, 1}})};
  ASSERT_TRUE(WriteProxyFile(file.path(), {frame, frame, frame, frame}));
  DefMeshFile reader;
  ASSERT_EQ(reader.openFile(file.c_str()), 1);
  struct Case {
    float time;
    int frame;
    float fraction;
  };
  // The time wraps by the four frames, then splits into a whole frame and a fraction: 6.25 - 4 =
  // 2.25 gives frame 2 and 0.25, and -0.5 + 4 = 3.5 gives frame 3 and 0.5. Times that are not
  // finite fall back to the start.
  const Case kCases[] = {{2.5f, 2, 0.5f},
                         {6.25f, 2, 0.25f},
                         {0.f, 0, 0.f},
                         {3.75f, 3, 0.75f},
                         {4.f, 0, 0.f},
                         // before the start the animation wraps instead of naming frame -1
                         {-0.5f, 3, 0.5f},
                         {-4.f, 0, 0.f},
                         {NAN, 0, 0.f},
                         {INFINITY, 0, 0.f}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.time);
    // The result is the number of frames, whatever the time; for a file without frames it is 0.
    EXPECT_EQ(reader.selectFrame(c.time), 4);
    EXPECT_EQ(reader.currentFrame(), c.frame);
    EXPECT_FLOAT_EQ(reader.frameFraction(), c.fraction);
  }
}

TEST(DefMeshFile, NoFrameMeansNoVoxels) {
  ProxyBytes bytes;
  bytes.tablesFollow(bytes.headerA()).u32(0);
  OpenedFile file(bytes);
  ASSERT_EQ(file.opened, 1);
  // An empty table list is a valid file, so each query has to cope with there being no current
  // frame: counts are 0, the box is empty and no record is given.
  EXPECT_EQ(file.reader.selectFrame(1.5f), 0);
  EXPECT_EQ(file.reader.voxelCount(), 0);
  EXPECT_TRUE(file.reader.meshBox().empty());
  EXPECT_EQ(file.reader.acquireVoxel(0, nullptr), nullptr);
}

TEST(DefMeshFile, ChannelsAreSortedAndFoundByBinarySearch) {
  ProxyVoxelData voxel;
  // The ids are stored out of order on purpose, as 7, 0, 1000, 1. Each channel is filled with a
  // byte of its own, so that a header sorted without its data would show. The element count
  // follows from the sizes: 36 bytes at 12 each make 3.
  voxel.raw = {{7, 0, 12, std::vector<uint8_t>(12, 7)},
               {0, 0, 12, std::vector<uint8_t>(24, 0)},
               {1000, 1, 12, std::vector<uint8_t>(12, 10)},
               {1, 0, 12, std::vector<uint8_t>(36, 1)}};
  TempProxyFile file("sorted");
  ASSERT_TRUE(WriteProxyFile(file.path(), {{voxel}}));
  DefMeshFile reader;
  ASSERT_EQ(reader.openFile(file.c_str()), 1);
  const VoxelHold record(&reader, 0);
  ASSERT_TRUE(record);
  ASSERT_EQ(record->channelCount, 4);
  EXPECT_EQ(record->sorted, 1);
  const uint16_t order[] = {0, 1, 7, 1000};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(record->channels[i].id, order[i]);
  for (uint16_t id : order) {
    const VoxelChannel* channel = record->getChannel(id);
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->id, id);
    EXPECT_EQ(channel->flags, VUtils::kChannelPacked);
  }
  EXPECT_EQ(record->getChannel(1000)->linkId, 1);
  EXPECT_EQ(record->getChannel(1)->elementCount, 3u);
  EXPECT_EQ(static_cast<uint8_t*>(record->getChannel(1000)->data)[11], 10);
  // The absent ids lie between present ones, right beside 1000 and at the top of the 16-bit range,
  // so the search has to miss in the middle as well as past the end.
  for (uint16_t absent : {2, 6, 999, 1001, 65535}) EXPECT_EQ(record->getChannel(absent), nullptr);
}

TEST(DefMeshFile, AcquireTwiceReleaseTwice) {
  TempProxyFile file("counts");
  const ProxyVoxelData cube = BoxVoxel({{0, 0, 0}, {1, 1, 1}});
  ASSERT_TRUE(WriteProxyFile(file.path(), {{cube}}));
  DefMeshFile reader;
  ASSERT_EQ(reader.openFile(file.c_str()), 1);
  reader.selectFrame(0);
  // Starting at 99 shows that a call which adds or frees nothing writes 0 and does not leave the
  // variable alone.
  uint64_t added = 99, freed = 99;
  VoxelRecord* first = reader.acquireVoxel(0, &added);
  ASSERT_NE(first, nullptr);
  // positions 8x12, faces 12x12, info 5x4, normals 6x12, normal faces 12x12,
  // face info 12x12, map 3x12, map faces 12x12; 8 channels of 24 and the record's 56.
  const uint64_t expected = 56 + 8 * 24 + 96 + 144 + 20 + 72 + 144 + 144 + 36 + 144;
  EXPECT_EQ(added, expected);
  EXPECT_EQ(RecordByteSize(*first), expected);
  VoxelRecord* second = reader.acquireVoxel(0, &added);
  EXPECT_EQ(second, first);
  EXPECT_EQ(added, 0u);
  // One of two uses ends here, so nothing is reported as freed. The next call ends the last use
  // and reports the whole amount, although the memory is kept for a later acquire.
  reader.relinquishVoxel(second, &freed);
  EXPECT_EQ(freed, 0u);
  EXPECT_NE(first->channels, nullptr);
  reader.relinquishVoxel(first, &freed);
  EXPECT_EQ(freed, expected);
  // Out of use, the voxel stays loaded until its room is wanted.
  EXPECT_NE(first->channels, nullptr);
  reader.relinquishVoxel(first, &freed);  // once more than acquired: nothing happens
  EXPECT_EQ(freed, 0u);
  VoxelRecord* kept = reader.acquireVoxel(0, &added);
  EXPECT_EQ(kept, first);
  EXPECT_EQ(added, expected);  // in use again: its bytes count again
  reader.relinquishVoxel(kept, nullptr);
  // This call is what drops the data of voxels out of use. The record itself remains, so `first`
  // can still be read afterwards and shows no channels.
  reader.releaseUnusedVoxels();
  EXPECT_EQ(first->channels, nullptr);
  EXPECT_EQ(first->channelCount, 0);
  // Loading again reads the same data.
  VoxelRecord* again = reader.acquireVoxel(0, &added);
  EXPECT_EQ(added, expected);
  const VoxelChannel* positions = again->getChannel(VUtils::kChannelPositions);
  ASSERT_NE(positions, nullptr);
  EXPECT_EQ(std::memcmp(positions->data, cube.positions.data(), 96), 0);
  reader.relinquishVoxel(again, nullptr);
}

TEST(DefMeshFile, AVoxelHoldGivesItsVoxelBackOnceWhereverItEnds) {
  TempProxyFile file("holds");
  ASSERT_TRUE(WriteProxyFile(file.path(), {{BoxVoxel({{0, 0, 0}, {1, 1, 1}}), BoxVoxel({{2, 0, 0}, {3, 1, 1}})}}));
  DefMeshFile reader;
  ASSERT_EQ(reader.openFile(file.c_str()), 1);
  // Whether voxel v is held: one more use of it then frees nothing at its end.
  auto held = [&](int v) {
    // Adds a use and ends it again. If someone else holds the voxel, that was not the last use and
    // 0 bytes are freed; otherwise the voxel's full size is reported. The probe leaves the number
    // of uses as it found it.
    VoxelRecord* r = reader.acquireVoxel(v, nullptr);
    uint64_t freed = 0;
    reader.relinquishVoxel(r, &freed);
    return r != nullptr && freed == 0;
  };

  uint64_t added = 0, freed = 99;
  {
    const VoxelHold scoped(&reader, 0, &added);
    ASSERT_TRUE(scoped);
    EXPECT_GT(added, 56u);
    EXPECT_TRUE(held(0));
  }
  EXPECT_FALSE(held(0));  // scope exit gave it back

  VoxelHold first(&reader, 0, &added);
  VoxelRecord* const record = first.get();
  // Moving hands over the one use without acquiring again. The source is left empty, so its
  // destructor and reset have nothing to give back and the voxel is not released twice.
  VoxelHold moved(std::move(first));
  EXPECT_FALSE(first);
  EXPECT_EQ(moved.get(), record);
  first.reset(&freed);  // an emptied hold gives nothing back
  EXPECT_EQ(freed, 0u);
  EXPECT_TRUE(held(0));

  VoxelHold other(&reader, 1);
  other = std::move(moved);  // gives back voxel 1, takes over voxel 0
  EXPECT_FALSE(held(1));
  EXPECT_EQ(other.get(), record);
  EXPECT_TRUE(held(0));
  // The use that began with `first` and passed through two moves ends here, and it frees exactly
  // the bytes that were added at its start.
  other.reset(&freed);
  EXPECT_EQ(freed, added);
  EXPECT_FALSE(other);
  EXPECT_FALSE(held(0));

  // Nothing to hold: no source, or an index the source does not have.
  added = 99;
  EXPECT_FALSE(VoxelHold(nullptr, 0, &added));
  EXPECT_EQ(added, 0u);
  added = 99;
  // The file has two voxels, so 2 is the first index out of range.
  EXPECT_FALSE(VoxelHold(&reader, 2, &added));
  EXPECT_EQ(added, 0u);
}

TEST(DefMeshFile, VelocityOffset) {
  ProxyVoxelData voxel;
  voxel.positions = {{1, 2, 3}};
  voxel.velocities = {{2, 0, -2}};
  ProxyVoxelData still = voxel;
  still.velocities.clear();
  TempProxyFile file("velocity");
  ASSERT_TRUE(WriteProxyFile(file.path(), {{voxel, still}, {voxel, still}}));
  struct Case {
    float time;
    Vector moved;
    Vector unmoved;
  };
  // The fraction of the time scales the velocity: at 0.5, (1, 2, 3) + 0.5 * (2, 0, -2) = (2, 2,
  // 2). At 1.5 the second frame gives the same result. A whole time, or a fraction as small as
  // 0.0000005, leaves the positions as stored, and so does a voxel without velocities.
  const Case kCases[] = {{0.5f, {2, 2, 2}, {1, 2, 3}},
                         {0.0000005f, {1, 2, 3}, {1, 2, 3}},
                         {1.5f, {2, 2, 2}, {1, 2, 3}},
                         {1.f, {1, 2, 3}, {1, 2, 3}}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.time);
    // Voxels stay loaded after their last use, so a new reader for each time makes sure that no
    // case sees positions loaded for an earlier one.
    DefMeshFile reader;
    ASSERT_EQ(reader.openFile(file.c_str()), 1);
    reader.selectFrame(c.time);
    const VoxelHold moved(&reader, 0), unmoved(&reader, 1);
    EXPECT_EQ(*static_cast<Vector*>(moved->getChannel(0)->data), c.moved);
    EXPECT_EQ(*static_cast<Vector*>(unmoved->getChannel(0)->data), c.unmoved);
  }
}

TEST(DefMeshFile, FailedInflateMidVoxel) {
  ProxyVoxelData voxel;
  for (uint16_t id : {0, 1, 3, 4}) voxel.raw.push_back({id, 0, 4, std::vector<uint8_t>(64, uint8_t(id + 1))});
  TempProxyFile file("inflate");
  ASSERT_TRUE(WriteProxyFile(file.path(), {{voxel}}));
  // Damage the third stored channel's zlib stream: a block starts at 19, its
  // headers at 23; each data block is a length and its packed bytes.
  std::vector<uint8_t> bytes = ReadFileBytes(file.path());
  // Skips the header, the channel count and four channel headers, 19 + 4 + 64 = 87, then two data
  // blocks with their length words. The changed byte is the fourth of the third stream, past the
  // two bytes of the zlib header and so inside the deflate data.
  size_t at = 19 + 4 + 4 * 16;
  for (int skip = 0; skip < 2; ++skip) at += 4 + proxy_format::ReadU32(bytes.data() + at);
  bytes[at + 4 + 3] ^= 0xFF;
  WriteFileBytes(file.path(), bytes);

  DefMeshFile reader;
  ASSERT_EQ(reader.openFile(file.c_str()), 1);
  uint64_t added = 0;
  const VoxelHold record(&reader, 0, &added);
  ASSERT_EQ(record->channelCount, 4);
  EXPECT_NE(record->getChannel(0)->data, nullptr);
  EXPECT_EQ(static_cast<uint8_t*>(record->getChannel(1)->data)[63], 2);
  EXPECT_EQ(record->getChannel(3)->data, nullptr);
  // The last channel's stream is intact, but reading stops at the first failure, so it gets no
  // data either. Its header was read before any data and keeps its 64 / 4 = 16 elements.
  EXPECT_EQ(record->getChannel(4)->data, nullptr);
  EXPECT_EQ(record->getChannel(4)->elementCount, 16u);  // the header as read
  // The record, four headers and the two channels that were read: 56 + 96 + 128 = 280. Channels
  // without data add nothing beyond their headers.
  EXPECT_EQ(added, 56u + 4 * 24 + 2 * 64);
}

TEST(DefMeshFile, EmptyChannelsAndVoxels) {
  // Channel count 0; and an unpacked channel with no elements between two others.
  OpenedFile none(OneVoxelFile([](ProxyBytes& f) { f.u32(0); }));
  ASSERT_EQ(none.opened, 1);
  uint64_t added = 0;
  const VoxelHold empty(&none.reader, 0, &added);
  EXPECT_EQ(empty->channelCount, 0);
  EXPECT_EQ(empty->getChannel(0), nullptr);
  EXPECT_EQ(added, 56u);

  OpenedFile some(OneVoxelFile([](ProxyBytes& f) { UnpackedBlock(f, {{5, {1.f}}, {9, {}}, {2, {3.f, 4.f}}}); }));
  ASSERT_EQ(some.opened, 1);
  // The channels are stored as 5, 9, 2, and the data must be read in that order although lookup
  // goes by id. The empty one in the middle must not shift what follows it, which the second value
  // of channel 2 shows.
  const VoxelHold record(&some.reader, 0, &added);
  ASSERT_EQ(record->channelCount, 3);
  const VoxelChannel* zero = record->getChannel(9);
  EXPECT_NE(zero->data, nullptr);  // read with zero bytes: data, but none of it
  EXPECT_EQ(zero->elementCount, 0u);
  EXPECT_EQ(static_cast<float*>(record->getChannel(2)->data)[1], 4.f);
  EXPECT_EQ(static_cast<float*>(record->getChannel(5)->data)[0], 1.f);
  EXPECT_EQ(added, 56u + 3 * 24 + 4 + 8);
}

TEST(DefMeshFile, SharedBlocksAndMeshBox) {
  ProxyBytes bytes;
  const size_t field = bytes.headerA();
  const size_t block = bytes.size();
  UnpackedBlock(bytes, {{0, {1, 2, 3}}});
  bytes.patchU64(field, bytes.size());
  // Three entries in two frames point at the same block. The boxes of the first frame join to (-1,
  // 0, 0) and (1, 3, 5), with each corner taken by axis from whichever box reaches further.
  bytes.u32(2).entry(block, {0, 0, 0, 1, 1, 1}, 0).entry(block, {-1, 2, 0, 0, 3, 5}, 1);
  bytes.u32(1).entry(block, {4, 4, 4, 5, 5, 5}, 0);
  bytes.u32(0);
  OpenedFile file(bytes);
  ASSERT_EQ(file.opened, 1);
  const Box all = file.reader.meshBox();  // every flag counts
  EXPECT_EQ(all.pmin, Vector(-1, 0, 0));
  EXPECT_EQ(all.pmax, Vector(1, 3, 5));
  {
    const VoxelHold a(&file.reader, 0), b(&file.reader, 1);
    EXPECT_EQ(a.get(), b.get());  // one block, two entries: one record, the first entry's
    EXPECT_EQ(b->index, 0);
    EXPECT_EQ(static_cast<float*>(a->getChannel(0)->data)[2], 3.f);
  }
  file.reader.selectFrame(1);
  const Box only = file.reader.meshBox();  // a voxel without the geometry flag
  EXPECT_EQ(only.pmin, Vector(4, 4, 4));
  EXPECT_EQ(only.pmax, Vector(5, 5, 5));
}

TEST(DefMeshFile, CloseFileFreesHeldVoxels) {
  TempProxyFile file("close");
  ASSERT_TRUE(WriteProxyFile(file.path(), {{BoxVoxel({{0, 0, 0}, {1, 1, 1}})}}));
  DefMeshFile reader;
  ASSERT_EQ(reader.openFile(file.c_str()), 1);
  // Acquired without a VoxelHold and never given back, so that closeFile meets a voxel still in
  // use.
  ASSERT_NE(reader.acquireVoxel(0, nullptr), nullptr);
  EXPECT_EQ(reader.closeFile(), 0);  // frees the held voxel (checked by the sanitizer build)
  EXPECT_EQ(reader.frameCount(), 0);
  EXPECT_EQ(reader.voxelCount(), 0);
  // Closing again reports that there is no open file. The same reader can be opened anew
  // afterwards, as the next step does.
  EXPECT_EQ(reader.closeFile(), int(ERROR_INVALID_HANDLE));
  // The file is shared for reading only while it is open, and free again after.
  ASSERT_EQ(reader.openFile(file.c_str()), 1);
  PFileStream writer;
  EXPECT_EQ(writer.create(file.c_str(), 1), int(ERROR_SHARING_VIOLATION));
  reader.closeFile();
  EXPECT_EQ(writer.create(file.c_str(), 1), 0);
  writer.close();
}

TEST(DefMeshFile, Checksum) {
  VoxelChannel channel;
  channel.elementSize = 12;
  channel.elementCount = 1;
  channel.flags = VUtils::kChannelPacked;
  const uint8_t data[] = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0};
  // The sum takes the element size, the count, the packed flag and the data as 32-bit words: 12 +
  // 1 + 16 + (1 + 2 + 3) = 35.
  EXPECT_EQ(ChannelChecksum(channel, data, 12), 35u);
  const uint8_t tail[] = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0xFF, 0x01};  // remaining bytes add singly
  channel.elementSize = 14;
  // The element size grows by 2, from 12 to 14, and the two bytes left after the last whole word
  // add 255 and 1, so the total is 293.
  EXPECT_EQ(ChannelChecksum(channel, tail, 14), 35u + 2 + 0xFF + 1);
}

}  // namespace
