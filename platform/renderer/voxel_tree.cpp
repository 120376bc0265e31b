/*
 * Turns loaded voxels into Embree triangle scenes and shares them between the threads of a frame.
 * Build validates a voxel's channels up front, so the corner and normal readers index by face
 * without checking again. In MeshVoxels, tree() loads a voxel and settles its slot once, treeOf
 * finds or builds the one tree of a record, and relinquishAll gives back both. A slot's lock is
 * taken before treesLock_, and treesLock_ is let go while a tree is built.
 */
#include "renderer/voxel_tree.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "renderer/traceable.h"

namespace VUtils {

namespace {

// A channel that holds count elements of the given size with data.
const VoxelChannel* UsableChannel(const VoxelRecord& voxel, uint16_t id, uint32_t elementSize) {
  const VoxelChannel* c = voxel.getChannel(id);
  if (c == nullptr || c->data == nullptr || c->elementSize != elementSize || c->elementCount == 0) return nullptr;
  return c;
}

bool IndicesBelow(const int32_t* indices, uint64_t count, uint32_t limit) {
  for (uint64_t i = 0; i < count; ++i) {
    // The sign needs its own test: with a limit of 4294967295, an index of -2 would cast to
    // 4294967294 and pass.
    if (indices[i] < 0 || static_cast<uint32_t>(indices[i]) >= limit) return false;
  }
  return true;
}

Vector Load3(const float* p, int i) { return {p[3 * i], p[3 * i + 1], p[3 * i + 2]}; }

}  // namespace

bool MeshVoxelTree::TraceablePositions(const VoxelRecord& voxel) {
  const VoxelChannel* positions = UsableChannel(voxel, kChannelPositions, 12);
  if (positions == nullptr) return true;  // nothing to trace, nothing beyond the bound
  const auto* p = static_cast<const float*>(positions->data);
  for (uint64_t i = 0; i < uint64_t(positions->elementCount) * 3; ++i) {
    if (!TraceableCoordinate(p[i])) return false;
  }
  return true;
}

std::unique_ptr<MeshVoxelTree> MeshVoxelTree::Build(RTCDevice device, const VoxelRecord& voxel) {
  const VoxelChannel* positions = UsableChannel(voxel, kChannelPositions, 12);
  const VoxelChannel* faces = UsableChannel(voxel, kChannelFaces, 12);
  if (positions == nullptr || faces == nullptr) return nullptr;
  const auto* faceIndices = static_cast<const int32_t*>(faces->data);
  // corners() reads positions through these indices unchecked, so one bad index refuses the voxel:
  // with 8 positions, 7 passes and 8 does not.
  if (!IndicesBelow(faceIndices, uint64_t(faces->elementCount) * 3, positions->elementCount)) return nullptr;
  if (!TraceablePositions(voxel)) return nullptr;

  std::unique_ptr<MeshVoxelTree> tree(new MeshVoxelTree());
  tree->voxel_ = &voxel;
  tree->faceCount_ = static_cast<int>(faces->elementCount);
  // Embree reads vertices 16 bytes at a time, so the positions are copied into its
  // own padded buffers rather than shared with the voxel.
  RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
  auto* vertices = static_cast<float*>(
      rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 12, positions->elementCount));
  auto* indices = static_cast<uint32_t*>(
      rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 12, faces->elementCount));
  if (vertices == nullptr || indices == nullptr) {
    rtcReleaseGeometry(geometry);
    return nullptr;
  }
  std::memcpy(vertices, positions->data, positions->byteSize());
  std::memcpy(indices, faces->data, faces->byteSize());
  rtcCommitGeometry(geometry);
  tree->scene_ = rtcNewScene(device);
  rtcSetSceneFlags(tree->scene_, RTC_SCENE_FLAG_ROBUST);
  rtcAttachGeometry(tree->scene_, geometry);
  // The scene holds its own reference from the attach on, so the buffers behind positions_ and
  // faces_ live until the destructor releases the scene.
  rtcReleaseGeometry(geometry);
  rtcCommitScene(tree->scene_);
  tree->positions_ = vertices;
  tree->faces_ = indices;
  tree->bytes_ = positions->byteSize() + faces->byteSize();
  tree->boundingSphere(positions->elementCount);

  const VoxelChannel* normals = UsableChannel(voxel, kChannelNormals, 12);
  const VoxelChannel* normalFaces = UsableChannel(voxel, kChannelNormalFaces, 12);
  // Normal faces run parallel to the faces, so their counts must match. A mismatch or a bad index
  // only leaves normals_ null, and the readers fall back to the face normal.
  if (normals != nullptr && normalFaces != nullptr && normalFaces->elementCount == faces->elementCount) {
    const auto* nf = static_cast<const int32_t*>(normalFaces->data);
    if (IndicesBelow(nf, uint64_t(normalFaces->elementCount) * 3, normals->elementCount)) {
      tree->normals_ = static_cast<const float*>(normals->data);
      tree->normalFaces_ = nf;
    }
  }
  const VoxelChannel* info = voxel.getChannel(kChannelInfo);
  if (info != nullptr && info->data != nullptr && info->byteSize() >= 5 * sizeof(uint32_t)) {
    uint32_t word4 = 0;
    std::memcpy(&word4, static_cast<const char*>(info->data) + 4 * sizeof(uint32_t), sizeof word4);
    tree->reversed_ = word4 != 0;
  }
  return tree;
}

