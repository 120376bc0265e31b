// Small proxy files for tests, written through DefMeshFile's own writer.
//
//   ProxyVoxelData cube = BoxVoxel({{0, 0, 0}, {1, 1, 1}});   // 12 faces, normals, map 1, face info
//   cube.velocities.assign(cube.positions.size(), {0, 0, 1});
//   TempProxyFile file("anim");                              // removed when it goes out of scope
//   ASSERT_TRUE(WriteProxyFile(file.path(), {{cube}, {cube, BoxVoxel(...)}}));   // 2 frames
//   DefMeshFile reader;  ASSERT_EQ(reader.openFile(file.path().c_str()), 1);
//
// Link with the `pelagon_test_support` library (tests/support). Empty vectors
// mean "no such channel". Map channel k is stored as channel 1000 + k with its
// faces in channel proxy_format::kMapFacesBase + k (the link id).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "renderer/mesh_interface.h"

using ProxyFace = std::array<int32_t, 3>;

struct ProxyMapChannel {
  uint16_t channel = 1;
  std::vector<VUtils::Vector> uvw;
  std::vector<ProxyFace> faces;
};

// A channel stored byte for byte, for layouts the named fields cannot express.
struct ProxyRawChannel {
  uint16_t id = 0;
  uint16_t linkId = 0;
  uint32_t elementSize = 1;
  std::vector<uint8_t> bytes;  // element count = bytes / element size
};

struct ProxyVoxelData {
  std::vector<VUtils::Vector> positions;          // channel 0
  std::vector<ProxyFace> faces;                   // channel 1
  std::vector<uint32_t> info;                     // channel 3 (word 4: reverse normals)
  std::vector<VUtils::Vector> normals;            // channel 4
  std::vector<ProxyFace> normalFaces;             // channel 5
  std::vector<std::array<uint32_t, 3>> faceInfo;  // channel 6
  std::vector<VUtils::Vector> velocities;         // channel 7
  std::vector<ProxyMapChannel> maps;
  std::vector<ProxyRawChannel> raw;
  uint32_t flags = VUtils::kVoxelGeometry;
  std::optional<VUtils::Box> box;  // default: the bounds of the positions
};

using ProxyFrameData = std::vector<ProxyVoxelData>;

// An axis-aligned box as 8 corners and 12 outward-facing triangles, with flat
// normals, map channel 1 (each face's corners at (0,0) (1,0) (1,1)) and face info
// whose third word is faceInfoBase + the face's index.
ProxyVoxelData BoxVoxel(const VUtils::Box& box, uint32_t faceInfoBase = 0);

// The voxel's channels as a record that DefMeshFile::appendVoxel can write; it
// points into data, which must outlive it.
class ProxyRecord {
 public:
  explicit ProxyRecord(const ProxyVoxelData& data);
  ProxyRecord(const ProxyRecord&) = delete;
  ProxyRecord& operator=(const ProxyRecord&) = delete;
  VUtils::VoxelRecord* get() { return &record; }
  VUtils::Box box() const { return voxelBox; }

 private:
  std::vector<VUtils::VoxelChannel> channels;
  VUtils::VoxelRecord record;
  VUtils::Box voxelBox;
};

// Writes one frame table per element of frames through the program's own proxy
// writer (meshfile/proxy_writer.h); true when the file was written completely.
bool WriteProxyFile(const std::string& path, const std::vector<ProxyFrameData>& frames);

// One frame whose table names the blocks of `blocks` in the order `entries` gives
// (indices into blocks; an index may come again, then two entries share one block).
// Each block is written once, by the writer; the table is the writer's, re-ordered.
bool WriteProxyNamingBlocks(const std::string& path, const ProxyFrameData& blocks, const std::vector<int>& entries);

// A fresh path in the temporary folder; the file is removed on destruction.
class TempProxyFile {
 public:
  explicit TempProxyFile(const std::string& stem = "proxy");
  ~TempProxyFile();
  TempProxyFile(const TempProxyFile&) = delete;
  TempProxyFile& operator=(const TempProxyFile&) = delete;
  const std::string& path() const { return filePath; }
  const char* c_str() const { return filePath.c_str(); }

 private:
  std::string filePath;
};

// The whole file as bytes, and bytes written as a whole file (for crafted input).
std::vector<uint8_t> ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);
