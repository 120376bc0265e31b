// A ray and its hit, the per-hit shading record and the per-ray shading context.
// RayHit is what tracing fills; HitRecord is what the owner of the hit primitive
// fills for shading (GeometryGenerator::fillHitRecord); VRayContext carries both
// through the shading of one camera sample.
#pragma once

#include <cstdint>

#include "host/shade_context.h"
#include "renderer/host_convert.h"
#include "renderer/static_mesh_primitive.h"
#include "renderer/vutils_math.h"

namespace VUtils {

class GenericPrimitive;
class Shadeable;
class ShadeInstance;
class ShadeData;
class SurfaceProperties;
class VRayCore;
struct PreparedShadows;
struct VoxelRecord;

struct RayHit {
  RayHit() = default;
  RayHit(const Vector& o, const Vector& d, float tMax = 1e30f) : origin(o), dir(d), tmax(tMax) {}
  // The hit primitives live in the ray, so a ray is not copied.
  RayHit(const RayHit&) = delete;
  RayHit& operator=(const RayHit&) = delete;

  Vector origin;
  Vector dir;  // not necessarily of unit length; distances are in its units
  float tmin = 0.f;
  float tmax = 1e30f;
  // Filled by the hit.
  const GenericPrimitive* primitive = nullptr;  // the face primitive that was hit
  int faceIndex = -1;
  Vector bary;            // weights of the face's three vertices
  uint64_t rayValue = 0;  // tag of the ray (its pixel and sample), carried to the record
  // The voxel and face that were hit; primitive points at faceHit when the hit is
  // on a mesh primitive.
  StaticMeshVoxelPrimitive voxelHit;
  MeshFacePrimitive faceHit;

  bool hit() const { return primitive != nullptr; }
  // Forgets the hit, keeping the ray.
  void clearHit() {
    primitive = nullptr;
    faceIndex = -1;
  }
  // Takes another ray and its hit; the hit primitives become this ray's own.
  void assign(const RayHit& other) {
    origin = other.origin;
    dir = other.dir;
    tmin = other.tmin;
    tmax = other.tmax;
    faceIndex = other.faceIndex;
    bary = other.bary;
    rayValue = other.rayValue;
    voxelHit.owner = other.voxelHit.owner;
    voxelHit.primitiveId = other.voxelHit.primitiveId;
    voxelHit.voxelIndex = other.voxelHit.voxelIndex;
    voxelHit.tree = other.voxelHit.tree;
    faceHit.owner = &voxelHit;
    faceHit.primitiveId = other.faceHit.primitiveId;
    primitive = other.primitive == &other.faceHit ? &faceHit : other.primitive;
  }
};

struct HitRecord {
  const GenericPrimitive* primitive = nullptr;
  Shadeable* shadeable = nullptr;
  ShadeInstance* shadeInstance = nullptr;
  ShadeData* shadeData = nullptr;
  void* shadeExtra = nullptr;
  SurfaceProperties* surfaceProperties = nullptr;
  uint64_t rayValue = 0;
  float distance = 0.f;
  Vector point;
  Vector smoothNormal;
  Vector geometricNormal;
  int faceIndex = -1;
  Vector bary;
  Vector triangle[3];       // first vertex, then the edges to the second and third
  Vector cornerNormals[3];  // the unit smooth normals at the corners (the face's normal without normals)
  int voxelIndex = -1;
  // The hit voxel's record, which the frame holds while its hits are shaded: its
  // channels can be read without asking the source for the voxel again. Null for
  // hits on other geometry.
  const VoxelRecord* voxelRecord = nullptr;
};

// The renderer's shading context (class ID 0x777F469E, 0x4B0675F2): the host's
// ShadeContext for materials and maps, answered from the hit record and its
// partners. Maps that know the renderer cast a ShadeContext of this class ID to
// VRayContext and read the hit record directly.
constexpr Class_ID kVRayContextClassId(0x777F469E, 0x4B0675F2);

class VRayContext : public ShadeContext {
 public:
  VRayCore* core = nullptr;
  RayHit ray;
  HitRecord hitRecord;
  Vector shadingNormal;     // the smooth normal turned to face the ray
  Color result;             // what shading wrote
  uint32_t sampleSeed = 0;  // per camera sample, for the shading's own random numbers
  int pixelX = 0, pixelY = 0;
  int threadIndex = 0;
  TimeValue time = 0;
  INode* node = nullptr;  // the node of the hit, when its render instance says
  // The point's shadow rays and what blocks them, when the core traced them with its
  // neighbours' before shading; illuminate uses them if it makes the same rays.
  const PreparedShadows* preparedShadows = nullptr;

