// SCTex: the shading context that placement evaluates mask maps with, outside any
// render. It reports a candidate's world-space point, its texture coordinate in map
// channels 0 to 99 and time; everything else a map may ask about is answered with a
// fixed neutral value (no node, no lights, no view, no derivatives). One context
// lives for one placement; placement rewrites the point and the coordinates of the
// channels the surface has for every candidate.
#pragma once

#include "host/mesh.h"
#include "host/shade_context.h"

class SCTex : public ShadeContext {
 public:
  // Time 0, every channel coordinate (0,0,0); the host context state of a plain,
  // front-facing, unlit evaluation with maps on.
  SCTex();

  float boxSize = 1.f;
  Point3 uvw[MAX_MESHMAPS];
  Point3 gNormal{0.f, 0.f, 1.f};
  Point3 point;
  IPoint2 screenCoord;
  TimeValue time = 0;

  void* GetInterface(ULONG /*id*/) override { return nullptr; }
  Class_ID ClassID() override { return Class_ID(0, 0); }
  BOOL InMtlEditor() override { return TRUE; }
  int Antialias() override { return 0; }
  int ProjType() override { return 1; }
  LightDesc* Light(int /*n*/) override { return nullptr; }
  TimeValue CurTime() override { return time; }
  int NodeID() override { return -1; }
  INode* Node() override { return nullptr; }
  Object* GetEvalObject() override { return nullptr; }
  Point3 BarycentricCoords() override { return Point3(); }
  int FaceNumber() override { return 0; }
  Point3 Normal() override { return Point3(); }
  void SetNormal(Point3 /*p*/) override {}
  Point3 OrigNormal() override { return Point3(); }
  Point3 GNormal() override { return gNormal; }
  float Curve() override { return 0.f; }
  Point3 V() override { return Point3(); }
  void SetView(Point3 /*p*/) override {}
  Point3 OrigView() override { return Point3(); }
  Point3 ReflectVector() override { return Point3(0.f, 0.f, 1.f); }
  Point3 RefractVector(float /*ior*/) override { return Point3(0.f, 0.f, 1.f); }
  void SetIOR(float /*ior*/) override {}
  float GetIOR() override { return 1.f; }
  Point3 CamPos() override { return Point3(); }
  Point3 P() override { return point; }
  Point3 DP() override { return Point3(); }
  void DP(Point3& /*dpdx*/, Point3& /*dpdy*/) override {}
  Point3 PObj() override { return Point3(); }
  Point3 DPObj() override { return Point3(); }
  Box3 ObjectBox() override { return Box3(Point3(), Point3(boxSize, boxSize, boxSize)); }
  Point3 PObjRelBox() override { return Point3(); }
  Point3 DPObjRelBox() override { return Point3(); }
  void ScreenUV(Point2& /*uv*/, Point2& /*duv*/) override {}
  IPoint2 ScreenCoord() override { return screenCoord; }
  Point2 SurfacePtScreen() override { return Point2(); }
  // Channels outside 0 to 99 have no coordinate: (0,0,0).
  Point3 UVW(int channel = 0) override { return channel >= 0 && channel < MAX_MESHMAPS ? uvw[channel] : Point3(); }
  Point3 DUVW(int /*channel*/ = 0) override { return Point3(); }
  void DPdUVW(Point3 /*dP*/[3], int /*channel*/ = 0) override {}
  int BumpBasisVectors(Point3 /*dP*/[2], int /*axis*/, int /*channel*/ = 0) override { return 0; }
  BOOL IsSuperSampleOn() override { return FALSE; }
  BOOL IsTextureSuperSampleOn() override { return FALSE; }
  int GetNSuperSample() override { return 0; }
  float GetSampleSizeScale() override { return 1.f; }
  Point3 UVWNormal(int /*channel*/ = 0) override { return Point3(0.f, 0.f, 1.f); }
  float RayDiam() override { return Length(DP()); }
  float RayConeAngle() override { return 0.f; }
  AColor EvalEnvironMap(Texmap* /*map*/, Point3 /*view*/) override { return AColor(0.f, 0.f, 0.f, 1.f); }
  void GetBGColor(Color& /*bgcol*/, Color& /*transp*/, BOOL /*fogBG*/ = TRUE) override {}
  float CamNearRange() override { return 0.f; }
  float CamFarRange() override { return 0.f; }
  Point3 PointTo(const Point3& p, RefFrame /*ito*/) override { return p; }
  Point3 PointFrom(const Point3& p, RefFrame /*ifrom*/) override { return p; }
  Point3 VectorTo(const Point3& p, RefFrame /*ito*/) override { return p; }
  Point3 VectorFrom(const Point3& p, RefFrame /*ifrom*/) override { return p; }
  void SetGBufferID(int gbid) override { out.gbufId = gbid; }
  FILE* DebugFile() override { return nullptr; }
  AColor EvalGlobalEnvironMap(Point3 /*dir*/) override { return AColor(0.f, 0.f, 0.f, 0.f); }
  BOOL GetCache(Texmap* /*map*/, AColor& /*c*/) override { return FALSE; }
  BOOL GetCache(Texmap* /*map*/, float& /*f*/) override { return FALSE; }
  BOOL GetCache(Texmap* /*map*/, Point3& /*p*/) override { return FALSE; }
  void PutCache(Texmap* /*map*/, const AColor& /*c*/) override {}
  void PutCache(Texmap* /*map*/, const float /*f*/) override {}
  void PutCache(Texmap* /*map*/, const Point3& /*p*/) override {}
  void TossCache(Texmap* /*map*/) override {}
  intptr_t Execute(int /*cmd*/, uintptr_t /*arg1*/, uintptr_t /*arg2*/, uintptr_t /*arg3*/) override { return 0; }
  int NRenderElements() override { return 0; }
  IRenderElement* GetRenderElement(int /*n*/) override { return nullptr; }
};
