// The scatter object in the module loaded like the host loads it, seen as the host
// and the program see it: its identity, the faces it answers by id, its parameters'
// defaults by name and the surface it takes from the selection. Saving, loading and
// cloning are tested on the plug-in's own objects (pelagon_persistence_test.cpp).
#include <gtest/gtest.h>

#include "renderer/vray_core.h"
#include "renderer/vrender_instance.h"
#include "renderer/vrender_object.h"
#include "support/plugin_faces.h"
#include "support/plugin_fixture.h"

namespace {

class PelagonObjectTest : public PluginTest {
 protected:
  Object* Create() { return static_cast<Object*>(objectDesc()->Create(FALSE)); }
  INode* MeshNode(const char* name) {
    INode* node = GetCOREInterface()->CreateObjectNode(CreateNewTriObject());
    node->SetName(name);
    return node;
  }
};

TEST_F(PelagonObjectTest, NewObjectHasTheDefaults) {
  Object* p = Create();
  ASSERT_NE(p, nullptr);
  IPublishedParams& params = ParamsOf(p);
  struct Case {
    const char* name;
    double value;  // integers, switches and floats
  };
  const Case kNumbers[] = {
      {"dummySize", 1.0}, {"count", 10000},        {"scaleFrom", 100},
      {"scaleTo", 100},   {"scaleMaskOn", TRUE},   {"rotateX", 0},
      {"rotateY", 0},     {"rotateZ", 0},          {"moveXFrom", 0},
      {"moveXTo", 0},     {"moveYFrom", 0},        {"moveYTo", 0},
      {"moveZFrom", 0},   {"moveZTo", 0},          {"movePivotToCenter", FALSE},
      {"useNormal", 0},   {"countMaskOn", TRUE},   {"previewCount", 1000},
      {"previewMode", 1}, {"autoUpdate", FALSE},   {"seed", 0},
      {"minScale", 0},    {"startOrientation", 4}, {"samples", 1},
      {"speed", 1.0},     {"loopMode", 1},         {"fractionalFrames", FALSE},
  };
  for (const Case& c : kNumbers) {
    SCOPED_TRACE(c.name);
    const int i = params.FindParam(c.name);
    ASSERT_GE(i, 0);
    const ParamValue v = Param(params, c.name);
    if (params.GetParamDef(i).kind == ParamKind::kFloat) {
      EXPECT_EQ(v.f, static_cast<float>(c.value));
    } else {
      EXPECT_EQ(v.i, static_cast<int>(c.value));
    }
  }
  EXPECT_STREQ(Param(params, "proxyFile").text, "C:\\");
  EXPECT_EQ(Param(params, "surfaceNodeHandle").node, 0u);
  EXPECT_EQ(Param(params, "countMask").map, nullptr);
  EXPECT_EQ(Param(params, "scaleMask").map, nullptr);
  // Nothing placed, and an empty render mesh.
  EXPECT_FALSE(PlacementOf(p).Placed());
  EXPECT_EQ(PlacementOf(p).GetInstances(nullptr, 0), 0);
  BOOL needDelete = TRUE;
  View view;
  Mesh* renderMesh = static_cast<GeomObject*>(p)->GetRenderMesh(0, nullptr, view, needDelete);
  ASSERT_NE(renderMesh, nullptr);
  EXPECT_EQ(renderMesh->getNumFaces(), 0);
  EXPECT_FALSE(needDelete);
  EXPECT_EQ(static_cast<GeomObject*>(p)->GetRenderMesh(0, nullptr, view, needDelete), renderMesh);
  p->DeleteThis();
}

TEST_F(PelagonObjectTest, IdentityTowardsTheHostAndTheRenderer) {
  Object* p = Create();
  TSTR name;
  p->GetClassName(name);
  EXPECT_EQ(name, "Pelagon");
  EXPECT_STREQ(p->GetObjectName(), "Pelagon");
  TSTR nodeName;
  p->InitNodeName(nodeName);
  EXPECT_EQ(nodeName, "Pelagon_");
  EXPECT_EQ(p->ClassID(), Class_ID(0x21df2dc5, 0x53910fe8));
  EXPECT_EQ(p->SuperClassID(), GEOMOBJECT_CLASS_ID);
  EXPECT_EQ(p->NumRefs(), 0);
  EXPECT_EQ(p->GetReference(0), nullptr);
  EXPECT_EQ(p->SubAnimName(0), "");
  EXPECT_EQ(p->Eval(0).obj, p);
  // The faces it answers by id, each the same on every query; other ids get none.
  for (const ULONG id : {VUtils::kRenderObjectInterfaceId, kPublishedParamsInterfaceId, kPelagonPlacementInterfaceId}) {
    SCOPED_TRACE(id);
    void* face = p->GetInterface(id);
    EXPECT_NE(face, nullptr);
    EXPECT_EQ(p->GetInterface(id), face);
    p->ReleaseInterface(id, face);
  }
  EXPECT_EQ(p->GetInterface(0x20122003), nullptr);
  EXPECT_EQ(p->GetInterface(kPelagonRenderPlacementInterfaceId), nullptr);  // the render instance's
  // The render face makes render instances for the object.
  INode* node = GetCOREInterface()->CreateObjectNode(p);
  auto* face = static_cast<VUtils::VRenderObject*>(p->GetInterface(VUtils::kRenderObjectInterfaceId));
  VUtils::VRayCore core;
  EXPECT_EQ(face->init(ObjectState(p), node, &core), 1);
  EXPECT_EQ(face->initObject(), p);
  VUtils::VRenderInstance* instance = face->createInstance(node, &core, 0);
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(instance->getRenderObject(), face);
  EXPECT_NE(instance->GetInterface(kPelagonRenderPlacementInterfaceId), nullptr);
  face->destroyInstance(instance);
  // The node the host makes for it is named after the object.
  EXPECT_STREQ(node->GetName(), "Pelagon_");
}

TEST_F(PelagonObjectTest, SurfaceIsInheritedFromTheSelection) {
  Interface* ip = GetCOREInterface();
  auto surfaceOf = [](Object* p) { return Param(ParamsOf(p), "surfaceNodeHandle").node; };
  Object* none = Create();
  EXPECT_EQ(surfaceOf(none), 0u);

  INode* ground = MeshNode("ground");
  ip->SelectNode(ground);
  Object* onMesh = Create();
  EXPECT_EQ(surfaceOf(onMesh), ground->GetHandle());

  INode* scatterNode = ip->CreateObjectNode(onMesh);
  ip->SelectNode(scatterNode);
  Object* fromScatter = Create();
  EXPECT_EQ(surfaceOf(fromScatter), ground->GetHandle());
  EXPECT_NE(surfaceOf(fromScatter), scatterNode->GetHandle());

  none->DeleteThis();
  fromScatter->DeleteThis();
}

}  // namespace
