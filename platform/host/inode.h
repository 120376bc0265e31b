// INode: a node of the host's scene. It has a handle that keeps naming it while the
// scene is open, a name, a transform (keyed over time), a referenced object and
// display state. Nodes are made and owned by the core interface's scene.
#pragma once

#include <map>
#include <string>

#include "host/imtl.h"
#include "host/object.h"

// A wire colour (0x00BBGGRR: red in the low byte) as a colour of 0 to 1.
inline Color ColorFromWire(DWORD wire) {
  return {(wire & 0xFF) / 255.f, ((wire >> 8) & 0xFF) / 255.f, ((wire >> 16) & 0xFF) / 255.f};
}

class INode : public MaxHeapOperators {
 public:
  explicit INode(ULONG handle) : handle_(handle) {}
  ~INode();
  INode(const INode&) = delete;
  INode& operator=(const INode&) = delete;

  ULONG GetHandle() const { return handle_; }
  const MCHAR* GetName() const { return name_.c_str(); }
  void SetName(const MCHAR* name) { name_ = name ? name : ""; }

  Object* GetObjectRef() const { return object_; }
  // The node holds a reference on its object; the last reference deletes it.
  void SetObjectRef(Object* object);
  // The object at the top of the pipeline at time t (there are no modifiers here).
  ObjectState EvalWorldState(TimeValue t, BOOL evalHidden = TRUE);

  Matrix3 GetNodeTM(TimeValue t, Interval* valid = nullptr) const;
  // Sets the transform at time t; a node with keys at several times interpolates
  // their rows linearly between keys and holds the first and last outside them.
  void SetNodeTM(TimeValue t, const Matrix3& tm);
  void ClearTMKeys() { keys_.clear(); }
  Matrix3 GetObjectTM(TimeValue t, Interval* valid = nullptr) const { return GetNodeTM(t, valid); }
  // No world-space modifiers exist here, so this equals the object transform.
  Matrix3 GetObjTMAfterWSM(TimeValue t, Interval* valid = nullptr) const { return GetNodeTM(t, valid); }

  int Selected() const { return selected_; }
  void SetSelected(bool selected) { selected_ = selected; }
  DWORD GetWireColor() const { return wireColor_; }
  void SetWireColor(DWORD color) { wireColor_ = color; }
  Mtl* GetMtl() const { return material_; }
  void SetMtl(Mtl* material);
  BOOL IsHidden() const { return hidden_; }
  void Hide(BOOL hidden) { hidden_ = hidden; }
  int Renderable() const { return renderable_; }
  void SetRenderable(BOOL renderable) { renderable_ = renderable; }
  BOOL IsTarget() const { return FALSE; }
  // A dependency test: after BeginDependencyTest, a target's REFMSG_TEST_DEPENDENCY
  // notification marks every node that depends on it (the nodes that reference it);
  // EndDependencyTest tells whether this node was marked.
  void BeginDependencyTest() { dependencyMark_ = false; }
  BOOL EndDependencyTest() { return dependencyMark_ ? TRUE : FALSE; }
  void MarkDependent() { dependencyMark_ = true; }
  BOOL IsRootNode() const { return FALSE; }

 private:
  ULONG handle_;
  std::string name_;
  Object* object_ = nullptr;
  Mtl* material_ = nullptr;
  std::map<TimeValue, Matrix3> keys_;
  bool selected_ = false;
  BOOL hidden_ = FALSE;
  BOOL renderable_ = TRUE;
  DWORD wireColor_ = 0x00FFFFFF;
  bool dependencyMark_ = false;
};
