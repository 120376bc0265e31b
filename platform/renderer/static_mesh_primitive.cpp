#include "renderer/static_mesh_primitive.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <unordered_map>

#include <immintrin.h>

#include "renderer/geometry_store.h"
#include "renderer/host_convert.h"
#include "renderer/packet_traversal.h"
#include "renderer/shading.h"
#include "renderer/trace_context.h"
#include "renderer/traceable.h"
#include "renderer/voxel_tree.h"
#include "renderer/vray_context.h"
#include "renderer/wide_vectors.h"

namespace VUtils {

static_assert(sizeof(StaticMeshInterfacePrimitive) == 72, "one instance costs one small record");

namespace {

// The owner links of records that have one, which top-level records never do.
struct RecordOwners {
  std::mutex lock;
  std::unordered_map<const StaticMeshInterfacePrimitive*, GenericPrimitive*> links;
};
RecordOwners& Owners() {
  static RecordOwners owners;
  return owners;
}

// Entry and exit of the ray through the box, clipped to [tmin, tmax].
bool RayHitsBox(const Box& b, const Vector& origin, const Vector& invDir, float tmin, float tmax) {
  for (int a = 0; a < 3; ++a) {
    float t0 = (b.pmin[a] - origin[a]) * invDir[a];
    float t1 = (b.pmax[a] - origin[a]) * invDir[a];
    if (t0 > t1) std::swap(t0, t1);
    // NaN (0 * inf on a face of the box) keeps the other bound.
    tmin = t0 > tmin ? t0 : tmin;
    tmax = t1 < tmax ? t1 : tmax;
    if (tmin > tmax) return false;
  }
  return true;
}

Vector Reciprocal(const Vector& d) {
  auto inv = [](float x) { return x != 0.f ? 1.f / x : std::copysign(1e30f, x); };
  return {inv(d.x), inv(d.y), inv(d.z)};
}

// A transform's rows and offset in SSE lanes x, y, z, loaded whole from the
// transform's floats; the fourth lanes hold whatever follows and are never read.
struct TransformLanes {
  __m128 row0, row1, row2, offs;
};
TransformLanes LoadTransform(const Transform& tm) {
  const __m128 beforeOffs = _mm_loadu_ps(&tm.m.f[2].z);  // f[2].z, then offs
  return {_mm_loadu_ps(&tm.m.f[0].x), _mm_loadu_ps(&tm.m.f[1].x), _mm_loadu_ps(&tm.m.f[2].x),
          _mm_shuffle_ps(beforeOffs, beforeOffs, _MM_SHUFFLE(3, 3, 2, 1))};
}

// Lanes where v is within bound, as fabs(v) <= bound tests it (false for a NaN); and
// whether lanes x, y, z all are.
inline __m128 WithinLanes(__m128 v, __m128 bound) {
  return _mm_cmple_ps(_mm_and_ps(v, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff))), bound);
}
inline bool AllXyz(__m128 lanes) { return (_mm_movemask_ps(lanes) & 7) == 7; }

// StaticMeshInterfacePrimitive::traceableTransform, here where getBBox has it inline.
// The cofactors are the same products and differences as Cofactors makes, so the
// same bits, and each bound the same comparison.
bool TraceableTransform(const TransformLanes& t) {
  const __m128 coordinateBound = _mm_set1_ps(kMaxTraceableCoordinate);
  if (!AllXyz(WithinLanes(t.offs, coordinateBound))) return false;
  auto cross = [](__m128 a, __m128 b) {
    const __m128 ayzx = _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 0, 2, 1)),
                 azxy = _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 1, 0, 2));
    const __m128 byzx = _mm_shuffle_ps(b, b, _MM_SHUFFLE(3, 0, 2, 1)),
                 bzxy = _mm_shuffle_ps(b, b, _MM_SHUFFLE(3, 1, 0, 2));
    return _mm_sub_ps(_mm_mul_ps(ayzx, bzxy), _mm_mul_ps(azxy, byzx));
  };
  const __m128 c0 = cross(t.row1, t.row2), c1 = cross(t.row2, t.row0), c2 = cross(t.row0, t.row1);
  alignas(16) float products[4];
  _mm_store_ps(products, _mm_mul_ps(t.row0, c0));
  const float det = products[0] + products[1] + products[2];
  // A singular transform is never hit (toSourceSpace refuses it) and is not beyond
  // any bound; one whose determinant overflows is.
  if (det == 0.f) return true;
  if (!std::isfinite(det)) return false;
  const __m128 inverseBound = _mm_set1_ps(kMaxTraceableInverseEntry * std::fabs(det));
  const __m128 entries =
      _mm_and_ps(_mm_and_ps(WithinLanes(t.row0, coordinateBound), WithinLanes(t.row1, coordinateBound)),
                 WithinLanes(t.row2, coordinateBound));
  const __m128 cofactors = _mm_and_ps(_mm_and_ps(WithinLanes(c0, inverseBound), WithinLanes(c1, inverseBound)),
                                      WithinLanes(c2, inverseBound));
  return AllXyz(_mm_and_ps(entries, cofactors));
}

