// The packet traversal written once over a lane type (lanes.h): the top level's
// nodes and the voxels of an instance's source, for nearest hits and for occlusion.
// A packet's rays are kLanes / W groups of W lanes, kLanes 32 or, for packets of no
// more than sixteen, 16. Only the files that make an instantiation include this
// (packet_traversal_sse.cpp, packet_traversal_avx512.cpp) and the single-ray
// traversal that shares its stack.
#pragma once

#include <algorithm>
#include <cmath>
#include <typeinfo>

#include <embree3/rtcore.h>

#include "renderer/lanes.h"
#include "renderer/static_mesh_primitive.h"
#include "renderer/top_level_build.h"
#include "renderer/trace_context.h"
#include "renderer/voxel_tree.h"

namespace VUtils {
namespace packet_traversal {

using namespace top_level_ref;

// The builder's trees are at most 32 SAH levels and then halving ones deep (under 50
// for any count that fits the identifiers); three entries more per level.
constexpr int kStackSize = 256;

struct StackEntry {
  uint64_t ref;
  uint32_t lanes;  // rays of a packet that entered the box
  float t;         // where the nearest of them entered
};

// Keeps found[0 .. count) ordered far to near, so that pushing them in order
// brings the nearest child off the stack first.
inline void InsertFarToNear(StackEntry* found, int& count, const StackEntry& e) {
  int k = count++;
  while (k > 0 && found[k - 1].t < e.t) {
    found[k] = found[k - 1];
    --k;
  }
  found[k] = e;
}

// What comes off the stack soon is fetched while a node is still in work: a node's
// two cache lines, or a leaf's first primitive.
inline void PrefetchRef(const TopLevelNode* nodes, const StaticPrimitive* const* leafPrimitives, uint64_t ref) {
  const char* p = IsLeaf(ref) ? reinterpret_cast<const char*>(leafPrimitives[LeafFirst(ref)])
                              : reinterpret_cast<const char*>(&nodes[NodeIndex(ref)]);
  _mm_prefetch(p, _MM_HINT_T0);
  _mm_prefetch(p + 64, _MM_HINT_T0);
}

template <class L>
constexpr uint32_t GroupMask() {
  return L::kWidth >= 32 ? ~0u : (1u << L::kWidth) - 1;
}

// The groups of W lanes that hold a packet's kLanes rays.
template <class L, int kLanes>
constexpr int Groups() {
  return kLanes / L::kWidth;
}

// The lanes of `lanes` whose nearest hit so far lies at or beyond t.
template <class L, int kLanes>
uint32_t LanesReaching(float t, const RayPacket& packet, uint32_t lanes) {
  uint32_t reaching = 0;
  for (int g = 0; g < Groups<L, kLanes>(); ++g) {
    const int o = g * L::kWidth;
    if (!((lanes >> o) & GroupMask<L>())) continue;
    reaching |= LessEqualMask(L::Broadcast(t), L::Load(packet.tmax + o)) << o;
  }
  return reaching & lanes;
}

// Entry and exit of each lane through the box lo .. hi (per axis), clipped to the
// lane's interval; r_near receives the entries.
template <class L>
uint32_t SlabLanes(const float lo[3], const float hi[3], L ox, L oy, L oz, L ix, L iy, L iz, L tmin, L tmax,
                   L& r_near) {
  const L ax = (L::Broadcast(lo[0]) - ox) * ix, bx = (L::Broadcast(hi[0]) - ox) * ix;
  const L ay = (L::Broadcast(lo[1]) - oy) * iy, by = (L::Broadcast(hi[1]) - oy) * iy;
  const L az = (L::Broadcast(lo[2]) - oz) * iz, bz = (L::Broadcast(hi[2]) - oz) * iz;
  r_near = Max(Max(Min(ax, bx), Min(ay, by)), Max(Min(az, bz), tmin));
  const L tFar = Min(Min(Max(ax, bx), Max(ay, by)), Min(Max(az, bz), tmax));
  return LessEqualMask(r_near, tFar);
}

static_assert(RayPacket::kSize <= 32 && RayPacket::kSize % 16 == 0,
              "a packet's lanes are bits of 32-bit masks, and go to Embree sixteen at a time");

// The lanes below n, of a packet's at most 32.
inline uint32_t LowLanes(int n) { return n >= 32 ? ~0u : n <= 0 ? 0u : (1u << n) - 1; }

// The packet's lanes below its count; the others of its kLanes are made to hit nothing.
template <int kLanes>
uint32_t PreparePacket(RayPacket& packet) {
  const int n = std::clamp(packet.count, 0, kLanes);
  for (int i = n; i < kLanes; ++i) {
    packet.ox[i] = packet.oy[i] = packet.oz[i] = 0.f;
    packet.dx[i] = packet.dy[i] = packet.dz[i] = 1.f;
    packet.tmin[i] = INFINITY;
    packet.tmax[i] = -INFINITY;
  }
  return LowLanes(n);
}

// What the instances of one source share on a packet's way through the top level:
// the source's voxels and, for a source of one voxel whose tree has a sphere that
// culls, that tree (which stays until the frame ends). Leaves hold runs of instances
// of one source, so it is looked up once a run; the tree is looked up again until the
// voxel has been asked for.
struct KnownSource {
  const StaticMeshSource* source = nullptr;
  MeshVoxels* voxels = nullptr;
  const MeshVoxelTree* sphereTree = nullptr;
  bool settled = false;

