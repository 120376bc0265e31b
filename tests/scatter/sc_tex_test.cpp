/*
 * Checks what a default-constructed SCTex answers when it is set up with no scene, node or lights.
 * The test fills in the fields for the point and map coordinates and reads them back through the
 * queries; the other queries must give fixed answers.
 */
#include <gtest/gtest.h>

#include "scatter/sc_tex.h"

namespace {

TEST(SCTex, AnswersAsAPlainEvaluationAtThePoint) {
  SCTex sc;
  EXPECT_EQ(sc.mode, 0u);
  EXPECT_TRUE(sc.doMaps);
  EXPECT_TRUE(sc.filterMaps);
  EXPECT_FALSE(sc.shadow);
  EXPECT_FALSE(sc.backFace);
  EXPECT_EQ(sc.nLights, 0);
  EXPECT_EQ(sc.out.ior, 1.f);
  EXPECT_EQ(sc.CurTime(), 0);
  EXPECT_EQ(sc.NodeID(), -1);
  EXPECT_EQ(sc.ProjType(), 1);
  EXPECT_TRUE(sc.InMtlEditor());

  sc.point = {1, 2, 3};
  sc.uvw[1] = {0.25f, 0.5f, 0.f};
  // Channel 99 is stored and read back, while 100 and -1 must answer a default point instead of
  // indexing outside the array.
  sc.uvw[99] = {9, 9, 9};
  EXPECT_EQ(sc.P(), Point3(1, 2, 3));
  EXPECT_EQ(sc.UVW(1), Point3(0.25f, 0.5f, 0.f));
  EXPECT_EQ(sc.UVW(99), Point3(9, 9, 9));
  EXPECT_EQ(sc.UVW(0), Point3());
  EXPECT_EQ(sc.UVW(100), Point3());
  EXPECT_EQ(sc.UVW(-1), Point3());

  // Setting the normal, view or index of refraction changes nothing.
  sc.SetNormal({0, 1, 0});
  sc.SetView({1, 0, 0});
  sc.SetIOR(2.f);
  EXPECT_EQ(sc.Normal(), Point3());
  EXPECT_EQ(sc.OrigView(), Point3());
  EXPECT_EQ(sc.GetIOR(), 1.f);
  EXPECT_EQ(sc.ReflectVector(), Point3(0, 0, 1));
  EXPECT_EQ(sc.RayDiam(), 0.f);
  EXPECT_EQ(sc.EvalEnvironMap(nullptr, {}), AColor(0, 0, 0, 1));
  EXPECT_EQ(sc.PointTo({4, 5, 6}, REF_OBJECT), Point3(4, 5, 6));
  EXPECT_EQ(sc.VectorToNoScale({0, 3, 4}, REF_CAMERA), Point3(0, 3, 4));
  EXPECT_EQ(sc.DiffuseIllum(), Color());
  // Unlike the setters above, this one does store its value.
  sc.SetGBufferID(7);
  EXPECT_EQ(sc.out.gbufId, 7);
  float cached = 0;
  EXPECT_FALSE(sc.GetCache(nullptr, cached));
}

}  // namespace
