// Helpers of the renderer tests: proxy readers over files made by the writer, a
// mesh source that counts what the kit acquires, and an owner of primitives that
// fills hit records with the kit's own geometry fields.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "meshfile/def_mesh_file.h"
#include "renderer/shading.h"
#include "renderer/static_mesh_primitive.h"
#include "renderer/vray_context.h"
#include "support/proxy_fixture.h"

// A proxy file written from frames and opened; the file goes with the object.
class ProxyOnDisk {
 public:
  explicit ProxyOnDisk(const std::vector<ProxyFrameData>& frames) : file_("renderer") {
    ok_ = WriteProxyFile(file_.path(), frames) && reader.openFile(file_.c_str()) == 1;
  }
  bool ok() const { return ok_; }
  DefMeshFile reader;

 private:
  TempProxyFile file_;
  bool ok_ = false;
};

// Forwards to a source and counts acquisitions per voxel, references held and
// the bytes the source reported.
class CountingMesh final : public VUtils::MeshInterface {
 public:
  explicit CountingMesh(VUtils::MeshInterface& inner) : inner_(inner) {}
  int frameCount() override { return inner_.frameCount(); }
  int selectFrame(float t) override { return inner_.selectFrame(t); }
  int voxelCount() override { return inner_.voxelCount(); }
  VUtils::Box voxelBox(int i) override { return inner_.voxelBox(i); }
  uint32_t voxelFlags(int i) override { return inner_.voxelFlags(i); }
  VUtils::VoxelRecord* acquireVoxel(int i, uint64_t* bytesAdded) override {
    uint64_t bytes = 0;
    VUtils::VoxelRecord* r = inner_.acquireVoxel(i, &bytes);
    if (bytesAdded) *bytesAdded = bytes;
    std::lock_guard<std::mutex> hold(lock_);
    ++acquired[i];
    if (r) ++held;
    added += bytes;
    return r;
  }
  void relinquishVoxel(VUtils::VoxelRecord* r, uint64_t* bytesFreed) override {
    uint64_t bytes = 0;
    inner_.relinquishVoxel(r, &bytes);
    if (bytesFreed) *bytesFreed = bytes;
    std::lock_guard<std::mutex> hold(lock_);
    if (r) --held;
    freed += bytes;
  }

  std::map<int, int> acquired;
  int held = 0;
  uint64_t added = 0, freed = 0;

 private:
  VUtils::MeshInterface& inner_;
  std::mutex lock_;
};

class RecordingOwner final : public VUtils::GeometryGenerator {
 public:
  void fillHitRecord(const VUtils::RayHit& ray, VUtils::HitRecord& record) override {
    ++calls;
    VUtils::FillMeshHit(ray, record);
  }
  int calls = 0;
};
