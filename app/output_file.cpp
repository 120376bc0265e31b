/*
 * Derives output names and formats from paths, and tests an output against the file system before
 * anything is written to it. RefuseOverwritingAnInput relies on InputFiles for the comparison, and
 * OutputFormatOf matches the lower-cased extension against the table through ExtensionOf.
 * RefuseUnwritableOutput finds out by really opening a temporary file, not by reading permissions.
 */
#include "app/output_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "app/commands.h"
#include "win/atomic_file.h"

namespace {

struct FormatName {
  OutputFormat format;
  const char* extension;
};

constexpr FormatName kFormatNames[] = {
    {OutputFormat::kPng, ".png"}, {OutputFormat::kExr, ".exr"}, {OutputFormat::kProxy, ".vrmesh"}};

std::string LowerCaseExtension(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  // A dot before the last slash belongs to a folder: out.v2/frame has no extension, and neither
  // has a name that ends in its dot.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot + 1 == path.size()) return "";
  std::string extension = path.substr(dot);
  for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return extension;
}

std::string Why(int error) { return std::error_code(error, std::generic_category()).message(); }

}  // namespace

std::string DefaultImageOutput(const std::string& scene, const std::string& suffix) {
  // Without a slash, find_last_of gives npos, and npos + 1 wraps to 0, so the whole string is
  // kept.
  std::string stem = scene.substr(scene.find_last_of('/') + 1);
  const size_t dot = stem.find_last_of('.');
  // Only the last extension goes: meadow.v2.json leaves meadow.v2. A name whose only dot comes
  // first, such as .json, stays whole.
  if (dot != std::string::npos && dot > 0) stem = stem.substr(0, dot);
  return stem + suffix + ".png";
}

std::string InputFiles::sameFileAs(const std::string& output) const {
  struct stat out {};
  if (::stat(output.c_str(), &out) != 0) return "";
  for (const std::string& input : paths_) {
    struct stat in {};
    // Inode numbers are unique only within one device, so both must agree. An input that stat
    // cannot find is passed over.
    if (::stat(input.c_str(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino) return input;
  }
  return "";
}

void RefuseOverwritingAnInput(const std::string& output, const InputFiles& inputs) {
  const std::string input = inputs.sameFileAs(output);
  if (input.empty()) return;
  // The input is named as well only when its spelling differs from the output's.
  const std::string named = input == output ? "" : " (" + input + ")";
  throw InputError{output + ": output is the same file as an input" + named};
}

const char* ExtensionOf(OutputFormat format) {
  for (const FormatName& f : kFormatNames) {
    if (f.format == format) return f.extension;
  }
  return "";
}

std::vector<OutputFormat> ImageOutputFormats() { return {OutputFormat::kPng, OutputFormat::kExr}; }

OutputFormat OutputFormatOf(const std::string& output, const std::vector<OutputFormat>& allowed) {
  const std::string extension = LowerCaseExtension(output);
  std::string list;
  for (OutputFormat format : allowed) {
    if (extension == ExtensionOf(format)) return format;
    list += (list.empty() ? "" : ", ") + std::string(ExtensionOf(format));
  }
  if (extension.empty()) throw UsageError{output + ": has no extension to name its format (allowed: " + list + ")"};
  throw UsageError{output + ": \"" + extension + "\" is not a format written here (allowed: " + list + ")"};
}

void RefuseUnwritableOutput(const std::string& output) {
  struct stat info {};
  // A folder needs its own test, because the trial file is made under another name and could be
  // opened even though a folder holds the output's name.
  if (::stat(output.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    throw InputError{output + ": cannot be written (" + Why(EISDIR) + ")"};
  }
  AtomicFile trial(output);
  // An empty temporary path is reported as a name that is too long, before fopen is tried.
  if (trial.temporaryPath().empty()) throw InputError{output + ": cannot be written (" + Why(ENAMETOOLONG) + ")"};
  FILE* file = std::fopen(trial.temporaryPath().c_str(), "wb");
  if (file == nullptr) throw InputError{output + ": cannot be written (" + Why(errno) + ")"};
  std::fclose(file);  // the trial goes with its object, uncommitted
}
