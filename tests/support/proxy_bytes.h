// ProxyBytes: a proxy file assembled byte by byte, for files the writer would
// never make (other header forms, cut-short tables, crafted channel headers).
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "meshfile/proxy_format.h"

struct ProxyBytes {
  std::vector<uint8_t> bytes;

  size_t size() const { return bytes.size(); }
  ProxyBytes& raw(const void* data, size_t length) {
    const size_t at = bytes.size();
    bytes.resize(at + length);
    if (length > 0) std::memcpy(bytes.data() + at, data, length);
    return *this;
  }
  ProxyBytes& text(const char* s, size_t length) { return raw(s, length); }
  ProxyBytes& u16(uint16_t v) {
    uint8_t b[2];
    proxy_format::PutU16(b, v);
    return raw(b, 2);
  }
  ProxyBytes& u32(uint32_t v) {
    uint8_t b[4];
    proxy_format::PutU32(b, v);
    return raw(b, 4);
  }
  ProxyBytes& u64(uint64_t v) {
    uint8_t b[8];
    proxy_format::PutU64(b, v);
    return raw(b, 8);
  }
  ProxyBytes& f32(float v) {
    uint8_t b[4];
    proxy_format::PutF32(b, v);
    return raw(b, 4);
  }
  void patchU64(size_t at, uint64_t v) { proxy_format::PutU64(bytes.data() + at, v); }
  void patchU32(size_t at, uint32_t v) { proxy_format::PutU32(bytes.data() + at, v); }

  // Form A header with the given version; answers the offset field's position.
  size_t headerA(uint32_t version = proxy_format::kVersion) {
    text(proxy_format::kMagicA, 7).u32(version);
    u64(0);
    return size() - 8;
  }
  size_t headerB() {
    text(proxy_format::kMagicB, 4).u64(0);
    return size() - 8;
  }
  // Points the header's offset field at the end, where the tables follow.
  ProxyBytes& tablesFollow(size_t field) {
    patchU64(field, size());
    return *this;
  }
  // One table entry: offset, box (min, max), flags.
  ProxyBytes& entry(uint64_t offset, std::initializer_list<float> box, uint32_t flags) {
    u64(offset);
    for (float v : box) f32(v);
    return u32(flags);
  }
  // A channel header.
  ProxyBytes& channel(uint32_t elementSize, uint32_t elementCount, uint16_t id, uint16_t link, uint32_t flags) {
    return u32(elementSize).u32(elementCount).u16(id).u16(link).u32(flags);
  }
};
