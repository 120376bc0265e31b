// DefMeshFile's writing operations: a whole file from the current frame, or a file
// assembled voxel by voxel and frame by frame through a WriteContext, new or
// appended to an existing file. A failed write makes the operation answer 0.
#include <string>

#include "meshfile/def_mesh_file.h"
#include "meshfile/proxy_format.h"
#include "meshfile/stream_io.h"
#include "meshfile/voxel_codec.h"
#include "renderer/voxel_hold.h"
#include "resources/entry_guard.h"
#include "win/atomic_file.h"

using namespace proxy_format;

namespace VUtils {

struct WriteContext {
  std::vector<std::vector<TableEntry>> tables;
  PStream* stream = nullptr;
  uint64_t tableOffsetField = 0;
  bool failed = false;
};

}  // namespace VUtils

namespace {

// Magic, version and a zero table offset; answers the position of the offset field.
int64_t WriteHeader(PStream& stream, bool& r_failed) {
  uint8_t header[kHeaderSizeA] = {};
  std::memcpy(header, kMagicA, sizeof kMagicA);
  PutU32(header + sizeof kMagicA, kVersion);
  const int64_t start = stream.tell();
  if (start < 0 || !WriteAll(stream, header, sizeof header)) r_failed = true;
  return (start < 0 ? 0 : start) + kTableOffsetFieldA;
}

bool WriteU64At(PStream& stream, uint64_t position, uint64_t value) {
  uint8_t bytes[8];
  PutU64(bytes, value);
  return stream.seekFromStart(static_cast<int64_t>(position)) == 0 && WriteAll(stream, bytes, 8);
}

// One frame table: its count and its entries, in one write.
bool WriteTable(PStream& stream, const std::vector<TableEntry>& entries) {
  std::vector<uint8_t> bytes(4 + entries.size() * kEntrySize);
  uint8_t* at = PutU32(bytes.data(), static_cast<uint32_t>(entries.size()));
  for (const TableEntry& entry : entries) {
    at = PutU64(at, entry.offset);
    for (int k = 0; k < 3; ++k) at = PutF32(at, entry.box.pmin[k]);
    for (int k = 0; k < 3; ++k) at = PutF32(at, entry.box.pmax[k]);
    at = PutU32(at, entry.flags);
  }
  return WriteAll(stream, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

}  // namespace

int DefMeshFile::saveToStream(PStream* out) {
  if (out == nullptr) return 0;
  // No memory for the tables: a save that failed.
  return Guarded(0, [&] { return writeCurrentFrame(*out) ? 1 : 0; });
}

bool DefMeshFile::writeCurrentFrame(PStream& out) {
  bool failed = false;
  const int64_t field = WriteHeader(out, failed);
  std::vector<TableEntry> entries(voxelCount());
  for (int i = 0; i < voxelCount(); ++i) {
    entries[i].offset = static_cast<uint64_t>(out.tell());
    entries[i].box = voxelBox(i);
    entries[i].flags = voxelFlags(i);
    // A voxel that fails fails the save; the frame's other voxels are still written.
    const VUtils::VoxelHold record(this, i);
    if (!Guarded(false, [&] { return record && WriteVoxelBlock(out, *record); })) failed = true;
  }
  const int64_t tableOffset = out.tell();
  if (tableOffset < 0 || !WriteTable(out, entries)) failed = true;
  if (!WriteU64At(out, static_cast<uint64_t>(field), static_cast<uint64_t>(tableOffset))) failed = true;
  return !failed;
}

// The file is written under a temporary name and renamed into place, so a failed
// save never leaves a damaged file where a good one stood.
int DefMeshFile::saveToFile(const char* name) {
  if (name == nullptr) return 0;
  return Guarded(0, [&] { return saveThroughTemporary(name) ? 1 : 0; });
}

bool DefMeshFile::saveThroughTemporary(const char* name) {
  // The stream keeps the first kMaxNameLength characters of a name; both names are
  // kept within that, so the rename moves the very file that was written.
  constexpr size_t kMax = PFileStream::kMaxNameLength;
  AtomicFile file(std::string(name).substr(0, kMax), kMax);
  PFileStream out;
  if (file.temporaryPath().empty() || out.create(file.temporaryPath().c_str(), 0) != 0) return false;
  const int written = saveToStream(&out);
  const int closed = out.close();
  return written == 1 && closed == 0 && file.commit();
}

VUtils::WriteContext* DefMeshFile::beginWriting(PStream* out, int append) {
  if (out == nullptr) return nullptr;
  return Guarded(nullptr, [&]() -> VUtils::WriteContext* {
    auto context = std::make_unique<VUtils::WriteContext>();
    context->stream = out;
    context->tables.emplace_back();
    if (append == 0) {
      context->tableOffsetField = static_cast<uint64_t>(WriteHeader(*out, context->failed));
      return context.release();
    }
    if (out->seekFromStart(0) != 0) return nullptr;
    const std::optional<ProxyHeader> header = ReadProxyHeader(*out);
    if (!header) return nullptr;
    context->tableOffsetField = header->tableOffsetField;
    FrameTableWalker walker(*out, out->size());
    for (bool first = true;; first = false) {
      if (!first) context->tables.emplace_back();
      const FrameTableWalker::Step step = walker.next(context->tables.back());
      if (step == FrameTableWalker::Step::kCutShort) return nullptr;
      if (step != FrameTableWalker::Step::kTable) break;
    }
    // Voxels appended next overwrite the old tables; finishWriting writes them all anew.
    if (out->seekFromStart(static_cast<int64_t>(header->tableOffset)) != 0) return nullptr;
    return context.release();
  });
}

int DefMeshFile::appendVoxel(VUtils::VoxelRecord* record, VUtils::Box* box, uint32_t flags,
                             VUtils::WriteContext* context) {
  if (context == nullptr || record == nullptr) return 0;
  const bool written = Guarded(false, [&] {
    TableEntry entry;
    if (box != nullptr) entry.box = *box;
    entry.flags = flags;
    const int64_t position = context->stream->tell();
    entry.offset = static_cast<uint64_t>(position);
    if (context->tables.empty()) context->tables.emplace_back();
    context->tables.back().push_back(entry);
    return position >= 0 && WriteVoxelBlock(*context->stream, *record);
  });
  if (!written) context->failed = true;
  return context->failed ? 0 : 1;
}

int DefMeshFile::startFrame(VUtils::WriteContext* context) {
  if (context == nullptr) return 0;
  const bool started = Guarded(false, [&] {
    context->tables.emplace_back();
    return true;
  });
  if (!started) context->failed = true;
  return context->failed ? 0 : 1;
}

int DefMeshFile::finishWriting(VUtils::WriteContext* context) {
  if (context == nullptr) return 0;
  std::unique_ptr<VUtils::WriteContext> owned(context);
  PStream& out = *context->stream;
  bool failed = context->failed;
  const int64_t tableOffset = out.tell();
  out.flush();
  if (tableOffset < 0 || !WriteU64At(out, context->tableOffsetField, static_cast<uint64_t>(tableOffset))) {
    failed = true;
  }
  out.flush();
  if (out.seekFromStart(tableOffset) != 0) failed = true;
  for (const std::vector<TableEntry>& table : context->tables) {
    // A count of 0 ends the list of tables: a frame without voxels cannot be
    // stored, and writing one would hide every frame after it.
    if (table.empty()) continue;
    if (!Guarded(false, [&] { return WriteTable(out, table); })) failed = true;
  }
  const uint8_t terminator[4] = {};
  if (!WriteAll(out, terminator, 4)) failed = true;
  out.flush();
  return failed ? 0 : 1;
}
