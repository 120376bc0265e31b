/*
 * Turns the primitives registered for a frame into trees that rays can be traced against, and
 * takes them down again. Registration only fills a list; prepareFrame then numbers the primitives,
 * registers their mesh sources, builds the top level and last sets the flag that the queries test,
 * so a query outside a prepared frame reports no hit. Each query keeps its working state in trace
 * contexts on its own stack and copies a nearest hit back into the ray. The identifier counter and
 * the statistics outlive endFrame.
 */
#include "renderer/geometry_store.h"

#include <algorithm>
#include <limits>

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/enumerable_thread_specific.h>
#include <oneapi/tbb/parallel_for.h>

#include "renderer/static_mesh_primitive.h"
#include "renderer/trace_context.h"
#include "renderer/vray_context.h"

namespace VUtils {

namespace {

// The first n rays into the packet's lanes, for nearest hits and occlusion alike.
void LoadPacket(const RayHit* const* rays, int n, RayPacket& packet) {
  // The caller keeps n within RayPacket::kSize, since nothing here checks it; lanes from n on keep
  // the zeros the packet was made with.
  for (int i = 0; i < n; ++i) {
    const RayHit& r = *rays[i];
    packet.ox[i] = r.origin.x;
    packet.oy[i] = r.origin.y;
    packet.oz[i] = r.origin.z;
    packet.dx[i] = r.dir.x;
    packet.dy[i] = r.dir.y;
    packet.dz[i] = r.dir.z;
    packet.tmin[i] = r.tmin;
    packet.tmax[i] = r.tmax;
  }
}

}  // namespace

GeometryStore::GeometryStore(BuildContext* context) : context_(context) {}

// Ending the frame here too gives voxels back when the store goes mid-frame, so the mesh sources
// must still exist at this point.
GeometryStore::~GeometryStore() { endFrame(); }

// With the counter at 10, a count of 3 returns 10 and leaves 13; a negative count takes nothing.
// The counter is a plain int, so calls must not overlap.
int GeometryStore::reserveIds(int count) {
  const int first = nextId_;
  nextId_ += std::max(count, 0);
  return first;
}

void GeometryStore::addStaticPrimitive(StaticPrimitive* primitive, GenericPrimitive* owner, int id) {
  if (primitive == nullptr) return;
  primitive->setOwnerLink(owner);
  primitive->primitiveId = id;
  primitives_.push_back(primitive);
}

MeshVoxels* GeometryStore::voxelsOf(MeshInterface* mesh) {
  auto it = std::lower_bound(meshVoxels_.begin(), meshVoxels_.end(), mesh,
                             [](const std::unique_ptr<MeshVoxels>& v, MeshInterface* m) { return v->mesh() < m; });
  return it != meshVoxels_.end() && (*it)->mesh() == mesh ? it->get() : nullptr;
}

MeshVoxels& GeometryStore::registerMeshSource(MeshInterface* mesh) {
  // Millions of instances name a few sources, one after another.
  if (lastRegistered_ != nullptr && lastRegistered_->mesh() == mesh) return *lastRegistered_;
  auto it = std::lower_bound(meshVoxels_.begin(), meshVoxels_.end(), mesh,
                             [](const std::unique_ptr<MeshVoxels>& v, MeshInterface* m) { return v->mesh() < m; });
  if (it == meshVoxels_.end() || (*it)->mesh() != mesh) {
    // Inserting at the lower bound keeps the order both searches rely on. Only the owning pointers
    // move, so references handed out earlier stay valid.
    it = meshVoxels_.insert(it, std::make_unique<MeshVoxels>(mesh, context_->device, &counts_));
  }
  lastRegistered_ = it->get();
  return **it;
}

void GeometryStore::compileFrame() {
  const size_t count = primitives_.size();
  if (count == 0) return;
  // Read in fixed chunks: a first pass sums each chunk's runs of identifiers and notes
  // whether a primitive in it compiles itself; the runs are then reserved in the
  // frame's order, and a second pass hands each primitive its run, asking it again
  // for the run's length rather than keeping a length per primitive.
  constexpr size_t kChunk = 16384;
  // Rounded up: 40000 primitives make 3 chunks, the last holding 7232.
  const size_t chunks = (count + kChunk - 1) / kChunk;
  auto chunkEnd = [count](size_t c) { return std::min(count, (c + 1) * kChunk); };
  std::vector<int64_t> chunkIds(chunks, 0);
  // Chars rather than bool, whose packed bits would make threads writing neighbouring chunks touch
  // the same word.
  std::vector<char> chunkWalked(chunks, 0);  // compiled one by one, in order
  struct Found {
    std::vector<MeshInterface*> sources;
    uint64_t untraceable = 0;
  };
  tbb::enumerable_thread_specific<Found> found;
  tbb::parallel_for(tbb::blocked_range<size_t>(0, chunks, 1), [&](const tbb::blocked_range<size_t>& r) {
    Found& f = found.local();
    MeshInterface* last = nullptr;
    for (size_t c = r.begin(); c != r.end(); ++c) {
      int64_t sum = 0;
      bool walked = false;
      primitives_.forRange(c * kChunk, chunkEnd(c), [&](size_t, const StaticPrimitive* p) {
        MeshInterface* source = nullptr;
        const int ids = p->compileIds(source);
        // A negative answer means the primitive compiles itself; it adds nothing to the sum but
        // sends its whole chunk down the serial path.
        walked |= ids < 0;
        sum += std::max(ids, 0);
        if (source != nullptr && source != last) {
          if (std::find(f.sources.begin(), f.sources.end(), source) == f.sources.end()) f.sources.push_back(source);
          last = source;
        }
        if (!p->traceable()) ++f.untraceable;
      });
      chunkIds[c] = sum;
      chunkWalked[c] = walked;
    }
  });
  // Merged on one thread because registering changes the sorted list. A source found by several
  // threads is still registered once.
  for (const Found& f : found) {
    for (MeshInterface* source : f.sources) registerMeshSource(source);
    untraceableInstances_ += f.untraceable;
  }
  // The runs in the frame's order: a chunk without a primitive that compiles itself
  // takes its runs at once, the others are compiled here one by one.
  std::vector<int> chunkFirst(chunks, 0);
  // If the counter stands at 100 and the first chunk needs 5 identifiers, the second starts at
  // 105, whichever way either is compiled.
  for (size_t c = 0; c < chunks; ++c) {
    if (!chunkWalked[c]) {
      chunkFirst[c] = reserveIds(static_cast<int>(chunkIds[c]));
      continue;
    }
    primitives_.forRange(c * kChunk, chunkEnd(c), [&](size_t, StaticPrimitive* p) {
      MeshInterface* source = nullptr;
      const int ids = p->compileIds(source);
      // compile receives the store and can draw identifiers from it, so it must run in turn with
      // the reservations around it.
      if (ids < 0) p->compile(*this);
      else p->compileWithIds(reserveIds(ids));
    });
  }
  tbb::parallel_for(tbb::blocked_range<size_t>(0, chunks, 1), [&](const tbb::blocked_range<size_t>& r) {
    for (size_t c = r.begin(); c != r.end(); ++c) {
      if (chunkWalked[c]) continue;
      int next = chunkFirst[c];
      primitives_.forRange(c * kChunk, chunkEnd(c), [&](size_t, StaticPrimitive* p) {
        MeshInterface* source = nullptr;
        // This must equal the first pass's answer, or runs would overlap or leave gaps.
        const int ids = p->compileIds(source);
        p->compileWithIds(next);
        next += ids;
      });
    }
  });
}

void GeometryStore::prepareFrame() {
  compileFrame();
  tree_.build(primitives_);
  primitivesLeftOut_ += tree_.leftOut();
  prepared_ = true;
}

void GeometryStore::endFrame() {
  // Voxels go back before the sources may be destroyed by their owners.
  for (auto& v : meshVoxels_) v->relinquishAll();
  meshVoxels_.clear();
  lastRegistered_ = nullptr;
  tree_.clear();
  prepared_ = false;
  primitives_.clear();
}

namespace {

// Moves a trace context's nearest hit into the ray.
bool TakeHit(const TraceContext& context, float tmax, RayHit& ray) {
  // A context without an instance is a miss, and the ray keeps its tmax.
  if (context.instance == nullptr) return false;
  ray.tmax = tmax;
  ray.voxelHit.owner = const_cast<StaticMeshInterfacePrimitive*>(context.instance);
  // A first voxel identifier of 40 and voxel index 2 give 42.
  ray.voxelHit.primitiveId = context.instance->getFirstVoxelId() + context.voxelIndex;
  ray.voxelHit.voxelIndex = context.voxelIndex;
  ray.voxelHit.tree = context.tree;
  // The chain runs from the face to the voxel to the instance. Its links point into the ray
  // itself, so they hold only while the ray stays in place.
  ray.faceHit.owner = &ray.voxelHit;
  ray.faceHit.primitiveId = context.faceIndex;
  ray.faceIndex = context.faceIndex;
  // The weights sum to 1: u = 0.25 and v = 0.5 give (0.25, 0.25, 0.5).
  ray.bary = {1.f - context.u - context.v, context.u, context.v};
  ray.primitive = &ray.faceHit;
  return true;
}

}  // namespace

bool GeometryStore::intersect(RayHit& ray) {
  // Cleared before the prepared test, so a reused ray cannot keep an earlier hit.
  ray.clearHit();
  if (!prepared_) return false;
  TraceContext context(this);
  float tmax = ray.tmax;
  tree_.intersect(primitives_, ray.origin, ray.dir, ray.tmin, tmax, context);
  return TakeHit(context, tmax, ray);
}

void GeometryStore::intersectPacket(RayHit* const* rays, int count) {
  for (int i = 0; i < count; ++i) rays[i]->clearHit();
  if (!prepared_) return;
  for (int first = 0; first < count; first += RayPacket::kSize) {
    const int n = std::min(count - first, RayPacket::kSize);
    RayPacket packet{};
    packet.count = n;
    // Fresh contexts for each batch, or a ray that misses could take over a hit from the batch
    // before.
    TraceContext contexts[RayPacket::kSize];
    for (TraceContext& c : contexts) c.store = this;
    LoadPacket(rays + first, n, packet);
    tree_.intersectPacket(primitives_, packet, contexts);
    for (int i = 0; i < n; ++i) TakeHit(contexts[i], packet.tmax[i], *rays[first + i]);
  }
}

uint32_t GeometryStore::occludedPacket(const RayHit* const* rays, int count) {
  if (!prepared_ || count <= 0) return 0;
  RayPacket packet{};
  // Rays past the packet size are not tested and get no bit, unlike intersectPacket, which goes on
  // in batches.
  packet.count = std::min(count, RayPacket::kSize);
  TraceContext contexts[RayPacket::kSize];
  for (TraceContext& c : contexts) c.store = this;
  LoadPacket(rays, packet.count, packet);
  return tree_.occludedPacket(primitives_, packet, contexts);
}

bool GeometryStore::occluded(const RayHit& ray) {
  if (!prepared_) return false;
  TraceContext context(this);
  return tree_.occluded(primitives_, ray.origin, ray.dir, ray.tmin, ray.tmax, context);
}

}  // namespace VUtils
