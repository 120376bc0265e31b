#include "scatter/placement_parallel.h"

#include <algorithm>

void PlanPlacement(const PlacementSurface& surface, const PlacementSettings& settings, int budget, int callbackDraws,
                   PlacementPlan& r_plan) {
  using namespace placement_detail;
  PlacementPlan& plan = r_plan;
  plan.runs.clear();
  // Point (two draws), count mask (with a mask), scale, rotation and offset (six), then the caller's.
  plan.stride = 2 + (settings.countMask ? 1 : 0) + 1 + 6 + static_cast<uint64_t>(std::max(callbackDraws, 0));
  RandGenerator rng;
  rng.srand(settings.seed);
  rng.Rand01();  // the first value is thrown away

  const float minScale = settings.minScalePercent * 0.01f;
  SCTex sc;
  PrepareMasks(settings);
  Texmap* const countMask = settings.countMask;
  Texmap* const scaleMask = settings.scaleMask;
  size_t accepted = 0;

  // Without masks, scales of at least 0 and no minimum above 0, every candidate is
  // accepted: a face's share is one run, skipped over in one jump.
  plan.scalesRedrawn =
      !countMask && !scaleMask && minScale <= 0.f && settings.scaleFromPercent >= 0.f && settings.scaleToPercent >= 0.f;
  if (plan.scalesRedrawn) {
    ForEachFaceCandidates(surface, budget, rng, [&](int face, const Point3(&)[3], int count) {
      plan.runs.push_back({rng, accepted, count, face, 0.f});
      accepted += size_t(count);
      RandJump(uint64_t(count) * plan.stride).Apply(rng);
    });
    return;
  }

  // Otherwise the draws of RunPlacement's candidate, in its order, without the point
  // where no mask needs it.
  const bool pointNeeded = countMask != nullptr || scaleMask != nullptr;
  const RandJump skipPoint(2);
  const RandJump skipRest(plan.stride - 2 - (countMask ? 1 : 0) - 1);
  // At most the budget and one more per face; a reservation costs address space only.
  plan.runs.reserve(static_cast<size_t>(std::max(budget, 0)) + static_cast<size_t>(surface.mesh->getNumFaces()));
  ForEachCandidate(surface, budget, rng, [&](int face, const Point3(&corners)[3]) {
    const RandGenerator start = rng;
    if (pointNeeded) {
      SetShadingPoint(sc, surface, face, SurfacePoint(rng, corners));
    } else {
      skipPoint.Apply(rng);
    }
    if (countMask && !PassesCountMask(rng, *countMask, sc)) return;
    const float scale = DrawScale(rng, settings, scaleMask, sc);
    if (minScale > scale) return;
    plan.runs.push_back({start, accepted++, 1, face, scale});
    skipRest.Apply(rng);
  });
}
