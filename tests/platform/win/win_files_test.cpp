/*
 * These tests pin down the Windows file calls and critical sections as the program sees them,
 * including the last-error value after each failure. The file tests work in a folder made for each
 * test and go from opening modes through sharing between handles to seeking, truncating and
 * searching. The lock tests ask from a second thread whether a section is free, since its owner
 * may always enter again.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "win/win_sync.h"
#include "win/windows.h"

namespace {

class WinFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("pelagon_win_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Path(const char* name) const { return (dir_ / name).string(); }
  // The stream closes at the end of the statement, so it is no longer open when a test opens the
  // file through CreateFileA.
  void WriteText(const char* name, const std::string& text) const { std::ofstream(Path(name)) << text; }

  std::filesystem::path dir_;
};

TEST_F(WinFilesTest, DispositionsFollowWindows) {
  const std::string missing = Path("missing.bin");
  // The two failures differ in what is missing: here the folder exists and only the file does not,
  // while below the folder itself is absent and the error names the path.
  EXPECT_EQ(CreateFileA(missing.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  const std::string inMissingFolder = Path("no/such/file.bin");
  EXPECT_EQ(CreateFileA(inMissingFolder.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

  HANDLE created = CreateFileA(missing.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
  ASSERT_NE(created, INVALID_HANDLE_VALUE);
  // OPEN_ALWAYS tells through the last error whether it found or made the file, so success has to
  // reset the value left by the failure above.
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(created, "hello", 5, &written, nullptr));
  EXPECT_EQ(written, 5u);
  EXPECT_TRUE(CloseHandle(created));
  // The handle was closed one line earlier, and a second close must fail rather than pass
  // silently.
  EXPECT_FALSE(CloseHandle(created));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

  EXPECT_EQ(CreateFileA(missing.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);

  HANDLE reopened = CreateFileA(missing.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(reopened, INVALID_HANDLE_VALUE);
  // The call succeeds and still sets an error code, which tells the caller that an existing file
  // was replaced. Its five bytes are gone, hence the size of 0 below.
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  LARGE_INTEGER size;
  EXPECT_TRUE(GetFileSizeEx(reopened, &size));
  EXPECT_EQ(size.QuadPart, 0);
  CloseHandle(reopened);
}

TEST_F(WinFilesTest, ShareModesAreCheckedBetweenHandles) {
  WriteText("shared.bin", "0123456789");
  const std::string path = Path("shared.bin");
  HANDLE reader = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  // A second reader that shares reading is fine; a writer is refused and must not
  // have emptied the file.
  HANDLE second = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(second, INVALID_HANDLE_VALUE);
  // Both open handles share reading but not writing. CREATE_ALWAYS would empty the file, so the
  // sharing check has to come before the truncation.
  EXPECT_EQ(CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(std::filesystem::file_size(path), 10u);
  // A handle that refuses to share reading keeps out later readers.
  CloseHandle(second);
  // Both readers must be closed first, because an open that shares nothing conflicts with any
  // handle that is still reading.
  CloseHandle(reader);
  HANDLE exclusive = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
  // This open offers to share reading, but the handle already open decides as well, and it shares
  // nothing.
  EXPECT_EQ(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  CloseHandle(exclusive);
}

TEST_F(WinFilesTest, ReadSeekFlushAndTruncate) {
  WriteText("data.bin", "0123456789");
  const std::string path = Path("data.bin");
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  char buffer[16] = {};
  DWORD read = 0;
  LONG high = 0;
  // The third argument carries the upper half of the distance, 0 here. From offset 7 of 10 bytes,
  // the read of 16 below gets 3.
  EXPECT_EQ(SetFilePointer(h, 7, &high, FILE_BEGIN), 7u);
  EXPECT_TRUE(ReadFile(h, buffer, 16, &read, nullptr));  // short at the end: success
  EXPECT_EQ(read, 3u);
  EXPECT_EQ(std::string(buffer, 3), "789");
  LARGE_INTEGER back;
  // The read left the position at 10, so moving back by 20 would land at -10.
  back.QuadPart = -20;
  EXPECT_FALSE(SetFilePointerEx(h, back, nullptr, FILE_CURRENT));
  EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
  EXPECT_FALSE(FlushFileBuffers(h));  // a read-only handle cannot be flushed
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(WriteFile(h, "x", 1, &read, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(h);

  HANDLE w = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(w, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(FlushFileBuffers(w));
  // SetEndOfFile cuts at the current position, so this seek decides the new length: 10 bytes
  // become 4.
  EXPECT_EQ(SetFilePointer(w, 4, nullptr, FILE_BEGIN), 4u);
  EXPECT_TRUE(SetEndOfFile(w));
  // Starts at 1 so that the 0 checked below proves the call wrote the upper half.
  DWORD sizeHigh = 1;
  EXPECT_EQ(GetFileSize(w, &sizeHigh), 4u);
  EXPECT_EQ(sizeHigh, 0u);
  CloseHandle(w);

  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(path.c_str(), &found);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  EXPECT_EQ(found.nFileSizeLow, 4u);
  // The result holds the bare file name, although the search was given a full path.
  EXPECT_STREQ(found.cFileName, "data.bin");
  EXPECT_TRUE(FindClose(search));
  EXPECT_EQ(FindFirstFileA(Path("none").c_str(), &found), INVALID_HANDLE_VALUE);
}

TEST(WinSyncTest, CriticalSectionExcludesOtherThreadsButNotItsOwner) {
  CRITICAL_SECTION cs;
  ASSERT_TRUE(InitializeCriticalSectionAndSpinCount(&cs, 2000));
  EXPECT_EQ(cs.spinCount, 2000u);
  EnterCriticalSection(&cs);
  EXPECT_TRUE(TryEnterCriticalSection(&cs));  // the owner may enter again
  LeaveCriticalSection(&cs);
  BOOL otherEntered = TRUE;
  // The attempt needs another thread, as the owner would simply enter again. Joining before the
  // check makes the result safe to read.
  std::thread([&] { otherEntered = TryEnterCriticalSection(&cs); }).join();
  EXPECT_FALSE(otherEntered);
  // Entries are counted: the section was entered twice, so the first leave kept it held and this
  // second one frees it.
  LeaveCriticalSection(&cs);
  std::thread([&] {
    otherEntered = TryEnterCriticalSection(&cs);
    // A thread that got in must leave again before it ends, or the section would stay owned by a
    // finished thread.
    if (otherEntered) LeaveCriticalSection(&cs);
  }).join();
  EXPECT_TRUE(otherEntered);
  Sleep(0);
  DeleteCriticalSection(&cs);
}

TEST(WinSyncTest, CriticalSectionLockLeavesOnEveryWayOut) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  // Tells whether the section is free, and leaves it as it was found. The calling thread cannot
  // ask directly, because its own attempt would succeed even while it holds the section.
  auto otherCanEnter = [&] {
    BOOL entered = FALSE;
    std::thread([&] {
      entered = TryEnterCriticalSection(&cs);
      if (entered) LeaveCriticalSection(&cs);
    }).join();
    return entered != FALSE;
  };
  {
    const CriticalSectionLock held(cs);
    EXPECT_FALSE(otherCanEnter());
  }
  EXPECT_TRUE(otherCanEnter());
  try {
    const CriticalSectionLock held(cs);
    // Unwinding destroys the lock before the handler runs, and that is what leaves the section.
    throw 1;
  } catch (int) {
  }
  EXPECT_TRUE(otherCanEnter());
  ASSERT_TRUE(TryEnterCriticalSection(&cs));
  {
    const CriticalSectionLock adopted(cs, std::adopt_lock);  // leaves once, for the entry above
  }
  // Had the adopting lock entered a second time, one entry would remain and the other thread would
  // be refused.
  EXPECT_TRUE(otherCanEnter());
  DeleteCriticalSection(&cs);
}

}  // namespace
