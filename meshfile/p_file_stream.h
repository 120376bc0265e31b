// PFileStream: a PStream on one Windows file handle. It keeps the name and the
// open parameters so that open() can be repeated, counts its successful openings
// against its closings, and adds counted blocks, whole-file queries and create().
// One thread at a time: the stream has one position and no lock.
#pragma once

#include <cstdint>

#include "meshfile/p_stream.h"

class PFileStream : public PStream {
 public:
  // Names longer than this are cut to their first kMaxNameLength characters.
  static constexpr int kMaxNameLength = MAX_PATH - 1;

  // Open modes: 2 opens or creates, 3 always starts an empty file, any other
  // value opens an existing file only.
  static constexpr int kOpenAlways = 2;
  static constexpr int kCreateAlways = 3;

  PFileStream() = default;
  ~PFileStream() override;
  PFileStream(const PFileStream&) = delete;
  PFileStream& operator=(const PFileStream&) = delete;

  int open() override;
  int close() override;
  int flush() override;
  int write(const void* buffer, uint32_t length, uint32_t* count) override;
  int writeString(const char* text) override;
  int writeCounted(const void* buffer, uint16_t length, uint32_t* count) override;
  int read(void* buffer, uint32_t length, uint32_t* count) override;
  // buffer must hold at least 65535 bytes; no terminating zero is added.
  int readCounted(void* buffer, uint16_t* length, uint32_t* count) override;
  // capacity: in, the buffer's size; out, the length of the string read.
  int readCountedString(char* buffer, uint16_t* capacity, uint32_t* count) override;
  int seekFromStart(int64_t distance) override;
  int seekFromCurrent(int64_t distance) override;
  int seekFromEnd(int64_t distance) override;
  int64_t size() override;
  int truncate() override;
  int64_t tell() override;

  // 1 when the position is at or past the end of the file.
  virtual int atEnd();
  virtual int openCount();
  virtual int openWith(const char* name, uint32_t access, uint32_t shareMode, int openMode);
  // The size of the file the name finds, without opening it; -1 when there is none.
  virtual int64_t fileSize(const char* name);
  virtual int setOpenParameters(const char* name, uint32_t access, uint32_t shareMode, int openMode);
  // Opens the name for reading and writing, shared for reading: with append 1 an
  // existing file is kept and the position moved to its end, otherwise the file
  // starts empty. The stored access, share and open mode are left as they are.
  virtual int create(const char* name, int append);

  const char* name() const { return fileName; }

 private:
  // The 2-byte length of a counted block: an error as is, -1 when cut short.
  int readLengthField(uint16_t* r_length, uint32_t* count);
  int openHandle(uint32_t access, uint32_t shareMode, uint32_t disposition);
  int seek(int64_t distance, uint32_t method);
  void storeName(const char* name);

  int32_t openCounter = 0;
  char fileName[MAX_PATH] = {};
  uint32_t access = GENERIC_READ | GENERIC_WRITE;
  uint32_t shareMode = FILE_SHARE_READ;
  int32_t openMode = kOpenAlways;
  HANDLE handle = INVALID_HANDLE_VALUE;
};
