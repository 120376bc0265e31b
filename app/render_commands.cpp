// pelagon render: loads a scene, renders one frame or a range of frames with the
// stand-in renderer (scatter objects through their render objects, plain meshes as
// they are) and writes PNG or EXR images that describe themselves as pieces
// (app/image_piece.h). --region renders a crop and --tile one tile of a grid, whose
// pixels equal the same pixels of the whole image; --stats reports counts, rates and
// phase times. --voxel-memory bounds what the proxy readers keep loaded.
#include <unistd.h>

#include <algorithm>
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
#include "app/image_piece.h"
#include "app/output_file.h"
#include "app/plugin_path.h"
#include "app/progress_line.h"
#include "app/scene_file.h"
#include "app/tile_grid.h"
#include "app/view_camera.h"
#include "host/interface.h"
#include "host/object.h"
#include "renderer/host_convert.h"
#include "renderer/image.h"
#include "renderer/tone_map.h"
#include "renderer/top_level_build.h"
#include "renderer/traceable.h"
#include "renderer/voxel_memory_budget.h"
#include "renderer/vray_core.h"

namespace {

// The parsed command line of one render. An unset optional means the option was not given and
// RunRender falls back to the scene's own value; an empty frames, region or tile string likewise
// means not given.
struct RenderOptions {
  std::string scene;
  std::string output;
  std::optional<int> frame;
  std::string frames;  // "A-B"
  std::optional<int> width, height, spp;
  // 0 stands for the default thread count; the --stats output resolves it through
  // DefaultThreadCount.
  int threads = 0;
  std::string region;  // "x0,y0,x1,y1"
  std::string tile;    // "I/N"
  bool stats = false;
  std::optional<uint64_t> voxelMemory;
  std::string plugin = DefaultPluginPath();
};

// A byte count, or a whole number of binary kilo-, mega- or gigabytes: 1048576, 64K, 512M, 2G.
std::optional<uint64_t> ParseByteSize(const std::string& text) {
  size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  // Needs at least one digit and allows at most one character after the digits, so "K" and "64KB"
  // are both refused.
  if (digits == 0 || text.size() > digits + 1) return std::nullopt;
  unsigned shift = 0;
  if (digits < text.size()) {
    switch (text[digits]) {
      case 'K':
      case 'k': shift = 10; break;
      case 'M':
      case 'm': shift = 20; break;
      case 'G':
      case 'g': shift = 30; break;
      default: return std::nullopt;
    }
  }
  uint64_t value = 0;
  for (size_t i = 0; i < digits; ++i) {
    const uint64_t digit = uint64_t(text[i] - '0');
    // Tests before multiplying, because unsigned overflow would wrap silently.
    // 18446744073709551615 passes: at its last digit, 5, the bound is 1844674407370955161, equal
    // to value. With a last digit of 6 the bound drops by one and the text is refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  // The shift must not push bits off the top: with G the largest count is 17179869183, since
  // 17179869184 << 30 would be 2^64. Zero is refused with or without a suffix.
  if (value == 0 || value > (UINT64_MAX >> shift)) return std::nullopt;
  return value << shift;
}

// Accepts text only if std::stoi consumes all of it: "12x" stops after 2 of 3 characters and is
// refused. what names the option in the error message.
int ParseInt(const std::string& text, const std::string& what) {
  size_t used = 0;
  int value = 0;
  try {
    value = std::stoi(text, &used);
  } catch (...) {
    // std::stoi throws both for text without a number and for one outside int; either way used = 0
    // leads to the same UsageError below.
    used = 0;
  }
  if (used == 0 || used != text.size()) throw UsageError{what + ": \"" + text + "\" is not a whole number"};
  return value;
}

// --frames wins, then --frame, then the scene's frame. A range includes both ends: 3-5 gives 3, 4,
// 5. RunRender uses positions in this list to match images to frame numbers.
std::vector<int> FramesToRender(const RenderOptions& o, int sceneFrame) {
  if (o.frames.empty()) return {o.frame.value_or(sceneFrame)};
  const FrameRange range = ParseFrameRange(o.frames);
  std::vector<int> frames;
  for (int f = range.first; f <= range.last; ++f) frames.push_back(f);  // last < INT_MAX
  return frames;
}

// Empty text gives the default region, which RunRender takes as the whole image. x1 and y1 are
// exclusive, so 0,0,640,480 covers all of a 640 x 480 image.
VUtils::RenderRegion ParseRegion(const std::string& text, int width, int height) {
  VUtils::RenderRegion region;
  if (text.empty()) return region;
  std::vector<int> v;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, ',')) v.push_back(ParseInt(part, "--region"));
  if (v.size() != 4) throw UsageError{"--region: \"" + text + "\" is not of the form x0,y0,x1,y1"};
  region = {v[0], v[1], v[2], v[3]};
  // Together these tests keep the crop non-empty and inside the image: x0 >= 0, x0 < x1 and x1 <=
  // width bound both ends, and the same holds for y.
  if (region.x0 < 0 || region.x0 >= region.x1 || region.x1 > width || region.y0 < 0 || region.y0 >= region.y1 ||
      region.y1 > height) {
    throw UsageError{"--region: " + text + " must satisfy 0 <= x0 < x1 <= " + std::to_string(width) +
                     " and 0 <= y0 < y1 <= " + std::to_string(height)};
  }
  return region;
}