int VoxelCountOf(MeshInterface* mesh) { return mesh ? std::max(mesh->voxelCount(), 0) : 0; }

}  // namespace

std::atomic<size_t> StaticMeshInterfacePrimitive::linkedRecordCount{0};

StaticMeshInterfacePrimitive::~StaticMeshInterfacePrimitive() { setOwnerLink(nullptr); }

GenericPrimitive* StaticMeshInterfacePrimitive::ownerLink() const {
  if (linkedRecordCount.load(std::memory_order_acquire) == 0) return nullptr;
  RecordOwners& owners = Owners();
  const std::lock_guard<std::mutex> hold(owners.lock);
  auto it = owners.links.find(this);
  return it != owners.links.end() ? it->second : nullptr;
}

void StaticMeshInterfacePrimitive::setOwnerLink(GenericPrimitive* owner) {
  if (owner == nullptr && endsWithoutWork()) return;
  RecordOwners& owners = Owners();
  const std::lock_guard<std::mutex> hold(owners.lock);
  if (owner != nullptr) owners.links[this] = owner;
  else owners.links.erase(this);
  linkedRecordCount.store(owners.links.size(), std::memory_order_release);
}

void StaticMeshInterfacePrimitive::init(const StaticMeshSource* shared, const Transform& transform) {
  source = shared;
  tm = transform;
  firstVoxelId = -1;
}

int StaticMeshInterfacePrimitive::getVoxelCount() const { return VoxelCountOf(getMeshSource()); }

Matrix StaticMeshInterfacePrimitive::getNormalMatrix() const {
  Matrix n = Cofactors(tm.m);
  if (tm.m.determinant() < 0.f) {
    for (Vector& row : n.f) row = -row;
  }
  return n;
}

