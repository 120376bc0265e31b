// PStream: the byte stream under proxy file reading and writing; PFileStream puts
// it on a Windows file handle. No buffering of its own: every read, write and seek
// goes straight to the system. Results are 0 on success or the system's error code
// (flush alone answers non-zero for success); byte counts come back through
// out-parameters; positions are 64-bit.
#pragma once

#include <cstdint>

#include "win/windows.h"

class PStream {
 public:
  virtual ~PStream() = default;
  virtual int open() = 0;
  virtual int close() = 0;
  virtual int flush() = 0;
  virtual int write(const void* buffer, uint32_t length, uint32_t* count) = 0;
  virtual int writeString(const char* text) = 0;
  // A counted block: a uint16 length, then that many bytes.
  virtual int writeCounted(const void* buffer, uint16_t length, uint32_t* count) = 0;
  [[nodiscard]] virtual int read(void* buffer, uint32_t length, uint32_t* count) = 0;
  [[nodiscard]] virtual int readCounted(void* buffer, uint16_t* length, uint32_t* count) = 0;
  [[nodiscard]] virtual int readCountedString(char* buffer, uint16_t* capacity, uint32_t* count) = 0;
  virtual int seekFromStart(int64_t distance) = 0;
  virtual int seekFromCurrent(int64_t distance) = 0;
  virtual int seekFromEnd(int64_t distance) = 0;
  virtual int64_t size() = 0;
  // A plain stream cannot be cut: this does nothing and answers -1.
  virtual int truncate() { return -1; }
  virtual int64_t tell() = 0;
};