// out.png for frame 7 of a range becomes out.0007.png.
std::string NumberedOutput(const std::string& output, int frame) {
  char number[16];
  // Four digits is a minimum width, not a limit: frame 12345 gives ".12345". The longest int takes
  // 11 characters, so with the dot and the terminator the buffer is large enough.
  std::snprintf(number, sizeof(number), ".%04d", frame);
  const size_t slash = output.find_last_of('/');
  const size_t dot = output.find_last_of('.');
  // A dot before the last slash belongs to a folder, not to an extension: "shots.v2/out" becomes
  // "shots.v2/out.0007" rather than having its folder name split.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return output + number;
  return output.substr(0, dot) + number + output.substr(dot);
}

// Reads the VmHWM line that Linux keeps for the process, which counts in kB: "VmHWM: 2048 kB"
// gives 2097152, as std::stol skips the leading blanks and stops at the unit. Returns 0 where the
// file or the line is absent.
long PeakResidentBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6)) * 1024;
  }
  return 0;
}

// Uses the steady clock, so a change of the system time during a render cannot distort the phase
// times.
double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The progress line of a render: frames and tiles done, the rays per second so far.
void ShowRenderProgress(VUtils::VRayCore& core, ProgressLine& progress, const int& framesDone, int frameCount) {
  // The callback holds core, progress and framesDone by reference, so all three must outlive the
  // rendering. framesDone has to be a reference: RunRender raises it after each image, and a copy
  // would stay at 0.
  core.setProgress([&core, &progress, &framesDone, frameCount](int done, int total) {
    // The floor keeps the division finite if the first update comes at practically zero elapsed
    // time.
    const double seconds = std::max(progress.secondsSinceStart(), 1e-6);
    const double raysPerSecond = double(core.getGeometryStore()->raysTraced()) / seconds;
    char text[160];
    // framesDone counts finished frames, so the current one is one more; the cap stops an update
    // after the last frame from showing 6/5.
    const int frame = std::min(framesDone + 1, frameCount);
    if (frameCount > 1) {
      std::snprintf(text, sizeof(text), "frame %d/%d  tiles %d/%d  %.2f Mrays/s", frame, frameCount, done, total,
                    raysPerSecond * 1e-6);
    } else {
      std::snprintf(text, sizeof(text), "tiles %d/%d  %.2f Mrays/s", done, total, raysPerSecond * 1e-6);
    }
    // Overall fraction across frames: with 2 of 5 frames done and 30 of 60 tiles, (2 + 0.5) / 5 =
    // 0.5. The cast to double prevents an integer division that would give 0 until the last tile.
    progress.update((framesDone + double(done) / total) / frameCount, text);
  });
}

