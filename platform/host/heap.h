// MaxHeapOperators: objects handed to the host are allocated on the host's heap,
// which counts its live blocks so that leaks of host objects can be seen.
#pragma once

#include <cstddef>

class MaxHeapOperators {
 public:
  static void* operator new(std::size_t size);
  static void operator delete(void* p) noexcept;
  static void* operator new[](std::size_t size);
  static void operator delete[](void* p) noexcept;
};

// Blocks currently allocated through MaxHeapOperators.
long HostHeapLiveBlocks();
