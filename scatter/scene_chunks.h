// Writing one value as one chunk of a saved scene: how the scatter object and the
// scatter texture keep each of their values, so that a later version can add
// values and an earlier one skips what it does not know.
#pragma once

#include "host/save_load.h"

inline void WriteChunk(ISave* isave, USHORT id, const void* data, ULONG size) {
  ULONG written = 0;
  isave->BeginChunk(id);
  isave->Write(data, size, &written);
  isave->EndChunk();
}
