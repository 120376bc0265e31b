#include "texture/pelagon_tex.h"

PelagonTex::PelagonTex() = default;

AColor PelagonTex::EvalColor(ShadeContext&) {
  return AColor(0.f, 0.f, 0.f, 0.f);  // outside the renderer's shading
}

float PelagonTex::EvalMono(ShadeContext& sc) {
  const AColor c = EvalColor(sc);
  return (c.g + c.r + c.b) / 3.f;
}
