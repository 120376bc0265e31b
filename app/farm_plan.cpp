/*
 * Derives a farm's file paths from the output path and compares the wanted frames and tiles with
 * the manifest to find what is left to render and join.
 */
#include "app/farm_plan.h"

#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

std::string FrameNumber(int frame) {
  char number[16];
  // Four digits are a minimum: 7 gives 0007 and 12345 stays whole.
  std::snprintf(number, sizeof(number), "%04d", frame);
  return number;
}

}  // namespace

FarmLayout LayoutOf(const std::string& output) {
  // Made absolute and normalized so that relative can strip the folder and yield the names the
  // manifest uses.
  const fs::path path = fs::absolute(output).lexically_normal();
  FarmLayout layout;
  layout.folder = path.parent_path().string();
  layout.name = path.stem().string();
  layout.extension = path.extension().string();
  return layout;
}

std::string FarmLayout::framePath(int frame) const {
  return folder + "/" + name + "." + FrameNumber(frame) + extension;
}

std::string FarmLayout::tilePath(int frame, int tile, int tileCount) const {
  return folder + "/tiles/" + name + "." + FrameNumber(frame) + ".tile" + std::to_string(tile) + "of" +
         std::to_string(tileCount) + extension;
}

std::string FarmLayout::relative(const std::string& path) const {
  return fs::path(path).lexically_relative(folder).string();
}

FarmPlan PlanFarm(const FarmLayout& layout, const FarmManifest& manifest, int firstFrame, int lastFrame, int tileCount,
                  const std::string& renderKey) {
  FarmPlan plan;
  for (int frame = firstFrame; frame <= lastFrame; ++frame) {
    if (manifest.holds(layout.folder, layout.relative(layout.framePath(frame)), renderKey)) {
      ++plan.framesDone;
      continue;
    }
    plan.joins.push_back(frame);
    for (int tile = 1; tile <= tileCount; ++tile) {
      // The tile count is part of the name, so tiles from a 4-tile run are not reused when 8 are
      // asked for.
      if (manifest.holds(layout.folder, layout.relative(layout.tilePath(frame, tile, tileCount)), renderKey)) {
        ++plan.tilesKept;
      } else {
        plan.pieces.push_back({frame, tile});
      }
    }
  }
  return plan;
}
