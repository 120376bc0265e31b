// pelagon farm without a cluster: shell quoting that survives any path, Slurm
// values refused before they reach a "#SBATCH" line, the plan that a manifest
// leaves, and whole submissions through a stand-in sbatch that runs each array
// task and the join at once, so the scripts run for real on paths that a shell
// would misread.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/farm_manifest.h"
#include "app/farm_plan.h"
#include "app/farm_script.h"
#include "app/image_piece.h"
#include "renderer/image.h"
#include "scatter_scene.h"
#include "support/run_command.h"

namespace fs = std::filesystem;

namespace {

// Each word makes a round trip through a real shell: printf gets the quoted word as its argument,
// and what it prints has to equal the word byte for byte.
TEST(ShellQuote, AnyWordComesBackAsItWas) {
  const fs::path dir = fs::path(testing::TempDir()) / ("shell_quote_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // Two of the words hold a command that would create this file. If the quoting let the shell run
  // either one, the file would exist at the end, whatever printf had printed.
  const std::string trap = (dir / "ran").string();
  const std::string kWords[] = {"plain",
                                "two words",
                                "it's",
                                "'",
                                "''",
                                "$(touch " + trap + ")",
                                "`touch " + trap + "`",
                                "a\nb",
                                "back\\slash",
                                "*",
                                "-n",
                                "",
                                "\"quoted\"",
                                "tab\there",
                                "!history",
                                "~"};
  for (const std::string& word : kWords) {
    SCOPED_TRACE(word);
    // The format stays fixed and the word is only its argument, so a backslash or a leading dash
    // in the word is plain data. %s adds no newline, which lets the output be compared whole.
    const CommandOutput r = RunCommand("printf %s " + ShellQuote(word));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, word);
  }
  EXPECT_FALSE(fs::exists(trap));
  fs::remove_all(dir);
}

TEST(SlurmValues, OnlyWhatSlurmReadsAsMeantReachesTheScript) {
  struct Case {
    const char* name;
    FarmResources resources;
    // Null when the values have to be accepted; otherwise the option that the refusal has to name.
    const char* refusedOption;
  };
  // The values stand in the order partition, account, time, memory, CPUs. Each refused row has one
  // bad value and leaves the others empty or at 1, so the refusal can only come from that one. The
  // account with a line break would otherwise add a "#SBATCH" line of its own to the script.
  const Case kCases[] = {
      {"the cluster's defaults", {}, nullptr},
      {"usual values", {"gpu,long", "proj-42", "2-12:00:00", "512M", 8}, nullptr},
      {"minutes", {"", "", "90", "4G", 1}, nullptr},
      {"a partition with a space", {"a b", "", "", "", 1}, "--partition"},
      {"a partition with a command", {"$(id)", "", "", "", 1}, "--partition"},
      {"an account with a line break", {"", "x\n#SBATCH --uid=0", "", "", 1}, "--account"},
      {"hours as a word", {"", "", "1h", "", 1}, "--time"},
      {"trailing text in a time", {"", "", "1:00:00 x", "", 1}, "--time"},
      {"memory in bytes words", {"", "", "", "4GB", 1}, "--mem"},
      {"negative memory", {"", "", "", "-1", 1}, "--mem"},
      {"no CPU", {"", "", "", "", 0}, "--cpus"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    if (c.refusedOption == nullptr) {
      EXPECT_NO_THROW(CheckSlurmValues(c.resources));
      continue;
    }
    try {
      CheckSlurmValues(c.resources);
      // Reached only when nothing was thrown. It records the failure and lets the remaining cases
      // run.
      ADD_FAILURE() << "accepted";
    } catch (const UsageError& e) {
      // Searching backwards from position 0 can match only at the start, so the message has to
      // begin with the option's name, not merely contain it.
      EXPECT_EQ(e.message.rfind(c.refusedOption, 0), 0u) << e.message;
    }
  }
}

// A folder whose name a shell would split, expand and unquote.
class FarmFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // The odd name is one level below a plain folder with the process id, which gives the tests a
    // place for files that have to lie outside dir.
    dir = fs::path(testing::TempDir()) / ("farm_submit_" + std::to_string(::getpid())) / "it's a $(shot) `x`";
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir.parent_path()); }
  fs::path dir;
};

