// Writing whole proxy files. ProxyWriteSession pairs a writer's beginWriting with
// its finishWriting: it begins in the constructor and finishes in finish() or, for
// a write given up half-way, in the destructor (the context is freed only by
// finishing). WriteProxyFile is the one way the program, the tests and the
// benchmarks write a proxy file: through a session, to an AtomicFile, read back
// before it is put in place.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "renderer/mesh_interface.h"

class ProxyWriteSession {
 public:
  // append 0 starts a new file on the stream; otherwise the stream's file is
  // extended as beginWriting describes. ok() says whether it began.
  ProxyWriteSession(VUtils::MeshFile& writer, PStream& stream, int append = 0);
  ~ProxyWriteSession();
  ProxyWriteSession(const ProxyWriteSession&) = delete;
  ProxyWriteSession& operator=(const ProxyWriteSession&) = delete;

  // The writer may set flag bits in the record's channels. False once any call of
  // the session has failed; later calls are then not made.
  bool appendVoxel(VUtils::VoxelRecord& record, const VUtils::Box& box, uint32_t flags);
  bool startFrame();
  // Writes the tables. True when the session began and every write succeeded.
  [[nodiscard]] bool finish();

  bool ok() const { return context != nullptr && !failed; }
  // Channels of every voxel appended, frame by frame (frames without voxels are
  // not stored, so a reader of the file does not see them).
  const std::vector<std::vector<int32_t>>& channelCounts() const { return channelsPerVoxel; }

 private:
  VUtils::MeshFile& writer;
  VUtils::WriteContext* context = nullptr;
  bool failed = false;
  std::vector<std::vector<int32_t>> channelsPerVoxel;
};

enum class ProxyWriteFailure {
  kNone,
  kCannotCreate,     // the temporary file could not be made
  kIncomplete,       // a write failed, or the file did not read back whole
  kCannotPutInPlace  // the rename over the final name failed (error says why)
};

struct ProxyWriteResult {
  ProxyWriteFailure failure = ProxyWriteFailure::kNone;
  std::error_code error;
  bool ok() const { return failure == ProxyWriteFailure::kNone; }
};

// Writes a new proxy file at path: writeVoxels appends the voxels and frames
// through the session. The file is then closed and read back (every stored frame,
// voxel and channel must load with data) and only then renamed over path. Whatever
// fails, and whatever writeVoxels throws (passed on), path keeps what it held and
// no temporary is left.
[[nodiscard]] ProxyWriteResult WriteProxyFile(const std::string& path,
                                              const std::function<void(ProxyWriteSession&)>& writeVoxels);