// Runs one render from start to end: load, settle the settings, check the outputs, render with a
// callback that writes each image, then report. Problems with options or output names surface
// before the costly tracing starts.
CommandResult RunRender(const RenderOptions& o) {
  const auto loadStart = std::chrono::steady_clock::now();
  // The plugin comes first because LoadScene needs it. Locals are destroyed in reverse order, so
  // core and scene are gone before plugin is.
  auto plugin = LoadPelagonPlugin(o.plugin);
  const LoadedScene scene = LoadScene(o.scene, *plugin);
  const double loadSeconds = Seconds(loadStart);

  VUtils::RenderSettings settings;
  settings.width = o.width.value_or(scene.render.width);
  settings.height = o.height.value_or(scene.render.height);
  settings.spp = o.spp.value_or(scene.render.spp);
  settings.threads = o.threads;
  settings.region = ParseRegion(o.region, settings.width, settings.height);
  // Needs the final width and height, as the grid is laid over the full image. It would replace a
  // --region, but the command line lets only one of the two through.
  if (!o.tile.empty()) settings.region = TileRegion(ParseTile(o.tile, "--tile"), settings.width, settings.height);
  const std::vector<int> frames = FramesToRender(o, scene.render.frame);
  const std::string output = o.output.empty() ? DefaultImageOutput(o.scene) : o.output;
  // Before any work: no frame's file may be an input, the extension names the
  // format, and the first frame's file can be made where it goes.
  for (int f : frames) RefuseOverwritingAnInput(o.frames.empty() ? output : NumberedOutput(output, f), scene.inputs);
  // Checks the name as given, before any frame number goes in.
  OutputFormatOf(output, ImageOutputFormats());
  RefuseUnwritableOutput(o.frames.empty() ? output : NumberedOutput(output, frames.front()));
  for (const std::string& warning : scene.warnings) Warn(warning);

  VUtils::VoxelMemoryBudget& voxelBudget = VUtils::VoxelMemoryBudget::Shared();
  // Set before rendering so the limit holds while voxels load; without the option the shared
  // budget keeps its limit.
  if (o.voxelMemory) voxelBudget.setLimit(*o.voxelMemory);

  const std::optional<std::string> sceneBytes = ReadWholeFile(o.scene);
  if (!sceneBytes) throw InputError{o.scene + ": cannot be read"};
  // The key takes the scene file's raw bytes and the spp in force, so a --spp override enters it
  // too. The frame, 0 here, is filled in for each image by the render callback.
  ImagePiece piece{settings.width, settings.height, settings.region, 0, RenderKey(*sceneBytes, settings.spp)};
  // Spells a whole-image region out as a real rectangle in what the file records about itself;
  // settings.region is left as it was.
  if (piece.pixels.whole()) piece.pixels = {0, 0, settings.width, settings.height};

  VUtils::VRayCore core;
  core.setCamera(SceneViewCamera(scene), settings.width, settings.height);
  core.setLighting(scene.lighting);
  ProgressLine progress;
  int framesDone = 0;
  if (progress.shown()) ShowRenderProgress(core, progress, framesDone, static_cast<int>(frames.size()));
  std::vector<TimeValue> times;
  // times and frames run in parallel: the index passed to the callback below selects the frame
  // number for the file name and for the piece.
  for (int f : frames) times.push_back(f * GetTicksPerFrame());
  double writeSeconds = 0;
  std::string failure;
  core.render(scene.nodes, times, settings, [&](int index, const VUtils::Image& image) {
    const auto start = std::chrono::steady_clock::now();
    const std::string path = o.frames.empty() ? output : NumberedOutput(output, frames[index]);
    piece.frame = frames[index];
    const VUtils::ImageWriteResult written = WriteRenderedImage(path, image, piece, scene.render.exposure);
    writeSeconds += Seconds(start);
    // Counts the frame even when its write failed, and clears the progress line before printing so
    // that the two do not share a line on a terminal.
    ++framesDone;
    progress.clear();
    // A frame that cannot be written ends the run: the next would fail the same way.
    if (!written.ok()) failure = ImageWriteFailure(path, written.error);
    else std::printf("wrote %s (%d x %d pixels)\n", path.c_str(), image.width, image.height);
    // Shows each "wrote" line at once, even when stdout is a pipe and would otherwise be buffered
    // until the end.
    std::fflush(stdout);
    // Returning false is what stops core.render from going on to the remaining frames.
    return written.ok();
  });
  progress.finish();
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
  if (s.primitivesLeftOut > 0) {
    std::fprintf(stderr,
                 "pelagon: warning: %llu primitive%s left out of the image: a frame's tree holds at most %zu, and "
                 "none without the memory for it\n",
                 static_cast<unsigned long long>(s.primitivesLeftOut), s.primitivesLeftOut == 1 ? " is" : "s are",
                 VUtils::top_level_ref::kMaxPrimitives);
  }
  // Thrown only here so that the progress line is closed and the warnings are out first; the
  // statistics are skipped on failure.
  if (!failure.empty()) throw InputError{failure};

  // Statistics go to stderr, leaving stdout with just the "wrote" lines for scripts to read.
  if (o.stats) {
    auto count = [](const char* name, uint64_t value) {
      std::fprintf(stderr, "%s: %llu\n", name, static_cast<unsigned long long>(value));
    };
    auto bytes = [](const char* name, uint64_t value) {
      std::fprintf(stderr, "%s: %llu bytes (%.1f MiB)\n", name, static_cast<unsigned long long>(value),
                   value / 1048576.0);
    };
    auto seconds = [](const char* name, double value) { std::fprintf(stderr, "%s: %.3f s\n", name, value); };
    count("instances", s.instances);
    count("primitives", s.primitives);
    count("voxels loaded", s.voxelsLoaded);
    bytes("bytes loaded", s.bytesLoaded);
    bytes("voxel memory budget", budget.limit);
    bytes("voxel memory peak", budget.peak);
    count("voxels released", budget.released);
    count("voxels not loaded", budget.notLoaded);
    count("untraceable instances", s.untraceableInstances);
    count("untraceable voxels", s.untraceableVoxels);
    count("primitives left out", s.primitivesLeftOut);
    count("rays traced", s.raysTraced);
    std::fprintf(stderr, "rays per second: %.0f rays/s\n", s.raysPerSecond());
    bytes("peak memory", static_cast<uint64_t>(PeakResidentBytes()));
    count("frames", frames.size());
    count("threads", static_cast<uint64_t>(o.threads > 0 ? o.threads : VUtils::DefaultThreadCount()));
    seconds("load time", loadSeconds);
    seconds("geometry time", s.buildSeconds);
    seconds("tree time", s.accelSeconds);
    seconds("trace time", s.traceSeconds);
    seconds("write time", writeSeconds);
  }
  return CommandResult{};
}

}  // namespace

