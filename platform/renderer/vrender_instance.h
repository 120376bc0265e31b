// VRenderInstance: the renderer's instance of one node for one render. The core
// makes it through the node's render object (or itself, for plain meshes), calls
// renderBegin once, then per frame frameBegin, buildFrameGeometry, frameEnd, and
// renderEnd at the end. The base keeps the node, its render object and render
// index, sets the frame's transforms, and shades hits with the node's material.
#pragma once

#include "host/render_instance.h"
#include "renderer/shading.h"

namespace VUtils {

class VRayCore;
class VRayContext;
class VRenderObject;

class VRenderInstance : public RenderInstance {
 public:
  VRenderInstance() = default;
  // Keeps the object, node and index; 1 on success.
  virtual int init(VRenderObject* object, INode* inode, VRayCore* core, int index);

  ~VRenderInstance() override = default;
  virtual void renderBegin(TimeValue /*t*/, VRayCore* /*core*/) {}
  // Sets objToWorld from the node at t and objToCam/camToObj from the core's camera.
  virtual void frameBegin(TimeValue t, VRayCore* core);
  // Registers the frame's primitives with the core's geometry store.
  virtual void buildFrameGeometry(VRayCore* core) = 0;
  virtual void frameEnd(VRayCore* /*core*/) {}
  virtual void renderEnd(VRayCore* /*core*/) {}

  // Displacement of the node's surface. No material here displaces, so the base
  // compiles nothing and samples no offset.
  virtual void compileDisplacementMap(TimeValue /*t*/, VRayCore* /*core*/) {}
  virtual float sampleDisplacementMap(const VRayContext& /*rc*/) { return 0.f; }

  // Shades the context's hit with the node's material under the core's lights and
  // writes the colour into the context; a multi material shades it with the
  // sub-material of the face's material number (the shade data's face-info value).
  // flags are reserved and must be 0.
  void fullShade(VRayContext& rc, int flags);

  VRenderObject* getRenderObject() const { return renderObject; }
  int getRenderIndex() const { return renderIndex; }

  SurfaceProperties surfaceProperties;

 protected:
  VRenderObject* renderObject = nullptr;
  int renderIndex = -1;
};

}  // namespace VUtils
