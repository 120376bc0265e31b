#include "host/object.h"

#include <cstdlib>
#include <new>

#include "host/interface.h"

namespace {
long liveBlocks = 0;
}

void* MaxHeapOperators::operator new(std::size_t size) {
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
  if (target) target->AddRef();
  SetReference(which, target);
  if (old) {
    old->RemoveRef();
    if (deleteOld) old->MaybeAutoDelete();
  }
}

void ReferenceTarget::NotifyDependents(Interval changeInterval, PartID partId, RefMessage message) {
  GetCOREInterface()->RecordNotification({this, changeInterval, partId, message});
}

void ReferenceTarget::MaybeAutoDelete() {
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
