// pelagon farm submit | status | record: a render split into frames x tiles on a
// Slurm cluster (app/farm_plan.h for where the files go, app/farm_script.h for the
// batch scripts and their quoting). submit checks the scene, plans what the
// manifest lacks, writes the scripts and submits them with sbatch (or prints them
// with --dry-run); status tells what is done and what the scheduler says of the
// jobs; record is what the tasks run to enter a finished file in the manifest.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/child_process.h"
#include "app/commands.h"
#include "app/farm_manifest.h"
#include "app/farm_plan.h"
#include "app/farm_script.h"
#include "app/frame_options.h"
#include "app/image_piece.h"
#include "app/output_file.h"
#include "app/plugin_path.h"
#include "app/scene_file.h"
#include "app/text_file.h"
#include "app/tile_grid.h"

namespace fs = std::filesystem;

namespace {

// sbatch may wait for a busy controller; the queries answer or are left out.
constexpr int kSchedulerTimeoutSeconds = 60;
constexpr int kQueryTimeoutSeconds = 30;

// One set of options serves both submit and status; status reads only scene and output from it.
struct FarmOptions {
  std::string scene;
  std::string frames;  // "A-B"
  int tiles = 1;
  std::string output;
  FarmResources resources;
  bool dryRun = false;
  bool hold = false;
  std::string pelagon;
  std::string plugin = DefaultPluginPath();
};

// The scripts need a path that works from another folder, so the running executable's own link is
// resolved. If the link cannot be read, the bare name is used.
std::string ProgramPath() {
  std::error_code error;
  const fs::path exe = fs::read_symlink("/proc/self/exe", error);
  return error ? std::string("pelagon") : exe.string();
}

// The job list beside the scripts: what the last submission planned and its jobs.
//   frames 1-2 tiles 4 render 9f3a01c2
//   render 12 8
//   join 13
struct JobList {
  FrameRange frames;
  int tiles = 0;
  std::string render;
  std::vector<std::pair<std::string, std::string>> jobs;  // (kind, id)
};

// Parses the file that RunSubmit writes. Words are split at white space, and lines of other kinds
// are skipped. Throws InputError when the file cannot be opened, which here means that nothing was
// submitted.
JobList ReadJobList(const std::string& path) {
  JobList list;
  std::ifstream in(path);
  if (!in) throw InputError{path + ": no farm was submitted for these outputs (no job list)"};
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "frames") {
      std::string range, tilesWord, renderWord;
      words >> range >> tilesWord >> list.tiles >> renderWord >> list.render;
      list.frames = ParseFrameRange(range);
      // A heading starts a new submission, so jobs listed above it are dropped.
      list.jobs.clear();
    } else if (kind == "render" || kind == "join") {
      std::string id;
      words >> id;
      list.jobs.push_back({kind, id});
    }
  }
  // The count stays 0 without a heading and becomes 0 when its number does not parse, so this one
  // test catches both.
  if (list.tiles < 1) throw InputError{path + ": is not a farm's job list"};
  return list;
}

// The job id that sbatch --parsable printed ("12" or "12;cluster").
std::string SubmittedJobId(const ProgramResult& r, const std::string& what) {
  // These two cases come first because they leave status at -1, which would otherwise be reported
  // below as a refusal by sbatch.
  if (!r.started) throw InputError{"sbatch cannot be run (is Slurm's client installed and on PATH?)"};
  if (r.timedOut) throw InputError{"sbatch did not answer within " + std::to_string(kSchedulerTimeoutSeconds) + " s"};
  // For "12;cluster" the cut is at index 2 and gives "12"; a plain "12" and a line break gives the
  // same.
  std::string id = r.out.substr(0, r.out.find_first_of(";\n"));
  // The id goes into the dependency option and the job list, so output other than digits is
  // refused even when sbatch exits 0.
  if (r.status != 0 || id.empty() || id.find_first_not_of("0123456789") != std::string::npos) {
    std::string reason = r.err.empty() ? r.out : r.err;
    while (!reason.empty() && reason.back() == '\n') reason.pop_back();
    throw InputError{"sbatch refused the " + what + ": " + reason};
  }
  return id;
}

// Runs sbatch in the given folder, so a script can be named relative to it. Returns the new job's
// id or throws InputError; what names the job in the message.
std::string Sbatch(const std::vector<std::string>& words, const std::string& folder, const std::string& what) {
  std::vector<std::string> command = {"sbatch", "--parsable"};
  command.insert(command.end(), words.begin(), words.end());
  return SubmittedJobId(RunProgram(command, folder, kSchedulerTimeoutSeconds), what);
}

