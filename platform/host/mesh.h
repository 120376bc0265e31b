// Mesh: the host's triangle mesh. Vertices, faces with edge visibility and map
// channels 0 to 99, each a list of map vertices and one map face per face.
// Channel 0 holds vertex colours, channel 1 the default texture coordinates.
#pragma once

#include <array>
#include <vector>

#include "host/box3.h"
#include "host/matrix3.h"
#include "host/max_types.h"

constexpr int MAX_MESHMAPS = 100;

constexpr DWORD EDGE_A = 1 << 0;
constexpr DWORD EDGE_B = 1 << 1;
constexpr DWORD EDGE_C = 1 << 2;
constexpr DWORD EDGE_ALL = EDGE_A | EDGE_B | EDGE_C;
// A face's material ID lives in the upper half of its flags.
constexpr int FACE_MATID_SHIFT = 16;
constexpr DWORD FACE_MATID_MASK = 0xFFFF;
constexpr int EDGE_INVIS = 0;
constexpr int EDGE_VIS = 1;

class Face {
 public:
  DWORD v[3] = {0, 0, 0};
  DWORD smGroup = 0;
  DWORD flags = EDGE_ALL;

  void setVerts(DWORD a, DWORD b, DWORD c) {
    v[0] = a;
    v[1] = b;
    v[2] = c;
  }
  // Edge 0 runs from the first to the second vertex, 1 from the second to the
  // third, 2 from the third back to the first.
  void setEdgeVis(int edge, int visFlag) {
    const DWORD bit = 1u << edge;
    flags = visFlag ? (flags | bit) : (flags & ~bit);
  }
  void setEdgeVisFlags(int va, int vb, int vc) {
    setEdgeVis(0, va);
    setEdgeVis(1, vb);
    setEdgeVis(2, vc);
  }
  int getEdgeVis(int edge) const { return (flags >> edge) & 1u; }
  // The material ID, 0 to 65535, that a multi material picks its sub-material by.
  void setMatID(MtlID id) {
    flags = (flags & ~(FACE_MATID_MASK << FACE_MATID_SHIFT)) | (DWORD(id) << FACE_MATID_SHIFT);
  }
  MtlID getMatID() const { return static_cast<MtlID>((flags >> FACE_MATID_SHIFT) & FACE_MATID_MASK); }
  DWORD getVert(int i) const { return v[i]; }
};

class TVFace {
 public:
  DWORD t[3] = {0, 0, 0};
  void setTVerts(DWORD a, DWORD b, DWORD c) {
    t[0] = a;
    t[1] = b;
    t[2] = c;
  }
  DWORD getTVert(int i) const { return t[i]; }
};

class MeshMap {
 public:
  bool supported = false;
  std::vector<UVVert> tv;
  std::vector<TVFace> tf;
  int getNumVerts() const { return static_cast<int>(tv.size()); }
  int getNumFaces() const { return static_cast<int>(tf.size()); }
};

class GraphicsWindow;
class Material;
class HitRegion;

class Mesh {
 public:
  std::vector<Point3> verts;
  std::vector<Face> faces;

  Mesh() = default;
  Mesh(const Mesh&) = default;
  Mesh& operator=(const Mesh&) = default;
  virtual ~Mesh() = default;

  BOOL setNumVerts(int n, BOOL keep = FALSE);
  int getNumVerts() const { return static_cast<int>(verts.size()); }
  BOOL setNumFaces(int n, BOOL keep = FALSE);
  int getNumFaces() const { return static_cast<int>(faces.size()); }
  void setVert(int i, const Point3& p) { verts[i] = p; }
  void setVert(int i, float x, float y, float z) { verts[i] = Point3(x, y, z); }
  Point3& getVert(int i) { return verts[i]; }
  const Point3& getVert(int i) const { return verts[i]; }

  int getNumMaps() const { return MAX_MESHMAPS; }
  BOOL mapSupport(int mp) const { return mp >= 0 && mp < MAX_MESHMAPS && maps_[mp].supported; }
  // Turning a channel on gives it one map face per face, all at map vertex 0.
  void setMapSupport(int mp, BOOL support = TRUE);
  int getNumMapVerts(int mp) const { return mapSupport(mp) ? maps_[mp].getNumVerts() : 0; }
  void setNumMapVerts(int mp, int n, BOOL keep = FALSE);
  UVVert* mapVerts(int mp) { return mapSupport(mp) ? maps_[mp].tv.data() : nullptr; }
  const UVVert* mapVerts(int mp) const { return mapSupport(mp) ? maps_[mp].tv.data() : nullptr; }
  TVFace* mapFaces(int mp) { return mapSupport(mp) ? maps_[mp].tf.data() : nullptr; }
  const TVFace* mapFaces(int mp) const { return mapSupport(mp) ? maps_[mp].tf.data() : nullptr; }
  MeshMap& Map(int mp) { return maps_[mp]; }
  const MeshMap& Map(int mp) const { return maps_[mp]; }

  // Copies the parts of src that the channel mask names: geometry, topology (with
  // edge visibility and smoothing), texture and vertex-colour channels.
  void DeepCopy(const Mesh* src, ChannelMask channels);
  // Reverses face f: corners 1 and 2 swap, in the face and in every supported map channel.
  void FlipNormal(int f);
  // The unnormalised cross product of the face's edges (twice its area in length).
  Point3 FaceCross(int f) const;
  Box3 getBoundingBox(const Matrix3* tm = nullptr) const;

  // Viewport drawing and hit testing (one call per mesh).
  void render(GraphicsWindow* gw, Material* ma, const Box2* clip, int compFlags, int numMat = 1);
  BOOL select(GraphicsWindow* gw, Material* ma, HitRegion* hr, int abortOnHit = FALSE, int numMat = 1);

 private:
  std::array<MeshMap, MAX_MESHMAPS> maps_;
};
