// pelagon render: loads a scene, renders one frame or a range of frames with the
// stand-in renderer (scatter objects through their render objects, plain meshes as
// they are) and writes PNG images. --region renders a crop whose pixels equal the
// same pixels of the whole image; --stats reports counts, rates and phase times.
// --voxel-memory bounds what the proxy readers keep loaded.
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/frame_options.h"
#include "app/plugin_path.h"
#include "app/scene_file.h"
#include "app/view_camera.h"
#include "host/interface.h"
#include "host/object.h"
#include "renderer/host_convert.h"
#include "renderer/image.h"
#include "renderer/voxel_memory_budget.h"
#include "renderer/traceable.h"
#include "renderer/vray_core.h"

namespace {

struct RenderOptions {
  std::string scene;
  std::string output;
  std::optional<int> frame;
  std::string frames;  // "A-B"
  std::optional<int> width, height, spp;
  int threads = 0;
  std::string region;  // "x0,y0,x1,y1"
  bool stats = false;
  std::optional<uint64_t> voxelMemory;
  std::string plugin = DefaultPluginPath();
};

// A byte count, or a whole number of binary kilo-, mega- or gigabytes: 1048576, 64K, 512M, 2G.
std::optional<uint64_t> ParseByteSize(const std::string& text) {
  size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  if (digits == 0 || text.size() > digits + 1) return std::nullopt;
  unsigned shift = 0;
  if (digits < text.size()) {
    switch (text[digits]) {
      case 'K': case 'k': shift = 10; break;
      case 'M': case 'm': shift = 20; break;
      case 'G': case 'g': shift = 30; break;
      default: return std::nullopt;
    }
  }
  uint64_t value = 0;
  for (size_t i = 0; i < digits; ++i) {
    const uint64_t digit = uint64_t(text[i] - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  if (value == 0 || value > (UINT64_MAX >> shift)) return std::nullopt;
  return value << shift;
}

int ParseInt(const std::string& text, const std::string& what) {
  size_t used = 0;
  int value = 0;
  try {
    value = std::stoi(text, &used);
  } catch (...) {
    used = 0;
  }
  if (used == 0 || used != text.size()) throw InputError{what + ": \"" + text + "\" is not a whole number"};
  return value;
}

void CheckRange(int value, int low, int high, const std::string& what) {
  if (value < low || value > high) {
    throw InputError{what + " is " + std::to_string(value) + "; allowed are " + std::to_string(low) + " to " +
                     std::to_string(high)};
  }
}

std::vector<int> FramesToRender(const RenderOptions& o, int sceneFrame) {
  if (o.frames.empty()) return {o.frame.value_or(sceneFrame)};
  const FrameRange range = ParseFrameRange(o.frames);
  std::vector<int> frames;
  for (int f = range.first; f <= range.last; ++f) frames.push_back(f);  // last < INT_MAX
  return frames;
}

VUtils::RenderRegion ParseRegion(const std::string& text, int width, int height) {
  VUtils::RenderRegion region;
  if (text.empty()) return region;
  std::vector<int> v;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, ',')) v.push_back(ParseInt(part, "--region"));
  if (v.size() != 4) throw InputError{"--region: \"" + text + "\" is not of the form x0,y0,x1,y1"};
  region = {v[0], v[1], v[2], v[3]};
  if (region.x0 < 0 || region.x0 >= region.x1 || region.x1 > width || region.y0 < 0 || region.y0 >= region.y1 ||
      region.y1 > height) {
    throw InputError{"--region: " + text + " must satisfy 0 <= x0 < x1 <= " + std::to_string(width) +
                     " and 0 <= y0 < y1 <= " + std::to_string(height)};
  }
  return region;
}

std::string DefaultOutput(const std::string& scene) {
  std::string stem = scene.substr(scene.find_last_of('/') + 1);
  const size_t dot = stem.find_last_of('.');
  if (dot != std::string::npos && dot > 0) stem = stem.substr(0, dot);
  return stem + ".png";
}

// out.png for frame 7 of a range becomes out.0007.png.
std::string NumberedOutput(const std::string& output, int frame) {
  char number[16];
  std::snprintf(number, sizeof(number), ".%04d", frame);
  const size_t slash = output.find_last_of('/');
  const size_t dot = output.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return output + number;
  return output.substr(0, dot) + number + output.substr(dot);
}

long PeakResidentBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6)) * 1024;
  }
  return 0;
}

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

