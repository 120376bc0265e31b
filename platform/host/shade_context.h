// ShadeContext: what a material or texture map may ask about the point it shades —
// the point in several spaces, normals, the view, texture coordinates per map
// channel, time, node and lights — and where a material writes its result
// (ShadeOutput). The renderer and the plug-ins each derive their own context; the
// host supplies only the few defaults below.
#pragma once

#include <cstdint>
#include <cstdio>

#include "host/box3.h"
#include "host/max_types.h"
#include "host/point3.h"

class INode;
class Object;
class Texmap;
class ShadeContext;
class RenderGlobalContext;
class IRenderElement;

// Reference frames for the point and vector conversions.
enum RefFrame { REF_CAMERA = 0, REF_WORLD = 1, REF_OBJECT = 2 };

// A light as shading sees it: whether and how it lights the shaded point.
class LightDesc {
 public:
  virtual ~LightDesc() = default;
  // Fills the light's colour at the point, the direction towards the light, the
  // cosine with the normal and the diffuse coefficient; false when it does not light it.
  virtual BOOL Illuminate(ShadeContext& sc, Point3& normal, Color& color, Point3& dir, float& dotNL,
                          float& diffuseCoef) = 0;
};

// The result of shading one point.
class ShadeOutput {
 public:
  ULONG flags = 0;
  Color c;          // colour
  Color t;          // transparency
  float ior = 1.f;  // index of refraction
  int gbufId = 0;
  int nElements = 0;  // render elements in use

  void Reset(int n = -1) {
    flags = 0;
    c = Color();
    t = Color();
    ior = 1.f;
    gbufId = 0;
    if (n >= 0) nElements = n;
  }
};

class ShadeContext {
 public:
  // Host context state, set by whoever makes the context.
  ULONG mode = 0;
  BOOL doMaps = TRUE;
  BOOL filterMaps = TRUE;
  BOOL shadow = FALSE;
  BOOL backFace = FALSE;
  int mtlNum = 0;
  Color ambientLight;
  int nLights = 0;
  int rayLevel = 0;
  int xshadeID = 0;
  LightDesc* atmosSkipLight = nullptr;
  RenderGlobalContext* globContext = nullptr;
  ShadeOutput out;

  virtual ~ShadeContext() = default;

  void ResetOutput(int n = -1) { out.Reset(n); }

  virtual void* GetInterface(ULONG id) = 0;
  virtual Class_ID ClassID() = 0;
  virtual BOOL InMtlEditor() = 0;
  virtual int Antialias() = 0;
  virtual int ProjType() = 0;
  virtual LightDesc* Light(int n) = 0;
  virtual TimeValue CurTime() = 0;
  virtual int NodeID() = 0;
  virtual INode* Node() = 0;
  virtual Object* GetEvalObject() = 0;
  virtual Point3 BarycentricCoords() = 0;
  virtual int FaceNumber() = 0;
  virtual Point3 Normal() = 0;
  virtual void SetNormal(Point3 p) = 0;
  virtual Point3 OrigNormal() = 0;
  virtual Point3 GNormal() = 0;
  virtual float Curve() = 0;
  virtual Point3 V() = 0;
  virtual void SetView(Point3 p) = 0;
  virtual Point3 OrigView() = 0;
  virtual Point3 ReflectVector() = 0;
  virtual Point3 RefractVector(float ior) = 0;
  virtual void SetIOR(float ior) = 0;
  virtual float GetIOR() = 0;
  virtual Point3 CamPos() = 0;
  // The shaded point in camera space (the renderer's) or world space (others').
  virtual Point3 P() = 0;
  virtual Point3 DP() = 0;
  virtual void DP(Point3& dpdx, Point3& dpdy) = 0;
  virtual Point3 PObj() = 0;
  virtual Point3 DPObj() = 0;
  virtual Box3 ObjectBox() = 0;
  virtual Point3 PObjRelBox() = 0;
  virtual Point3 DPObjRelBox() = 0;
  virtual void ScreenUV(Point2& uv, Point2& duv) = 0;
  virtual IPoint2 ScreenCoord() = 0;
  virtual Point2 SurfacePtScreen() = 0;
  // The texture coordinate of a map channel (0 to 99).
  virtual Point3 UVW(int channel = 0) = 0;
  virtual Point3 DUVW(int channel = 0) = 0;
  virtual void DPdUVW(Point3 dP[3], int channel = 0) = 0;
  virtual int BumpBasisVectors(Point3 dP[2], int axis, int channel = 0) = 0;
  virtual BOOL IsSuperSampleOn() = 0;
  virtual BOOL IsTextureSuperSampleOn() = 0;
  virtual int GetNSuperSample() = 0;
  virtual float GetSampleSizeScale() = 0;
  // Host defaults: the conversion by VectorTo/VectorFrom, brought back to the
  // vector's own length.
  virtual Point3 VectorToNoScale(Point3 p, RefFrame ito);
  virtual Point3 VectorFromNoScale(Point3 p, RefFrame ifrom);
  virtual Point3 UVWNormal(int channel = 0) = 0;
  virtual float RayDiam() = 0;
  virtual float RayConeAngle() = 0;
  virtual AColor EvalEnvironMap(Texmap* map, Point3 view) = 0;
  virtual void GetBGColor(Color& bgcol, Color& transp, BOOL fogBG = TRUE) = 0;
  virtual float CamNearRange() = 0;
  virtual float CamFarRange() = 0;
  virtual Point3 PointTo(const Point3& p, RefFrame ito) = 0;
  virtual Point3 PointFrom(const Point3& p, RefFrame ifrom) = 0;
  virtual Point3 VectorTo(const Point3& p, RefFrame ito) = 0;
  virtual Point3 VectorFrom(const Point3& p, RefFrame ifrom) = 0;
  virtual void SetGBufferID(int gbid) = 0;
  virtual FILE* DebugFile() = 0;
  virtual AColor EvalGlobalEnvironMap(Point3 dir) = 0;
  // A per-point cache of map results; true when the value was cached.
  virtual BOOL GetCache(Texmap* map, AColor& c) = 0;
  virtual BOOL GetCache(Texmap* map, float& f) = 0;
  virtual BOOL GetCache(Texmap* map, Point3& p) = 0;
  virtual void PutCache(Texmap* map, const AColor& c) = 0;
  virtual void PutCache(Texmap* map, const float f) = 0;
  virtual void PutCache(Texmap* map, const Point3& p) = 0;
  virtual void TossCache(Texmap* map) = 0;
  virtual intptr_t Execute(int cmd, uintptr_t arg1 = 0, uintptr_t arg2 = 0, uintptr_t arg3 = 0) = 0;
  virtual int NRenderElements() = 0;
  virtual IRenderElement* GetRenderElement(int n) = 0;
  // Host default: the sum over the context's lights of colour times diffuse coefficient.
  virtual Color DiffuseIllum();
};
