#include "app/proxy_convert.h"

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

#include "app/proxy_inspect.h"
#include "meshfile/def_mesh_file.h"
#include "meshfile/p_file_stream.h"

namespace {

ObjMesh LoadFrame(const std::string& path) {
  ObjMesh mesh = LoadObjFile(path);
  // A frame table of no voxels would read as the end of the tables.
  if (mesh.triangles.empty()) throw InputError{path + ": has no faces"};
  return mesh;
}

// Removes the temporary file unless it was renamed into place.
struct TemporaryFile {
  std::string path;
  bool kept = false;
  ~TemporaryFile() {
    if (!kept) {
      std::error_code ignored;
      std::filesystem::remove(path, ignored);
    }
  }
};

// The file as written must open with every frame and voxel, and every channel
// must read back: the writer does not look at the results of its writes, so this
// is where a short write shows. Unpacking costs a fraction of the packing.
void CheckWritten(const std::string& path, const std::vector<size_t>& voxelsPerFrame, const std::string& output) {
  const InputError incomplete{output + ": could not be written completely"};
  DefMeshFile check;
  if (check.openFile(path.c_str()) != 1 || check.frameCount() != static_cast<int>(voxelsPerFrame.size())) {
    throw incomplete;
  }
  for (size_t f = 0; f < voxelsPerFrame.size(); ++f) {
    check.selectFrame(static_cast<float>(f));
    if (check.voxelCount() != static_cast<int>(voxelsPerFrame[f])) throw incomplete;
    for (int v = 0; v < check.voxelCount(); ++v) {
      VUtils::VoxelRecord* record = check.acquireVoxel(v, nullptr);
      bool whole = record != nullptr && record->channelCount > 0;
      for (int32_t c = 0; whole && c < record->channelCount; ++c) whole = record->channels[c].data != nullptr;
      if (record != nullptr) check.relinquishVoxel(record, nullptr);
      if (!whole) throw incomplete;
    }
  }
  check.closeFile();
}

}  // namespace

ConvertSummary ConvertObjToProxy(const std::vector<std::string>& inputs, const std::string& output, int voxelFaces) {
  if (inputs.empty()) throw InputError{"no input OBJ file given"};
  TemporaryFile temporary{output + ".partial-" + std::to_string(getpid())};
  CheckProxyPathLength(temporary.path, output);

  PFileStream stream;
  if (stream.create(temporary.path.c_str(), 0) != 0) {
    throw InputError{output + ": cannot be created"};
  }
  DefMeshFile writer;  // its writing operations need no open file of its own
  VUtils::WriteContext* context = writer.beginWriting(&stream, 0);
  if (context == nullptr) throw InputError{output + ": cannot be written"};
  // The context is freed only by finishing; an input refused half-way still
  // finishes, into the temporary file that is then removed.
  struct Finisher {
    DefMeshFile& writer;
    VUtils::WriteContext*& context;
    ~Finisher() {
      if (context != nullptr) writer.finishWriting(context);
    }
  } finisher{writer, context};

  ConvertSummary summary;
  std::vector<size_t> voxelsPerFrame;
  std::unique_ptr<ObjMesh> current = std::make_unique<ObjMesh>(LoadFrame(inputs[0]));
  std::vector<VUtils::VoxelChannel> channels;
  for (size_t f = 0; f < inputs.size(); ++f) {
    std::unique_ptr<ObjMesh> next;
    if (f + 1 < inputs.size()) next = std::make_unique<ObjMesh>(LoadFrame(inputs[f + 1]));
    const ObjMesh* moveTo = next && SameTopology(*current, *next) ? next.get() : nullptr;
    if (f > 0) writer.startFrame(context);
    const std::vector<Point3> smoothNormals = SmoothNormals(*current);
    const std::vector<std::vector<int>> voxels = SplitIntoVoxels(*current, voxelFaces);
    for (const std::vector<int>& faces : voxels) {
      ProxyVoxel voxel = BuildProxyVoxel(*current, faces, smoothNormals, moveTo);
      VUtils::VoxelRecord record = RecordOver(voxel, channels);
      writer.appendVoxel(&record, &voxel.box, VUtils::kVoxelGeometry, context);
    }
    voxelsPerFrame.push_back(voxels.size());
    summary.voxelCount += voxels.size();
    summary.faceCount += current->triangles.size();
    summary.framesWithVelocities += moveTo != nullptr ? 1 : 0;
    current = std::move(next);
  }
  writer.finishWriting(std::exchange(context, nullptr));
  summary.frameCount = static_cast<int>(inputs.size());
  const bool flushed = stream.flush() != 0;
  if (stream.close() != 0 || !flushed) throw InputError{output + ": could not be written completely"};

  CheckWritten(temporary.path, voxelsPerFrame, output);
  std::error_code error;
  std::filesystem::rename(temporary.path, output, error);
  if (error) throw InputError{output + ": cannot be put in place (" + error.message() + ")"};
  temporary.kept = true;
  return summary;
}
