// GenericPrimitive: everything the renderer intersects. A registered primitive has
// an owner link (null at the top level) and an identifier; the primitive that a ray
// hits leads through its owners to the registered one. Static primitives have world
// bounds, are compiled once per frame before tracing and intersect rays.
#pragma once

#include <cstdint>

#include "renderer/vutils_math.h"

namespace VUtils {

class GeometryStore;
struct RayHit;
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
  virtual void compile(GeometryStore& store) {}
  // On a hit nearer than r_tmax: shortens r_tmax, records the hit in the context
  // and returns true. Directions need not be of unit length.
  virtual bool intersect(const Vector& origin, const Vector& dir, float tmin, float& r_tmax,
                         TraceContext& context) const = 0;
  // True when anything lies on the ray between tmin and tmax.
  virtual bool occluded(const Vector& origin, const Vector& dir, float tmin, float tmax,
                        TraceContext& context) const = 0;
  // Fills the shading record of a hit that intersect reported.
  virtual void fillHitRecord(const RayHit& ray, HitRecord& record) const = 0;
};

}  // namespace VUtils
