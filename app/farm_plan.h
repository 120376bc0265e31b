// Where a farm render's files lie and what a submission still has to do. From the
// output path FOLDER/NAME.EXT (as render's -o):
//
//   FOLDER/NAME.0001.EXT                  the joined frames
//   FOLDER/tiles/NAME.0001.tile1of4.EXT   the tiles that the tasks render
//   FOLDER/NAME.manifest                  what exists and its checksum (app/farm_manifest.h)
//   FOLDER/slurm/                         the batch scripts, the job list, the tasks' logs
//
// A frame whose joined image is in the manifest is done; otherwise each of its tiles
// that the manifest lacks (or that no longer matches) is a piece to render, and the
// frame is joined afterwards.
#pragma once

#include <string>
#include <vector>

#include "app/farm_manifest.h"
#include "app/image_piece.h"

struct FarmLayout {
  std::string folder;     // absolute
  std::string name;       // NAME
  std::string extension;  // ".png" or ".exr" as given

  std::string framePath(int frame) const;
  std::string tilePath(int frame, int tile, int tileCount) const;
  std::string manifestPath() const { return folder + "/" + name + ".manifest"; }
  std::string slurmFolder() const { return folder + "/slurm"; }
  std::string jobsPath() const { return slurmFolder() + "/" + name + ".jobs"; }
  // A path below the folder as the manifest names it.
  std::string relative(const std::string& path) const;
};

FarmLayout LayoutOf(const std::string& output);

struct FarmPiece {
  int frame = 0;
  int tile = 1;  // 1 to the tile count
};

struct FarmPlan {
  std::vector<FarmPiece> pieces;  // to render, frame by frame, tiles in order
  std::vector<int> joins;         // frames to join once their pieces are there
  int framesDone = 0;
  int tilesKept = 0;  // tiles of frames to join that are there already
};

FarmPlan PlanFarm(const FarmLayout& layout, const FarmManifest& manifest, int firstFrame, int lastFrame, int tileCount,
                  const std::string& renderKey);
