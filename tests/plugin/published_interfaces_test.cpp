// What the module's objects answer by id, through the module loaded like the host
// loads it: the scatter object's and the texture's parameters by name, kind and
// range, and the placement queries of the scatter object and its render instance.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "host/interface.h"
#include "meshfile/def_mesh_file.h"
#include "renderer/static_mesh_primitive.h"
#include "renderer/vray_core.h"
#include "renderer/vrender_instance.h"
#include "renderer/vrender_object.h"
#include "support/plugin_faces.h"
#include "support/plugin_fixture.h"
#include "support/proxy_fixture.h"
#include "support/triangle_node.h"

namespace {

// A map of the scene, to be held as a mask.
class PlainMap : public Texmap {
 public:
  // The tests that hold this map compare only its address, so the colour does not matter.
  AColor EvalColor(ShadeContext&) override { return AColor(1, 1, 1); }
};

// Makes objects through the module's class descriptors, not through constructors linked into the
// program. A test that keeps an object outside the scene ends it with DeleteThis; one that hands
// it to a node leaves it to the scene.
class PublishedInterfacesTest : public PluginTest {
 protected:
  Object* Scatter() { return static_cast<Object*>(objectDesc()->Create(FALSE)); }
  Texmap* Texture() { return static_cast<Texmap*>(textureDesc()->Create(FALSE)); }
};

// The tables below are compared by index as well as by name, so they also fix the published order.
// A parameter added to the module needs its entry at the same position here.
TEST_F(PublishedInterfacesTest, EveryParameterIsPublishedOnceWithItsKind) {
  using K = ParamKind;
  struct Published {
    const char* name;
    ParamKind kind;
  };
  const std::vector<Published> kScatter = {
      {"count", K::kInt},
      {"scaleMaskOn", K::kBool},
      {"movePivotToCenter", K::kBool},
      {"countMaskOn", K::kBool},
      {"previewCount", K::kInt},
      {"previewMode", K::kInt},
      {"autoUpdate", K::kBool},
      {"seed", K::kInt},
      {"startOrientation", K::kInt},
      {"samples", K::kInt},
      {"loopMode", K::kInt},
      {"fractionalFrames", K::kBool},
      {"dummySize", K::kFloat},
      {"scaleFrom", K::kFloat},
      {"scaleTo", K::kFloat},
      {"rotateX", K::kFloat},
      {"rotateY", K::kFloat},
      {"rotateZ", K::kFloat},
      {"moveXFrom", K::kFloat},
      {"moveXTo", K::kFloat},
      {"moveYFrom", K::kFloat},
      {"moveYTo", K::kFloat},
      {"moveZFrom", K::kFloat},
      {"moveZTo", K::kFloat},
      {"useNormal", K::kFloat},
      {"minScale", K::kFloat},
      {"speed", K::kFloat},
      {"proxyFile", K::kString},
      {"surfaceNodeHandle", K::kNode},
      {"countMask", K::kMap},
      {"scaleMask", K::kMap},
  };
  const std::vector<Published> kTexture = {
      {"Color1", K::kColor},  {"Color2", K::kColor},  {"Color3", K::kColor},  {"Color4", K::kColor},
      {"Color5", K::kColor},  {"Color6", K::kColor},  {"Amount1", K::kFloat}, {"Amount2", K::kFloat},
      {"Amount3", K::kFloat}, {"Amount4", K::kFloat}, {"Amount5", K::kFloat}, {"Amount6", K::kFloat},
      {"Seed", K::kInt},
  };
  Object* scatter = Scatter();
  Texmap* texture = Texture();
  struct Owner {
    const char* name;
    Animatable* object;
    const std::vector<Published>& expected;
  };
  for (const Owner& o : {Owner{"scatter object", scatter, kScatter}, Owner{"texture", texture, kTexture}}) {
    SCOPED_TRACE(o.name);
    IPublishedParams& params = ParamsOf(o.object);
    // This has to stop the test on a mismatch, because the loop indexes the expected table with
    // the module's own count.
    ASSERT_EQ(params.NumParams(), static_cast<int>(o.expected.size()));
    for (int i = 0; i < params.NumParams(); ++i) {
      const ParamDef def = params.GetParamDef(i);
      EXPECT_STREQ(def.name, o.expected[i].name) << i;
      EXPECT_EQ(def.kind, o.expected[i].kind) << def.name;
      EXPECT_EQ(params.FindParam(def.name), i);  // no name twice
      ParamValue v;
      EXPECT_EQ(params.GetParam(i, v), ParamResult::kOk) << def.name;
    }
    // Unknown names and indices are answered, never read or written.
    for (const char* unknown : {"", "Count", "surface", "type", "renderMesh", "placed"}) {
      SCOPED_TRACE(unknown);
      // Names match by exact spelling: "Count" is unknown although "count" exists. The -1 is then
      // passed on as an index, which GetParam must answer with kUnknown.
      EXPECT_EQ(params.FindParam(unknown), -1);
      ParamValue v;
      EXPECT_EQ(params.GetParam(params.FindParam(unknown), v), ParamResult::kUnknown);
      EXPECT_EQ(SetParam(params, unknown, IntValue(1)), ParamResult::kUnknown);
    }
    ParamValue v;
    // The count itself is the first index past the end: 31 for the scatter object, 13 for the
    // texture.
    EXPECT_EQ(params.GetParam(params.NumParams(), v), ParamResult::kUnknown);
    EXPECT_EQ(params.SetParam(params.NumParams(), v), ParamResult::kUnknown);
  }
  scatter->DeleteThis();
  texture->DeleteThis();
}

// Values of every kind at and past their limits: what is inside is stored as given,
// what is outside is refused and the value stays as it was.
TEST_F(PublishedInterfacesTest, SetAndGetByNameAcrossKinds) {
  // NaN compares false with everything, so a check that only refuses values below the minimum or
  // above the maximum would let it through.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // 1023 characters is the longest text accepted, 1024 bytes with its terminating zero. One more
  // character must be refused, not cut off.
  const std::string longest(1023, 'p'), tooLong(1024, 'p');
  // The scatter object is given this map's address as both masks. It is deleted at the end of the
  // test, while the map still exists.
  PlainMap map;
  struct Case {
    bool texture;
    const char* name;
    ParamValue value;
    ParamResult expected;
  };
  // The rows run in order on the same two objects, so a refused value is checked against what the
  // row before left. For example, count takes 10000000, refuses 10000001 and must still read
  // 10000000. Moving rows changes what a refusal is compared with.
  const Case kCases[] = {
      {false, "count", IntValue(10000000), ParamResult::kOk},
      {false, "count", IntValue(10000001), ParamResult::kOutOfRange},
      {false, "seed", IntValue(-1), ParamResult::kOutOfRange},
      {false, "samples", IntValue(1), ParamResult::kOk},
      {false, "samples", IntValue(0), ParamResult::kOutOfRange},
      {false, "previewMode", IntValue(2), ParamResult::kOk},
      {false, "previewMode", IntValue(3), ParamResult::kOutOfRange},
      {false, "autoUpdate", IntValue(TRUE), ParamResult::kOk},
      {false, "countMaskOn", IntValue(FALSE), ParamResult::kOk},
      {false, "scaleMaskOn", IntValue(2), ParamResult::kOutOfRange},
      {false, "rotateY", FloatValue(360.f), ParamResult::kOk},
      {false, "rotateY", FloatValue(std::nextafter(360.f, inf)), ParamResult::kOutOfRange},
      {false, "rotateY", FloatValue(nan), ParamResult::kOutOfRange},
      {false, "dummySize", FloatValue(0.00001f), ParamResult::kOk},
      {false, "dummySize", FloatValue(std::nextafter(0.00001f, 0.f)), ParamResult::kOutOfRange},
      {false, "moveZFrom", FloatValue(-1e7f), ParamResult::kOk},
      {false, "moveZFrom", FloatValue(-inf), ParamResult::kOutOfRange},
      {false, "proxyFile", TextValue(longest.c_str()), ParamResult::kOk},
      {false, "proxyFile", TextValue(tooLong.c_str()), ParamResult::kOutOfRange},
      {false, "proxyFile", TextValue(nullptr), ParamResult::kOutOfRange},
      {false, "countMask", MapValue(&map), ParamResult::kOk},
      {false, "scaleMask", MapValue(&map), ParamResult::kOk},
      {false, "surfaceNodeHandle", NodeValue(77), ParamResult::kOk},
      {true, "Color2", ColorValue(Color(0.25f, 2.f, -1.f)), ParamResult::kOk},
      {true, "Amount6", FloatValue(100.f), ParamResult::kOk},
      {true, "Amount6", FloatValue(100.01f), ParamResult::kOutOfRange},
      {true, "Seed", IntValue(65535), ParamResult::kOk},
      {true, "Seed", IntValue(65536), ParamResult::kOutOfRange},
  };
  Object* scatter = Scatter();
  Texmap* texture = Texture();
  // Compares only the member that belongs to the kind; integers, and switches with them, take the
  // default branch. Texts are compared by content, since the stored text need not have the address
  // of the one given. The null text row is safe here because it is refused, and the earlier text
  // is compared instead.
  auto same = [](ParamKind kind, const ParamValue& a, const ParamValue& b) {
    switch (kind) {
      case ParamKind::kFloat: return a.f == b.f;
      case ParamKind::kColor: return a.color == b.color;
      case ParamKind::kString: return std::string(a.text) == b.text;
      case ParamKind::kMap: return a.map == b.map;
      case ParamKind::kNode: return a.node == b.node;
      default: return a.i == b.i;
    }
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    IPublishedParams& params = ParamsOf(c.texture ? static_cast<Animatable*>(texture) : scatter);
    // The result of FindParam is used unchecked, so each name in the table must be a published
    // one.
    const ParamKind kind = params.GetParamDef(params.FindParam(c.name)).kind;
    ParamValue before = Param(params, c.name);
    // The old text is copied before the set, in case the set overwrites the storage the pointer
    // refers to. Kinds without a text get an empty string, because a std::string cannot be built
    // from null.
    const std::string beforeText = before.text ? before.text : "";
    before.text = beforeText.c_str();
    EXPECT_EQ(SetParam(params, c.name, c.value), c.expected);
    const ParamValue after = Param(params, c.name);
    EXPECT_TRUE(same(kind, after, c.expected == ParamResult::kOk ? c.value : before));
  }
  scatter->DeleteThis();
  texture->DeleteThis();
}

// The parameters set by name are the ones placement reads, and the viewport query
// gives its instances first placed first: on one face the first k instances of a
// placement are the whole of a placement of k.
TEST_F(PublishedInterfacesTest, ParametersSetByNameDriveTheViewportPlacement) {
  TempProxyFile proxy("published");
  ASSERT_TRUE(WriteProxyFile(proxy.path(), {{BoxVoxel({{-1, -1, 0}, {1, 1, 2}})}}));
  Object* p = Scatter();
  GetCOREInterface()->CreateObjectNode(p);
  IPublishedParams& params = ParamsOf(p);
  IPelagonPlacement& query = PlacementOf(p);
  ASSERT_EQ(SetParam(params, "surfaceNodeHandle", NodeValue(TriangleNode()->GetHandle())), ParamResult::kOk);
  ASSERT_EQ(SetParam(params, "proxyFile", TextValue(proxy.c_str())), ParamResult::kOk);
  ASSERT_EQ(SetParam(params, "previewCount", IntValue(6)), ParamResult::kOk);
  ASSERT_EQ(SetParam(params, "seed", IntValue(3)), ParamResult::kOk);
  ASSERT_EQ(SetParam(params, "rotateZ", FloatValue(180.f)), ParamResult::kOk);
  EXPECT_FALSE(query.Placed());
  // Setting parameters places nothing by itself; this call runs the placement. The first one
  // happens even with autoUpdate at its default, off.
  p->ObjectValidity(0);
  ASSERT_TRUE(query.Placed());
  const std::vector<Matrix3> six = Instances(query);
  ASSERT_EQ(six.size(), 6u);
  for (const Matrix3& tm : six) {
    const Point3 at = tm.GetTrans();
    EXPECT_GE(at.x, -1e-5f);
    EXPECT_GE(at.y, -1e-5f);
    // With the two lower bounds this keeps the point on the triangle (0,0), (4,0), (0,3). The
    // point (2,1) gives 0.5 + 0.33 = 0.83 and lies inside, while (4,3) gives 2 and lies outside.
    // The small margin allows for float rounding.
    EXPECT_LE(at.x / 4.f + at.y / 3.f, 1.f + 1e-5f);
    EXPECT_NEAR(at.z, 0.f, 1e-5f);
  }
  // Too small a buffer: the count, nothing written.
  Matrix3 one[1];
  one[0].SetTrans(Point3(9, 9, 9));
  // The return value is the number needed, not the number written, so a caller can ask for the
  // size first and then supply a large enough buffer.
  EXPECT_EQ(query.GetInstances(one, 1), 6);
  EXPECT_EQ(one[0].GetTrans(), Point3(9, 9, 9));

  // From here each ObjectValidity call has to place anew after a change, although the object is
  // already placed.
  ASSERT_EQ(SetParam(params, "autoUpdate", IntValue(TRUE)), ParamResult::kOk);
  for (int k : {1, 2, 5}) {
    SCOPED_TRACE(k);
    ASSERT_EQ(SetParam(params, "previewCount", IntValue(k)), ParamResult::kOk);
    p->ObjectValidity(0);
    const std::vector<Matrix3> first = Instances(query);
    ASSERT_EQ(first.size(), static_cast<size_t>(k));
    // The comparison is exact on purpose: with an unchanged seed the same random draws are made,
    // so a smaller count only ends the sequence earlier.
    for (int i = 0; i < k; ++i) EXPECT_TRUE(first[i] == six[i]) << i;
  }
  ASSERT_EQ(SetParam(params, "seed", IntValue(4)), ParamResult::kOk);
  p->ObjectValidity(0);
  EXPECT_FALSE(Instances(query)[0] == six[0]);
  // A proxy that cannot be opened places nothing; placed stays from before.
  const std::string missing = proxy.path() + ".missing";
  ASSERT_EQ(SetParam(params, "proxyFile", TextValue(missing.c_str())), ParamResult::kOk);
  p->ObjectValidity(0);
  // Placed therefore does not mean that there are instances; a caller has to look at the count
  // too.
  EXPECT_TRUE(query.Placed());
  EXPECT_TRUE(Instances(query).empty());
}

// The render-time generation through the render face, as the renderer runs it: the
// render instance tells whether its proxies opened, the proxy frame of each sample
// and the sample of each primitive it registered.
TEST_F(PublishedInterfacesTest, RenderQueryGivesReadinessSampleFramesAndPrimitiveSamples) {
  TempProxyFile still("still"), animated("animated");
  const ProxyVoxelData box = BoxVoxel({{-1, -1, 0}, {1, 1, 2}});
  ASSERT_TRUE(WriteProxyFile(still.path(), {{box}}));
  ASSERT_TRUE(WriteProxyFile(animated.path(), {{box}, {box}, {box}, {box}}));
  const std::string missing = still.path() + ".missing";
  struct Case {
    const char* name;
    const std::string& proxy;
    int samples, loopMode;
    // Multiplies the render frame. Frame 3 at speed 0.5 gives 1.5 for sample 0 and, one further
    // on, 2.5 for sample 1. Without fractional frames these are cut to 1 and 2.
    float speed;
    bool fractional;
    int frame;
    bool ready;
    std::vector<float> frames;  // each sample's proxy frame
  };
  // The animated file has four frames, 0 to 3. In loop mode positions wrap at 3 and sample 1 runs
  // one ahead: at frame 5, 5 becomes 2 and 6 becomes 0. In ping pong the way there and back is 6
  // long and sample 1 runs two ahead: at frame 1 the samples stand at 1 and 3, and at frame 5, 5
  // folds back to 6 - 5 = 1 while 7 wraps to 1.
  const Case kCases[] = {
      {"one frame: never selected", still.path(), 3, 1, 1.f, false, 4, true, {0, 0, 0}},
      {"ping pong, frame 1", animated.path(), 2, 1, 1.f, false, 1, true, {1, 3}},
      {"ping pong folds back, frame 5", animated.path(), 2, 1, 1.f, false, 5, true, {1, 1}},
      {"loop, frame 1", animated.path(), 2, 0, 1.f, false, 1, true, {1, 2}},
      {"loop wraps, frame 5", animated.path(), 2, 0, 1.f, false, 5, true, {2, 0}},
      {"half speed, whole frames", animated.path(), 2, 0, 0.5f, false, 3, true, {1, 2}},
      {"half speed, fractional frames", animated.path(), 2, 0, 0.5f, true, 3, true, {1.5f, 2.5f}},
      {"proxy missing", missing, 2, 1, 1.f, false, 0, false, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty scene, so no node or surface of the case before remains.
    GetCOREInterface()->ResetScene();
    Object* p = Scatter();
    INode* node = GetCOREInterface()->CreateObjectNode(p);
    IPublishedParams& params = ParamsOf(p);
    ASSERT_EQ(SetParam(params, "surfaceNodeHandle", NodeValue(TriangleNode()->GetHandle())), ParamResult::kOk);
    ASSERT_EQ(SetParam(params, "proxyFile", TextValue(c.proxy.c_str())), ParamResult::kOk);
    ASSERT_EQ(SetParam(params, "count", IntValue(30)), ParamResult::kOk);
    ASSERT_EQ(SetParam(params, "samples", IntValue(c.samples)), ParamResult::kOk);
    ASSERT_EQ(SetParam(params, "loopMode", IntValue(c.loopMode)), ParamResult::kOk);
    ASSERT_EQ(SetParam(params, "speed", FloatValue(c.speed)), ParamResult::kOk);
    ASSERT_EQ(SetParam(params, "fractionalFrames", IntValue(c.fractional)), ParamResult::kOk);

    VUtils::VRayCore core;
    auto* face = static_cast<VUtils::VRenderObject*>(p->GetInterface(VUtils::kRenderObjectInterfaceId));
    ASSERT_NE(face, nullptr);
    // The calls follow the renderer's order: init before createInstance, then renderBegin,
    // frameBegin and buildFrameGeometry. The queries below are made only after the last of these,
    // when the primitives are registered.
    face->init(ObjectState(p), node, &core);
    VUtils::VRenderInstance* instance = face->createInstance(node, &core, 0);
    ASSERT_NE(instance, nullptr);
    // The render instance answers for the placement only; the parameters are reached through the
    // object.
    EXPECT_EQ(instance->GetInterface(kPublishedParamsInterfaceId), nullptr);
    auto* query = static_cast<IPelagonRenderPlacement*>(instance->GetInterface(kPelagonRenderPlacementInterfaceId));
    ASSERT_NE(query, nullptr);
    const TimeValue t = c.frame * GetTicksPerFrame();
    instance->renderBegin(t, &core);
    instance->frameBegin(t, &core);
    instance->buildFrameGeometry(&core);

    EXPECT_EQ(query->ProxiesReady(), c.ready);
    // The sample count follows the parameter even when the proxy is missing, so it cannot stand in
    // for ProxiesReady.
    EXPECT_EQ(query->SampleCount(), c.samples);
    std::vector<float> frames;
    // Sample frames are asked for only when the proxies opened; otherwise the list stays empty and
    // matches the empty expectation.
    for (int i = 0; c.ready && i < query->SampleCount(); ++i) frames.push_back(query->SampleFrame(i));
    EXPECT_EQ(frames, c.frames);

    // One sample per proxy mesh, and every registered primitive over one of them.
    const VUtils::GeometryStore& store = *core.getGeometryStore();
    EXPECT_EQ(store.primitiveCount(), c.ready ? 30u : 0u);
    std::vector<const VUtils::MeshInterface*> meshOfSample(static_cast<size_t>(c.samples), nullptr);
    for (size_t i = 0; i < store.primitiveCount(); ++i) {
      const auto* primitive = dynamic_cast<const VUtils::StaticMeshInterfacePrimitive*>(store.primitive(i));
      ASSERT_NE(primitive, nullptr);
      const int sample = query->PrimitiveSample(primitive);
      ASSERT_GE(sample, 0);
      ASSERT_LT(sample, c.samples);
      // The first primitive met for a sample fixes that sample's mesh, and every later one with
      // the same sample must share it.
      if (meshOfSample[sample] == nullptr) meshOfSample[sample] = primitive->getMeshSource();
      EXPECT_EQ(primitive->getMeshSource(), meshOfSample[sample]) << i;
    }
    if (c.ready) {
      // The set drops duplicates, so it comes out smaller than the list if two samples share a
      // mesh. A sample no instance reached would leave a null, which the second check finds.
      // Without a proxy all entries are null, hence the condition.
      const std::set<const VUtils::MeshInterface*> distinct(meshOfSample.begin(), meshOfSample.end());
      EXPECT_EQ(distinct.size(), meshOfSample.size());  // 30 instances reach every sample
      EXPECT_EQ(distinct.count(nullptr), 0u);
    }
    // A primitive over another mesh, or none, is not one of the frame's.
    DefMeshFile other;
    // This primitive is initialised properly but over a mesh the frame does not use, so only its
    // mesh source can give it away.
    VUtils::StaticMeshInterfacePrimitive stranger;
    const VUtils::StaticMeshSource otherSource{&other, core.getBuildContext(), nullptr};
    stranger.init(&otherSource, VUtils::Transform());
    EXPECT_EQ(query->PrimitiveSample(&stranger), -1);
    EXPECT_EQ(query->PrimitiveSample(nullptr), -1);

    // Taken down in reverse, and only after the last query, since frameEnd discards the frame's
    // primitives and sample shaders. The instance is destroyed by the face that created it.
    instance->frameEnd(&core);
    core.endFrame();
    instance->renderEnd(&core);
    face->destroyInstance(instance);
  }
}

}  // namespace
