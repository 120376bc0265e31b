// The scene reference page against the program: the page in the repository is what
// `pelagon help scene` prints, every scatter and texture parameter the plug-in
// publishes has its meaning and no other, and the defaults the page gives are the
// loader's.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include <nlohmann/json.hpp>

#include "app/scene_file.h"
#include "app/scene_reference.h"
#include "host/primitives.h"
#include "host/published_params.h"
#include "renderer/host_convert.h"
#include "support/plugin_fixture.h"

namespace fs = std::filesystem;

namespace {

// Compares what is written about scene files with what the running program does. PublishedNames
// and Named turn a live plug-in object and the written table of meanings into sets of names, so
// that set equality finds a gap on either side. For the defaults, Default parses the text of a
// reference row as JSON, Json gives loaded points and colours the same shape, and ExpectNear
// compares the two. The last test feeds the loader a scene file with empty sections, so that the
// values it then reads were filled in by the loader.
class SceneReferenceTest : public PluginTest {};

// The names of the parameters an object of the class publishes, but those the
// file names in other ways (the surface node).
std::set<std::string> PublishedNames(ClassDesc* cd) {
  // The names come from a live object, made here for the purpose. It is deleted after the last use
  // of params, which was obtained from it, and by then the names are copies in the set. An object
  // without the interface gives an empty set, so the comparison fails instead of a null pointer
  // being followed.
  auto* object = static_cast<Animatable*>(cd->Create(FALSE));
  auto* params = static_cast<IPublishedParams*>(object->GetInterface(kPublishedParamsInterfaceId));
  std::set<std::string> names;
  for (int i = 0; params && i < params->NumParams(); ++i) {
    if (params->GetParamDef(i).kind != ParamKind::kNode) names.insert(params->GetParamDef(i).name);
  }
  object->DeleteThis();
  return names;
}

std::set<std::string> Named(const std::vector<ParamMeaning>& meanings) {
  std::set<std::string> names;
  for (const ParamMeaning& m : meanings) names.insert(m.name);
  return names;
}

TEST_F(SceneReferenceTest, ThePageInTheRepositoryIsWhatTheProgramPrints) {
  // Binary mode keeps the bytes as stored, since the page is compared whole, line ends included.
  std::ifstream in(fs::path(PELAGON_SOURCE_DIR) / "docs" / "scene-reference.md", std::ios::binary);
  ASSERT_TRUE(in) << "docs/scene-reference.md";
  const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const CommandOutput printed = RunCommand(std::string(PELAGON_CLI) + " help scene");
  ASSERT_EQ(printed.status, 0);
  EXPECT_EQ(page, printed.out) << "regenerate it: pelagon help scene > docs/scene-reference.md";
  EXPECT_EQ(printed.out, SceneReference(plugin()));
}

TEST_F(SceneReferenceTest, EveryPublishedParameterHasItsMeaning) {
  EXPECT_EQ(Named(ScatterParamMeanings()), PublishedNames(objectDesc()));
  EXPECT_EQ(Named(TextureParamMeanings()), PublishedNames(textureDesc()));
  for (const auto* meanings : {&ScatterParamMeanings(), &TextureParamMeanings()}) {
    for (const ParamMeaning& m : *meanings) EXPECT_STRNE(m.meaning, "") << m.name;
  }
}

// The default a key's row gives, as JSON.
nlohmann::json Default(const char* section, const char* key) {
  // The row keeps its default as text, which has to be valid JSON, such as a number or a list of
  // three. On other text parse throws, and the test fails there.
  return nlohmann::json::parse(SceneKey(section, key).defaultValue);
}

nlohmann::json Json(const Point3& p) { return {p.x, p.y, p.z}; }
nlohmann::json Json(const Color& c) { return {c.r, c.g, c.b}; }

void ExpectNear(const nlohmann::json& a, const nlohmann::json& b, const char* what) {
  // The ASSERTs leave this function alone, so the calling test goes on to its next key. The
  // tolerance takes up the widening of floats: 0.1f read as a double is about 1.5e-9 away from
  // 0.1.
  SCOPED_TRACE(what);
  ASSERT_EQ(a.is_array(), b.is_array()) << a << " " << b;
  if (!a.is_array()) {
    EXPECT_NEAR(a.get<double>(), b.get<double>(), 1e-6) << a << " " << b;
    return;
  }
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i].get<double>(), b[i].get<double>(), 1e-6) << a << " " << b;
}

TEST_F(SceneReferenceTest, TheDefaultsOnThePageAreTheLoaders) {
  const fs::path file = fs::temp_directory_path() / ("pelagon_reference_" + std::to_string(::getpid()) + ".json");
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before LoadScene opens it.
  std::ofstream(file) << R"({"nodes": [{"name": "p", "object": {"type": "plane"}},
      {"name": "s", "object": {"type": "sphere"}}], "render": {}, "camera": {}, "light": {"sun": {}, "sky": {}}})";
  const LoadedScene scene = LoadScene(file.string(), plugin());
  fs::remove(file);
  ExpectNear(Default("render", "width"), scene.render.width, "width");
  ExpectNear(Default("render", "height"), scene.render.height, "height");
  ExpectNear(Default("render", "spp"), scene.render.spp, "spp");
  ExpectNear(Default("render", "frame"), scene.render.frame, "frame");
  ExpectNear(Default("render", "exposure"), scene.render.exposure, "exposure");
  ASSERT_TRUE(scene.camera.has_value());
  ExpectNear(Default("camera", "position"), Json(scene.camera->position), "position");
  ExpectNear(Default("camera", "target"), Json(scene.camera->target), "target");
  ExpectNear(Default("camera", "up"), Json(scene.camera->up), "up");
  ExpectNear(Default("camera", "fov"), scene.camera->fov, "fov");
  const VUtils::Lighting& light = scene.lighting;
  ExpectNear(Default("light.sun", "direction"), Json(VUtils::ToPoint3(light.sun.direction)), "sun direction");
  ExpectNear(Default("light.sun", "color"), Json(light.sun.color), "sun colour");
  ExpectNear(Default("light.sun", "intensity"), light.sun.intensity, "sun intensity");
  ExpectNear(Default("light.sky", "zenith"), Json(light.sky.zenith), "zenith");
  ExpectNear(Default("light.sky", "horizon"), Json(light.sky.horizon), "horizon");
  ExpectNear(Default("light.sky", "intensity"), light.sky.intensity, "sky intensity");
  ExpectNear(Default("light.sky", "samples"), light.sky.samples, "sky samples");
  // The cast is unchecked and relies on the order of the nodes in the JSON above: the plane is
  // first, the sphere second.
  const auto* plane = static_cast<PlaneObject*>(scene.nodes[0]->GetObjectRef());
  ExpectNear(Default("object.plane", "width"), plane->width, "plane width");
  ExpectNear(Default("object.plane", "length"), plane->length, "plane length");
  ExpectNear(Default("object.plane", "widthSegments"), plane->widthSegments, "width segments");
  ExpectNear(Default("object.plane", "lengthSegments"), plane->lengthSegments, "length segments");
  const auto* sphere = static_cast<SphereObject*>(scene.nodes[1]->GetObjectRef());
  ExpectNear(Default("object.sphere", "radius"), sphere->radius, "radius");
  ExpectNear(Default("object.sphere", "segments"), sphere->segments, "segments");
}

}  // namespace
