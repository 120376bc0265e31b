/*
 * Writes a proxy file under a temporary name and puts it in place only after reading it back. A
 * ProxyWriteSession passes voxels and frames on to the mesh file's WriteContext and notes the
 * channel count of each voxel. Once finish() has written the frame tables, those counts are what
 * the reopened file is compared with. The stream must outlive the session and be closed before the
 * check.
 */
#include "meshfile/proxy_writer.h"

#include "meshfile/def_mesh_file.h"
#include "meshfile/p_file_stream.h"
#include "renderer/voxel_hold.h"
#include "win/atomic_file.h"

// One empty frame stands ready, like the first table beginWriting makes for a new file, so the
// first voxel needs no startFrame().
ProxyWriteSession::ProxyWriteSession(VUtils::MeshFile& meshFile, PStream& stream, int append)
    : writer(meshFile), context(meshFile.beginWriting(&stream, append)), channelsPerVoxel(1) {}

ProxyWriteSession::~ProxyWriteSession() {
  // finishWriting deletes the context, so it may run only once: here when finish() was not called,
  // and its result is then lost.
  if (context != nullptr) writer.finishWriting(context);
}

bool ProxyWriteSession::appendVoxel(VUtils::VoxelRecord& record, const VUtils::Box& box, uint32_t flags) {
  if (!ok()) return false;
  channelsPerVoxel.back().push_back(record.channelCount);
  // The writer takes a pointer to a non-const box, so it gets a copy.
  VUtils::Box stored = box;
  failed = writer.appendVoxel(&record, &stored, flags, context) != 1;
  return ok();
}

bool ProxyWriteSession::startFrame() {
  if (!ok()) return false;
  channelsPerVoxel.emplace_back();
  failed = writer.startFrame(context) != 1;
  return ok();
}

bool ProxyWriteSession::finish() {
  if (context == nullptr) return false;
  const bool written = writer.finishWriting(context) == 1;
  context = nullptr;
  failed = failed || !written;
  // finishWriting stores no table for a frame without voxels, so its counts go too: frames of 2, 0
  // and 1 voxels are compared as two frames, of 2 and 1.
  std::erase_if(channelsPerVoxel, [](const std::vector<int32_t>& frame) { return frame.empty(); });
  return !failed;
}

namespace {

// The file as written must open with every frame and voxel, and every channel must
// read back: a short write shows here even where no single write reported it.
// Unpacking costs a fraction of the packing.
bool ReadsBackWhole(const std::string& path, const std::vector<std::vector<int32_t>>& channelCounts) {
  DefMeshFile check;
  if (check.openFile(path.c_str()) != 1 || check.frameCount() != static_cast<int>(channelCounts.size())) {
    return false;
  }
  for (size_t f = 0; f < channelCounts.size(); ++f) {
    check.selectFrame(static_cast<float>(f));
    if (check.voxelCount() != static_cast<int>(channelCounts[f].size())) return false;
    for (int v = 0; v < check.voxelCount(); ++v) {
      const VUtils::VoxelHold record(&check, v);
      bool whole = record && record->channelCount == channelCounts[f][v];
      for (int32_t c = 0; whole && c < record->channelCount; ++c) whole = record->channels[c].data != nullptr;
      if (!whole) return false;
    }
  }
  return check.closeFile() == 0;
}

}  // namespace

ProxyWriteResult WriteProxyFile(const std::string& path, const std::function<void(ProxyWriteSession&)>& writeVoxels) {
  AtomicFile output(path, PFileStream::kMaxNameLength);
  ProxyWriteResult result;
  PFileStream stream;
  if (output.temporaryPath().empty() || stream.create(output.temporaryPath().c_str(), 0) != 0) {
    result.failure = ProxyWriteFailure::kCannotCreate;
    return result;
  }
  DefMeshFile writer;  // its writing operations need no open file of its own
  std::vector<std::vector<int32_t>> channelCounts;
  bool written = false;
  {
    // The inner block ends the session before the stream closes, also when writeVoxels throws. The
    // counts are taken after finish() has dropped the empty frames.
    ProxyWriteSession session(writer, stream);
    writeVoxels(session);
    written = session.finish();
    channelCounts = session.channelCounts();
  }
  const bool flushed = stream.flush() != 0;
  const bool closed = stream.close() == 0;
  if (!written || !flushed || !closed || !ReadsBackWhole(output.temporaryPath(), channelCounts)) {
    result.failure = ProxyWriteFailure::kIncomplete;
  } else if (!output.commit()) {
    result.failure = ProxyWriteFailure::kCannotPutInPlace;
    result.error = output.error();
  }
  return result;
}
