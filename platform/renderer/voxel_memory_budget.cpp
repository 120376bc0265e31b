#include "renderer/voxel_memory_budget.h"

#include <unistd.h>

#include <fstream>
#include <string>

namespace VUtils {

namespace {

constexpr uint64_t kShareOfMemory = 4;  // one quarter

// The limit of the process's control group (cgroup v2), or none.
uint64_t GroupMemoryLimit() {
  std::ifstream file("/sys/fs/cgroup/memory.max");
  std::string text;
  if (!(file >> text) || text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return 0;
  try {
    return std::stoull(text);
  } catch (...) {
    return 0;
  }
}

}  // namespace

VoxelMemoryBudget::VoxelMemoryBudget(uint64_t limit) : limit_(limit) {}

uint64_t VoxelMemoryBudget::DefaultLimit() {
  static const uint64_t limit = [] {
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    uint64_t memory = pages > 0 && pageSize > 0 ? uint64_t(pages) * uint64_t(pageSize) : 0;
    const uint64_t group = GroupMemoryLimit();
    if (group != 0 && (memory == 0 || group < memory)) memory = group;
    // Without a figure from the system, a budget that any machine of today can hold.
    return memory != 0 ? memory / kShareOfMemory : uint64_t(1) << 30;
  }();
  return limit;
}

VoxelMemoryBudget& VoxelMemoryBudget::Shared() {
  // Never destroyed: readers may be freed by other objects' destructors at exit.
  static VoxelMemoryBudget* const budget = new VoxelMemoryBudget();
  return *budget;
}

bool VoxelMemoryBudget::reserve(uint64_t bytes) {
  const uint64_t limit = this->limit();
  uint64_t held = held_.load(std::memory_order_relaxed);
  do {
    if (held > limit || bytes > limit - held) return false;
  } while (!held_.compare_exchange_weak(held, held + bytes, std::memory_order_relaxed));
  notePeak(held + bytes);
  return true;
}

void VoxelMemoryBudget::charge(uint64_t bytes) { notePeak(held_.fetch_add(bytes, std::memory_order_relaxed) + bytes); }

void VoxelMemoryBudget::notePeak(uint64_t held) {
  uint64_t peak = peak_.load(std::memory_order_relaxed);
  while (held > peak && !peak_.compare_exchange_weak(peak, held, std::memory_order_relaxed)) {
  }
}

VoxelMemoryBudget::Figures VoxelMemoryBudget::figures() const {
  Figures f;
  f.limit = limit();
  f.held = held();
  f.peak = peak_.load(std::memory_order_relaxed);
  f.released = released_.load(std::memory_order_relaxed);
  f.notLoaded = notLoaded_.load(std::memory_order_relaxed);
  return f;
}

}  // namespace VUtils
