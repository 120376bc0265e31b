// pelagon farm on a real Slurm cluster (scripts/slurm-local makes one on this
// machine; SLURM_CONF points the commands at it): 2 frames x 4 tiles submitted,
// rendered by the job array, joined by the dependent job and compared pixel for
// pixel with the same frames rendered whole, in PNG and EXR; then a task cancelled
// with scancel and a re-submission that renders that piece alone. Skipped, with
// the reason, when no cluster answers. Every wait is bounded.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/farm_plan.h"
#include "app/farm_script.h"
#include "app/image_piece.h"
#include "scatter_scene.h"
#include "stored_pixels.h"
#include "support/run_command.h"

namespace fs = std::filesystem;

namespace {

constexpr int kJobTimeoutSeconds = 300;

// Why no cluster can be used, or "" when one answers.
std::string NoCluster() {
  if (RunCommand("command -v sbatch && command -v squeue && command -v scontrol").status != 0) {
    return "Slurm's commands are not installed (scripts/setup installs them)";
  }
  const CommandOutput ping = RunCommand("timeout 10 scontrol ping 2>&1");
  if (ping.status != 0 || ping.out.find("UP") == std::string::npos) {
    return "no Slurm controller answers (start one with scripts/slurm-local start and set SLURM_CONF): " + ping.out;
  }
  return "";
}

// The number after "<kind> job " in farm submit's output, or "".
std::string JobId(const std::string& out, const std::string& kind) {
  const std::string start = kind + " job ";
  const size_t at = out.find(start);
  if (at == std::string::npos) return "";
  const size_t from = at + start.size();
  return out.substr(from, out.find(':', from) - from);
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Waits until the jobs have left the queue; false after the time bound (the jobs
// are then cancelled, so nothing outlives the test).
bool WaitForJobs(const std::vector<std::string>& ids) {
  std::string list;
  for (const std::string& id : ids) list += (list.empty() ? "" : ",") + id;
  const auto start = std::chrono::steady_clock::now();
  while (SecondsSince(start) < kJobTimeoutSeconds) {
    const CommandOutput q = RunCommand("timeout 10 squeue -h -j " + list + " -o %T 2>/dev/null");
    if (q.status == 0 && q.out.empty()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  RunCommand("scancel " + list);
  return false;
}

class FarmCluster : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string why = NoCluster();
    if (!why.empty()) GTEST_SKIP() << why;
    dir = fs::path(testing::TempDir()) / ("farm_cluster_" + std::to_string(::getpid())) / "farm 'run'";
    fs::create_directories(dir);
    scene = WriteScatterScene(dir, 6);
    ASSERT_FALSE(scene.empty());
  }
  void TearDown() override {
    if (!dir.empty()) fs::remove_all(dir.parent_path());
  }
  CommandOutput pelagon(const std::string& args) { return RunCommand(std::string(PELAGON_CLI) + " " + args + " 2>&1"); }
  CommandOutput submit(const std::string& output, const std::string& more = "") {
    return pelagon("farm submit " + ShellQuote(scene) + " --frames 1-2 --tiles 4 -o " + ShellQuote(output) + " " +
                   more);
  }
  // Each joined frame against the same frame rendered whole on this machine.
  void expectFramesEqualWholeRenders(const FarmLayout& layout) {
    for (int frame : {1, 2}) {
      SCOPED_TRACE("frame " + std::to_string(frame));
      const std::string whole = (dir / ("whole" + layout.extension)).string();
      const CommandOutput r =
          pelagon("render " + ShellQuote(scene) + " --frame " + std::to_string(frame) + " -o " + ShellQuote(whole));
      ASSERT_EQ(r.status, 0) << r.out;
      ExpectSamePixels(ReadStored(layout.framePath(frame)), ReadStored(whole));
    }
  }
  std::string listing(const std::vector<std::string>& ids) {
    std::string list;
    for (const std::string& id : ids) list += (list.empty() ? "" : ",") + id;
    return RunCommand("squeue -r --states=all -j " + list + " -o '%.12i %.10T %.10M %.24j' 2>&1").out;
  }
  fs::path dir;
  std::string scene;
};

TEST_F(FarmCluster, FramesTimesTilesJoinedEqualWholeRenders) {
  for (const char* extension : {".png", ".exr"}) {
    SCOPED_TRACE(extension);
    const std::string output = (dir / (std::string("shot") + extension)).string();
    const auto start = std::chrono::steady_clock::now();
    const CommandOutput s = submit(output);
    ASSERT_EQ(s.status, 0) << s.out;
    const std::string renderId = JobId(s.out, "render"), joinId = JobId(s.out, "join");
    ASSERT_FALSE(renderId.empty()) << s.out;
    ASSERT_FALSE(joinId.empty()) << s.out;
    EXPECT_NE(s.out.find("render job " + renderId + ": 8 tasks"), std::string::npos) << s.out;
    ASSERT_TRUE(WaitForJobs({renderId, joinId})) << listing({renderId, joinId});
    std::printf("%s: 2 frames x 4 tiles submitted, rendered and joined in %.1f s\n%s", extension, SecondsSince(start),
                listing({renderId, joinId}).c_str());
    const CommandOutput status = pelagon("farm status " + ShellQuote(scene) + " -o " + ShellQuote(output));
    ASSERT_EQ(status.status, 0) << status.out;
    EXPECT_NE(status.out.find("frames joined: 2 of 2"), std::string::npos) << status.out;
    EXPECT_NE(status.out.find("job " + renderId + " (render): 8 COMPLETED"), std::string::npos) << status.out;
    EXPECT_NE(status.out.find("job " + joinId + " (join): 1 COMPLETED"), std::string::npos) << status.out;
    expectFramesEqualWholeRenders(LayoutOf(output));
  }
}

TEST_F(FarmCluster, ACancelledTaskIsAllThatTheNextSubmissionRenders) {
  const std::string output = (dir / "shot.exr").string();
  const FarmLayout layout = LayoutOf(output);
  // Held, so that the task is cancelled before it can run, whatever the machine's speed.
  const CommandOutput s = submit(output, "--hold");
  ASSERT_EQ(s.status, 0) << s.out;
  const std::string renderId = JobId(s.out, "render"), joinId = JobId(s.out, "join");
  ASSERT_FALSE(renderId.empty()) << s.out;
  // Task 5 renders frame 2's tile 2 (the tasks go frame by frame, tiles in order).
  ASSERT_EQ(RunCommand("scancel " + renderId + "_5 && scontrol release " + renderId).status, 0);
  ASSERT_TRUE(WaitForJobs({renderId, joinId})) << listing({renderId, joinId});
  std::printf("first submission, task %s_5 cancelled:\n%s", renderId.c_str(), listing({renderId, joinId}).c_str());

  const CommandOutput status = pelagon("farm status " + ShellQuote(scene) + " -o " + ShellQuote(output));
  EXPECT_NE(status.out.find("frames joined: 1 of 2"), std::string::npos) << status.out;
  EXPECT_NE(status.out.find("missing: frame 2 tile 2\n"), std::string::npos) << status.out;
  EXPECT_NE(status.out.find("job " + joinId + " (join): 1 FAILED"), std::string::npos) << status.out;
  EXPECT_TRUE(fs::exists(layout.framePath(1)));
  EXPECT_FALSE(fs::exists(layout.framePath(2)));
  EXPECT_FALSE(fs::exists(layout.tilePath(2, 2, 4)));
  std::map<std::string, fs::file_time_type> kept;
  for (int tile : {1, 3, 4}) kept[layout.tilePath(2, tile, 4)] = fs::last_write_time(layout.tilePath(2, tile, 4));
  kept[layout.framePath(1)] = fs::last_write_time(layout.framePath(1));

  const auto start = std::chrono::steady_clock::now();
  const CommandOutput again = submit(output);
  ASSERT_EQ(again.status, 0) << again.out;
  const std::string againRender = JobId(again.out, "render"), againJoin = JobId(again.out, "join");
  EXPECT_NE(again.out.find("render job " + againRender + ": 1 task\n"), std::string::npos) << again.out;
  EXPECT_NE(again.out.find("join job " + againJoin + ": frame 2\n"), std::string::npos) << again.out;
  ASSERT_TRUE(WaitForJobs({againRender, againJoin})) << listing({againRender, againJoin});
  std::printf("re-submission of the missing piece done in %.1f s:\n%s", SecondsSince(start),
              listing({againRender, againJoin}).c_str());
  const std::string script = *ReadWholeFile(layout.slurmFolder() + "/shot.render.sbatch");
  EXPECT_NE(script.find("frames=( 2 )\ntile_numbers=( 2 )\n"), std::string::npos) << script;
  for (const auto& [path, time] : kept) EXPECT_EQ(fs::last_write_time(path), time) << path;
  expectFramesEqualWholeRenders(layout);
}

}  // namespace
