// Proxy files for tests, made through DefMeshFile's writer.
#include "support/proxy_fixture.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "meshfile/proxy_format.h"
#include "meshfile/proxy_writer.h"
#include "support/proxy_bytes.h"

using VUtils::Box;
using VUtils::Vector;

ProxyVoxelData BoxVoxel(const Box& box, uint32_t faceInfoBase) {
  ProxyVoxelData voxel;
  for (int i = 0; i < 8; ++i) {
    // The bits of i pick max over min: bit 0 for x, bit 1 for y, bit 2 for z. Corner 5 is
    // therefore (max x, min y, max z). The face list below relies on this numbering.
    voxel.positions.push_back(
        {(i & 1) ? box.pmax.x : box.pmin.x, (i & 2) ? box.pmax.y : box.pmin.y, (i & 4) ? box.pmax.z : box.pmin.z});
  }
  // Two triangles per side, counter-clockwise seen from outside.
  voxel.faces = {{0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6}, {0, 1, 5}, {0, 5, 4},
                 {2, 6, 7}, {2, 7, 3}, {0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}};
  // Same order as the face pairs above, so that face f takes normal f / 2: faces 4 and 5 lie on
  // the min y side and share normal 2. Reordering one list means reordering the other.
  const Vector sides[6] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {0, 1, 0}, {-1, 0, 0}, {1, 0, 0}};
  voxel.normals.assign(std::begin(sides), std::end(sides));
  ProxyMapChannel map;
  map.uvw = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
  for (int32_t f = 0; f < 12; ++f) {
    voxel.normalFaces.push_back({f / 2, f / 2, f / 2});
    map.faces.push_back({0, 1, 2});
    voxel.faceInfo.push_back({0, 0, faceInfoBase + static_cast<uint32_t>(f)});
  }
  voxel.maps.push_back(map);
  // Five words, so that word 4, the reverse-normals one, exists and is off.
  voxel.info.assign(5, 0);
  return voxel;
}

namespace {

// Describes a vector as a channel without copying it: data points into elements, which must stay
// alive and unresized while the channel is in use. The const_cast is there because the channel's
// pointer is not const.
template <typename T>
VUtils::VoxelChannel Channel(uint16_t id, uint16_t linkId, const std::vector<T>& elements) {
  VUtils::VoxelChannel channel;
  channel.elementSize = sizeof(T);
  channel.elementCount = static_cast<uint32_t>(elements.size());
  channel.id = id;
  channel.linkId = linkId;
  channel.data = const_cast<T*>(elements.data());
  return channel;
}

}  // namespace

// Gathers a channel for each field that holds something, then points the record at the gathered
// list. Normals and their faces carry each other's id as the link, and so do map coordinates and
// their faces.
ProxyRecord::ProxyRecord(const ProxyVoxelData& data) {
  const auto add = [this](VUtils::VoxelChannel channel, bool present) {
    if (present) channels.push_back(channel);
  };
  add(Channel(VUtils::kChannelPositions, 0, data.positions), !data.positions.empty());
  add(Channel(VUtils::kChannelFaces, 0, data.faces), !data.faces.empty());
  add(Channel(VUtils::kChannelInfo, 0, data.info), !data.info.empty());
  add(Channel(VUtils::kChannelNormals, VUtils::kChannelNormalFaces, data.normals), !data.normals.empty());
  add(Channel(VUtils::kChannelNormalFaces, VUtils::kChannelNormals, data.normalFaces), !data.normalFaces.empty());
  add(Channel(VUtils::kChannelFaceInfo, 0, data.faceInfo), !data.faceInfo.empty());
  add(Channel(VUtils::kChannelVelocities, 0, data.velocities), !data.velocities.empty());
  for (const ProxyMapChannel& map : data.maps) {
    const uint16_t facesId = static_cast<uint16_t>(proxy_format::kMapFacesBase + map.channel);
    const uint16_t uvwId = static_cast<uint16_t>(VUtils::kChannelMapBase + map.channel);
    // Map channels are added even when their vectors are empty, so a test can store a map channel
    // without elements.
    add(Channel(uvwId, facesId, map.uvw), true);
    add(Channel(facesId, uvwId, map.faces), true);
  }
  for (const ProxyRawChannel& raw : data.raw) {
    // Channel counts single bytes here, so size and count are replaced below: 12 bytes of element
    // size 4 make 3 elements. An element size of 0 gives a count of 0 and avoids the division.
    VUtils::VoxelChannel channel = Channel(raw.id, raw.linkId, raw.bytes);
    channel.elementSize = raw.elementSize;
    channel.elementCount = raw.elementSize ? static_cast<uint32_t>(raw.bytes.size() / raw.elementSize) : 0;
    channels.push_back(channel);
  }
  record.channelCount = static_cast<int32_t>(channels.size());
  // Taken after the last push_back, because a growing vector moves its storage. A copied
  // ProxyRecord would still point at the source's channels, hence the deleted copy operations.
  record.channels = channels.data();
  if (data.box) {
    voxelBox = *data.box;
  } else {
    for (const Vector& p : data.positions) voxelBox.add(p);
  }
}

