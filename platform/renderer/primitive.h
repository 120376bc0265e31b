// GenericPrimitive: everything the renderer intersects. A registered primitive has
// an owner link (null at the top level) and an identifier; the primitive that a ray
// hits leads through its owners to the registered one. Static primitives have world
// bounds, are compiled once per frame before tracing and intersect rays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "renderer/vutils_math.h"

namespace VUtils {

class GeometryStore;
class MeshInterface;
struct RayHit;
struct RayPacket;
struct HitRecord;
struct TraceContext;

class GenericPrimitive {
 public:
  virtual ~GenericPrimitive() = default;

  // The registered primitive at the top of the owner chain.
  const GenericPrimitive* topPrimitive() const {
    const GenericPrimitive* p = this;
    while (p->owner != nullptr) p = p->owner;
    return p;
  }

  GenericPrimitive* owner = nullptr;
  int primitiveId = -1;
};

class StaticPrimitive : public GenericPrimitive {
 public:
  virtual Box getBBox() const = 0;
  // Called once per frame, on one thread, after every primitive is registered.
  virtual void compile(GeometryStore& /*store*/) {}
  // A primitive whose compile does no more than take a run of identifiers from the
  // store and register a mesh source can say so, and is then compiled on several
  // threads at once instead: compileIds gives the run's length and the source (or
  // null), the store reserves the runs in the frame's order as compile would, and
  // compileWithIds receives the run's first identifier. -1: compile is called.
  virtual int compileIds(MeshInterface*& /*r_source*/) const { return -1; }
  virtual void compileWithIds(int /*firstId*/) {}
  // Whether the primitive lies within what the renderer can trace (renderer/traceable.h);
  // the store counts those that do not, asking on several threads at once.
  virtual bool traceable() const { return true; }
  // On a hit nearer than r_tmax: shortens r_tmax, records the hit in the context
  // and returns true. Directions need not be of unit length.
  virtual bool intersect(const Vector& origin, const Vector& dir, float tmin, float& r_tmax,
                         TraceContext& context) const = 0;
  // intersect for each ray of the packet whose bit is set in laneMask, with one
  // trace context per lane; true when any ray found a nearer hit.
  virtual bool intersectPacket(RayPacket& packet, uint32_t laneMask, TraceContext* contexts) const;
  // occluded for each ray of the packet whose bit is set in laneMask: the bits of
  // the rays that something blocks.
  virtual uint32_t occludedPacket(RayPacket& packet, uint32_t laneMask, TraceContext* contexts) const;
  // True when anything lies on the ray between tmin and tmax.
  virtual bool occluded(const Vector& origin, const Vector& dir, float tmin, float tmax,
                        TraceContext& context) const = 0;
  // Fills the shading record of a hit that intersect reported.
  virtual void fillHitRecord(const RayHit& ray, HitRecord& record) const = 0;
};

// The frame's registered primitives by index. Stored in fixed blocks, so growing
// never copies the list and never leaves freed copies of it resident.
class PrimitiveArray {
 public:
  void push_back(StaticPrimitive* p) {
    if ((size_ & kBlockMask) == 0) blocks_.push_back(std::make_unique<StaticPrimitive*[]>(kBlockSize));
    blocks_.back()[size_ & kBlockMask] = p;
    ++size_;
  }
  // Room for count more at the end, each place filled by set before it is read;
  // the index of the first.
  size_t grow(size_t count) {
    const size_t first = size_;
    while (blocks_.size() * kBlockSize < size_ + count)
      blocks_.push_back(std::make_unique<StaticPrimitive*[]>(kBlockSize));
    size_ += count;
    return first;
  }
  // Places below size() may be set from several threads at once, each by one.
  void set(size_t i, StaticPrimitive* p) { blocks_[i >> kBlockBits][i & kBlockMask] = p; }
  StaticPrimitive* operator[](size_t i) const { return blocks_[i >> kBlockBits][i & kBlockMask]; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void clear() {
    blocks_.clear();
    blocks_.shrink_to_fit();
    size_ = 0;
  }
  template <typename F>
  void forEach(F f) const {
    for (size_t i = 0; i < size_; ++i) f((*this)[i]);
  }

 private:
  static constexpr size_t kBlockBits = 16, kBlockSize = size_t(1) << kBlockBits, kBlockMask = kBlockSize - 1;
  std::vector<std::unique_ptr<StaticPrimitive*[]>> blocks_;
  size_t size_ = 0;
};

}  // namespace VUtils
