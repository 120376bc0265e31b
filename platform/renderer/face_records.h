// Per-face records of a loaded voxel, for shading: the face-info value of a face
// and the UVW vectors of its corners in a map channel. Their layout is fixed,
// whatever the channel header's element size says: a face-info record and a map
// face are three 32-bit words at byte 12 x face, a UVW vector three floats at byte
// 12 x vertex. A record is read only where it lies whole inside the channel's data
// (element size x element count bytes), so no header can lead a read past it.
// The renderer's own mesh instances and the plug-in's sample shader both read them
// here.
#pragma once

#include "renderer/mesh_interface.h"

namespace VUtils {

// The third word of the face's face-info record; 0 when the voxel has no face-info
// data or the record lies past it.
[[nodiscard]] int FaceInfoValue(const VoxelRecord& voxel, int face);

enum class FaceMapRead {
  kNoChannel,    // the voxel has no such map channel
  kMissingData,  // the channel, its linked faces channel or a record lies outside the data
  kRead,         // r_out holds the three corners' UVW vectors
};

// The UVW vectors of the face's three corners in map channel mapChannel, read
// through the faces channel that the map channel's link names. r_out is written
// only when the answer is kRead.
[[nodiscard]] FaceMapRead FaceMapVertices(const VoxelRecord& voxel, int mapChannel, int face, float r_out[9]);

}  // namespace VUtils
