/*
 * Writes nested chunks to memory and reads them back, then feeds the reader broken headers. Each
 * opened chunk must be closed before its next sibling can be opened.
 */
#include <gtest/gtest.h>

#include "host/save_load.h"

namespace {

TEST(SaveLoadTest, NestedChunksRoundTripAndUnreadContentIsSkipped) {
  ISave save;
  save.BeginChunk(0x10);
  save.BeginChunk(0x11);
  const int32_t value = 42;
  ULONG n = 0;
  save.Write(&value, sizeof(value), &n);
  save.EndChunk();
  save.BeginChunk(0x12);
  save.WriteCString("name");
  save.EndChunk();
  save.EndChunk();
  save.BeginChunk(0x20);
  save.EndChunk();

  ILoad load(save.Bytes());
  ASSERT_EQ(load.OpenChunk(), IO_OK);
  EXPECT_EQ(load.CurChunkID(), 0x10);
  ASSERT_EQ(load.OpenChunk(), IO_OK);
  EXPECT_EQ(load.CurChunkID(), 0x11);
  EXPECT_EQ(load.CloseChunk(), IO_OK);  // skipped without reading
  ASSERT_EQ(load.OpenChunk(), IO_OK);
  std::string text;
  EXPECT_EQ(load.ReadCStringChunk(text), IO_OK);
  EXPECT_EQ(text, "name");
  load.CloseChunk();
  // The parent has no more children, but it is still open and needs its own CloseChunk before 0x20
  // can be reached.
  EXPECT_EQ(load.OpenChunk(), IO_END);
  load.CloseChunk();
  ASSERT_EQ(load.OpenChunk(), IO_OK);
  EXPECT_EQ(load.CurChunkID(), 0x20);
  int32_t past = 0;
  EXPECT_EQ(load.Read(&past, sizeof(past), &n), IO_ERROR);  // nothing inside
  load.CloseChunk();
  EXPECT_EQ(load.OpenChunk(), IO_END);
}

TEST(SaveLoadTest, DamagedHeadersAreErrors) {
  // The header is a two-byte id and a four-byte length, low byte first, so 0x40 claims 64 bytes
  // where 8 exist.
  const uint8_t truncated[] = {0x10, 0x00, 0x40, 0x00, 0x00, 0x00, 1, 2};  // claims 64 bytes
  ILoad load(truncated, sizeof(truncated));
  EXPECT_EQ(load.OpenChunk(), IO_ERROR);
  // The length includes the six-byte header, so 2 is impossible.
  const uint8_t tooShort[] = {0x10, 0x00, 0x02, 0x00, 0x00, 0x00};
  ILoad load2(tooShort, sizeof(tooShort));
  EXPECT_EQ(load2.OpenChunk(), IO_ERROR);
}

}  // namespace
