// Proxy voxels from an OBJ mesh: cuts one frame's triangles into voxels of at most
// a given number of faces by spatial subdivision, and lays out each voxel's
// channels as a proxy file stores them: positions, faces, voxel info, shading
// normals and their faces, face info, map channel 1 and its faces, and velocities
// towards the next frame when that frame has the same topology.
#pragma once

#include <cstdint>
#include <vector>

#include "app/obj_import.h"
#include "meshfile/proxy_format.h"
#include "renderer/mesh_interface.h"

constexpr int kDefaultVoxelFaces = 10000;
constexpr int kMaxVoxelFaces = 10000000;

struct ChannelBytes {
  uint16_t id = 0;
  uint16_t linkId = 0;
  uint32_t elementSize = 0;
  uint32_t elementCount = 0;
  std::vector<uint8_t> bytes;  // elementSize * elementCount, little-endian
};

struct ProxyVoxel {
  VUtils::Box box;  // of the voxel's positions in this frame and where its velocities take them
  std::vector<ChannelBytes> channels;
};

// Triangle indices of each voxel, in the order the voxels are written; within a
// voxel the faces keep their order in the mesh. Every triangle is in exactly one
// voxel, and no voxel holds more than maxFaces (at least 1).
std::vector<std::vector<int>> SplitIntoVoxels(const ObjMesh& mesh, int maxFaces);

// Per position, the unit sum of the area-weighted normals of the faces around it
// (0, 0, 1 where that sum vanishes).
std::vector<Point3> SmoothNormals(const ObjMesh& mesh);

// Same positions count and the same triangles over them: positions can then move
// from one frame to the next as velocities.
bool SameTopology(const ObjMesh& a, const ObjMesh& b);

// The channels of one voxel. Corners without a normal take the smooth normal of
// their position; corners without texture coordinates, when others have them, take
// 0, 0, 0. next (or null) is the following frame, of the same topology.
ProxyVoxel BuildProxyVoxel(const ObjMesh& mesh, const std::vector<int>& faces, const std::vector<Point3>& smoothNormals,
                           const ObjMesh* next);

// A record over the voxel's channel bytes for the writer, which may set flag bits
// in it; it owns nothing and lives as long as both arguments.
VUtils::VoxelRecord RecordOver(ProxyVoxel& voxel, std::vector<VUtils::VoxelChannel>& r_channels);
