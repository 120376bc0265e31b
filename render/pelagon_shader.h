// PelagonShader: the shade object of one animation sample for one frame. Every
// instance primitive bound to the sample names it as the owner of its geometry, so
// it fills their hit records, gives their mapping coordinates and face information
// from the sample's proxy mesh, and answers the shading queries of the hit.
#pragma once

#include "render/node_space.h"
#include "renderer/shading.h"

class DefMeshFile;
class PelagonInstance;

class PelagonShader : public VUtils::DefaultShadeData, public NodeSpace, public VUtils::GeometryGenerator {
 public:
  explicit PelagonShader(PelagonInstance* owner) : ownerInstance(owner) {}

  DefMeshFile* reader = nullptr;  // the sample's proxy mesh, not owned; set per frame
  PelagonInstance* ownerInstance;

  // ---- PluginBase ----------------------------------------------------------------
  VUtils::PluginInterface* newInterface(VUtils::InterfaceID id) override;

  // ---- shade data ----------------------------------------------------------------
  // The scatter node's Z axis in world space, of unit length, for every hit.
  VUtils::Vector getUVWnormal(const VUtils::VRayContext& rc, int channel) override;
  // The third word of the hit face's face-info record; 0 without one.
  int faceInfoValue(const VUtils::VRayContext& rc) override;
  int faceMapVertices(float r_out[9], int channel, const VUtils::VRayContext& rc) override;

  // ---- geometry owner ------------------------------------------------------------
  void fillHitRecord(const VUtils::RayHit& ray, VUtils::HitRecord& record) override;

 protected:
  const VUtils::Transform* nodeToWorldOf() const override;
  const VUtils::Transform* worldToNodeOf() const override;

 private:
  // The face answered for kShadeDataInterfaceId: the render index of the node.
  class Indices : public VUtils::ShadeDataIndices {
   public:
    explicit Indices(PelagonShader* shader) : shader_(shader) {}
    int getRenderIndex(const VUtils::VRayContext& rc) override;
    int getUserValue(const VUtils::VRayContext& /*rc*/) override { return 0; }

   private:
    PelagonShader* shader_;
  };
  Indices indices_{this};
};
