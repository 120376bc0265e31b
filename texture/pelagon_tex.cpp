#include "texture/pelagon_tex.h"

#include <memory>

#include "host/rand_generator.h"
#include "renderer/vray_context.h"
#include "resources/entry_guard.h"
#include "texture/pelagon_tex_class_desc.h"

PelagonTex::PelagonTex() { GetPelagonTexDesc()->MakeAutoParamBlocks(this); }

PelagonTex::~PelagonTex() {
  // The block description must not hand out a procedure that goes with this texture.
  ParamBlockDesc2* desc = GetPelagonTexBlockDesc();
  if (desc->userDlgProc == &dlgProc) desc->userDlgProc = nullptr;
  DeleteAllRefs();
}

Animatable* PelagonTex::SubAnim(int i) { return i == 0 ? pblock : nullptr; }

RefTargetHandle PelagonTex::GetReference(int i) { return i == 0 ? pblock : nullptr; }

void PelagonTex::SetReference(int i, RefTargetHandle target) {
  if (i != 0) return;
  // Reference 0 holds a parameter block and nothing else.
  const bool block = target == nullptr || target->SuperClassID() == PARAMETER_BLOCK2_CLASS_ID;
  pblock = block ? static_cast<IParamBlock2*>(target) : nullptr;
}

Interval PelagonTex::Validity(TimeValue t) {
  Interval valid = FOREVER;
  Update(t, valid);
  return FOREVER;
}

ReferenceTarget* PelagonTex::Clone(RemapDir& remap) {
  return Guarded(static_cast<ReferenceTarget*>(nullptr), [&]() -> ReferenceTarget* {
    auto copy = std::make_unique<PelagonTex>();
    *static_cast<MtlBase*>(copy.get()) = *static_cast<MtlBase*>(this);
    copy->ReplaceReference(0, remap.CloneRef(pblock));
    BaseClone(this, copy.get(), remap);
    CopyTexValues(*this, *copy);
    return copy.release();
  });
}

ParamDlg* PelagonTex::CreateParamDlg(HWND editorWindow, IMtlParams* params) {
  return Guarded(static_cast<ParamDlg*>(nullptr), [&] {
    ParamDlg* dlg = GetPelagonTexDesc()->CreateParamDlgs(editorWindow, params, this);
    // The procedure serves this texture again, whatever it was handed since.
    dlgProc.servedTexture = this;
    if (dlg) GetPelagonTexBlockDesc()->SetUserDlgProc(0, &dlgProc);
    return dlg;
  });
}

Color PelagonTex::MixColors(RandGenerator& rng) const {
  const Color* colors[6] = {&Color1, &Color2, &Color3, &Color4, &Color5, &Color6};
  const float amounts[6] = {Amount1, Amount2, Amount3, Amount4, Amount5, Amount6};
  float weights[6];
  float sum = 0;
  int certain = -1;  // a colour whose draw was exactly 0 outweighs all others
  for (int i = 0; i < 6; ++i) {
    const float u = rng.Rand01();
    if (u == 0.f) {
      weights[i] = 0;
      if (amounts[i] > 0 && certain < 0) certain = i;
      continue;
    }
    weights[i] = amounts[i] / u;
    sum += weights[i];
  }
  if (certain >= 0) return *colors[certain];
  if (sum == 0) return Color(0, 0, 0);  // every amount 0: no colour has weight
  Color mixed(0, 0, 0);
  for (int i = 0; i < 6; ++i) mixed = mixed + *colors[i] * weights[i];
  return Color(mixed.r / sum, mixed.g / sum, mixed.b / sum);
}

// Transparent black outside the renderer's shading, and for a shading context that fails.
AColor PelagonTex::EvalColor(ShadeContext& sc) {
  const AColor none(0.f, 0.f, 0.f, 0.f);
  return Guarded(none, [&] {
    if (sc.ClassID() != VUtils::kVRayContextClassId) return none;
    const auto& rc = static_cast<const VUtils::VRayContext&>(sc);
    const VUtils::GenericPrimitive* hit = rc.hitRecord.primitive;
    if (hit == nullptr) return none;
    // The instance is the registered primitive at the top of the hit's owner chain.
    const auto instanceId = static_cast<uint32_t>(hit->topPrimitive()->primitiveId);
    RandGenerator rng;
    rng.srand(static_cast<int>(instanceId + static_cast<uint32_t>(Seed)));
    rng.Rand01();  // the first value is thrown away
    return AColor(MixColors(rng), 1.f);
  });
}

float PelagonTex::EvalMono(ShadeContext& sc) {
  const AColor c = EvalColor(sc);
  return (c.g + c.r + c.b) / 3.f;
}
