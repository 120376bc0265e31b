// pelagon proxy info | dump | convert: inspect proxy files as the reader sees them,
// and make them from OBJ meshes.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/mtl_import.h"
#include "app/progress_line.h"
#include "app/proxy_convert.h"
#include "app/proxy_inspect.h"

namespace {

struct InfoOptions {
  std::string file;
  bool json = false;
};

struct DumpOptions {
  std::string file;
  int voxel = 0;
  // Kept as text so that ParseFrameTime does the only conversion, both in the option's check and
  // when the command runs.
  std::string frame = "0";
  bool json = false;
};

struct ConvertOptions {
  std::vector<std::string> inputs;
  std::string output;
  int voxelFaces = kDefaultVoxelFaces;
  bool materialJson = false;
};

// The frame time as selectFrame takes it: a 32-bit float, read directly so that
// the value is rounded once.
bool ParseFrameTime(const std::string& text, float* r_time) {
  // The number must fill the whole text: "1.5x" stops before the end and is refused, as are an
  // empty text and a value out of float's range.
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, *r_time);
  return ec == std::errc() && ptr == end;
}

void AddInfo(CLI::App& proxy, CommandAction& run) {
  auto options = std::make_shared<InfoOptions>();
  auto* cmd = proxy.add_subcommand("info", "Frames and voxel tables of a proxy file");
  cmd->add_option("FILE", options->file, "Proxy file")->required();
  cmd->add_flag("--json", options->json, "Print JSON");
  cmd->callback([&run, options] {
    run = [options] {
      // The listing is read completely before anything is printed, so a refused file leaves stdout
      // empty.
      const ProxyListing listing = ReadProxyListing(options->file);
      if (options->json) {
        PrintInfoJson(listing, stdout);
      } else {
        PrintInfoText(options->file, listing, stdout);
      }
      return CommandResult{};
    };
  });
}

void AddDump(CLI::App& proxy, CommandAction& run) {
  auto options = std::make_shared<DumpOptions>();
  auto* cmd = proxy.add_subcommand("dump", "Channels of one voxel, unpacked, as the reader loads them");
  cmd->add_option("FILE", options->file, "Proxy file")->required();
  cmd->add_option("--voxel", options->voxel, "Voxel index in the selected frame")->required();
  cmd->add_option("--frame", options->frame, "Frame time given to selectFrame (default 0)")
      ->check([](const std::string& text) -> std::string {
        // CLI11 takes an empty string from a check as success and any other text as the error to
        // show.
        float time = 0.f;
        if (!ParseFrameTime(text, &time)) return "--frame must be a number";
        // std::from_chars also accepts "inf" and "nan", so a successful parse does not yet mean a
        // usable time.
        if (!std::isfinite(time) || time < 0.f) return "--frame must be a finite frame time of 0 or more";
        return "";
      });
  cmd->add_flag("--json", options->json, "Print JSON");
  cmd->callback([&run, options] {
    run = [options] {
      float time = 0.f;
      ParseFrameTime(options->frame, &time);  // checked when parsed
      // The upper limit of --voxel depends on the selected frame, so it is checked in
      // ReadVoxelDump, once the file is open, and not while options are parsed.
      const VoxelDump dump = ReadVoxelDump(options->file, options->voxel, time);
      if (options->json) {
        PrintDumpJson(dump, stdout);
      } else {
        PrintDumpText(dump, stdout);
      }
      return CommandResult{};
    };
  });
}

void AddConvert(CLI::App& proxy, CommandAction& run) {
  auto options = std::make_shared<ConvertOptions>();
  auto* cmd = proxy.add_subcommand("convert", "Make a proxy file from OBJ meshes, one frame per input");
  cmd->add_option("IN", options->inputs, "OBJ files, one per frame")->required();
  cmd->add_option("-o", options->output, "Proxy file to write")->required();
  cmd->add_option("--voxel-faces", options->voxelFaces,
                  "Most faces in one voxel (default " + std::to_string(kDefaultVoxelFaces) + ")")
      ->check(CLI::Range(1, kMaxVoxelFaces));
  cmd->add_flag("--material-json", options->materialJson,
                "Print the first input's materials (its .mtl diffuse colours) as a multi material of the scene "
                "file, named after the output: the proxy's face numbers pick its sub-materials. The summary "
                "then goes to stderr");
  cmd->callback([&run, options] {
    run = [options] {
      // Declared before the conversion so that its destructor ends a drawn line if the conversion
      // throws, before the error is reported further up.
      ProgressLine line;
      std::function<void(const ConvertProgress&)> progress;
      // Without a terminal the function stays empty, and the conversion then skips the calls and
      // the building of their text.
      if (line.shown()) {
        progress = [&line](const ConvertProgress& p) {
          const std::string done = "frame " + std::to_string(p.frame + 1) + "/" + std::to_string(p.frameCount) +
                                   "  voxels " + std::to_string(p.voxelsDone) + "/" + std::to_string(p.voxelCount);
          // Each frame counts for an equal share, whatever its number of voxels. In the second of
          // four frames (p.frame is 1) with 5 of 10 voxels done, this gives (1 + 0.5) / 4 = 0.375,
          // shown as 37%. The division is sound because the call comes after a voxel was written,
          // so voxelCount is at least 1.
          line.update((p.frame + double(p.voxelsDone) / double(p.voxelCount)) / p.frameCount, done);
        };
      }
      const ConvertSummary s = ConvertObjToProxy(options->inputs, options->output, options->voxelFaces, progress);
      // Ends the progress line first, as the warnings and perhaps the summary share the terminal
      // with it.
      line.finish();
      // With --material-json, stdout carries the JSON alone, so that it can be redirected into a
      // file.
      std::FILE* summary = options->materialJson ? stderr : stdout;
      if (options->materialJson) {
        const std::string stem = std::filesystem::path(options->output).stem().string();
        // inputs[0] exists here, since the conversion throws on an empty list. The names and
        // libraries in the summary come from that same first input.
        const MultiMaterial multi = ObjMultiMaterial(options->inputs[0], s.materialNames, s.materialLibraries, stem);
        for (const std::string& warning : multi.warnings) Warn(warning);
        std::fputs(multi.json.c_str(), stdout);
      }
      // The temporary string behind c_str() lives until the end of this full expression, so the
      // pointer stays valid while fprintf reads it. It can't be moved into a const char* variable
      // beforehand.
      std::fprintf(summary, "%s: %d %s, %zu voxels, %zu faces%s\n", options->output.c_str(), s.frameCount,
                   s.frameCount == 1 ? "frame" : "frames", s.voxelCount, s.faceCount,
                   s.framesWithVelocities > 0
                       ? (", velocities in " + std::to_string(s.framesWithVelocities) + " of them").c_str()
                       : "");
      return CommandResult{};
    };
  });
}

}  // namespace

void AddProxyCommands(CLI::App& app, CommandAction& run) {
  auto* proxy = app.add_subcommand("proxy", "Inspect and make proxy files");
  // One of the subcommands must be given, as "proxy" alone stores no action in run.
  proxy->require_subcommand(1);
  AddInfo(*proxy, run);
  AddDump(*proxy, run);
  AddConvert(*proxy, run);
}
