// Proxy voxels from an OBJ mesh. The split is a median cut of face centroids along
// the longest side of their bounds, repeated until every piece is small enough:
// pieces stay compact (small boxes, good culling) and every cut halves the count,
// so the depth is logarithmic whatever the mesh looks like.
#include "app/proxy_voxels.h"

#include <algorithm>
#include <bit>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "channel bytes are copied as the file stores them");

namespace {

template <typename T>
ChannelBytes Channel(uint16_t id, uint16_t linkId, const std::vector<T>& elements) {
  ChannelBytes channel;
  channel.id = id;
  channel.linkId = linkId;
  channel.elementSize = sizeof(T);
  channel.elementCount = static_cast<uint32_t>(elements.size());
  channel.bytes.resize(elements.size() * sizeof(T));
  if (!elements.empty()) std::memcpy(channel.bytes.data(), elements.data(), channel.bytes.size());
  return channel;
}

struct Int3 {
  int32_t v[3];
};
struct Word3 {
  uint32_t v[3];
};
struct Float3 {
  float v[3];
};
static_assert(sizeof(Int3) == 12 && sizeof(Word3) == 12 && sizeof(Float3) == 12);

Float3 ToFloat3(const Point3& p) { return {{p.x, p.y, p.z}}; }

// Gives the keys of one list local numbers in order of first use.
class LocalNumbering {
 public:
  explicit LocalNumbering(size_t keyCount) : local(keyCount, -1) {}
  int32_t number(int key) {
    int32_t& n = local[static_cast<size_t>(key)];
    if (n < 0) {
      n = static_cast<int32_t>(keys.size());
      keys.push_back(key);
    }
    return n;
  }
  const std::vector<int>& usedKeys() const { return keys; }

 private:
  std::vector<int32_t> local;
  std::vector<int> keys;
};

}  // namespace

std::vector<std::vector<int>> SplitIntoVoxels(const ObjMesh& mesh, int maxFaces) {
  const size_t limit = static_cast<size_t>(std::max(maxFaces, 1));
  std::vector<Point3> centroids(mesh.triangles.size());
  for (size_t t = 0; t < centroids.size(); ++t) {
    const auto& tri = mesh.triangles[t];
    centroids[t] =
        (mesh.positions[tri[0].position] + mesh.positions[tri[1].position] + mesh.positions[tri[2].position]) *
        (1.f / 3.f);
  }
  std::vector<int> order(mesh.triangles.size());
  for (size_t t = 0; t < order.size(); ++t) order[t] = static_cast<int>(t);

  std::vector<std::vector<int>> voxels;
  struct Range {
    size_t begin, end;
  };
  std::vector<Range> pending;
  if (!order.empty()) pending.push_back({0, order.size()});
  while (!pending.empty()) {
    const Range r = pending.back();
    pending.pop_back();
    if (r.end - r.begin <= limit) {
      std::vector<int> faces(order.begin() + r.begin, order.begin() + r.end);
      std::sort(faces.begin(), faces.end());
      voxels.push_back(std::move(faces));
      continue;
    }
    Box3 bounds;
    for (size_t i = r.begin; i < r.end; ++i) bounds += centroids[order[i]];
    const Point3 size = bounds.Width();
    const int axis = size.x >= size.y && size.x >= size.z ? 0 : (size.y >= size.z ? 1 : 2);
    const size_t mid = r.begin + (r.end - r.begin) / 2;
    std::nth_element(order.begin() + r.begin, order.begin() + mid, order.begin() + r.end,
                     [&](int a, int b) { return centroids[a][axis] < centroids[b][axis]; });
    // The lower half is written first: pushed last.
    pending.push_back({mid, r.end});
    pending.push_back({r.begin, mid});
  }
  return voxels;
}

std::vector<Point3> SmoothNormals(const ObjMesh& mesh) {
  std::vector<Point3> sums(mesh.positions.size());
  for (const auto& tri : mesh.triangles) {
    const Point3& p0 = mesh.positions[tri[0].position];
    const Point3 cross = (mesh.positions[tri[1].position] - p0) ^ (mesh.positions[tri[2].position] - p0);
    for (const ObjMesh::Corner& c : tri) sums[c.position] += cross;  // length = twice the area
  }
  for (Point3& n : sums) n = n.LengthSquared() > 0.f ? n.Normalize() : Point3(0.f, 0.f, 1.f);
  return sums;
}

bool SameTopology(const ObjMesh& a, const ObjMesh& b) {
  if (a.positions.size() != b.positions.size() || a.triangles.size() != b.triangles.size()) return false;
  for (size_t t = 0; t < a.triangles.size(); ++t) {
    for (int k = 0; k < 3; ++k) {
      if (a.triangles[t][k].position != b.triangles[t][k].position) return false;
    }
  }
  return true;
}

