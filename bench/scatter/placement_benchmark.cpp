// Placement speed: candidates per second of the viewport placement (records made)
// on a 100,000-face surface, with and without a count mask; the render-time count
// of 10,000,000 candidates without records; and, in the same run, a minimal loop
// doing only the per-candidate arithmetic (draws, interpolation, matrices) for the
// same number of candidates, so that the loop's overhead shows as a ratio; and the
// render side's parallel placement of that count.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "host/primitives.h"
#include "host/std_maps.h"
#include "scatter/pelagon.h"
#include "scatter/placement_loop.h"
#include "scatter/placement_parallel.h"

#include <oneapi/tbb/task_arena.h>

namespace {

constexpr int kFaceCount = 100000;
constexpr int kPreviewCount = 100000;
constexpr int kRenderCount = 10000000;

// A gently rolling grid of 250 x 200 cells, two triangles each, with channel 1.
const Mesh& Surface() {
  static const Mesh mesh = [] {
    PlaneObject plane;
    plane.width = 250.f;
    plane.length = 200.f;
    plane.widthSegments = 250;
    plane.lengthSegments = 200;
    Mesh m = plane.BuildMesh();
    for (Point3& v : m.verts) v.z = 0.5f * std::sin(v.x * 0.1f) * std::cos(v.y * 0.13f);
    return m;
  }();
  return mesh;
}

// With tumble, the random rotation turns about all three axes; without, about Z only
// (the rotation vector then lies on the Z axis and its alignment is the identity).
PlacementSettings Settings(bool tumble = true) {
  PlacementSettings s;
  s.seed = 11;
  s.scaleFromPercent = 50.f;
  s.scaleToPercent = 150.f;
  s.rotateDeg[0] = tumble ? 10.f : 0.f;
  s.rotateDeg[1] = tumble ? 10.f : 0.f;
  s.rotateDeg[2] = 180.f;
  s.moveTo[2] = 0.2f;
  s.useNormal = 0.7f;
  return s;
}

const Box3 kProxyBox(Point3(-1.f, -1.f, 0.f), Point3(1.f, 1.f, 2.f));

void FreeRecords(InstanceRecord* list) {
  while (list) {
    InstanceRecord* next = list->next;
    delete list;
    list = next;
  }
}

// The viewport placement's work: surface preparation, candidates and one record each.
void PlaceWithRecords(benchmark::State& state, Texmap* countMask) {
  PlacementSettings settings = Settings();
  settings.countMask = countMask;
  int64_t candidates = 0;
  for (auto _ : state) {
    const PlacementSurface surface = PrepareSurface(Surface());
    InstanceRecord* list = nullptr;
    Box3 bounds;
    RunPlacement(surface, settings, kProxyBox, kPreviewCount,
                 [&](const Matrix3& tm, const Point3& pos, RandGenerator&) {
                   bounds += pos;
                   auto* r = new InstanceRecord;
                   r->tm = tm;
                   r->bounds = kProxyBox;
                   r->next = list;
                   list = r;
                 });
    benchmark::DoNotOptimize(list);
    FreeRecords(list);
    candidates += kPreviewCount;
  }
  state.SetItemsProcessed(candidates);
}

void BM_Placement_Preview(benchmark::State& state) { PlaceWithRecords(state, nullptr); }
BENCHMARK(BM_Placement_Preview)->Unit(benchmark::kMillisecond);

void BM_Placement_PreviewCountMask(benchmark::State& state) {
  NoiseMap noise;  // a 3D world-space mask, about half the candidates survive
  noise.size = 7.f;
  PlaceWithRecords(state, &noise);
}
BENCHMARK(BM_Placement_PreviewCountMask)->Unit(benchmark::kMillisecond);

// The render-time count: the same loop, a callback that only takes the transform
// and draws the sample index, as the render side does.
void BM_Placement_RenderCount(benchmark::State& state) {
  const PlacementSettings settings = Settings(state.range(0) != 0);
  for (auto _ : state) {
    const PlacementSurface surface = PrepareSurface(Surface());
    float checksum = 0.f;
    RunPlacement(surface, settings, kProxyBox, kRenderCount, [&](const Matrix3& tm, const Point3&, RandGenerator& rng) {
      checksum += tm.GetTrans().x + rng.Rand01();
    });
    benchmark::DoNotOptimize(checksum);
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kRenderCount});
}
BENCHMARK(BM_Placement_RenderCount)->ArgName("tumble")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);

