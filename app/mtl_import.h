// Material libraries of OBJ files (.mtl) and the multi material they make: each
// material's diffuse colour (Kd) by name, and for a converted OBJ one multi
// material of the scene file whose sub-material n shades the faces of material
// number n (0 for faces before any 'usemtl', then the names in order of first use),
// printed as scene JSON that a scene's "materials" takes as it is.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "host/point3.h"

// name -> Kd of every 'newmtl' in the file; a material without Kd is absent. A
// malformed Kd line is refused with an InputError naming the file and the line.
std::map<std::string, Color> ReadMtlDiffuseColours(const std::string& path);

struct MultiMaterial {
  std::string json;                    // {"materials": {"<name>": {"type": "multi", "materials": [...]}}}
  std::vector<std::string> libraries;  // the .mtl files read, resolved
  std::vector<std::string> warnings;   // libraries that cannot be read, names without a colour
};

// The multi material named `name` for the OBJ at objPath, whose faces use
// materialNames (in order of first use) from the libraries its 'mtllib' lines name
// (resolved beside the OBJ); a sub-material without a colour is grey.
MultiMaterial ObjMultiMaterial(const std::string& objPath, const std::vector<std::string>& materialNames,
                               const std::vector<std::string>& libraries, const std::string& name);
