// The parametric objects that scene files offer besides meshes: a plane and a UV
// sphere. Each becomes a triangle mesh (TriObject) on conversion, with map channel
// 1 running from 0 to 1 over it; both face outwards (the plane towards +Z).
#pragma once

#include "host/object.h"

constexpr Class_ID kPlaneClassId(0x50A10001, 0x0000504C);
constexpr Class_ID kSphereClassId(0x50A10002, 0x00005350);

class PrimitiveObject : public GeomObject {
 public:
  int CanConvertToType(Class_ID type) override { return type == triObjectClassID; }
  // A new TriObject that the caller deletes.
  Object* ConvertToType(TimeValue t, Class_ID type) override;
  void GetDeformBBox(TimeValue t, Box3& box, Matrix3* tm, BOOL useSel) override;
  void GetLocalBoundBox(TimeValue t, INode* inode, ViewExp* vpt, Box3& box) override;
  // Hit where the viewport draws an edge of the mesh.
  using GeomObject::HitTest;
  int HitTest(TimeValue t, INode* inode, int type, int crossing, int flags, IPoint2* p, ViewExp* vpt) override;
  // The triangle mesh the object stands for.
  virtual Mesh BuildMesh() const = 0;
};

// A rectangle in the XY plane centred on the origin: width along X, length along Y,
// cut into widthSegments x lengthSegments squares of two triangles each.
class PlaneObject : public PrimitiveObject {
 public:
  float width = 10.f, length = 10.f;
  int widthSegments = 1, lengthSegments = 1;
  Class_ID ClassID() override { return kPlaneClassId; }
  void GetClassName(TSTR& s) override { s = "Plane"; }
  const MCHAR* GetObjectName() override { return "Plane"; }
  Mesh BuildMesh() const override;
};

// A sphere about the origin: `segments` around the Z axis and segments / 2 rings
// from pole to pole.
class SphereObject : public PrimitiveObject {
 public:
  float radius = 1.f;
  int segments = 16;
  Class_ID ClassID() override { return kSphereClassId; }
  void GetClassName(TSTR& s) override { s = "Sphere"; }
  const MCHAR* GetObjectName() override { return "Sphere"; }
  Mesh BuildMesh() const override;
};