// The render side's way: the same candidates planned on this thread and made on
// `threads` cores (0: all), with or without a noise count mask, turning about all
// three axes or about Z only; wall time.
void BM_Placement_RenderCountParallel(benchmark::State& state) {
  PlacementSettings settings = Settings(state.range(2) != 0);
  NoiseMap noise;
  noise.size = 7.f;
  if (state.range(0) != 0) settings.countMask = &noise;
  const int threads = static_cast<int>(state.range(1));
  tbb::task_arena arena(threads > 0 ? threads : tbb::task_arena::automatic);
  std::vector<float> made;
  for (auto _ : state) {
    arena.execute([&] {
      const PlacementSurface surface = PrepareSurface(Surface());
      PlacementPlan plan;
      PlanPlacement(surface, settings, kRenderCount, 1, plan);
      made.assign(plan.size(), 0.f);
      RunPlannedPlacement(
          plan, surface, settings, kProxyBox,
          [&](size_t k, const Matrix3& tm, const Point3&, RandGenerator& rng) {
            made[k] = tm.GetTrans().x + rng.Rand01();
          },
          [&](size_t k, RandGenerator& rng) { made[k] = rng.Rand01(); });
    });
    benchmark::DoNotOptimize(made.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kRenderCount});
}
BENCHMARK(BM_Placement_RenderCountParallel)
    ->ArgNames({"mask", "threads", "tumble"})
    ->Args({0, 1, 1})
    ->Args({0, 1, 0})
    ->Args({0, 0, 1})
    ->Args({0, 0, 0})
    ->Args({1, 0, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// Only the per-candidate arithmetic, the same draws in the same order, faces taken
// in turn and their tilts made beforehand: the floor the loop above is measured against.
void BM_Placement_MinimalArithmetic(benchmark::State& state) {
  const PlacementSettings settings = Settings(state.range(0) != 0);
  const Mesh& mesh = Surface();
  const PlacementSurface surface = PrepareSurface(mesh);
  std::vector<Matrix3> tilts(mesh.faces.size());
  for (size_t i = 0; i < tilts.size(); ++i) {
    const Point3& n = surface.normals[i];
    const float k = settings.useNormal;
    Point3 up(k * n.x, k * n.y, (1.f - k) + k * n.z);
    tilts[i] = AlignZToVector(up);
  }
  const Matrix3 s0 = StartOrientationMatrix(settings.startOrientation, false, kProxyBox);
  const float rx = settings.rotateDeg[0] * kDegToRad, ry = settings.rotateDeg[1] * kDegToRad,
              rz = settings.rotateDeg[2] * kDegToRad;
  const UVVert* uv = mesh.mapVerts(1);
  const TVFace* tf = mesh.mapFaces(1);
  for (auto _ : state) {
    RandGenerator rng(settings.seed);
    float checksum = 0.f;
    Point3 uvw;
    for (int c = 0; c < kRenderCount; ++c) {
      const int i = c % kFaceCount;
      const Face& f = mesh.faces[i];
      float a = rng.Rand01(), b = rng.Rand01();
      if (a + b > 1.f) {
        a = 1.f - a;
        b = 1.f - b;
      }
      const float w = 1.f - a - b;
      const Point3 p = mesh.verts[f.v[0]] * w + mesh.verts[f.v[1]] * a + mesh.verts[f.v[2]] * b;
      uvw = uv[tf[i].t[0]] * w + uv[tf[i].t[1]] * a + uv[tf[i].t[2]] * b;
      const float r = rng.Rand01();
      const float s = ((1.f - r) * settings.scaleToPercent + r * settings.scaleFromPercent) * 0.01f;
      const float d1 = rng.Rand01(), d2 = rng.Rand01(), d3 = rng.Rand01();
      const Point3 rho((2.f * d3 - 1.f) * rx, (2.f * d2 - 1.f) * ry, (2.f * d1 - 1.f) * rz);
      Matrix3 t = RotationFromVector(rho) * UniformScaleMatrix(s) * tilts[i];
      const float e1 = rng.Rand01(), e2 = rng.Rand01(), e3 = rng.Rand01();
      const Point3 o = Point3(e3 * settings.moveTo[0], e2 * settings.moveTo[1], e1 * settings.moveTo[2]) / s;
      t.SetTrans(p + VectorTransform(t, o));
      const Matrix3 tm = s0 * t;
      checksum += tm.GetTrans().x + uvw.x + rng.Rand01();
    }
    benchmark::DoNotOptimize(checksum);
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kRenderCount});
}
BENCHMARK(BM_Placement_MinimalArithmetic)
    ->ArgName("tumble")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
