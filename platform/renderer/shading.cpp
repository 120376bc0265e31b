/*
 * Answers questions about a hit from the context's hit record, in which positions and normals are
 * already worked out. Mapping answers start from faceMapVertices, and each caller has its own
 * fallback for a face without mapping vertices. getUVWbases builds on getUVWderivs, so it inherits
 * that fallback.
 */
#include "renderer/shading.h"

#include "renderer/vray_context.h"

namespace VUtils {

Vector ShadeInstance::getHitPoint(const VRayContext& rc) { return rc.hitRecord.point; }
Vector ShadeInstance::getSmoothNormal(const VRayContext& rc) { return rc.hitRecord.smoothNormal; }
Vector ShadeInstance::getShadingNormal(const VRayContext& rc) { return rc.shadingNormal; }
Vector ShadeInstance::getGeometricNormal(const VRayContext& rc) { return rc.hitRecord.geometricNormal; }
// Goes through the virtual conversion, so overriding worldToObjectPoint changes this answer too.
Vector ShadeInstance::getObjectHitPoint(const VRayContext& rc) { return worldToObjectPoint(rc, rc.hitRecord.point); }
Vector ShadeInstance::getWorldHitPoint(const VRayContext& rc) { return rc.hitRecord.point; }

namespace {

Vector Corner(const float v[9], int k) { return {v[3 * k], v[3 * k + 1], v[3 * k + 2]}; }

}  // namespace

Vector DefaultShadeData::getUVWcoords(const VRayContext& rc, int channel) {
  float v[9];
  if (!faceMapVertices(v, channel, rc)) return rc.hitRecord.bary;
  const Vector& b = rc.hitRecord.bary;
  return Corner(v, 0) * b.x + Corner(v, 1) * b.y + Corner(v, 2) * b.z;
}

void DefaultShadeData::getUVWderivs(const VRayContext& rc, int channel, Vector r_derivs[2]) {
  float v[9];
  if (!faceMapVertices(v, channel, rc)) {
    r_derivs[0] = Vector(1, 0, 0);
    r_derivs[1] = Vector(0, 1, 0);
    return;
  }
  r_derivs[0] = Corner(v, 1) - Corner(v, 0);
  r_derivs[1] = Corner(v, 2) - Corner(v, 0);
}

void DefaultShadeData::getUVWbases(const VRayContext& rc, int channel, Vector r_bases[3]) {
  // Solve the edges e1 = du1 * U + dv1 * V, e2 = du2 * U + dv2 * V for the
  // directions U and V; W is the face normal.
  Vector d[2];
  getUVWderivs(rc, channel, d);
  const Vector& e1 = rc.hitRecord.triangle[1];
  const Vector& e2 = rc.hitRecord.triangle[2];
  const float det = d[0].x * d[1].y - d[1].x * d[0].y;
  // Zero when the mapping triangle has no area in uv, as when its vertices coincide; dividing
  // would then fail, so the axes come from the first edge and the normal.
  if (det == 0.f) {
    r_bases[0] = normalize(e1);
    r_bases[1] = normalize(cross(rc.hitRecord.geometricNormal, e1));
  } else {
    // The sign matters although the lengths are normalized away: a mirrored mapping has a negative
    // determinant, which turns both directions round.
    const float inv = 1.f / det;
    r_bases[0] = normalize((e1 * d[1].y - e2 * d[0].y) * inv);
    r_bases[1] = normalize((e2 * d[0].x - e1 * d[1].x) * inv);
  }
  r_bases[2] = rc.hitRecord.geometricNormal;
}

Vector DefaultShadeData::getUVWnormal(const VRayContext& rc, int /*channel*/) { return rc.hitRecord.geometricNormal; }

}  // namespace VUtils
