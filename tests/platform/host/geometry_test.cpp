/*
 * Checks the matrix and box types against small transforms that can be worked out by hand. Points
 * are row vectors multiplied from the left, so a product applies its left factor first, and most
 * expectations follow from that order. Results that pass through a rotation are compared with a
 * tolerance, while box corners and flags are compared exactly.
 */
#include <gtest/gtest.h>

#include <numbers>

#include "host/box3.h"
#include "host/matrix3.h"

namespace {

constexpr float kHalfPi = std::numbers::pi_v<float> / 2;

// A tolerance is needed because the cosine of a float quarter turn isn't exactly zero.
void ExpectNear(const Point3& a, const Point3& b) {
  EXPECT_NEAR(a.x, b.x, 1e-6f);
  EXPECT_NEAR(a.y, b.y, 1e-6f);
  EXPECT_NEAR(a.z, b.z, 1e-6f);
}

TEST(Matrix3Test, RotationsAreRightHandedRowVectorRotations) {
  struct Case {
    const char* name;
    // A pointer to the member function lets one loop run all three axes.
    void (Matrix3::*rotate)(float);
    Point3 from, to;
  };
  const Case kCases[] = {
      {"Z turns x to y", &Matrix3::RotateZ, {1, 0, 0}, {0, 1, 0}},
      {"Z turns y to -x", &Matrix3::RotateZ, {0, 1, 0}, {-1, 0, 0}},
      {"X turns y to z", &Matrix3::RotateX, {0, 1, 0}, {0, 0, 1}},
      {"X turns z to -y", &Matrix3::RotateX, {0, 0, 1}, {0, -1, 0}},
      {"Y turns z to x", &Matrix3::RotateY, {0, 0, 1}, {1, 0, 0}},
      {"Y turns x to -z", &Matrix3::RotateY, {1, 0, 0}, {0, 0, -1}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Matrix3 m;
    (m.*c.rotate)(kHalfPi);
    ExpectNear(c.from * m, c.to);
    EXPECT_FALSE(m.GetIdentFlags() & ROT_IDENT);
  }
}

TEST(Matrix3Test, ProductAppliesLeftFactorFirstAndRotatePostMultiplies) {
  const Matrix3 t = TransMatrix({1, 0, 0});
  const Matrix3 r = RotateZMatrix(kHalfPi);
  // The origin moves to (1, 0, 0) and the quarter turn carries it to (0, 1, 0). In the other order
  // the turn leaves the origin in place, so only the move shows.
  ExpectNear(Point3(0, 0, 0) * (t * r), {0, 1, 0});  // translate, then rotate
  ExpectNear(Point3(0, 0, 0) * (r * t), {1, 0, 0});  // rotate, then translate
  Matrix3 incremental = t;
  incremental.RotateZ(kHalfPi);
  ExpectNear(Point3(0, 0, 0) * incremental, {0, 1, 0});
}

TEST(Matrix3Test, InverseUndoesAffineTransformsAndFlagsTrackIdentityParts) {
  Matrix3 m = RotateXMatrix(0.3f) * ScaleMatrix({2, 3, 4}) * TransMatrix({5, -6, 7});
  const Matrix3 inv = Inverse(m);
  const Point3 p(0.25f, -1.5f, 3.f);
  ExpectNear((p * m) * inv, p);
  EXPECT_NEAR(ScaleMatrix({2, 3, 4}).Determinant(), 24.f, 1e-5f);
  EXPECT_TRUE(Matrix3().IsIdentity());
  Matrix3 moved;
  moved.SetTrans({1, 2, 3});
  // A translation clears the position flag alone.
  EXPECT_EQ(moved.GetIdentFlags(), ROT_IDENT | SCL_IDENT);
  moved.SetTrans({0, 0, 0});
  moved.ValidateFlags();
  EXPECT_TRUE(moved.IsIdentity());
}

TEST(Box3Test, EmptyGrowsAndNumbersCornersByBits) {
  Box3 box;
  EXPECT_TRUE(box.IsEmpty());
  box += Point3(1, 2, 3);
  box += Point3(-1, 5, 0);
  EXPECT_FALSE(box.IsEmpty());
  EXPECT_EQ(box.Min(), Point3(-1, 2, 0));
  EXPECT_EQ(box.Max(), Point3(1, 5, 3));
  // Each bit of the index picks the maximum on one axis: bit 0 for x, bit 1 for y, bit 2 for z.
  // Index 1 is thus (max x, min y, min z), and 7 is the maximum corner.
  EXPECT_EQ(box[0], Point3(-1, 2, 0));
  EXPECT_EQ(box[1], Point3(1, 2, 0));
  EXPECT_EQ(box[2], Point3(-1, 5, 0));
  EXPECT_EQ(box[7], Point3(1, 5, 3));
}

}  // namespace
