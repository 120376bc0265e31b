// Many threads acquire and release random voxels of one reader. Every record
// they are handed must hold its own voxel's data for as long as they hold it,
// the voxel lock must serialise loading and freeing (run under ThreadSanitizer),
// and the bytes reported added and freed must balance. With a budget that holds a
// quarter of the voxels, kept voxels are freed for room while others are in use:
// a record then holds its voxel or, not loaded, nothing, and never more than the
// budget is held.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

#include "meshfile/def_mesh_file.h"
#include "renderer/voxel_hold.h"
#include "renderer/voxel_memory_budget.h"
#include "support/proxy_fixture.h"

using VUtils::Vector;

namespace {

constexpr int kVoxels = 48;
constexpr int kThreads = 8;
constexpr int kRoundsPerThread = 3000;

// Voxel v's positions all carry v in x, so a record that is reloaded, freed or
// mixed up while held shows.
bool HoldsVoxel(const VUtils::VoxelRecord& record, int v) {
  const VUtils::VoxelChannel* positions = record.getChannel(VUtils::kChannelPositions);
  if (!positions || !positions->data || positions->elementCount != 8) return false;
  const auto* p = static_cast<const Vector*>(positions->data);
  for (int i = 0; i < 8; ++i) {
    if (p[i].x != float(v) && p[i].x != float(v) + 0.5f) return false;
  }
  return true;
}

// Its own voxel's data, or no channels at all when the budget had no room for it.
bool HoldsVoxelOrNothing(const VUtils::VoxelRecord& record, int v) {
  return record.channels == nullptr ? record.channelCount == 0 : HoldsVoxel(record, v);
}

void StressOneReader(uint64_t voxelsInBudget) {
  ProxyFrameData frame;
  for (int v = 0; v < kVoxels; ++v) frame.push_back(BoxVoxel({{float(v), 0, 0}, {float(v) + 0.5f, 1, 1}}));
  TempProxyFile file("stress");
  ASSERT_TRUE(WriteProxyFile(file.path(), {frame}));
  VUtils::VoxelMemoryBudget budget(~uint64_t(0));
  DefMeshFile reader;
  reader.shareBudget(budget);
  ASSERT_EQ(reader.openFile(file.c_str()), 1);
  reader.selectFrame(0);
  // Every voxel holds the same room.
  { const VUtils::VoxelHold first(&reader, 0); }
  const uint64_t room = budget.held();
  reader.releaseUnusedVoxels();
  if (voxelsInBudget > 0) budget.setLimit(voxelsInBudget * room);

  std::atomic<uint64_t> added{0}, freed{0}, loads{0}, acquisitions{0}, wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 random(1234 + t);
      std::uniform_int_distribution<int> pick(0, kVoxels - 1);
      std::vector<std::pair<int, VUtils::VoxelHold>> held;
      for (int round = 0; round < kRoundsPerThread; ++round) {
        // Hold up to three voxels at once, giving back the oldest.
        if (held.size() == 3 || (!held.empty() && random() % 2)) {
          auto& [v, record] = held.front();
          if (!HoldsVoxelOrNothing(*record, v)) ++wrong;
          uint64_t bytes = 0;
          record.reset(&bytes);
          freed += bytes;
          held.erase(held.begin());
          continue;
        }
        const int v = pick(random);
        uint64_t bytes = 0;
        VUtils::VoxelHold record(&reader, v, &bytes);
        ++acquisitions;
        if (bytes > 0) ++loads;
        added += bytes;
        if (!record || !HoldsVoxelOrNothing(*record, v)) ++wrong;
        if (record) held.emplace_back(v, std::move(record));
      }
      for (auto& [v, record] : held) {
        uint64_t bytes = 0;
        record.reset(&bytes);
        freed += bytes;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  EXPECT_EQ(wrong.load(), 0u);
  EXPECT_EQ(added.load(), freed.load());
  EXPECT_GT(added.load(), 0u);
  EXPECT_GE(loads.load(), uint64_t(kVoxels) / 2);
  EXPECT_LT(loads.load(), acquisitions.load());  // held voxels were shared, not reloaded
  const VUtils::VoxelMemoryBudget::Figures figures = budget.figures();
  EXPECT_LE(figures.peak, figures.limit);
  if (voxelsInBudget > 0) {
    EXPECT_GT(figures.released, 0u);
  }
  // Everything was given back: each voxel comes into use with its full size.
  for (int v = 0; v < kVoxels; ++v) {
    uint64_t bytes = 0;
    const VUtils::VoxelHold record(&reader, v, &bytes);
    EXPECT_TRUE(HoldsVoxel(*record, v));
    EXPECT_GT(bytes, 56u);
  }
  EXPECT_LE(budget.held(), budget.limit());
}

TEST(VoxelLockStress, ConcurrentAcquireAndRelease) {
  struct Case {
    const char* name;
    uint64_t voxelsInBudget;
  };  // 0: no limit
  const Case kCases[] = {{"no limit", 0}, {"a quarter of the voxels", kVoxels / 4}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    StressOneReader(c.voxelsInBudget);
  }
}

}  // namespace
