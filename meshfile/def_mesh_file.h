// DefMeshFile: the reader (and writer) of one proxy file. Opening reads only the
// header and every frame's voxel table; a voxel's channels are read and unpacked on
// acquireVoxel, shared by reference count, and freed on the last relinquishVoxel.
// Voxel loading and freeing are serialised by one lock per reader; everything else
// takes no lock and must not run while voxel operations of the same reader do.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "meshfile/frame_table.h"
#include "meshfile/p_file_stream.h"
#include "renderer/mesh_interface.h"

class DefMeshFile final : public VUtils::MeshFile {
 public:
  DefMeshFile();
  ~DefMeshFile();
  DefMeshFile(const DefMeshFile&) = delete;
  DefMeshFile& operator=(const DefMeshFile&) = delete;

  int frameCount() override;
  int selectFrame(float time) override;
  int voxelCount() override;
  VUtils::Box voxelBox(int index) override;
  uint32_t voxelFlags(int index) override;
  VUtils::VoxelRecord* acquireVoxel(int index, uint64_t* bytesAdded) override;
  void relinquishVoxel(VUtils::VoxelRecord* record, uint64_t* bytesFreed) override;
  int saveToStream(PStream* stream) override;
  int saveToFile(const char* name) override;
  VUtils::Box meshBox() override;
  VUtils::WriteContext* beginWriting(PStream* stream, int append) override;
  int appendVoxel(VUtils::VoxelRecord* record, VUtils::Box* box, uint32_t flags,
                  VUtils::WriteContext* context) override;
  int startFrame(VUtils::WriteContext* context) override;
  int finishWriting(VUtils::WriteContext* context) override;
  int openFile(const char* name) override;
  int closeFile() override;

  // The current frame and the fraction that selectFrame kept.
  int currentFrame() const;
  float frameFraction() const;

 private:
  FrameTable* currentTable();
  void enterLock();
  void loadVoxel(VoxelEntry& entry);
  void applyVelocities(VUtils::VoxelRecord& record) const;
  bool writeCurrentFrame(PStream& out);
  bool saveThroughTemporary(const char* name);

  std::vector<std::unique_ptr<FrameTable>> frames;
  PFileStream stream;
  CRITICAL_SECTION lock;
  int32_t current = 0;
  float fraction = 0.f;
  // Bounds what a voxel block may claim; the file is shared for reading only
  // while it is open, so its size holds until closeFile.
  int64_t fileBytes = 0;
  std::vector<uint8_t> packedScratch;  // guarded by the lock
  int64_t loadedVoxels = 0;            // entries with users; guarded by the lock
};
