#include "app/proxy_convert.h"

#include <memory>
#include <utility>

#include "app/input_file.h"
#include "app/output_file.h"
#include "app/proxy_inspect.h"
#include "meshfile/proxy_writer.h"

namespace {

ObjMesh LoadFrame(const std::string& path) {
  // A folder, device or pipe would read as empty, never end or block.
  const std::string problem = TextFileProblem(path, kMaxObjFileBytes);
  if (!problem.empty()) throw InputError{path + ": " + problem};
  ObjMesh mesh = LoadObjFile(path);
  // A frame table of no voxels would read as the end of the tables.
  if (mesh.triangles.empty()) throw InputError{path + ": has no faces"};
  return mesh;
}

}  // namespace

ConvertSummary ConvertObjToProxy(const std::vector<std::string>& inputs, const std::string& output, int voxelFaces,
                                 const std::function<void(const ConvertProgress&)>& progress) {
  if (inputs.empty()) throw InputError{"no input OBJ file given"};
  // Before any work: the output is none of the inputs, is a proxy file by name and
  // can be made where it goes.
  InputFiles objFiles;
  for (const std::string& input : inputs) objFiles.add(input);
  RefuseOverwritingAnInput(output, objFiles);
  OutputFormatOf(output, {OutputFormat::kProxy});
  CheckProxyPathLength(output, output);
  RefuseUnwritableOutput(output);

  ConvertSummary summary;
  // An input refused half-way leaves the session through its exception: the
  // temporary file is then removed and the output keeps what it held.
  const ProxyWriteResult written = WriteProxyFile(output, [&](ProxyWriteSession& session) {
    std::unique_ptr<ObjMesh> current = std::make_unique<ObjMesh>(LoadFrame(inputs[0]));
    summary.materialNames = current->materialNames;
    summary.materialLibraries = current->materialLibraries;
    std::vector<VUtils::VoxelChannel> channels;
    for (size_t f = 0; f < inputs.size(); ++f) {
      std::unique_ptr<ObjMesh> next;
      if (f + 1 < inputs.size()) next = std::make_unique<ObjMesh>(LoadFrame(inputs[f + 1]));
      const ObjMesh* moveTo = next && SameTopology(*current, *next) ? next.get() : nullptr;
      if (f > 0) session.startFrame();
      const std::vector<Point3> smoothNormals = SmoothNormals(*current);
      const std::vector<std::vector<int>> voxels = SplitIntoVoxels(*current, voxelFaces);
      for (size_t v = 0; v < voxels.size(); ++v) {
        ProxyVoxel voxel = BuildProxyVoxel(*current, voxels[v], smoothNormals, moveTo);
        VUtils::VoxelRecord record = RecordOver(voxel, channels);
        session.appendVoxel(record, voxel.box, VUtils::kVoxelGeometry);
        if (progress) progress({static_cast<int>(f), static_cast<int>(inputs.size()), v + 1, voxels.size()});
      }
      summary.voxelCount += voxels.size();
      summary.faceCount += current->triangles.size();
      summary.framesWithVelocities += moveTo != nullptr ? 1 : 0;
      current = std::move(next);
    }
  });
  switch (written.failure) {
    case ProxyWriteFailure::kNone: break;
    case ProxyWriteFailure::kCannotCreate: throw InputError{output + ": cannot be created"};
    case ProxyWriteFailure::kIncomplete: throw InputError{output + ": could not be written completely"};
    case ProxyWriteFailure::kCannotPutInPlace:
      throw InputError{output + ": cannot be put in place (" + written.error.message() + ")"};
  }
  summary.frameCount = static_cast<int>(inputs.size());
  return summary;
}
