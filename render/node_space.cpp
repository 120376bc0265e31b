/*
 * Moves points and vectors between world and node space with transforms the subclass supplies,
 * passing them through when there is none.
 */
#include "render/node_space.h"

using VUtils::Vector;

Vector NodeSpace::getObjectHitPoint(const VUtils::VRayContext& rc) { return worldToObjectPoint(rc, getHitPoint(rc)); }

Vector NodeSpace::worldToObjectVector(const VUtils::VRayContext&, const Vector& v) {
  const VUtils::Transform* t = worldToNodeOf();
  // The matrix alone: moving the node shifts points, not directions.
  return t ? v * t->m : v;
}

Vector NodeSpace::worldToObjectPoint(const VUtils::VRayContext&, const Vector& p) {
  const VUtils::Transform* t = worldToNodeOf();
  return t ? p * *t : p;
}

Vector NodeSpace::objectToWorldVector(const VUtils::VRayContext&, const Vector& v) {
  const VUtils::Transform* t = nodeToWorldOf();
  return t ? v * t->m : v;
}

Vector NodeSpace::objectToWorldPoint(const VUtils::VRayContext&, const Vector& p) {
  const VUtils::Transform* t = nodeToWorldOf();
  // The whole transform, so the node's offset counts here.
  return t ? p * *t : p;
}