  void* GetInterface(ULONG /*id*/) override { return nullptr; }
  Class_ID ClassID() override { return kVRayContextClassId; }
  BOOL InMtlEditor() override { return FALSE; }
  int Antialias() override { return 1; }
  int ProjType() override { return 0; }
  LightDesc* Light(int /*n*/) override { return nullptr; }
  TimeValue CurTime() override { return time; }
  int NodeID() override { return -1; }
  INode* Node() override { return node; }
  Object* GetEvalObject() override { return nullptr; }
  Point3 BarycentricCoords() override { return ToPoint3(hitRecord.bary); }
  int FaceNumber() override { return hitRecord.faceIndex; }
  Point3 Normal() override;
  void SetNormal(Point3 p) override { shadingNormal = ToVector(p); }
  Point3 OrigNormal() override;
  Point3 GNormal() override;
  float Curve() override { return 0.f; }
  Point3 V() override;
  void SetView(Point3 p) override {
    view_ = ToVector(p);
    viewSet_ = true;
  }
  Point3 OrigView() override;
  Point3 ReflectVector() override;
  Point3 RefractVector(float /*ior*/) override { return V(); }
  void SetIOR(float ior) override { ior_ = ior; }
  float GetIOR() override { return ior_; }
  Point3 CamPos() override { return Point3(); }
  Point3 P() override { return PointTo(ToPoint3(hitRecord.point), REF_CAMERA); }
  Point3 DP() override { return Point3(); }
  void DP(Point3& dpdx, Point3& dpdy) override { dpdx = dpdy = Point3(); }
  Point3 PObj() override { return PointTo(ToPoint3(hitRecord.point), REF_OBJECT); }
  Point3 DPObj() override { return Point3(); }
  Box3 ObjectBox() override { return Box3(); }
  Point3 PObjRelBox() override { return PObj(); }
  Point3 DPObjRelBox() override { return Point3(); }
  void ScreenUV(Point2& uv, Point2& duv) override;
  IPoint2 ScreenCoord() override { return IPoint2(pixelX, pixelY); }
  Point2 SurfacePtScreen() override { return Point2(float(pixelX), float(pixelY)); }
  Point3 UVW(int channel = 0) override;
  Point3 DUVW(int /*channel*/ = 0) override { return Point3(); }
  void DPdUVW(Point3 dP[3], int channel = 0) override;
  int BumpBasisVectors(Point3 /*dP*/[2], int /*axis*/, int /*channel*/ = 0) override { return 0; }
  BOOL IsSuperSampleOn() override { return FALSE; }
  BOOL IsTextureSuperSampleOn() override { return FALSE; }
  int GetNSuperSample() override { return 0; }
  float GetSampleSizeScale() override { return 1.f; }
  Point3 UVWNormal(int channel = 0) override;
  float RayDiam() override { return 0.f; }
  float RayConeAngle() override { return 0.f; }
  AColor EvalEnvironMap(Texmap* /*map*/, Point3 /*view*/) override { return AColor(); }
  void GetBGColor(Color& bgcol, Color& transp, BOOL fogBG = TRUE) override;
  float CamNearRange() override { return 0.f; }
  float CamFarRange() override { return 1e30f; }
  Point3 PointTo(const Point3& p, RefFrame ito) override;
  Point3 PointFrom(const Point3& p, RefFrame ifrom) override;
  Point3 VectorTo(const Point3& p, RefFrame ito) override;
  Point3 VectorFrom(const Point3& p, RefFrame ifrom) override;
  void SetGBufferID(int gbid) override { out.gbufId = gbid; }
  FILE* DebugFile() override { return nullptr; }
  AColor EvalGlobalEnvironMap(Point3 dir) override;
  BOOL GetCache(Texmap* /*map*/, AColor& /*c*/) override { return FALSE; }
  BOOL GetCache(Texmap* /*map*/, float& /*f*/) override { return FALSE; }
  BOOL GetCache(Texmap* /*map*/, Point3& /*p*/) override { return FALSE; }
  void PutCache(Texmap* /*map*/, const AColor& /*c*/) override {}
  void PutCache(Texmap* /*map*/, const float /*f*/) override {}
  void PutCache(Texmap* /*map*/, const Point3& /*p*/) override {}
  void TossCache(Texmap* /*map*/) override {}
  intptr_t Execute(int /*cmd*/, uintptr_t /*arg1*/ = 0, uintptr_t /*arg2*/ = 0, uintptr_t /*arg3*/ = 0) override {
    return 0;
  }
  int NRenderElements() override { return 0; }
  IRenderElement* GetRenderElement(int /*n*/) override { return nullptr; }

  // Clears what the last hit left behind, keeping the core, pixel and time.
  void resetHit();

 private:
  Vector view_;
  bool viewSet_ = false;
  float ior_ = 1.f;
};

}  // namespace VUtils
