// The frame's list of primitives against a plain vector of the same pointers: runs of
// records and single pointers mixed, across its blocks of indices, looked up one by
// one and walked by ranges; and registration by runs against one call per record.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "renderer/geometry_store.h"
#include "renderer/static_mesh_primitive.h"
#include "renderer/vray_core.h"
#include "support/box_primitive.h"

using namespace VUtils;

namespace {

struct Piece {
  bool run;  // records of one array, else pointers one by one
  size_t count;
};

TEST(PrimitiveArray, RunsAndPointersReadBackInOrder) {
  const std::vector<Piece> kCases[] = {
      {},
      {{false, 3}},
      {{true, 1}},
      {{true, 0}, {false, 2}, {true, 0}},
      {{false, 3}, {true, 70000}, {false, 65536 + 5}, {true, 1}, {false, 1}, {true, 2}},
      {{true, 65536}, {true, 65536}, {false, 65536}, {true, 3}},
      {{false, 100}, {true, 200000}, {false, 7}},
  };
  for (const std::vector<Piece>& pieces : kCases) {
    SCOPED_TRACE(pieces.size());
    std::vector<std::unique_ptr<BoxPrimitive[]>> arrays;
    std::vector<StaticPrimitive*> expected;
    PrimitiveArray list;
    for (const Piece& piece : pieces) {
      arrays.push_back(std::make_unique<BoxPrimitive[]>(piece.count));
      BoxPrimitive* records = arrays.back().get();
      if (piece.run) {
        EXPECT_EQ(list.addRun(records, piece.count), expected.size());
      }
      for (size_t k = 0; k < piece.count; ++k) {
        if (!piece.run) list.push_back(&records[k]);
        expected.push_back(&records[k]);
      }
    }
    ASSERT_EQ(list.size(), expected.size());
    EXPECT_EQ(list.empty(), expected.empty());
    size_t wrong = 0;
    for (size_t i = 0; i < expected.size(); ++i) wrong += list[i] != expected[i];
    EXPECT_EQ(wrong, 0u);
    // Ranges that start and end anywhere, also inside a block and a segment.
    const size_t n = expected.size();
    for (const auto& range : std::vector<std::pair<size_t, size_t>>{
             {0, n}, {n / 3, n / 2}, {n / 2, n}, {n > 0 ? n - 1 : 0, n}, {n / 2, n / 2}}) {
      // Named copies, not structured bindings, which a lambda may not capture here.
      const size_t begin = range.first, end = range.second;
      std::vector<StaticPrimitive*> walked;
      list.forRange(begin, end, [&](size_t i, StaticPrimitive* p) {
        EXPECT_EQ(i, begin + walked.size());
        walked.push_back(p);
      });
      EXPECT_EQ(walked, std::vector<StaticPrimitive*>(expected.begin() + begin, expected.begin() + end));
    }
    list.clear();
    EXPECT_EQ(list.size(), 0u);
  }
}

TEST(GeometryStore, ARunRegistersAsOneCallPerRecordWould) {
  std::vector<BoxPrimitive> one(5), other(70000);
  VRayCore core;
  GeometryStore& store = *core.getGeometryStore();
  MeshFacePrimitive someOwner;
  for (BoxPrimitive& p : other) p.owner = &someOwner;  // left over from an earlier frame
  BoxPrimitive single;
  store.addStaticPrimitive(&single, nullptr, store.newPrimitiveId());
  EXPECT_EQ(store.addStaticPrimitiveRun(one.data(), one.size()), 1);
  EXPECT_EQ(store.addStaticPrimitiveRun(other.data(), other.size()), 6);
  // Records that carry the next identifiers already take them as they are.
  std::vector<BoxPrimitive> numbered(3);
  EXPECT_EQ(store.nextPrimitiveId(), 70006);
  for (size_t k = 0; k < numbered.size(); ++k) numbered[k].primitiveId = 70006 + static_cast<int>(k);
  EXPECT_EQ(store.addNumberedRun(numbered.data(), numbered.size()), 70006);
  EXPECT_EQ(store.newPrimitiveId(), 70009);
  ASSERT_EQ(store.primitiveCount(), 70009u);
  for (unsigned i = 0; i < store.primitiveCount(); ++i) {
    const StaticPrimitive* p = store.primitive(i);
    const BoxPrimitive* expected = i == 0 ? &single : i <= 5 ? &one[i - 1] : i < 70006 ? &other[i - 6] : &numbered[i - 70006];
    ASSERT_EQ(p, expected) << i;
    ASSERT_EQ(p->primitiveId, int(i)) << i;
    ASSERT_EQ(p->ownerLink(), nullptr) << i;
  }
  store.endFrame();
}

}  // namespace
