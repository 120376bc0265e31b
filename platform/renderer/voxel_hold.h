// VoxelHold: one use of a voxel of a mesh source, from acquireVoxel in its
// constructor to relinquishVoxel in its destructor (or an earlier reset), so a voxel
// is given back on every way out of the code that took it. A null source, or a voxel
// the source cannot give, holds nothing. Holds move but never copy; the source must
// outlive every hold on it.
#pragma once

#include <cstdint>
#include <utility>

#include "renderer/mesh_interface.h"

namespace VUtils {

class VoxelHold {
 public:
  VoxelHold() = default;
  // bytesAdded as acquireVoxel reports it.
  [[nodiscard]] VoxelHold(MeshInterface* source, int index, uint64_t* bytesAdded = nullptr)
      : source_(source), record_(source ? source->acquireVoxel(index, bytesAdded) : nullptr) {
    if (source == nullptr && bytesAdded) *bytesAdded = 0;
  }
  ~VoxelHold() { reset(); }
  VoxelHold(VoxelHold&& other) noexcept : source_(other.source_), record_(std::exchange(other.record_, nullptr)) {}
  VoxelHold& operator=(VoxelHold&& other) noexcept {
    if (this != &other) {
      reset();
      source_ = other.source_;
      record_ = std::exchange(other.record_, nullptr);
    }
    return *this;
  }
  VoxelHold(const VoxelHold&) = delete;
  VoxelHold& operator=(const VoxelHold&) = delete;

  // Gives the voxel back now; bytesFreed as relinquishVoxel reports it, 0 when
  // nothing was held.
  void reset(uint64_t* bytesFreed = nullptr) {
    if (bytesFreed) *bytesFreed = 0;
    if (record_ != nullptr) source_->relinquishVoxel(std::exchange(record_, nullptr), bytesFreed);
  }

  VoxelRecord* get() const { return record_; }
  VoxelRecord* operator->() const { return record_; }
  VoxelRecord& operator*() const { return *record_; }
  explicit operator bool() const { return record_ != nullptr; }

 private:
  MeshInterface* source_ = nullptr;
  VoxelRecord* record_ = nullptr;
};

}  // namespace VUtils