CommandResult RunRender(const RenderOptions& o) {
  const auto loadStart = std::chrono::steady_clock::now();
  auto plugin = LoadPelagonPlugin(o.plugin);
  const LoadedScene scene = LoadScene(o.scene, *plugin);
  const double loadSeconds = Seconds(loadStart);

  VUtils::RenderSettings settings;
  settings.width = o.width.value_or(scene.render.width);
  settings.height = o.height.value_or(scene.render.height);
  settings.spp = o.spp.value_or(scene.render.spp);
  CheckRange(settings.width, 1, 16384, "--width");
  CheckRange(settings.height, 1, 16384, "--height");
  CheckRange(settings.spp, 1, 4096, "--spp");
  CheckRange(o.threads, 0, 1024, "--threads");
  settings.threads = o.threads;
  settings.region = ParseRegion(o.region, settings.width, settings.height);
  const std::vector<int> frames = FramesToRender(o, scene.render.frame);
  const std::string output = o.output.empty() ? DefaultOutput(o.scene) : o.output;

  VUtils::VoxelMemoryBudget& voxelBudget = VUtils::VoxelMemoryBudget::Shared();
  if (o.voxelMemory) voxelBudget.setLimit(*o.voxelMemory);

  VUtils::VRayCore core;
  core.setCamera(SceneViewCamera(scene), settings.width, settings.height);
  const bool showProgress = isatty(STDERR_FILENO);
  if (showProgress) {
    core.setProgress([](int done, int total) {
      if (done % 8 != 0 && done != total) return;
      const int width = 40, filled = width * done / total;
      std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(filled, '#').c_str(), std::string(width - filled, ' ').c_str(),
                   100 * done / total);
      if (done == total) std::fputc('\n', stderr);
    });
  }
  std::vector<TimeValue> times;
  for (int f : frames) times.push_back(f * GetTicksPerFrame());
  double writeSeconds = 0;
  std::string failure;
  core.render(scene.nodes, times, settings, [&](int index, const VUtils::Image& image) {
    const auto start = std::chrono::steady_clock::now();
    const std::string path = o.frames.empty() ? output : NumberedOutput(output, frames[index]);
    const VUtils::ImageWriteResult written = VUtils::WritePng(path, image);
    writeSeconds += Seconds(start);
    // A frame that cannot be written ends the run: the next would fail the same way.
    if (!written.ok()) failure = ImageWriteFailure(path, written.error);
    return written.ok();
  });
  // The readers only count what did not fit; the warning is the program's, once a render.
  const VUtils::VoxelMemoryBudget::Figures budget = voxelBudget.figures();
  if (budget.notLoaded > 0) {
    std::fprintf(stderr,
                 "pelagon: warning: the voxel memory budget of %llu bytes had no room for %llu proxy voxel%s, left "
                 "out of the image (--voxel-memory sets the budget)\n",
                 static_cast<unsigned long long>(budget.limit), static_cast<unsigned long long>(budget.notLoaded),
                 budget.notLoaded == 1 ? "" : "s");
  }
  const VUtils::RenderStats& s = core.stats();
  if (s.untraceableInstances + s.untraceableVoxels > 0) {
    std::fprintf(stderr,
                 "pelagon: warning: %llu instance%s and %llu proxy voxel%s lie beyond the coordinates the renderer "
                 "can trace (%g scene units, or a scale of 1/%g) and are left out of the image\n",
                 static_cast<unsigned long long>(s.untraceableInstances), s.untraceableInstances == 1 ? "" : "s",
                 static_cast<unsigned long long>(s.untraceableVoxels), s.untraceableVoxels == 1 ? "" : "s",
                 double(VUtils::kMaxTraceableCoordinate), double(VUtils::kMaxTraceableInverseEntry));
  }
  if (!failure.empty()) throw InputError{failure};

  if (o.stats) {
    std::fprintf(stderr, "instances: %llu\n", static_cast<unsigned long long>(s.instances));
    std::fprintf(stderr, "primitives: %llu\n", static_cast<unsigned long long>(s.primitives));
    std::fprintf(stderr, "voxels loaded: %llu\n", static_cast<unsigned long long>(s.voxelsLoaded));
    std::fprintf(stderr, "bytes loaded: %llu\n", static_cast<unsigned long long>(s.bytesLoaded));
    std::fprintf(stderr, "voxel memory budget: %llu\n", static_cast<unsigned long long>(budget.limit));
    std::fprintf(stderr, "voxel memory peak: %llu\n", static_cast<unsigned long long>(budget.peak));
    std::fprintf(stderr, "voxels released: %llu\n", static_cast<unsigned long long>(budget.released));
    std::fprintf(stderr, "voxels not loaded: %llu\n", static_cast<unsigned long long>(budget.notLoaded));
    std::fprintf(stderr, "untraceable instances: %llu\n", static_cast<unsigned long long>(s.untraceableInstances));
    std::fprintf(stderr, "untraceable voxels: %llu\n", static_cast<unsigned long long>(s.untraceableVoxels));
    std::fprintf(stderr, "rays traced: %llu\n", static_cast<unsigned long long>(s.raysTraced));
    std::fprintf(stderr, "rays per second: %.0f\n", s.raysPerSecond());
    std::fprintf(stderr, "peak memory: %ld\n", PeakResidentBytes());
    std::fprintf(stderr, "frames: %zu\n", frames.size());
    std::fprintf(stderr, "load seconds: %.3f\n", loadSeconds);
    std::fprintf(stderr, "geometry seconds: %.3f\n", s.buildSeconds);
    std::fprintf(stderr, "tree seconds: %.3f\n", s.accelSeconds);
    std::fprintf(stderr, "trace seconds: %.3f\n", s.traceSeconds);
    std::fprintf(stderr, "write seconds: %.3f\n", writeSeconds);
  }
  return CommandResult{};
}

}  // namespace

