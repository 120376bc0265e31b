// PFileStream over the Windows file calls: no buffering, every call goes to the system.
#include "meshfile/p_file_stream.h"

#include <algorithm>
#include <cstring>

namespace {

// The system's error code for a call that just failed, never 0.
int LastErrorCode() {
  const DWORD code = GetLastError();
  // A failure reported as 0 would read as success, so one without a code becomes -1.
  return code != 0 ? static_cast<int>(code) : -1;
}

}  // namespace

// Closes a handle that is still open. The result of that close is lost, so a caller that needs it,
// as a save does, calls close() first.
PFileStream::~PFileStream() {
  if (handle != INVALID_HANDLE_VALUE) close();
}

void PFileStream::storeName(const char* name) {
  if (name == nullptr) name = "";
  // With MAX_PATH at 260, a name of 300 characters keeps its first 259, and the zero lands in the
  // last slot of fileName.
  const size_t length = std::min(std::strlen(name), static_cast<size_t>(kMaxNameLength));
  std::memcpy(fileName, name, length);
  fileName[length] = '\0';
}

// Shared by open() and create(). Expects no open handle, as the member is replaced without closing
// what it held. The counter moves only on success.
int PFileStream::openHandle(uint32_t wantedAccess, uint32_t wantedShare, uint32_t disposition) {
  HANDLE opened =
      CreateFileA(fileName, wantedAccess, wantedShare, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (opened == INVALID_HANDLE_VALUE) {
    const int error = LastErrorCode();
    handle = INVALID_HANDLE_VALUE;
    return error;
  }
  handle = opened;
  ++openCounter;
  return 0;
}

// Works from the stored name and parameters, so after openWith() in mode 3 a repeated open()
// empties the file again.
int PFileStream::open() {
  const uint32_t disposition = openMode == kOpenAlways     ? OPEN_ALWAYS
                               : openMode == kCreateAlways ? CREATE_ALWAYS
                                                           : OPEN_EXISTING;
  return openHandle(access, shareMode, disposition);
}

int PFileStream::close() {
  // A failed close keeps both the handle and the counter as they were.
  if (!CloseHandle(handle)) return LastErrorCode();
  handle = INVALID_HANDLE_VALUE;
  --openCounter;
  return 0;
}

// Success is 1 here, the reverse of write() and read(), so callers test for non-zero.
int PFileStream::flush() { return FlushFileBuffers(handle) ? 1 : 0; }

int PFileStream::write(const void* buffer, uint32_t length, uint32_t* count) {
  DWORD written = 0;
  const BOOL ok = WriteFile(handle, buffer, length, &written, nullptr);
  if (count) *count = written;
  return ok ? 0 : LastErrorCode();
}

int PFileStream::writeString(const char* text) {
  uint32_t count = 0;
  return write(text, static_cast<uint32_t>(std::strlen(text)), &count);
}

int PFileStream::writeCounted(const void* buffer, uint16_t length, uint32_t* count) {
  // Low byte first whatever the machine: length 300 (0x012C) is stored as 2C 01, and the complete
  // block then reports a count of 302.
  const uint8_t lengthBytes[2] = {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8)};
  uint32_t lengthCount = 0;
  if (count) *count = 0;
  if (const int error = write(lengthBytes, 2, &lengthCount)) return error;
  if (lengthCount < 2) return -1;
  if (count) *count = lengthCount;
  if (length == 0) return 0;
  uint32_t dataCount = 0;
  const int result = write(buffer, length, &dataCount);
  if (count) *count = dataCount + 2;
  return result;
}

int PFileStream::read(void* buffer, uint32_t length, uint32_t* count) {
  DWORD transferred = 0;
  // Reading at the end of the file succeeds with fewer bytes than asked, or none, so a short read
  // shows only in count.
  const BOOL ok = ReadFile(handle, buffer, length, &transferred, nullptr);
  if (count) *count = transferred;
  return ok ? 0 : LastErrorCode();
}

int PFileStream::readLengthField(uint16_t* r_length, uint32_t* count) {
  if (count) *count = 0;
  uint8_t lengthBytes[2] = {};
  uint32_t lengthCount = 0;
  if (const int error = read(lengthBytes, 2, &lengthCount)) return error;
  if (lengthCount < 2) return -1;
  if (count) *count = lengthCount;
  *r_length = static_cast<uint16_t>(lengthBytes[0] | lengthBytes[1] << 8);
  return 0;
}

