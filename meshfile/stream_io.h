// Whole transfers on a PStream: the format's reads and writes either move every
// byte asked for or count as failed.
#pragma once

#include <cstdint>

#include "meshfile/p_stream.h"

[[nodiscard]] inline bool ReadExactly(PStream& stream, void* buffer, uint32_t length) {
  uint32_t count = 0;
  return stream.read(buffer, length, &count) == 0 && count == length;
}

inline bool WriteAll(PStream& stream, const void* bytes, uint32_t length) {
  uint32_t count = 0;
  return stream.write(bytes, length, &count) == 0 && count == length;
}
