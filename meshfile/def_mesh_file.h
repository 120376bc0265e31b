// DefMeshFile: the reader (and writer) of one proxy file. Opening reads only the
// header and every frame's voxel table; a voxel's channels are read and unpacked on
// acquireVoxel and shared by reference count. Entries of one frame's table that name
// the same block share one record, loaded once.
// Voxel loading and freeing are serialised by one lock per reader; everything else
// takes no lock and must not run while voxel operations of the same reader do.
//
// Memory: every loaded voxel holds room in a VoxelMemoryBudget that the reader
// shares with others (VoxelMemoryBudget::Shared() unless it is given another): the
// bytes of its channels and as much again as its positions and faces, for the tree
// that a renderer builds over them. A voxel whose last user gives it back stays
// loaded, unused, until its room is wanted. A load that finds no room frees the
// reader's own unused voxels, oldest first, and never one in use; a voxel that still
// does not fit is not loaded: it is handed out without channels, and the budget
// counts it. The byte counts of acquireVoxel and relinquishVoxel are what comes into
// and goes out of use, whether or not the reader keeps the data.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "meshfile/frame_table.h"
#include "meshfile/p_file_stream.h"
#include "renderer/mesh_interface.h"
#include "renderer/voxel_memory_budget.h"
#include "win/win_sync.h"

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
  [[nodiscard]] int openFile(const char* name) override;
  int closeFile() override;

  // The current frame and the fraction that selectFrame kept.
  int currentFrame() const;
  float frameFraction() const;

  // The budget this reader's voxels count against from now on; it must outlive the
  // reader. Takes no lock: no voxel operation of this reader may run meanwhile.
  void shareBudget(VUtils::VoxelMemoryBudget& budget);
  // Frees the loaded voxels that no user holds, under the lock.
  void releaseUnusedVoxels();

 private:
  int readHeaderAndTables(const char* name);
  FrameTable* currentTable();
  CriticalSectionLock enterLock();
  void loadVoxel(VoxelEntry& entry);
  bool admit(const VUtils::VoxelRecord& headers, uint64_t& r_reserved);
  void freeVoxel(VoxelEntry& entry);
  void keepUnused(VoxelEntry& entry);
  void forgetUnused(VoxelEntry& entry);
  bool releaseOldestUnused();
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
  int64_t loadedVoxels = 0;            // records in use or kept; guarded by the lock
  VUtils::VoxelMemoryBudget* budget = &VUtils::VoxelMemoryBudget::Shared();
  VoxelEntry* oldestUnused = nullptr;  // guarded by the lock
  VoxelEntry* newestUnused = nullptr;
};
