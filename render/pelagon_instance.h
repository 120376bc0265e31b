// PelagonInstance: the render instance of one node that carries a scatter object,
// for one render. Each frame it takes the node's transforms, re-opens the object's
// proxy meshes (one per animation sample) with one shader per sample, and in
// buildFrameGeometry places the full count of instances, each one primitive over
// its sample's shared proxy mesh. It owns its shaders and its primitives for a
// frame; the primitives' memory stays from frame to frame until the render ends.
#pragma once

#include "render/node_space.h"
#include "renderer/record_arena.h"
#include "renderer/shading.h"
#include "renderer/static_mesh_primitive.h"
#include "renderer/vrender_instance.h"
#include "renderer/vutils_math.h"
#include "scatter/pelagon.h"
#include "scatter/pelagon_published.h"
#include "scatter/placement_parallel.h"
#include "scatter/proxy_mesh_hold.h"

class PelagonInstance;
class PelagonShader;

// The render-time generation of an instance's current frame, answered by id.
class PelagonRenderPlacement final : public IPelagonRenderPlacement {
 public:
  explicit PelagonRenderPlacement(PelagonInstance& instance) : instance_(instance) {}
  bool ProxiesReady() override;
  int SampleCount() override;
  float SampleFrame(int i) override;
  int PrimitiveSample(const VUtils::GenericPrimitive* primitive) override;

 private:
  PelagonInstance& instance_;
};

class PelagonInstance : public VUtils::VRenderInstance, public NodeSpace, public VUtils::Shadeable {
 public:
  PelagonInstance() = default;

  TimeValue frameTime = 0;
  int sampleCount = 0;
  PelagonShader* sampleShaders[kMaxProxyMeshes] = {};
  int proxiesReady = 0;
  Pelagon* scatterObject = nullptr;
  // The current frame's primitives, one per placed instance, destroyed at frameEnd;
  // their memory is kept for the next frame's and given back at renderEnd.
  VUtils::RecordArena<VUtils::StaticMeshInterfacePrimitive> primitives;
  // The current frame's sources, one per sample, which its primitives point to.
  VUtils::StaticMeshSource sampleSources[kMaxProxyMeshes];
  VUtils::Transform nodeToWorld;
  VUtils::Transform worldToNode;

  // ---- render instance -----------------------------------------------------------
  Interval MeshValidity() override { return FOREVER; }
  // The scanline renderer's face normals; a scattered node has no faces of its own.
  Point3 GetFaceNormal(int /*faceNum*/) override { return Point3(0.f, 0.f, 1.f); }
  Point3 GetFaceVertNormal(int /*faceNum*/, int /*vertNum*/) override { return Point3(0.f, 0.f, 1.f); }
  void renderBegin(TimeValue t, VUtils::VRayCore* core) override;
  void frameBegin(TimeValue t, VUtils::VRayCore* core) override;
  void buildFrameGeometry(VUtils::VRayCore* core) override;
  void frameEnd(VUtils::VRayCore* core) override;
  void renderEnd(VUtils::VRayCore* core) override;
  // kPelagonRenderPlacementInterfaceId: the current frame's generation; other ids go
  // to the base.
  void* GetInterface(ULONG id) override;
  void ReleaseInterface(ULONG id, void* i) override;

  // ---- faces by renderer id ------------------------------------------------------
  // The shade-instance and object-space ids: the node-space face; the surface-
  // properties id: the render instance's member; other ids: the base lookup.
  VUtils::PluginInterface* newInterface(VUtils::InterfaceID id) override;

  // ---- shadeable -----------------------------------------------------------------
  void shade(VUtils::VRayContext& rc) override { fullShade(rc, 0); }
  int isTransparent(const VUtils::VRayContext& /*rc*/) override { return 0; }

 protected:
  const VUtils::Transform* nodeToWorldOf() const override { return &nodeToWorld; }
  const VUtils::Transform* worldToNodeOf() const override { return &worldToNode; }

 private:
  // The frame's instances, one primitive each; buildFrameGeometry's work.
  void placeInstances(VUtils::VRayCore& core);
  // The records of the plan's candidates, made on every core, and their registration.
  void makeInstances(VUtils::VRayCore& core, const PlacementSurface& surface, const PlacementSettings& settings,
                     const PlacementPlan& plan);

  PelagonRenderPlacement placementQuery_{*this};
  Box3 proxyBox_;  // the proxy's box at frame 0, the same as in the viewport; set by frameBegin
  // From renderBegin to renderEnd; an instance that ends without renderEnd gives
  // the hold back all the same.
  ProxyMeshHold proxyMeshHold_;
};
