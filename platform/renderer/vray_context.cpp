/*
 * Answers the host's shading queries from the current hit. The hit record and the ray are in world
 * space while maps work in camera space, so vectors are converted on the way out and, in
 * EvalGlobalEnvironMap, back on the way in. Queries that need the core, the shade data or the
 * render instance have a fallback for when it is null. resetHit has to run before each new hit, so
 * that nothing of the last one shows through.
 */
#include "renderer/vray_context.h"

#include "renderer/shading.h"
#include "renderer/vray_core.h"

namespace VUtils {

namespace {

// World-space vectors of the hit are given to maps in camera space, as the host's
// shading contexts do.
Point3 CameraVector(const VRayCore* core, const Vector& v) {
  // Only the matrix part m is applied, since the camera's position must not shift a direction.
  return core ? ToPoint3(v * core->getWorldToCam().m) : ToPoint3(v);
}

}  // namespace

void VRayContext::resetHit() {
  ray.clearHit();
  hitRecord = HitRecord();
  shadingNormal = Vector();
  result = Color();
  // Drops a SetView override, so that V() follows the new ray again.
  viewSet_ = false;
  ior_ = 1.f;
  node = nullptr;
  ResetOutput();
}

Point3 VRayContext::Normal() { return CameraVector(core, shadingNormal); }
Point3 VRayContext::OrigNormal() { return CameraVector(core, hitRecord.smoothNormal); }
Point3 VRayContext::GNormal() { return CameraVector(core, hitRecord.geometricNormal); }

Point3 VRayContext::V() {
  // view_ is returned unconverted, so SetView has to be given a camera-space vector.
  if (viewSet_) return ToPoint3(view_);
  return OrigView();
}

Point3 VRayContext::OrigView() { return CameraVector(core, normalize(ray.dir)); }

Point3 VRayContext::ReflectVector() {
  const Point3 v = V();
  const Point3 n = Normal();
  // Mirrors v about n, which must be of unit length: v = (0.6, 0, -0.8) and n = (0, 0, 1) give
  // (0.6, 0, 0.8).
  return v - n * (2.f * DotProd(v, n));
}

void VRayContext::ScreenUV(Point2& uv, Point2& duv) {
  const float w = core ? float(core->imageWidth()) : 1.f;
  const float h = core ? float(core->imageHeight()) : 1.f;
  // Samples the pixel's centre and flips y, as rows count down from the top: pixel (0, 0) of a 100
  // x 50 image gives (0.005, 0.99).
  uv = Point2((pixelX + 0.5f) / w, 1.f - (pixelY + 0.5f) / h);
  duv = Point2(1.f / w, 1.f / h);
}

Point3 VRayContext::UVW(int channel) {
  if (hitRecord.shadeData == nullptr) return ToPoint3(hitRecord.bary);
  return ToPoint3(hitRecord.shadeData->getUVWcoords(*this, channel));
}

void VRayContext::DPdUVW(Point3 dP[3], int channel) {
  Vector bases[3];
  if (hitRecord.shadeData != nullptr) hitRecord.shadeData->getUVWbases(*this, channel, bases);
  for (int i = 0; i < 3; ++i) dP[i] = CameraVector(core, bases[i]);
}

Point3 VRayContext::UVWNormal(int channel) {
  if (hitRecord.shadeData == nullptr) return GNormal();
  return CameraVector(core, hitRecord.shadeData->getUVWnormal(*this, channel));
}

void VRayContext::GetBGColor(Color& bgcol, Color& transp, BOOL /*fogBG*/) {
  bgcol = core ? core->background(ray.dir) : Color();
  transp = Color();
}

AColor VRayContext::EvalGlobalEnvironMap(Point3 dir) {
  const Vector worldDir = core ? ToVector(dir) * core->getCamToWorld().m : ToVector(dir);
  return AColor(core ? core->background(worldDir) : Color(), 1.f);
}

Point3 VRayContext::PointTo(const Point3& p, RefFrame ito) {
  const Vector w = ToVector(p);
  // World space is the starting point here and the target in PointFrom; a frame without a case
  // returns the point unchanged.
  switch (ito) {
    case REF_CAMERA: return core ? ToPoint3(w * core->getWorldToCam()) : p;
    case REF_OBJECT:
      return hitRecord.shadeInstance ? ToPoint3(hitRecord.shadeInstance->worldToObjectPoint(*this, w)) : p;
    default: return p;
  }
}

Point3 VRayContext::PointFrom(const Point3& p, RefFrame ifrom) {
  const Vector v = ToVector(p);
  switch (ifrom) {
    case REF_CAMERA: return core ? ToPoint3(v * core->getCamToWorld()) : p;
    case REF_OBJECT:
      return hitRecord.shadeInstance ? ToPoint3(hitRecord.shadeInstance->objectToWorldPoint(*this, v)) : p;
    default: return p;
  }
}

Point3 VRayContext::VectorTo(const Point3& p, RefFrame ito) {
  const Vector w = ToVector(p);
  switch (ito) {
    case REF_CAMERA: return CameraVector(core, w);
    case REF_OBJECT:
      return hitRecord.shadeInstance ? ToPoint3(hitRecord.shadeInstance->worldToObjectVector(*this, w)) : p;
    default: return p;
  }
}

Point3 VRayContext::VectorFrom(const Point3& p, RefFrame ifrom) {
  const Vector v = ToVector(p);
  switch (ifrom) {
    // Like CameraVector, this leaves out the offset that PointFrom applies.
    case REF_CAMERA: return core ? ToPoint3(v * core->getCamToWorld().m) : p;
    case REF_OBJECT:
      return hitRecord.shadeInstance ? ToPoint3(hitRecord.shadeInstance->objectToWorldVector(*this, v)) : p;
    default: return p;
  }
}

}  // namespace VUtils
