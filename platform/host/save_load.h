// Scene save and load streams. A scene is a tree of chunks: each chunk is a uint16
// id, a uint32 length that covers the chunk's header and content, then the content
// (bytes, or further chunks). Little-endian throughout.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/max_types.h"

enum IOResult { IO_OK = 0, IO_END = 1, IO_ERROR = 2 };

class ISave {
 public:
  void BeginChunk(USHORT id);
  void EndChunk();
  IOResult Write(const void* buf, ULONG bytes, ULONG* written);
  IOResult WriteCString(const char* text);  // with its terminating zero
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  std::vector<size_t> open_;  // start of every open chunk
};

class ILoad {
 public:
  ILoad(const uint8_t* data, size_t size) : data_(data) { ends_.push_back(size); }
  explicit ILoad(const std::vector<uint8_t>& bytes) : ILoad(bytes.data(), bytes.size()) {}

  // Opens the next chunk inside the current one: IO_END when there is none,
  // IO_ERROR when its header is damaged.
  [[nodiscard]] IOResult OpenChunk();
  USHORT CurChunkID() const { return id_; }
  // Content bytes of the open chunk.
  ULONG CurChunkLength() const;
  // Skips what is left of the open chunk.
  IOResult CloseChunk();
  // Reads within the open chunk; reading past its end is IO_ERROR.
  [[nodiscard]] IOResult Read(void* buf, ULONG bytes, ULONG* read);
  // Reads the rest of the open chunk as a zero-terminated string.
  [[nodiscard]] IOResult ReadCStringChunk(std::string& text);

 private:
  const uint8_t* data_;
  size_t pos_ = 0;
  std::vector<size_t> ends_;  // end of every open chunk; the first entry is the stream's end
  USHORT id_ = 0;
};
