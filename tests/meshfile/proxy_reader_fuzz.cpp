// libFuzzer target for the proxy reader: opens the input as a file, selects every
// frame (whole and halfway, so velocities apply), acquires every voxel twice,
// reads every byte of every channel it was given, looks every channel up, and
// gives the voxels back, checking that the byte counts balance. Then it saves the
// first frame and checks that the saved file opens with that frame's voxels, and
// appends a voxel to the input as the writer's append mode would.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "meshfile/def_mesh_file.h"
#include "meshfile/p_file_stream.h"
#include "meshfile/proxy_writer.h"
#include "renderer/voxel_hold.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// In the temporary folder (TMPDIR), one pair of files per process.
std::string TempPath(const char* stem) {
  return (std::filesystem::temp_directory_path() / (stem + std::to_string(getpid()) + ".vrmesh")).string();
}

const std::string& InputPath() {
  static const std::string path = TempPath("proxy_fuzz.");
  return path;
}

const std::string& SavedPath() {
  static const std::string path = TempPath("proxy_fuzz_saved.");
  return path;
}

// Saving any frame that opened gives a file that opens with just that frame.
void CheckSaveOfFirstFrame(DefMeshFile& reader) {
  reader.selectFrame(0);
  const int voxels = reader.voxelCount();
  if (reader.saveToFile(SavedPath().c_str()) != 1) return;  // the disk, not the input
  DefMeshFile saved;
  Check(saved.openFile(SavedPath().c_str()) == 1);
  Check(saved.frameCount() == (voxels > 0 ? 1 : 0));
  Check(saved.voxelCount() == voxels);
  for (int v = 0; v < voxels; ++v) {
    Check(saved.voxelFlags(v) == reader.voxelFlags(v));
    const VUtils::VoxelHold record(&saved, v);
    Check(record.get() != nullptr);
    for (int32_t c = 0; c < record->channelCount; ++c) Check(record->channels[c].data != nullptr);
  }
}

// Appending reads the same tables; the outcome depends on what they point at,
// so only memory safety is asked of it here.
void AppendOneVoxel() {
  PFileStream stream;
  if (stream.create(InputPath().c_str(), 1) != 0) return;
  DefMeshFile writer;
  ProxyWriteSession session(writer, stream, 1);
  float corner[3] = {1, 2, 3};
  VUtils::VoxelChannel channel;
  channel.elementSize = 12;
  channel.elementCount = 1;
  channel.data = corner;
  VUtils::VoxelRecord record;
  record.channelCount = 1;
  record.channels = &channel;
  session.appendVoxel(record, VUtils::Box(), VUtils::kVoxelGeometry);
  (void)session.finish();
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
    CheckSaveOfFirstFrame(reader);
  }
  reader.closeFile();
  AppendOneVoxel();
  return 0;
}
