// Saving and loading the texture's colours, amounts and seed with a scene, and
// taking them over in a clone. One chunk per value, so that scenes stay readable
// when values are added; unknown chunks are skipped.
//
//   chunk (kPelagonTexParams)   content
//   colour 0x0101 to 0x0106     red, green, blue: three 32-bit floats
//   amount 0x0201 to 0x0206     one 32-bit float
//   seed   0x0301               one 32-bit signed integer
#include <algorithm>
#include <iterator>

#include "resources/entry_guard.h"
#include "scatter/scene_chunks.h"
#include "texture/pelagon_tex.h"

namespace {

IOResult SaveValues(const PelagonTex& tex, ISave* isave) {
  for (const PelagonTexParam& p : kPelagonTexParams) {
    if (p.color) {
      const Color& c = tex.*p.color;
      const float rgb[3] = {c.r, c.g, c.b};
      WriteChunk(isave, p.chunk, rgb, sizeof(rgb));
    } else if (p.amount) {
      const float value = tex.*p.amount;
      WriteChunk(isave, p.chunk, &value, sizeof(value));
    } else {
      const int32_t value = tex.*p.seed;
      WriteChunk(isave, p.chunk, &value, sizeof(value));
    }
  }
  return IO_OK;
}

// The value of one known chunk; false when its content is cut short.
bool LoadValue(PelagonTex& tex, const PelagonTexParam& p, ILoad* iload) {
  ULONG read = 0;
  if (p.color) {
    float rgb[3];
    if (iload->Read(rgb, sizeof(rgb), &read) != IO_OK) return false;
    tex.*p.color = Color(rgb[0], rgb[1], rgb[2]);
  } else if (p.amount) {
    float value = 0;
    if (iload->Read(&value, sizeof(value), &read) != IO_OK) return false;
    tex.*p.amount = value;
  } else {
    int32_t value = 0;
    if (iload->Read(&value, sizeof(value), &read) != IO_OK) return false;
    tex.*p.seed = value;
  }
  return true;
}

IOResult LoadValues(PelagonTex& tex, ILoad* iload) {
  IOResult result;
  while ((result = iload->OpenChunk()) == IO_OK) {
    const USHORT id = iload->CurChunkID();
    const auto known = std::find_if(std::begin(kPelagonTexParams), std::end(kPelagonTexParams),
                                    [id](const PelagonTexParam& p) { return p.chunk == id; });
    if (known != std::end(kPelagonTexParams) && !LoadValue(tex, *known, iload)) return IO_ERROR;
    iload->CloseChunk();
  }
  return result == IO_END ? IO_OK : IO_ERROR;
}

}  // namespace

void CopyTexValues(const PelagonTex& from, PelagonTex& to) {
  for (const PelagonTexParam& p : kPelagonTexParams) {
    if (p.color) to.*p.color = from.*p.color;
    if (p.amount) to.*p.amount = from.*p.amount;
    if (p.seed) to.*p.seed = from.*p.seed;
  }
}

IOResult PelagonTex::Save(ISave* isave) {
  return Guarded(IO_ERROR, [&] { return SaveValues(*this, isave); });
}

// A damaged chunk ends the load; the values read before it stay.
IOResult PelagonTex::Load(ILoad* iload) {
  return Guarded(IO_ERROR, [&] { return LoadValues(*this, iload); });
}
