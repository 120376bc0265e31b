// The scene file's keys as one table: the loader takes each section's allowed keys
// and each number's range from it, and `pelagon help scene` prints it, with the
// scatter object's and scatter texture's parameters as the plug-in publishes them
// (name, kind, range and default) beside their units and senses, as the reference
// page docs/scene-reference.md. A test holds that page to the program's output, so
// the page, the loader and the plug-in cannot drift apart.
#pragma once

#include <string>
#include <vector>

class PluginLibrary;

// One key of one section. Numbers and arrays of numbers have a range (min to max
// for every number); other keys say what they allow in words.
struct SceneKeyDoc {
  const char* key = "";
  const char* type = "";          // "integer", "number", "[x, y, z]", "colour", "string", ...
  const char* defaultValue = "";  // as written in a file; "required" for a key that must be given
  double min = 0, max = 0;        // numbers: the range; min > max when words say what is allowed
  const char* allowed = "";       // words, for keys without a range (and more about a range)
  const char* meaning = "";       // what it does, its unit and sense
};

struct SceneSection {
  const char* name;   // "render", "object.plane", ...
  const char* where;  // where it stands in a file: "render", "nodes[i].object with type plane"
  const char* about;  // one sentence
  std::vector<SceneKeyDoc> keys;
};

const std::vector<SceneSection>& SceneSections();
// The section of that name; the program's own table, so a wrong name is a fault here.
const SceneSection& SceneSectionNamed(const std::string& name);
const SceneKeyDoc& SceneKey(const std::string& section, const std::string& key);
// The keys of a section, in the table's order.
std::vector<std::string> SceneKeysOf(const std::string& section);

// What the reference says of a scatter parameter beyond its name, kind and range.
struct ParamMeaning {
  const char* name;
  const char* unit;
  const char* meaning;
};
// The scatter object's published parameters (all but the surface, which the file
// names by node) and the scatter texture's.
const std::vector<ParamMeaning>& ScatterParamMeanings();
const std::vector<ParamMeaning>& TextureParamMeanings();

// The whole reference page, Markdown.
std::string SceneReference(PluginLibrary& plugin);
