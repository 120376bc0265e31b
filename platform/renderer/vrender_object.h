// VRenderObject: the face that a scene object shows the renderer. The renderer
// finds it through the host's GetInterface(kRenderObjectInterfaceId), calls init,
// then makes one render instance per node that carries the object.
#pragma once

#include "host/inode.h"
#include "host/object.h"

namespace VUtils {

constexpr ULONG kRenderObjectInterfaceId = 0x20122002;

class VRayCore;
class VRenderInstance;

class VRenderObject {
 public:
  VRenderObject() = default;
  virtual ~VRenderObject() = default;
  // Remembers the object state and node it was made for; 1 on success.
  virtual int init(const ObjectState& os, INode* node, VRayCore* core);
  virtual VRenderInstance* createInstance(INode* node, VRayCore* core, int renderIndex) = 0;
  virtual void destroyInstance(VRenderInstance* instance) = 0;
  virtual void renderBegin(TimeValue /*t*/, VRayCore* /*core*/) {}
  virtual void renderEnd(VRayCore* /*core*/) {}
  virtual void frameBegin(TimeValue /*t*/, VRayCore* /*core*/) {}
  virtual void frameEnd(VRayCore* /*core*/) {}
  virtual void renderFlagsChanged() {}

  Object* initObject() const { return object_; }
  INode* initNode() const { return node_; }

 private:
  Object* object_ = nullptr;
  INode* node_ = nullptr;
};

}  // namespace VUtils
