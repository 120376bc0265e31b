/*
 * Runs a file stream against real temporary files and checks both its return values and the bytes
 * left on disk. The stream keeps a name, open parameters and at most one handle here, so each test
 * opens, works and closes before it opens again. Most calls give 0 for success and a system error
 * code or -1 for failure, while sizes and positions use -1 for failure.
 */
#include "meshfile/p_file_stream.h"

#include <gtest/gtest.h>

#include <string>

#include "support/proxy_fixture.h"

namespace {

// Taking ints lets numbers and character literals mix in one list. The inner braces pick the
// vector's range constructor, since a pointer cannot become a uint8_t element.
std::vector<uint8_t> Bytes(std::initializer_list<int> values) { return {values.begin(), values.end()}; }

TEST(PFileStream, NameIsCutTo259Characters) {
  PFileStream stream;
  const std::string longName(300, 'n');
  EXPECT_EQ(stream.setOpenParameters(longName.c_str(), GENERIC_READ, FILE_SHARE_READ, 0), 0);
  EXPECT_EQ(std::string(stream.name()), longName.substr(0, 259));
  stream.create(longName.c_str(), 0);  // fails (name too long for the system) but stores the cut name
  EXPECT_EQ(std::string(stream.name()).size(), 259u);
}

TEST(PFileStream, OpenModesAndOpenCount) {
  TempProxyFile file("stream");
  PFileStream stream;
  // Mode 0 opens only what exists; the fixture has supplied a path but no file yet.
  EXPECT_EQ(stream.openWith(file.c_str(), GENERIC_READ, FILE_SHARE_READ, 0), int(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(stream.openCount(), 0);
  EXPECT_EQ(stream.close(), int(ERROR_INVALID_HANDLE));  // no handle was left behind
  EXPECT_EQ(stream.openCount(), 0);

  // The same missing path now opens, so mode 2 creates the file when there is none.
  EXPECT_EQ(stream.openWith(file.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, 2), 0);
  EXPECT_EQ(stream.openCount(), 1);
  uint32_t count = 0;
  EXPECT_EQ(stream.write("abc", 3, &count), 0);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(stream.close(), 0);
  EXPECT_EQ(stream.openCount(), 0);
  EXPECT_EQ(stream.fileSize(file.c_str()), 3);

  // Mode 2 keeps an existing file, mode 3 empties it.
  EXPECT_EQ(stream.openWith(file.c_str(), GENERIC_READ, FILE_SHARE_READ, 2), 0);
  EXPECT_EQ(stream.size(), 3);
  EXPECT_EQ(stream.close(), 0);
  EXPECT_EQ(stream.openWith(file.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, 3), 0);
  EXPECT_EQ(stream.size(), 0);
  EXPECT_EQ(stream.close(), 0);
  EXPECT_EQ(stream.fileSize((file.path() + ".missing").c_str()), -1);
}

TEST(PFileStream, CreateWithAndWithoutAppend) {
  TempProxyFile file("append");
  WriteFileBytes(file.path(), std::vector<uint8_t>(10, 7));
  PFileStream stream;
  // These read-only parameters name another file, yet the write below succeeds: create goes by its
  // own arguments and access.
  ASSERT_EQ(stream.setOpenParameters("other", GENERIC_READ, FILE_SHARE_READ, 0), 0);
  ASSERT_EQ(stream.create(file.c_str(), 1), 0);
  // Appending starts at the end of the 10 existing bytes, so one more byte makes 11.
  EXPECT_EQ(stream.tell(), 10);
  uint32_t count = 0;
  EXPECT_EQ(stream.write("x", 1, &count), 0);
  EXPECT_EQ(stream.close(), 0);
  EXPECT_EQ(ReadFileBytes(file.path()).size(), 11u);

  ASSERT_EQ(stream.create(file.c_str(), 0), 0);
  EXPECT_EQ(stream.size(), 0);
  EXPECT_EQ(stream.tell(), 0);
  EXPECT_EQ(stream.close(), 0);
  // create leaves the stored open parameters alone: open() reopens read-only, existing only.
  TempProxyFile missing("missing");
  ASSERT_EQ(stream.setOpenParameters(missing.c_str(), GENERIC_READ, FILE_SHARE_READ, 0), 0);
  ASSERT_EQ(stream.create(file.c_str(), 0), 0);
  EXPECT_EQ(stream.close(), 0);
  // The stored name does change: it was the missing file's until create replaced it.
  EXPECT_EQ(std::string(stream.name()), file.path());
}

TEST(PFileStream, CountedBlocks) {
  TempProxyFile file("counted");
  PFileStream stream;
  ASSERT_EQ(stream.create(file.c_str(), 0), 0);
  uint32_t count = 0;
  EXPECT_EQ(stream.writeCounted("abc", 3, &count), 0);
  // The count includes the two-byte length field: 2 + 3 = 5, and 2 for an empty block.
  EXPECT_EQ(count, 5u);
  EXPECT_EQ(stream.writeCounted("", 0, &count), 0);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(stream.writeString("xyz"), 0);
  EXPECT_EQ(stream.close(), 0);
  // Lengths are stored low byte first, and writeString adds neither a length nor a closing zero.
  EXPECT_EQ(ReadFileBytes(file.path()), Bytes({3, 0, 'a', 'b', 'c', 0, 0, 'x', 'y', 'z'}));

  ASSERT_EQ(stream.openWith(file.c_str(), GENERIC_READ, FILE_SHARE_READ, 0), 0);
  char text[8] = "-------";
  // On entry this is the room in text, closing zero included; on success it becomes the string's
  // length, so it must be set again before each call.
  uint16_t capacity = 3;
  EXPECT_EQ(stream.readCountedString(text, &capacity, &count), -1);  // does not fit with its zero
  EXPECT_EQ(capacity, 3);
  EXPECT_EQ(stream.tell(), 2);  // the bytes were not read
  // The failed call had already consumed the length field, so a retry has to go back to the
  // block's start.
  ASSERT_EQ(stream.seekFromStart(0), 0);
  capacity = 4;
  EXPECT_EQ(stream.readCountedString(text, &capacity, &count), 0);
  EXPECT_STREQ(text, "abc");
  EXPECT_EQ(capacity, 3);
  EXPECT_EQ(count, 5u);
  capacity = 4;
  EXPECT_EQ(stream.readCountedString(text, &capacity, &count), 0);  // empty block: untouched
  EXPECT_EQ(capacity, 4);
  EXPECT_STREQ(text, "abc");

  ASSERT_EQ(stream.seekFromStart(0), 0);
  // readCounted is told no capacity, so the buffer must hold the largest length 16 bits can
  // express.
  std::vector<char> block(65535);
  uint16_t length = 99;
  EXPECT_EQ(stream.readCounted(block.data(), &length, &count), 0);
  EXPECT_EQ(length, 3);
  EXPECT_EQ(count, 5u);
  EXPECT_EQ(std::string(block.data(), 3), "abc");
  ASSERT_EQ(stream.seekFromEnd(-1), 0);
  EXPECT_EQ(stream.readCounted(block.data(), &length, &count), -1);  // one byte left of a length field
  // The failed read clears the 3 left from the previous block.
  EXPECT_EQ(length, 0);
  EXPECT_EQ(stream.close(), 0);
}

TEST(PFileStream, PositionsSizesAndFlush) {
  TempProxyFile file("seek");
  WriteFileBytes(file.path(), std::vector<uint8_t>(100, 1));
  PFileStream stream;
  ASSERT_EQ(stream.openWith(file.c_str(), GENERIC_READ, FILE_SHARE_READ, 0), 0);
  EXPECT_EQ(stream.atEnd(), 0);
  EXPECT_EQ(stream.flush(), 0);  // the system refuses to flush a read-only handle
  EXPECT_EQ(stream.seekFromEnd(0), 0);
  EXPECT_EQ(stream.atEnd(), 1);
  EXPECT_EQ(stream.seekFromCurrent(-40), 0);
  EXPECT_EQ(stream.tell(), 60);
  // From 60, moving by -61 would land on -1.
  EXPECT_NE(stream.seekFromCurrent(-61), 0);  // before the start
  const int64_t far = int64_t(5) << 32;
  EXPECT_EQ(stream.seekFromStart(far), 0);  // both halves of the distance reach the system
  EXPECT_EQ(stream.tell(), far);
  EXPECT_EQ(stream.atEnd(), 1);
  uint8_t buffer[8];
  // Starts at 9 so that the 0 below must come from read itself.
  uint32_t count = 9;
  EXPECT_EQ(stream.read(buffer, 8, &count), 0);  // past the end: success with nothing read
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(stream.truncate(), int(ERROR_ACCESS_DENIED));
  EXPECT_EQ(stream.close(), 0);

  ASSERT_EQ(stream.create(file.c_str(), 1), 0);
  // Unlike the other calls, flush reports success with a nonzero value.
  EXPECT_NE(stream.flush(), 0);
  ASSERT_EQ(stream.seekFromStart(30), 0);
  // Cuts at the current position, so 30 of the 100 bytes remain.
  EXPECT_EQ(stream.truncate(), 0);
  EXPECT_EQ(stream.size(), 30);
  EXPECT_EQ(stream.close(), 0);
  EXPECT_EQ(stream.size(), -1);
  EXPECT_EQ(stream.tell(), -1);
}

}  // namespace