void AddRenderCommands(CLI::App& app, CommandAction& run) {
  auto* cmd = app.add_subcommand("render", "Render a scene to PNG images");
  auto options = std::make_shared<RenderOptions>();
  cmd->add_option("SCENE", options->scene, "Scene file (JSON)")->required();
  cmd->add_option("-o", options->output, "Output image (default: the scene's name with .png)");
  auto* frame = cmd->add_option("--frame", options->frame, "Scene frame to render (default: the scene's)")
                    ->check(SceneFrameCheck());
  auto* range = cmd->add_option("--frames", options->frames, "Frames A-B, one numbered file each (out.0001.png)")
                    ->check(FrameRangeCheck());
  frame->excludes(range);
  cmd->add_option("--width", options->width, "Image width in pixels (1 to 16384)");
  cmd->add_option("--height", options->height, "Image height in pixels (1 to 16384)");
  cmd->add_option("--spp", options->spp, "Samples per pixel (1 to 4096)");
  cmd->add_option("--threads", options->threads, "Render threads (default: every core)");
  cmd->add_option("--region", options->region, "Render only pixels x0 <= x < x1, y0 <= y < y1: x0,y0,x1,y1");
  cmd->add_flag("--stats", options->stats, "Print counts, rates and phase times to stderr");
  cmd->add_option("--voxel-memory", options->voxelMemory,
                  "Bytes of proxy voxels kept loaded at once, with K, M or G for binary kilo-, mega- or "
                  "gigabytes (default: a quarter of the machine's memory)")
      ->transform(CLI::Validator(
          [](std::string& text) {
            const std::optional<uint64_t> bytes = ParseByteSize(text);
            if (!bytes) return "\"" + text + "\" is not a size: a whole number of bytes above 0, or of K, M or G";
            text = std::to_string(*bytes);
            return std::string();
          },
          "SIZE"));
  cmd->add_option("--plugin", options->plugin, "Path of the plug-in module");
  cmd->callback([&run, options] { run = [options] { return RunRender(*options); }; });
}
