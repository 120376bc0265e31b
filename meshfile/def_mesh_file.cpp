// Placeholder until the reader lands: refuses every file.
#include "meshfile/def_mesh_file.h"

struct DefMeshFile::State {};
DefMeshFile::DefMeshFile() : state_(new State) {}
DefMeshFile::~DefMeshFile() { delete state_; }
int DefMeshFile::frameCount() { return 0; }
int DefMeshFile::selectFrame(float) { return 0; }
int DefMeshFile::voxelCount() { return 0; }
VUtils::Box DefMeshFile::voxelBox(int) { return {}; }
uint32_t DefMeshFile::voxelFlags(int) { return 0; }
VUtils::VoxelRecord* DefMeshFile::acquireVoxel(int, uint64_t*) { return nullptr; }
void DefMeshFile::relinquishVoxel(VUtils::VoxelRecord*, uint64_t*) {}
int DefMeshFile::saveToStream(PStream*) { return 0; }
int DefMeshFile::saveToFile(const char*) { return 0; }
VUtils::Box DefMeshFile::meshBox() { return {}; }
VUtils::WriteContext* DefMeshFile::beginWriting(PStream*, int) { return nullptr; }
int DefMeshFile::appendVoxel(VUtils::VoxelRecord*, VUtils::Box*, uint32_t, VUtils::WriteContext*) { return 0; }
int DefMeshFile::startFrame(VUtils::WriteContext*) { return 0; }
int DefMeshFile::finishWriting(VUtils::WriteContext*) { return 0; }
int DefMeshFile::openFile(const char*) { return 0; }
int DefMeshFile::closeFile() { return 0; }
int DefMeshFile::currentFrame() const { return 0; }
float DefMeshFile::frameFraction() const { return 0; }
