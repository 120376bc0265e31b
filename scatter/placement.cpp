/*
 * Fills a scatter object's instance list for the viewport. A placement clears the old instances,
 * opens the proxy file, copies the surface node's mesh into world space and runs the shared
 * placement loop, whose callback adds one record per accepted candidate. Proxy and surface must
 * both be there before the loop starts; if either fails, the placement ends with the list already
 * cleared.
 */
#include "scatter/placement.h"

#include <memory>

#include "host/interface.h"
#include "meshfile/def_mesh_file.h"

namespace {

void NotifyChanged(Pelagon& object) { object.NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE); }

// Opens one reader on the proxy at frame 0.
bool OpenProxy(DefMeshFile& reader, const char* path) {
  if (!reader.openFile(path)) return false;
  reader.selectFrame(0.f);
  return true;
}

}  // namespace

bool LoadProxyMeshes(Pelagon& object) {
  object.releaseProxyMeshes();
  // At least one reader, even for samples of 0 or less, because PlaceInstances reads
  // proxyMeshes[0].
  const int count = object.samples < 1 ? 1 : (object.samples > kMaxProxyMeshes ? kMaxProxyMeshes : object.samples);
  object.proxyMeshCount = count;
  // All readers are created before the first file is opened, so every slot below proxyMeshCount is
  // filled even when an open fails.
  for (int i = 0; i < count; ++i) object.proxyMeshes[i] = new DefMeshFile;
  for (int i = 0; i < count; ++i) {
    if (!OpenProxy(*object.proxyMeshes[i], object.proxyFile)) return false;
  }
  return true;
}

bool GetSurfaceMesh(Pelagon& object, TimeValue t, Mesh& mesh) {
  INode* node = GetCOREInterface()->GetINodeByHandle(object.surfaceNodeHandle);
  if (node == nullptr) return false;
  const ObjectState os = node->EvalWorldState(t);
  if (os.obj == nullptr || !os.obj->CanConvertToType(triObjectClassID)) return false;
  Object* converted = os.obj->ConvertToType(0, triObjectClassID);
  if (converted == nullptr) return false;
  // A deep copy, because the vertices are transformed below and the node's own mesh must stay as
  // it is.
  mesh.DeepCopy(&static_cast<TriObject*>(converted)->mesh, ALL_CHANNELS);
  // The conversion may hand back the node's own object, which is not ours to delete; a different
  // one is temporary.
  if (converted != os.obj) converted->DeleteThis();

  const Matrix3 worldFromObject = node->GetObjectTM(t);
  for (Point3& v : mesh.verts) v = v * worldFromObject;
  // A mirroring transform reverses the winding of the faces, so their normals would point to the
  // wrong side. A scale of -1 along X alone, for example, has determinant -1.
  if (worldFromObject.Determinant() < 0.f) {
    for (int f = 0; f < mesh.getNumFaces(); ++f) mesh.FlipNormal(f);
  }
  return true;
}

Box3 ProxyBoundingBox(VUtils::MeshInterface& proxy) {
  VUtils::Box box;  // minimum (1e20, 1e20, 1e20), maximum (-1e20, -1e20, -1e20)
  for (int i = proxy.voxelCount() - 1; i >= 0; --i) {
    if ((proxy.voxelFlags(i) & VUtils::kVoxelGeometry) != 0) box += proxy.voxelBox(i);
  }
  return Box3(Point3(box.pmin.x, box.pmin.y, box.pmin.z), Point3(box.pmax.x, box.pmax.y, box.pmax.z));
}

Box3 PlacementProxyBox(VUtils::MeshInterface& proxy) {
  const Box3 raw = ProxyBoundingBox(proxy);
  Box3 b;
  b += raw.pmin;
  b += raw.pmax;
  return b;
}

PlacementSettings SettingsOf(const Pelagon& o) {
  PlacementSettings s;
  s.seed = o.seed;
  s.scaleFromPercent = o.scaleFrom;
  s.scaleToPercent = o.scaleTo;
  s.minScalePercent = o.minScale;
  s.rotateDeg[0] = o.rotateX;
  s.rotateDeg[1] = o.rotateY;
  s.rotateDeg[2] = o.rotateZ;
  s.moveFrom[0] = o.moveXFrom;
  s.moveFrom[1] = o.moveYFrom;
  s.moveFrom[2] = o.moveZFrom;
  s.moveTo[0] = o.moveXTo;
  s.moveTo[1] = o.moveYTo;
  s.moveTo[2] = o.moveZTo;
  s.useNormal = o.useNormal;
  s.startOrientation = o.startOrientation;
  s.movePivotToCenter = o.movePivotToCenter != FALSE;
  // Without a count mask its draw is not made either, so switching the mask also shifts the random
  // draws that follow.
  s.countMask = o.countMaskOn ? o.countMask : nullptr;
  s.scaleMask = o.scaleMaskOn ? o.scaleMask : nullptr;
  return s;
}

void PlaceInstances(Pelagon& object) {
  object.clearInstances();
  // While a render holds the object's proxy meshes, the viewport reads its own.
  std::unique_ptr<DefMeshFile> ownProxy;
  DefMeshFile* proxy = nullptr;
  if (object.proxyMeshUsers > 0) {
    ownProxy = std::make_unique<DefMeshFile>();
    if (!OpenProxy(*ownProxy, object.proxyFile)) return;
    proxy = ownProxy.get();
  } else {
    // This releases the readers the object holds, so it must not run while proxyMeshUsers is above
    // 0.
    if (!LoadProxyMeshes(object)) return;
    proxy = object.proxyMeshes[0];
  }
  Mesh surfaceMesh;
  if (!GetSurfaceMesh(object, 0, surfaceMesh)) return;
  const Box3 proxyBox = PlacementProxyBox(*proxy);
  // The surface keeps a pointer to surfaceMesh, which therefore has to live until RunPlacement
  // returns.
  const PlacementSurface surface = PrepareSurface(surfaceMesh);

  RunPlacement(surface, SettingsOf(object), proxyBox, object.previewCount,
               [&object, &proxyBox](const Matrix3& tm, const Point3& pos, RandGenerator&) {
                 // The bounds grow by the instance's position alone, not by the extent of its
                 // proxy.
                 object.instanceBounds += pos;
                 auto* record = new InstanceRecord;
                 record->tm = tm;
                 record->bounds = proxyBox;
                 record->next = object.instanceList;
                 object.instanceList = record;
               });

  // A placement that gave up above does not get here; while this is still FALSE, UpdatePlacement
  // tries again even with autoUpdate off.
  object.placed = TRUE;
  NotifyChanged(object);
  if (Pelagon::editInterface) Pelagon::editInterface->RedrawViews(Pelagon::editInterface->GetTime(), REDRAW_NORMAL);
}

void UpdatePlacement(Pelagon& object) {
  if (!object.placed || object.autoUpdate) PlaceInstances(object);
  // Needed here as well, since PlaceInstances may have been skipped or may have returned before
  // its own notification.
  NotifyChanged(object);
  Interface* ip = GetCOREInterface();
  ip->RedrawViews(ip->GetTime(), REDRAW_NORMAL);
}