// The words as one line that can be pasted into a shell, for the dry run. RunProgram takes the
// separate words instead, since no shell reads them.
std::string CommandText(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& w : words) text += (text.empty() ? "" : " ") + ShellQuote(w);
  return text;
}

// Task or job id -> state, from sacct when the cluster keeps accounts, else from
// squeue while the controller still remembers the jobs.
std::vector<std::pair<std::string, std::string>> JobStates(const std::vector<std::string>& ids, std::string& r_source) {
  // Both queries take the ids as one comma-separated list, such as 12,13. The callers do not come
  // here with an empty list.
  std::string joined;
  for (const std::string& id : ids) joined += (joined.empty() ? "" : ",") + id;
  std::vector<std::pair<std::string, std::string>> states;
  auto parse = [&](const std::string& out, char separator) {
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
      // A line such as "12_3|CANCELLED by 0" splits at the first separator into "12_3" and
      // "CANCELLED by 0", and the cut at the space leaves "CANCELLED". Lines without the separator
      // are ignored.
      const size_t at = line.find(separator);
      if (at == std::string::npos) continue;
      std::string state = line.substr(at + 1);
      state = state.substr(0, state.find(' '));  // "CANCELLED by 0"
      states.push_back({line.substr(0, at), state});
    }
  };
  // -X leaves out the steps inside a job, which would otherwise be counted as extra tasks, and -P
  // separates the fields with a bar.
  const ProgramResult sacct =
      RunProgram({"sacct", "-n", "-P", "-X", "-j", joined, "-o", "JobID,State"}, "", kQueryTimeoutSeconds);
  // A successful answer ends the search even when it lists no job, so squeue is asked only when
  // sacct is absent, too slow or fails.
  if (sacct.started && !sacct.timedOut && sacct.status == 0) {
    r_source = "sacct";
    parse(sacct.out, '|');
    return states;
  }
  // -r prints each array task on a line of its own, as the counting in RunStatus needs, and
  // --states=all includes jobs that have already ended.
  const ProgramResult squeue =
      RunProgram({"squeue", "-h", "-r", "--states=all", "-j", joined, "-o", "%i %T"}, "", kQueryTimeoutSeconds);
  if (squeue.started && !squeue.timedOut && squeue.status == 0) {
    r_source = "squeue";
    parse(squeue.out, ' ');
    return states;
  }
  // An empty source tells the caller that neither query answered, as opposed to an answer that
  // knows none of the jobs.
  r_source = "";
  return states;
}

// The jobs of the last submission that are still queued or running: a second
// submission beside them would render the same pieces twice.
std::vector<std::string> ActiveJobs(const FarmLayout& layout) {
  // Without a job list there was no earlier submission, and ReadJobList would throw.
  if (!fs::exists(layout.jobsPath())) return {};
  const JobList list = ReadJobList(layout.jobsPath());
  std::vector<std::string> ids, active;
  for (const auto& job : list.jobs) ids.push_back(job.second);
  if (ids.empty()) return {};
  std::string source;
  for (const auto& [task, state] : JobStates(ids, source)) {
    // Only these final states count as done. Others, such as PENDING, RUNNING or COMPLETING, keep
    // the job active, and so does a state name not listed here.
    const bool done = state == "COMPLETED" || state == "CANCELLED" || state == "FAILED" || state == "TIMEOUT" ||
                      state == "OUT_OF_MEMORY" || state == "NODE_FAIL" || state == "PREEMPTED" ||
                      state == "BOOT_FAIL" || state == "DEADLINE";
    // Array tasks are folded into their job: "12_0" and "12_1" both give "12", which is then
    // reported once.
    const std::string job = task.substr(0, task.find('_'));
    if (!done && std::find(active.begin(), active.end(), job) == active.end()) active.push_back(job);
  }
  return active;
}

