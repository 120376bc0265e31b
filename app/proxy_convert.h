// Proxy conversion: OBJ meshes to one proxy file, one frame per input, written by
// WriteProxyFile (meshfile/proxy_writer.h): read back before it is renamed into
// place, so a failure never leaves a damaged file where a good one stood.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "app/proxy_voxels.h"

struct ConvertSummary {
  int frameCount = 0;
  size_t voxelCount = 0;
  size_t faceCount = 0;              // over all frames
  int framesWithVelocities = 0;
  // Of the first input: the materials its faces use, in order of first use, and
  // the libraries its 'mtllib' lines name.
  std::vector<std::string> materialNames, materialLibraries;
};

// Throws InputError for an input that cannot be read or has no faces, and for an
// output that is one of the inputs or cannot be written; UsageError for an output
// whose extension is not .vrmesh.
ConvertSummary ConvertObjToProxy(const std::vector<std::string>& inputs, const std::string& output,
                                 int voxelFaces = kDefaultVoxelFaces);
