// GenericPrimitive: everything the renderer intersects. A registered primitive has
// an owner link (null at the top level) and an identifier; the primitive that a ray
// hits leads through its owners to the registered one. Static primitives have world
// bounds, are compiled once per frame before tracing and intersect rays.
#pragma once

#include <algorithm>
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
    while (const GenericPrimitive* owner = p->ownerLink()) p = owner;
    return p;
  }

  // The owner link, null for a top-level primitive. Most primitives keep it in a
  // member of their own (WithOwner); a top-level record need not (see
  // StaticMeshInterfacePrimitive).
  virtual GenericPrimitive* ownerLink() const = 0;
  virtual void setOwnerLink(GenericPrimitive* owner) = 0;

  int primitiveId = -1;
};

// A primitive that keeps its owner link in its member owner.
template <class Base>
class WithOwner : public Base {
 public:
  GenericPrimitive* ownerLink() const override { return owner; }
  void setOwnerLink(GenericPrimitive* link) override { owner = link; }

  GenericPrimitive* owner = nullptr;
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

// The frame's registered primitives by index, as segments: a run of records that lie
// one after another in one array costs its segment alone, whatever its length; other
// primitives are kept one pointer each in fixed blocks, so growing never copies the
// list. Looking up an index costs a step into a table by blocks of indices and
// rarely a few more.
class PrimitiveArray {
 public:
  void push_back(StaticPrimitive* p) {
    if (pointersFree_ == 0) {
      pointerBlocks_.push_back(std::make_unique<StaticPrimitive*[]>(kBlockSize));
      pointersFree_ = kBlockSize;
    }
    StaticPrimitive** slot = pointerBlocks_.back().get() + (kBlockSize - pointersFree_);
    // A pointer goes on the last segment when that holds the pointers just before it.
    if (segments_.empty() || segments_.back().pointers == nullptr ||
        segments_.back().pointers + segments_.back().count != slot) {
      Segment s;
      s.first = size_;
      s.pointers = slot;
      segments_.push_back(s);
    }
    *slot = p;
    --pointersFree_;
    ++segments_.back().count;
    ++size_;
    noteBlocks();
  }
  // count records of one array from first on, each registered as it lies; the index
  // of the first.
  template <class T>
  size_t addRun(T* first, size_t count) {
    const size_t at = size_;
    if (count == 0) return at;
    Segment s;
    s.first = size_;
    s.count = count;
    s.base = reinterpret_cast<char*>(static_cast<StaticPrimitive*>(first));
    s.stride = sizeof(T);
    segments_.push_back(s);
    size_ += count;
    noteBlocks();
    return at;
  }
  StaticPrimitive* operator[](size_t i) const {
    const Segment* s = &segments_[blockSegment_[i >> kBlockBits]];
    while (i >= s->first + s->count) ++s;
    return s->at(i - s->first);
  }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void clear() {
    segments_.clear();
    segments_.shrink_to_fit();
    blockSegment_.clear();
    blockSegment_.shrink_to_fit();
    pointerBlocks_.clear();
    pointerBlocks_.shrink_to_fit();
    pointersFree_ = 0;
    size_ = 0;
  }
  // f(i, p) for the primitives of [begin, end) in order, segment by segment.
  template <typename F>
  void forRange(size_t begin, size_t end, F f) const {
    if (begin >= end) return;
    const Segment* s = &segments_[blockSegment_[begin >> kBlockBits]];
    while (begin >= s->first + s->count) ++s;
    for (size_t i = begin; i < end; ++s) {
      const size_t last = std::min(end, s->first + s->count);
      for (; i < last; ++i) f(i, s->at(i - s->first));
    }
  }
  template <typename F>
  void forEach(F f) const {
    forRange(0, size_, [&](size_t, StaticPrimitive* p) { f(p); });
  }

 private:
  static constexpr size_t kBlockBits = 16, kBlockSize = size_t(1) << kBlockBits;
  struct Segment {
    size_t first = 0, count = 0;
    StaticPrimitive** pointers = nullptr;  // a block of pointers, or else a run:
    char* base = nullptr;                  // the first record's primitive
    size_t stride = 0;                     // and the records' size
    StaticPrimitive* at(size_t k) const {
      return pointers ? pointers[k] : reinterpret_cast<StaticPrimitive*>(base + k * stride);
    }
  };
  // Every block of indices up to size() names the segment that holds its first index.
  void noteBlocks() {
    while (blockSegment_.size() * kBlockSize < size_) {
      const size_t first = blockSegment_.size() * kBlockSize;
      size_t k = blockSegment_.empty() ? 0 : blockSegment_.back();
      while (first >= segments_[k].first + segments_[k].count) ++k;
      blockSegment_.push_back(static_cast<uint32_t>(k));
    }
  }

  std::vector<Segment> segments_;
  std::vector<uint32_t> blockSegment_;
  std::vector<std::unique_ptr<StaticPrimitive*[]>> pointerBlocks_;
  size_t pointersFree_ = 0;  // in the last block
  size_t size_ = 0;
};

}  // namespace VUtils
