// Opening a proxy file of 100 frames x 1,000 voxels, against reading its table
// bytes with one read: opening should cost the tables, not the file.
#include <benchmark/benchmark.h>

#include <string>

#include "meshfile/def_mesh_file.h"
#include "meshfile/proxy_format.h"
#include "support/proxy_fixture.h"

namespace {

constexpr int kFrames = 100;
constexpr int kVoxels = 1000;

// One frame of kVoxels small voxels written by the writer; the other frames'
// tables name the same blocks, which the format allows.
struct AnimatedFile {
  TempProxyFile file{"open_bench"};
  uint64_t tableOffset = 0;
  uint64_t tableBytes = 0;
  AnimatedFile() {
    ProxyFrameData frame;
    for (int v = 0; v < kVoxels; ++v) frame.push_back(BoxVoxel({{float(v), 0, 0}, {float(v) + 1, 1, 1}}));
    WriteProxyFile(file.path(), {frame});
    std::vector<uint8_t> bytes = ReadFileBytes(file.path());
    tableOffset = proxy_format::ReadU64(bytes.data() + proxy_format::kTableOffsetFieldA);
    const std::vector<uint8_t> table(bytes.begin() + tableOffset, bytes.end() - 4);  // without the terminator
    bytes.resize(bytes.size() - 4);
    for (int f = 1; f < kFrames; ++f) bytes.insert(bytes.end(), table.begin(), table.end());
    bytes.insert(bytes.end(), 4, 0);
    tableBytes = bytes.size() - tableOffset;
    WriteFileBytes(file.path(), bytes);
  }
};

AnimatedFile& File() {
  static AnimatedFile file;
  return file;
}

void BM_OpenFile_100x1000(benchmark::State& state) {
  AnimatedFile& file = File();
  for (auto _ : state) {
    DefMeshFile reader;
    if (reader.openFile(file.file.c_str()) != 1 || reader.frameCount() != kFrames) state.SkipWithError("not opened");
    benchmark::DoNotOptimize(reader.voxelCount());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.tableBytes));
}
BENCHMARK(BM_OpenFile_100x1000)->Unit(benchmark::kMicrosecond);

// The floor: open the file, seek to the tables, read their bytes in one call.
void BM_ReadTableBytes_100x1000(benchmark::State& state) {
  AnimatedFile& file = File();
  std::vector<uint8_t> buffer(file.tableBytes);
  for (auto _ : state) {
    PFileStream stream;
    uint32_t count = 0;
    if (stream.openWith(file.file.c_str(), GENERIC_READ, FILE_SHARE_READ, 0) != 0 ||
        stream.seekFromStart(int64_t(file.tableOffset)) != 0 ||
        stream.read(buffer.data(), uint32_t(buffer.size()), &count) != 0 || count != buffer.size()) {
      state.SkipWithError("not read");
    }
    benchmark::DoNotOptimize(buffer.data());
    stream.close();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.tableBytes));
}
BENCHMARK(BM_ReadTableBytes_100x1000)->Unit(benchmark::kMicrosecond);

}  // namespace
