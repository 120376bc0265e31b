#include "renderer/static_mesh_primitive.h"

#include <algorithm>
#include <cmath>

#include <immintrin.h>

#include "renderer/geometry_store.h"
#include "renderer/host_convert.h"
#include "renderer/shading.h"
#include "renderer/traceable.h"
#include "renderer/trace_context.h"
#include "renderer/voxel_tree.h"
#include "renderer/vray_context.h"
#include "renderer/wide_vectors.h"

namespace VUtils {

static_assert(sizeof(StaticMeshInterfacePrimitive) == 80, "one instance costs one small record");

namespace {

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

// Keeps a hit of a ray on face `face` of voxel `voxel` of an instance in its context.
void RecordHit(TraceContext& context, const StaticMeshInterfacePrimitive* instance, const MeshVoxelTree* tree,
               int voxel, unsigned face, float u, float v) {
  context.instance = instance;
  context.tree = tree;
  context.voxelIndex = voxel;
  context.faceIndex = static_cast<int>(face);
  context.u = u;
  context.v = v;
}

Vector Reciprocal(const Vector& d) {
  auto inv = [](float x) { return x != 0.f ? 1.f / x : std::copysign(1e30f, x); };
  return {inv(d.x), inv(d.y), inv(d.z)};
}

}  // namespace

void StaticMeshInterfacePrimitive::init(const StaticMeshSource* shared, const Transform& transform) {
  source = shared;
  tm = transform;
  firstVoxelId = -1;
}

int StaticMeshInterfacePrimitive::getVoxelCount() const {
  MeshInterface* mesh = getMeshSource();
  return mesh ? std::max(mesh->voxelCount(), 0) : 0;
}

Matrix StaticMeshInterfacePrimitive::getNormalMatrix() const {
  Matrix n = Cofactors(tm.m);
  if (tm.m.determinant() < 0.f) {
    for (Vector& row : n.f) row = -row;
  }
  return n;
}

Box StaticMeshInterfacePrimitive::getBBox() const {
  Box bounds;
  if (!traceableTransform()) return bounds;
  MeshInterface* mesh = getMeshSource();
  const int voxelCount = getVoxelCount();
  for (int i = 0; i < voxelCount; ++i) {
    if (!(mesh->voxelFlags(i) & kVoxelGeometry)) continue;
    const Box b = mesh->voxelBox(i);
    // A voxel beyond the traceable coordinates gets no tree (MeshVoxels), so its box
    // need not be reached.
    if (b.empty() || !TraceableBox(b)) continue;
    for (int corner = 0; corner < 8; ++corner) {
      const Vector p((corner & 1) ? b.pmax.x : b.pmin.x, (corner & 2) ? b.pmax.y : b.pmin.y,
                     (corner & 4) ? b.pmax.z : b.pmin.z);
      bounds.add(p * tm);
    }
  }
  return TraceableBox(bounds) ? bounds : Box();
}

bool StaticMeshInterfacePrimitive::traceableTransform() const {
  if (!TraceablePoint(tm.offs)) return false;
  const Matrix c = Cofactors(tm.m);
  const float det = dot(tm.m.f[0], c.f[0]);
  // A singular transform is never hit (toSourceSpace refuses it) and is not beyond
  // any bound; one whose determinant overflows is.
  if (det == 0.f) return true;
  if (!std::isfinite(det)) return false;
  const float limit = kMaxTraceableInverseEntry * std::fabs(det);
  for (int row = 0; row < 3; ++row) {
    for (float entry : {tm.m.f[row].x, tm.m.f[row].y, tm.m.f[row].z}) {
      if (!TraceableCoordinate(entry)) return false;
    }
    for (float entry : {c.f[row].x, c.f[row].y, c.f[row].z}) {
      if (!(std::fabs(entry) <= limit)) return false;
    }
  }
  return true;
}

void StaticMeshInterfacePrimitive::compile(GeometryStore& store) {
  if (firstVoxelId < 0) firstVoxelId = store.reserveIds(getVoxelCount());
  if (getMeshSource() != nullptr) store.registerMeshSource(getMeshSource());
  if (!traceableTransform()) store.countUntraceableInstance();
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

bool StaticMeshInterfacePrimitive::intersect(const Vector& origin, const Vector& dir, float tmin, float& r_tmax,
                                             TraceContext& context) const {
  SourceRay ray;
  if (!sourceRay(origin, dir, context, ray)) return false;
  bool found = false;
  for (int v : ray.voxels->geometryVoxels()) {
    if (!RayHitsBox(ray.voxels->box(v), ray.origin, ray.invDir, tmin, r_tmax)) continue;
    const MeshVoxelTree* tree = ray.voxels->tree(v);
    if (tree == nullptr) continue;
    RTCRayHit rh;
    rh.ray = EmbreeRay(ray.origin, ray.dir, tmin, r_tmax);
    rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    RTCIntersectContext inner;
    rtcInitIntersectContext(&inner);
    rtcIntersect1(tree->scene(), &inner, &rh);
    if (rh.hit.geomID == RTC_INVALID_GEOMETRY_ID) continue;
    r_tmax = rh.ray.tfar;
    RecordHit(context, this, tree, v, rh.hit.primID, rh.hit.u, rh.hit.v);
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
    if (tree == nullptr) continue;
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

namespace {

// One row of the cofactor matrix over the determinant applied to sixteen vectors,
// summed in the order of the four-wide path.
__attribute__((target("avx512f"))) inline __m512 Row16(__m512 x, __m512 y, __m512 z, const Vector& r, __m512 scale) {
  return _mm512_mul_ps(_mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(x, _mm512_set1_ps(r.x)), _mm512_mul_ps(y, _mm512_set1_ps(r.y))),
                                     _mm512_mul_ps(z, _mm512_set1_ps(r.z))),
                       scale);
}

// The packet path with the sixteen lanes in one register each: one transform and one
// box test per voxel for the whole packet.
__attribute__((target("avx512f"))) bool IntersectSource16(const StaticMeshInterfacePrimitive* self,
                                                          MeshVoxels* voxels, const Matrix& c, float det,
                                                          RayPacket& packet, uint32_t laneMask,
                                                          TraceContext* contexts) {
  constexpr int kSize = RayPacket::kSize;
  const __mmask16 lanes = __mmask16(laneMask & ((1u << std::min(packet.count, kSize)) - 1));
  if (lanes == 0) return false;
  const Transform& tm = self->getTransform();
  const __m512 scale = _mm512_set1_ps(1.f / det);
  const __m512 ox = _mm512_sub_ps(_mm512_maskz_load_ps(lanes, packet.ox), _mm512_set1_ps(tm.offs.x));
  const __m512 oy = _mm512_sub_ps(_mm512_maskz_load_ps(lanes, packet.oy), _mm512_set1_ps(tm.offs.y));
  const __m512 oz = _mm512_sub_ps(_mm512_maskz_load_ps(lanes, packet.oz), _mm512_set1_ps(tm.offs.z));
  const __m512 dx = _mm512_maskz_load_ps(lanes, packet.dx), dy = _mm512_maskz_load_ps(lanes, packet.dy),
               dz = _mm512_maskz_load_ps(lanes, packet.dz);
  const __m512 px = Row16(ox, oy, oz, c.f[0], scale), py = Row16(ox, oy, oz, c.f[1], scale), pz = Row16(ox, oy, oz, c.f[2], scale);
  const __m512 sx = Row16(dx, dy, dz, c.f[0], scale), sy = Row16(dx, dy, dz, c.f[1], scale), sz = Row16(dx, dy, dz, c.f[2], scale);
  const __m512 ix = SafeReciprocal16(sx), iy = SafeReciprocal16(sy), iz = SafeReciprocal16(sz);
  const __m512 tmin = _mm512_load_ps(packet.tmin);
  alignas(64) RTCRayHit16 rh;
  bool packetReady = false;
  bool found = false;
  for (int v : voxels->geometryVoxels()) {
    const Box& box = voxels->box(v);
    const __m512 tmax = _mm512_load_ps(packet.tmax);
    const __m512 ax = _mm512_mul_ps(_mm512_sub_ps(_mm512_set1_ps(box.pmin.x), px), ix);
    const __m512 bx = _mm512_mul_ps(_mm512_sub_ps(_mm512_set1_ps(box.pmax.x), px), ix);
    const __m512 ay = _mm512_mul_ps(_mm512_sub_ps(_mm512_set1_ps(box.pmin.y), py), iy);
    const __m512 by = _mm512_mul_ps(_mm512_sub_ps(_mm512_set1_ps(box.pmax.y), py), iy);
    const __m512 az = _mm512_mul_ps(_mm512_sub_ps(_mm512_set1_ps(box.pmin.z), pz), iz);
    const __m512 bz = _mm512_mul_ps(_mm512_sub_ps(_mm512_set1_ps(box.pmax.z), pz), iz);
    const __m512 tNear = _mm512_max_ps(_mm512_max_ps(_mm512_min_ps(ax, bx), _mm512_min_ps(ay, by)),
                                       _mm512_max_ps(_mm512_min_ps(az, bz), tmin));
    const __m512 tFar = _mm512_min_ps(_mm512_min_ps(_mm512_max_ps(ax, bx), _mm512_max_ps(ay, by)),
                                      _mm512_min_ps(_mm512_max_ps(az, bz), tmax));
    const __mmask16 inside = _mm512_mask_cmp_ps_mask(lanes, tNear, tFar, _CMP_LE_OQ);
    if (inside == 0) continue;
    const MeshVoxelTree* tree = voxels->tree(v);
    if (tree == nullptr) continue;
    auto record = [&](int lane, float t, unsigned face, float u, float w) {
      packet.tmax[lane] = t;
      RecordHit(contexts[lane], self, tree, v, face, u, w);
      found = true;
    };
    RTCIntersectContext inner;
    rtcInitIntersectContext(&inner);
    // Few rays go one by one; setting up a packet costs more than it saves.
    if (__builtin_popcount(inside) <= 3) {
      alignas(64) float lx[kSize], ly[kSize], lz[kSize], lu[kSize], lv[kSize], lw[kSize];
      _mm512_store_ps(lx, px); _mm512_store_ps(ly, py); _mm512_store_ps(lz, pz);
      _mm512_store_ps(lu, sx); _mm512_store_ps(lv, sy); _mm512_store_ps(lw, sz);
      for (uint32_t m = inside; m != 0; m &= m - 1) {
        const int i = __builtin_ctz(m);
        RTCRayHit one;
        one.ray = EmbreeRay({lx[i], ly[i], lz[i]}, {lu[i], lv[i], lw[i]}, packet.tmin[i], packet.tmax[i]);
        one.hit.geomID = RTC_INVALID_GEOMETRY_ID;
        rtcIntersect1(tree->scene(), &inner, &one);
        if (one.hit.geomID != RTC_INVALID_GEOMETRY_ID) record(i, one.ray.tfar, one.hit.primID, one.hit.u, one.hit.v);
      }
      continue;
    }
    if (!packetReady) {
      _mm512_store_ps(rh.ray.org_x, px); _mm512_store_ps(rh.ray.org_y, py); _mm512_store_ps(rh.ray.org_z, pz);
      _mm512_store_ps(rh.ray.dir_x, sx); _mm512_store_ps(rh.ray.dir_y, sy); _mm512_store_ps(rh.ray.dir_z, sz);
      _mm512_store_ps(rh.ray.time, _mm512_setzero_ps());
      _mm512_store_si512(rh.ray.mask, _mm512_set1_epi32(-1));
      _mm512_store_si512(rh.ray.id, _mm512_set_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0));
      _mm512_store_si512(rh.ray.flags, _mm512_setzero_si512());
      packetReady = true;
    }
    alignas(64) int valid[kSize];
    _mm512_store_si512(valid, _mm512_maskz_mov_epi32(inside, _mm512_set1_epi32(-1)));
    _mm512_store_ps(rh.ray.tnear, _mm512_maskz_mov_ps(inside, tmin));
    _mm512_store_ps(rh.ray.tfar, _mm512_mask_blend_ps(inside, _mm512_set1_ps(-1.f), tmax));
    _mm512_store_si512(rh.hit.geomID, _mm512_set1_epi32(int(RTC_INVALID_GEOMETRY_ID)));
    inner.flags = RTC_INTERSECT_CONTEXT_FLAG_COHERENT;
    rtcIntersect16(valid, tree->scene(), &inner, &rh);
    for (uint32_t m = inside; m != 0; m &= m - 1) {
      const int i = __builtin_ctz(m);
      if (rh.hit.geomID[i] != RTC_INVALID_GEOMETRY_ID) record(i, rh.ray.tfar[i], rh.hit.primID[i], rh.hit.u[i], rh.hit.v[i]);
    }
  }
  return found;
}

}  // namespace

bool StaticMeshInterfacePrimitive::intersectPacket(RayPacket& packet, uint32_t laneMask,
                                                   TraceContext* contexts) const {
  MeshVoxels* voxels = contexts[0].store->voxelsOf(getMeshSource());
  if (voxels == nullptr) return false;
  const Matrix c = Cofactors(tm.m);
  const float det = dot(tm.m.f[0], c.f[0]);
  if (det == 0.f || !std::isfinite(det)) return false;
  if (WideVectorsEnabled()) return IntersectSource16(this, voxels, c, det, packet, laneMask, contexts);
  // The packet in the source's space, four lanes at a time.
  constexpr int kSize = RayPacket::kSize;
  alignas(64) RTCRayHit16 rh;
  alignas(64) float ix[kSize], iy[kSize], iz[kSize];
  const __m128 scale = _mm_set1_ps(1.f / det);
  const __m128 m[3][3] = {{_mm_set1_ps(c.f[0].x), _mm_set1_ps(c.f[0].y), _mm_set1_ps(c.f[0].z)},
                          {_mm_set1_ps(c.f[1].x), _mm_set1_ps(c.f[1].y), _mm_set1_ps(c.f[1].z)},
                          {_mm_set1_ps(c.f[2].x), _mm_set1_ps(c.f[2].y), _mm_set1_ps(c.f[2].z)}};
  auto toSource = [&](__m128 x, __m128 y, __m128 z, int row) {
    return _mm_mul_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(x, m[row][0]), _mm_mul_ps(y, m[row][1])),
                                 _mm_mul_ps(z, m[row][2])), scale);
  };
  // 1 / d, with a large value of d's sign where d is 0, so that box tests stay finite.
  auto reciprocal = [](__m128 d) {
    const __m128 zero = _mm_cmpeq_ps(d, _mm_setzero_ps());
    const __m128 big = _mm_or_ps(_mm_and_ps(d, _mm_set1_ps(-0.f)), _mm_set1_ps(1e30f));
    return _mm_or_ps(_mm_and_ps(zero, big), _mm_andnot_ps(zero, _mm_div_ps(_mm_set1_ps(1.f), d)));
  };
  const int groups = (packet.count + 3) / 4;
  for (int g = 0; g < groups; ++g) {
    if (!((laneMask >> (4 * g)) & 0xF)) continue;
    const int o = 4 * g;
    const __m128 ox = _mm_sub_ps(_mm_load_ps(packet.ox + o), _mm_set1_ps(tm.offs.x));
    const __m128 oy = _mm_sub_ps(_mm_load_ps(packet.oy + o), _mm_set1_ps(tm.offs.y));
    const __m128 oz = _mm_sub_ps(_mm_load_ps(packet.oz + o), _mm_set1_ps(tm.offs.z));
    const __m128 dx = _mm_load_ps(packet.dx + o), dy = _mm_load_ps(packet.dy + o), dz = _mm_load_ps(packet.dz + o);
    _mm_store_ps(rh.ray.org_x + o, toSource(ox, oy, oz, 0));
    _mm_store_ps(rh.ray.org_y + o, toSource(ox, oy, oz, 1));
    _mm_store_ps(rh.ray.org_z + o, toSource(ox, oy, oz, 2));
    const __m128 sx = toSource(dx, dy, dz, 0), sy = toSource(dx, dy, dz, 1), sz = toSource(dx, dy, dz, 2);
    _mm_store_ps(rh.ray.dir_x + o, sx);
    _mm_store_ps(rh.ray.dir_y + o, sy);
    _mm_store_ps(rh.ray.dir_z + o, sz);
    _mm_store_ps(ix + o, reciprocal(sx));
    _mm_store_ps(iy + o, reciprocal(sy));
    _mm_store_ps(iz + o, reciprocal(sz));
    for (int i = o; i < o + 4; ++i) {
      rh.ray.time[i] = 0.f;
      rh.ray.mask[i] = 0xFFFFFFFFu;
      rh.ray.id[i] = i;
      rh.ray.flags[i] = 0;
    }
  }
  bool found = false;
  auto record = [&](int lane, const MeshVoxelTree* tree, int voxel, float t, unsigned face, float u, float v) {
    packet.tmax[lane] = t;
    RecordHit(contexts[lane], this, tree, voxel, face, u, v);
    found = true;
  };
  for (int v : voxels->geometryVoxels()) {
    alignas(64) int valid[kSize] = {};
    int active = 0;
    const Box& box = voxels->box(v);
    for (int g = 0; g < groups; ++g) {
      const uint32_t lanes = (laneMask >> (4 * g)) & 0xF;
      if (!lanes) continue;
      const int o = 4 * g;
      auto slab = [&](float lo, float hi, const float* org, const float* invDir, __m128& r_near, __m128& r_far) {
        const __m128 p = _mm_load_ps(org), i = _mm_load_ps(invDir);
        const __m128 a = _mm_mul_ps(_mm_sub_ps(_mm_set1_ps(lo), p), i);
        const __m128 b = _mm_mul_ps(_mm_sub_ps(_mm_set1_ps(hi), p), i);
        r_near = _mm_max_ps(r_near, _mm_min_ps(a, b));
        r_far = _mm_min_ps(r_far, _mm_max_ps(a, b));
      };
      __m128 tNear = _mm_load_ps(packet.tmin + o), tFar = _mm_load_ps(packet.tmax + o);
      slab(box.pmin.x, box.pmax.x, rh.ray.org_x + o, ix + o, tNear, tFar);
      slab(box.pmin.y, box.pmax.y, rh.ray.org_y + o, iy + o, tNear, tFar);
      slab(box.pmin.z, box.pmax.z, rh.ray.org_z + o, iz + o, tNear, tFar);
      const uint32_t inside = uint32_t(_mm_movemask_ps(_mm_cmple_ps(tNear, tFar))) & lanes;
      for (int k = 0; k < 4; ++k) {
        if (!(inside & (1u << k))) continue;
        valid[o + k] = -1;
        ++active;
      }
    }
    if (active == 0) continue;
    const MeshVoxelTree* tree = voxels->tree(v);
    if (tree == nullptr) continue;
    RTCIntersectContext inner;
    rtcInitIntersectContext(&inner);
    // Few rays go one by one; setting up a packet costs more than it saves.
    if (active <= 3) {
      for (int i = 0; i < packet.count; ++i) {
        if (!valid[i]) continue;
        RTCRayHit one;
        one.ray = EmbreeRay({rh.ray.org_x[i], rh.ray.org_y[i], rh.ray.org_z[i]},
                            {rh.ray.dir_x[i], rh.ray.dir_y[i], rh.ray.dir_z[i]}, packet.tmin[i], packet.tmax[i]);
        one.hit.geomID = RTC_INVALID_GEOMETRY_ID;
        rtcIntersect1(tree->scene(), &inner, &one);
        if (one.hit.geomID != RTC_INVALID_GEOMETRY_ID)
          record(i, tree, v, one.ray.tfar, one.hit.primID, one.hit.u, one.hit.v);
      }
      continue;
    }
    for (int i = 0; i < kSize; ++i) {
      rh.ray.tnear[i] = valid[i] ? packet.tmin[i] : 0.f;
      rh.ray.tfar[i] = valid[i] ? packet.tmax[i] : -1.f;
      rh.hit.geomID[i] = RTC_INVALID_GEOMETRY_ID;
    }
    inner.flags = RTC_INTERSECT_CONTEXT_FLAG_COHERENT;
    rtcIntersect16(valid, tree->scene(), &inner, &rh);
    for (int i = 0; i < packet.count; ++i) {
      if (valid[i] && rh.hit.geomID[i] != RTC_INVALID_GEOMETRY_ID)
        record(i, tree, v, rh.ray.tfar[i], rh.hit.primID[i], rh.hit.u[i], rh.hit.v[i]);
    }
  }
  return found;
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
  const auto* voxel = ray.primitive ? dynamic_cast<const StaticMeshVoxelPrimitive*>(ray.primitive->owner) : nullptr;
  if (voxel == nullptr || voxel->tree == nullptr) return;
  record.smoothNormal = voxel->getSmoothNormal(ray);
  record.geometricNormal = voxel->getGNormal(ray);
  voxel->getTriangle(ray, record.triangle);
  voxel->getCornerNormals(ray, record.cornerNormals);
  record.voxelIndex = voxel->voxelIndex;
}

}  // namespace VUtils