int PFileStream::readCounted(void* buffer, uint16_t* length, uint32_t* count) {
  *length = 0;
  uint16_t blockLength = 0;
  if (const int result = readLengthField(&blockLength, count)) return result;
  if (blockLength == 0) return 0;
  // When the block is cut short, length still gives the stored length while count tells what
  // arrived: 300 stored with 100 present gives length 300 and count 102.
  uint32_t dataCount = 0;
  const int result = read(buffer, blockLength, &dataCount);
  if (count) *count = dataCount + 2;
  *length = blockLength;
  return result;
}

int PFileStream::readCountedString(char* buffer, uint16_t* capacity, uint32_t* count) {
  uint16_t blockLength = 0;
  if (const int result = readLengthField(&blockLength, count)) return result;
  if (blockLength == 0) return 0;
  // The terminating zero needs room too: capacity 10 takes at most 9 characters. A longer string
  // is refused with its length field already consumed.
  if (*capacity == 0 || blockLength > *capacity - 1) return -1;
  uint32_t dataCount = 0;
  const int result = read(buffer, blockLength, &dataCount);
  buffer[blockLength] = '\0';
  if (count) *count = dataCount + 2;
  *capacity = blockLength;
  return result;
}

int PFileStream::seek(int64_t distance, uint32_t method) {
  LARGE_INTEGER move;
  move.QuadPart = distance;
  // The high half carries the sign: a distance of -1 splits into high -1 and low 0xFFFFFFFF.
  LONG high = move.u.HighPart;
  // 0xFFFFFFFF is also a valid low half, for example at position 0x1FFFFFFFF, so the last error
  // has to tell a failure from such a position.
  if (SetFilePointer(handle, static_cast<LONG>(move.u.LowPart), &high, method) == INVALID_SET_FILE_POINTER &&
      GetLastError() != ERROR_SUCCESS) {
    return LastErrorCode();
  }
  return 0;
}

int PFileStream::seekFromStart(int64_t distance) { return seek(distance, FILE_BEGIN); }
int PFileStream::seekFromCurrent(int64_t distance) { return seek(distance, FILE_CURRENT); }
int PFileStream::seekFromEnd(int64_t distance) { return seek(distance, FILE_END); }

int64_t PFileStream::size() {
  LARGE_INTEGER fileBytes;
  return GetFileSizeEx(handle, &fileBytes) ? fileBytes.QuadPart : -1;
}

int PFileStream::truncate() { return SetEndOfFile(handle) ? 0 : LastErrorCode(); }

int64_t PFileStream::tell() {
  LONG high = 0;
  const DWORD low = SetFilePointer(handle, 0, &high, FILE_CURRENT);
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS) return -1;
  // The halves are joined unsigned: high 1 and low 5 give 4294967301.
  return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | low);
}

int PFileStream::atEnd() { return tell() >= size() ? 1 : 0; }

int PFileStream::openCount() { return openCounter; }

int PFileStream::openWith(const char* name, uint32_t wantedAccess, uint32_t wantedShare, int wantedMode) {
  setOpenParameters(name, wantedAccess, wantedShare, wantedMode);
  return open();
}

int64_t PFileStream::fileSize(const char* name) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(name, &found);
  if (search == INVALID_HANDLE_VALUE) return -1;
  FindClose(search);
  return static_cast<int64_t>((static_cast<uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow);
}

int PFileStream::setOpenParameters(const char* name, uint32_t wantedAccess, uint32_t wantedShare, int wantedMode) {
  storeName(name);
  access = wantedAccess;
  shareMode = wantedShare;
  openMode = wantedMode;
  return 0;
}

// Replaces the stored name but not the parameters: a later open() takes this name with the stored
// mode, whose default keeps the file's contents.
int PFileStream::create(const char* name, int append) {
  storeName(name);
  const int error =
      openHandle(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, append == 1 ? OPEN_ALWAYS : CREATE_ALWAYS);
  if (error != 0 || append != 1) return error;
  return seekFromEnd(0);
}
