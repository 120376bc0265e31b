#include "scatter/placement_parallel.h"

#include <algorithm>

void PlanPlacement(const PlacementSurface& surface, const PlacementSettings& settings, int budget, int callbackDraws,
                   PlacementPlan& r_plan) {
  using namespace placement_detail;
  PlacementPlan& plan = r_plan;
  plan.accepted.clear();
  RandGenerator rng;
  rng.srand(settings.seed);
  rng.Rand01();  // the first value is thrown away

  const float minScale = settings.minScalePercent * 0.01f;
  SCTex sc;
  PrepareMasks(settings);
  Texmap* const countMask = settings.countMask;
  Texmap* const scaleMask = settings.scaleMask;
  // Without masks the point is not needed to decide anything: its two draws are skipped.
  const bool pointNeeded = countMask != nullptr || scaleMask != nullptr;
  const RandJump skipPoint(2);
  // Rotation and offset, then the caller's draws.
  const RandJump skipRest(6 + static_cast<uint64_t>(std::max(callbackDraws, 0)));

  const int faceCount = surface.mesh->getNumFaces();
  // At most the budget and one more per face; a reservation costs address space only.
  plan.accepted.reserve(static_cast<size_t>(std::max(budget, 0)) + static_cast<size_t>(faceCount));

  // The draws of RunPlacement's candidate, in its order.
  ForEachCandidate(surface, budget, rng, [&](int face, const Point3 (&corners)[3]) {
    const RandGenerator start = rng;
    if (pointNeeded) {
      SetShadingPoint(sc, surface, face, SurfacePoint(rng, corners));
    } else {
      skipPoint.Apply(rng);
    }
    if (countMask && !PassesCountMask(rng, *countMask, sc)) return;
    const float scale = DrawScale(rng, settings, scaleMask, sc);
    if (minScale > scale) return;
    plan.accepted.push_back({start, face, scale});
    skipRest.Apply(rng);
  });
}
