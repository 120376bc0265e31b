#include "scatter/pelagon.h"

#include <memory>

#include "host/interface.h"
#include "meshfile/def_mesh_file.h"
#include "resources/entry_guard.h"
#include "resources/module_strings.h"
#include "scatter/pelagon_params.h"
#include "scatter/placement.h"

IObjParam* Pelagon::editInterface = nullptr;

Pelagon::Pelagon() {
  // A node selected before creation becomes the surface; a selected scatter object
  // passes on its own surface.
  Interface* ip = GetCOREInterface();
  if (ip->GetSelNodeCount() > 0) {
    INode* node = ip->GetSelNode(0);
    Object* object = node->GetObjectRef();
    ObjectState os = object ? object->Eval(0) : ObjectState();
    if (os.obj && os.obj->ClassID() == kPelagonClassId) {
      surfaceNodeHandle = static_cast<Pelagon*>(os.obj)->surfaceNodeHandle;
    } else {
      surfaceNodeHandle = node->GetHandle();
    }
  }
}

Pelagon::~Pelagon() {
  // An object deleted while it is edited closes its pages: they refer to it.
  if (editInterface && (paramsRollup || aboutRollup)) EndEditParams(editInterface, 0, nullptr);
  releaseProxyMeshes();
  clearInstances();
}

void Pelagon::clearInstances() {
  while (instanceList) {
    InstanceRecord* next = instanceList->next;
    delete instanceList;
    instanceList = next;
  }
}

void Pelagon::releaseProxyMeshes() {
  for (int i = 0; i < proxyMeshCount; ++i) {
    delete proxyMeshes[i];
    proxyMeshes[i] = nullptr;
  }
  proxyMeshCount = 0;
}

void Pelagon::GetClassName(TSTR& s) {
  const MCHAR* name = GetString(IDS_CLASS_NAME);
  s = name ? name : "";
}

const MCHAR* Pelagon::GetObjectName() { return GetString(IDS_CLASS_NAME); }

void* Pelagon::GetInterface(ULONG id) {
  switch (id) {
    case VUtils::kRenderObjectInterfaceId: return static_cast<VUtils::VRenderObject*>(this);
    case kPublishedParamsInterfaceId: return static_cast<IPublishedParams*>(&publishedParams_);
    case kPelagonPlacementInterfaceId: return static_cast<IPelagonPlacement*>(&placementQuery_);
    default: return GeomObject::GetInterface(id);
  }
}

void Pelagon::ReleaseInterface(ULONG id, void* i) {
  // The faces belong to the object: nothing to give back.
  if (id == VUtils::kRenderObjectInterfaceId || id == kPublishedParamsInterfaceId ||
      id == kPelagonPlacementInterfaceId) {
    return;
  }
  GeomObject::ReleaseInterface(id, i);
}

Mesh* Pelagon::GetRenderMesh(TimeValue, INode*, View&, BOOL& needDelete) {
  needDelete = FALSE;
  return &renderMesh;
}

Interval Pelagon::ObjectValidity(TimeValue t) {
  if (!placed || autoUpdate) {
    const bool done = Guarded(false, [&] {
      PlaceInstances(*this);
      return true;
    });
    if (!done) clearInstances();  // out of memory: no instances rather than some
  }
  return Interval(t, t);
}

ReferenceTarget* Pelagon::Clone(RemapDir&) {
  // Made like a new object, then given the parameters; the run-time state
  // (records, proxy meshes, bounds, rollups) is never copied.
  return Guarded(nullptr, [&]() -> ReferenceTarget* {
    auto copy = std::make_unique<Pelagon>();
    CopyParameters(*this, *copy);
    return copy.release();
  });
}
