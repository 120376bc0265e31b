/*
 * Holds the tables that describe the scene file's keys and prints them as a Markdown reference
 * page. The sections are written out here, with their limits as numbers, and can be looked up by
 * section and key name. The scatter and texture parameters come from two sources joined by name:
 * the plug-in's published definitions give kind, range and default, and the meaning tables here
 * give unit and sense. SceneReference puts the page together from both and creates a temporary
 * plug-in object for each of the two parameter tables. A lookup of an unknown name throws
 * std::logic_error, as it is a mistake in the program and not in a user's scene.
 */
#include "app/scene_reference.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "app/scene_json.h"
#include "host/class_desc.h"
#include "host/imtl.h"
#include "host/plugin_loader.h"
#include "host/published_params.h"
#include "scatter/pelagon_published.h"

namespace {

// Use the two as a pair. Allowed() prints numbers whenever min <= max, so kNone next to a real
// maximum of 16 would show up as the range 1 to 16.
constexpr double kNone = 1, kNoneMax = 0;  // min > max: the allowed values are in words
// The same values as kCoordinateLimit and kColorMax in app/scene_json.h, so change them together.
// Two texts below also spell them out by hand: the matrix row's 10000000 and the page's "up to
// 1000".
constexpr double kCoord = 1e7, kColour = 1000;

// A row reads: key, type, default, min, max, allowed values in words, meaning. The default is text
// for the page and sets nothing: the camera's and the render settings' real ones are the
// initializers in app/scene_file.h, so an edit to one needs the other.
const std::vector<SceneSection>& Sections() {
  // Built on the first call and unchanged afterwards, so references that the lookups return stay
  // valid until the program ends. The order here is the order on the page. Section names must be
  // unique, because a lookup stops at the first match; a dotted name such as object.mesh is one
  // plain name, not a path that is taken apart.
  static const std::vector<SceneSection> sections = {
      {"root",
       "the file",
       "A JSON object; only `nodes` is required.",
       {{"maps", "object", "{}", kNone, kNoneMax, "names to maps",
         "The texture maps, by name; materials and masks name them."},
        {"materials", "object", "{}", kNone, kNoneMax, "names to materials",
         "The materials, by name; nodes name them."},
        {"nodes", "array", "required", kNone, kNoneMax, "nodes", "The scene's nodes in order; names are unique."},
        {"camera", "object", "framed", kNone, kNoneMax, "a camera",
         "Where the image is seen from. Without it the scene is framed from the front and above."},
        {"render", "object", "{}", kNone, kNoneMax, "render settings", "Image size, samples, frame and exposure."},
        {"light", "object", "{}", kNone, kNoneMax, "a sun and a sky", "The sun and the sky that light the scene."}}},
      {"render",
       "render",
       "How the image is made.",
       {{"width", "integer", "640", 1, 16384, "", "Image width in pixels (--width overrides it)."},
        {"height", "integer", "360", 1, 16384, "", "Image height in pixels (--height overrides it)."},
        {"spp", "integer", "4", 1, 4096, "", "Camera samples per pixel, jittered inside the pixel (--spp)."},
        {"frame", "integer", "0", -1000000, 1000000, "", "The scene frame that render and place use (--frame)."},
        {"exposure", "number", "0", -16, 16, "",
         "Exposure in EV (stops): +1 doubles the light before the filmic tone map, -1 halves it."}}},
      {"camera",
       "camera",
       "A pinhole camera.",
       {{"position", "[x, y, z]", "[0, -10, 5]", -kCoord, kCoord, "", "Where the camera stands, in scene units."},
        {"target", "[x, y, z]", "[0, 0, 0]", -kCoord, kCoord, "", "The point it looks at; not the position."},
        {"up", "[x, y, z]", "[0, 0, 1]", -kCoord, kCoord, "", "Which way is up in the image; not along the view."},
        {"fov", "number", "45", 1, 179, "", "The horizontal field of view in degrees (the image's width)."}}},
      {"light",
       "light",
       "The sun and the sky. Light values are linear: a white surface facing a sun of intensity 1 "
       "has the value 1 before exposure and the tone map.",
       {{"sun", "object", "{}", kNone, kNoneMax, "a sun", "A distant light with sharp shadows."},
        {"sky", "object", "{}", kNone, kNoneMax, "a sky", "Light from every direction of the sky that a point sees."}}},
      {"light.sun",
       "light.sun",
       "The sun.",
       {{"direction", "[x, y, z]", "[0.45, -0.35, 0.82]", -kCoord, kCoord, "not [0, 0, 0]",
         "The direction towards the sun, in world space (any length)."},
        {"color", "colour", "[1, 0.93, 0.83]", 0, kColour, "", "The sun's colour, linear RGB."},
        {"intensity", "number", "0.8", 0, 1000, "",
         "Light on a surface facing the sun; 0 switches the sun off. The default with the default sky makes a "
         "0.5 grey card on the ground read as mid grey."}}},
      {"light.sky",
       "light.sky",
       "The sky, seen behind the scene and lighting it.",
       {{"zenith", "colour", "[0.06, 0.15, 0.44]", 0, kColour, "", "Radiance straight up, linear RGB."},
        {"horizon", "colour", "[0.52, 0.66, 0.92]", 0, kColour, "",
         "Radiance at the horizon; below it the haze fades within some 15 degrees into a dim ground of its tint."},
        {"intensity", "number", "1", 0, 1000, "", "Scales both colours; 0 switches the sky light off."},
        {"samples", "integer", "4", 1, 64, "",
         "Sky-light rays per camera sample: the sky each point sees, so that what stands on a surface darkens it. "
         "Each pixel stays a function of the pixel, the sample and the frame alone."}}},
      {"node",
       "nodes[i]",
       "One node: an object with a transform, a material and a wire colour.",
       {{"name", "string", "required", kNone, kNoneMax, "unique, not empty", "The node's name."},
        {"transform", "object", "identity", kNone, kNoneMax, "a transform",
         "Where the node stands. A scatter object's own transform is ignored for placement (a warning says so)."},
        {"object", "object", "required", kNone, kNoneMax, "an object", "What the node shows."},
        {"material", "string", "none", kNone, kNoneMax, "a material's name",
         "The material; without one the node renders in its wire colour."},
        {"wireColor", "string", "\"#FFFFFF\"", kNone, kNoneMax, "#RRGGBB", "The viewport colour."},
        {"selected", "yes/no", "false", kNone, kNoneMax, "true or false",
         "Selected nodes draw white in the viewport preview."}}},
      {"transform",
       "nodes[i].transform",
       "Scale, then rotate about X, then Y, then Z, then move; or a matrix.",
       {{"translate", "[x, y, z]", "[0, 0, 0]", -kCoord, kCoord, "", "The move, in scene units."},
        {"rotate", "[x, y, z]", "[0, 0, 0]", -36000, 36000, "", "Turns about X, then Y, then Z, in degrees."},
        {"scale", "[x, y, z]", "[1, 1, 1]", -1e5, 1e5, "each 0 or of a magnitude of 1e-05 to 100000",
         "Factors along X, Y and Z (1 keeps the size)."},
        {"matrix", "[[a, b, c], [d, e, f], [g, h, i], [x, y, z]]", "none", -1e5, 1e5,
         "the last row within -10000000 to 10000000; the 3x3 part's inverse within -100000 to 100000 too; "
         "not with translate, rotate or scale",
         "Rows: the X, Y and Z axes, then the position; points are row vectors."}}},
      {"object",
       "nodes[i].object",
       "`type` says which object; each takes its own keys below.",
       {{"type", "string", "required", kNone, kNoneMax, "\"mesh\", \"plane\", \"sphere\", \"pelagon\"",
         "The kind of object."}}},
      {"object.mesh",
       "nodes[i].object with type mesh",
       "A triangle mesh from an OBJ file.",
       {{"file", "string", "required", kNone, kNoneMax, "a regular OBJ text file of at most 1 GiB",
         "The OBJ, relative to the scene's folder. Polygons are fans from their first corner; texture coordinates "
         "are map channel 1; each face's material number (0 before any usemtl, then 1, 2, ... in order of first "
         "use) picks a multi material's sub-material."}}},
      {"object.plane",
       "nodes[i].object with type plane",
       "A rectangle in the XY plane about the origin.",
       {{"width", "number", "10", 0.00001, kCoord, "", "Size along X, scene units."},
        {"length", "number", "10", 0.00001, kCoord, "", "Size along Y, scene units."},
        {"widthSegments", "integer", "1", 1, 1000, "", "Squares along X, two triangles each."},
        {"lengthSegments", "integer", "1", 1, 1000, "", "Squares along Y."}}},
      {"object.sphere",
       "nodes[i].object with type sphere",
       "A sphere about the origin.",
       {{"radius", "number", "1", 0.00001, kCoord, "", "Radius, scene units."},
        {"segments", "integer", "16", 4, 1000, "", "Segments around Z; half as many rings from pole to pole."}}},
      {"object.pelagon",
       "nodes[i].object with type pelagon",
       "The scatter object: copies of one proxy over the faces of a surface node. Besides the keys here it takes "
       "the scatter parameters below, by name.",
       {{"surface", "string", "required", kNone, kNoneMax, "the name of a mesh, plane or sphere node",
         "The node whose faces receive the instances, in world space."},
        {"proxyFile", "string", "required", kNone, kNoneMax, "a readable proxy file, path of at most 1023 characters",
         "The proxy (.vrmesh), relative to the scene's folder; `pelagon proxy convert` makes one from OBJ files."},
        {"countMask", "string", "none", kNone, kNoneMax, "a map's name",
         "A map whose mono value (0 to 1) is the chance that a candidate instance is kept (with countMaskOn). "
         "Placement evaluates it on the surface: use world-space noise, not object space."},
        {"scaleMask", "string", "none", kNone, kNoneMax, "a map's name",
         "A map whose mono value multiplies each instance's scale (with scaleMaskOn)."}}},
      {"material",
       "materials.NAME",
       "`type` says which material: standard (the default) or multi.",
       {{"type", "string", "\"standard\"", kNone, kNoneMax, "\"standard\", \"multi\"", "The kind of material."}}},
      {"material.standard",
       "materials.NAME with type standard",
       "A diffuse material.",
       {{"diffuse", "colour", "[0.5, 0.5, 0.5]", 0, kColour, "", "The diffuse colour (albedo), linear RGB."},
        {"diffuseMap", "string", "none", kNone, kNoneMax, "a map's name", "A map that gives the colour instead."}}},
      {"material.multi",
       "materials.NAME with type multi",
       "Sub-materials by face: entry n shades the faces of material number n (0 for an OBJ's faces before any "
       "usemtl, then 1, 2, ... in order of first use; a proxy's face info), numbers past the last wrapping round. "
       "`pelagon proxy convert --material-json` prints one from the OBJ's .mtl colours.",
       {{"materials", "array", "required", kNone, kNoneMax,
         "1 to 1000 entries: a standard material's name, or {\"name\", \"diffuse\", \"diffuseMap\"} of its own "
         "(name only labels it)",
         "The sub-materials in material-number order."}}},
      {"map",
       "maps.NAME",
       "`type` says which map; each takes its own keys below. Colours are linear RGB.",
       {{"type", "string", "required", kNone, kNoneMax,
         "\"constant\", \"checker\", \"gradient\", \"noise\", \"bitmap\", \"pelagonTex\"", "The kind of map."}}},
      {"map.constant",
       "maps.NAME with type constant",
       "One value everywhere; give exactly one of the two keys.",
       {{"value", "number", "none", -kCoord, kCoord, "", "A grey of that value (mono value and colour alike)."},
        {"color", "colour", "none", 0, kColour, "", "A colour."}}},
      {"map.checker",
       "maps.NAME with type checker",
       "Squares of two colours over a map channel.",
       {{"color1", "colour", "[0, 0, 0]", 0, kColour, "", "Where floor(u * tiling u) + floor(v * tiling v) is even."},
        {"color2", "colour", "[1, 1, 1]", 0, kColour, "", "The other squares."},
        {"channel", "integer", "1", 0, 99, "", "The map channel (1: texture coordinates)."},
        {"tiling", "[u, v]", "[1, 1]", 0.0001, 10000, "", "Squares per unit of u and of v."}}},
      {"map.gradient",
       "maps.NAME with type gradient",
       "A blend along u or v of a map channel.",
       {{"color1", "colour", "[0, 0, 0]", 0, kColour, "", "At 0."},
        {"color2", "colour", "[1, 1, 1]", 0, kColour, "", "At 1."},
        {"channel", "integer", "1", 0, 99, "", "The map channel."},
        {"axis", "string", "\"u\"", kNone, kNoneMax, "\"u\", \"v\"", "The coordinate it runs along."}}},
      {"map.noise",
       "maps.NAME with type noise",
       "Smooth 3D noise between two colours.",
       {{"color1", "colour", "[0, 0, 0]", 0, kColour, "", "Where the noise is 0."},
        {"color2", "colour", "[1, 1, 1]", 0, kColour, "", "Where it is 1."},
        {"size", "number", "1", 0.00001, kCoord, "", "The feature size, scene units."},
        {"space", "string", "\"world\"", kNone, kNoneMax, "\"world\", \"object\"",
         "The point it is evaluated at. Placement sees an object-space noise as one value (a warning says so)."}}},
      {"map.bitmap",
       "maps.NAME with type bitmap",
       "A PNG image over a map channel, filtered.",
       {{"file", "string", "required", kNone, kNoneMax, "a PNG file", "The image, relative to the scene's folder."},
        {"channel", "integer", "1", 0, 99, "", "The map channel."},
        {"tiling", "[u, v]", "[1, 1]", 0.0001, 10000, "", "Repeats per unit of u and of v."}}},
      {"map.pelagonTex",
       "maps.NAME with type pelagonTex",
       "The scatter texture: each rendered instance one colour of its own, a weighted random mix of six colours "
       "keyed by the instance and the seed. It takes the texture parameters below, by name.",
       {}},
  };
  return sections;
}

// Matched to the plug-in's parameters by exact name. A parameter without an entry here still gets
// its row, with an empty meaning and no unit, and an entry without a parameter is not printed, so
// a renamed parameter loses its text silently. Unlike Sections(), this table is filled during
// start-up, so another file's static initializer must not count on it.
const std::vector<ParamMeaning> kScatterMeanings = {
    {"count", "instances",
     "How many instances the render aims at over the whole surface (area-proportional, "
     "rounded at random per face)."},
    {"previewCount", "instances", "How many the viewport preview and `pelagon place` aim at."},
    {"seed", "", "Seed of the random draws; the same seed places the same instances."},
    {"scaleFrom", "percent", "The scale that a draw of 1 gives (100 keeps the proxy's size)."},
    {"scaleTo", "percent", "The scale that a draw of 0 gives; each instance's scale lies between the two."},
    {"minScale", "percent", "Instances whose final scale (mask included) falls below this are dropped."},
    {"scaleMaskOn", "", "Use scaleMask."},
    {"countMaskOn", "", "Use countMask."},
    {"rotateX", "degrees", "The random turn about the instance's X axis lies within -rotateX to rotateX."},
    {"rotateY", "degrees", "Likewise about Y."},
    {"rotateZ", "degrees", "Likewise about Z (360: any heading)."},
    {"useNormal", "",
     "The instance's up axis: 0 world up, 1 the face normal, between them a blend; above 1 "
     "extrapolates."},
    {"moveXFrom", "scene units",
     "The random offset along the instance's own X axis lies between moveXFrom and "
     "moveXTo."},
    {"moveXTo", "scene units", "See moveXFrom."},
    {"moveYFrom", "scene units", "Likewise along Y."},
    {"moveYTo", "scene units", "See moveYFrom."},
    {"moveZFrom", "scene units", "Likewise along Z (negative values sink instances into the surface)."},
    {"moveZTo", "scene units", "See moveZFrom."},
    {"startOrientation", "",
     "Which proxy axis stands up: 0 X (the proxy's -X turned up), 1 -X, 2 Y, 3 -Y, 4 Z "
     "(as modelled), 5 -Z (upside down)."},
    {"movePivotToCenter", "", "Re-centre the proxy on its pivot before placing."},
    {"previewMode", "", "The viewport dummies: 0 none, 1 the proxy's box, 2 a pyramid."},
    {"dummySize", "scene units", "Size of the viewport dummies and of the object's icon box."},
    {"autoUpdate", "", "Place again on every change (the host's rollup setting; a file loads placed either way)."},
    {"samples", "",
     "Proxy animation: how many samples (1 to 100) play the proxy out of step; each instance "
     "takes one at random."},
    {"speed", "", "Proxy animation: playback speed (1: a proxy frame per scene frame)."},
    {"loopMode", "", "Proxy animation: 0 Loop (start again), 1 Ping Pong (play back and forth)."},
    {"fractionalFrames", "", "Proxy animation: sample between whole proxy frames (velocities move the vertices)."},
    {"proxyFile", "", "Given under object.pelagon."},
    {"countMask", "", "Given under object.pelagon."},
    {"scaleMask", "", "Given under object.pelagon."},
};

// Filled once at start-up by calling the lambda on the spot, which gives 13 entries: six colours,
// six amounts and Seed. The capitals matter, since MeaningOf compares case: the texture's Seed and
// the scatter object's seed are different names.
const std::vector<ParamMeaning> kTextureMeanings = [] {
  std::vector<ParamMeaning> m;
  static const char* const kColours[] = {"Color1", "Color2", "Color3", "Color4", "Color5", "Color6"};
  static const char* const kAmounts[] = {"Amount1", "Amount2", "Amount3", "Amount4", "Amount5", "Amount6"};
  // Colour and amount names share their number, and the amount's text relies on that: Amount3 is
  // the weight of Color3.
  for (const char* c : kColours) m.push_back({c, "", "A candidate colour, linear RGB."});
  for (const char* a : kAmounts) m.push_back({a, "", "The weight of the colour of the same number (0: never)."});
  m.push_back({"Seed", "", "Added to the instance's identity: another seed gives every instance another colour."});
  return m;
}();

// A bare | would end a table cell in Markdown and shift the columns after it, so texts from the
// tables pass through here on their way into a row.
std::string Escaped(std::string text) {
  // The search goes on two characters further, past the backslash and the bar just written. For
  // "a|b" the bar is at 1, the text becomes "a\|b" and the search resumes at 3; from 2 it would
  // find the same bar again and not end.
  for (size_t at = text.find('|'); at != std::string::npos; at = text.find('|', at + 2)) text.replace(at, 1, "\\|");
  return text;
}

// Gives the bare range for a table cell; the helper of the same name in app/scene_json.cpp puts
// "allowed" in front for messages. Both are local to their file, so they do not clash.
std::string Range(double min, double max) { return NumberText(min) + " to " + NumberText(max); }

std::string Allowed(const SceneKeyDoc& k) {
  // Equal bounds still count as a range, and only the reversed pair leaves this part empty.
  std::string allowed = k.min <= k.max ? Range(k.min, k.max) : "";
  // Words add to a range or stand in for it. Render width gives "1 to 16384", a node's name gives
  // "unique, not empty", and scale gives "-100000 to 100000; each 0 or of a magnitude of 1e-05 to
  // 100000".
  if (*k.allowed) allowed += (allowed.empty() ? "" : "; ") + std::string(k.allowed);
  return allowed;
}

// The pointer leads into the given table, so it is good as long as that table is. Null means that
// no entry has this name, and the caller has to test for it.
const ParamMeaning* MeaningOf(const std::vector<ParamMeaning>& meanings, const char* name) {
  for (const ParamMeaning& m : meanings) {
    // Making a string of one side has == compare the characters instead of two addresses.
    if (std::string(m.name) == name) return &m;
  }
  return nullptr;
}

// Uses the words of the type column in Sections(), so that both sorts of table read alike. The
// switch has no default, which lets a compiler warn about a kind added to the enum and not named
// here; the last return covers values outside the enum.
const char* KindName(ParamKind kind) {
  switch (kind) {
    case ParamKind::kInt: return "integer";
    case ParamKind::kBool: return "yes/no";
    case ParamKind::kFloat: return "number";
    case ParamKind::kColor: return "colour";
    case ParamKind::kString: return "string";
    case ParamKind::kMap: return "map name";
    case ParamKind::kNode: return "node";
  }
  return "";
}

// The kind decides which field of the value is read, so it must be the kind of the parameter that
// the value came from.
std::string ValueText(ParamKind kind, const ParamValue& v) {
  switch (kind) {
    case ParamKind::kInt: return std::to_string(v.i);
    // Yes/no values are kept in the integer field, and print as the JSON words that a scene would
    // use.
    case ParamKind::kBool: return v.i ? "true" : "false";
    case ParamKind::kFloat: return NumberText(v.f);
    case ParamKind::kColor:
      // Written as a JSON array, so the default can be copied into a scene as it stands.
      return "[" + NumberText(v.color.r) + ", " + NumberText(v.color.g) + ", " + NumberText(v.color.b) + "]";
    // String, map and node kinds have no text here; ParamRows leaves them out before it asks.
    default: return "";
  }
}

// The rows of one object's published parameters: kind, range and default from a
// new object, unit and sense from the meanings.
std::string ParamRows(Animatable& object, const std::vector<ParamMeaning>& meanings) {
  // The interface id tells which type the pointer has, so the id and the cast belong together. An
  // object without this interface yields no rows, and the page then shows the table's heading
  // alone.
  auto* params = static_cast<IPublishedParams*>(object.GetInterface(kPublishedParamsInterfaceId));
  if (params == nullptr) return "";
  std::string rows;
  for (int i = 0; i < params->NumParams(); ++i) {
    const ParamDef def = params->GetParamDef(i);
    // A scene gives these by a file path or by the name of a map or node, so a default and a range
    // would say nothing. The object.pelagon section describes such keys in words.
    if (def.kind == ParamKind::kNode || def.kind == ParamKind::kString || def.kind == ParamKind::kMap) continue;
    ParamValue value;
    // Reads the value that the object holds now. It is right for the default column only because
    // the caller passes an object it has just created and not changed.
    params->GetParam(i, value);
    const ParamMeaning* meaning = MeaningOf(meanings, def.name);
    // Minimum and maximum are printed for these two kinds. A colour gets 0 to 1000 from kColour
    // instead of the definition's own limits, and a yes/no parameter gets an empty cell.
    const bool ranged = def.kind == ParamKind::kInt || def.kind == ParamKind::kFloat;
    // The unit joins the type cell, as in "integer, instances" for count. An empty unit adds
    // nothing, and the null test has to come before the unit is looked at.
    const std::string unit = meaning && *meaning->unit ? std::string(", ") + meaning->unit : "";
    // Five cells, to fit the heading that SceneReference writes before these rows. A change to the
    // columns has to be made here, in both of those headings and in SectionTable.
    rows += "| `" + std::string(def.name) + "` | " + KindName(def.kind) + unit + " | " + ValueText(def.kind, value) +
            " | " +
            (ranged                          ? Range(def.min, def.max)
             : def.kind == ParamKind::kColor ? Range(0, kColour)
                                             : "") +
            " | " + Escaped(meaning ? meaning->meaning : "") + " |\n";
  }
  return rows;
}

// Finds the class by its id, so the order in which the library lists its classes does not matter.
// Returns null when the library has no such class.
ClassDesc* ClassOf(PluginLibrary& plugin, const Class_ID& id) {
  for (ClassDesc* cd : plugin.Classes()) {
    if (cd->ClassID() == id) return cd;
  }
  return nullptr;
}

// The blank lines in the text are needed: Markdown takes a heading, a paragraph and a table as
// separate blocks only when they stand apart.
std::string SectionTable(const SceneSection& s) {
  std::string out = "### " + std::string(s.name) + "\n\n`" + s.where + "`: " + s.about + "\n\n";
  // map.pelagonTex has no keys of its own here, so it ends after its description and shows no
  // empty table.
  if (s.keys.empty()) return out;
  out += "| key | type | default | allowed | meaning |\n|---|---|---|---|---|\n";
  for (const SceneKeyDoc& k : s.keys) {
    out += "| `" + std::string(k.key) + "` | " + k.type + " | " + Escaped(k.defaultValue) + " | " +
           Escaped(Allowed(k)) + " | " + Escaped(k.meaning) + " |\n";
  }
  // The extra line break closes the table; without it the next section's heading would follow
  // directly on the last row.
  return out + "\n";
}

}  // namespace