// Works in three stages: check the input and plan, print or write the scripts, then submit.
// Nothing is created on disk or sent to the scheduler by this function until the checks have
// passed and the dry run has returned, so a refused input leaves an earlier submission's scripts
// and job list as they were.
CommandResult RunSubmit(const FarmOptions& o) {
  const FrameRange frames = ParseFrameRange(o.frames);
  if (o.tiles < 1 || o.tiles > kMaxTiles) {
    throw UsageError{"--tiles is " + std::to_string(o.tiles) + "; allowed are 1 to " + std::to_string(kMaxTiles)};
  }
  CheckSlurmValues(o.resources);
  // The scene is checked here, once, rather than by every task.
  auto plugin = LoadPelagonPlugin(o.plugin);
  const LoadedScene scene = LoadScene(o.scene, *plugin);
  TileRegion({1, o.tiles}, scene.render.width, scene.render.height);
  const std::optional<std::string> sceneBytes = ReadWholeFile(o.scene);
  if (!sceneBytes) throw InputError{o.scene + ": cannot be read"};
  // The key ties images to this scene's bytes and sample count. PlanFarm keeps a file only if its
  // entry has the same key, so after a change of key the older pieces count as missing and are
  // rendered again.
  const std::string renderKey = RenderKey(*sceneBytes, scene.render.spp);

  FarmScriptInputs in;
  // The paths are made absolute because the batch job does not run in the folder where the user
  // typed them. A --pelagon value is taken as a path from the current folder and is not looked up
  // on PATH.
  in.pelagon = o.pelagon.empty() ? ProgramPath() : fs::absolute(o.pelagon).string();
  in.plugin = fs::absolute(o.plugin).lexically_normal().string();
  in.scene = fs::absolute(o.scene).lexically_normal().string();
  const std::string output = o.output.empty() ? DefaultImageOutput(o.scene) : o.output;
  OutputFormatOf(output, ImageOutputFormats());
  in.layout = LayoutOf(output);
  in.tileCount = o.tiles;
  in.resources = o.resources;
  const FarmLayout& layout = in.layout;
  // Tabs separate the manifest's fields and line breaks its entries. Refusing the path now avoids
  // rendering pieces that RecordInManifest would then reject.
  if ((layout.folder + layout.name + layout.extension).find_first_of("\t\n") != std::string::npos) {
    throw UsageError{"-o: the outputs' path holds a tab or a line break, which the manifest's lines cannot hold"};
  }
  const FarmPlan plan =
      PlanFarm(layout, FarmManifest::Read(layout.manifestPath()), frames.first, frames.last, o.tiles, renderKey);
  // Joins is the list to test, not pieces: when the tiles are all there but a frame is not yet
  // joined, pieces is empty and a join job is still needed.
  if (plan.joins.empty()) {
    std::printf("nothing to render: frames %d-%d are joined and in %s\n", frames.first, frames.last,
                layout.manifestPath().c_str());
    return CommandResult{};
  }
  // A dry run submits nothing, so it asks the scheduler nothing and works beside running jobs or
  // where Slurm is not installed.
  if (!o.dryRun) {
    const std::vector<std::string> active = ActiveJobs(layout);
    if (!active.empty()) {
      std::string list;
      for (const std::string& id : active) list += (list.empty() ? "" : ", ") + id;
      throw InputError{"job" + std::string(active.size() == 1 ? " " : "s ") + list +
                       " of the last submission for these outputs " + (active.size() == 1 ? "is" : "are") +
                       " still queued or running; wait for " + (active.size() == 1 ? "it" : "them") + " or scancel " +
                       (active.size() == 1 ? "it" : "them") + " first"};
    }
  }
  const std::string name = layout.name;
  const std::string renderScript = name + ".render.sbatch", joinScript = name + ".join.sbatch";
  std::vector<std::vector<std::string>> arrays;  // sbatch words of each render array
  std::vector<size_t> taskCounts;
  // Splits the pieces into arrays of at most kMaxArrayTasks. If that limit were 1000, 2500 pieces
  // would give offsets 0, 1000 and 2000 with 1000, 1000 and 500 tasks.
  for (size_t first = 0; first < plan.pieces.size(); first += kMaxArrayTasks) {
    const size_t count = std::min(plan.pieces.size() - first, size_t(kMaxArrayTasks));
    taskCounts.push_back(count);
    std::vector<std::string> words;
    // Options have to stand before the script's name, because sbatch hands the words after it to
    // the script.
    if (o.hold) words.push_back("--hold");
    // Task indices start at 0 in each array and the range is inclusive, so 5 tasks are 0-4. The
    // offset passed after the script's name places them within the whole list of pieces.
    words.push_back("--array=0-" + std::to_string(count - 1));
    words.push_back(renderScript);
    words.push_back(std::to_string(first));
    arrays.push_back(words);
  }

  if (o.dryRun) {
    std::printf("# %s/%s\n%s\n# %s/%s\n%s\n# submitted from %s as:\n", layout.slurmFolder().c_str(),
                renderScript.c_str(), RenderScript(in, plan).c_str(), layout.slurmFolder().c_str(), joinScript.c_str(),
                JoinScript(in, plan).c_str(), layout.slurmFolder().c_str());
    for (const auto& words : arrays) std::printf("#   sbatch --parsable %s\n", CommandText(words).c_str());
    std::printf("#   sbatch --parsable --dependency=afterany:<render jobs> %s\n", joinScript.c_str());
    return CommandResult{};
  }

  // The folders must exist before submission: sbatch is started in the slurm folder, and Slurm
  // does not create missing folders for log files.
  for (const std::string& folder : {layout.folder + "/tiles", layout.slurmFolder() + "/logs"}) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) throw InputError{folder + ": cannot be made (" + error.message() + ")"};
  }
  // Both scripts are written before the first sbatch call, which reads its script when the job is
  // submitted.
  WriteTextFile(layout.slurmFolder() + "/" + renderScript, RenderScript(in, plan));
  WriteTextFile(layout.slurmFolder() + "/" + joinScript, JoinScript(in, plan));

  // The job list grows in memory and is written out after each accepted job. If a later sbatch
  // call throws, the jobs already queued are on record, and the next submit finds them through
  // ActiveJobs. Until the first job is accepted, the list of the previous submission stays in
  // place.
  std::string jobs = "frames " + std::to_string(frames.first) + "-" + std::to_string(frames.last) + " tiles " +
                     std::to_string(o.tiles) + " render " + renderKey + "\n";
  std::vector<std::string> renderIds;
  for (size_t i = 0; i < arrays.size(); ++i) {
    renderIds.push_back(Sbatch(arrays[i], layout.slurmFolder(), "render array"));
    jobs += "render " + renderIds.back() + "\n";
    WriteTextFile(layout.jobsPath(), jobs);
    std::printf("render job %s: %zu task%s\n", renderIds.back().c_str(), taskCounts[i], taskCounts[i] == 1 ? "" : "s");
    // Flushed so that the id is visible, also through a pipe, while the next sbatch call may be
    // waiting for the controller.
    std::fflush(stdout);
  }
  std::vector<std::string> joinWords;
  // Gives for example --dependency=afterany:12:13. With afterany the join starts once the arrays
  // have ended, whether or not their tasks succeeded. When the tiles are all there already, no
  // array was submitted and the join gets no dependency.
  if (!renderIds.empty()) {
    std::string dependency = "--dependency=afterany";
    for (const std::string& id : renderIds) dependency += ":" + id;
    joinWords.push_back(dependency);
  }
  joinWords.push_back(joinScript);
  const std::string joinId = Sbatch(joinWords, layout.slurmFolder(), "join job");
  jobs += "join " + joinId + "\n";
  WriteTextFile(layout.jobsPath(), jobs);
  std::string joined;
  for (int frame : plan.joins) joined += " " + std::to_string(frame);
  std::printf("join job %s: frame%s%s\n", joinId.c_str(), plan.joins.size() == 1 ? "" : "s", joined.c_str());
  std::printf("pieces to render: %zu; tiles kept: %d; frames done: %d of %d\n", plan.pieces.size(), plan.tilesKept,
              plan.framesDone, frames.last - frames.first + 1);
  std::fflush(stdout);
  return CommandResult{};
}

