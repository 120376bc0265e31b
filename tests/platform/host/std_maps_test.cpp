/*
 * Evaluates the standard texture maps at hand-made shading contexts and measures the meshes built
 * by the primitives. Each context carries its own map coordinates and points, so no renderer is
 * needed. The bitmap test writes a small picture to the temporary directory, loads it, samples it
 * and removes it again. The mesh checks use area and face direction, which catch missing or
 * reversed triangles without listing vertices.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "host/primitives.h"
#include "host/std_maps.h"
#include "scatter/sc_tex.h"

namespace {

// A context at a point with an object-space point of its own.
class PointContext : public SCTex {
 public:
  Point3 objectPoint;
  Point3 PObj() override { return objectPoint; }
};

PointContext At(float u, float v, Point3 p = {}) {
  PointContext sc;
  sc.uvw[1] = Point3(u, v, 0.f);
  // Channel 2 holds the coordinates swapped, so reading the wrong channel gives a different
  // result.
  sc.uvw[2] = Point3(v, u, 0.f);
  sc.point = p;
  return sc;
}

TEST(StdMaps, ConstantGivesItsValueExactly) {
  PointContext sc;
  ConstantMap mono(0.1f);
  EXPECT_EQ(mono.EvalMono(sc), 0.1f);
  EXPECT_EQ(mono.EvalColor(sc), AColor(0.1f, 0.1f, 0.1f, 1.f));
  ConstantMap color(Color(0.f, 0.3f, 0.6f));
  EXPECT_FLOAT_EQ(color.EvalMono(sc), 0.3f);
}

TEST(StdMaps, CheckerAndGradientFollowTheirChannel) {
  CheckerMap checker;
  checker.tileU = checker.tileV = 2.f;
  struct Case {
    float u, v;
    bool first;
  };
  // Two tiles make squares 0.5 wide, and a square is the first colour when its column and row add
  // up to an even number. At u = -0.1 the column is -1, so the pattern must round down; rounding
  // towards zero would give column 0 and the wrong colour.
  const Case kCases[] = {{0.1f, 0.1f, true}, {0.6f, 0.1f, false}, {0.6f, 0.6f, true}, {-0.1f, 0.1f, false}};
  for (const Case& c : kCases) {
    PointContext sc = At(c.u, c.v);
    EXPECT_EQ(checker.EvalMono(sc), c.first ? 0.f : 1.f) << c.u << " " << c.v;
  }
  GradientMap gradient;
  gradient.axis = 1;
  gradient.channel = 2;  // channel 2 holds (v, u)
  PointContext sc = At(0.25f, 0.9f);
  EXPECT_FLOAT_EQ(gradient.EvalMono(sc), 0.25f);
  gradient.axis = 0;
  EXPECT_FLOAT_EQ(gradient.EvalMono(sc), 0.9f);
  // Channel 2 is now (-2, 3), and axis 0 reads the -2, which is held at 0.
  sc = At(3.f, -2.f);
  EXPECT_EQ(gradient.EvalMono(sc), 0.f);  // held at the ends
}

TEST(StdMaps, NoiseIsSmoothBoundedAndInTheChosenSpace) {
  NoiseMap noise;
  noise.size = 2.f;
  float lowest = 1.f, highest = 0.f;
  for (int i = 0; i < 500; ++i) {
    const Point3 p(i * 0.37f, i * -0.11f, i * 0.05f);
    const float n = NoiseMap::Noise(p);
    lowest = std::min(lowest, n);
    highest = std::max(highest, n);
    // A step of 0.001 may change the noise by at most 0.01, so a jump at a cell border would fail.
    EXPECT_NEAR(NoiseMap::Noise(p + Point3(1e-3f, 0.f, 0.f)), n, 0.01f);
  }
  EXPECT_GE(lowest, 0.f);
  EXPECT_LE(highest, 1.f);
  EXPECT_GT(highest - lowest, 0.5f);  // it varies

  PointContext sc = At(0, 0, {1.3f, 2.1f, 0.7f});
  sc.objectPoint = Point3(5.1f, -3.3f, 0.2f);
  // A size of 2 scales the point by 1/2 before the lookup.
  EXPECT_FLOAT_EQ(noise.EvalMono(sc), NoiseMap::Noise(Point3(1.3f, 2.1f, 0.7f) * 0.5f));
  noise.objectSpace = true;
  EXPECT_FLOAT_EQ(noise.EvalMono(sc), NoiseMap::Noise(Point3(5.1f, -3.3f, 0.2f) * 0.5f));
}

TEST(StdMaps, BitmapReadsAPngAndFiltersOverTheChannel) {
  // 2 x 2: top row red, green; bottom row blue, white.
  const uint8_t rgba[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  const std::string path = (std::filesystem::temp_directory_path() / "pelagon_std_maps_test.png").string();
  // libpng requires the structure to be zeroed and its version set before use.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = 2;
  image.height = 2;
  image.format = PNG_FORMAT_RGBA;
  ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, rgba, 0, nullptr));

  BitmapMap bitmap;
  bitmap.file = path;
  PointContext sc = At(0.25f, 0.25f);
  EXPECT_EQ(bitmap.EvalColor(sc), AColor(0.f, 0.f, 0.f, 1.f));  // not loaded yet
  ASSERT_EQ(bitmap.LoadMapFiles(0), 1);
  EXPECT_EQ(bitmap.Width(), 2);
  struct Case {
    float u, v;
    AColor expected;
  };
  // These points are pixel centres, so no neighbour blends in. v runs upwards while the file's
  // rows run downwards, so v = 0.25 reads the bottom row. The u of 1.75 wraps to 0.75.
  const Case kCases[] = {{0.25f, 0.25f, {0, 0, 1, 1}},
                         {0.75f, 0.25f, {1, 1, 1, 1}},
                         {0.25f, 0.75f, {1, 0, 0, 1}},
                         {1.75f, 0.75f, {0, 1, 0, 1}}};
  for (const Case& c : kCases) {
    sc = At(c.u, c.v);
    EXPECT_EQ(bitmap.EvalColor(sc), c.expected) << c.u << " " << c.v;
  }
  sc = At(0.5f, 0.75f);  // halfway between red and green
  EXPECT_EQ(bitmap.EvalColor(sc), AColor(0.5f, 0.5f, 0.f, 1.f));
  std::filesystem::remove(path);

  BitmapMap missing;
  // The file has just been removed, so nothing can be loaded from the same path.
  missing.file = path;
  EXPECT_EQ(missing.LoadMapFiles(0), 0);
}

double Area(const Mesh& mesh) {
  double area = 0;
  // The cross product's length is twice the triangle's area.
  for (int f = 0; f < mesh.getNumFaces(); ++f) area += Length(mesh.FaceCross(f)) * 0.5;
  return area;
}

TEST(Primitives, PlaneAndSphereBecomeOutwardTriangleMeshes) {
  PlaneObject plane;
  plane.width = 4.f;
  plane.length = 2.f;
  plane.widthSegments = 3;
  plane.lengthSegments = 2;
  ASSERT_TRUE(plane.CanConvertToType(triObjectClassID));
  Object* converted = plane.ConvertToType(0, triObjectClassID);
  ASSERT_NE(converted, nullptr);
  ASSERT_NE(converted, &plane);
  // This refers to the mesh inside the converted object, so it must not be used after DeleteThis
  // below.
  const Mesh& mesh = static_cast<TriObject*>(converted)->mesh;
  // 3 * 2 segments with two triangles each.
  EXPECT_EQ(mesh.getNumFaces(), 12);
  EXPECT_NEAR(Area(mesh), 8.0, 1e-5);
  for (int f = 0; f < mesh.getNumFaces(); ++f) EXPECT_GT(mesh.FaceCross(f).z, 0.f);
  const Box3 box = mesh.getBoundingBox();
  EXPECT_EQ(box.pmin, Point3(-2.f, -1.f, 0.f));
  EXPECT_EQ(box.pmax, Point3(2.f, 1.f, 0.f));
  ASSERT_TRUE(mesh.mapSupport(1));
  EXPECT_EQ(mesh.mapVerts(1)[mesh.faces[11].v[1]], Point3(1.f, 1.f, 0.f));
  converted->DeleteThis();

  SphereObject sphere;
  sphere.radius = 2.f;
  sphere.segments = 48;
  const Mesh ball = sphere.BuildMesh();
  // The exact area is 4 * pi * 2^2, about 50.3. Flat faces only approximate it, so 1% is allowed.
  EXPECT_NEAR(Area(ball), 4 * M_PI * 4, 4 * M_PI * 4 * 0.01);
  for (int f = 0; f < ball.getNumFaces(); ++f) {
    const Face& face = ball.faces[f];
    const Point3 centre = (ball.verts[face.v[0]] + ball.verts[face.v[1]] + ball.verts[face.v[2]]) / 3.f;
    // The sphere is centred on the origin, so a face's centre also serves as its outward
    // direction. Zero is accepted, which lets a face without area pass.
    EXPECT_GE(DotProd(ball.FaceCross(f), centre), 0.f) << f;
  }
  EXPECT_FALSE(sphere.CanConvertToType(Class_ID(1, 2)));
}

}  // namespace