const std::vector<SceneSection>& SceneSections() { return Sections(); }

// Takes the full name as written in the table, such as "light.sun" or "object.mesh", not the path
// that a scene uses, such as nodes[i].object.
const SceneSection& SceneSectionNamed(const std::string& name) {
  for (const SceneSection& s : Sections()) {
    if (name == s.name) return s;
  }
  // Not an InputError, since section names come from the code and not from the scene: a misspelt
  // one should show up as a program error, not as advice to the user.
  throw std::logic_error("the scene reference has no section " + name);
}

// An unknown section throws from SceneSectionNamed before the key is looked at, so the message
// tells which of the two names is wrong. The reference points into the static table and may be
// kept.
const SceneKeyDoc& SceneKey(const std::string& section, const std::string& key) {
  for (const SceneKeyDoc& k : SceneSectionNamed(section).keys) {
    if (key == k.key) return k;
  }
  throw std::logic_error("the scene reference has no key " + section + "." + key);
}

// Gives the keys of one section in table order, in the form that JsonReader::allowOnly takes. The
// variants are sections of their own: "object" gives just type and "object.sphere" gives radius
// and segments, so checking a whole sphere object needs both lists. For map.pelagonTex the list is
// empty.
std::vector<std::string> SceneKeysOf(const std::string& section) {
  std::vector<std::string> keys;
  for (const SceneKeyDoc& k : SceneSectionNamed(section).keys) keys.emplace_back(k.key);
  return keys;
}

