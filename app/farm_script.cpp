/*
 * Builds the text of two bash scripts from one farm plan and returns it; nothing here writes a
 * file or calls Slurm. RenderScript and JoinScript share Directives for the header lines and
 * ShellQuote for each path in the body. Directives puts the resource values in unchanged, and
 * neither script builder calls CheckSlurmValues, so a caller must have run that check first. Both
 * scripts take their paths from the same FarmLayout, which is how the join finds the files that
 * the render tasks wrote.
 */
#include "app/farm_script.h"

#include <regex>

#include "app/commands.h"

// Inside single quotes the shell expands nothing, so only the quote itself needs work: it closes
// the string, adds an escaped quote and opens the string again. The word it's becomes 'it'\''s',
// and an empty word becomes '', which still counts as one argument.
std::string ShellQuote(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

void CheckSlurmValues(const FarmResources& r) {
  // Each value is a reference into r, so the table must not outlive the call.
  struct Rule {
    const char* option;
    const std::string& value;
    const char* pattern;
    const char* allowed;
  };
  const Rule rules[] = {
      {"--partition", r.partition, "[A-Za-z0-9_.-]+(,[A-Za-z0-9_.-]+)*",
       "partition names of letters, digits, '_', '.' and '-', separated by commas"},
      {"--account", r.account, "[A-Za-z0-9_.-]+", "letters, digits, '_', '.' and '-'"},
      {"--time", r.time, "([0-9]+-)?[0-9]+(:[0-9]+){0,2}", "minutes, MM:SS, HH:MM:SS, D-HH, D-HH:MM or D-HH:MM:SS"},
      {"--mem", r.memory, "[0-9]+[KMGT]?", "a whole number of megabytes, or with K, M, G or T"},
  };
  for (const Rule& rule : rules) {
    // An empty value passes because Directives then leaves its line out. regex_match must cover
    // the whole value, so spaces and line breaks are refused too: for --mem, 16G passes while 16GB
    // and 1.5G do not.
    if (!rule.value.empty() && !std::regex_match(rule.value, std::regex(rule.pattern))) {
      throw UsageError{std::string(rule.option) + ": \"" + rule.value.substr(0, 100) + "\" is not allowed; " +
                       rule.allowed};
    }
  }
  if (r.cpus < 1 || r.cpus > 4096) {
    throw UsageError{"--cpus is " + std::to_string(r.cpus) + "; allowed are 1 to 4096"};
  }
}

std::string JobName(const FarmLayout& layout) {
  std::string name = "pelagon-" + layout.name;
  // Works byte by byte, so a character of several UTF-8 bytes becomes several underscores. An
  // output named "shot 1" gives pelagon-shot_1.
  for (char& c : name) {
    const bool plain =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    if (!plain) c = '_';
  }
  // The prefix takes 8 of the 64 characters, leaving 56 for the output's name. JoinScript adds its
  // -join after this cut, so the suffix is never lost.
  return name.substr(0, 64);
}

namespace {

// sbatch stops looking for #SBATCH lines at the first command, so both callers add this text
// before their set line. cpus is a parameter because the join asks for 1 whatever the resources
// say.
std::string Directives(const FarmScriptInputs& in, const std::string& jobName, const std::string& log, int cpus) {
  const FarmResources& r = in.resources;
  std::string text = "#SBATCH --job-name=" + jobName + "\n#SBATCH --output=logs/" + log + "\n";
  if (!r.partition.empty()) text += "#SBATCH --partition=" + r.partition + "\n";
  if (!r.account.empty()) text += "#SBATCH --account=" + r.account + "\n";
  if (!r.time.empty()) text += "#SBATCH --time=" + r.time + "\n";
  text += "#SBATCH --cpus-per-task=" + std::to_string(cpus) + "\n";
  if (!r.memory.empty()) text += "#SBATCH --mem=" + r.memory + "\n";
  return text;
}

}  // namespace

std::string RenderScript(const FarmScriptInputs& in, const FarmPlan& plan) {
  const FarmLayout& layout = in.layout;
  // Three lists in the order of plan.pieces, which become parallel bash arrays: entry k of each
  // describes piece k, counted from 0.
  std::string frames, tiles, outputs;
  for (const FarmPiece& p : plan.pieces) {
    frames += " " + std::to_string(p.frame);
    tiles += " " + std::to_string(p.tile);
    outputs += "  " + ShellQuote(layout.tilePath(p.frame, p.tile, in.tileCount)) + "\n";
  }
  std::string text = "#!/bin/bash\n";
  text += "# Made by pelagon farm submit: the tiles of " + std::to_string(plan.pieces.size()) +
          " pieces, one per array task. The task renders piece (array index + the first\n"
          "# argument, default 0) and enters it in the manifest. Run sbatch in the folder of this script.\n";
  text += Directives(in, JobName(layout), "%x-%A_%a.out", in.resources.cpus);
  // With -e a failed render ends the task before the record line, so the manifest gets no entry
  // for it. With -u an index past the arrays stops at the output line, before anything is
  // rendered.
  text += "set -euo pipefail\n";
  text += "pelagon=" + ShellQuote(in.pelagon) + "\n";
  text += "plugin=" + ShellQuote(in.plugin) + "\n";
  text += "scene=" + ShellQuote(in.scene) + "\n";
  text += "manifest=" + ShellQuote(layout.manifestPath()) + "\n";
  text += "tiles=" + std::to_string(in.tileCount) + "\n";
  text += "frames=(" + frames + " )\n";
  text += "tile_numbers=(" + tiles + " )\n";
  text += "outputs=(\n" + outputs + ")\n";
  // With a first argument of 1000, array task 5 renders piece 1005; without an argument it renders
  // piece 5.
  text += "piece=$(( ${1:-0} + SLURM_ARRAY_TASK_ID ))\n";
  text += "output=${outputs[piece]}\n";
  text +=
      "\"$pelagon\" render \"$scene\" --plugin \"$plugin\" --frame \"${frames[piece]}\" \\\n"
      "  --tile \"${tile_numbers[piece]}/$tiles\" --threads \"${SLURM_CPUS_PER_TASK:-1}\" -o \"$output\"\n";
  text += "\"$pelagon\" farm record \"$manifest\" \"$output\"\n";
  return text;
}

std::string JoinScript(const FarmScriptInputs& in, const FarmPlan& plan) {
  const FarmLayout& layout = in.layout;
  std::string text = "#!/bin/bash\n";
  text +=
      "# Made by pelagon farm submit: joins each frame below from its tiles and enters it in the\n"
      "# manifest; a frame with a piece missing fails the job and is named in its log.\n";
  text += Directives(in, JobName(layout) + "-join", "%x-%j.out", 1);
  // Leaves out -e, unlike the render script, so that a frame that cannot be joined does not keep
  // the later ones from being tried. join_frame sets failed instead, and the last line turns it
  // into the job's exit status.
  text += "set -uo pipefail\n";
  text += "pelagon=" + ShellQuote(in.pelagon) + "\n";
  text += "manifest=" + ShellQuote(layout.manifestPath()) + "\n";
  text += "failed=0\n";
  text +=
      "join_frame() {\n"
      "  local output=$1\n"
      "  shift\n"
      "  if \"$pelagon\" join \"$@\" -o \"$output\" && \"$pelagon\" farm record \"$manifest\" \"$output\"; then\n"
      "    echo \"joined $output\"\n"
      "  else\n"
      "    failed=1\n"
      "  fi\n"
      "}\n";
  for (int frame : plan.joins) {
    text += "join_frame " + ShellQuote(layout.framePath(frame));
    // Tiles count from 1, and all tiles of the frame are listed, whether or not this plan renders
    // them.
    for (int tile = 1; tile <= in.tileCount; ++tile) {
      text += " \\\n  " + ShellQuote(layout.tilePath(frame, tile, in.tileCount));
    }
    text += "\n";
  }
  text += "exit \"$failed\"\n";
  return text;
}
