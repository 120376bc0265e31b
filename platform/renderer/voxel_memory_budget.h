// VoxelMemoryBudget: how many bytes of loaded voxels the mesh sources that share it
// may keep, and the figures a render reports about it. A source reserves room before
// it reads a voxel and gives the room back when it frees the voxel; a voxel that finds
// no room is not loaded, and the source counts it here. Every operation is safe from
// many threads at once. Sources that share a budget must not outlive it.
//
// One budget serves all the sources of a render: the render side makes one reader
// per animation sample, each frame anew, so a bound per reader would multiply with
// the samples and die with each frame. Shared() is the budget of every reader that
// is given no other; the program sets its limit before it renders.
#pragma once

#include <atomic>
#include <cstdint>

namespace VUtils {

class VoxelMemoryBudget {
 public:
  struct Figures {
    uint64_t limit = 0;
    uint64_t held = 0;       // bytes reserved now
    uint64_t peak = 0;       // the most bytes reserved at once
    uint64_t released = 0;   // unused voxels freed to make room
    uint64_t notLoaded = 0;  // voxels that found no room
  };

  explicit VoxelMemoryBudget(uint64_t limit = DefaultLimit());
  VoxelMemoryBudget(const VoxelMemoryBudget&) = delete;
  VoxelMemoryBudget& operator=(const VoxelMemoryBudget&) = delete;

  // A quarter of the memory this process may have: the machine's, or its control
  // group's where that is less. Voxels and their trees are only part of a render:
  // the renderer's own tree nodes, the instances, the image and the host need room
  // beside them, and other programs share the machine.
  static uint64_t DefaultLimit();
  // The budget of the readers that are given no other; it lives as long as the process.
  static VoxelMemoryBudget& Shared();

  // Set before the sources load: held bytes are not released for a lower limit.
  void setLimit(uint64_t bytes) { limit_.store(bytes, std::memory_order_relaxed); }
  uint64_t limit() const { return limit_.load(std::memory_order_relaxed); }
  uint64_t held() const { return held_.load(std::memory_order_relaxed); }

  // Reserves the bytes when they fit beside what is held; false reserves nothing.
  [[nodiscard]] bool reserve(uint64_t bytes);
  // Holds the bytes whether they fit or not (a voxel that grew while in use).
  void charge(uint64_t bytes);
  void giveBack(uint64_t bytes) { held_.fetch_sub(bytes, std::memory_order_relaxed); }
  void countReleased() { released_.fetch_add(1, std::memory_order_relaxed); }
  void countNotLoaded() { notLoaded_.fetch_add(1, std::memory_order_relaxed); }
  Figures figures() const;

 private:
  void notePeak(uint64_t held);

  std::atomic<uint64_t> limit_;
  std::atomic<uint64_t> held_{0};
  std::atomic<uint64_t> peak_{0};
  std::atomic<uint64_t> released_{0};
  std::atomic<uint64_t> notLoaded_{0};
};

}  // namespace VUtils
