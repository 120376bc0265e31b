// OBJ import: one strict pass over the text reads every list and face and refuses
// a malformed line or an index outside its list, naming the file and the line.
// Numbers are read as the nearest float; each polygon keeps every corner, however
// many, and its corner order, which the face normals depend on.
#include "app/obj_import.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string_view>

namespace {

// What the pass reads from the file, in file order.
struct ObjText {
  std::vector<int> cornerCounts;  // per polygon
  std::vector<int> materials;     // per polygon
  std::vector<std::string> materialNames;
  std::vector<std::string> materialLibraries;
  std::vector<Point3> positions, normals, uvws;
  std::vector<ObjMesh::Corner> corners;  // of every polygon, one after the other
};

// The largest absolute index met for one list, and where, to check once the list's
// final length is known (a face may name a vertex defined further down).
struct WorstIndex {
  long index = -1;
  size_t line = 0;
};

// The lists that a face corner indexes, in corner order (v/t/n).
const char* const kListNames[3] = {"position", "texture coordinate", "normal"};

[[noreturn]] void Refuse(const std::string& path, size_t line, const std::string& what) {
  throw InputError{path + ": line " + std::to_string(line) + ": " + what};
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The line's words; r_tokens is reused from line to line, so reading a file does
// not allocate once per line.
void SplitIntoTokens(std::string_view line, std::vector<std::string_view>& r_tokens) {
  r_tokens.clear();
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    const size_t start = i;
    while (i < line.size() && !IsBlank(line[i])) ++i;
    if (i > start) r_tokens.push_back(line.substr(start, i - start));
  }
}

// A leading '+' is allowed.
std::string_view WithoutPlus(std::string_view token) {
  return token.size() > 1 && token[0] == '+' ? token.substr(1) : token;
}

bool ParseFinite(std::string_view token, float* r_value) {
  token = WithoutPlus(token);
  const char* end = token.data() + token.size();
  const auto [ptr, ec] = std::from_chars(token.data(), end, *r_value);
  return ec == std::errc() && ptr == end && std::isfinite(*r_value);
}

// An index takes one sign at the most: "+-1" is no index.
bool ParseInt(std::string_view token, long* r_value) {
  if (token.starts_with("+-")) return false;
  token = WithoutPlus(token);
  const char* end = token.data() + token.size();
  const auto [ptr, ec] = std::from_chars(token.data(), end, *r_value);
  return ec == std::errc() && ptr == end && *r_value >= -(1L << 30) && *r_value <= (1L << 30);
}

// Reads a line's numbers after its keyword; refuses the line unless there are
// between minCount and maxCount of them, all finite.
struct LineNumbers {
  float v[7] = {};
  size_t count = 0;
};

LineNumbers Numbers(const std::string& path, size_t lineNo, std::string_view keyword,
                    const std::vector<std::string_view>& tokens, size_t minCount, size_t maxCount) {
  const size_t count = tokens.size() - 1;
  if (count < minCount || count > maxCount) {
    Refuse(path, lineNo,
           "malformed '" + std::string(keyword) + "' line: expected " + std::to_string(minCount) +
               (minCount == maxCount ? "" : " to " + std::to_string(maxCount)) + " numbers, found " +
               std::to_string(count));
  }
  LineNumbers values;
  values.count = count;
  for (size_t i = 0; i < count; ++i) {
    if (!ParseFinite(tokens[i + 1], &values.v[i])) {
      Refuse(
          path, lineNo,
          "malformed '" + std::string(keyword) + "' line: '" + std::string(tokens[i + 1]) + "' is not a finite number");
    }
  }
  return values;
}

// One corner index as a place in its list: a positive index counts from the list's
// start, a negative one back from the entries read so far.
int ReadIndex(const std::string& path, size_t lineNo, std::string_view text, const char* listName, size_t countSoFar,
              WorstIndex* worst) {
  long index = 0;
  if (!ParseInt(text, &index) || index == 0) {
    Refuse(path, lineNo, "malformed 'f' line: '" + std::string(text) + "' is not a " + listName + " index");
  }
  if (index < 0) {
    if (static_cast<size_t>(-index) > countSoFar) {
      Refuse(path, lineNo,
             std::string(listName) + " index " + std::to_string(index) + " is out of range (" +
                 std::to_string(countSoFar) + " defined above it)");
    }
    return static_cast<int>(static_cast<long>(countSoFar) + index);
  }
  if (index > worst->index) *worst = {index, lineNo};
  return static_cast<int>(index - 1);
}

void ReadFace(const std::string& path, size_t lineNo, const std::vector<std::string_view>& tokens, ObjText* obj,
              WorstIndex worst[3]) {
  const size_t cornerCount = tokens.size() - 1;
  if (cornerCount < 3) {
    Refuse(path, lineNo, "malformed 'f' line: a face needs at least 3 corners, found " + std::to_string(cornerCount));
  }
  const size_t counts[3] = {obj->positions.size(), obj->uvws.size(), obj->normals.size()};
  for (size_t c = 1; c < tokens.size(); ++c) {
    // v, v/t, v//n or v/t/n
    std::string_view parts[4];
    size_t partCount = 0;
    std::string_view rest = tokens[c];
    for (size_t slash; partCount < 3 && (slash = rest.find('/')) != std::string_view::npos;
         rest.remove_prefix(slash + 1)) {
      parts[partCount++] = rest.substr(0, slash);
    }
    parts[partCount++] = rest;
    if (partCount > 3 || parts[0].empty() || (partCount == 2 && parts[1].empty()) ||
        (partCount == 3 && parts[2].empty())) {
      Refuse(path, lineNo, "malformed 'f' line: corner '" + std::string(tokens[c]) + "'");
    }
    int indices[3] = {-1, -1, -1};  // position, texture coordinate, normal
    for (size_t k = 0; k < partCount; ++k) {
      if (k > 0 && parts[k].empty()) continue;  // v//n leaves the texture coordinate out
      indices[k] = ReadIndex(path, lineNo, parts[k], kListNames[k], counts[k], &worst[k]);
    }
    obj->corners.push_back({.position = indices[0], .normal = indices[2], .uvw = indices[1]});
  }
  obj->cornerCounts.push_back(static_cast<int>(cornerCount));
}

ObjText ReadObjText(const std::string& path, const std::string& text) {
  ObjText obj;
  WorstIndex worst[3];  // position, texture coordinate, normal
  int material = 0;
  std::vector<std::string_view> tokens;
  size_t lineNo = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    // Lines end at \n, \r\n or a lone \r.
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    const std::string_view line(text.data() + pos, end - pos);
    pos = end;
    if (pos < text.size() && text[pos] == '\r') ++pos;
    if (pos < text.size() && text[pos] == '\n' && (pos == end || text[pos - 1] == '\r')) ++pos;
    ++lineNo;

    SplitIntoTokens(line, tokens);
    if (tokens.empty() || tokens[0][0] == '#') continue;
    const std::string_view keyword = tokens[0];
    if (keyword == "v") {
      const LineNumbers p = Numbers(path, lineNo, keyword, tokens, 3, 7);  // x y z [w | r g b [a]]
      obj.positions.emplace_back(p.v[0], p.v[1], p.v[2]);
    } else if (keyword == "vn") {
      const LineNumbers n = Numbers(path, lineNo, keyword, tokens, 3, 3);
      obj.normals.emplace_back(n.v[0], n.v[1], n.v[2]);
    } else if (keyword == "vt") {
      const LineNumbers t = Numbers(path, lineNo, keyword, tokens, 1, 3);
      obj.uvws.emplace_back(t.v[0], t.v[1], t.v[2]);  // missing ones stay 0
    } else if (keyword == "f") {
      ReadFace(path, lineNo, tokens, &obj, worst);
      obj.materials.push_back(material);
    } else if (keyword == "usemtl") {
      // The name is the rest of the line, inner spaces included.
      std::string_view rest = line.substr(line.find("usemtl") + 6);
      while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
      while (!rest.empty() && IsBlank(rest.back())) rest.remove_suffix(1);
      const std::string name(rest);
      const auto known = std::find(obj.materialNames.begin(), obj.materialNames.end(), name);
      material = 1 + static_cast<int>(known - obj.materialNames.begin());
      if (known == obj.materialNames.end()) obj.materialNames.push_back(name);
    } else if (keyword == "mtllib") {
      for (size_t i = 1; i < tokens.size(); ++i) obj.materialLibraries.emplace_back(tokens[i]);
    }
  }
  const size_t counts[3] = {obj.positions.size(), obj.uvws.size(), obj.normals.size()};
  for (int k = 0; k < 3; ++k) {
    if (worst[k].index > static_cast<long>(counts[k])) {
      Refuse(path, worst[k].line,
             std::string(kListNames[k]) + " index " + std::to_string(worst[k].index) +
                 " is out of range (the file has " + std::to_string(counts[k]) + ")");
    }
  }
  return obj;
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw InputError{path + ": cannot be opened for reading"};
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw InputError{path + ": cannot be read"};
  return text.str();
}

}  // namespace