Box StaticMeshInterfacePrimitive::getBBox() const {
  const TransformLanes t = LoadTransform(tm);
  if (!TraceableTransform(t)) return Box();
  MeshInterface* mesh = getMeshSource();
  const int voxelCount = VoxelCountOf(mesh);
  const __m128 coordinateBound = _mm_set1_ps(kMaxTraceableCoordinate);
  // Box::add's minimum and maximum in SSE lanes: the corner first, so that a NaN
  // or an equal value keeps the bound as it was, as std::fmin and std::fmax do.
  __m128 lo = _mm_set1_ps(1e20f), hi = _mm_set1_ps(-1e20f);
  for (int i = 0; i < voxelCount; ++i) {
    if (!(mesh->voxelFlags(i) & kVoxelGeometry)) continue;
    const Box b = mesh->voxelBox(i);
    // The box comes in pieces from the call, so it is put into lanes one float at a time.
    const __m128 bLo = _mm_setr_ps(b.pmin.x, b.pmin.y, b.pmin.z, 0.f),
                 bHi = _mm_setr_ps(b.pmax.x, b.pmax.y, b.pmax.z, 0.f);
    // A voxel beyond the traceable coordinates gets no tree (MeshVoxels), so its box
    // need not be reached; an empty one has a minimum above its maximum.
    if ((_mm_movemask_ps(_mm_cmpgt_ps(bLo, bHi)) & 7) != 0 ||
        !AllXyz(_mm_and_ps(WithinLanes(bLo, coordinateBound), WithinLanes(bHi, coordinateBound)))) {
      continue;
    }
    // Each corner times the transform as p * tm sums it, ((x row0 + y row1) + z row2)
    // + offs, from the six products of the box's coordinates with the rows.
    const __m128 xs[2] = {_mm_mul_ps(t.row0, _mm_shuffle_ps(bLo, bLo, _MM_SHUFFLE(0, 0, 0, 0))),
                          _mm_mul_ps(t.row0, _mm_shuffle_ps(bHi, bHi, _MM_SHUFFLE(0, 0, 0, 0)))};
    const __m128 ys[2] = {_mm_mul_ps(t.row1, _mm_shuffle_ps(bLo, bLo, _MM_SHUFFLE(1, 1, 1, 1))),
                          _mm_mul_ps(t.row1, _mm_shuffle_ps(bHi, bHi, _MM_SHUFFLE(1, 1, 1, 1)))};
    const __m128 zs[2] = {_mm_mul_ps(t.row2, _mm_shuffle_ps(bLo, bLo, _MM_SHUFFLE(2, 2, 2, 2))),
                          _mm_mul_ps(t.row2, _mm_shuffle_ps(bHi, bHi, _MM_SHUFFLE(2, 2, 2, 2)))};
    for (int corner = 0; corner < 8; ++corner) {
      const __m128 v =
          _mm_add_ps(_mm_add_ps(_mm_add_ps(xs[corner & 1], ys[(corner >> 1) & 1]), zs[(corner >> 2) & 1]), t.offs);
      lo = _mm_min_ps(v, lo);
      hi = _mm_max_ps(v, hi);
    }
  }
  if (!AllXyz(_mm_and_ps(WithinLanes(lo, coordinateBound), WithinLanes(hi, coordinateBound)))) return Box();
  alignas(16) float l[4], h[4];
  _mm_store_ps(l, lo);
  _mm_store_ps(h, hi);
  return Box{{l[0], l[1], l[2]}, {h[0], h[1], h[2]}};
}

bool StaticMeshInterfacePrimitive::traceableTransform() const { return TraceableTransform(LoadTransform(tm)); }

int StaticMeshInterfacePrimitive::compileIds(MeshInterface*& r_source) const {
  r_source = getMeshSource();
  return firstVoxelId < 0 ? VoxelCountOf(r_source) : 0;
}

void StaticMeshInterfacePrimitive::compileWithIds(int firstId) {
  if (firstVoxelId < 0) firstVoxelId = firstId;
}

void StaticMeshInterfacePrimitive::compile(GeometryStore& store) {
  if (firstVoxelId < 0) firstVoxelId = store.reserveIds(getVoxelCount());
  if (getMeshSource() != nullptr) store.registerMeshSource(getMeshSource());
}

bool StaticMeshInterfacePrimitive::toSourceSpace(const Vector& origin, const Vector& dir, Vector& r_origin,
                                                 Vector& r_dir) const {
  // The inverse of the 3x3 part is the transposed cofactor matrix over the
  // determinant; the first row dotted with the first cofactor row is the determinant.
  const Matrix c = Cofactors(tm.m);
  const float det = dot(tm.m.f[0], c.f[0]);
  if (det == 0.f || !std::isfinite(det)) return false;
  const float inv = 1.f / det;
  const Vector o = origin - tm.offs;
  r_origin = Vector(dot(o, c.f[0]), dot(o, c.f[1]), dot(o, c.f[2])) * inv;
  r_dir = Vector(dot(dir, c.f[0]), dot(dir, c.f[1]), dot(dir, c.f[2])) * inv;
  return true;
}

// The ray in the source's space and the source's voxels, or false when the source
// is not part of the frame or the transform is singular.
struct SourceRay {
  MeshVoxels* voxels = nullptr;
  Vector origin, dir, invDir;
};

