/*
 * Rescales what VectorTo and VectorFrom return to the length of the vector passed in, and adds up
 * the diffuse light that each light's Illuminate reports.
 */
#include "host/shade_context.h"

namespace {

Point3 WithLength(const Point3& v, float length) {
  const float l = v.Length();
  // A zero vector has no direction to stretch, so it comes back unchanged rather than dividing by
  // zero.
  return l == 0.f ? v : v * (length / l);
}

}  // namespace

Point3 ShadeContext::VectorToNoScale(Point3 p, RefFrame ito) { return WithLength(VectorTo(p, ito), p.Length()); }

Point3 ShadeContext::VectorFromNoScale(Point3 p, RefFrame ifrom) {
  return WithLength(VectorFrom(p, ifrom), p.Length());
}

Color ShadeContext::DiffuseIllum() {
  Color sum;
  Point3 normal = Normal();
  for (int i = 0; i < nLights; ++i) {
    LightDesc* light = Light(i);
    if (light == nullptr) continue;
    Color color;
    Point3 dir;
    float dotNL = 0, diffuseCoef = 0;
    if (light->Illuminate(*this, normal, color, dir, dotNL, diffuseCoef)) sum = sum + color * diffuseCoef;
  }
  return sum;
}
