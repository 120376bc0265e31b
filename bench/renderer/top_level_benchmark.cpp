// The top level's build: primitives per second over 1,000,000 boxes scattered like
// instances on a plane (random places, sizes 0.25 to 0.75 in a 100 x 100 square), on
// one core and on every core. The boxes are the primitives' own, so that the figure is
// the builder's alone.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include <oneapi/tbb/task_arena.h>

#include "host/rand_generator.h"
#include "renderer/top_level_build.h"
#include "support/box_primitive.h"

using namespace VUtils;

namespace {

constexpr int kBoxCount = 1000000;

const PrimitiveArray& Boxes() {
  static const auto* boxes = [] {
    static std::vector<std::unique_ptr<BoxPrimitive>> owned;
    auto* array = new PrimitiveArray;
    RandGenerator rng(5);
    for (int i = 0; i < kBoxCount; ++i) {
      const Vector centre(rng.Rand01() * 100.f - 50.f, rng.Rand01() * 100.f - 50.f, 0.5f);
      const float half = 0.25f + 0.5f * rng.Rand01();
      owned.push_back(
          std::make_unique<BoxPrimitive>(Box{centre - Vector(half, half, half), centre + Vector(half, half, half)}));
      array->push_back(owned.back().get());
    }
    return array;
  }();
  return *boxes;
}

void BM_TopLevelBuild(benchmark::State& state) {
  const PrimitiveArray& boxes = Boxes();
  const int threads = static_cast<int>(state.range(0));
  tbb::task_arena arena(threads > 0 ? threads : tbb::task_arena::automatic);
  size_t nodes = 0;
  for (auto _ : state) {
    arena.execute([&] {
      const TopLevelBuildResult tree = BuildTopLevel(boxes);
      nodes = tree.nodeCount;
      benchmark::DoNotOptimize(tree.root);
    });
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kBoxCount});
  state.counters["nodes per primitive"] = double(nodes) / kBoxCount;
}
BENCHMARK(BM_TopLevelBuild)->ArgNames({"threads"})->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
