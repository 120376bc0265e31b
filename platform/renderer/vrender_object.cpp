/*
 * Records borrowed object and node pointers, owning neither.
 */
#include "renderer/vrender_object.h"

namespace VUtils {

int VRenderObject::init(const ObjectState& os, INode* node, VRayCore*) {
  // Keeps only the pointer, not the rest of os.
  object_ = os.obj;
  node_ = node;
  return 1;
}

}  // namespace VUtils
