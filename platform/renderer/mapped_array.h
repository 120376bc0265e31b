// MappedArray: a fixed-capacity array in an anonymous memory mapping of its own,
// for the renderer's large per-frame arrays. Its pages become resident only as they
// are written, and they go back to the system when the array ends, which a heap
// block of that size need not do. Elements are written in place (by index or
// push_back) and never constructed or destroyed, so T must be trivial. A capacity
// that cannot be mapped leaves the array empty and not ok().
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <type_traits>
#include <utility>

namespace VUtils {

template <typename T>
class MappedArray {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

 public:
  // kReserveOnly asks for address space without reserving swap for it: for an
  // array sized for the worst case of which only a part is ever written.
  enum class Commit { kFull, kReserveOnly };
  // The large page that an array of at least this size asks to be laid on.
  static constexpr size_t kLargePageBytes = size_t(2) << 20;

  MappedArray() = default;
  explicit MappedArray(size_t capacity, Commit commit = Commit::kFull) {
    if (capacity == 0) return;
    const int flags = MAP_PRIVATE | MAP_ANONYMOUS | (commit == Commit::kReserveOnly ? MAP_NORESERVE : 0);
    void* p = mmap(nullptr, capacity * sizeof(T), PROT_READ | PROT_WRITE, flags, -1, 0);
    if (p == MAP_FAILED) return;
    // Large arrays in large pages where the system allows: millions of records then
    // fault in and go back a few thousand pages at a time instead of a few hundred
    // thousand. Only a hint; without it the array works the same.
    if (capacity * sizeof(T) >= kLargePageBytes) madvise(p, capacity * sizeof(T), MADV_HUGEPAGE);
    data_ = static_cast<T*>(p);
    capacity_ = capacity;
  }
  ~MappedArray() { reset(); }
  MappedArray(MappedArray&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        capacity_(std::exchange(other.capacity_, 0)),
        size_(std::exchange(other.size_, 0)) {}
  MappedArray& operator=(MappedArray&& other) noexcept {
    if (this != &other) {
      reset();
      data_ = std::exchange(other.data_, nullptr);
      capacity_ = std::exchange(other.capacity_, 0);
      size_ = std::exchange(other.size_, 0);
    }
    return *this;
  }
  MappedArray(const MappedArray&) = delete;
  MappedArray& operator=(const MappedArray&) = delete;

  // Gives the mapping back; the array is empty afterwards.
  void reset() {
    if (data_ != nullptr) munmap(data_, capacity_ * sizeof(T));
    data_ = nullptr;
    capacity_ = size_ = 0;
  }

  // The same mapping as an array of `count` elements of U (which must fit in this
  // array's bytes); the pages past them go back to the system. This array is
  // empty afterwards.
  template <typename U>
  MappedArray<U> recast(size_t count) && {
    MappedArray<U> to;
    if (data_ == nullptr || count == 0 || count * sizeof(U) > capacity_ * sizeof(T)) {
      reset();
      return to;
    }
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t kept = (count * sizeof(U) + page - 1) / page * page;
    const size_t mapped = (capacity_ * sizeof(T) + page - 1) / page * page;
    if (kept < mapped) munmap(reinterpret_cast<char*>(data_) + kept, mapped - kept);
    to.data_ = reinterpret_cast<U*>(data_);
    to.capacity_ = count;
    data_ = nullptr;
    capacity_ = size_ = 0;
    return to;
  }

  bool ok() const { return data_ != nullptr; }
  size_t capacity() const { return capacity_; }
  // The elements appended with push_back; writes by index do not count.
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Appends below the capacity; the caller keeps within it.
  void push_back(const T& v) { data_[size_++] = v; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }

 private:
  template <typename>
  friend class MappedArray;

  T* data_ = nullptr;
  size_t capacity_ = 0;
  size_t size_ = 0;
};

}  // namespace VUtils
