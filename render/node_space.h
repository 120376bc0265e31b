// NodeSpace: the shade-instance face shared by a scatter node's render instance and
// its sample shaders. Object space is the scatter node's space, not that of a
// single instance, so every instance of a node sees one space.
#pragma once

#include "renderer/shading.h"
#include "renderer/vutils_math.h"

class NodeSpace : public VUtils::ShadeInstance {
 public:
  VUtils::Vector getObjectHitPoint(const VUtils::VRayContext& rc) override;
  VUtils::Vector worldToObjectVector(const VUtils::VRayContext& rc, const VUtils::Vector& v) override;
  VUtils::Vector worldToObjectPoint(const VUtils::VRayContext& rc, const VUtils::Vector& p) override;
  VUtils::Vector objectToWorldVector(const VUtils::VRayContext& rc, const VUtils::Vector& v) override;
  VUtils::Vector objectToWorldPoint(const VUtils::VRayContext& rc, const VUtils::Vector& p) override;
  VUtils::Vector getObjectVelocity(const VUtils::VRayContext& /*rc*/) override { return VUtils::Vector(); }

 protected:
  // The node's transforms of the current frame; null leaves values in world space.
  virtual const VUtils::Transform* nodeToWorldOf() const = 0;
  virtual const VUtils::Transform* worldToNodeOf() const = 0;
};