// Centres the sphere on the positions' box and reaches to the farthest position; positions_ must
// be set before the call. The sphere culls only when it is smaller than the box: six points at
// distance 1 along the axes give a volume of about 4.2 against 8, while a cube of side 2 gives
// about 21.8 against 8.
void MeshVoxelTree::boundingSphere(uint64_t count) {
  Vector lo(INFINITY, INFINITY, INFINITY), hi(-INFINITY, -INFINITY, -INFINITY);
  for (uint64_t i = 0; i < count; ++i) {
    const Vector p = Load3(positions_, int(i));
    lo = Vector(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
    hi = Vector(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
  }
  const Vector c = (lo + hi) * 0.5f;
  double r2 = 0.;
  for (uint64_t i = 0; i < count; ++i) {
    const Vector p = Load3(positions_, int(i));
    const double dx = double(p.x) - c.x, dy = double(p.y) - c.y, dz = double(p.z) - c.z;
    r2 = std::max(r2, dx * dx + dy * dy + dz * dz);
  }
  // Widening the radius by a thousandth keeps rounding, here and in the lane test, from culling a
  // ray that just grazes a position.
  const double r = std::sqrt(r2) * (1. + 1e-3);
  const Vector e = hi - lo;
  sphere_[0] = c.x;
  sphere_[1] = c.y;
  sphere_[2] = c.z;
  sphere_[3] = float(r * r);
  // A flat voxel has a box of zero volume and so never culls.
  sphereCulls_ = r > 0. && 4.18879 * r * r * r < double(e.x) * e.y * e.z;
}

MeshVoxelTree::~MeshVoxelTree() {
  if (scene_ != nullptr) rtcReleaseScene(scene_);
}

void MeshVoxelTree::corners(int face, Vector r_p[3]) const {
  for (int k = 0; k < 3; ++k) r_p[k] = Load3(positions_, static_cast<int>(faces_[3 * face + k]));
}

Vector MeshVoxelTree::faceNormal(int face) const {
  Vector p[3];
  corners(face, p);
  const Vector n = cross(p[1] - p[0], p[2] - p[0]);
  return reversed_ ? -n : n;
}

// bary.x, bary.y and bary.z weigh the first, second and third corner. Stored normals are taken as
// they are; reversed_ turns only the face normal.
Vector MeshVoxelTree::smoothNormal(int face, const Vector& bary) const {
  if (normals_ == nullptr) return faceNormal(face);
  const int32_t* nf = normalFaces_ + 3 * face;
  return Load3(normals_, nf[0]) * bary.x + Load3(normals_, nf[1]) * bary.y + Load3(normals_, nf[2]) * bary.z;
}

void MeshVoxelTree::cornerNormals(int face, Vector r_n[3]) const {
  if (normals_ == nullptr) {
    r_n[0] = r_n[1] = r_n[2] = faceNormal(face);
    return;
  }
  const int32_t* nf = normalFaces_ + 3 * face;
  for (int k = 0; k < 3; ++k) r_n[k] = Load3(normals_, nf[k]);
}

MeshVoxels::MeshVoxels(MeshInterface* mesh, RTCDevice device, VoxelCounts* counts)
    : mesh_(mesh), device_(device), counts_(counts) {
  slotCount_ = mesh->voxelCount();
  if (slotCount_ < 0) slotCount_ = 0;
  slots_ = std::make_unique<Slot[]>(slotCount_);
  for (int i = 0; i < slotCount_; ++i) {
    if (!(mesh->voxelFlags(i) & kVoxelGeometry)) continue;
    slots_[i].box = mesh->voxelBox(i);
    if (slots_[i].box.empty()) continue;
    // A box beyond the traceable coordinates is never tested, so no ray enters it.
    if (TraceableBox(slots_[i].box)) {
      geometryVoxels_.push_back(i);
    } else {
      counts_->voxelsUntraceable += 1;
    }
  }
}

MeshVoxels::~MeshVoxels() { relinquishAll(); }

const MeshVoxelTree* MeshVoxels::tree(int voxel) {
  // The common case takes no lock: the acquire load in asked() pairs with the release store below,
  // so a thread that sees 1 also sees the tree.
  if (const MeshVoxelTree* known = nullptr; asked(voxel, known)) return known;
  Slot& slot = slots_[voxel];
  std::lock_guard<std::mutex> loading(slot.lock);
  // Another thread may have finished while this one waited for the lock, which already orders the
  // two, so a relaxed load is enough.
  if (slot.state.load(std::memory_order_relaxed) != 0) return slot.tree;
  uint64_t bytes = 0;
  slot.voxel = VoxelHold(mesh_, voxel, &bytes);
  counts_->bytesLoaded += bytes;
  if (VoxelRecord* record = slot.voxel.get()) {
    counts_->voxelsLoaded += 1;
    slot.tree = treeOf(*record);
  }
  // Stored last, and also after a failed load, so a voxel without a tree is not tried again before
  // relinquishAll.
  slot.state.store(1, std::memory_order_release);
  return slot.tree;
}

// Voxels whose table entries name one block share one record, so two slots may
// ask for the same record's tree at once: the tree is found, built and counted per
// record, and a slot that finds the record's tree being built waits for it.
const MeshVoxelTree* MeshVoxels::treeOf(VoxelRecord& record) {
  std::unique_lock<std::mutex> hold(treesLock_);
  treeBuilt_.wait(hold, [&] { return std::find(building_.begin(), building_.end(), &record) == building_.end(); });
  // A kept voxel, or one that another user of the source holds, may have its tree already.
  if (record.tree == nullptr) {
    building_.push_back(&record);
    // Other records can be looked up and built meanwhile; the entry in building_ keeps other slots
    // off this one.
    hold.unlock();
    std::unique_ptr<MeshVoxelTree> built;
    try {
      built = MeshVoxelTree::Build(device_, record);
      // Build also returns null for a voxel without triangles, so the positions are scanned again
      // to count only the untraceable ones.
      if (built == nullptr && !MeshVoxelTree::TraceablePositions(record)) counts_->voxelsUntraceable += 1;
    } catch (const std::bad_alloc&) {
      // without memory for its tree the voxel is not hit, like one without triangles
    }
    hold.lock();
    building_.erase(std::find(building_.begin(), building_.end(), &record));
    // Woken slots still need treesLock_, held here until the return, so they find record.tree
    // already set.
    treeBuilt_.notify_all();
    if (built) {
      record.positions = record.getChannel(kChannelPositions)->data;
      record.faces = record.getChannel(kChannelFaces)->data;
      // The tree is the voxel's from now on and the source counts it when it frees
      // the voxel, so its bytes are loaded bytes too.
      counts_->bytesLoaded += built->byteSize();
      record.tree = built.release();
    }
  }
  auto* tree = dynamic_cast<MeshVoxelTree*>(record.tree);
  if (tree != nullptr) record.treeCounter += 1;
  return tree;
}

// Takes no lock, so no thread may still be in tree() or use a tree it returned. Slots end up
// unasked, so a later tree() loads again and a second call finds nothing held.
void MeshVoxels::relinquishAll() {
  for (int i = 0; i < slotCount_; ++i) {
    Slot& slot = slots_[i];
    if (slot.voxel) {
      // Undoes the count treeOf took for this slot, before the reset, after which the record may
      // be gone.
      if (slot.tree != nullptr) slot.voxel->treeCounter -= 1;
      uint64_t bytes = 0;
      slot.voxel.reset(&bytes);
      counts_->bytesFreed += bytes;
    }
    slot.tree = nullptr;
    slot.state.store(0, std::memory_order_relaxed);
  }
}

}  // namespace VUtils
