/*
 * Checks the matrix helpers of placement against results worked out independently: geometric
 * properties, Rodrigues' formula, the host's matrices and exact rows. Points are row vectors, as
 * in `p * m`, so the left factor of a product acts first and row 2 of a matrix is where the Z axis
 * ends up. AlignZToVector writes the unit vector back into its argument, so a test that still
 * needs the original works on a copy. RotationFromVector is tested twice, within a tolerance for
 * its geometry and then bit for bit against the product built from AlignZToVector.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "host/rand_generator.h"

#include "scatter/placement_math.h"

namespace {

constexpr float kTol = 1e-5f;

void ExpectNear(const Point3& a, const Point3& b, float tol = kTol) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

TEST(AlignZToVector, TiltsZOntoTheVectorWithoutTurningAboutIt) {
  const Point3 cases[] = {{1, 0, 0}, {0, 2, 1}, {-3, 1, -2}, {0.2f, -0.1f, 5.f}, {1, 1, 0}};
  for (const Point3& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << " " << c.y << " " << c.z);
    Point3 v = c;
    const Matrix3 m = AlignZToVector(v);
    // Computed from c, because v has already been overwritten by the call above.
    const Point3 n = Normalize(c);
    ExpectNear(v, n);  // the caller's vector becomes the unit vector
    ExpectNear(VectorTransform(m, Point3(0, 0, 1)), n);
    // The horizontal axis t perpendicular to n stays where it is.
    const Point3 t = Normalize(Point3(-n.y, n.x, 0.f));
    ExpectNear(VectorTransform(m, t), t);
    EXPECT_NEAR(m.Determinant(), 1.f, kTol);
  }
}

TEST(AlignZToVector, OnTheZAxis) {
  Point3 up(0, 0, 3);
  EXPECT_TRUE(AlignZToVector(up) == Matrix3());
  EXPECT_EQ(up, Point3(0, 0, 3));  // left alone
  Point3 down(0.f, 0.f, -0.5f);
  const Matrix3 half = AlignZToVector(down);
  // The half-turn about Y.
  EXPECT_EQ(half.GetRow(0), Point3(-1, 0, 0));
  EXPECT_EQ(half.GetRow(1), Point3(0, 1, 0));
  EXPECT_EQ(half.GetRow(2), Point3(0, 0, -1));
  Point3 zero;
  EXPECT_TRUE(AlignZToVector(zero) == Matrix3());
  // Off the axis by less than the side vector's length can hold: still on the axis,
  // never a flattened matrix.
  Point3 nearlyUp(1e-25f, 0.f, 1.f), nearlyDown(0.f, -1e-25f, -2.f);
  // The square of 1e-25 is 1e-50, below the smallest float (about 1.4e-45), so the squared side
  // length comes out as 0 and dividing by it would ruin the matrix.
  EXPECT_TRUE(AlignZToVector(nearlyUp) == Matrix3());
  EXPECT_EQ(AlignZToVector(nearlyDown).GetRow(2), Point3(0, 0, -1));
  EXPECT_NEAR(AlignZToVector(nearlyDown).Determinant(), 1.f, kTol);
}

TEST(RotationFromVector, TurnsByTheLengthAboutTheDirection) {
  EXPECT_TRUE(RotationFromVector(Point3()) == Matrix3());
  const Point3 cases[] = {
      {0.f, 0.f, 0.7f}, {0.f, 0.f, -1.2f}, {0.5f, 0.f, 0.f}, {0.3f, -0.4f, 1.1f}, {-2.f, 1.f, 0.5f}};
  for (const Point3& v : cases) {
    SCOPED_TRACE(testing::Message() << v.x << " " << v.y << " " << v.z);
    const Matrix3 r = RotationFromVector(v);
    const float angle = Length(v);
    const Point3 axis = Normalize(v);
    ExpectNear(VectorTransform(r, axis), axis);
    // Rodrigues' formula for a right-handed turn, as the host turns.
    const Point3 p(0.3f, 0.9f, -0.2f);
    const Point3 expected = p * std::cos(angle) + CrossProd(axis, p) * std::sin(angle) +
                            axis * (DotProd(axis, p) * (1.f - std::cos(angle)));
    ExpectNear(VectorTransform(r, p), expected, 1e-4f);
  }
  // About +Z it is the host's own RotateZ.
  const Matrix3 z = RotationFromVector(Point3(0.f, 0.f, 0.6f));
  const Matrix3 host = RotateZMatrix(0.6f);
  for (int i = 0; i < 4; ++i) ExpectNear(z.GetRow(i), host.GetRow(i));
}

TEST(RotationFromVector, BitForBitTheIdentityTurnedAboutZBetweenTheAlignments) {
  // Stored placements depend on every bit, the sign of zeros included.
  RandGenerator rng(3);
  for (int i = 0; i < 5000; ++i) {
    Point3 v((rng.Rand01() - 0.5f) * 7.f, (rng.Rand01() - 0.5f) * 7.f, (rng.Rand01() - 0.5f) * 7.f);
    // z keeps its random value of either sign. Remainder 2 gives the zero vector, while 0 and 3
    // keep a general direction, so each branch gets a quarter or more of the 5000 rounds.
    if (i % 4 == 1) v.x = v.y = 0.f;  // on the Z axis, up or down
    if (i % 4 == 2) v = Point3();
    Matrix3 z;
    z.RotateZ(Length(v));
    Point3 axis = v;
    const Matrix3 f = AlignZToVector(axis);
    // Read left to right: the axis is brought onto Z, the turn is made there, and f carries the
    // axis back.
    const Matrix3 expected = Inverse(f) * z * f;
    const Matrix3 r = RotationFromVector(v);
    // A float comparison would take 0 and -0 as equal, so the bytes are compared. They cover m
    // only, hence the separate check of flags.
    ASSERT_EQ(std::memcmp(r.m, expected.m, sizeof(r.m)), 0) << i;
    ASSERT_EQ(r.flags, expected.flags) << i;
  }
}

TEST(UniformScaleMatrix, ScalesEveryAxis) {
  const Matrix3 s = UniformScaleMatrix(2.5f);
  EXPECT_EQ(Point3(1, -2, 3) * s, Point3(2.5f, -5.f, 7.5f));
  EXPECT_EQ(s.GetTrans(), Point3());
}

TEST(StartOrientationMatrix, TurnsTheChosenAxisUp) {
  struct Case {
    const char* name;
    int orientation;
    Point3 axisThatEndsUp;
  };
  // The vector is the direction that must end up as +Z. Orientation 0, named X, lifts -X, and 1
  // lifts +X, whereas the Y and Z entries lift the axis they name.
  const Case kCases[] = {{"X", 0, {-1, 0, 0}},  {"-X", 1, {1, 0, 0}}, {"Y", 2, {0, 1, 0}},
                         {"-Y", 3, {0, -1, 0}}, {"Z", 4, {0, 0, 1}},  {"-Z", 5, {0, 0, -1}}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Matrix3 s0 = StartOrientationMatrix(c.orientation, false, Box3());
    ExpectNear(VectorTransform(s0, c.axisThatEndsUp), Point3(0, 0, 1));
    EXPECT_EQ(s0.GetTrans(), Point3());
  }
}

TEST(StartOrientationMatrix, PivotToCenterStandsTheBoxOnThePivot) {
  const Box3 proxy(Point3(1.f, -2.f, 0.5f), Point3(3, 0, 2));
  for (int orientation = 0; orientation < 6; ++orientation) {
    SCOPED_TRACE(orientation);
    const Matrix3 s0 = StartOrientationMatrix(orientation, true, proxy);
    Box3 placed;
    // The turn decides which side of the box is at the bottom, so all eight corners are
    // transformed and boxed again. With no turn, this box would need a shift of (-2, 1, -0.5): its
    // centre is at x 2, y -1 and its bottom at z 0.5.
    for (int corner = 0; corner < 8; ++corner) placed += proxy[corner] * s0;
    EXPECT_NEAR(placed.Center().x, 0.f, kTol);
    EXPECT_NEAR(placed.Center().y, 0.f, kTol);
    EXPECT_NEAR(placed.pmin.z, 0.f, kTol);
  }
}

}  // namespace
