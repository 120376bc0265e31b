/*
 * These tests drive AtomicFile through its cycle: construct it on a target, write to the temporary
 * path it hands out, then commit to move that file over the target. They also cover the ways out
 * without a commit: destruction, a failed rename and a bulk clear. The fixture gives each test a
 * folder of its own, and counting that folder's entries is how leftovers are noticed.
 */
#include "win/atomic_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

namespace {

namespace fs = std::filesystem;

class AtomicFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep simultaneous runs and neighbouring tests out of each
    // other's folders, which matters because the tests count entries.
    folder = fs::temp_directory_path() / ("pelagon_atomic_" + std::to_string(getpid()) + "_" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder);
  }
  void TearDown() override { fs::remove_all(folder); }

  std::string path(const std::string& name) const { return (folder / name).string(); }
  // The stream is a temporary object, so the file is flushed and closed at the end of the
  // statement, before a caller reads or renames it.
  static void Write(const std::string& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }
  static std::string Read(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Counts direct entries, so a folder is one entry whatever it holds.
  size_t entryCount() const { return static_cast<size_t>(std::distance(fs::directory_iterator(folder), {})); }

  fs::path folder;
};

TEST_F(AtomicFileTest, CommitReplacesTheFileAndNothingElseIsLeft) {
  const std::string target = path("out.png");
  Write(target, "old");
  AtomicFile first(target), second(target);
  // Two writers of one output never share a temporary, and both write beside it.
  EXPECT_NE(first.temporaryPath(), second.temporaryPath());
  for (const AtomicFile* f : {&first, &second}) {
    EXPECT_EQ(fs::path(f->temporaryPath()).parent_path(), folder);
    // Searching backwards from position 0 can match only at the start, so a result of 0 means the
    // path begins with this prefix.
    EXPECT_EQ(f->temporaryPath().rfind(target + ".partial-" + std::to_string(getpid()) + "-", 0), 0u);
  }
  Write(first.temporaryPath(), "first");
  Write(second.temporaryPath(), "second");
  EXPECT_EQ(Read(target), "old");
  // The commits run in the opposite order to construction: the last commit wins, not the newest
  // object.
  ASSERT_TRUE(second.commit());
  EXPECT_EQ(Read(target), "second");
  ASSERT_TRUE(first.commit());
  EXPECT_EQ(Read(target), "first");
  EXPECT_EQ(entryCount(), 1u);
  EXPECT_TRUE(first.commit());  // asking again changes nothing
}

TEST_F(AtomicFileTest, FailuresLeaveTheOldFileAndNoTemporary) {
  const std::string target = path("kept.vrmesh");
  Write(target, "old");
  {
    AtomicFile abandoned(target);
    Write(abandoned.temporaryPath(), "half");
  }  // never committed
  EXPECT_EQ(Read(target), "old");
  EXPECT_EQ(entryCount(), 1u);

  // A folder (not empty) stands at the final name: the rename fails.
  const std::string occupied = path("occupied");
  fs::create_directories(occupied + "/inside");
  AtomicFile blocked(occupied);
  Write(blocked.temporaryPath(), "new");
  EXPECT_FALSE(blocked.commit());
  EXPECT_TRUE(blocked.error());
  EXPECT_TRUE(fs::is_directory(occupied + "/inside"));
  // The two entries are the kept file and the occupied folder. The blocked object is still alive
  // here, so the failed commit itself removed the temporary.
  EXPECT_EQ(entryCount(), 2u);

  // The folder does not exist: nothing can be written, nothing is made.
  AtomicFile nowhere(path("no/such/folder/x.png"));
  EXPECT_EQ(fs::path(nowhere.temporaryPath()).parent_path(), folder / "no/such/folder");
  EXPECT_FALSE(nowhere.commit());
  EXPECT_EQ(entryCount(), 2u);
}

TEST_F(AtomicFileTest, TemporaryNamesFitTheLimitsInTheSameFolder) {
  struct Case {
    const char* name;
    size_t leafLength;
    size_t maxPathLength;  // 0: no limit
    bool fits;
  };
  // The extra one is the separator before the leaf name.
  const size_t folderLength = folder.string().size() + 1;
  // With a folderLength of 50, the third leaf has 209 characters and its path exactly 259. The
  // fourth limit is 90, which leaves 40 for a leaf of 240, so the name must be cut. The last
  // leaves 5, less than ".partial-" alone needs.
  const Case kCases[] = {
      {"short name", 10, 0, true},
      {"leaf at the folder's name limit", NAME_MAX, 0, true},
      {"path at the caller's limit", 259 - folderLength, 259, true},
      {"leaf cut to the caller's limit", 240, folderLength + 40, true},
      {"no room for the suffix", 10, folderLength + 5, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string target = path(std::string(c.leafLength, 'n'));
    const AtomicFile file(target, c.maxPathLength ? c.maxPathLength : AtomicFile::kNoPathLimit);
    if (!c.fits) {
      EXPECT_EQ(file.temporaryPath(), "");
      continue;
    }
    const fs::path temporary(file.temporaryPath());
    EXPECT_EQ(temporary.parent_path(), folder);
    EXPECT_LE(temporary.filename().string().size(), size_t(NAME_MAX));
    if (c.maxPathLength) {
      EXPECT_LE(file.temporaryPath().size(), c.maxPathLength);
    }
    EXPECT_NE(temporary.filename().string().find(".partial-"), std::string::npos);
    Write(file.temporaryPath(), "x");  // a name the folder takes
    EXPECT_EQ(Read(file.temporaryPath()), "x");
  }
  // Each pass destroys its uncommitted object, and the targets themselves were never created.
  EXPECT_EQ(entryCount(), 0u);
}

TEST_F(AtomicFileTest, PendingTemporariesCanBeClearedAtOnce) {
  std::optional<AtomicFile> pending[3];
  for (int i = 0; i < 3; ++i) {
    pending[i].emplace(path("frame." + std::to_string(i) + ".png"));
    Write(pending[i]->temporaryPath(), "part");
  }
  ASSERT_TRUE(pending[0]->commit());  // in place: no longer a temporary
  RemovePendingTemporaries();
  EXPECT_EQ(entryCount(), 1u);
  EXPECT_EQ(Read(path("frame.0.png")), "part");
  EXPECT_FALSE(pending[1]->commit());  // its file is gone
}

}  // namespace
