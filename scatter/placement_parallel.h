// The placement loop of placement_loop.h on every core, with the same candidates,
// draws and transforms bit for bit. How many draws a candidate takes is known once
// its point, mask test and scale are made, so a first pass on the calling thread
// makes only those (each face's fractional test too) and skips the rest of each
// candidate's draws at once; a second pass then makes the tilts, rotations, offsets
// and transforms of the accepted candidates on many threads, each from the
// generator state that the first pass kept for it, four candidates at a time in
// the lanes of the processor's vectors (placement_lanes.h). Masks are evaluated only
// in the first pass. RunPlacement stays the reference that tests compare this with.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>

#include "scatter/placement_lanes.h"
#include "scatter/placement_loop.h"

// The accepted candidates of a placement, in placement order, as runs: candidates
// of one face that follow one another in the draw order, each taking `stride`
// draws. Where masks or the minimum scale decide, every run is one candidate with
// the scale the first pass made; where nothing can drop a candidate, a face's whole
// share is one run and the second pass draws the scales again.
struct PlacementPlan {
  struct Run {
    RandGenerator rng;  // at the first candidate's first draw
    size_t first = 0;   // the first candidate's place among the accepted
    int count = 0;
    int face = 0;
    float scale = 0.f;  // a lone candidate's, unless scalesRedrawn
  };
  std::vector<Run> runs;
  uint64_t stride = 0;
  bool scalesRedrawn = false;
  size_t size() const { return runs.empty() ? 0 : runs.back().first + size_t(runs.back().count); }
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
void RunPlannedPlacement(const PlacementPlan& plan, const PlacementSurface& surface, const PlacementSettings& settings,
                         const Box3& proxyBox, OnAccept&& onAccept, OnNonFinite&& onNonFinite) {
  using namespace placement_detail;
  const CandidateFrame frame = MakeCandidateFrame(settings, proxyBox);
  const Mesh& mesh = *surface.mesh;
  const bool countMask = settings.countMask != nullptr;
  const RandJump nextCandidate(plan.stride);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, plan.size(), 1024), [&](const tbb::blocked_range<size_t>& r) {
    // The run of the range's first candidate, and that candidate's generator.
    auto run = std::upper_bound(plan.runs.begin(), plan.runs.end(), r.begin(),
                                [](size_t k, const PlacementPlan::Run& x) { return k < x.first; }) -
               1;
    RandGenerator next = run->rng;
    RandJump(uint64_t(r.begin() - run->first) * plan.stride).Apply(next);
    // The tilt depends only on the face, so it is made once for the face's candidates.
    int tiltFace = -1;
    Matrix3 tilt;
    // Four candidates' generators, tilts (lanes of one face share the first one's)
    // and transforms, made once for the range: their types construct themselves.
    constexpr int kLanes = 4;
    RandGenerator rngs[kLanes];
    CandidateLane lanes[kLanes];
    Matrix3 laneTilts[kLanes];
    Matrix3 tms[kLanes];
    Point3 positions[kLanes];
    for (size_t k0 = r.begin(); k0 < r.end(); k0 += kLanes) {
      const int count = static_cast<int>(std::min<size_t>(kLanes, r.end() - k0));
      for (int l = 0; l < count; ++l) {
        const size_t k = k0 + size_t(l);
        if (k == run->first + size_t(run->count)) next = (++run)->rng;
        RandGenerator& rng = rngs[l];
        rng = next;
        nextCandidate.Apply(next);
        const Face& face = mesh.faces[run->face];
        const Point3 corners[3] = {mesh.verts[face.v[0]], mesh.verts[face.v[1]], mesh.verts[face.v[2]]};
        const FacePoint at = SurfacePoint(rng, corners);
        if (countMask) rng.Rand01();  // the count mask's draw, its test made by the first pass
        const float scaleDraw = rng.Rand01();
        const float scale = plan.scalesRedrawn ? ScaleOfDraw(settings, scaleDraw) : run->scale;
        const bool sameFace = l > 0 && tiltFace == run->face;
        if (tiltFace != run->face) {
          tilt = FaceTilt(surface.normals[run->face], settings.useNormal);
          tiltFace = run->face;
        }
        if (!sameFace) laneTilts[l] = tilt;
        lanes[l] = {&rng, sameFace ? lanes[l - 1].tilt : &laneTilts[l], at.position, scale};
      }
      PlaceCandidates(settings, frame, lanes, count, tms, positions);
      for (int l = 0; l < count; ++l) {
        if (!IsFinite(tms[l])) {
          onNonFinite(k0 + size_t(l), rngs[l]);
        } else {
          onAccept(k0 + size_t(l), tms[l], positions[l], rngs[l]);
        }
      }
    }
  });
}