bool StaticMeshInterfacePrimitive::sourceRay(const Vector& origin, const Vector& dir, TraceContext& context,
                                             SourceRay& r_ray) const {
  r_ray.voxels = context.store->voxelsOf(getMeshSource());
  if (r_ray.voxels == nullptr || !toSourceSpace(origin, dir, r_ray.origin, r_ray.dir)) return false;
  r_ray.invDir = Reciprocal(r_ray.dir);
  return true;
}

namespace {

// Whether the ray between tmin and tmax may hit the voxel's tree, by its sphere.
bool MayHit(const MeshVoxelTree& tree, const SourceRay& ray, float tmin, float tmax) {
  if (!tree.sphereCulls()) return true;
  using L = Lanes4;
  return tree.sphereLanes(L::Broadcast(ray.origin.x), L::Broadcast(ray.origin.y), L::Broadcast(ray.origin.z),
                          L::Broadcast(ray.dir.x), L::Broadcast(ray.dir.y), L::Broadcast(ray.dir.z), L::Broadcast(tmin),
                          L::Broadcast(tmax)) &
         1u;
}

}  // namespace

bool StaticMeshInterfacePrimitive::intersect(const Vector& origin, const Vector& dir, float tmin, float& r_tmax,
                                             TraceContext& context) const {
  SourceRay ray;
  if (!sourceRay(origin, dir, context, ray)) return false;
  bool found = false;
  for (int v : ray.voxels->geometryVoxels()) {
    if (!RayHitsBox(ray.voxels->box(v), ray.origin, ray.invDir, tmin, r_tmax)) continue;
    const MeshVoxelTree* tree = ray.voxels->tree(v);
    if (tree == nullptr || !MayHit(*tree, ray, tmin, r_tmax)) continue;
    RTCRayHit rh;
    rh.ray = EmbreeRay(ray.origin, ray.dir, tmin, r_tmax);
    rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    RTCIntersectContext inner;
    rtcInitIntersectContext(&inner);
    rtcIntersect1(tree->scene(), &inner, &rh);
    if (rh.hit.geomID == RTC_INVALID_GEOMETRY_ID) continue;
    r_tmax = rh.ray.tfar;
    context.record(this, tree, v, rh.hit.primID, rh.hit.u, rh.hit.v);
    found = true;
  }
  return found;
}

bool StaticMeshInterfacePrimitive::occluded(const Vector& origin, const Vector& dir, float tmin, float tmax,
                                            TraceContext& context) const {
  SourceRay ray;
  if (!sourceRay(origin, dir, context, ray)) return false;
  for (int v : ray.voxels->geometryVoxels()) {
    if (!RayHitsBox(ray.voxels->box(v), ray.origin, ray.invDir, tmin, tmax)) continue;
    const MeshVoxelTree* tree = ray.voxels->tree(v);
    if (tree == nullptr || !MayHit(*tree, ray, tmin, tmax)) continue;
    RTCRay r = EmbreeRay(ray.origin, ray.dir, tmin, tmax);
    RTCIntersectContext inner;
    rtcInitIntersectContext(&inner);
    rtcOccluded1(tree->scene(), &inner, &r);
    if (r.tfar < 0.f) return true;
  }
  return false;
}

bool StaticPrimitive::intersectPacket(RayPacket& packet, uint32_t laneMask, TraceContext* contexts) const {
  bool found = false;
  for (int i = 0; i < packet.count; ++i) {
    if (!(laneMask & (1u << i))) continue;
    found |= intersect({packet.ox[i], packet.oy[i], packet.oz[i]}, {packet.dx[i], packet.dy[i], packet.dz[i]},
                       packet.tmin[i], packet.tmax[i], contexts[i]);
  }
  return found;
}

uint32_t StaticPrimitive::occludedPacket(RayPacket& packet, uint32_t laneMask, TraceContext* contexts) const {
  uint32_t blocked = 0;
  for (int i = 0; i < packet.count; ++i) {
    if (!(laneMask & (1u << i))) continue;
    if (occluded({packet.ox[i], packet.oy[i], packet.oz[i]}, {packet.dx[i], packet.dy[i], packet.dz[i]}, packet.tmin[i],
                 packet.tmax[i], contexts[i])) {
      blocked |= 1u << i;
    }
  }
  return blocked;
}

