// Files the program writes, checked before any work is done: an output is never one
// of the run's inputs (compared by device and inode, so another spelling, a hard
// link or a symbolic link of an input counts as the input), its extension names the
// format it is written in, and its folder takes a new file there. The checks throw
// InputError (exit 1) naming the output, or UsageError (exit 2) for an extension
// that names no format the command writes.
#pragma once

#include <string>
#include <vector>

// The image a command writes when no -o is given: the scene's name without its
// folder and extension, then `suffix` and .png, in the current folder
// (scenes/meadow.json gives meadow.png, and meadow_preview.png for "_preview").
std::string DefaultImageOutput(const std::string& scene, const std::string& suffix = "");

// The files a run reads, as they were named.
class InputFiles {
 public:
  void add(const std::string& path) { paths_.push_back(path); }
  const std::vector<std::string>& paths() const { return paths_; }
  // The input that `output` is the same file as, or "" when it is none of them (or
  // does not exist yet).
  std::string sameFileAs(const std::string& output) const;

 private:
  std::vector<std::string> paths_;
};

// Refuses an output that is the same file as an input: "output is the same file as
// an input".
void RefuseOverwritingAnInput(const std::string& output, const InputFiles& inputs);

enum class OutputFormat { kPng, kExr, kProxy };

// The format that an output's extension names (case does not matter), of those
// allowed; anything else is a usage error listing the allowed extensions.
OutputFormat OutputFormatOf(const std::string& output, const std::vector<OutputFormat>& allowed);
// The image formats the render command writes.
std::vector<OutputFormat> ImageOutputFormats();
const char* ExtensionOf(OutputFormat format);

// Refuses an output that cannot be written where it stands: a missing folder, a
// file where the folder should be, a folder of that name, a folder that takes no
// new file. A trial file is made beside it the way the output will be written and
// removed again.
void RefuseUnwritableOutput(const std::string& output);