bool WriteProxyFile(const std::string& path, const std::vector<ProxyFrameData>& frames) {
  return WriteProxyFile(path,
                        [&frames](ProxyWriteSession& session) {
                          for (size_t f = 0; f < frames.size(); ++f) {
                            // Called between frames and not before the first, so three frames call
                            // it twice.
                            if (f > 0) session.startFrame();
                            for (const ProxyVoxelData& voxel : frames[f]) {
                              ProxyRecord record(voxel);
                              session.appendVoxel(*record.get(), record.box(), voxel.flags);
                            }
                          }
                        })
      .ok();
}

// Lets the writer make a normal file, then cuts off its table and builds a new one from copies of
// the stored entries. With entries {1, 0, 1} the table counts 3, and its first and last entries
// give the same block offset. A bad index returns false before the rewrite, which leaves the
// writer's own file on disk.
bool WriteProxyNamingBlocks(const std::string& path, const ProxyFrameData& blocks, const std::vector<int>& entries) {
  if (!WriteProxyFile(path, {blocks})) return false;
  // The writer's file: form A header, the blocks in order, then the one table.
  ProxyBytes file{ReadFileBytes(path)};
  const uint64_t table = proxy_format::ReadU64(file.bytes.data() + proxy_format::kTableOffsetFieldA);
  // The table starts with a 4-byte count, and the entries copied below must all lie inside the
  // file.
  if (table + 4 + uint64_t(blocks.size()) * proxy_format::kEntrySize > file.size()) return false;
  // Copied out before the resize below drops the table from file.
  const std::vector<uint8_t> stored(file.bytes.begin() + static_cast<std::ptrdiff_t>(table) + 4, file.bytes.end());
  file.bytes.resize(table);
  file.u32(static_cast<uint32_t>(entries.size()));
  for (int block : entries) {
    if (block < 0 || static_cast<size_t>(block) >= blocks.size()) return false;
    file.raw(stored.data() + size_t(block) * proxy_format::kEntrySize, proxy_format::kEntrySize);
  }
  file.u32(0);
  WriteFileBytes(path, file.bytes);
  return true;
}

// Only makes up a name and creates no file. The process id keeps test programs that run side by
// side apart, and the serial, shared by all stems, keeps objects within one program apart: "anim"
// may give anim.812.0.vrmesh, the next object a name with 1.
TempProxyFile::TempProxyFile(const std::string& stem) {
  static std::atomic<int> serial{0};
  filePath = (std::filesystem::temp_directory_path() /
              (stem + "." + std::to_string(getpid()) + "." + std::to_string(serial++) + ".vrmesh"))
                 .string();
}

// The result is ignored, since a test may not have written the file at all.
TempProxyFile::~TempProxyFile() { std::remove(filePath.c_str()); }

// A file that cannot be opened reads as an empty vector, the same as an empty file.
std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Truncating matters when the new content is shorter than the old, as with a table of fewer
// entries: no old tail remains.
void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