// A piece file of a 4 x 4 image holding every pixel.
void WritePiece(const std::string& path, int frame, const std::string& render, float shade = 0.5f) {
  VUtils::Image image(4, 4);
  for (Color& c : image.pixels) c = Color(shade, shade, shade);
  // The description says that the piece covers 0,0 to 4,4 of a 4 x 4 image, for this frame and
  // render key. Two calls that differ only in shade give files with the same description and other
  // pixels. A failed assertion here leaves this helper only; the calling test goes on.
  ASSERT_TRUE(WriteRenderedImage(path, image, {4, 4, {0, 0, 4, 4}, frame, render}).ok());
}

// The cases build on each other in one folder, so their order matters: each changes the files or
// the manifest a little and then plans 2 frames of 2 tiles again.
TEST_F(FarmFolder, APlanRendersWhatTheManifestLacksOrNoLongerMatches) {
  const FarmLayout layout = LayoutOf((dir / "shot.png").string());
  fs::create_directories(dir / "tiles");
  const std::string key = "0123abcd";
  // Writes a piece and enters it in the manifest. Calling WritePiece alone leaves the manifest
  // describing the earlier file, which is how a later case makes a tile that no longer matches.
  auto record = [&](const std::string& path, int frame, const std::string& render) {
    WritePiece(path, frame, render);
    RecordInManifest(layout.manifestPath(), {path});
  };
  struct Case {
    const char* name;
    std::function<void()> change;  // applied on top of the cases before it
    size_t pieces;
    std::vector<int> joins;
    int tilesKept;
  };
  // At first 2 frames x 2 tiles give 4 pieces. With frame 1's tiles there, 2 pieces remain, both
  // frames need a join and 2 tiles are kept. Once frame 1 is joined, its tiles no longer count as
  // kept. When the joined frame is removed, frame 1 needs only its join again, from its 2 tiles,
  // while frame 2 still lacks both of its own.
  const Case kCases[] = {
      {"nothing there", [] {}, 4, {1, 2}, 0},
      {"frame 1's tiles there",
       [&] {
         for (int t = 1; t <= 2; ++t) record(layout.tilePath(1, t, 2), 1, key);
       },
       2,
       {1, 2},
       2},
      {"frame 1 joined", [&] { record(layout.framePath(1), 1, key); }, 2, {2}, 0},
      {"one tile of frame 2 there", [&] { record(layout.tilePath(2, 2, 2), 2, key); }, 1, {2}, 1},
      {"that tile changed since", [&] { WritePiece(layout.tilePath(2, 2, 2), 2, key, 0.9f); }, 2, {2}, 0},
      {"the joined frame gone", [&] { fs::remove(layout.framePath(1)); }, 2, {1, 2}, 2},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    c.change();
    // The manifest is read again for each case, since the change may have added to it. In the
    // first case there is no manifest file yet, and reading has to accept that.
    const FarmPlan plan = PlanFarm(layout, FarmManifest::Read(layout.manifestPath()), 1, 2, 2, key);
    EXPECT_EQ(plan.pieces.size(), c.pieces);
    EXPECT_EQ(plan.joins, c.joins);
    EXPECT_EQ(plan.tilesKept, c.tilesKept);
  }
  // Another scene or other samples: nothing that is there counts.
  const FarmPlan other = PlanFarm(layout, FarmManifest::Read(layout.manifestPath()), 1, 2, 2, "99999999");
  // Frame 1's two tiles are still there and recorded, but under the other key, so all 4 pieces are
  // planned again.
  EXPECT_EQ(other.pieces.size(), 4u);
  EXPECT_EQ(other.tilesKept, 0);
}

