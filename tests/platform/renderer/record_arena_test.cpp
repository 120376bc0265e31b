// The record arena: records made by grow or one by one after reserve, in place over
// several blocks; clear destroys them and keeps the memory, release gives it back.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>

#include <oneapi/tbb/parallel_for.h>

#include "renderer/record_arena.h"

using namespace VUtils;

namespace {

// A record that counts how many of its kind are alive.
struct Counted {
  static inline std::atomic<long> alive{0};
  Counted() { ++alive; }
  explicit Counted(int v) : value(v) { ++alive; }
  ~Counted() { --alive; }
  int value = -1;
};

TEST(RecordArena, RecordsMadeInPlaceLiveUntilClearWhichKeepsTheirMemoryForTheNext) {
  RecordArena<Counted> arena;
  const size_t count = arena.contiguousFrom(0) + 4464;  // more than one block
  ASSERT_TRUE(arena.grow(3));
  ASSERT_TRUE(arena.reserve(count));
  EXPECT_EQ(arena.size(), 3u);  // room, not records
  EXPECT_EQ(Counted::alive, 3);
  tbb::parallel_for(size_t(0), count, [&](size_t k) { arena.make(3 + k, static_cast<int>(k)); });
  arena.addMade(count);
  ASSERT_EQ(arena.size(), 3 + count);
  EXPECT_EQ(Counted::alive, long(3 + count));
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(arena[i].value, -1);
  size_t wrong = 0;
  for (size_t k = 0; k < count; ++k) wrong += arena[3 + k].value != static_cast<int>(k);
  EXPECT_EQ(wrong, 0u);

  const size_t capacity = arena.capacity();
  EXPECT_GE(capacity, 3 + count);
  const Counted* const firstRecord = &arena[0];
  arena.clear();
  EXPECT_EQ(arena.size(), 0u);
  EXPECT_EQ(Counted::alive, 0);
  EXPECT_EQ(arena.capacity(), capacity);
  // The next records are made where the last ones were, without new memory.
  ASSERT_TRUE(arena.grow(count));
  EXPECT_EQ(&arena[0], firstRecord);
  EXPECT_EQ(arena.capacity(), capacity);

  arena.release();
  EXPECT_EQ(arena.size(), 0u);
  EXPECT_EQ(arena.capacity(), 0u);
  EXPECT_EQ(Counted::alive, 0);
}

}  // namespace
