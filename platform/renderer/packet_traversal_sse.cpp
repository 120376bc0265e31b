/*
 * Binds the shared traversal templates to Lanes4 and turns the run-time anyHit flag into a
 * template argument, for the top level and for a single instance alike.
 */
#include "renderer/packet_traversal.h"

#include "renderer/packet_traversal_impl.h"

namespace VUtils {

using packet_traversal::Source;
using packet_traversal::TopLevel;

uint32_t TopLevelPacket4(const TopLevelNode* nodes, const StaticPrimitive* const* leafPrimitives, uint64_t root,
                         RayPacket& packet, TraceContext* contexts, bool anyHit) {
  // A template argument must be a compile-time constant, so both values are spelled out and the
  // flag is tested once per call.
  return anyHit ? TopLevel<Lanes4, true>(nodes, leafPrimitives, root, packet, contexts)
                : TopLevel<Lanes4, false>(nodes, leafPrimitives, root, packet, contexts);
}

uint32_t SourcePacket4(const StaticMeshInterfacePrimitive* instance, MeshVoxels* voxels, const Matrix& c, float det,
                       RayPacket& packet, uint32_t laneMask, TraceContext* contexts, bool anyHit) {
  // laneMask, like the packet and contexts, is passed on unchanged whichever branch runs.
  return anyHit ? Source<Lanes4, true>(instance, voxels, c, det, packet, laneMask, contexts)
                : Source<Lanes4, false>(instance, voxels, c, det, packet, laneMask, contexts);
}

}  // namespace VUtils