// Reports without changing files or jobs. The scene is not opened; its path only supplies the
// default output name, so -o has to be given here if it was given to submit.
CommandResult RunStatus(const FarmOptions& o) {
  const FarmLayout layout = LayoutOf(o.output.empty() ? DefaultImageOutput(o.scene) : o.output);
  const JobList list = ReadJobList(layout.jobsPath());
  const FarmManifest manifest = FarmManifest::Read(layout.manifestPath());
  // Frames, tile count and render key come from the job list, so the report describes what was
  // submitted even if the scene has been edited since. Planning again checks the images on disk as
  // submit does, which means reading the listed files in full where key and size match.
  const FarmPlan plan = PlanFarm(layout, manifest, list.frames.first, list.frames.last, list.tiles, list.render);
  const int frameCount = list.frames.last - list.frames.first + 1;
  std::printf("farm %s: frames %d-%d, %d tile%s each\n", layout.name.c_str(), list.frames.first, list.frames.last,
              list.tiles, list.tiles == 1 ? "" : "s");
  std::printf("frames joined: %d of %d\n", plan.framesDone, frameCount);
  std::printf("tiles to join: %d there, %zu missing\n", plan.tilesKept, plan.pieces.size());
  for (const FarmPiece& p : plan.pieces) std::printf("missing: frame %d tile %d\n", p.frame, p.tile);
  std::vector<std::string> ids;
  for (const auto& job : list.jobs) ids.push_back(job.second);
  std::string source;
  // Without ids the scheduler is not asked. The decltype only names the type of an empty result;
  // JobStates is not called there.
  const auto states = ids.empty() ? decltype(JobStates(ids, source)){} : JobStates(ids, source);
  for (const auto& [kind, id] : list.jobs) {
    std::vector<std::pair<std::string, int>> counts;  // state, tasks
    for (const auto& taskState : states) {
      const std::string& task = taskState.first;
      const std::string& state = taskState.second;
      // The underscore keeps ids apart that share their first digits: job 12 takes "12" and "12_3"
      // but not "123_3".
      if (task != id && task.rfind(id + "_", 0) != 0) continue;
      // A short linear search keeps the states in the order in which the scheduler first listed
      // them, for a summary such as "3 COMPLETED, 1 RUNNING".
      auto it = std::find_if(counts.begin(), counts.end(), [&state](const auto& c) { return c.first == state; });
      if (it == counts.end()) counts.push_back({state, 1});
      else ++it->second;
    }
    std::string summary;
    for (const auto& [state, count] : counts) {
      summary += (summary.empty() ? "" : ", ") + std::to_string(count) + " " + state;
    }
    if (summary.empty())
      summary = source.empty() ? "unknown (neither sacct nor squeue answered)" : "no longer known to " + source;
    std::printf("job %s (%s): %s\n", id.c_str(), kind.c_str(), summary.c_str());
  }
  return CommandResult{};
}

