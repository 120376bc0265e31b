/*
 * Checks that editing and copying a mesh keep its faces, edge flags and map faces in step. Both
 * tests start from the same right triangle in the xy plane, which has one map channel and a single
 * visible edge.
 */
#include <gtest/gtest.h>

#include "host/mesh.h"

namespace {

Mesh OneTriangleWithUVs() {
  Mesh mesh;
  mesh.setNumVerts(3);
  mesh.setVert(0, 0, 0, 0);
  mesh.setVert(1, 1, 0, 0);
  mesh.setVert(2, 0, 1, 0);
  mesh.setNumFaces(1);
  mesh.faces[0].setVerts(0, 1, 2);
  // With just one visible edge, a test can tell where that edge ends up after a flip.
  mesh.faces[0].setEdgeVisFlags(EDGE_VIS, EDGE_INVIS, EDGE_INVIS);
  mesh.setMapSupport(1);
  mesh.setNumMapVerts(1, 3);
  mesh.mapVerts(1)[2] = UVVert(0, 1, 0);
  mesh.mapFaces(1)[0].setTVerts(0, 1, 2);
  return mesh;
}

TEST(MeshTest, FlipNormalSwapsCornersOneAndTwoInFaceAndMaps) {
  Mesh mesh = OneTriangleWithUVs();
  const Point3 before = mesh.FaceCross(0);
  mesh.FlipNormal(0);
  EXPECT_EQ(mesh.faces[0].v[1], 2u);
  EXPECT_EQ(mesh.faces[0].v[2], 1u);
  EXPECT_EQ(mesh.mapFaces(1)[0].t[1], 2u);
  EXPECT_EQ(mesh.mapFaces(1)[0].t[2], 1u);
  // Reversing the winding turns the cross product from (0, 0, 1) to (0, 0, -1).
  EXPECT_EQ(mesh.FaceCross(0), -before);
  // The visible edge 0-1 is now the third edge (from corner 2 back to corner 0).
  EXPECT_EQ(mesh.faces[0].getEdgeVis(0), EDGE_INVIS);
  EXPECT_EQ(mesh.faces[0].getEdgeVis(2), EDGE_VIS);
}

TEST(MeshTest, DeepCopyTakesTheMaskedChannels) {
  const Mesh source = OneTriangleWithUVs();
  Mesh all;
  all.DeepCopy(&source, ALL_CHANNELS);
  EXPECT_EQ(all.getNumVerts(), 3);
  EXPECT_EQ(all.getNumFaces(), 1);
  EXPECT_TRUE(all.mapSupport(1));
  EXPECT_EQ(all.mapVerts(1)[2], UVVert(0, 1, 0));
  Mesh geometryOnly;
  geometryOnly.DeepCopy(&source, GEOM_CHANNEL | TOPO_CHANNEL);
  EXPECT_EQ(geometryOnly.getNumFaces(), 1);
  EXPECT_FALSE(geometryOnly.mapSupport(1));
  // A channel that wasn't copied gives a null pointer, so callers must check mapSupport before
  // indexing.
  EXPECT_EQ(geometryOnly.mapVerts(1), nullptr);
  EXPECT_FALSE(geometryOnly.mapSupport(100));
}

}  // namespace
