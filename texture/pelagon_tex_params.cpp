/*
 * Publishes the texture's colours, amounts and seed by index, through an interface object that
 * lives inside the texture. Reads and writes both go through the kPelagonTexParams rows to the
 * texture's own members, so no second copy needs syncing.
 */
#include <iterator>

#include "texture/pelagon_tex.h"

namespace {
constexpr int kCount = static_cast<int>(std::size(kPelagonTexParams));
}  // namespace

void* PelagonTex::GetInterface(ULONG id) {
  if (id == kPublishedParamsInterfaceId) return static_cast<IPublishedParams*>(&publishedParams_);
  return Texmap::GetInterface(id);
}

void PelagonTex::ReleaseInterface(ULONG id, void* i) {
  if (id == kPublishedParamsInterfaceId) return;  // a member: nothing to give back
  Texmap::ReleaseInterface(id, i);
}

int PelagonTexParams::NumParams() { return kCount; }

ParamDef PelagonTexParams::GetParamDef(int i) { return i >= 0 && i < kCount ? kPelagonTexParams[i].def : ParamDef{}; }

ParamResult PelagonTexParams::GetParam(int i, ParamValue& r_value) {
  if (i < 0 || i >= kCount) return ParamResult::kUnknown;
  const PelagonTexParam& p = kPelagonTexParams[i];
  // Each row sets exactly one member pointer, so one field of r_value is written: index 6 fills f
  // from Amount1, index 12 fills i from Seed.
  if (p.color) r_value.color = texture_.*p.color;
  if (p.amount) r_value.f = texture_.*p.amount;
  if (p.seed) r_value.i = texture_.*p.seed;
  return ParamResult::kOk;
}

ParamResult PelagonTexParams::SetParam(int i, const ParamValue& value) {
  if (i < 0 || i >= kCount) return ParamResult::kUnknown;
  const PelagonTexParam& p = kPelagonTexParams[i];
  // Checked before any write, so a refused value leaves the texture unchanged.
  const ParamResult check = CheckParamValue(p.def, value);
  if (check != ParamResult::kOk) return check;
  if (p.color) texture_.*p.color = value.color;
  if (p.amount) texture_.*p.amount = value.f;
  if (p.seed) texture_.*p.seed = value.i;
  return ParamResult::kOk;
}
