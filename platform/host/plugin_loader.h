// PluginLibrary: loads a plug-in module the way the host does at start-up. The
// module is loaded (its entry routine runs), its four exports are read, and its
// class descriptors are registered with the ClassDirectory until it is unloaded.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/class_desc.h"

// Host SDK versions that plug-ins report through LibVersion.
constexpr ULONG kHostVersion9 = (9000ul << 16) | (21ul << 8);      // 0x23281500
constexpr ULONG kHostVersion2009 = (11000ul << 16) | (25ul << 8);  // 0x2AF81900

class PluginLibrary {
 public:
  // Loads the module at path; null with *error set when it is not a plug-in.
  static std::unique_ptr<PluginLibrary> Load(const std::string& path, std::string* error);
  ~PluginLibrary();
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

  HMODULE Module() const { return module_; }
  const std::string& Path() const { return path_; }
  // LibDescription's answer; empty when it gave none.
  const std::string& Description() const { return description_; }
  ULONG Version() const { return version_; }
  const std::vector<ClassDesc*>& Classes() const { return classes_; }
  // The module's export, by name (for programs and tests that call entry points).
  void* Export(const char* name) const;

 private:
  PluginLibrary() = default;
  HMODULE module_ = nullptr;
  std::string path_;
  std::string description_;
  ULONG version_ = 0;
  std::vector<ClassDesc*> classes_;
};
