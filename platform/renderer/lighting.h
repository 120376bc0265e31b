// Lighting of the stand-in renderer: one sun (a distant light with sharp shadows)
// and a sky that lights every surface from the directions it can see, the sky-light
// occlusion taken with a few deterministic rays per camera sample. Values are
// linear and scene-referred: a white diffuse surface lit by a sun of intensity 1
// straight on has the value 1 (before exposure and the tone map, tone_map.h); a
// sky of radiance L all round lights it to L.
#pragma once

#include "host/point3.h"
#include "renderer/vutils_math.h"

namespace VUtils {

struct SunLight {
  Vector direction{0.45f, -0.35f, 0.82f};  // towards the sun, world space; any length but 0
  Color color{1.f, 0.93f, 0.83f};          // of late-morning sunlight
  float intensity = 0.8f;                  // light on a surface facing the sun; 0 switches it off
};

struct SkyLight {
  Color zenith{0.06f, 0.15f, 0.44f};   // radiance straight up
  Color horizon{0.52f, 0.66f, 0.92f};  // radiance at the horizon; below it fading into a dim ground
  float intensity = 1.f;               // scales both; 0 switches the sky light off
  int samples = 4;                     // occlusion rays per camera sample, 1 to 64
};

struct Lighting {
  SunLight sun;
  SkyLight sky;
};

// The sky's radiance seen in a world direction (any length but 0), intensity included.
Color SkyRadiance(const SkyLight& sky, const Vector& dir);

// Direction k of `count` of a cosine-weighted set around the unit normal n: the
// hemisphere is cut into `count` strata of equal weight and (u1, u2) in [0, 1)
// place the direction inside stratum k.
Vector CosineDirection(const Vector& n, int k, int count, float u1, float u2);

// Where a shadow ray leaves a point of a smooth-shaded triangle: the point lifted
// onto the curved surface that the corner normals describe (each corner's tangent
// plane pulls a point that lies below it up to it, weighted by the barycentric
// coordinates), so that faces at the shadow terminator of a coarse mesh do not
// shadow themselves. corners are the triangle's world positions, normals their
// unit normals turned to the side being shaded.
Vector ShadowRayOrigin(const Vector& point, const Vector& bary, const Vector corners[3], const Vector normals[3]);

}  // namespace VUtils
