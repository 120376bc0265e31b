// Writing a rendered 1280 x 720 image on every core: the displayed PNG made band by
// band, beside its limit, the compression alone of the same filtered rows in bands
// of 32 (the part whose bytes the file fixes: two rounds of bands on 15 cores), and
// the EXR of the same image. Two fixed images: a smooth floor under a fading sky,
// whose filtered rows are small repeating residuals that deflate slowly, and the same
// floor speckled with bright and dark spots like a field of instances.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <oneapi/tbb/parallel_for.h>
#include <zlib.h>

#include "host/rand_generator.h"
#include "renderer/exr_image.h"
#include "renderer/image.h"
#include "renderer/tone_map.h"
#include "support/png_reader.h"

using namespace VUtils;

namespace {

constexpr int kWidth = 1280, kHeight = 720, kBandRows = 32;

Image MakeImage(bool speckled) {
  Image image(kWidth, kHeight);
  RandGenerator rng(speckled ? 11 : 7);
  const float horizon = kHeight * 0.2f;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      Color c = y < horizon ? Color(0.4f, 0.6f, 1.f) * (1.2f - 0.5f * y / horizon)
                            : Color(0.18f, 0.17f, 0.15f) * (0.4f + 0.6f * (y - horizon) / (kHeight - horizon));
      c = c * (1.f + 0.01f * (rng.Rand01() - 0.5f));  // one sample's noise
      if (speckled && y >= horizon && rng.Rand01() < 0.3f) c = c * (rng.Rand01() * 4.f);
      image.at(x, y) = c;
    }
  }
  return image;
}

const Image& TheImage(bool speckled) {
  static const Image images[2] = {MakeImage(false), MakeImage(true)};
  return images[speckled ? 1 : 0];
}

std::string TempPath(const char* leaf) { return (std::filesystem::temp_directory_path() / leaf).string(); }

void BM_WriteDisplayedPng(benchmark::State& state) {
  const Image& image = TheImage(state.range(0) != 0);
  const std::string path = TempPath("pelagon_bench_write.png");
  for (auto _ : state) {
    if (!WriteDisplayedPng(path, image, 0.f).ok()) state.SkipWithError("the PNG could not be written");
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kWidth} * kHeight * 3);
  state.counters["file bytes"] = double(std::filesystem::file_size(path));
  std::remove(path.c_str());
}
BENCHMARK(BM_WriteDisplayedPng)->ArgName("speckled")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The filtered rows of the image's PNG.
std::vector<unsigned char> FilteredRows(const Image& image) {
  const std::string path = TempPath("pelagon_bench_rows.png");
  if (!WriteDisplayedPng(path, image, 0.f).ok()) return {};
  std::vector<unsigned char> rows = FilteredPngRows(path);
  std::remove(path.c_str());
  return rows;
}

void BM_DeflateBands(benchmark::State& state) {
  const std::vector<unsigned char> rows = FilteredRows(TheImage(state.range(0) != 0));
  if (rows.empty()) state.SkipWithError("no filtered rows");
  const size_t bandBytes = size_t(kWidth * 3 + 1) * kBandRows;
  const int bands = (kHeight + kBandRows - 1) / kBandRows;
  for (auto _ : state) {
    tbb::parallel_for(0, bands, [&](int b) {
      const size_t begin = b * bandBytes, end = std::min(rows.size(), begin + bandBytes);
      std::vector<unsigned char> out(end - begin + 1024);
      z_stream z{};
      deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
      const size_t primed = std::min<size_t>(begin, 32768);
      if (primed > 0) deflateSetDictionary(&z, rows.data() + begin - primed, static_cast<uInt>(primed));
      z.next_in = const_cast<unsigned char*>(rows.data() + begin);
      z.avail_in = static_cast<uInt>(end - begin);
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      benchmark::DoNotOptimize(deflate(&z, end == rows.size() ? Z_FINISH : Z_SYNC_FLUSH));
      deflateEnd(&z);
    });
  }
  state.SetBytesProcessed(state.iterations() * int64_t(rows.size()));
}
BENCHMARK(BM_DeflateBands)->ArgName("speckled")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WriteExr(benchmark::State& state) {
  const Image& image = TheImage(state.range(0) != 0);
  const std::string path = TempPath("pelagon_bench_write.exr");
  for (auto _ : state) {
    if (!WriteExr(path, image, 1.f, {}).ok()) state.SkipWithError("the EXR could not be written");
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kWidth} * kHeight * 16);
  std::remove(path.c_str());
}
BENCHMARK(BM_WriteExr)->ArgName("speckled")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
