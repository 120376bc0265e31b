// The host's object model: animatables, references, scene objects and the
// triangle-mesh object that every geometric object can be turned into.
#pragma once

#include <vector>

#include "host/box3.h"
#include "host/heap.h"
#include "host/interval.h"
#include "host/matrix3.h"
#include "host/max_types.h"
#include "host/mesh.h"
#include "host/save_load.h"

class INode;
class ViewExp;
// The view a render mesh is asked for; nothing here reads it.
class View {};
class Interface;
using IObjParam = Interface;
class CreateMouseCallBack;
class ModContext;
class ReferenceTarget;
using RefTargetHandle = ReferenceTarget*;
class RemapDir;
class Object;
class IParamBlock2;

class Animatable : public MaxHeapOperators {
 public:
  virtual ~Animatable() = default;
  virtual void GetClassName(TSTR& s) { s = ""; }
  virtual Class_ID ClassID() { return Class_ID(0, 0); }
  virtual SClass_ID SuperClassID() = 0;
  virtual void DeleteThis() { delete this; }
  virtual void* GetInterface(ULONG /*id*/) { return nullptr; }
  virtual void ReleaseInterface(ULONG /*id*/, void* /*i*/) {}
  virtual int NumSubs() { return 0; }
  virtual Animatable* SubAnim(int /*i*/) { return nullptr; }
  virtual TSTR SubAnimName(int /*i*/) { return TSTR(); }
  // Parameter blocks: by index, and by the block ID of their description.
  virtual int NumParamBlocks() { return 0; }
  virtual IParamBlock2* GetParamBlock(int /*i*/) { return nullptr; }
  virtual IParamBlock2* GetParamBlockByID(BlockID /*id*/) { return nullptr; }
  virtual void BeginEditParams(IObjParam* /*ip*/, ULONG /*flags*/, Animatable* /*prev*/) {}
  virtual void EndEditParams(IObjParam* /*ip*/, ULONG /*flags*/, Animatable* /*next*/) {}
};

class ReferenceMaker : public Animatable {
 public:
  virtual int NumRefs() { return 0; }
  virtual RefTargetHandle GetReference(int /*i*/) { return nullptr; }
  virtual IOResult Save(ISave* /*isave*/) { return IO_OK; }
  virtual IOResult Load(ILoad* /*iload*/) { return IO_OK; }
  // Points reference `which` at target, keeping the targets' reference counts.
  void ReplaceReference(int which, RefTargetHandle target, BOOL deleteOld = TRUE);
  // Points every reference at nothing; what nothing references any more is deleted.
  // Makers with references call it as they are destroyed.
  void DeleteAllRefs();

 protected:
  friend class ReferenceTarget;
  virtual void SetReference(int /*i*/, RefTargetHandle /*target*/) {}
};

class ReferenceTarget : public ReferenceMaker {
 public:
  virtual ReferenceTarget* Clone(RemapDir& /*remap*/) { return nullptr; }
  // Tells everything that depends on this target that it changed. The host records
  // every notification (Interface::Notifications).
  void NotifyDependents(Interval changeInterval, PartID partId, RefMessage message);
  // Deletes the target when nothing references it any more.
  void MaybeAutoDelete();
  void AddRef() { ++references_; }
  void RemoveRef() { --references_; }
  int ReferenceCount() const { return references_; }
  void BaseClone(ReferenceTarget* /*from*/, ReferenceTarget* /*to*/, RemapDir& /*remap*/) {}

 private:
  int references_ = 0;
};

// Points a holder's slot at target, keeping reference counts: the new target gains
// a reference, the old one loses it and is deleted when nothing references it.
template <class T>
void HoldTarget(T*& slot, T* target) {
  if (target == slot) return;
  if (target) target->AddRef();
  T* old = slot;
  slot = target;
  if (old) {
    old->RemoveRef();
    old->MaybeAutoDelete();
  }
}

class RemapDir {
 public:
  RefTargetHandle CloneRef(RefTargetHandle target);
};
RemapDir& NoRemap();