// Names and senses only; kinds, ranges and defaults have to be asked of the plug-in.
const std::vector<ParamMeaning>& ScatterParamMeanings() { return kScatterMeanings; }
const std::vector<ParamMeaning>& TextureParamMeanings() { return kTextureMeanings; }

// Writes the page from top to bottom into one string: introduction, sample scene, sections,
// scatter parameters, texture parameters. The plug-in supplies the last two tables, so their
// content follows the library that is passed in.
std::string SceneReference(PluginLibrary& plugin) {
  // Neighbouring literals join without a break, so each line of the page needs its own \n. The
  // sample scene is plain text that nothing here checks against the tables: when a key is renamed
  // or a range narrows, it has to be edited by hand.
  std::string out =
      "# Scene file reference\n\n"
      "A scene is one JSON file that `pelagon render`, `preview`, `place`, `ui` and `rollup` read. Paths in it are "
      "relative to the file's folder. A key that is not listed here, a value of the wrong type or outside its range "
      "is refused with the file, the key's path (such as `nodes[1].object.count`) and what is allowed, and nothing "
      "of the file is loaded; a key given twice is refused too. Units: lengths in scene units, angles in degrees, "
      "scales of the scatter object in percent, colours linear RGB (0 to 1 nominally, up to 1000).\n\n"
      "This page is printed by `pelagon help scene` from the tables the program reads scenes with, and the tests "
      "hold it to them.\n\n"
      "## A small scene\n\n"
      "```json\n"
      "{\n"
      "  \"maps\": {\"patches\": {\"type\": \"noise\", \"size\": 4, \"space\": \"world\"}},\n"
      "  \"materials\": {\"grass\": {\"diffuse\": [0.1, 0.3, 0.05]}, \"rock\": {\"diffuse\": [0.45, 0.42, 0.38]}},\n"
      "  \"nodes\": [\n"
      "    {\"name\": \"ground\", \"object\": {\"type\": \"plane\", \"width\": 20, \"length\": 20}, \"material\": "
      "\"grass\"},\n"
      "    {\"name\": \"rocks\", \"material\": \"rock\",\n"
      "     \"object\": {\"type\": \"pelagon\", \"surface\": \"ground\", \"proxyFile\": \"rock.vrmesh\",\n"
      "                \"count\": 2000, \"scaleFrom\": 150, \"scaleTo\": 50, \"rotateZ\": 360, \"countMask\": "
      "\"patches\"}}\n"
      "  ],\n"
      "  \"camera\": {\"position\": [0, -18, 8], \"target\": [0, 0, 0], \"fov\": 50},\n"
      "  \"render\": {\"width\": 960, \"height\": 540, \"spp\": 4, \"exposure\": 0},\n"
      "  \"light\": {\"sun\": {\"direction\": [0.5, -0.4, 0.75]}}\n"
      "}\n"
      "```\n\n"
      "## Sections\n\n";
  for (const SceneSection& s : Sections()) out += SectionTable(s);
  // No line break is needed in front, because the last section already ended with a blank line.
  out +=
      "## Scatter parameters\n\n"
      "`nodes[i].object` with type pelagon also takes these, the scatter object's parameters as the plug-in "
      "publishes them: name, kind, default and range come from the plug-in itself.\n\n"
      "| key | type | default | allowed | meaning |\n|---|---|---|---|---|\n";
  // If the library lacks the class, the heading above stays without rows and the rest of the page
  // is still written.
  if (ClassDesc* cd = ClassOf(plugin, kPelagonClassId)) {
    // A new object still holds its initial values, which is what makes them fit for the default
    // column. It is made for this table alone and is not put into a scene.
    auto* object = static_cast<Animatable*>(cd->Create(FALSE));
    out += ParamRows(*object, kScatterMeanings);
    // The plug-in created the object, so it is released through its own method and not with
    // delete. By now the rows are copied into out, and nothing refers to the object any more.
    object->DeleteThis();
  }
  // Starts with a line break, unlike the scatter heading, because ParamRows ends right after its
  // last row and the table has to be closed first.
  out +=
      "\n## Scatter texture parameters\n\n"
      "`maps.NAME` with type pelagonTex takes these, as the plug-in publishes them.\n\n"
      "| key | type | default | allowed | meaning |\n|---|---|---|---|---|\n";
  // The same steps as for the scatter object, with the texture's class and its own meanings.
  // Passing the other table would still print rows, but with most meanings empty.
  if (ClassDesc* cd = ClassOf(plugin, kPelagonTexClassId)) {
    auto* texture = static_cast<Animatable*>(cd->Create(FALSE));
    out += ParamRows(*texture, kTextureMeanings);
    texture->DeleteThis();
  }
  return out;
}
