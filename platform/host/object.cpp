/*
 * Implements the counted host heap, reference keeping between makers and targets, and the
 * triangle-mesh object. ReplaceReference moves counts from the old target to the new one, and
 * MaybeAutoDelete destroys a target whose count has run out.
 */
#include "host/object.h"

#include <cstdlib>
#include <new>

#include "host/graphics_window.h"
#include "host/interface.h"

namespace {
long liveBlocks = 0;
}

void* MaxHeapOperators::operator new(std::size_t size) {
  // malloc(0) may return null, which would look like exhausted memory, so at least one byte is
  // requested.
  void* p = std::malloc(size ? size : 1);
  if (p == nullptr) throw std::bad_alloc();
  ++liveBlocks;
  return p;
}
void MaxHeapOperators::operator delete(void* p) noexcept {
  if (p == nullptr) return;
  --liveBlocks;
  std::free(p);
}
void* MaxHeapOperators::operator new[](std::size_t size) { return operator new(size); }
void MaxHeapOperators::operator delete[](void* p) noexcept { operator delete(p); }
long HostHeapLiveBlocks() { return liveBlocks; }

void ReferenceMaker::ReplaceReference(int which, RefTargetHandle target, BOOL deleteOld) {
  RefTargetHandle old = GetReference(which);
  if (old == target) return;
  // Counted before the old target is released, because deleting that one could drop the last other
  // reference to the new one.
  if (target) target->AddRef();
  SetReference(which, target);
  if (old) {
    old->RemoveRef();
    if (deleteOld) old->MaybeAutoDelete();
  }
}

void ReferenceMaker::DeleteAllRefs() {
  // Call this from the class that overrides NumRefs and SetReference: in a base destructor the
  // empty base versions would run.
  for (int i = 0; i < NumRefs(); ++i) ReplaceReference(i, nullptr);
}

void ReferenceTarget::NotifyDependents(Interval changeInterval, PartID partId, RefMessage message) {
  Interface* ip = GetCOREInterface();
  if (message == REFMSG_TEST_DEPENDENCY) {
    // The scene's nodes are the dependents of the objects they reference.
    for (const auto& node : ip->Nodes()) {
      if (node->GetObjectRef() == this) node->MarkDependent();
    }
    return;
  }
  ip->RecordNotification({this, changeInterval, partId, message});
}

void ReferenceTarget::MaybeAutoDelete() {
  // Counts start at 0, so this also deletes a target that was never referenced.
  if (references_ <= 0) DeleteThis();
}

RefTargetHandle RemapDir::CloneRef(RefTargetHandle target) { return target ? target->Clone(*this) : nullptr; }

RemapDir& NoRemap() {
  static RemapDir remap;
  return remap;
}

ReferenceTarget* TriObject::Clone(RemapDir& /*remap*/) {
  auto* copy = new TriObject;
  copy->mesh = mesh;
  return copy;
}

TriObject* CreateNewTriObject() { return new TriObject; }

int TriObject::HitTest(TimeValue t, INode* inode, int type, int crossing, int /*flags*/, IPoint2* p, ViewExp* vpt) {
  return HitTestNodeMesh(mesh, t, inode, type, crossing, p, vpt) ? 1 : 0;
}
