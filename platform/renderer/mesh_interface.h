// MeshInterface and MeshFile: how the renderer's mesh primitives see a voxelised
// mesh source. A source has frames; each frame has voxels with a box and flags; a
// voxel's channels are loaded on acquireVoxel and shared by reference count until
// the matching relinquishVoxel. VoxelRecord and VoxelChannel are the loaded form.
#pragma once

#include <cstdint>

#include "renderer/vutils_math.h"

class PStream;

namespace VUtils {

// Voxel flags: the voxel holds renderable geometry.
constexpr uint32_t kVoxelGeometry = 1;

// Channel ids and their element layouts.
constexpr uint16_t kChannelPositions = 0;    // 3 x float32 per vertex
constexpr uint16_t kChannelFaces = 1;        // 3 x int32 per face, into positions
constexpr uint16_t kChannelInfo = 3;         // 32-bit words; word 4 non-zero reverses face normals
constexpr uint16_t kChannelNormals = 4;      // 3 x float32
constexpr uint16_t kChannelNormalFaces = 5;  // 3 x int32 per face, into normals
constexpr uint16_t kChannelFaceInfo = 6;     // 3 x uint32 per face; word 2 goes to the renderer
constexpr uint16_t kChannelVelocities = 7;   // 3 x float32 per vertex, one frame's displacement
constexpr uint16_t kChannelMapBase = 1000;   // + map channel: 3 x float32 UVW; link = its faces channel

// Channel flags: the stored data block is zlib-packed.
constexpr uint32_t kChannelPacked = 0x10;

// The acceleration structure that a primitive builds over a loaded voxel; owned by
// the voxel's record and destroyed with the voxel's data.
class VoxelTree {
 public:
  virtual ~VoxelTree() = default;
  virtual uint64_t byteSize() const = 0;
};

struct VoxelChannel {
  uint32_t elementSize = 0;
  uint32_t elementCount = 0;
  uint16_t id = 0;
  uint16_t linkId = 0;
  uint32_t flags = 0;
  void* data = nullptr;  // elementSize * elementCount bytes, or none

  uint64_t byteSize() const { return uint64_t(elementSize) * elementCount; }
};

struct VoxelRecord {
  VoxelTree* tree = nullptr;  // owned
  int32_t treeCounter = 0;
  void* positions = nullptr;  // shortcuts into channels 0 and 1, set by the primitive
  void* faces = nullptr;
  int32_t index = 0;  // the entry's index in its frame table
  int32_t channelCount = 0;
  VoxelChannel* channels = nullptr;  // owned
  int32_t sorted = 0;                // 1 when channels are in ascending id order

  // The channel with this id, or null. Sorted records use a binary search for the
  // last channel whose id is not above the one wanted; others the first match.
  VoxelChannel* getChannel(uint16_t channelId) const {
    if (channels == nullptr || channelCount <= 0) return nullptr;
    if (!sorted) {
      for (int32_t i = 0; i < channelCount; ++i) {
        if (channels[i].id == channelId) return &channels[i];
      }
      return nullptr;
    }
    int32_t lo = 0, hi = channelCount;  // first index whose id is above channelId
    while (lo < hi) {
      const int32_t mid = lo + (hi - lo) / 2;
      if (channels[mid].id <= channelId) lo = mid + 1;
      else hi = mid;
    }
    return lo > 0 && channels[lo - 1].id == channelId ? &channels[lo - 1] : nullptr;
  }
};

struct WriteContext;

class MeshInterface {
 public:
  virtual int frameCount() = 0;
  virtual int selectFrame(float time) = 0;
  virtual int voxelCount() = 0;
  virtual Box voxelBox(int index) = 0;
  virtual uint32_t voxelFlags(int index) = 0;
  virtual VoxelRecord* acquireVoxel(int index, uint64_t* bytesAdded) = 0;
  virtual void relinquishVoxel(VoxelRecord* record, uint64_t* bytesFreed) = 0;

 protected:
  ~MeshInterface() = default;  // owners destroy a source through its own type
};

class MeshFile : public MeshInterface {
 public:
  virtual int saveToStream(PStream* stream) = 0;
  virtual int saveToFile(const char* name) = 0;
  virtual Box meshBox() = 0;
  virtual WriteContext* beginWriting(PStream* stream, int append) = 0;
  virtual int appendVoxel(VoxelRecord* record, Box* box, uint32_t flags, WriteContext* context) = 0;
  virtual int startFrame(WriteContext* context) = 0;
  virtual int finishWriting(WriteContext* context) = 0;
  [[nodiscard]] virtual int openFile(const char* name) = 0;
  virtual int closeFile() = 0;

 protected:
  ~MeshFile() = default;
};

}  // namespace VUtils