class ObjectState {
 public:
  ObjectState() = default;
  explicit ObjectState(Object* o) : obj(o) {}
  Object* obj = nullptr;
};

class BaseObject : public ReferenceTarget {
 public:
  virtual int HitTest(TimeValue /*t*/, INode* /*inode*/, int /*type*/, int /*crossing*/, int /*flags*/, IPoint2* /*p*/,
                      ViewExp* /*vpt*/) {
    return 0;
  }
  virtual int HitTest(TimeValue /*t*/, INode* /*inode*/, int /*type*/, int /*crossing*/, int /*flags*/, IPoint2* /*p*/,
                      ViewExp* /*vpt*/, ModContext* /*mc*/) {
    return 0;
  }
  virtual int Display(TimeValue /*t*/, INode* /*inode*/, ViewExp* /*vpt*/, int /*flags*/) { return 0; }
  virtual void GetWorldBoundBox(TimeValue /*t*/, INode* /*inode*/, ViewExp* /*vpt*/, Box3& box) { box.Init(); }
  virtual void GetLocalBoundBox(TimeValue /*t*/, INode* /*inode*/, ViewExp* /*vpt*/, Box3& box) { box.Init(); }
  virtual CreateMouseCallBack* GetCreateMouseCallBack() { return nullptr; }
  virtual const MCHAR* GetObjectName() { return ""; }
};

class Object : public BaseObject {
 public:
  virtual ObjectState Eval(TimeValue /*t*/) { return ObjectState(this); }
  virtual Interval ObjectValidity(TimeValue /*t*/) { return FOREVER; }
  virtual int CanConvertToType(Class_ID /*type*/) { return 0; }
  // A new object, or this object when it already has that type.
  virtual Object* ConvertToType(TimeValue /*t*/, Class_ID /*type*/) { return nullptr; }
  virtual void GetDeformBBox(TimeValue /*t*/, Box3& box, Matrix3* /*tm*/ = nullptr, BOOL /*useSel*/ = FALSE) {
    box.Init();
  }
  virtual void InitNodeName(TSTR& s) { s = GetObjectName(); }
  virtual int IsRenderable() { return 1; }
};

class GeomObject : public Object {
 public:
  SClass_ID SuperClassID() override { return GEOMOBJECT_CLASS_ID; }
  // The mesh to render; needDelete tells the caller whether to delete it.
  virtual Mesh* GetRenderMesh(TimeValue /*t*/, INode* /*inode*/, View& /*view*/, BOOL& needDelete) {
    needDelete = FALSE;
    return nullptr;
  }
};

// The triangle-mesh object: a GeomObject that holds a Mesh.
class TriObject : public GeomObject {
 public:
  Mesh mesh;

  Class_ID ClassID() override { return triObjectClassID; }
  void GetClassName(TSTR& s) override { s = "Editable Mesh"; }
  const MCHAR* GetObjectName() override { return "Mesh"; }
  int CanConvertToType(Class_ID type) override { return type == triObjectClassID; }
  Object* ConvertToType(TimeValue /*t*/, Class_ID type) override { return type == triObjectClassID ? this : nullptr; }
  Mesh& GetMesh() { return mesh; }
  Mesh* GetRenderMesh(TimeValue /*t*/, INode* /*inode*/, View& /*view*/, BOOL& needDelete) override {
    needDelete = FALSE;
    return &mesh;
  }
  void GetDeformBBox(TimeValue /*t*/, Box3& box, Matrix3* tm, BOOL /*useSel*/) override {
    box = mesh.getBoundingBox(tm);
  }
  void GetLocalBoundBox(TimeValue /*t*/, INode* /*inode*/, ViewExp* /*vpt*/, Box3& box) override {
    box = mesh.getBoundingBox();
  }
  // Hit where the viewport draws an edge.
  using GeomObject::HitTest;
  int HitTest(TimeValue t, INode* inode, int type, int crossing, int flags, IPoint2* p, ViewExp* vpt) override;
  ReferenceTarget* Clone(RemapDir& remap) override;
};

TriObject* CreateNewTriObject();
