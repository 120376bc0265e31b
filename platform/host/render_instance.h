// RenderInstance: the host's view of one node while a renderer renders it. It keeps
// the node's object-to-world transform and the transforms between the object and
// the camera for the current frame, and answers the renderer's questions about the
// node's lights, material and faces. Renderers derive their own instances from it.
#pragma once

#include "host/imtl.h"
#include "host/inode.h"
#include "host/interval.h"
#include "host/matrix3.h"

class LightDesc;
class ObjLightDesc;

class RenderInstance : public MaxHeapOperators {
 public:
  RenderInstance() = default;
  RenderInstance(const RenderInstance&) = delete;
  RenderInstance& operator=(const RenderInstance&) = delete;

  // The next render instance of the renderer's list, or null.
  virtual RenderInstance* Next() { return next; }
  // The times over which the instance's geometry stays as it is.
  virtual Interval MeshValidity() { return FOREVER; }
  // Lights that shine on the node; the stand-in renderer lights every node alike.
  virtual int NumLights() { return 0; }
  virtual LightDesc* Light(int /*n*/) { return nullptr; }
  virtual BOOL CastsShadowsFrom(const ObjLightDesc& /*light*/) { return TRUE; }
  virtual INode* GetINode() { return node; }
  // The object at the top of the node's pipeline when the instance was made.
  virtual Object* GetEvalObject() { return evalObject; }
  // What the material needs of the geometry (none beyond the hit here).
  virtual ULONG MtlRequirements(int /*mtlNum*/, int /*faceNum*/) { return 0; }
  // Per-face queries of the host's own scanline renderer; a ray tracer that keeps
  // its own geometry answers them with neutral values.
  virtual Point3 GetFaceNormal(int /*faceNum*/) { return Point3(); }
  virtual Point3 GetFaceVertNormal(int /*faceNum*/, int /*vertNum*/) { return Point3(); }
  virtual void GetFaceVertNormals(int /*faceNum*/, Point3 /*r_normals*/[3]) {}
  virtual Point3 GetCamVert(int /*vertNum*/) { return Point3(); }
  virtual void GetObjVerts(int /*faceNum*/, Point3 /*r_verts*/[3]) {}
  virtual void GetCamVerts(int /*faceNum*/, Point3 /*r_verts*/[3]) {}
  virtual int GetFaceClipFlags(int /*faceNum*/) { return 0; }
  // The node's material, the same for every face.
  virtual Mtl* GetMtl(int /*faceNum*/) { return node ? node->GetMtl() : nullptr; }
  // A further face of the instance by id, like an object's; null when it has none.
  // The face belongs to the instance.
  virtual void* GetInterface(ULONG /*id*/) { return nullptr; }
  virtual void ReleaseInterface(ULONG /*id*/, void* /*i*/) {}
  virtual ~RenderInstance() = default;

  RenderInstance* next = nullptr;
  INode* node = nullptr;
  Object* evalObject = nullptr;
  // Set for each frame: object to world, object to camera and camera to object.
  Matrix3 objToWorld;
  Matrix3 objToCam;
  Matrix3 camToObj;
};
