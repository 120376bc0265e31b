// The proxy reader within a voxel memory budget: entries that name one block share
// one record, loaded once; what is loaded never holds more than the budget; voxels
// given back stay loaded until their room is wanted and then go oldest first; a
// voxel in use is never freed for room; a voxel that cannot fit is not loaded.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "meshfile/def_mesh_file.h"
#include "renderer/voxel_hold.h"
#include "renderer/voxel_memory_budget.h"
#include "support/proxy_fixture.h"

using VUtils::Vector;
using VUtils::VoxelHold;
using VUtils::VoxelMemoryBudget;
using VUtils::VoxelRecord;

namespace {

constexpr uint64_t kNoLimit = ~uint64_t(0);

// Boxes of one size at x = 0, 1, 2, ..., so that each holds the same room and its
// positions tell which one it is.
ProxyFrameData Boxes(int count) {
  ProxyFrameData boxes;
  for (int i = 0; i < count; ++i) boxes.push_back(BoxVoxel({{float(i), 0, 0}, {i + 0.5f, 1, 1}}));
  return boxes;
}

float FirstX(const VoxelRecord& record) {
  return static_cast<const Vector*>(record.getChannel(VUtils::kChannelPositions)->data)->x;
}

// The room that one of Boxes() holds in a budget.
uint64_t BoxRoom() {
  TempProxyFile file("room");
  EXPECT_TRUE(WriteProxyFile(file.path(), {Boxes(1)}));
  VoxelMemoryBudget budget(kNoLimit);
  DefMeshFile reader;
  reader.shareBudget(budget);
  EXPECT_EQ(reader.openFile(file.c_str()), 1);
  { const VoxelHold first(&reader, 0); }
  return budget.held();
}

TEST(VoxelBudget, EntriesNamingOneBlockShareOneRecordLoadedOnce) {
  struct Case {
    const char* name;
    std::vector<int> entries;  // the block each table entry names
  };
  const Case kCases[] = {
      {"one block named a thousand times", std::vector<int>(1000, 0)},
      {"shared and single blocks mixed", {2, 0, 2, 1, 0, 2}},
  };
  const uint64_t room = BoxRoom();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempProxyFile file("shared");
    ASSERT_TRUE(WriteProxyNamingBlocks(file.path(), Boxes(3), c.entries));
    VoxelMemoryBudget budget(kNoLimit);
    DefMeshFile reader;
    reader.shareBudget(budget);
    ASSERT_EQ(reader.openFile(file.c_str()), 1);
    ASSERT_EQ(reader.voxelCount(), static_cast<int>(c.entries.size()));

    std::map<int, VoxelRecord*> recordOfBlock;
    std::vector<VoxelRecord*> records;
    for (size_t i = 0; i < c.entries.size(); ++i) {
      uint64_t added = 0;
      VoxelRecord* record = reader.acquireVoxel(static_cast<int>(i), &added);
      ASSERT_NE(record, nullptr);
      const auto [known, first] = recordOfBlock.emplace(c.entries[i], record);
      EXPECT_EQ(record, known->second) << "entry " << i;
      EXPECT_EQ(added > 0, first) << "entry " << i << ": only the first entry of a block loads it";
      EXPECT_EQ(FirstX(*record), float(c.entries[i]));
      records.push_back(record);
    }
    EXPECT_EQ(budget.held(), recordOfBlock.size() * room);
    // Each block's bytes go out of use with its last user, once.
    std::map<VoxelRecord*, int> users;
    for (VoxelRecord* record : records) ++users[record];
    for (VoxelRecord* record : records) {
      uint64_t freed = 0;
      reader.relinquishVoxel(record, &freed);
      EXPECT_EQ(freed > 0, --users[record] == 0);
    }
    EXPECT_EQ(budget.figures().notLoaded, 0u);
    reader.closeFile();
    EXPECT_EQ(budget.held(), 0u);
  }
}

