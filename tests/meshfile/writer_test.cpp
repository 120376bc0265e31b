/*
 * Tests write voxel files by several routes and read them back through a fresh DefMeshFile, so a
 * mistake in the stored bytes shows as a wrong frame count, box, flag or channel. Two routes work
 * on a path: saving a reader's current frame and writing a whole file from a callback. The others
 * work on an open PFileStream, either through a session object or through beginWriting,
 * appendVoxel, startFrame and finishWriting. On a stream the tables are written at the finish, so
 * finishing must come before the close, and the close before reopening. The failure tests check
 * that an existing target keeps its bytes and that no temporary stays beside it.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>

#include "meshfile/def_mesh_file.h"
#include "meshfile/proxy_format.h"
#include "meshfile/proxy_writer.h"
#include "meshfile/voxel_codec.h"
#include "renderer/voxel_hold.h"
#include "support/proxy_fixture.h"

using VUtils::Box;
using VUtils::Vector;
using VUtils::VoxelChannel;
using VUtils::VoxelRecord;

namespace {

// The x argument is the box's lower corner, so a voxel can be recognised later by pmin.x:
// UnitBoxAt(2) spans x from 2 to 3.
Box UnitBoxAt(float x) { return {{x, 0, 0}, {x + 1, 1, 1}}; }

// Writes past the limit fail (EFBIG) instead of raising SIGXFSZ, as a full disk
// would make them fail; both are put back on destruction.
class FileSizeLimit {
 public:
  // The limit applies to the whole process, so other files written while this object lives are cut
  // short too. Only the soft limit is lowered: the hard limit keeps its saved value, which lets
  // the destructor raise the soft one again without privileges.
  explicit FileSizeLimit(size_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved);
    savedHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedHandler);
  }
  // A copy's destructor would lift the limit while the original still relies on it.
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved{};
  void (*savedHandler)(int) = SIG_DFL;
};

// Files beside path whose names start with path's and are not path itself.
int TemporariesBeside(const std::string& path) {
  // The folder is listed without descending into it. Other files that merely begin with the same
  // name count as well, so the target's name must be unique in its folder.
  const std::filesystem::path p(path);
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(p.parent_path())) {
    const std::string name = entry.path().filename().string();
    // rfind with position 0 can match at the start alone: beside "a.x", the name "a.x.1" counts
    // and "b.a.x" does not.
    count += name != p.filename().string() && name.rfind(p.filename().string(), 0) == 0 ? 1 : 0;
  }
  return count;
}

// The positions of voxel i of the reader's current frame, loaded and given back.
std::vector<Vector> PositionsOf(DefMeshFile& reader, int i) {
  // The hold ends when the function returns, so the positions are copied out first. A failed hold,
  // a missing channel and a channel without data all give an empty vector, which callers notice
  // through the size or the contents.
  const VUtils::VoxelHold record(&reader, i);
  const VoxelChannel* positions = record ? record->getChannel(VUtils::kChannelPositions) : nullptr;
  std::vector<Vector> result;
  if (positions && positions->data) {
    const auto* p = static_cast<const Vector*>(positions->data);
    result.assign(p, p + positions->elementCount);
  }
  return result;
}

// Every channel of two records, compared header and bytes.
void ExpectSameChannels(const VoxelRecord& a, const VoxelRecord& b) {
  // The asserts leave this helper, not the test that called it. Equal channel counts are needed
  // before indexing b, and equal element counts before memcmp, which uses a's byte size for both
  // buffers.
  ASSERT_EQ(a.channelCount, b.channelCount);
  for (int i = 0; i < a.channelCount; ++i) {
    SCOPED_TRACE(a.channels[i].id);
    EXPECT_EQ(a.channels[i].id, b.channels[i].id);
    EXPECT_EQ(a.channels[i].linkId, b.channels[i].linkId);
    EXPECT_EQ(a.channels[i].elementSize, b.channels[i].elementSize);
    ASSERT_EQ(a.channels[i].elementCount, b.channels[i].elementCount);
    ASSERT_NE(b.channels[i].data, nullptr);
    EXPECT_EQ(std::memcmp(a.channels[i].data, b.channels[i].data, a.channels[i].byteSize()), 0);
  }
}

// Frame f gets f + 1 voxels at x = 10f + v, so saving the wrong frame would change both the count
// and the boxes. Frame 1 is the one saved: two voxels, at x = 10 and x = 11.
TEST(ProxyWriter, SaveToFileWritesTheCurrentFrame) {
  TempProxyFile source("three"), saved("saved");
  std::vector<ProxyFrameData> frames;
  for (int f = 0; f < 3; ++f) {
    ProxyFrameData frame;
    for (int v = 0; v <= f; ++v) frame.push_back(BoxVoxel(UnitBoxAt(10.f * f + v), 100 * f));
    // Only the last voxel of a frame gets these flags, which is why voxel 1 of the saved copy is
    // checked for them at the end.
    frame.back().flags = 0x6;  // carried, not interpreted
    frames.push_back(frame);
  }
  ASSERT_TRUE(WriteProxyFile(source.path(), frames));
  DefMeshFile reader;
  ASSERT_EQ(reader.openFile(source.c_str()), 1);
  // The result matches the file's three frames, not the two voxels of the frame just selected.
  ASSERT_EQ(reader.selectFrame(1), 3);
  ASSERT_EQ(reader.saveToFile(saved.c_str()), 1);

  const std::vector<uint8_t> bytes = ReadFileBytes(saved.path());
  // The fields read below take 19 bytes: 7 of magic including its zero byte, a 4-byte number at 7
  // and an 8-byte table offset at 11.
  ASSERT_GE(bytes.size(), 19u);
  EXPECT_EQ(std::memcmp(bytes.data(), "vrmesh\0", 7), 0);
  EXPECT_EQ(proxy_format::ReadU32(bytes.data() + 7), 4096u);
  // One table of two entries ends the file: no zero count follows.
  EXPECT_EQ(proxy_format::ReadU64(bytes.data() + 11), bytes.size() - 4 - 2 * 36);

  DefMeshFile copy;
  ASSERT_EQ(copy.openFile(saved.c_str()), 1);
  EXPECT_EQ(copy.frameCount(), 1);
  ASSERT_EQ(copy.voxelCount(), 2);
  for (int v = 0; v < 2; ++v) {
    SCOPED_TRACE(v);
    EXPECT_EQ(copy.voxelBox(v).pmin, reader.voxelBox(v).pmin);
    EXPECT_EQ(copy.voxelFlags(v), reader.voxelFlags(v));
    const VUtils::VoxelHold original(&reader, v), written(&copy, v);
    // Both holds are alive during the comparison, since the channel data is read directly from the
    // two records.
    ExpectSameChannels(*original, *written);
  }
  EXPECT_EQ(copy.voxelFlags(1), 0x6u);
}

// Time 1.25 is frame 1 plus a fraction of 0.25. With a velocity of 4 along z, each position moves
// by 4 * 0.25 = 1, so the corner (1, 1, 1) is saved as (1, 1, 2). The copy is read without
// choosing a fraction, so the shift must be in the stored positions.
TEST(ProxyWriter, SavingBakesTheFractionIntoPositions) {
  TempProxyFile source("moving"), saved("baked");
  ProxyVoxelData voxel = BoxVoxel(UnitBoxAt(0));
  voxel.velocities.assign(voxel.positions.size(), {0, 0, 4});
  ASSERT_TRUE(WriteProxyFile(source.path(), {{voxel}, {voxel}}));
  DefMeshFile reader;
  ASSERT_EQ(reader.openFile(source.c_str()), 1);
  reader.selectFrame(1.25f);
  ASSERT_EQ(reader.saveToFile(saved.c_str()), 1);
  DefMeshFile copy;
  ASSERT_EQ(copy.openFile(saved.c_str()), 1);
  const std::vector<Vector> positions = PositionsOf(copy, 0);
  ASSERT_EQ(positions.size(), 8u);
  EXPECT_EQ(positions[7], Vector(1, 1, 2));
}

TEST(ProxyWriter, FailedSavesLeaveTheOldFileAlone) {
  DefMeshFile reader;
  // No file has been opened yet, and the folder does not exist either; the save must answer 0
  // rather than crash.
  EXPECT_EQ(reader.saveToFile("/nonexistent-folder/out.vrmesh"), 0);

  TempProxyFile source("source"), target("target");
  ASSERT_TRUE(WriteProxyFile(source.path(), {{BoxVoxel(UnitBoxAt(0))}}));
  const std::vector<uint8_t> good = {'k', 'e', 'e', 'p'};
  WriteFileBytes(target.path(), good);
  ASSERT_EQ(reader.openFile(source.c_str()), 1);
  {
    // Writes fail once the temporary holds a few bytes, as on a full disk: nothing is replaced.
    const FileSizeLimit limit(16);
    // 16 bytes is less than the 19 that the magic, number and table offset take, so the file
    // cannot be completed. The limit's scope ends right after this call, because the later save
    // must be able to write.
    EXPECT_EQ(reader.saveToFile(target.c_str()), 0);
  }
  EXPECT_EQ(ReadFileBytes(target.path()), good);
  EXPECT_EQ(TemporariesBeside(target.path()), 0);
  // The same reader saves again without reopening its source, so a failed save must leave the
  // reader usable.
  EXPECT_EQ(reader.saveToFile(target.c_str()), 1);
  EXPECT_EQ(TemporariesBeside(target.path()), 0);
  DefMeshFile copy;
  EXPECT_EQ(copy.openFile(target.c_str()), 1);
  EXPECT_EQ(copy.voxelCount(), 1);
}

TEST(ProxyWriter, WholeFileWritesEitherReplaceTheFileOrLeaveIt) {
  const ProxyVoxelData voxel = BoxVoxel(UnitBoxAt(0));
  // The record points into voxel, which is captured by reference, so voxel must outlive each call
  // of this lambda.
  const auto oneVoxel = [&voxel](ProxyWriteSession& session) {
    ProxyRecord record(voxel);
    session.appendVoxel(*record.get(), record.box(), VUtils::kVoxelGeometry);
  };
  struct Case {
    const char* name;
    std::function<void(ProxyWriteSession&)> writeVoxels;
    size_t fileSizeLimit;  // 0: none
    bool targetIsFolder;
    // For the case whose callback throws, the catch block below supplies this value, because no
    // result is returned then.
    ProxyWriteFailure expected;
  };
  const Case kCases[] = {
      {"one voxel", oneVoxel, 0, false, ProxyWriteFailure::kNone},
      {"two frames, the middle one empty",
       [&](ProxyWriteSession& session) {
         // Two startFrame calls in a row leave a frame without voxels between the two that have
         // one; the write must still succeed and the file must open.
         oneVoxel(session);
         session.startFrame();
         session.startFrame();
         oneVoxel(session);
       },
       0, false, ProxyWriteFailure::kNone},
      {"writes cut short", oneVoxel, 64, false, ProxyWriteFailure::kIncomplete},
      {"the caller gives up", [](ProxyWriteSession&) { throw std::runtime_error("given up"); }, 0, false,
       ProxyWriteFailure::kIncomplete},
      {"a folder stands at the name", oneVoxel, 0, true, ProxyWriteFailure::kCannotPutInPlace},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempProxyFile target("whole");
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    if (c.targetIsFolder) {
      // A folder with a file inside cannot be replaced by renaming a file onto it, so the voxels
      // can be written but the last step fails.
      std::filesystem::create_directory(target.path());
      WriteFileBytes(target.path() + "/inside", old);
    } else {
      WriteFileBytes(target.path(), old);
    }
    ProxyWriteResult result;
    try {
      // The limit lives inside the try block, so it is lifted on a normal return and on an
      // exception alike, before the checks below touch any files.
      std::optional<FileSizeLimit> limit;
      if (c.fileSizeLimit) limit.emplace(c.fileSizeLimit);
      result = WriteProxyFile(target.path(), c.writeVoxels);
    } catch (const std::runtime_error&) {
      result.failure = ProxyWriteFailure::kIncomplete;  // passed on, as promised
    }
    EXPECT_EQ(result.failure, c.expected);
    EXPECT_EQ(TemporariesBeside(target.path()), 0);
    if (c.targetIsFolder) {
      // This failure comes from the file system, so the result must carry an error that can be
      // shown to a user.
      EXPECT_FALSE(result.error.message().empty());
      EXPECT_EQ(ReadFileBytes(target.path() + "/inside"), old);
      std::filesystem::remove_all(target.path());
    } else if (c.expected != ProxyWriteFailure::kNone) {
      // Both incomplete cases end here: the old three bytes must still be there, whether writing
      // was cut short or the callback threw.
      EXPECT_EQ(ReadFileBytes(target.path()), old);
    } else {
      DefMeshFile reader;
      EXPECT_EQ(reader.openFile(target.c_str()), 1);
    }
  }
  // The temporary cannot even be created here, which is reported differently from a write that
  // began and failed.
  EXPECT_EQ(WriteProxyFile("/nonexistent-folder/out.vrmesh", oneVoxel).failure, ProxyWriteFailure::kCannotCreate);
}

TEST(ProxyWriter, ASessionGivenUpStillWritesItsTables) {
  TempProxyFile file("session");
  PFileStream stream;
  // In these tests 0 as the second argument starts a file afresh, while 1 keeps the existing
  // content for appending.
  ASSERT_EQ(stream.create(file.c_str(), 0), 0);
  DefMeshFile writer;
  const ProxyVoxelData voxel = BoxVoxel(UnitBoxAt(0));  // the records below point into it
  {
    // The inner scope makes the session's destructor run before the stream is closed; in the other
    // order its tables would have nowhere to go.
    ProxyWriteSession session(writer, stream);
    ASSERT_TRUE(session.ok());
    ProxyRecord record(voxel);
    EXPECT_TRUE(session.appendVoxel(*record.get(), record.box(), VUtils::kVoxelGeometry));
  }  // no finish: the destructor finishes
  ASSERT_EQ(stream.close(), 0);
  DefMeshFile reader;
  ASSERT_EQ(reader.openFile(file.c_str()), 1);
  EXPECT_EQ(reader.voxelCount(), 1);

  // A session that could not begin refuses every call.
  PFileStream notProxy;
  TempProxyFile other("not_proxy");
  WriteFileBytes(other.path(), {'x'});
  ASSERT_EQ(notProxy.create(other.c_str(), 1), 0);
  // The last argument asks for appending, so the session has to understand the existing content
  // first. One byte is no voxel file, so it cannot begin, and the calls below must answer false
  // without a context to work on.
  ProxyWriteSession refused(writer, notProxy, 1);
  EXPECT_FALSE(refused.ok());
  ProxyRecord record(voxel);
  EXPECT_FALSE(refused.appendVoxel(*record.get(), record.box(), VUtils::kVoxelGeometry));
  EXPECT_FALSE(refused.startFrame());
  EXPECT_FALSE(refused.finish());
}

// A temporary name is longer than the final one: adding the 8 characters of ".partial" to a
// 255-character name already passes the 259 that the stream keeps. If the temporary were cut off
// or renamed wrongly, the file would not be found under its kept name.
TEST(ProxyWriter, SavesUnderTheNameTheStreamKeepsEvenNearItsLimit) {
  TempProxyFile source("source");
  ASSERT_TRUE(WriteProxyFile(source.path(), {{BoxVoxel(UnitBoxAt(0))}}));
  DefMeshFile reader;
  ASSERT_EQ(reader.openFile(source.c_str()), 1);
  const std::filesystem::path folder = std::filesystem::path(source.path()).parent_path();
  const std::string prefix = (folder / "long_").string();
  for (const size_t length : {size_t(255), size_t(259), size_t(300)}) {
    SCOPED_TRACE(length);
    // The prefix must be shorter than the smallest length, or the unsigned subtraction below would
    // wrap to a huge count.
    ASSERT_LT(prefix.size(), size_t(250));
    const std::string name = prefix + std::string(length - prefix.size(), 'n');
    // Lengths 255 and 259 stay whole; of 300 characters the last 41 are dropped.
    const std::string kept = name.substr(0, 259);  // the stream keeps 259 characters
    EXPECT_EQ(reader.saveToFile(name.c_str()), 1);
    DefMeshFile copy;
    EXPECT_EQ(copy.openFile(kept.c_str()), 1);
    EXPECT_EQ(copy.voxelCount(), 1);
    copy.closeFile();
    // Nothing is left under a temporary name.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      const std::string path = entry.path().string();
      if (path.rfind(prefix, 0) != 0) continue;  // other tests' files
      EXPECT_EQ(path.find(".partial"), std::string::npos) << path;
      // Removing the file lets the next length start with none of this test's files in the folder.
      std::filesystem::remove(entry.path());
    }
  }
}

TEST(ProxyWriter, WriteFailuresAreReported) {
  TempProxyFile file("readonly");
  WriteFileBytes(file.path(), {});
  PFileStream stream;  // open for reading only: every write fails
  ASSERT_EQ(stream.openWith(file.c_str(), GENERIC_READ, FILE_SHARE_READ, 0), 0);
  DefMeshFile writer;
  // Beginning succeeds even though the stream cannot be written, so a caller learns of the failure
  // from the later return values and has to check them.
  VUtils::WriteContext* context = writer.beginWriting(&stream, 0);
  ASSERT_NE(context, nullptr);
  const ProxyVoxelData voxel = BoxVoxel(UnitBoxAt(0));
  ProxyRecord record(voxel);
  Box box = record.box();
  EXPECT_EQ(writer.appendVoxel(record.get(), &box, 1, context), 0);
  // The context is still finished after a failed append, and the finish reports failure too.
  EXPECT_EQ(writer.finishWriting(context), 0);
  EXPECT_EQ(writer.saveToStream(&stream), 0);
  stream.close();
}

TEST(ProxyWriter, AssembledTwoFrameFile) {
  TempProxyFile file("assembled");
  PFileStream stream;
  ASSERT_EQ(stream.create(file.c_str(), 0), 0);
  DefMeshFile writer;
  VUtils::WriteContext* context = writer.beginWriting(&stream, 0);
  ASSERT_NE(context, nullptr);
  const ProxyVoxelData voxels[3] = {BoxVoxel(UnitBoxAt(0)), BoxVoxel(UnitBoxAt(2)), BoxVoxel(UnitBoxAt(4))};
  for (int v = 0; v < 3; ++v) {
    // The frame is started before the third voxel, giving frame 0 the boxes at x = 0 and 2 and
    // frame 1 the box at x = 4.
    if (v == 2) {
      EXPECT_EQ(writer.startFrame(context), 1);
    }
    ProxyRecord record(voxels[v]);
    Box box = record.box();
    EXPECT_EQ(writer.appendVoxel(record.get(), &box, VUtils::kVoxelGeometry, context), 1);
    for (int c = 0; c < record.get()->channelCount; ++c) {
      // Appending marks the channels of the caller's own record as packed, so a record passed to
      // it is changed.
      EXPECT_TRUE(record.get()->channels[c].flags & VUtils::kChannelPacked);
    }
  }
  EXPECT_EQ(writer.finishWriting(context), 1);
  ASSERT_EQ(stream.close(), 0);

  DefMeshFile reader;
  ASSERT_EQ(reader.openFile(file.c_str()), 1);
  ASSERT_EQ(reader.frameCount(), 2);
  EXPECT_EQ(reader.voxelCount(), 2);
  EXPECT_EQ(reader.voxelBox(1).pmin, Vector(2, 0, 0));
  EXPECT_EQ(PositionsOf(reader, 1), voxels[1].positions);
  reader.selectFrame(1);
  EXPECT_EQ(reader.voxelCount(), 1);
  EXPECT_EQ(PositionsOf(reader, 0), voxels[2].positions);
  // The reader's record holds what the fixture's record described, channel for channel.
  ProxyRecord expected(voxels[2]);
  const VUtils::VoxelHold loaded(&reader, 0);
  // The expected record was built anew and has not been appended, so its channels still describe
  // the plain bytes. Channels are looked up by id, so their order in the file does not matter.
  for (int c = 0; c < expected.get()->channelCount; ++c) {
    const VoxelChannel& want = expected.get()->channels[c];
    const VoxelChannel* got = loaded->getChannel(want.id);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->linkId, want.linkId);
    EXPECT_EQ(std::memcmp(got->data, want.data, want.byteSize()), 0);
  }
}

// Voxels go into the first and third frames, while the second and a final fourth stay empty.
// Reading gives 2 frames: empty ones are dropped, not stored, and the voxel after the gap becomes
// frame 1.
TEST(ProxyWriter, AnEmptyFrameDoesNotHideTheFramesAfterIt) {
  TempProxyFile file("gap");
  PFileStream stream;
  ASSERT_EQ(stream.create(file.c_str(), 0), 0);
  DefMeshFile writer;
  VUtils::WriteContext* context = writer.beginWriting(&stream, 0);
  const ProxyVoxelData voxel = BoxVoxel(UnitBoxAt(0));
  for (int frame = 0; frame < 3; ++frame) {
    if (frame > 0) writer.startFrame(context);
    // The skip comes after startFrame, so the middle frame is really begun and left empty.
    if (frame == 1) continue;  // nothing in the middle frame
    ProxyRecord record(voxel);
    Box box = record.box();
    writer.appendVoxel(record.get(), &box, 1, context);
  }
  writer.startFrame(context);  // and nothing in a last one
  EXPECT_EQ(writer.finishWriting(context), 1);
  stream.close();
  DefMeshFile reader;
  ASSERT_EQ(reader.openFile(file.c_str()), 1);
  EXPECT_EQ(reader.frameCount(), 2);
}

TEST(ProxyWriter, AppendingRewritesAllTables) {
  TempProxyFile file("append");
  ASSERT_TRUE(
      WriteProxyFile(file.path(), {{BoxVoxel(UnitBoxAt(0))}, {BoxVoxel(UnitBoxAt(1)), BoxVoxel(UnitBoxAt(2))}}));
  const size_t oldSize = ReadFileBytes(file.path()).size();
  // The table offset is the 8-byte number at byte 11, noted before appending changes it.
  const uint64_t oldTables = proxy_format::ReadU64(ReadFileBytes(file.path()).data() + 11);

  PFileStream stream;
  ASSERT_EQ(stream.create(file.c_str(), 1), 0);
  DefMeshFile writer;
  VUtils::WriteContext* context = writer.beginWriting(&stream, 1);
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(stream.tell(), int64_t(oldTables));  // the next voxel overwrites the old tables
  const ProxyVoxelData added = BoxVoxel(UnitBoxAt(3));
  ProxyRecord record(added);
  Box box = record.box();
  // No startFrame is needed: the first voxel appended to an existing file opens a new frame, so
  // the old frames keep their counts of 1 and 2 and the third has 1.
  EXPECT_EQ(writer.appendVoxel(record.get(), &box, VUtils::kVoxelGeometry, context), 1);
  EXPECT_EQ(writer.finishWriting(context), 1);
  ASSERT_EQ(stream.close(), 0);
  // The new voxel takes the place of the old tables, and the tables for all three frames follow
  // it, so the file must grow.
  EXPECT_GT(ReadFileBytes(file.path()).size(), oldSize);

  DefMeshFile reader;
  ASSERT_EQ(reader.openFile(file.c_str()), 1);
  ASSERT_EQ(reader.frameCount(), 3);
  const int expectedCounts[] = {1, 2, 1};
  const float expectedX[] = {0, 1, 3};
  for (int f = 0; f < 3; ++f) {
    SCOPED_TRACE(f);
    reader.selectFrame(static_cast<float>(f));
    EXPECT_EQ(reader.voxelCount(), expectedCounts[f]);
    EXPECT_EQ(reader.voxelBox(0).pmin.x, expectedX[f]);
    EXPECT_EQ(PositionsOf(reader, 0).size(), 8u);  // old blocks are still where their offsets say
  }
}

// The three inputs fail at different points: nothing to read, a wrong start, and a table that ends
// inside an entry. A null context means there is nothing to finish, so just the stream is closed.
TEST(ProxyWriter, AppendRefusesWhatOpeningRefuses) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> cutShort = {'v', 'r', 'a', 'y', 12, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 9};
  const Case kCases[] = {
      {"empty file", {}}, {"wrong magic", {'v', 'r', 'm', 'x', 0, 0, 0}}, {"entry cut short", cutShort}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempProxyFile file("refused");
    WriteFileBytes(file.path(), c.bytes);
    PFileStream stream;
    ASSERT_EQ(stream.create(file.c_str(), 1), 0);
    DefMeshFile writer;
    EXPECT_EQ(writer.beginWriting(&stream, 1), nullptr);
    stream.close();
  }
}

TEST(ProxyWriter, ChannelWithoutDataIsStoredEmpty) {
  ProxyVoxelData voxel;
  voxel.positions = {{1, 2, 3}};
  ProxyRecord record(voxel);
  // The first channel is a shallow copy whose data still belongs to voxel, so voxel and record
  // must stay alive until the append is done.
  VoxelChannel channels[2] = {record.get()->channels[0], {}};
  channels[1].id = 1001;
  channels[1].linkId = 2001;
  // Size and count claim 5 * 12 = 60 bytes, which must not be read through the null pointer. The
  // channel is stored with a count of 0 instead.
  channels[1].elementSize = 12;
  channels[1].elementCount = 5;  // but no data
  VoxelRecord withHole;
  withHole.channelCount = 2;
  withHole.channels = channels;

  TempProxyFile file("hole");
  PFileStream stream;
  ASSERT_EQ(stream.create(file.c_str(), 0), 0);
  DefMeshFile writer;
  VUtils::WriteContext* context = writer.beginWriting(&stream, 0);
  Box box;
  EXPECT_EQ(writer.appendVoxel(&withHole, &box, 1, context), 1);
  EXPECT_EQ(writer.finishWriting(context), 1);
  stream.close();
  EXPECT_EQ(channels[1].elementCount, 5u);  // the caller's record is left as it was

  DefMeshFile reader;
  ASSERT_EQ(reader.openFile(file.c_str()), 1);
  const VUtils::VoxelHold loaded(&reader, 0);
  const VoxelChannel* hole = loaded->getChannel(1001);
  ASSERT_NE(hole, nullptr);
  EXPECT_EQ(hole->elementCount, 0u);
  EXPECT_EQ(hole->linkId, 2001);
  // An empty channel is therefore recognised by its element count, not by a null data pointer.
  EXPECT_NE(hole->data, nullptr);
}

}  // namespace
