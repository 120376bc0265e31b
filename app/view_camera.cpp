/*
 * Computes a camera from the box around the scene's objects, then overwrites its position, target,
 * up and field of view when the scene has its own.
 */
#include "app/view_camera.h"

#include <algorithm>

#include "host/object.h"
#include "renderer/host_convert.h"

namespace {

VUtils::CameraSettings DefaultCamera(const LoadedScene& scene) {
  Box3 box;
  for (INode* node : scene.nodes) {
    Object* object = node->GetObjectRef();
    if (object == nullptr) continue;
    Box3 b;
    Matrix3 tm = node->GetObjectTM(0);
    object->GetDeformBBox(0, b, &tm);
    box += b;
  }
  VUtils::CameraSettings camera;
  if (box.IsEmpty()) return camera;
  const Point3 center = box.Center();
  // Half the box's diagonal; the floor keeps position and target apart when the box is a single
  // point.
  const float radius = std::max(0.5f * box.Width().Length(), 1e-3f);
  camera.target = VUtils::ToVector(center);
  // About 2.25 radii from the centre, since the offset's length is sqrt(1.9² + 1.2²).
  camera.position = VUtils::ToVector(center + Point3(0.f, -1.9f, 1.2f) * radius);
  camera.fovDeg = 45.f;
  return camera;
}

}  // namespace

VUtils::CameraSettings SceneViewCamera(const LoadedScene& scene) {
  VUtils::CameraSettings camera = DefaultCamera(scene);
  if (scene.camera) {
    camera.position = VUtils::ToVector(scene.camera->position);
    camera.target = VUtils::ToVector(scene.camera->target);
    camera.up = VUtils::ToVector(scene.camera->up);
    camera.fovDeg = scene.camera->fov;
  }
  return camera;
}