ProxyVoxel BuildProxyVoxel(const ObjMesh& mesh, const std::vector<int>& faces, const std::vector<Point3>& smoothNormals,
                           const ObjMesh* next) {
  const int normalCount = static_cast<int>(mesh.normals.size());
  const int uvwCount = static_cast<int>(mesh.uvws.size());
  LocalNumbering positions(mesh.positions.size());
  // Normal keys: an OBJ normal, or normalCount + position for a smooth one.
  LocalNumbering normals(mesh.normals.size() + mesh.positions.size());
  // Texture keys: an OBJ coordinate, or uvwCount for the corners without one.
  LocalNumbering uvws(mesh.uvws.size() + 1);

  std::vector<Int3> faceIndices, normalFaces, uvwFaces;
  std::vector<Word3> faceInfo;
  faceIndices.reserve(faces.size());
  normalFaces.reserve(faces.size());
  faceInfo.reserve(faces.size());
  bool anyUvw = false;
  for (int f : faces)
    anyUvw = anyUvw || mesh.triangles[f][0].uvw >= 0 || mesh.triangles[f][1].uvw >= 0 || mesh.triangles[f][2].uvw >= 0;
  for (int f : faces) {
    const auto& tri = mesh.triangles[f];
    Int3 face, normalFace, uvwFace;
    for (int k = 0; k < 3; ++k) {
      face.v[k] = positions.number(tri[k].position);
      normalFace.v[k] = normals.number(tri[k].normal >= 0 ? tri[k].normal : normalCount + tri[k].position);
      if (anyUvw) uvwFace.v[k] = uvws.number(tri[k].uvw >= 0 ? tri[k].uvw : uvwCount);
    }
    faceIndices.push_back(face);
    normalFaces.push_back(normalFace);
    if (anyUvw) uvwFaces.push_back(uvwFace);
    // The third word is what a hit on the face reports: its material number.
    const uint32_t material = f < static_cast<int>(mesh.materials.size()) ? mesh.materials[f] : 0;
    faceInfo.push_back({{0u, 0u, material}});
  }

  ProxyVoxel voxel;
  std::vector<Float3> positionData;
  positionData.reserve(positions.usedKeys().size());
  for (int p : positions.usedKeys()) {
    positionData.push_back(ToFloat3(mesh.positions[p]));
    voxel.box.add({mesh.positions[p].x, mesh.positions[p].y, mesh.positions[p].z});
  }
  std::vector<Float3> normalData;
  normalData.reserve(normals.usedKeys().size());
  for (int key : normals.usedKeys()) {
    normalData.push_back(ToFloat3(key < normalCount ? mesh.normals[key] : smoothNormals[key - normalCount]));
  }
  // Word 4 clear: face normals are not reversed. The other words carry nothing.
  const std::vector<uint32_t> info(5, 0u);

  voxel.channels.push_back(Channel(VUtils::kChannelPositions, 0, positionData));
  voxel.channels.push_back(Channel(VUtils::kChannelFaces, 0, faceIndices));
  voxel.channels.push_back(Channel(VUtils::kChannelInfo, 0, info));
  // Paired channels name each other, as our other writers link them.
  voxel.channels.push_back(Channel(VUtils::kChannelNormals, VUtils::kChannelNormalFaces, normalData));
  voxel.channels.push_back(Channel(VUtils::kChannelNormalFaces, VUtils::kChannelNormals, normalFaces));
  voxel.channels.push_back(Channel(VUtils::kChannelFaceInfo, 0, faceInfo));
  if (next != nullptr) {
    std::vector<Float3> velocities;
    velocities.reserve(positions.usedKeys().size());
    for (int p : positions.usedKeys()) {
      const Point3 velocity = next->positions[p] - mesh.positions[p];
      velocities.push_back(ToFloat3(velocity));
      // Between frames the reader moves a vertex by its velocity times a fraction
      // below 1: the box holds the whole way, so no moved vertex falls outside it.
      const Point3 reach = mesh.positions[p] + velocity;
      voxel.box.add({reach.x, reach.y, reach.z});
    }
    voxel.channels.push_back(Channel(VUtils::kChannelVelocities, 0, velocities));
  }
  if (anyUvw) {
    std::vector<Float3> uvwData;
    for (int key : uvws.usedKeys()) uvwData.push_back(key < uvwCount ? ToFloat3(mesh.uvws[key]) : Float3{{0, 0, 0}});
    voxel.channels.push_back(Channel(VUtils::kChannelMapBase + 1, proxy_format::kMapFacesBase + 1, uvwData));
    voxel.channels.push_back(Channel(proxy_format::kMapFacesBase + 1, VUtils::kChannelMapBase + 1, uvwFaces));
  }
  return voxel;
}

VUtils::VoxelRecord RecordOver(ProxyVoxel& voxel, std::vector<VUtils::VoxelChannel>& r_channels) {
  r_channels.clear();
  for (ChannelBytes& c : voxel.channels) {
    VUtils::VoxelChannel channel;
    channel.elementSize = c.elementSize;
    channel.elementCount = c.elementCount;
    channel.id = c.id;
    channel.linkId = c.linkId;
    channel.data = c.bytes.data();
    r_channels.push_back(channel);
  }
  VUtils::VoxelRecord record;
  record.channelCount = static_cast<int32_t>(r_channels.size());
  record.channels = r_channels.data();
  return record;
}
