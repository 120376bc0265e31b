// The sixteen-lane instantiation, the only file compiled for AVX-512. Everything
// it calls from shared headers is inlined into its two entry points (flatten), so
// that no copy of a shared inline function made for AVX-512 can stand in for the
// ordinary one elsewhere in the library; they run only where the processor has it.
#include "renderer/packet_traversal.h"

#include "renderer/packet_traversal_impl.h"

#ifndef __AVX512F__
#error "packet_traversal_avx512.cpp is compiled for AVX-512"
#endif

namespace VUtils {

using packet_traversal::Source;
using packet_traversal::TopLevel;

__attribute__((flatten)) uint32_t TopLevelPacket16(const TopLevelNode* nodes,
                                                   const StaticPrimitive* const* leafPrimitives, uint64_t root,
                                                   RayPacket& packet, TraceContext* contexts, bool anyHit) {
  return anyHit ? TopLevel<Lanes16, true>(nodes, leafPrimitives, root, packet, contexts)
                : TopLevel<Lanes16, false>(nodes, leafPrimitives, root, packet, contexts);
}

__attribute__((flatten)) uint32_t SourcePacket16(const StaticMeshInterfacePrimitive* instance, MeshVoxels* voxels,
                                                 const Matrix& c, float det, RayPacket& packet, uint32_t laneMask,
                                                 TraceContext* contexts, bool anyHit) {
  return anyHit ? Source<Lanes16, true>(instance, voxels, c, det, packet, laneMask, contexts)
                : Source<Lanes16, false>(instance, voxels, c, det, packet, laneMask, contexts);
}

}  // namespace VUtils
