#include "renderer/geometry_store.h"

#include <algorithm>
#include <limits>

#include "renderer/static_mesh_primitive.h"
#include "renderer/trace_context.h"
#include "renderer/vray_context.h"

namespace VUtils {

namespace {

// The top level is one Embree user geometry with a primitive per registered
// primitive; its callbacks hand the ray to the primitive. Only rtcIntersect1 and
// rtcOccluded1 are used, so every callback sees a single ray.
void PrimitiveBounds(const RTCBoundsFunctionArguments* args) {
  const auto* store = static_cast<const GeometryStore*>(args->geometryUserPtr);
  const Box b = store->primitive(args->primID)->getBBox();
  args->bounds_o->lower_x = b.pmin.x; args->bounds_o->lower_y = b.pmin.y; args->bounds_o->lower_z = b.pmin.z;
  args->bounds_o->upper_x = b.pmax.x; args->bounds_o->upper_y = b.pmax.y; args->bounds_o->upper_z = b.pmax.z;
}

void PrimitiveIntersect(const RTCIntersectFunctionNArguments* args) {
  if (!args->valid[0]) return;
  auto* store = static_cast<const GeometryStore*>(args->geometryUserPtr);
  auto* rayhit = reinterpret_cast<RTCRayHit*>(args->rayhit);
  auto* context = reinterpret_cast<TraceContext*>(args->context);
  const RTCRay& r = rayhit->ray;
  if (store->primitive(args->primID)->intersect({r.org_x, r.org_y, r.org_z}, {r.dir_x, r.dir_y, r.dir_z}, r.tnear,
                                                rayhit->ray.tfar, *context)) {
    rayhit->hit.geomID = args->geomID;
    rayhit->hit.primID = args->primID;
  }
}

void PrimitiveOccluded(const RTCOccludedFunctionNArguments* args) {
  if (!args->valid[0]) return;
  auto* store = static_cast<const GeometryStore*>(args->geometryUserPtr);
  auto* ray = reinterpret_cast<RTCRay*>(args->ray);
  auto* context = reinterpret_cast<TraceContext*>(args->context);
  if (store->primitive(args->primID)->occluded({ray->org_x, ray->org_y, ray->org_z},
                                               {ray->dir_x, ray->dir_y, ray->dir_z}, ray->tnear, ray->tfar,
                                               *context)) {
    ray->tfar = -std::numeric_limits<float>::infinity();
  }
}

}  // namespace

GeometryStore::GeometryStore(BuildContext* context) : context_(context) {}

GeometryStore::~GeometryStore() { endFrame(); }

int GeometryStore::reserveIds(int count) {
  const int first = nextId_;
  nextId_ += std::max(count, 0);
  return first;
}

void GeometryStore::addStaticPrimitive(StaticPrimitive* primitive, GenericPrimitive* owner, int id) {
  if (primitive == nullptr) return;
  primitive->owner = owner;
  primitive->primitiveId = id;
  primitives_.push_back(primitive);
}

MeshVoxels* GeometryStore::voxelsOf(MeshInterface* mesh) {
  auto it = std::lower_bound(meshVoxels_.begin(), meshVoxels_.end(), mesh,
                             [](const std::unique_ptr<MeshVoxels>& v, MeshInterface* m) { return v->mesh() < m; });
  return it != meshVoxels_.end() && (*it)->mesh() == mesh ? it->get() : nullptr;
}

MeshVoxels& GeometryStore::registerMeshSource(MeshInterface* mesh) {
  auto it = std::lower_bound(meshVoxels_.begin(), meshVoxels_.end(), mesh,
                             [](const std::unique_ptr<MeshVoxels>& v, MeshInterface* m) { return v->mesh() < m; });
  if (it != meshVoxels_.end() && (*it)->mesh() == mesh) return **it;
  it = meshVoxels_.insert(it, std::make_unique<MeshVoxels>(mesh, context_->device, &counts_));
  return **it;
}

void GeometryStore::prepareFrame() {
  for (StaticPrimitive* p : primitives_) p->compile(*this);
  if (scene_ != nullptr) rtcReleaseScene(scene_);
  scene_ = rtcNewScene(context_->device);
  if (!primitives_.empty()) {
    RTCGeometry top = rtcNewGeometry(context_->device, RTC_GEOMETRY_TYPE_USER);
    rtcSetGeometryUserPrimitiveCount(top, static_cast<unsigned>(primitives_.size()));
    rtcSetGeometryUserData(top, this);
    rtcSetGeometryBoundsFunction(top, PrimitiveBounds, nullptr);
    rtcSetGeometryIntersectFunction(top, PrimitiveIntersect);
    rtcSetGeometryOccludedFunction(top, PrimitiveOccluded);
    rtcCommitGeometry(top);
    rtcAttachGeometry(scene_, top);
    rtcReleaseGeometry(top);
  }
  rtcCommitScene(scene_);
}

void GeometryStore::endFrame() {
  // Voxels go back before the sources may be destroyed by their owners.
  for (auto& v : meshVoxels_) v->relinquishAll();
  meshVoxels_.clear();
  if (scene_ != nullptr) rtcReleaseScene(scene_);
  scene_ = nullptr;
  primitives_.clear();
  primitives_.shrink_to_fit();
}

bool GeometryStore::intersect(RayHit& ray) {
  ray.clearHit();
  if (scene_ == nullptr) return false;
  TraceContext context(this);
  RTCRayHit rh;
  rh.ray = EmbreeRay(ray.origin, ray.dir, ray.tmin, ray.tmax);
  rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
  rh.hit.primID = RTC_INVALID_GEOMETRY_ID;
  rtcIntersect1(scene_, &context.embree, &rh);
  if (context.instance == nullptr) return false;
  ray.tmax = rh.ray.tfar;
  ray.voxelHit.owner = const_cast<StaticMeshInterfacePrimitive*>(context.instance);
  ray.voxelHit.primitiveId = context.instance->getFirstVoxelId() + context.voxelIndex;
  ray.voxelHit.voxelIndex = context.voxelIndex;
  ray.voxelHit.tree = context.tree;
  ray.faceHit.owner = &ray.voxelHit;
  ray.faceHit.primitiveId = context.faceIndex;
  ray.faceIndex = context.faceIndex;
  ray.bary = {1.f - context.u - context.v, context.u, context.v};
  ray.primitive = &ray.faceHit;
  return true;
}

bool GeometryStore::occluded(const RayHit& ray) {
  if (scene_ == nullptr) return false;
  TraceContext context(this);
  RTCRay r = EmbreeRay(ray.origin, ray.dir, ray.tmin, ray.tmax);
  rtcOccluded1(scene_, &context.embree, &r);
  return r.tfar < 0.f;
}

}  // namespace VUtils
