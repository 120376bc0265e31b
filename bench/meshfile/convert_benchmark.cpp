// pelagon proxy convert in faces per second: the whole conversion of an OBJ grid
// to a proxy file, and its two halves (reading the OBJ; cutting it into voxels
// and laying out their channels).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/proxy_convert.h"

namespace {

// A grid of n x n quads (2 n^2 triangles) with texture coordinates, written once
// per size to the temporary folder.
std::string GridFile(int n) {
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("pelagon_convert_bench_" + std::to_string(getpid()) + "_" + std::to_string(n) + ".obj"))
                               .string();
  if (std::filesystem::exists(path)) return path;
  std::ofstream out(path);
  for (int y = 0; y <= n; ++y) {
    for (int x = 0; x <= n; ++x) {
      // A gentle wave so that the normals are not all the same.
      out << "v " << x << ' ' << y << ' ' << 0.1f * float((x * 7 + y * 3) % 5) << '\n';
      out << "vt " << float(x) / n << ' ' << float(y) / n << '\n';
    }
  }
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      const int a = y * (n + 1) + x + 1, b = a + 1, c = a + n + 2, d = a + n + 1;
      out << "f " << a << '/' << a << ' ' << b << '/' << b << ' ' << c << '/' << c << ' ' << d << '/' << d << '\n';
    }
  }
  return path;
}

void BM_Convert_Grid(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string obj = GridFile(n);
  const std::string out = obj + ".vrmesh";
  size_t faces = 0;
  for (auto _ : state) faces += ConvertObjToProxy({obj}, out, kDefaultVoxelFaces).faceCount;
  state.SetItemsProcessed(static_cast<int64_t>(faces));
  state.counters["faces"] = double(2) * n * n;
  std::filesystem::remove(out);
}
BENCHMARK(BM_Convert_Grid)->Arg(100)->Arg(400)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_LoadObj_Grid(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string obj = GridFile(n);
  size_t faces = 0;
  for (auto _ : state) faces += LoadObjFile(obj).triangles.size();
  state.SetItemsProcessed(static_cast<int64_t>(faces));
}
BENCHMARK(BM_LoadObj_Grid)->Arg(400)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_BuildVoxels_Grid(benchmark::State& state) {
  const ObjMesh mesh = LoadObjFile(GridFile(static_cast<int>(state.range(0))));
  size_t faces = 0;
  for (auto _ : state) {
    const std::vector<Point3> normals = SmoothNormals(mesh);
    for (const std::vector<int>& voxel : SplitIntoVoxels(mesh, kDefaultVoxelFaces)) {
      benchmark::DoNotOptimize(BuildProxyVoxel(mesh, voxel, normals, nullptr));
      faces += voxel.size();
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(faces));
}
BENCHMARK(BM_BuildVoxels_Grid)->Arg(400)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
