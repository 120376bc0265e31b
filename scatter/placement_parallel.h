// The placement loop of placement_loop.h on every core, with the same candidates,
// draws and transforms bit for bit. How many draws a candidate takes is known once
// its point, mask test and scale are made, so a first pass on the calling thread
// makes only those (each face's fractional test too) and skips the rest of each
// candidate's draws at once; a second pass then makes the tilts, rotations, offsets
// and transforms of the accepted candidates on many threads, each from the
// generator state that the first pass kept for it. Masks are evaluated only in the
// first pass. RunPlacement stays the reference that tests compare this with.
#pragma once

#include <cstddef>
#include <vector>

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>

#include "scatter/placement_loop.h"

// The accepted candidates of a placement, in placement order.
struct PlacementPlan {
  struct Accepted {
    RandGenerator rng;  // at the candidate's first draw
    int face = 0;
    float scale = 0.f;
  };
  std::vector<Accepted> accepted;
};

// The first pass for a budget of `budget` instances, into r_plan (emptied first).
// callbackDraws is how many draws the caller's onAccept (and onNonFinite in its
// place) takes from the generator. When a mask throws, the exception goes on to the
// caller and r_plan keeps the candidates accepted before it, as RunPlacement has
// handed those on by then.
void PlanPlacement(const PlacementSurface& surface, const PlacementSettings& settings, int budget, int callbackDraws,
                   PlacementPlan& r_plan);

// The second pass: for the k-th accepted candidate of the plan (k from 0) either
// onAccept(k, tm, pos, rng) or onNonFinite(k, rng), with the transform, position and
// generator that RunPlacement gives its k-th accepted candidate. They run on any
// thread, each k once, in no particular order; each must take exactly the plan's
// callbackDraws from rng.
template <class OnAccept, class OnNonFinite>
void RunPlannedPlacement(const PlacementPlan& plan, const PlacementSurface& surface,
                         const PlacementSettings& settings, const Box3& proxyBox, OnAccept&& onAccept,
                         OnNonFinite&& onNonFinite) {
  using namespace placement_detail;
  const CandidateFrame frame = MakeCandidateFrame(settings, proxyBox);
  const Mesh& mesh = *surface.mesh;
  const bool countMask = settings.countMask != nullptr;
  tbb::parallel_for(tbb::blocked_range<size_t>(0, plan.accepted.size(), 1024), [&](const tbb::blocked_range<size_t>& r) {
    for (size_t k = r.begin(); k != r.end(); ++k) {
      const PlacementPlan::Accepted& a = plan.accepted[k];
      RandGenerator rng = a.rng;
      const Face& face = mesh.faces[a.face];
      const Point3 corners[3] = {mesh.verts[face.v[0]], mesh.verts[face.v[1]], mesh.verts[face.v[2]]};
      const FacePoint at = SurfacePoint(rng, corners);
      if (countMask) rng.Rand01();  // the count mask's draw, its test made by the first pass
      rng.Rand01();                 // the scale's draw; the first pass kept the scale
      const Matrix3 tilt = FaceTilt(surface.normals[a.face], settings.useNormal);
      Point3 pos;
      const Matrix3 tm = PlaceCandidate(rng, settings, frame, tilt, at, a.scale, pos);
      if (!IsFinite(tm)) {
        onNonFinite(k, rng);
      } else {
        onAccept(k, tm, pos, rng);
      }
    }
  });
}
