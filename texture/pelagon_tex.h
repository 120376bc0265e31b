// PelagonTex: the scatter colour texture. Inside the renderer's shading it gives
// every scattered instance one colour of its own, a random weighted mix of six
// colours keyed by the instance identity and Seed; everywhere else it is
// transparent black.
#pragma once

#include "host/imtl.h"

class RandGenerator;

constexpr Class_ID kPelagonTexClassId(0x57D9602A, 0x7270781F);

class PelagonTex : public Texmap {
 public:
  PelagonTex();

  Color Color1{0, 0, 0}, Color2{1, 1, 1}, Color3{0, 0, 0}, Color4{0, 0, 0}, Color5{0, 0, 0}, Color6{0, 0, 0};
  float Amount1 = 1.f, Amount2 = 1.f, Amount3 = 0.f, Amount4 = 0.f, Amount5 = 0.f, Amount6 = 0.f;
  int Seed = 0;

  void GetClassName(TSTR& s) override { s = "PelagonTexture"; }
  SClass_ID SuperClassID() override { return TEXMAP_CLASS_ID; }
  Class_ID ClassID() override { return kPelagonTexClassId; }
  void DeleteThis() override { delete this; }
  AColor EvalColor(ShadeContext& sc) override;
  float EvalMono(ShadeContext& sc) override;
  Point3 EvalNormalPerturb(ShadeContext& /*sc*/) override { return Point3(); }
  Interval Validity(TimeValue /*t*/) override { return FOREVER; }

  // Six draws, one weight each (amount over draw), and the weighted mean of the
  // colours. Shared with the rollup's preview, which draws one long sequence.
  Color MixColors(RandGenerator& rng) const;
};
