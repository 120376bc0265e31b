// Saving and loading the scatter object with a scene: one chunk per parameter, so
// that scenes stay readable when parameters are added. Unknown chunks are skipped.
#include <algorithm>
#include <cstring>
#include <string>

#include "host/interface.h"
#include "resources/entry_guard.h"
#include "scatter/pelagon_params.h"
#include "scatter/scene_chunks.h"

namespace {

void WriteStringChunk(ISave* isave, USHORT id, const char* text) {
  isave->BeginChunk(id);
  isave->WriteCString(text);
  isave->EndChunk();
}

// Gives null when the scene has nothing of that name or when the name belongs to something other
// than a texture map; the class check is what makes the cast valid.
Texmap* FindSceneMap(const std::string& name) {
  MtlBase* mtl = GetCOREInterface()->FindSceneMtl(name);
  return mtl && mtl->SuperClassID() == TEXMAP_CLASS_ID ? static_cast<Texmap*>(mtl) : nullptr;
}

IOResult SaveParameters(const Pelagon& object, ISave* isave) {
  for (const IntParam& p : kIntParams) {
    // The fixed-width copy sets the chunk's size at four bytes, which LoadParameters reads back
    // with the same type.
    const int32_t value = object.*p.member;
    WriteChunk(isave, p.chunk, &value, sizeof(value));
  }
  for (const FloatParam& p : kFloatParams) {
    const float value = object.*p.member;
    WriteChunk(isave, p.chunk, &value, sizeof(value));
  }
  const uint32_t handle = static_cast<uint32_t>(object.surfaceNodeHandle);
  WriteChunk(isave, kChunkSurfaceNode, &handle, sizeof(handle));
  WriteStringChunk(isave, kChunkProxyFile, object.proxyFile);
  // An unset mask writes no chunk, so loading leaves the mask of the receiving object as it was.
  if (object.countMask) WriteStringChunk(isave, kChunkCountMask, object.countMask->GetName().c_str());
  if (object.scaleMask) WriteStringChunk(isave, kChunkScaleMask, object.scaleMask->GetName().c_str());
  return IO_OK;
}

IOResult LoadParameters(Pelagon& object, ILoad* iload) {
  // Instances placed before the load belong to the old parameters, so the placement counts as not
  // done yet.
  object.placed = FALSE;
  IOResult result;
  while ((result = iload->OpenChunk()) == IO_OK) {
    const USHORT id = iload->CurChunkID();
    ULONG read = 0;
    const auto intParam =
        std::find_if(std::begin(kIntParams), std::end(kIntParams), [id](const IntParam& p) { return p.chunk == id; });
    const auto floatParam = std::find_if(std::begin(kFloatParams), std::end(kFloatParams),
                                         [id](const FloatParam& p) { return p.chunk == id; });
    // An id found in neither table goes on to the separate chunks; one matched nowhere reaches
    // CloseChunk with its data unread.
    if (intParam != std::end(kIntParams)) {
      int32_t value = 0;
      if (iload->Read(&value, sizeof(value), &read) != IO_OK) return IO_ERROR;
      object.*intParam->member = value;
    } else if (floatParam != std::end(kFloatParams)) {
      float value = 0;
      if (iload->Read(&value, sizeof(value), &read) != IO_OK) return IO_ERROR;
      object.*floatParam->member = value;
    } else if (id == kChunkSurfaceNode) {
      uint32_t handle = 0;
      if (iload->Read(&handle, sizeof(handle), &read) != IO_OK) return IO_ERROR;
      object.surfaceNodeHandle = handle;
    } else if (id == kChunkProxyFile) {
      std::string text;
      if (iload->ReadCStringChunk(text) != IO_OK) return IO_ERROR;
      // Keeps room for the terminator: with the 1024-byte buffer a stored path of 1500 characters
      // is cut to 1023.
      const size_t n = std::min(text.size(), sizeof(object.proxyFile) - 1);
      std::memcpy(object.proxyFile, text.data(), n);
      object.proxyFile[n] = '\0';
    } else if (id == kChunkCountMask || id == kChunkScaleMask) {
      std::string name;
      if (iload->ReadCStringChunk(name) != IO_OK) return IO_ERROR;
      (id == kChunkCountMask ? object.countMask : object.scaleMask) = FindSceneMap(name);
    }
    iload->CloseChunk();
  }
  // IO_END is how OpenChunk reports that no chunk is left; any other stop is an error.
  return result == IO_END ? IO_OK : IO_ERROR;
}

}  // namespace

// A parameter added to either table is copied without a change here, while one kept outside them
// needs its own line, as in SaveParameters and LoadParameters. The masks are copied as pointers,
// so both objects share the maps.
void CopyParameters(const Pelagon& from, Pelagon& to) {
  for (const IntParam& p : kIntParams) to.*p.member = from.*p.member;
  for (const FloatParam& p : kFloatParams) to.*p.member = from.*p.member;
  std::memcpy(to.proxyFile, from.proxyFile, sizeof(to.proxyFile));
  to.surfaceNodeHandle = from.surfaceNodeHandle;
  to.countMask = from.countMask;
  to.scaleMask = from.scaleMask;
}

IOResult Pelagon::Save(ISave* isave) {
  return Guarded(IO_ERROR, [&] { return SaveParameters(*this, isave); });
}

// A load cut short by an exception leaves the parameters read so far, like a damaged chunk.
IOResult Pelagon::Load(ILoad* iload) {
  return Guarded(IO_ERROR, [&] { return LoadParameters(*this, iload); });
}
