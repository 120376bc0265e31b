// The Slurm batch scripts of a farm render: one job array whose task k renders
// piece k (a frame's tile) and records it in the manifest, and one join job that
// joins every planned frame from its tiles and records it.
//
// Nothing from the user reaches a shell unquoted. Paths (the program, the plug-in,
// the scene, every output) appear only in the scripts' bodies, each in single
// quotes with a quote inside written as '\'' (ShellQuote). Values that Slurm reads
// from "#SBATCH" lines, where no quoting applies, are checked against what Slurm
// accepts and refused otherwise (CheckSlurmValues); the job name is made of the
// output's name with every other character than letters, digits, '.', '_' and '-'
// turned into '_'. Log paths are relative to the slurm folder, which sbatch is run in.
#pragma once

#include <string>
#include <vector>

#include "app/farm_plan.h"

struct FarmResources {
  std::string partition, account, time, memory;  // empty: the cluster's default
  int cpus = 1;
};

struct FarmScriptInputs {
  std::string pelagon;  // the program the tasks run
  std::string plugin;
  std::string scene;
  FarmLayout layout;
  int tileCount = 1;
  FarmResources resources;
};

// The word in single quotes, safe to paste into a shell command.
std::string ShellQuote(const std::string& word);

// Throws UsageError naming the option whose value Slurm would not read as meant.
void CheckSlurmValues(const FarmResources& resources);

// first is the piece of array task 0 (the script's first argument; arrays are at
// most kMaxArrayTasks long, so more pieces take several arrays of one script).
std::string RenderScript(const FarmScriptInputs& inputs, const FarmPlan& plan);
std::string JoinScript(const FarmScriptInputs& inputs, const FarmPlan& plan);
std::string JobName(const FarmLayout& layout);

// Slurm's default MaxArraySize of 1001 allows indices 0 to 1000.
inline constexpr int kMaxArrayTasks = 1000;