TEST(VoxelBudget, LoadedVoxelsStayWithinTheBudget) {
  // Voxels 0 to 3 are boxes of one room each; voxel 4 is larger than three.
  ProxyFrameData voxels = Boxes(4);
  ProxyVoxelData large = BoxVoxel({{9, 0, 0}, {10, 1, 1}});
  large.raw.push_back({2000, 0, 1, std::vector<uint8_t>(8000, 1)});
  voxels.push_back(large);
  TempProxyFile file("budget");
  ASSERT_TRUE(WriteProxyFile(file.path(), {voxels}));
  const uint64_t room = BoxRoom();
  ASSERT_GT(8000u, 3 * room);

  struct Case {
    const char* name;
    double rooms;          // the budget, in rooms of one box
    const char* steps;     // +v takes voxel v, -v gives it back, "unused" releases the unused ones
    std::set<int> loaded;  // the voxels whose data is there at the end
    uint64_t released, notLoaded;
  };
  const Case kCases[] = {
      {"given back, kept while there is room", 3, "+0 -0 +1 -1", {0, 1}, 0, 0},
      {"unused voxels go oldest first", 2, "+0 -0 +1 -1 +2 -2", {1, 2}, 1, 0},
      {"taking a kept voxel again makes it the newest", 2, "+0 -0 +1 -1 +0 -0 +2", {0, 2}, 1, 0},
      {"unused go, those in use stay", 2, "+0 +1 -1 +2", {0, 2}, 1, 0},
      {"in use never goes: the third does not load", 2, "+0 +1 +2", {0, 1}, 0, 1},
      {"a voxel not loaded is tried again", 2, "+0 +1 +2 -2 -0 +2", {1, 2}, 1, 1},
      {"a voxel larger than the budget frees nothing", 2.5, "+0 -0 +4", {0}, 0, 1},
      {"a budget smaller than any voxel", 0.5, "+0 -0 +1", {}, 0, 2},
      {"releasing the unused leaves those in use", 3, "+0 +1 -1 unused", {0}, 0, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    VoxelMemoryBudget budget(static_cast<uint64_t>(c.rooms * room));
    DefMeshFile reader;
    reader.shareBudget(budget);
    ASSERT_EQ(reader.openFile(file.c_str()), 1);
    std::map<int, VoxelRecord*> seen;  // records sit in the reader's table: they can be looked at later
    std::istringstream steps(c.steps);
    for (std::string step; steps >> step;) {
      if (step == "unused") {
        reader.releaseUnusedVoxels();
        continue;
      }
      const int v = std::stoi(step.substr(1));
      if (step[0] == '+') {
        VoxelRecord* record = reader.acquireVoxel(v, nullptr);
        ASSERT_NE(record, nullptr);
        // Loaded, it holds its own data; not loaded, nothing at all.
        if (record->channels != nullptr) {
          EXPECT_EQ(FirstX(*record), v < 4 ? float(v) : 9.f) << step;
        } else {
          EXPECT_EQ(record->channelCount, 0) << step;
        }
        seen[v] = record;
      } else {
        reader.relinquishVoxel(seen[v], nullptr);
      }
      EXPECT_LE(budget.held(), budget.limit()) << "after " << step;
    }
    std::set<int> loaded;
    for (const auto& [v, record] : seen) {
      if (record->channels != nullptr) loaded.insert(v);
    }
    EXPECT_EQ(loaded, c.loaded);
    const VoxelMemoryBudget::Figures figures = budget.figures();
    EXPECT_LE(figures.peak, figures.limit);
    EXPECT_EQ(figures.held, loaded.size() * room);
    EXPECT_EQ(figures.released, c.released);
    EXPECT_EQ(figures.notLoaded, c.notLoaded);
    reader.closeFile();
    EXPECT_EQ(budget.held(), 0u);
  }
}

TEST(VoxelBudget, AKeptVoxelIsReadAgainForAnotherFraction) {
  ProxyVoxelData voxel;
  voxel.positions = {{1, 2, 3}};
  voxel.velocities = {{2, 0, -2}};
  TempProxyFile file("fraction");
  ASSERT_TRUE(WriteProxyFile(file.path(), {{voxel}, {voxel}}));
  DefMeshFile reader;
  ASSERT_EQ(reader.openFile(file.c_str()), 1);
  const struct {
    float time;
    Vector position;
  } kSteps[] = {{0.5f, {2, 2, 2}}, {0.f, {1, 2, 3}}, {0.5f, {2, 2, 2}}};
  for (const auto& step : kSteps) {
    SCOPED_TRACE(step.time);
    reader.selectFrame(step.time);
    const VoxelHold record(&reader, 0);
    EXPECT_EQ(*static_cast<Vector*>(record->getChannel(0)->data), step.position);
  }
}

TEST(VoxelBudget, ReadersMoveTheirHeldBytesToTheBudgetTheyShare) {
  TempProxyFile file("move");
  ASSERT_TRUE(WriteProxyFile(file.path(), {Boxes(2)}));
  VoxelMemoryBudget first(kNoLimit), second(kNoLimit);
  DefMeshFile reader;
  reader.shareBudget(first);
  ASSERT_EQ(reader.openFile(file.c_str()), 1);
  VoxelHold held(&reader, 0);
  { const VoxelHold once(&reader, 1); }
  const uint64_t bytes = first.held();
  EXPECT_GT(bytes, 0u);
  reader.shareBudget(second);
  EXPECT_EQ(first.held(), 0u);
  EXPECT_EQ(second.held(), bytes);
  held.reset();
  reader.releaseUnusedVoxels();
  EXPECT_EQ(second.held(), 0u);
}

}  // namespace
