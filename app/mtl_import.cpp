/*
 * Reads diffuse colours out of material libraries and prints them as the sub-materials of one
 * multi material in scene JSON. ReadMtlDiffuseColours goes through a library line by line, with
 * ParseChannel taking numbers off the front of a shrinking view. ObjMultiMaterial merges the
 * libraries into one map, then looks up each material name in the order given. A library that
 * TextFileProblem objects to costs only a warning and grey materials, while a malformed Kd line
 * throws and ends the whole conversion.
 */
#include "app/mtl_import.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "app/commands.h"
#include "app/input_file.h"
#include "app/obj_import.h"  // kMaxObjFileBytes
#include "app/scene_json.h"

namespace {

const Color kUnknownColour(0.5f, 0.5f, 0.5f);

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Takes one number off the front of rest. The view moves on only after success, so successive
// calls read successive channels; an empty rest fails, which is how a missing number is noticed.
bool ParseChannel(std::string_view& rest, float* r_value) {
  rest = Trimmed(rest);
  size_t end = 0;
  while (end < rest.size() && rest[end] != ' ' && rest[end] != '\t') ++end;
  const auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + end, *r_value);
  // The pointer test refuses a word that is only partly a number, such as 0.5x. from_chars accepts
  // inf and nan, hence the separate finite test.
  if (ec != std::errc() || ptr != rest.data() + end || !std::isfinite(*r_value) || *r_value < 0.f) return false;
  rest.remove_prefix(end);
  return true;
}

// The shortest text that reads back as the same float: 0.8, not 0.800000012.
std::string FloatText(float v) {
  char text[32];
  const auto [end, ec] = std::to_chars(text, text + sizeof(text), v);
  return ec == std::errc() ? std::string(text, end) : "0";
}

std::string ColourJson(const Color& c) {
  return "[" + FloatText(c.r) + ", " + FloatText(c.g) + ", " + FloatText(c.b) + "]";
}

std::string JsonString(const std::string& s) {
  // With the replace handler, bytes that are not valid UTF-8 become replacement characters; the
  // default handler would throw on such a material name.
  return nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::map<std::string, Color> ReadMtlDiffuseColours(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw InputError{path + ": cannot be opened for reading"};
  std::map<std::string, Color> colours;
  std::string line, current;
  bool named = false;
  for (size_t lineNo = 1; std::getline(in, line); ++lineNo) {
    const std::string_view text = Trimmed(line);
    // The keyword must end the line or be followed by a blank, so a longer word that merely starts
    // with it does not match. A bare newmtl is accepted and gives an empty name, which is why
    // named is kept apart from current.
    if (text.rfind("newmtl", 0) == 0 && (text.size() == 6 || text[6] == ' ' || text[6] == '\t')) {
      current = std::string(Trimmed(text.substr(6)));
      named = true;
    } else if (text.rfind("Kd", 0) == 0 && (text.size() == 2 || text[2] == ' ' || text[2] == '\t')) {
      std::string_view rest = text.substr(2);
      float rgb[3];
      // "Kd 0.8" gives 0.8 for all three channels. "Kd 0.8 0.2" fails when the third channel finds
      // nothing left, and a fourth number fails the final test for an empty rest.
      bool ok = ParseChannel(rest, &rgb[0]);
      // One number is a grey; three are red, green and blue.
      if (ok && Trimmed(rest).empty()) rgb[1] = rgb[2] = rgb[0];
      else ok = ok && ParseChannel(rest, &rgb[1]) && ParseChannel(rest, &rgb[2]) && Trimmed(rest).empty();
      if (!ok) {
        throw InputError{path + ": line " + std::to_string(lineNo) +
                         ": malformed 'Kd' line: expected 1 or 3 "
                         "numbers of 0 or more"};
      }
      if (!named) throw InputError{path + ": line " + std::to_string(lineNo) + ": 'Kd' before any 'newmtl'"};
      // A second Kd under the same name replaces the first within one library.
      colours[current] = Color(rgb[0], rgb[1], rgb[2]);
    }
  }
  // getline stops the loop at the end of the file and on a read error alike; only bad() tells them
  // apart.
  if (in.bad()) throw InputError{path + ": cannot be read"};
  return colours;
}

MultiMaterial ObjMultiMaterial(const std::string& objPath, const std::vector<std::string>& materialNames,
                               const std::vector<std::string>& libraries, const std::string& name) {
  MultiMaterial result;
  const std::filesystem::path folder = std::filesystem::path(objPath).parent_path();
  std::map<std::string, Color> colours;
  for (const std::string& library : libraries) {
    const std::string path = std::filesystem::path(library).is_absolute() ? library : (folder / library).string();
    const std::string problem = TextFileProblem(path, kMaxObjFileBytes);
    if (!problem.empty()) {
      result.warnings.push_back(objPath + ": the material library " + path + " cannot be read (" + problem +
                                "); its materials are grey");
      continue;
    }
    result.libraries.push_back(path);
    // emplace leaves an existing entry alone, so when two libraries define the same material, the
    // one listed first wins.
    for (const auto& [material, colour] : ReadMtlDiffuseColours(path)) colours.emplace(material, colour);
  }
  // This entry takes place 0, so that names a and b land at 1 and 2, matching the material numbers
  // of the faces. It also lets every later entry start with a comma.
  std::string subs = "\n    {\"name\": \"(before any usemtl)\", \"diffuse\": " + ColourJson(kUnknownColour) + "}";
  for (const std::string& material : materialNames) {
    const auto found = colours.find(material);
    // A library that could not be read has been named already.
    if (found == colours.end() && result.libraries.size() == libraries.size()) {
      result.warnings.push_back(objPath + ": the material " + Quoted(material) +
                                " has no diffuse colour in the material libraries; it is grey");
    }
    subs += ",\n    {\"name\": " + JsonString(material) +
            ", \"diffuse\": " + ColourJson(found == colours.end() ? kUnknownColour : found->second) + "}";
  }
  result.json = "{\"materials\": {" + JsonString(name) + ": {\"type\": \"multi\", \"materials\": [" + subs + "\n]}}}\n";
  return result;
}
