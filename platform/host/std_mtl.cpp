/*
 * Sets map and sub-material pointers through HoldTarget, and passes Update and LoadMapFiles on to
 * those that are present.
 */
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

void MultiMtl::SetNumSubMtls(int count) {
  // Slots past the new count are cleared through HoldTarget first, as resize would drop the bare
  // pointers without giving up their references.
  for (int i = count; i < NumSubMtls(); ++i) HoldTarget(subs_[i], static_cast<Mtl*>(nullptr));
  subs_.resize(static_cast<size_t>(count < 0 ? 0 : count), nullptr);
}

void MultiMtl::SetSubMtl(int i, Mtl* mtl) {
  if (i >= 0 && i < NumSubMtls()) HoldTarget(subs_[i], mtl);
}

Mtl* MultiMtl::SubMtlFor(int number) const {
  if (subs_.empty()) return nullptr;
  const int count = NumSubMtls();
  // Negative numbers wrap too: with 3 sub-materials, 4 gives 1 and -1 gives 2.
  return subs_[static_cast<size_t>(((number % count) + count) % count)];
}

void MultiMtl::Update(TimeValue t, Interval& valid) {
  for (Mtl* m : subs_) {
    if (m) m->Update(t, valid);
  }
}

int MultiMtl::LoadMapFiles(TimeValue t) {
  int ok = 1;
  for (Mtl* m : subs_) {
    // A failure is remembered, but the remaining sub-materials still load.
    if (m && !m->LoadMapFiles(t)) ok = 0;
  }
  return ok;
}
