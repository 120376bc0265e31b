/*
 * Writes and reads nested chunks, each a 6-byte header (2-byte id, 4-byte length, low byte first)
 * and its content. The length counts the header and any chunks inside. ISave keeps a stack of
 * start offsets and ILoad one of end offsets, so opens and closes must pair up.
 */
#include "host/save_load.h"

#include <cstring>

void ISave::BeginChunk(USHORT id) {
  open_.push_back(bytes_.size());
  const uint8_t header[6] = {static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8), 0, 0, 0, 0};
  bytes_.insert(bytes_.end(), header, header + 6);
}

void ISave::EndChunk() {
  if (open_.empty()) return;
  const size_t start = open_.back();
  open_.pop_back();
  const auto length = static_cast<uint32_t>(bytes_.size() - start);
  // Fills in the length that BeginChunk left as zeros: 10 bytes of content give 16, stored as 16,
  // 0, 0, 0.
  for (int i = 0; i < 4; ++i) bytes_[start + 2 + i] = static_cast<uint8_t>(length >> (8 * i));
}

IOResult ISave::Write(const void* buf, ULONG bytes, ULONG* written) {
  const auto* p = static_cast<const uint8_t*>(buf);
  bytes_.insert(bytes_.end(), p, p + bytes);
  if (written) *written = bytes;
  return IO_OK;
}

IOResult ISave::WriteCString(const char* text) {
  ULONG written = 0;
  return Write(text, static_cast<ULONG>(std::strlen(text) + 1), &written);
}

IOResult ILoad::OpenChunk() {
  const size_t end = ends_.back();
  if (pos_ >= end) return IO_END;
  if (end - pos_ < 6) return IO_ERROR;
  const uint8_t* h = data_ + pos_;
  const uint32_t length = h[2] | (h[3] << 8) | (h[4] << 16) | (static_cast<uint32_t>(h[5]) << 24);
  // A chunk must at least hold its header and must end within its parent.
  if (length < 6 || length > end - pos_) return IO_ERROR;
  id_ = static_cast<USHORT>(h[0] | (h[1] << 8));
  ends_.push_back(pos_ + length);
  pos_ += 6;
  return IO_OK;
}

ULONG ILoad::CurChunkLength() const { return static_cast<ULONG>(ends_.back() - pos_); }

IOResult ILoad::CloseChunk() {
  // The outermost end stays on the stack, since the other methods read ends_.back().
  if (ends_.size() < 2) return IO_ERROR;
  // Jumps over whatever was not read, so a caller can skip chunks it does not know.
  pos_ = ends_.back();
  ends_.pop_back();
  return IO_OK;
}

IOResult ILoad::Read(void* buf, ULONG bytes, ULONG* read) {
  const size_t available = ends_.back() - pos_;
  // A short read still copies what is left in the chunk, then returns IO_ERROR.
  const size_t n = bytes < available ? bytes : available;
  std::memcpy(buf, data_ + pos_, n);
  pos_ += n;
  if (read) *read = static_cast<ULONG>(n);
  return n == bytes ? IO_OK : IO_ERROR;
}

IOResult ILoad::ReadCStringChunk(std::string& text) {
  const size_t available = ends_.back() - pos_;
  const auto* p = reinterpret_cast<const char*>(data_ + pos_);
  // Bounded by the chunk, so text without a terminator ends where the chunk does.
  const size_t n = strnlen(p, available);
  text.assign(p, n);
  pos_ = ends_.back();
  return IO_OK;
}
