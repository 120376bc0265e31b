// Writes the fuzz target's seed corpus into the folder given: proxy files made by
// the writer (one voxel, several frames with velocities, every named channel) and
// their form B and unpacked variants.
#include <cstdio>
#include <string>

#include "meshfile/proxy_format.h"
#include "support/proxy_fixture.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: proxy_seed_corpus FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  const auto path = [&](const char* name) { return folder + "/" + name + ".vrmesh"; };
  ProxyVoxelData cube = BoxVoxel({{0, 0, 0}, {1, 1, 1}});
  ProxyVoxelData moving = BoxVoxel({{2, 0, 0}, {3, 1, 1}}, 12);
  moving.velocities.assign(moving.positions.size(), {0, 0, 0.5f});
  moving.info = {0, 0, 0, 0, 1};
  ProxyVoxelData loose;
  loose.raw = {{7, 0, 12, std::vector<uint8_t>(24, 1)},
               {0, 0, 12, std::vector<uint8_t>(36, 2)},
               {1001, 2001, 12, std::vector<uint8_t>(12, 3)}};
  loose.flags = 0;
  bool ok = WriteProxyFile(path("cube"), {{cube}});
  ok = WriteProxyFile(path("frames"), {{cube, moving}, {moving}, {cube, loose, moving}}) && ok;
  ok = WriteProxyFile(path("empty"), {{}}) && ok;

  // Form B: "vray" and the table offset, the blocks and tables moved 7 bytes down.
  std::vector<uint8_t> formA = ReadFileBytes(path("frames"));
  std::vector<uint8_t> formB = {'v', 'r', 'a', 'y'};
  formB.insert(formB.end(), formA.begin() + 11, formA.end());
  const uint64_t tables = proxy_format::ReadU64(formA.data() + 11) - 7;
  proxy_format::PutU64(formB.data() + 4, tables);
  for (uint64_t at = tables; at + 4 <= formB.size();) {
    const uint32_t count = proxy_format::ReadU32(formB.data() + at);
    at += 4;
    for (uint32_t i = 0; i < count && at + 36 <= formB.size(); ++i, at += 36) {
      proxy_format::PutU64(formB.data() + at, proxy_format::ReadU64(formB.data() + at) - 7);
    }
    if (count == 0) break;
  }
  WriteFileBytes(path("form_b"), formB);

  // An unpacked voxel: two float channels, the second with no elements.
  std::vector<uint8_t> raw = {'v', 'r', 'm', 'e', 's', 'h', 0, 0, 0x10, 0, 0};
  auto u32 = [&](uint32_t v) {
    raw.resize(raw.size() + 4);
    proxy_format::PutU32(raw.data() + raw.size() - 4, v);
  };
  auto u64 = [&](uint64_t v) {
    u32(uint32_t(v));
    u32(uint32_t(v >> 32));
  };
  u64(19 + 4 + 32 + 12 + 8);
  u32(2);
  u32(12), u32(1), u32(0), u32(0);  // size 12, count 1, id 0 link 0, flags 0
  u32(4), u32(0), u32(7), u32(0);   // size 4, count 0, id 7, flags 0
  u32(0x3F800000), u32(0x40000000), u32(0x40400000);
  u32(0), u32(0);
  u32(1), u64(19);
  for (int i = 0; i < 6; ++i) u32(i < 3 ? 0 : 0x3F800000);
  u32(1), u32(0);
  WriteFileBytes(path("unpacked"), raw);
  return ok ? 0 : 1;
}
