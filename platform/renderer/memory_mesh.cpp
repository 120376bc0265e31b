/*
 * Copies channel arrays into voxels that own their bytes, then lends out each voxel's record under
 * a user count guarded by lock_. Building a voxel (addVoxel, then setVoxelBox and addChannel)
 * takes no lock, so it has to be finished before other threads acquire voxels. Channel data stays
 * until the mesh is destroyed; only the tree hung on a record goes with its last user.
 * MakeMeshSource runs the building calls for a host mesh.
 */
#include "renderer/memory_mesh.h"

#include <algorithm>
#include <cstring>

#include "host/mesh.h"

namespace VUtils {

// Records hold their tree as a raw pointer, so one still present is deleted here; buffers and
// channel tables free themselves.
MemoryMesh::~MemoryMesh() {
  for (auto& v : voxels_) delete v->record.tree;
}

uint64_t MemoryMesh::Voxel::bytes() const {
  uint64_t sum = 0;
  for (const VoxelChannel& c : channels) sum += c.byteSize();
  return sum;
}

int MemoryMesh::addVoxel(uint32_t flags) {
  auto v = std::make_unique<Voxel>();
  v->flags = flags;
  // The index is taken before the push, so it equals the voxel's place in voxels_; relinquishVoxel
  // finds the voxel by it.
  v->record.index = static_cast<int32_t>(voxels_.size());
  voxels_.push_back(std::move(v));
  return static_cast<int>(voxels_.size()) - 1;
}

// A box given here stops addChannel from growing it by the positions; given after them, it
// replaces their bounds.
void MemoryMesh::setVoxelBox(int voxel, const Box& box) {
  voxels_[voxel]->box = box;
  voxels_[voxel]->boxGiven = true;
}

void MemoryMesh::addChannel(int voxel, uint16_t id, uint16_t linkId, uint32_t elementSize, uint32_t count,
                            const void* data) {
  Voxel& v = *voxels_[voxel];
  // Widened before multiplying, since a 32-bit product could wrap: 12 bytes times 400,000,000
  // elements is 4.8 billion.
  const size_t bytes = size_t(elementSize) * count;
  auto buffer = std::make_unique<uint8_t[]>(bytes > 0 ? bytes : 1);
  if (bytes > 0) std::memcpy(buffer.get(), data, bytes);
  VoxelChannel c;
  c.id = id;
  c.linkId = linkId;
  c.elementSize = elementSize;
  c.elementCount = count;
  c.data = buffer.get();
  v.buffers.push_back(std::move(buffer));
  // Channels stay in ascending id order so that lookups may search.
  auto at = std::upper_bound(v.channels.begin(), v.channels.end(), id,
                             [](uint16_t want, const VoxelChannel& ch) { return want < ch.id; });
  // Adding id 4 to ids 0, 1, 6 puts it at index 2. An id already present goes after its equal, and
  // getChannel then returns the later one.
  v.channels.insert(at, c);
  // The insert may move the table, so the record's pointer and count are renewed each time.
  v.record.channels = v.channels.data();
  v.record.channelCount = static_cast<int32_t>(v.channels.size());
  v.record.sorted = 1;
  if (id == kChannelPositions && !v.boxGiven && elementSize == 12) {
    const auto* p = static_cast<const float*>(data);
    for (uint32_t i = 0; i < count; ++i) v.box.add({p[3 * i], p[3 * i + 1], p[3 * i + 2]});
  }
}

Box MemoryMesh::voxelBox(int index) { return valid(index) ? voxels_[index]->box : Box(); }
uint32_t MemoryMesh::voxelFlags(int index) { return valid(index) ? voxels_[index]->flags : 0; }

VoxelRecord* MemoryMesh::acquireVoxel(int index, uint64_t* bytesAdded) {
  if (bytesAdded) *bytesAdded = 0;
  if (!valid(index)) return nullptr;
  std::lock_guard<std::mutex> hold(lock_);
  Voxel& v = *voxels_[index];
  // Only the step from 0 to 1 counts as a load and reports bytes; a second user gets the same
  // record and 0.
  if (v.users++ == 0) {
    ++loads_;
    if (bytesAdded) *bytesAdded = v.bytes();
  }
  return &v.record;
}

void MemoryMesh::relinquishVoxel(VoxelRecord* record, uint64_t* bytesFreed) {
  if (bytesFreed) *bytesFreed = 0;
  if (record == nullptr || !valid(record->index)) return;
  std::lock_guard<std::mutex> hold(lock_);
  Voxel& v = *voxels_[record->index];
  // Another source's record can carry the same index, so the address is compared too. The users
  // test keeps an unmatched return from taking the count below zero.
  if (&v.record != record || v.users <= 0) return;
  if (--v.users == 0) {
    // As a reader frees a voxel's data, the tree built over it goes with it.
    if (bytesFreed) *bytesFreed = v.bytes() + (v.record.tree ? v.record.tree->byteSize() : 0);
    delete v.record.tree;
    // Cleared so that the voxel's next user finds no tree instead of a dangling pointer.
    v.record.tree = nullptr;
    v.record.treeCounter = 0;
  }
}

int MemoryMesh::userCount() const {
  std::lock_guard<std::mutex> hold(lock_);
  int users = 0;
  for (const auto& v : voxels_) users += v->users;
  return users;
}

std::unique_ptr<MemoryMesh> MakeMeshSource(const Mesh& mesh) {
  auto source = std::make_unique<MemoryMesh>();
  const int voxel = source->addVoxel(kVoxelGeometry);
  std::vector<float> positions;
  positions.reserve(size_t(mesh.getNumVerts()) * 3);
  for (const Point3& p : mesh.verts) positions.insert(positions.end(), {p.x, p.y, p.z});
  std::vector<int32_t> faces;
  faces.reserve(size_t(mesh.getNumFaces()) * 3);
  for (const Face& f : mesh.faces) {
    for (int k = 0; k < 3; ++k) faces.push_back(static_cast<int32_t>(f.v[k]));
  }
  // addChannel copies, so these local vectors may end with the function. The positions also give
  // the voxel its box.
  source->addChannel(voxel, kChannelPositions, 0, 12, mesh.getNumVerts(), positions.data());
  source->addChannel(voxel, kChannelFaces, 0, 12, mesh.getNumFaces(), faces.data());
  // Face info as the proxy files keep it: the third word is the face's material ID.
  std::vector<uint32_t> faceInfo;
  faceInfo.reserve(size_t(mesh.getNumFaces()) * 3);
  for (const Face& f : mesh.faces) faceInfo.insert(faceInfo.end(), {0u, 0u, uint32_t(f.getMatID())});
  source->addChannel(voxel, kChannelFaceInfo, 0, 12, mesh.getNumFaces(), faceInfo.data());
  if (mesh.mapSupport(1)) {
    std::vector<float> uvw;
    for (int i = 0; i < mesh.getNumMapVerts(1); ++i) {
      const UVVert& t = mesh.mapVerts(1)[i];
      uvw.insert(uvw.end(), {t.x, t.y, t.z});
    }
    std::vector<int32_t> mapFaces;
    for (int f = 0; f < mesh.getNumFaces(); ++f) {
      for (int k = 0; k < 3; ++k) mapFaces.push_back(static_cast<int32_t>(mesh.mapFaces(1)[f].t[k]));
    }
    // Map channel 1 becomes channel 1001, linked to its faces in channel 101.
    const uint16_t facesId = kMeshMapFacesBase + 1;
    source->addChannel(voxel, kChannelMapBase + 1, facesId, 12, mesh.getNumMapVerts(1), uvw.data());
    source->addChannel(voxel, facesId, 0, 12, mesh.getNumFaces(), mapFaces.data());
  }
  return source;
}

}  // namespace VUtils