MeshVoxels* StaticMeshInterfacePrimitive::sourceVoxels(const TraceContext& context) const {
  return context.store->voxelsOf(getMeshSource());
}

bool StaticMeshInterfacePrimitive::sourceTransform(Matrix& r_c, float& r_det) const {
  r_c = Cofactors(tm.m);
  r_det = dot(tm.m.f[0], r_c.f[0]);
  return r_det != 0.f && std::isfinite(r_det);
}

uint32_t StaticMeshInterfacePrimitive::sourcePacket(RayPacket& packet, uint32_t laneMask, TraceContext* contexts,
                                                    bool anyHit) const {
  MeshVoxels* voxels = sourceVoxels(contexts[0]);
  Matrix c;
  float det = 0.f;
  if (voxels == nullptr || !sourceTransform(c, det)) return 0;
  return WideVectorsEnabled() ? SourcePacket16(this, voxels, c, det, packet, laneMask, contexts, anyHit)
                              : SourcePacket4(this, voxels, c, det, packet, laneMask, contexts, anyHit);
}

bool StaticMeshInterfacePrimitive::intersectPacket(RayPacket& packet, uint32_t laneMask, TraceContext* contexts) const {
  return sourcePacket(packet, laneMask, contexts, false) != 0;
}

uint32_t StaticMeshInterfacePrimitive::occludedPacket(RayPacket& packet, uint32_t laneMask,
                                                      TraceContext* contexts) const {
  return sourcePacket(packet, laneMask, contexts, true);
}

void StaticMeshInterfacePrimitive::fillHitRecord(const RayHit& ray, HitRecord& record) const {
  if (GeometryGenerator* owner = getGeometryOwner()) owner->fillHitRecord(ray, record);
  else FillMeshHit(ray, record);
}

Vector StaticMeshVoxelPrimitive::getSmoothNormal(const RayHit& ray) const {
  return normalize(tree->smoothNormal(ray.faceIndex, ray.bary) * instance()->getNormalMatrix());
}

Vector StaticMeshVoxelPrimitive::getGNormal(const RayHit& ray) const {
  return normalize(tree->faceNormal(ray.faceIndex) * instance()->getNormalMatrix());
}

void StaticMeshVoxelPrimitive::getTriangle(const RayHit& ray, Vector r_triangle[3]) const {
  Vector p[3];
  tree->corners(ray.faceIndex, p);
  const Transform& tm = instance()->getTransform();
  const Vector p0 = p[0] * tm;
  r_triangle[0] = p0;
  r_triangle[1] = p[1] * tm - p0;
  r_triangle[2] = p[2] * tm - p0;
}

void StaticMeshVoxelPrimitive::getCornerNormals(const RayHit& ray, Vector r_normals[3]) const {
  tree->cornerNormals(ray.faceIndex, r_normals);
  for (int k = 0; k < 3; ++k) r_normals[k] = normalize(r_normals[k] * instance()->getNormalMatrix());
}

void FillMeshHit(const RayHit& ray, HitRecord& record) {
  record.primitive = ray.primitive;
  record.rayValue = ray.rayValue;
  record.distance = ray.tmax;
  record.point = ray.origin + ray.dir * ray.tmax;
  record.faceIndex = ray.faceIndex;
  record.bary = ray.bary;
  const auto* voxel =
      ray.primitive ? dynamic_cast<const StaticMeshVoxelPrimitive*>(ray.primitive->ownerLink()) : nullptr;
  if (voxel == nullptr || voxel->tree == nullptr) return;
  record.smoothNormal = voxel->getSmoothNormal(ray);
  record.geometricNormal = voxel->getGNormal(ray);
  voxel->getTriangle(ray, record.triangle);
  voxel->getCornerNormals(ray, record.cornerNormals);
  record.voxelIndex = voxel->voxelIndex;
  record.voxelRecord = &voxel->tree->voxel();
}

}  // namespace VUtils