// Declares the render subcommand. Parsing only stores the action in run; the caller starts the
// render by invoking it later.
void AddRenderCommands(CLI::App& app, CommandAction& run) {
  auto* cmd = app.add_subcommand("render", "Render a scene to PNG or EXR images");
  // CLI11 writes into these fields during parsing, after this function has returned. The
  // callback's copy of the shared pointer keeps them alive until then, and the stored action's
  // copy until the render ends.
  auto options = std::make_shared<RenderOptions>();
  cmd->add_option("SCENE", options->scene, "Scene file (JSON)")->required();
  cmd->add_option("-o", options->output,
                  "Output image, .png or .exr (default: the scene's name with .png, in the current folder)");
  auto* frame = cmd->add_option("--frame", options->frame, "Scene frame to render (default: the scene's)")
                    ->check(SceneFrameCheck());
  auto* range = cmd->add_option("--frames", options->frames, "Frames A-B, one numbered file each (out.0001.png)")
                    ->check(FrameRangeCheck());
  // One frame or a range, not both: giving the two together is a parse error.
  frame->excludes(range);
  cmd->add_option("--width", options->width, "Image width in pixels (default: the scene's)")
      ->check(CLI::Range(1, 16384));
  cmd->add_option("--height", options->height, "Image height in pixels (default: the scene's)")
      ->check(CLI::Range(1, 16384));
  cmd->add_option("--spp", options->spp, "Samples per pixel (default: the scene's)")->check(CLI::Range(1, 4096));
  cmd->add_option("--threads", options->threads, "Render threads (default: one per CPU this process may run on)")
      ->check(CLI::Range(0, 1024));
  auto* region =
      cmd->add_option("--region", options->region, "Render only pixels x0 <= x < x1, y0 <= y < y1: x0,y0,x1,y1");
  cmd->add_option("--tile", options->tile,
                  "Render only tile I of N: a grid of rows x N/rows tiles, rows the largest divisor of N not "
                  "above its square root, numbered from 1 row by row from the top left")
      ->excludes(region);
  cmd->add_flag("--stats", options->stats, "Print counts, bytes, rays per second and phase times to stderr");
  cmd->add_option("--voxel-memory", options->voxelMemory,
                  "Bytes of proxy voxels kept loaded at once, with K, M or G for binary kilo-, mega- or "
                  "gigabytes (default: a quarter of the machine's memory)")
      ->transform(CLI::Validator(
          [](std::string& text) {
            // Rewrites the argument as a plain byte count, "64K" to "65536", which CLI11 can then
            // convert to the integer field. A non-empty return is the error message; an empty one
            // means accepted.
            const std::optional<uint64_t> bytes = ParseByteSize(text);
            if (!bytes) return "\"" + text + "\" is not a size: a whole number of bytes above 0, or of K, M or G";
            text = std::to_string(*bytes);
            return std::string();
          },
          "SIZE"));
  cmd->add_option("--plugin", options->plugin, PluginOptionHelp());
  // run is captured by reference and must still exist when parsing happens; options is copied into
  // both lambdas.
  cmd->callback([&run, options] { run = [options] { return RunRender(*options); }; });
}
