// Loading a voxel (seek, read, inflate, sort) in MB/s of unpacked channel data,
// against zlib's own uncompress of the same packed bytes in the same run.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "meshfile/def_mesh_file.h"
#include "meshfile/proxy_format.h"
#include "renderer/voxel_hold.h"
#include "support/proxy_fixture.h"

using VUtils::Vector;

namespace {

// A strip of faces over a wavy grid of vertices: geometry that packs like a real
// mesh does (neither random noise nor constant bytes). Fixed seed.
ProxyVoxelData MeshVoxel(int faceCount) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> jitter(-0.01f, 0.01f);
  ProxyVoxelData voxel;
  const int side = 1 + static_cast<int>(std::sqrt(faceCount / 2.0));
  for (int y = 0; y <= side; ++y) {
    for (int x = 0; x <= side; ++x) {
      voxel.positions.push_back({x + jitter(random), y + jitter(random), std::sin(0.3f * x) * std::cos(0.2f * y)});
      voxel.normals.push_back(VUtils::normalize({jitter(random), jitter(random), 1}));
    }
  }
  ProxyMapChannel map;
  map.uvw = voxel.positions;
  for (int f = 0; f < faceCount; ++f) {
    const int quad = f / 2, x = quad % side, y = quad / side % side;
    const int a = y * (side + 1) + x, b = a + 1, c = a + side + 2, d = a + side + 1;
    const ProxyFace face = f % 2 ? ProxyFace{a, c, d} : ProxyFace{a, b, c};
    voxel.faces.push_back(face);
    voxel.normalFaces.push_back(face);
    map.faces.push_back(face);
    voxel.faceInfo.push_back({0, 0, uint32_t(f)});
  }
  voxel.maps.push_back(map);
  return voxel;
}

struct VoxelFile {
  TempProxyFile file{"load_bench"};
  uint64_t unpackedBytes = 0;
  std::vector<std::vector<uint8_t>> packed;  // each channel's zlib stream
  std::vector<uint32_t> sizes;               // and its unpacked size
  explicit VoxelFile(int faceCount) {
    WriteProxyFile(file.path(), {{MeshVoxel(faceCount)}});
    const std::vector<uint8_t> bytes = ReadFileBytes(file.path());
    const uint8_t* block = bytes.data() + proxy_format::kHeaderSizeA;
    const uint32_t channels = proxy_format::ReadU32(block);
    const uint8_t* data = block + 4 + 16 * channels;
    for (uint32_t c = 0; c < channels; ++c) {
      const uint8_t* header = block + 4 + 16 * c;
      sizes.push_back(proxy_format::ReadU32(header) * proxy_format::ReadU32(header + 4));
      unpackedBytes += sizes.back();
      const uint32_t length = proxy_format::ReadU32(data);
      packed.emplace_back(data + 4, data + 4 + length);
      data += 4 + length;
    }
  }
};

VoxelFile& File(int faceCount) {
  static std::map<int, std::unique_ptr<VoxelFile>> files;
  auto& file = files[faceCount];
  if (!file) file = std::make_unique<VoxelFile>(faceCount);
  return *file;
}

// A load and a free each time: the reader would keep the voxel given back, so it
// is told to free what is unused, as a render's frame end does.
void BM_AcquireVoxel(benchmark::State& state) {
  VoxelFile& file = File(static_cast<int>(state.range(0)));
  DefMeshFile reader;
  if (reader.openFile(file.file.c_str()) != 1) state.SkipWithError("not opened");
  for (auto _ : state) {
    uint64_t added = 0;
    {
      const VUtils::VoxelHold record(&reader, 0, &added);
      benchmark::DoNotOptimize(record->channels[0].data);
    }
    reader.releaseUnusedVoxels();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.unpackedBytes));
}
BENCHMARK(BM_AcquireVoxel)->Arg(1 << 10)->Arg(1 << 14)->Arg(1 << 17);

// A voxel given back and taken again while the budget has room: no read at all.
void BM_AcquireVoxel_Kept(benchmark::State& state) {
  VoxelFile& file = File(static_cast<int>(state.range(0)));
  DefMeshFile reader;
  if (reader.openFile(file.file.c_str()) != 1) state.SkipWithError("not opened");
  for (auto _ : state) {
    const VUtils::VoxelHold record(&reader, 0);
    benchmark::DoNotOptimize(record->channels[0].data);
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_AcquireVoxel_Kept)->Arg(1 << 10);

// zlib alone: the same packed channels inflated into buffers already there.
void BM_ZlibUncompress(benchmark::State& state) {
  VoxelFile& file = File(static_cast<int>(state.range(0)));
  std::vector<std::vector<uint8_t>> out;
  for (uint32_t size : file.sizes) out.emplace_back(size);
  for (auto _ : state) {
    for (size_t c = 0; c < file.packed.size(); ++c) {
      uLongf length = file.sizes[c];
      if (uncompress(out[c].data(), &length, file.packed[c].data(), file.packed[c].size()) != Z_OK) {
        state.SkipWithError("inflate failed");
      }
    }
    benchmark::DoNotOptimize(out[0].data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.unpackedBytes));
}
BENCHMARK(BM_ZlibUncompress)->Arg(1 << 10)->Arg(1 << 14)->Arg(1 << 17);

// zlib into blocks allocated for each load and freed together, as a reader that
// hands its blocks out must do: the part of the gap that fresh memory costs (the
// system's page faults), not the reader.
void BM_ZlibUncompress_FreshBlocks(benchmark::State& state) {
  VoxelFile& file = File(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::vector<std::unique_ptr<uint8_t[]>> blocks;  // held together, freed together, like a voxel's
    for (size_t c = 0; c < file.packed.size(); ++c) {
      blocks.push_back(std::make_unique_for_overwrite<uint8_t[]>(file.sizes[c]));
      uLongf length = file.sizes[c];
      if (uncompress(blocks.back().get(), &length, file.packed[c].data(), file.packed[c].size()) != Z_OK) {
        state.SkipWithError("inflate failed");
      }
    }
    benchmark::DoNotOptimize(blocks.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.unpackedBytes));
}
BENCHMARK(BM_ZlibUncompress_FreshBlocks)->Arg(1 << 10)->Arg(1 << 14)->Arg(1 << 17);

}  // namespace
