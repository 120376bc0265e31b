// The packet traversal's entry points, one per lane type (packet_traversal_impl.h
// has the code, written once): four lanes at a time everywhere, sixteen where the
// processor has sixteen-wide vectors and they are enabled (wide_vectors.h). Both
// find the same hits. anyHit asks for occlusion instead of the nearest hits; the
// result is then the occluded lanes.
#pragma once

#include <cstdint>

#include "renderer/top_level_build.h"
#include "renderer/trace_context.h"

namespace VUtils {

class StaticMeshInterfacePrimitive;
class MeshVoxels;
struct Matrix;

// The packet over the top level: nearest hits into the lanes' contexts and tmax.
uint32_t TopLevelPacket4(const TopLevelNode* nodes, const StaticPrimitive* const* leafPrimitives, uint64_t root,
                         RayPacket& packet, TraceContext* contexts, bool anyHit);
uint32_t TopLevelPacket16(const TopLevelNode* nodes, const StaticPrimitive* const* leafPrimitives, uint64_t root,
                          RayPacket& packet, TraceContext* contexts, bool anyHit);

// The lanes of laneMask against an instance's source (its cofactors c and
// determinant det): the lanes with a nearer hit, or the occluded ones.
uint32_t SourcePacket4(const StaticMeshInterfacePrimitive* instance, MeshVoxels* voxels, const Matrix& c, float det,
                       RayPacket& packet, uint32_t laneMask, TraceContext* contexts, bool anyHit);
uint32_t SourcePacket16(const StaticMeshInterfacePrimitive* instance, MeshVoxels* voxels, const Matrix& c, float det,
                        RayPacket& packet, uint32_t laneMask, TraceContext* contexts, bool anyHit);

}  // namespace VUtils