  void update(const StaticMeshInterfacePrimitive& instance, const TraceContext& context) {
    if (instance.getSource() == source && settled) return;
    source = instance.getSource();
    voxels = instance.sourceVoxels(context);
    sphereTree = nullptr;
    settled = true;
    if (voxels == nullptr || voxels->geometryVoxels().size() != 1) return;
    const MeshVoxelTree* tree = nullptr;
    settled = voxels->asked(voxels->geometryVoxels().front(), tree);
    if (tree != nullptr && tree->sphereCulls()) sphereTree = tree;
  }
};

// Whether any of the lanes may come within the sphere of an instance's source tree,
// tested in world space: the sphere's centre under the transform, its radius times a
// bound of the transform's largest stretch (Gershgorin's, over the products of its
// rows), the lanes far from it kept by a bound of its least stretch (from the
// determinant). A lane dropped here the source's own sphere test drops too, so a
// packet that none reaches is spared taking its rays into the source's space.
template <class L, int kLanes>
bool ReachesWorldSphere(const MeshVoxelTree& tree, const Transform& tm, const RayPacket& packet, uint32_t lanes,
                        const L* ox, const L* oy, const L* oz, const L* tmin) {
  const Vector* f = tm.m.f;
  const float g01 = std::fabs(dot(f[0], f[1])), g02 = std::fabs(dot(f[0], f[2])), g12 = std::fabs(dot(f[1], f[2]));
  const float stretch =
      std::max({dot(f[0], f[0]) + g01 + g02, dot(f[1], f[1]) + g01 + g12, dot(f[2], f[2]) + g02 + g12});
  const double det = tm.m.determinant();
  // A thousandth more for the rounding of this test and of the source's.
  const float r2 = tree.sphereRadius2() * stretch * 1.001f;
  const float far2 = float(double(tree.sphereRadius2()) * 1e6 * (det * det) / (double(stretch) * stretch));
  const Vector centre = tree.sphereCentre() * tm;
  for (int g = 0; g < Groups<L, kLanes>(); ++g) {
    const int o = g * L::kWidth;
    const uint32_t groupLanes = (lanes >> o) & GroupMask<L>();
    if (groupLanes != 0 &&
        (SphereLanes(centre, r2, far2, ox[g], oy[g], oz[g], L::Load(packet.dx + o), L::Load(packet.dy + o),
                     L::Load(packet.dz + o), tmin[g], L::Load(packet.tmax + o)) &
         groupLanes) != 0) {
      return true;
    }
  }
  return false;
}

// An instance's source for the packet's lanes (below).
template <class L, bool kAnyHit, int kLanes>
uint32_t TraverseSource(const StaticMeshInterfacePrimitive* self, MeshVoxels* voxels, const Matrix& c, float det,
                        RayPacket& packet, uint32_t laneMask, TraceContext* contexts);

// Nearest hits of the packet's rays over the top level (kAnyHit false), or which of
// them are occluded (kAnyHit true; the returned lanes, whose tmax is then -inf).
template <class L, bool kAnyHit, int kLanes>
uint32_t TraverseTopLevel(const TopLevelNode* nodes, const StaticPrimitive* const* leafPrimitives, uint64_t root,
                          RayPacket& packet, TraceContext* contexts) {
  constexpr int kGroups = Groups<L, kLanes>();
  const uint32_t used = PreparePacket<kLanes>(packet);
  L ox[kGroups], oy[kGroups], oz[kGroups], ix[kGroups], iy[kGroups], iz[kGroups], tmin[kGroups];
  for (int g = 0; g < kGroups; ++g) {
    const int o = g * L::kWidth;
    ox[g] = L::Load(packet.ox + o);
    oy[g] = L::Load(packet.oy + o);
    oz[g] = L::Load(packet.oz + o);
    ix[g] = SafeReciprocal(L::Load(packet.dx + o));
    iy[g] = SafeReciprocal(L::Load(packet.dy + o));
    iz[g] = SafeReciprocal(L::Load(packet.dz + o));
    tmin[g] = L::Load(packet.tmin + o);
  }
  uint32_t occluded = 0;
  KnownSource known;
  StackEntry stack[kStackSize];
  int top = 0;
  stack[top++] = {root, used, -INFINITY};
  while (top > 0) {
    const StackEntry e = stack[--top];
    // Lanes whose nearest hit so far lies before the box need not enter it.
    uint32_t lanes = LanesReaching<L, kLanes>(e.t, packet, e.lanes);
    if (lanes == 0) continue;
    if (IsLeaf(e.ref)) {
      const StaticPrimitive* const* first = leafPrimitives + LeafFirst(e.ref);
      const size_t count = LeafCount(e.ref);
      // The records of a leaf are fetched together rather than one miss after another.
      for (size_t i = 1; i < count; ++i) {
        _mm_prefetch(reinterpret_cast<const char*>(first[i]), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(first[i]) + 64, _MM_HINT_T0);
      }
      for (size_t i = 0; i < count && lanes != 0; ++i) {
        uint32_t found = 0;
        // Instances of a mesh source, nearly every record of a large scene, are traced
        // here, without a virtual call and its way back to this lane width.
        if (typeid(*first[i]) == typeid(StaticMeshInterfacePrimitive)) {
          const auto* instance = static_cast<const StaticMeshInterfacePrimitive*>(first[i]);
          known.update(*instance, contexts[0]);
          // A packet that reaches the sphere goes on whole: the lanes that the source's
          // voxels see, and so Embree's answers, stay the same.
          Matrix c;
          float det = 0.f;
          if (known.voxels != nullptr &&
              (known.sphereTree == nullptr || ReachesWorldSphere<L, kLanes>(*known.sphereTree, instance->getTransform(),
                                                                            packet, lanes, ox, oy, oz, tmin)) &&
              instance->sourceTransform(c, det)) {
            found = TraverseSource<L, kAnyHit, kLanes>(instance, known.voxels, c, det, packet, lanes, contexts);
          }
        } else if constexpr (kAnyHit) {
          found = first[i]->occludedPacket(packet, lanes, contexts);
        } else {
          first[i]->intersectPacket(packet, lanes, contexts);
        }
        if constexpr (kAnyHit) {
          const uint32_t blocked = found & lanes;
          for (uint32_t m = blocked; m != 0; m &= m - 1) packet.tmax[__builtin_ctz(m)] = -INFINITY;
          occluded |= blocked;
          lanes &= ~blocked;
        }
      }
      if (kAnyHit && occluded == used) return occluded;
      continue;
    }
    const TopLevelNode& node = nodes[NodeIndex(e.ref)];
    // All four places are tested and ordered without a branch on what they hold,
    // which the processor could not foresee.
    uint32_t hitLanes[4];
    float nearest[4];
    for (int c = 0; c < 4; ++c) {
      const float lo[3] = {node.bounds[0][c], node.bounds[2][c], node.bounds[4][c]};
      const float hi[3] = {node.bounds[1][c], node.bounds[3][c], node.bounds[5][c]};
      uint32_t hit = 0;
      float t = INFINITY;
      for (int g = 0; g < kGroups; ++g) {
        const int o = g * L::kWidth;
        const uint32_t groupLanes = (lanes >> o) & GroupMask<L>();
        if (kGroups > 1 && !groupLanes) continue;
        L tNear;
        const uint32_t m =
            SlabLanes(lo, hi, ox[g], oy[g], oz[g], ix[g], iy[g], iz[g], tmin[g], L::Load(packet.tmax + o), tNear) &
            groupLanes;
        hit |= m << o;
        t = std::min(t, MinOfLanes(tNear, m));
      }
      // An empty place holds no child, whatever its bounds.
      hitLanes[c] = node.ref(c) == kEmpty ? 0u : hit;
      nearest[c] = t;
    }
    // Pushed far to near, equal entries in the children's order, so that the nearest
    // comes off first: a child's place among the pushed is the number of children
    // that go before it. The ones not pushed fill the places after them.
    int count = 0;
    for (int c = 0; c < 4; ++c) count += hitLanes[c] != 0;
    if (top + 4 > kStackSize) continue;  // deeper than any tree the builder makes
    int skipped = count;
    for (int c = 0; c < 4; ++c) {
      int before = 0;
      for (int j = 0; j < 4; ++j) {
        before += (hitLanes[j] != 0) & ((nearest[j] > nearest[c]) | ((j < c) & (nearest[j] == nearest[c])));
      }
      const bool pushed = hitLanes[c] != 0;
      const int slot = pushed ? before : skipped;
      skipped += !pushed;
      stack[top + slot] = {node.ref(c), hitLanes[c], nearest[c]};
    }
    for (int k = 0; k < count; ++k) PrefetchRef(nodes, leafPrimitives, stack[top + k].ref);
    top += count;
  }
  return occluded;
}

// Voxel trees of this many faces or more take their packets of nearest hits as
// incoherent rays (see TraverseSource).
constexpr int kIncoherentFaces = 1024;

// The packet's lanes of laneMask against the voxels of an instance's source: one
// transform into the source's space per lane and one box test per voxel for the
// whole packet, then the voxel's tree for the lanes inside. Returns the lanes that
// found a nearer hit (recorded in their contexts), or with kAnyHit the lanes that
// are occluded. c and det are the cofactors and determinant of the transform.
template <class L, bool kAnyHit, int kLanes>
uint32_t TraverseSource(const StaticMeshInterfacePrimitive* self, MeshVoxels* voxels, const Matrix& c, float det,
                        RayPacket& packet, uint32_t laneMask, TraceContext* contexts) {
  constexpr int kSize = kLanes, kGroups = Groups<L, kLanes>();
  const uint32_t used = laneMask & LowLanes(packet.count);
  if (used == 0) return 0;
  const Transform& tm = self->getTransform();
  // The rays in the source's space, and the reciprocals of their directions for the
  // voxels' box tests.
  alignas(64) float sox[kSize], soy[kSize], soz[kSize], sdx[kSize], sdy[kSize], sdz[kSize];
  alignas(64) float ix[kSize], iy[kSize], iz[kSize];
  const L scale = L::Broadcast(1.f / det);
  auto row = [&](L x, L y, L z, const Vector& r) {
    return (x * L::Broadcast(r.x) + y * L::Broadcast(r.y) + z * L::Broadcast(r.z)) * scale;
  };
  for (int g = 0; g < kGroups; ++g) {
    const int o = g * L::kWidth;
    const L ox = L::Load(packet.ox + o) - L::Broadcast(tm.offs.x);
    const L oy = L::Load(packet.oy + o) - L::Broadcast(tm.offs.y);
    const L oz = L::Load(packet.oz + o) - L::Broadcast(tm.offs.z);
    const L dx = L::Load(packet.dx + o), dy = L::Load(packet.dy + o), dz = L::Load(packet.dz + o);
    row(ox, oy, oz, c.f[0]).store(sox + o);
    row(ox, oy, oz, c.f[1]).store(soy + o);
    row(ox, oy, oz, c.f[2]).store(soz + o);
    const L sx = row(dx, dy, dz, c.f[0]), sy = row(dx, dy, dz, c.f[1]), sz = row(dx, dy, dz, c.f[2]);
    sx.store(sdx + o);
    sy.store(sdy + o);
    sz.store(sdz + o);
    SafeReciprocal(sx).store(ix + o);
    SafeReciprocal(sy).store(iy + o);
    SafeReciprocal(sz).store(iz + o);
  }
  // The lanes of `lanes` that may reach the tree's sphere.
  auto sphereLanes = [&](const MeshVoxelTree& tree, uint32_t lanes) {
    uint32_t near = 0;
    for (int g = 0; g < kGroups; ++g) {
      const int o = g * L::kWidth;
      if (!((lanes >> o) & GroupMask<L>())) continue;
      near |=
          (tree.sphereLanes(L::Load(sox + o), L::Load(soy + o), L::Load(soz + o), L::Load(sdx + o), L::Load(sdy + o),
                            L::Load(sdz + o), L::Load(packet.tmin + o), L::Load(packet.tmax + o)) &
           GroupMask<L>())
          << o;
    }
    return near & lanes;
  };
  alignas(64) RTCRayHit16 rh;
  bool packetReady = false;  // the packet's fields that no voxel changes
  uint32_t active = used, found = 0;
  for (int v : voxels->geometryVoxels()) {
    // A voxel already loaded is tested against its sphere first, which is cheaper
    // than its box; one not yet asked for is loaded only for rays in its box.
    const MeshVoxelTree* tree = nullptr;
    const bool asked = voxels->asked(v, tree);
    uint32_t near = active;
    if (asked) {
      if (tree == nullptr) continue;
      if (tree->sphereCulls()) near = sphereLanes(*tree, active);
      if (near == 0) continue;
    }
    const Box& box = voxels->box(v);
    const float lo[3] = {box.pmin.x, box.pmin.y, box.pmin.z}, hi[3] = {box.pmax.x, box.pmax.y, box.pmax.z};
    uint32_t inside = 0;
    for (int g = 0; g < kGroups; ++g) {
      const int o = g * L::kWidth;
      const uint32_t groupLanes = (active >> o) & GroupMask<L>();
      if (!groupLanes) continue;
      L tNear;
      inside |=
          (SlabLanes(lo, hi, L::Load(sox + o), L::Load(soy + o), L::Load(soz + o), L::Load(ix + o), L::Load(iy + o),
                     L::Load(iz + o), L::Load(packet.tmin + o), L::Load(packet.tmax + o), tNear) &
           groupLanes)
          << o;
    }
    if (inside == 0) continue;
    if (!asked) tree = voxels->tree(v);
    if (tree == nullptr) continue;
    // Whether the rays go one by one or as a packet is decided by the lanes in the
    // voxel's box, before the sphere drops any: Embree's single-ray and packet code
    // can differ in the last bit. A packet holds the lanes the sphere keeps; its code
    // too can decide an edge between two faces by the lanes it holds.
    const int entered = __builtin_popcount(inside);
    if (!asked && tree->sphereCulls()) near = sphereLanes(*tree, inside);
    inside &= near;
    if (inside == 0) continue;
    RTCIntersectContext inner;
    rtcInitIntersectContext(&inner);
    auto record = [&](int lane, float t, unsigned face, float u, float w) {
      packet.tmax[lane] = t;
      contexts[lane].record(self, tree, v, face, u, w);
      found |= 1u << lane;
    };
    // Few rays go one by one; setting up a packet costs more than it saves.
    if (entered <= 3) {
      for (uint32_t m = inside; m != 0; m &= m - 1) {
        const int i = __builtin_ctz(m);
        const Vector origin(sox[i], soy[i], soz[i]);
        const Vector dir(sdx[i], sdy[i], sdz[i]);
        if constexpr (kAnyHit) {
          RTCRay one = EmbreeRay(origin, dir, packet.tmin[i], packet.tmax[i]);
          rtcOccluded1(tree->scene(), &inner, &one);
          if (one.tfar < 0.f) found |= 1u << i;
        } else {
          RTCRayHit one;
          one.ray = EmbreeRay(origin, dir, packet.tmin[i], packet.tmax[i]);
          one.hit.geomID = RTC_INVALID_GEOMETRY_ID;
          rtcIntersect1(tree->scene(), &inner, &one);
          if (one.hit.geomID != RTC_INVALID_GEOMETRY_ID) record(i, one.ray.tfar, one.hit.primID, one.hit.u, one.hit.v);
        }
      }
    } else {
      // Packets told incoherent take Embree's packet code that lets its rays part ways;
      // its coherent code keeps them together. Occlusion packets leave many points in
      // many directions and part at once: the same answers, a tenth less time tracing
      // shadows. A camera packet keeps together through a tree of few faces (a fir of
      // 400: a tenth faster coherent) and parts in one of many (a ball of 5,000: a
      // sixth faster incoherent; about even at 1,250).
      inner.flags = kAnyHit || tree->faceCount() >= kIncoherentFaces ? RTC_INTERSECT_CONTEXT_FLAG_INCOHERENT
                                                                     : RTC_INTERSECT_CONTEXT_FLAG_COHERENT;
      // Embree takes sixteen lanes at a time.
      for (int h = 0; h < kSize; h += 16) {
        const uint32_t half = (inside >> h) & 0xFFFFu;
        if (half == 0) continue;
        if (!packetReady) {
          for (int i = 0; i < 16; ++i) {
            rh.ray.time[i] = 0.f;
            rh.ray.mask[i] = 0xFFFFFFFFu;
            rh.ray.id[i] = unsigned(i);
            rh.ray.flags[i] = 0;
          }
          packetReady = true;
        }
        alignas(64) int valid[16];
        for (int i = 0; i < 16; ++i) {
          const bool in = (half >> i) & 1u;
          valid[i] = in ? -1 : 0;
          rh.ray.org_x[i] = sox[h + i];
          rh.ray.org_y[i] = soy[h + i];
          rh.ray.org_z[i] = soz[h + i];
          rh.ray.dir_x[i] = sdx[h + i];
          rh.ray.dir_y[i] = sdy[h + i];
          rh.ray.dir_z[i] = sdz[h + i];
          rh.ray.tnear[i] = in ? packet.tmin[h + i] : 0.f;
          rh.ray.tfar[i] = in ? packet.tmax[h + i] : -1.f;
          rh.hit.geomID[i] = RTC_INVALID_GEOMETRY_ID;
        }
        if constexpr (kAnyHit) {
          rtcOccluded16(valid, tree->scene(), &inner, &rh.ray);
          for (uint32_t m = half; m != 0; m &= m - 1) {
            const int i = __builtin_ctz(m);
            if (rh.ray.tfar[i] < 0.f) found |= 1u << (h + i);
          }
        } else {
          rtcIntersect16(valid, tree->scene(), &inner, &rh);
          for (uint32_t m = half; m != 0; m &= m - 1) {
            const int i = __builtin_ctz(m);
            if (rh.hit.geomID[i] != RTC_INVALID_GEOMETRY_ID) {
              record(h + i, rh.ray.tfar[i], rh.hit.primID[i], rh.hit.u[i], rh.hit.v[i]);
            }
          }
        }
      }
    }
    if constexpr (kAnyHit) {
      active &= ~found;
      if (active == 0) break;
    }
  }
  return found;
}

// Packets of sixteen rays or fewer (the instancing benchmark's, the pixels at the
// image's edge, the last shadow rays of a packet's points) take code made for
// sixteen lanes: the same answers, without a second half of lanes that hold nothing.
template <class L, bool kAnyHit>
uint32_t TopLevel(const TopLevelNode* nodes, const StaticPrimitive* const* leafPrimitives, uint64_t root,
                  RayPacket& packet, TraceContext* contexts) {
  return packet.count <= 16
             ? TraverseTopLevel<L, kAnyHit, 16>(nodes, leafPrimitives, root, packet, contexts)
             : TraverseTopLevel<L, kAnyHit, RayPacket::kSize>(nodes, leafPrimitives, root, packet, contexts);
}

template <class L, bool kAnyHit>
uint32_t Source(const StaticMeshInterfacePrimitive* self, MeshVoxels* voxels, const Matrix& c, float det,
                RayPacket& packet, uint32_t laneMask, TraceContext* contexts) {
  return packet.count <= 16
             ? TraverseSource<L, kAnyHit, 16>(self, voxels, c, det, packet, laneMask, contexts)
             : TraverseSource<L, kAnyHit, RayPacket::kSize>(self, voxels, c, det, packet, laneMask, contexts);
}

}  // namespace packet_traversal
}  // namespace VUtils
