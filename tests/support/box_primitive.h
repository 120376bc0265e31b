// BoxPrimitive: a renderer primitive that is only its box, never hit, for what
// measures or checks the top level's builder alone.
#pragma once

#include "renderer/primitive.h"

class BoxPrimitive final : public VUtils::WithOwner<VUtils::StaticPrimitive> {
 public:
  BoxPrimitive() = default;  // an empty box
  explicit BoxPrimitive(const VUtils::Box& b) : box_(b) {}
  VUtils::Box getBBox() const override { return box_; }
  bool intersect(const VUtils::Vector&, const VUtils::Vector&, float, float&, VUtils::TraceContext&) const override {
    return false;
  }
  bool occluded(const VUtils::Vector&, const VUtils::Vector&, float, float, VUtils::TraceContext&) const override {
    return false;
  }
  void fillHitRecord(const VUtils::RayHit&, VUtils::HitRecord&) const override {}

 private:
  VUtils::Box box_;
};
