// Proxy conversion: OBJ meshes to one proxy file, one frame per input, written by
// WriteProxyFile (meshfile/proxy_writer.h): read back before it is renamed into
// place, so a failure never leaves a damaged file where a good one stood.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "app/proxy_voxels.h"

struct ConvertSummary {
  int frameCount = 0;
  size_t voxelCount = 0;
  size_t faceCount = 0;  // over all frames
  int framesWithVelocities = 0;
  // Of the first input: the materials its faces use, in order of first use, and
  // the libraries its 'mtllib' lines name.
  std::vector<std::string> materialNames, materialLibraries;
};

// How far a conversion is: frames done, and of the frame being written its voxels.
struct ConvertProgress {
  int frame = 0, frameCount = 0;
  size_t voxelsDone = 0, voxelCount = 0;
};

// Throws InputError for an input that cannot be read or has no faces, and for an
// output that is one of the inputs or cannot be written; UsageError for an output
// whose extension is not .vrmesh. progress (may be empty) is told after each voxel.
ConvertSummary ConvertObjToProxy(const std::vector<std::string>& inputs, const std::string& output,
                                 int voxelFaces = kDefaultVoxelFaces,
                                 const std::function<void(const ConvertProgress&)>& progress = {});
