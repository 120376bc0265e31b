/*
 * Tests how a mesh's faces are split into voxels, how two meshes' topologies compare and how
 * vertex normals are smoothed. The meshes are built in memory, by Triangles or by hand; in those
 * from Triangles each face has three positions of its own, and its first corner marks its place
 * along x. A split comes back as lists of triangle indices, so the tests can look faces up in the
 * mesh or compare the joined lists with the full range.
 */
#include "app/proxy_voxels.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// n triangles; spread puts them along x, otherwise they all share one centroid.
ObjMesh Triangles(int n, bool spread) {
  ObjMesh mesh;
  for (int t = 0; t < n; ++t) {
    // 7919 is prime, so for an n that is not a multiple of it the values 0 to n - 1 come up once
    // each: n = 8 gives 0, 7, 6, 5, 4, 3, 2, 1.
    const float x = spread ? float((t * 7919) % n) : 0.f;  // shuffled along x
    const int first = static_cast<int>(mesh.positions.size());
    mesh.positions.insert(mesh.positions.end(), {{x, 0.f, 0.f}, {x + 1, 0.f, 0.f}, {x, 1.f, 0.f}});
    mesh.triangles.push_back({ObjMesh::Corner{first}, ObjMesh::Corner{first + 1}, ObjMesh::Corner{first + 2}});
  }
  return mesh;
}

TEST(ProxyVoxelsTest, SplitHoldsEveryFaceOnceWithinTheLimit) {
  struct Case {
    const char* name;
    int faces;
    bool spread;
    int maxFaces;
    size_t voxels;
  };
  // With one shared centroid no plane can part the faces, so the count has to be halved: 100, 50,
  // 25, then 12 and 13, then 6 and 7 make 16 voxels, though 15 would hold them at 7 each.
  const Case kCases[] = {
      {"no faces", 0, true, 10, 0},
      {"fits in one", 10, true, 10, 1},
      {"one more than fits", 11, true, 10, 2},
      {"one face each", 9, true, 1, 9},
      {"all at one point", 100, false, 7, 16},
      {"limit below 1 counts as 1", 3, true, 0, 3},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const ObjMesh mesh = Triangles(c.faces, c.spread);
    const std::vector<std::vector<int>> voxels = SplitIntoVoxels(mesh, c.maxFaces);
    EXPECT_EQ(voxels.size(), c.voxels);
    std::vector<int> seen;
    for (const std::vector<int>& v : voxels) {
      EXPECT_FALSE(v.empty());
      EXPECT_LE(v.size(), size_t(std::max(c.maxFaces, 1)));
      EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));  // file order within a voxel
      seen.insert(seen.end(), v.begin(), v.end());
    }
    std::sort(seen.begin(), seen.end());
    std::vector<int> all(static_cast<size_t>(c.faces));
    for (int i = 0; i < c.faces; ++i) all[i] = i;
    EXPECT_EQ(seen, all);
  }
}

TEST(ProxyVoxelsTest, SplitCutsSpaceInTwoAlongTheLongestSide) {
  const ObjMesh mesh = Triangles(8, true);
  const std::vector<std::vector<int>> voxels = SplitIntoVoxels(mesh, 4);
  ASSERT_EQ(voxels.size(), 2u);
  // The lower half along x comes first and the halves do not overlap.
  float firstMax = -1e30f, secondMin = 1e30f;
  for (int t : voxels[0]) firstMax = std::max(firstMax, mesh.positions[mesh.triangles[t][0].position].x);
  for (int t : voxels[1]) secondMin = std::min(secondMin, mesh.positions[mesh.triangles[t][0].position].x);
  EXPECT_LT(firstMax, secondMin);
}

TEST(ProxyVoxelsTest, TopologyIsTheTrianglesOverTheSamePositions) {
  const ObjMesh a = Triangles(3, true);
  ObjMesh moved = a;
  for (Point3& p : moved.positions) p.z += 1.f;
  ObjMesh rewired = a;
  // Swapping two corners keeps the same three positions but reverses the winding, which has to
  // count as another topology.
  std::swap(rewired.triangles[1][0], rewired.triangles[1][1]);
  ObjMesh extraPoint = a;
  extraPoint.positions.push_back({});
  EXPECT_TRUE(SameTopology(a, moved));
  EXPECT_FALSE(SameTopology(a, rewired));
  EXPECT_FALSE(SameTopology(a, extraPoint));
  EXPECT_FALSE(SameTopology(a, Triangles(2, true)));
}

TEST(ProxyVoxelsTest, SmoothNormalsWeighFacesByArea) {
  ObjMesh mesh;
  // A big face in the xy plane and a small one in the xz plane share vertex 0.
  mesh.positions = {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}, {-1, 0, 0}, {0, 0, 1}, {9, 9, 9}};
  mesh.triangles = {{ObjMesh::Corner{0}, ObjMesh::Corner{1}, ObjMesh::Corner{2}},
                    {ObjMesh::Corner{0}, ObjMesh::Corner{3}, ObjMesh::Corner{4}}};
  const std::vector<Point3> normals = SmoothNormals(mesh);
  ASSERT_EQ(normals.size(), 6u);
  EXPECT_EQ(normals[1], Point3(0.f, 0.f, 1.f));
  EXPECT_EQ(normals[3], Point3(0.f, 1.f, 0.f));
  // The faces' cross products are (0, 0, 16) and (0, 1, 0), each twice its face's area in length,
  // and they add up to (0, 1, 16). Equal weights would give y = z.
  const Point3 shared = Point3(0.f, 1.f, 16.f).Normalize();
  EXPECT_NEAR(normals[0].y, shared.y, 1e-6f);
  EXPECT_NEAR(normals[0].z, shared.z, 1e-6f);
  EXPECT_EQ(normals[5], Point3(0.f, 0.f, 1.f));  // on no face
}

}  // namespace