ObjMesh LoadObjFile(const std::string& path) {
  ObjText text = ReadObjText(path, ReadWholeFile(path));
  ObjMesh obj;
  obj.positions = std::move(text.positions);
  obj.normals = std::move(text.normals);
  obj.uvws = std::move(text.uvws);
  obj.materialNames = std::move(text.materialNames);
  obj.materialLibraries = std::move(text.materialLibraries);
  size_t first = 0;
  for (size_t p = 0; p < text.cornerCounts.size(); ++p) {
    const int n = text.cornerCounts[p];
    const ObjMesh::Corner* corners = text.corners.data() + first;
    for (int k = 1; k + 1 < n; ++k) {
      obj.materials.push_back(text.materials[p]);
      obj.triangles.push_back({corners[0], corners[k], corners[k + 1]});
      obj.polygonEdges.push_back(static_cast<uint8_t>((k == 1 ? 1 : 0) | 2 | (k + 2 == n ? 4 : 0)));
    }
    first += static_cast<size_t>(n);
  }
  return obj;
}

Mesh MeshFromObj(const ObjMesh& obj) {
  Mesh mesh;
  mesh.setNumVerts(static_cast<int>(obj.positions.size()));
  for (size_t i = 0; i < obj.positions.size(); ++i) mesh.setVert(static_cast<int>(i), obj.positions[i]);
  mesh.setNumFaces(static_cast<int>(obj.triangles.size()));
  bool hasUvw = false;
  for (size_t f = 0; f < obj.triangles.size(); ++f) {
    const auto& t = obj.triangles[f];
    Face& face = mesh.faces[f];
    face.setVerts(t[0].position, t[1].position, t[2].position);
    const uint8_t edges = f < obj.polygonEdges.size() ? obj.polygonEdges[f] : 7;
    face.setEdgeVisFlags(edges & 1, (edges >> 1) & 1, (edges >> 2) & 1);
    if (f < obj.materials.size()) face.setMatID(static_cast<MtlID>(std::min(obj.materials[f], 0xFFFF)));
    for (const ObjMesh::Corner& c : t) hasUvw = hasUvw || c.uvw >= 0;
  }
  if (!hasUvw) return mesh;

  mesh.setMapSupport(1);
  std::vector<UVVert> uvws = obj.uvws;
  const DWORD missing = static_cast<DWORD>(uvws.size());
  bool anyMissing = false;
  TVFace* mapFaces = mesh.mapFaces(1);
  for (size_t f = 0; f < obj.triangles.size(); ++f) {
    DWORD t[3];
    for (int k = 0; k < 3; ++k) {
      const int uvw = obj.triangles[f][k].uvw;
      anyMissing = anyMissing || uvw < 0;
      t[k] = uvw < 0 ? missing : static_cast<DWORD>(uvw);
    }
    mapFaces[f].setTVerts(t[0], t[1], t[2]);
  }
  if (anyMissing) uvws.push_back(UVVert(0.f, 0.f, 0.f));
  mesh.setNumMapVerts(1, static_cast<int>(uvws.size()));
  std::copy(uvws.begin(), uvws.end(), mesh.mapVerts(1));
  return mesh;
}
