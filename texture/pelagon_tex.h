// PelagonTex: the scatter colour texture. Inside the renderer's shading it gives
// every scattered instance one colour of its own, a random weighted mix of six
// colours keyed by the instance identity and Seed; everywhere else it is
// transparent black.
#pragma once

#include "host/imtl.h"
#include "host/published_params.h"
#include "scatter/pelagon_published.h"

class PelagonTex;
class RandGenerator;

// The texture's values by name, for the host and for programs: a view over
// kPelagonTexParams below.
class PelagonTexParams final : public IPublishedParams {
 public:
  explicit PelagonTexParams(PelagonTex& texture) : texture_(texture) {}
  int NumParams() override;
  ParamDef GetParamDef(int i) override;
  ParamResult GetParam(int i, ParamValue& r_value) override;
  ParamResult SetParam(int i, const ParamValue& value) override;

 private:
  PelagonTex& texture_;
};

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
  // kPublishedParamsInterfaceId: the values by name; other ids go to the host's default.
  void* GetInterface(ULONG id) override;
  void ReleaseInterface(ULONG id, void* i) override;

  // Six draws, one weight each (amount over draw), and the weighted mean of the
  // colours. Shared with the rollup's preview, which draws one long sequence.
  Color MixColors(RandGenerator& rng) const;

 private:
  PelagonTexParams publishedParams_{*this};
};

// The texture's values as its rollup edits them: the colours without a limit (the
// swatches take any colour), the amounts from 0 to 100 and the seed from 0 to 65535.
struct PelagonTexParam {
  ParamDef def;
  Color PelagonTex::*color = nullptr;   // kColor
  float PelagonTex::*amount = nullptr;  // kFloat
  int PelagonTex::*seed = nullptr;      // kInt
};

inline constexpr PelagonTexParam kPelagonTexParams[] = {
    {{"Color1", ParamKind::kColor}, &PelagonTex::Color1},
    {{"Color2", ParamKind::kColor}, &PelagonTex::Color2},
    {{"Color3", ParamKind::kColor}, &PelagonTex::Color3},
    {{"Color4", ParamKind::kColor}, &PelagonTex::Color4},
    {{"Color5", ParamKind::kColor}, &PelagonTex::Color5},
    {{"Color6", ParamKind::kColor}, &PelagonTex::Color6},
    {{"Amount1", ParamKind::kFloat, 0, 100}, nullptr, &PelagonTex::Amount1},
    {{"Amount2", ParamKind::kFloat, 0, 100}, nullptr, &PelagonTex::Amount2},
    {{"Amount3", ParamKind::kFloat, 0, 100}, nullptr, &PelagonTex::Amount3},
    {{"Amount4", ParamKind::kFloat, 0, 100}, nullptr, &PelagonTex::Amount4},
    {{"Amount5", ParamKind::kFloat, 0, 100}, nullptr, &PelagonTex::Amount5},
    {{"Amount6", ParamKind::kFloat, 0, 100}, nullptr, &PelagonTex::Amount6},
    {{"Seed", ParamKind::kInt, 0, 65535}, nullptr, nullptr, &PelagonTex::Seed},
};
