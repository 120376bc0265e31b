#include "renderer/lighting.h"

#include <algorithm>
#include <cmath>

namespace VUtils {

Color SkyRadiance(const SkyLight& sky, const Vector& dir) {
  const float up = normalize(dir).z;
  if (up < 0.f) {
    // Below the horizon the haze fades within some 15 degrees into a dim ground that
    // reflects a little of the sky.
    const float toGround = std::min(-4.f * up, 1.f);
    return sky.horizon * (sky.intensity * (1.f - 0.7f * toGround));
  }
  // The horizon's haze gives way to the zenith's colour within the lower sky.
  const float toZenith = std::sqrt(std::min(up, 1.f));
  return (sky.horizon * (1.f - toZenith) + sky.zenith * toZenith) * sky.intensity;
}

Vector CosineDirection(const Vector& n, int k, int count, float u1, float u2) {
  // Strata of equal weight: rings in the radius squared (the cosine weight) by
  // angular sectors, as many sectors as the largest divisor of count that is at
  // most its square root, so that the strata cover the hemisphere once.
  int sectors = 1;
  for (int d = 2; d * d <= count; ++d) {
    if (count % d == 0) sectors = d;
  }
  const int rings = count / sectors;
  const int ring = k / sectors, sector = k % sectors;
  const float r2 = (ring + u1) / rings;
  const float phi = 6.2831853f * (sector + u2) / sectors + 2.3999632f * ring;  // turned a golden angle a ring
  const float radius = std::sqrt(std::min(r2, 1.f));
  const Vector a = std::fabs(n.x) > 0.9f ? Vector(0, 1, 0) : Vector(1, 0, 0);
  const Vector t = normalize(cross(a, n));
  const Vector b = cross(n, t);
  return t * (radius * std::cos(phi)) + b * (radius * std::sin(phi)) + n * std::sqrt(std::max(0.f, 1.f - r2));
}

Vector ShadowRayOrigin(const Vector& point, const Vector& bary, const Vector corners[3], const Vector normals[3]) {
  const float weights[3] = {bary.x, bary.y, bary.z};
  Vector lifted;
  for (int k = 0; k < 3; ++k) {
    const float below = std::min(0.f, dot(point - corners[k], normals[k]));
    lifted = lifted + (point - normals[k] * below) * weights[k];
  }
  return lifted;
}

}  // namespace VUtils
