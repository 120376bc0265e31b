// The open-file dialog answered from a queue.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "win/commdlg.h"

namespace {

namespace fs = std::filesystem;

class OpenFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Queued answers and recorded requests outlive a single dialog call, so both are emptied
    // before the test counts them.
    ClearOpenFileAnswers();
    ClearOpenFileRequests();
    folder = fs::temp_directory_path() / ("pelagon_commdlg_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    file = folder / "grass.vrmesh";
    std::ofstream(file) << "x";
  }
  void TearDown() override { fs::remove_all(folder); }

  BOOL Ask(char* buffer, DWORD size) {
    OPENFILENAME ofn;
    // The list is pairs of label and pattern, each string ended by a null. The last written null
    // and the literal's own terminator together form the empty string that closes the list, giving
    // two pairs.
    ofn.lpstrFilter = "vrmesh\0*.vrmesh\0All\0*.*\0";
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = buffer;
    ofn.nMaxFile = size;
    ofn.lpstrInitialDir = "C:\\";
    ofn.Flags = OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
    return GetOpenFileName(&ofn);
  }

  fs::path folder, file;
};

TEST_F(OpenFileTest, AnswersAreChosenAsTheDialogWould) {
  struct Case {
    const char* name;
    // An empty optional stands for the user cancelling, while an empty vector leaves the queue
    // with nothing to give. Both end in FALSE with error 0.
    std::vector<std::optional<std::string>> answers;
    BOOL ok;
    std::string path;
    DWORD error;
    DWORD bufferSize;
  };
  const std::string full = file.string();
  const Case kCases[] = {
      {"a file", {full}, TRUE, full, 0, 256},
      {"a relative path is made whole", {fs::relative(file).string()}, TRUE, full, 0, 256},
      {"a missing file is refused, the next answer taken",
       {(folder / "none.vrmesh").string(), full},
       TRUE,
       full,
       0,
       256},
      {"cancel", {std::nullopt}, FALSE, "", 0, 256},
      {"nothing left to answer", {}, FALSE, "", 0, 256},
      {"too long for the buffer", {full}, FALSE, "", FNERR_BUFFERTOOSMALL, 8},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ClearOpenFileAnswers();
    for (const auto& a : c.answers) QueueOpenFileAnswer(a);
    // The array keeps its full size in every case; only the size told to the dialog shrinks, to 8
    // in the last one.
    char buffer[256] = "";
    EXPECT_EQ(Ask(buffer, c.bufferSize), c.ok);
    EXPECT_EQ(std::string(buffer), c.path);
    EXPECT_EQ(CommDlgExtendedError(), c.error);
  }
  // Requests are recorded per call, not per answer: the case with a missing file uses up two
  // answers but adds one request.
  ASSERT_EQ(OpenFileRequests().size(), std::size(kCases));
  const OpenFileRequest& r = OpenFileRequests()[0];
  ASSERT_EQ(r.filters.size(), 2u);
  // The outer parentheses keep the commas of the pair from being read as separators of macro
  // arguments.
  EXPECT_EQ(r.filters[0], (std::pair<std::string, std::string>("vrmesh", "*.vrmesh")));
  EXPECT_EQ(r.filterIndex, 1u);
  EXPECT_EQ(r.initialDir, "C:\\");
  EXPECT_EQ(r.flags, OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST);
  EXPECT_EQ(r.bufferSize, 256u);
}

}  // namespace
