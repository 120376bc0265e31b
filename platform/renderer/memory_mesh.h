// MemoryMesh: a mesh source held in memory, one frame of voxels whose channels the
// caller supplies. The core turns the scene's plain meshes into one, so that they
// render through the same primitives as proxies. Acquiring and relinquishing count
// references like a proxy reader: a voxel's bytes are reported once when its first
// user takes it and once when its last user gives it back.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "renderer/mesh_interface.h"

class Mesh;

namespace VUtils {

class MemoryMesh final : public MeshInterface {
 public:
  MemoryMesh() = default;
  ~MemoryMesh();
  MemoryMesh(const MemoryMesh&) = delete;
  MemoryMesh& operator=(const MemoryMesh&) = delete;

  // A new voxel; its box is the one given, or the positions' bounds when none is.
  int addVoxel(uint32_t flags = kVoxelGeometry);
  void setVoxelBox(int voxel, const Box& box);
  // Copies count elements of elementSize bytes into a channel of the voxel.
  void addChannel(int voxel, uint16_t id, uint16_t linkId, uint32_t elementSize, uint32_t count, const void* data);

  int frameCount() override { return 1; }
  int selectFrame(float /*time*/) override { return 1; }
  int voxelCount() override { return static_cast<int>(voxels_.size()); }
  Box voxelBox(int index) override;
  uint32_t voxelFlags(int index) override;
  VoxelRecord* acquireVoxel(int index, uint64_t* bytesAdded) override;
  void relinquishVoxel(VoxelRecord* record, uint64_t* bytesFreed) override;

  // How often voxels went from no user to one, and the users held now.
  int loadCount() const { return loads_; }
  int userCount() const;

 private:
  struct Voxel {
    uint32_t flags = 0;
    Box box;
    bool boxGiven = false;
    std::vector<std::unique_ptr<uint8_t[]>> buffers;
    std::vector<VoxelChannel> channels;
    VoxelRecord record;
    int users = 0;
    uint64_t bytes() const;
  };
  bool valid(int index) const { return index >= 0 && index < static_cast<int>(voxels_.size()); }
  std::vector<std::unique_ptr<Voxel>> voxels_;
  mutable std::mutex lock_;
  int loads_ = 0;
};

// The mesh as one voxel in its own space: positions, faces, face info (each face's
// material ID in the third word) and map channel 1 when the mesh has it (channel kChannelMapBase + 1, linked to channel
// kMeshMapFacesBase + 1).
constexpr uint16_t kMeshMapFacesBase = 100;
std::unique_ptr<MemoryMesh> MakeMeshSource(const Mesh& mesh);

}  // namespace VUtils
