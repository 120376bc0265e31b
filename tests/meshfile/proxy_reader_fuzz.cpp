// libFuzzer target for the proxy reader: opens the input as a file, selects every
// frame (whole and halfway, so velocities apply), acquires every voxel twice,
// reads every byte of every channel it was given, looks every channel up, and
// gives the voxels back, checking that the byte counts balance.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "meshfile/def_mesh_file.h"

namespace {

const std::string& InputPath() {
  static const std::string path =
      (std::filesystem::temp_directory_path() / ("proxy_fuzz." + std::to_string(getpid()) + ".vrmesh")).string();
  return path;
}

void Check(bool condition) {
  if (!condition) std::abort();
}

uint32_t TouchChannels(const VUtils::VoxelRecord& record) {
  uint32_t sum = 0;
  for (int32_t c = 0; c < record.channelCount; ++c) {
    const VUtils::VoxelChannel& channel = record.channels[c];
    Check(record.getChannel(channel.id) != nullptr);
    Check(record.getChannel(channel.id)->id == channel.id);
    if (c > 0) Check(record.channels[c - 1].id <= channel.id);
    if (channel.data == nullptr) continue;
    const auto* bytes = static_cast<const uint8_t*>(channel.data);
    for (uint64_t i = 0; i < channel.byteSize(); ++i) sum += bytes[i];
  }
  return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* out = std::fopen(InputPath().c_str(), "wb");
  if (out == nullptr) return 0;
  std::fwrite(data, 1, size, out);
  std::fclose(out);

  DefMeshFile reader;
  if (reader.openFile(InputPath().c_str()) == 1) {
    const int frames = reader.frameCount();
    for (int f = 0; f < frames; ++f) {
      for (float part : {0.f, 0.5f}) {
        Check(reader.selectFrame(static_cast<float>(f) + part) == frames);
        reader.meshBox();
        for (int v = 0; v < reader.voxelCount(); ++v) {
          reader.voxelBox(v);
          reader.voxelFlags(v);
          uint64_t added = 0, again = 0, freed = 0, freedLast = 0;
          VUtils::VoxelRecord* record = reader.acquireVoxel(v, &added);
          Check(record != nullptr && reader.acquireVoxel(v, &again) == record && again == 0);
          TouchChannels(*record);
          reader.relinquishVoxel(record, &freed);
          reader.relinquishVoxel(record, &freedLast);
          Check(freed == 0 && freedLast == added);
        }
      }
    }
  }
  reader.closeFile();
  return 0;
}