TEST_F(FarmFolder, RecordRefusesWhatIsNoPieceAndReadRefusesWhatIsNoManifest) {
  const std::string manifest = (dir / "shot.manifest").string();
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // next line reads it.
  std::ofstream(dir / "text.png") << "no image";
  EXPECT_THROW(RecordInManifest(manifest, {(dir / "text.png").string()}), InputError);
  EXPECT_THROW(RecordInManifest(manifest, {(dir / "none.png").string()}), InputError);
  const fs::path outside = dir.parent_path() / "outside.png";
  // This piece is as valid as those of the plan test; only its place outside the manifest's folder
  // can get it refused.
  WritePiece(outside.string(), 1, "0123abcd");
  EXPECT_THROW(RecordInManifest(manifest, {outside.string()}), InputError);
  // None of the three refusals may leave a manifest behind, not even an empty one.
  EXPECT_FALSE(fs::exists(manifest));
  std::ofstream(manifest) << "# a heading\nnot a line of a manifest\n";
  EXPECT_THROW(FarmManifest::Read(manifest), InputError);
}

// sbatch as a test stands it in: logs its words, runs every task of an array one
// after another (SLURM_ARRAY_TASK_ID set, the script's arguments passed), or the
// script once, in the folder it was started in, and answers a job number.
const char* kStandInSbatch = R"(#!/bin/bash
echo "$*" >> "$SBATCH_LOG"
array= script= args=()
for word in "$@"; do
  case $word in
    --parsable|--hold|--dependency=*) ;;
    --array=*) array=${word#--array=} ;;
    *) if [ -z "$script" ]; then script=$word; else args+=("$word"); fi ;;
  esac
done
if [ -n "$array" ]; then
  for task in $(seq "${array%-*}" "${array#*-}"); do
    SLURM_ARRAY_TASK_ID=$task bash "$script" "${args[@]}" >> "$SBATCH_LOG.tasks" 2>&1 || echo "task $task failed" >> "$SBATCH_LOG"
  done
else
  bash "$script" >> "$SBATCH_LOG.tasks" 2>&1 || echo "job failed" >> "$SBATCH_LOG"
fi
echo $((1000 + $(wc -l < "$SBATCH_LOG")))
)";

TEST_F(FarmFolder, SubmissionsRunTheirScriptsOnAnyPathAndAgainOnlyWhatIsMissing) {
  const std::string scene = WriteScatterScene(dir, 3);
  ASSERT_FALSE(scene.empty());
  const fs::path bin = dir.parent_path() / "bin";
  fs::create_directories(bin);
  std::ofstream(bin / "sbatch") << kStandInSbatch;
  // No real cluster is asked about the stand-in's jobs: these know none.
  std::ofstream(bin / "sacct") << "#!/bin/sh\nexit 1\n";
  std::ofstream(bin / "squeue") << "#!/bin/sh\nexit 1\n";
  // Without the execute permission the shell would pass over these files and could find a real
  // cluster's commands further along PATH.
  for (const char* name : {"sbatch", "sacct", "squeue"}) fs::permissions(bin / name, fs::perms::owner_all);
  const std::string log = (dir.parent_path() / "sbatch.log").string();
  const std::string output = (dir / "out dir" / "shot 'one'.exr").string();
  const std::string submit = "PATH=" + ShellQuote(bin.string()) + ":\"$PATH\" SBATCH_LOG=" + ShellQuote(log) + " " +
                             PELAGON_CLI + " farm submit " + ShellQuote(scene) + " --frames 1-2 --tiles 4 -o " +
                             ShellQuote(output) + " 2>&1";

  const CommandOutput first = RunCommand(submit);
  ASSERT_EQ(first.status, 0) << first.out;
  EXPECT_NE(first.out.find("8 tasks"), std::string::npos) << first.out;
  const FarmLayout layout = LayoutOf(output);
  for (int frame : {1, 2}) {
    SCOPED_TRACE(frame);
    const CommandOutput whole = RunCommand(std::string(PELAGON_CLI) + " render " + ShellQuote(scene) + " --frame " +
                                           std::to_string(frame) + " -o " + ShellQuote((dir / "whole.exr").string()));
    ASSERT_EQ(whole.status, 0) << whole.out;
    // Whole files are compared here, not just pixels: a joined frame has to be the same bytes as a
    // frame rendered in one go.
    EXPECT_EQ(ReadWholeFile(layout.framePath(frame)), ReadWholeFile((dir / "whole.exr").string()));
  }
  const std::string sbatchWords = *ReadWholeFile(log);
  EXPECT_NE(sbatchWords.find("--array=0-7 shot 'one'.render.sbatch 0\n"), std::string::npos) << sbatchWords;
  EXPECT_NE(sbatchWords.find("--dependency=afterany:1001 shot 'one'.join.sbatch\n"), std::string::npos) << sbatchWords;
  EXPECT_EQ(sbatchWords.find("failed"), std::string::npos) << sbatchWords << *ReadWholeFile(log + ".tasks");

  // A lost tile and its frame: the next submission renders that tile alone.
  const auto keptTime = fs::last_write_time(layout.tilePath(2, 1, 4));
  // Both the tile and its joined frame go, which leaves exactly one piece to render and one frame
  // to join.
  fs::remove(layout.tilePath(2, 3, 4));
  fs::remove(layout.framePath(2));
  const CommandOutput again = RunCommand(submit);
  ASSERT_EQ(again.status, 0) << again.out;
  // The log already holds two lines, so this submission's jobs are 1003 and 1004.
  EXPECT_NE(again.out.find("render job 1003: 1 task\n"), std::string::npos) << again.out;
  EXPECT_NE(again.out.find("join job 1004: frame 2\n"), std::string::npos) << again.out;
  EXPECT_TRUE(fs::exists(layout.tilePath(2, 3, 4)));
  EXPECT_TRUE(fs::exists(layout.framePath(2)));
  // An unchanged write time shows that the tile was kept; equal content would not, as a new render
  // gives the same pixels.
  EXPECT_EQ(fs::last_write_time(layout.tilePath(2, 1, 4)), keptTime);

  const CommandOutput done = RunCommand(submit);
  ASSERT_EQ(done.status, 0) << done.out;
  EXPECT_NE(done.out.find("nothing to render"), std::string::npos) << done.out;
}

