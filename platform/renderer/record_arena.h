// RecordArena: records that a render makes by the million, kept in blocks in
// mappings of their own instead of one heap block each, so that a record costs its
// size and nothing more and the whole lot goes back to the system at once. Records
// are added on one thread, made there or on many cores (default-constructed by
// grow, or each by its maker after reserve), may then be filled from any threads,
// and stay at their address until clear (which destroys them on many cores too).
// clear keeps the mappings, whose pages the next records then reuse; release, or
// the arena's end, gives them back.
#pragma once

#include <concepts>
#include <cstddef>
#include <new>
#include <numeric>
#include <utility>
#include <vector>

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>

#include "renderer/mapped_array.h"

namespace VUtils {

template <class T>
class RecordArena {
 public:
  RecordArena() = default;
  ~RecordArena() { release(); }
  RecordArena(const RecordArena&) = delete;
  RecordArena& operator=(const RecordArena&) = delete;

  // count more default-constructed records after the present ones; false, with
  // nothing added, when the memory cannot be had.
  [[nodiscard]] bool grow(size_t count) {
    if (!reserve(count)) return false;
    tbb::parallel_for(tbb::blocked_range<size_t>(size_, size_ + count, 4096),
                      [this](const tbb::blocked_range<size_t>& r) {
                        for (size_t i = r.begin(); i != r.end(); ++i) make(i);
                      });
    addMade(count);
    return true;
  }
  // Room for count more records after the present ones, not yet made; false when
  // the memory cannot be had. The caller makes each of them once with make, from any
  // threads, and then counts them in with addMade: a record is then written once,
  // as it is made, instead of once by grow and again as it is filled.
  [[nodiscard]] bool reserve(size_t count) {
    const size_t wanted = size_ + count;
    if (capacity() >= wanted) return true;
    // The blocks still wanted come in one mapping, which also goes back in one call:
    // each call asks every core that runs one of the render's threads to forget the
    // pages (10 M records' 39 blocks, with the threads about: 4.5-4.9 ms one by one,
    // 2.3-3.1 ms in one piece).
    const size_t newBlocks = (wanted - capacity() + kBlockSize - 1) / kBlockSize;
    MappedArray<Slot> mapping(newBlocks * kBlockSize, MappedArray<Slot>::Commit::kReserveOnly);
    if (!mapping.ok()) return false;
    for (size_t b = 0; b < newBlocks; ++b) blocks_.push_back(mapping.data() + b * kBlockSize);
    mappings_.push_back(std::move(mapping));
    return true;
  }
  // Makes the i-th record, one that reserve made room for, from args.
  template <class... Args>
  T& make(size_t i, Args&&... args) {
    return *::new (slot(i)) T(std::forward<Args>(args)...);
  }
  // The count records after the present ones, each made, become part of the arena.
  void addMade(size_t count) { size_ += count; }
  T& operator[](size_t i) { return *std::launder(reinterpret_cast<T*>(slot(i))); }
  const T& operator[](size_t i) const { return const_cast<RecordArena&>(*this)[i]; }
  size_t size() const { return size_; }
  // How many records from the i-th on lie one after another in memory for sure: the
  // rest of its block (the next block may follow it in the same mapping, or not).
  size_t contiguousFrom(size_t i) const { return kBlockSize - i % kBlockSize; }

  // The records that the present mappings hold, made or not.
  size_t capacity() const { return blocks_.size() * kBlockSize; }

  // Destroys every record, on every core as grow makes them, and keeps the mappings:
  // records made after it are written into pages that are already there instead of
  // waiting for the system to hand out fresh ones. The records are of type T itself,
  // so their destructor is called as T's: a destructor with nothing to do then costs
  // nothing, instead of a virtual call that reads every record again. A type whose
  // destructor the compiler cannot see through (it is defined elsewhere, or it calls
  // out) still writes every record; such a type can say with a static
  // endsWithoutWork() when its destructor would do nothing, and its records then end
  // without a walk over their memory.
  void clear() {
    if constexpr (requires {
                    { T::endsWithoutWork() } -> std::convertible_to<bool>;
                  }) {
      if (T::endsWithoutWork()) {
        size_ = 0;
        return;
      }
    }
    tbb::parallel_for(tbb::blocked_range<size_t>(0, size_, 4096), [this](const tbb::blocked_range<size_t>& r) {
      for (size_t i = r.begin(); i != r.end(); ++i) (*this)[i].T::~T();
    });
    size_ = 0;
  }
  // clear, and the memory goes back to the system.
  void release() {
    clear();
    blocks_.clear();
    mappings_.clear();
  }

 private:
  struct alignas(T) Slot {
    unsigned char bytes[sizeof(T)];
  };
  // A block is the fewest records that fill whole large pages (262144 records of 72
  // bytes, 18 MiB), and a mapping holds whole blocks: the system then lays each
  // mapping on large pages from end to end, and gives it back a large page at a
  // time, instead of splitting the large pages that two mappings share (10 M
  // records, a mapping a block, went back in 3.8 instead of 10 ms).
  static constexpr size_t kLargePageBytes = MappedArray<Slot>::kLargePageBytes;
  static constexpr size_t kBlockSize = kLargePageBytes / std::gcd(sizeof(Slot), kLargePageBytes);
  void* slot(size_t i) { return &blocks_[i / kBlockSize][i % kBlockSize]; }

  std::vector<MappedArray<Slot>> mappings_;  // one or more blocks each
  std::vector<Slot*> blocks_;                // each kBlockSize slots, in one of the mappings
  size_t size_ = 0;
};

}  // namespace VUtils
