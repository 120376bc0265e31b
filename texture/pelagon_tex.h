// PelagonTex: the scatter colour texture. Inside the renderer's shading it gives
// every scattered instance one colour of its own, a random weighted mix of six
// colours keyed by the instance identity and Seed; everywhere else it is
// transparent black. Its values are plain members, saved with the scene and taken
// over by a clone; its parameter block holds none of them and carries the rollup.
#pragma once

#include "host/custom_controls.h"
#include "host/imtl.h"
#include "host/param_block.h"
#include "host/published_params.h"
#include "scatter/pelagon_published.h"
#include "texture/pelagon_tex_dlg_proc.h"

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
  ~PelagonTex() override;

  IParamBlock2* pblock = nullptr;  // reference 0
  PelagonTexDlgProc dlgProc{this};
  Color Color1{0, 0, 0}, Color2{1, 1, 1}, Color3{0, 0, 0}, Color4{0, 0, 0}, Color5{0, 0, 0}, Color6{0, 0, 0};
  float Amount1 = 1.f, Amount2 = 1.f, Amount3 = 0.f, Amount4 = 0.f, Amount5 = 0.f, Amount6 = 0.f;
  int Seed = 0;
  // The rollup's controls, valid while its page is open.
  ISpinnerControl* seedSpin = nullptr;
  ISpinnerControl* amountSpin[6] = {};
  IColorSwatch* colorSwatch[6] = {};

  void GetClassName(TSTR& s) override { s = "PelagonTexture"; }
  SClass_ID SuperClassID() override { return TEXMAP_CLASS_ID; }
  Class_ID ClassID() override { return kPelagonTexClassId; }
  void DeleteThis() override { delete this; }
  int NumSubs() override { return 1; }
  Animatable* SubAnim(int i) override;
  TSTR SubAnimName(int i) override { return i == 0 ? "Pr" : ""; }
  int NumParamBlocks() override { return 1; }
  IParamBlock2* GetParamBlock(int /*i*/) override { return pblock; }
  IParamBlock2* GetParamBlockByID(BlockID id) override { return pblock && pblock->ID() == id ? pblock : nullptr; }
  int NumRefs() override { return 1; }
  RefTargetHandle GetReference(int i) override;
  // A new texture with the source's name, a clone of its block and its values.
  ReferenceTarget* Clone(RemapDir& remap) override;
  void Update(TimeValue /*t*/, Interval& /*valid*/) override {}
  void Reset() override {}
  Interval Validity(TimeValue t) override;
  // The automatic rollup of the block, driven by dlgProc.
  ParamDlg* CreateParamDlg(HWND editorWindow, IMtlParams* params) override;
  AColor EvalColor(ShadeContext& sc) override;
  float EvalMono(ShadeContext& sc) override;
  Point3 EvalNormalPerturb(ShadeContext& /*sc*/) override { return Point3(); }
  // The colours, amounts and seed, one chunk each (kPelagonTexParams); a load skips
  // chunks it does not know and stops at a damaged one with IO_ERROR.
  IOResult Save(ISave* isave) override;
  IOResult Load(ILoad* iload) override;
  // kPublishedParamsInterfaceId: the values by name; other ids go to the host's default.
  void* GetInterface(ULONG id) override;
  void ReleaseInterface(ULONG id, void* i) override;

  // Six draws, one weight each (amount over draw), and the weighted mean of the
  // colours. Shared with the rollup's preview, which draws one long sequence.
  Color MixColors(RandGenerator& rng) const;

 protected:
  void SetReference(int i, RefTargetHandle target) override;

 private:
  PelagonTexParams publishedParams_{*this};
};

// The texture's values as its rollup edits them: the colours without a limit (the
// swatches take any colour), the amounts from 0 to 100 and the seed from 0 to 65535.
// Each value is one chunk of a saved scene: never renumber them.
struct PelagonTexParam {
  USHORT chunk;
  ParamDef def;
  Color PelagonTex::*color = nullptr;   // kColor
  float PelagonTex::*amount = nullptr;  // kFloat
  int PelagonTex::*seed = nullptr;      // kInt
};

inline constexpr PelagonTexParam kPelagonTexParams[] = {
    {0x0101, {"Color1", ParamKind::kColor}, &PelagonTex::Color1},
    {0x0102, {"Color2", ParamKind::kColor}, &PelagonTex::Color2},
    {0x0103, {"Color3", ParamKind::kColor}, &PelagonTex::Color3},
    {0x0104, {"Color4", ParamKind::kColor}, &PelagonTex::Color4},
    {0x0105, {"Color5", ParamKind::kColor}, &PelagonTex::Color5},
    {0x0106, {"Color6", ParamKind::kColor}, &PelagonTex::Color6},
    {0x0201, {"Amount1", ParamKind::kFloat, 0, 100}, nullptr, &PelagonTex::Amount1},
    {0x0202, {"Amount2", ParamKind::kFloat, 0, 100}, nullptr, &PelagonTex::Amount2},
    {0x0203, {"Amount3", ParamKind::kFloat, 0, 100}, nullptr, &PelagonTex::Amount3},
    {0x0204, {"Amount4", ParamKind::kFloat, 0, 100}, nullptr, &PelagonTex::Amount4},
    {0x0205, {"Amount5", ParamKind::kFloat, 0, 100}, nullptr, &PelagonTex::Amount5},
    {0x0206, {"Amount6", ParamKind::kFloat, 0, 100}, nullptr, &PelagonTex::Amount6},
    {0x0301, {"Seed", ParamKind::kInt, 0, 65535}, nullptr, nullptr, &PelagonTex::Seed},
};

// Copies the colours, amounts and seed.
void CopyTexValues(const PelagonTex& from, PelagonTex& to);