TEST_F(FarmFolder, SubmitRefusesBadRequestsBeforeAnyJob) {
  const std::string scene = WriteScatterScene(dir, 3);
  struct Case {
    const char* args;
    int status;
    const char* message;
    // Only the case about the file format names another output.
    const char* output = "x.png";
  };
  // All of these are usage errors, status 2. The 4096 tiles are too many because 64 x 48 is only
  // 3072 pixels.
  const Case kCases[] = {
      {"--frames 2-1 --tiles 4", 2, "--frames"},
      {"--frames 1 --tiles 4", 2, "A-B"},
      {"--frames 1-2 --tiles 0", 2, "--tiles"},
      {"--frames 1-2 --tiles 4096", 2, "more than the 64x48 image has pixels"},
      {"--frames 1-2 --tiles 4 --partition 'a;b'", 2, "--partition"},
      {"--frames 1-2 --tiles 4 --time soon", 2, "--time"},
      {"--frames 1-2 --tiles 4", 2, "is not a format written here", "x.jpg"},
      {"--frames 1-2", 2, "--tiles"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.args);
    // PATH leads nowhere, so no job can start even on a machine with Slurm. Getting status 2 and
    // the case's own message also shows that the request is checked before sbatch is missed, which
    // would give status 1 as below.
    const CommandOutput r =
        RunCommand("PATH=/nonexistent " + std::string(PELAGON_CLI) + " farm submit " + ShellQuote(scene) + " -o " +
                   ShellQuote((dir / c.output).string()) + " " + c.args + " 2>&1");
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(dir / "slurm"));
  }
  // The request itself is right this time, so the missing sbatch is reported as a failure, status
  // 1, and not as a usage error.
  const CommandOutput noSbatch =
      RunCommand("PATH=/nonexistent " + std::string(PELAGON_CLI) + " farm submit " + ShellQuote(scene) +
                 " --frames 1-1 --tiles 2 -o " + ShellQuote((dir / "x.png").string()) + " 2>&1");
  EXPECT_EQ(noSbatch.status, 1) << noSbatch.out;
  EXPECT_NE(noSbatch.out.find("sbatch cannot be run"), std::string::npos) << noSbatch.out;
}

}  // namespace
