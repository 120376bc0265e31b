// The renderer's shading interfaces. An object plays several roles by exposing
// each through one of these faces and answers queries for a face by identifier
// (PluginBase::newInterface). The renderer asks the hit record's partners for
// positions, normals, mapping coordinates and the colour of a hit.
#pragma once

#include <cstdint>

#include "renderer/vutils_math.h"

namespace VUtils {

using InterfaceID = uint32_t;

constexpr InterfaceID kShadeInstanceInterfaceId = 0xFFFF0001;
constexpr InterfaceID kShadeDataInterfaceId = 0xFFFF0002;
constexpr InterfaceID kSurfacePropertiesInterfaceId = 0xFFFF0003;
constexpr InterfaceID kObjectShadeInstanceInterfaceId = 0x77915061;

class VRayContext;
struct RayHit;
struct HitRecord;

// A face of an object handed out by newInterface; it belongs to the object.
class PluginInterface {
 public:
  virtual ~PluginInterface() = default;
};

// The lookup of faces by identifier; null when the object has no such face.
class PluginBase {
 public:
  virtual ~PluginBase() = default;
  virtual PluginInterface* newInterface(InterfaceID /*id*/) { return nullptr; }
};

// Where a hit is and how the surface there is oriented, in world space, and the
// conversions between world space and the space of the object that was hit. The
// defaults read the hit record and treat object space as world space. The face
// answers kShadeInstanceInterfaceId and kObjectShadeInstanceInterfaceId itself.
class ShadeInstance : public PluginBase, public PluginInterface {
 public:
  PluginInterface* newInterface(InterfaceID id) override {
    const bool own = id == kShadeInstanceInterfaceId || id == kObjectShadeInstanceInterfaceId;
    return own ? static_cast<PluginInterface*>(this) : nullptr;
  }

  virtual Vector getHitPoint(const VRayContext& rc);
  virtual Vector getSmoothNormal(const VRayContext& rc);
  virtual Vector getShadingNormal(const VRayContext& rc);
  virtual Vector getGeometricNormal(const VRayContext& rc);

  // Object space (kObjectShadeInstanceInterfaceId).
  virtual Vector getObjectHitPoint(const VRayContext& rc);
  virtual Vector worldToObjectVector(const VRayContext& /*rc*/, const Vector& v) { return v; }
  virtual Vector worldToObjectPoint(const VRayContext& /*rc*/, const Vector& p) { return p; }
  virtual Vector objectToWorldVector(const VRayContext& /*rc*/, const Vector& v) { return v; }
  virtual Vector objectToWorldPoint(const VRayContext& /*rc*/, const Vector& p) { return p; }
  virtual Vector getObjectVelocity(const VRayContext& /*rc*/) { return Vector(); }
  virtual Vector getWorldHitPoint(const VRayContext& rc);
};

// Something that can shade a hit: it writes the colour into the context. It has no
// id of its own; its owner's lookup may answer further ones.
class Shadeable : public PluginBase, public PluginInterface {
 public:
  virtual void shade(VRayContext& rc) = 0;
  // Nonzero when the shading of the hit may let light through; none does here.
  virtual int isTransparent(const VRayContext& /*rc*/) { return 0; }
};

// Surface properties of an object; the renderer's defaults suit every object here.
class SurfaceProperties : public PluginBase, public PluginInterface {
 public:
  PluginInterface* newInterface(InterfaceID id) override {
    return id == kSurfacePropertiesInterfaceId ? static_cast<PluginInterface*>(this) : nullptr;
  }
};

// The owner of primitives: it fills the hit record of hits on them. Like Shadeable,
// it answers ids through its owner's lookup.
class GeometryGenerator : public PluginBase, public PluginInterface {
 public:
  virtual void fillHitRecord(const RayHit& ray, HitRecord& record) = 0;
};

// Mapping data of a hit. The defaults for mapping coordinates interpolate the
// face's three mapping vertices (from faceMapVertices) with the hit's barycentric
// coordinates; a face without them maps to the hit's barycentric coordinates.
class ShadeData : public PluginBase, public PluginInterface {
 public:
  virtual Vector getUVWcoords(const VRayContext& rc, int channel) = 0;
  virtual void getUVWderivs(const VRayContext& rc, int channel, Vector r_derivs[2]) = 0;
  virtual void getUVWbases(const VRayContext& rc, int channel, Vector r_bases[3]) = 0;
  virtual Vector getUVWnormal(const VRayContext& rc, int channel) = 0;
  virtual int faceInfoValue(const VRayContext& /*rc*/) { return 0; }
};

class DefaultShadeData : public ShadeData {
 public:
  Vector getUVWcoords(const VRayContext& rc, int channel) override;
  // Derivatives of the mapping coordinates along the world-space triangle edges.
  void getUVWderivs(const VRayContext& rc, int channel, Vector r_derivs[2]) override;
  // World-space directions in which u, v and w grow on the hit face.
  void getUVWbases(const VRayContext& rc, int channel, Vector r_bases[3]) override;
  // The geometric normal of the hit.
  Vector getUVWnormal(const VRayContext& rc, int channel) override;
  // The three mapping vertices of the hit face for the channel, 9 floats; 0 when
  // the face has none and r_out is left as it was.
  virtual int faceMapVertices(float r_out[9], int channel, const VRayContext& rc) = 0;
};

// The per-hit indices of kShadeDataInterfaceId: the render index of the object that
// was hit, an object-defined value, and flags of the surface.
class ShadeDataIndices : public PluginInterface {
 public:
  virtual int getRenderIndex(const VRayContext& /*rc*/) { return 0; }
  virtual int getUserValue(const VRayContext& /*rc*/) { return 0; }
  virtual int getSurfaceFlags(const VRayContext& /*rc*/) { return 0; }
};

}  // namespace VUtils
