#include "host/std_mtl.h"

void StdMtl::SetDiffuseMap(Texmap* map) { HoldTarget(diffuseMap, map); }

Color StdMtl::DiffuseAt(ShadeContext& sc) {
  if (diffuseMap == nullptr || !sc.doMaps) return diffuse;
  const AColor c = diffuseMap->EvalColor(sc);
  return {c.r, c.g, c.b};
}

void StdMtl::Update(TimeValue t, Interval& valid) {
  if (diffuseMap) diffuseMap->Update(t, valid);
}

int StdMtl::LoadMapFiles(TimeValue t) { return diffuseMap ? diffuseMap->LoadMapFiles(t) : 1; }