// Submit and status share this option because both must arrive at the same layout; status finds
// the job list through it.
void AddFarmOptions(CLI::App* cmd, FarmOptions& o) {
  cmd->add_option("-o", o.output,
                  "The frames' path as render takes it: FOLDER/NAME.png or .exr (default: the scene's name with "
                  ".png); tiles, manifest and scripts go beside it");
}

}  // namespace

void AddFarmCommands(CLI::App& app, CommandAction& run) {
  auto* farm = app.add_subcommand("farm", "Render frames x tiles on a Slurm cluster and join them");
  farm->require_subcommand(1);
  // The parser keeps references to these fields and the action runs after this function has
  // returned. The callbacks therefore hold shared ownership, which keeps the options alive.
  auto options = std::make_shared<FarmOptions>();

  auto* submit = farm->add_subcommand("submit", "Submit the pieces that the manifest lacks as a job array and a join");
  submit->add_option("SCENE", options->scene, "Scene file (JSON), on a folder that the nodes share")->required();
  submit->add_option("--frames", options->frames, "Frames A-B")->required()->check(FrameRangeCheck());
  submit->add_option("--tiles", options->tiles, "Tiles per frame (1 to 4096); see render --tile for the grid")
      ->required();
  AddFarmOptions(submit, *options);
  submit->add_option("--partition", options->resources.partition, "Slurm partition of the tasks");
  submit->add_option("--account", options->resources.account, "Slurm account charged");
  submit->add_option("--time", options->resources.time, "Time limit of each task (Slurm's forms, e.g. 30 or 1:00:00)");
  submit->add_option("--cpus", options->resources.cpus, "CPUs (render threads) of each task (default 1)");
  submit->add_option("--mem", options->resources.memory, "Memory of each task (e.g. 4G)");
  submit->add_flag("--dry-run", options->dryRun, "Print the scripts and the sbatch commands; submit nothing");
  submit->add_flag("--hold", options->hold, "Submit the render tasks held (scontrol release starts them)");
  submit->add_option("--pelagon", options->pelagon, "The program that the tasks run (default: this one)");
  submit->add_option("--plugin", options->plugin, "Path of the plug-in module");
  // Parsing only stores the action; main runs it afterwards. run is captured by reference, so it
  // has to outlive the parse, while the stored action holds its own share of the options.
  submit->callback([&run, options] { run = [options] { return RunSubmit(*options); }; });

  auto* status = farm->add_subcommand("status", "What a farm render has done, and its jobs' states");
  status->add_option("SCENE", options->scene, "Scene file that was submitted")->required();
  AddFarmOptions(status, *options);
  status->callback([&run, options] { run = [options] { return RunStatus(*options); }; });

  auto* record = farm->add_subcommand("record", "Enter finished images in a farm's manifest (what tasks run)");
  auto manifest = std::make_shared<std::string>();
  auto files = std::make_shared<std::vector<std::string>>();
  record->add_option("MANIFEST", *manifest, "The manifest")->required();
  record->add_option("FILE", *files, "Images that pelagon render or join wrote")->required();
  // Both values are captured by shared pointer for the same reason as the options above: the
  // parser writes into them first and the action reads them later.
  record->callback([&run, manifest, files] {
    run = [manifest, files] {
      RecordInManifest(*manifest, *files);
      return CommandResult{};
    };
  });
}
