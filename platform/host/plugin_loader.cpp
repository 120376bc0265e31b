/*
 * Ties a plug-in module's time in memory to a PluginLibrary object. Load looks up four exports by
 * name, calls them and registers the class descriptors they hand out; the destructor withdraws
 * those descriptors and then lets go of the module.
 */
#include "host/plugin_loader.h"

namespace {
using LibDescriptionProc = const TCHAR* (*)();
using LibNumberClassesProc = int (*)();
using LibClassDescProc = ClassDesc* (*)(int);
using LibVersionProc = ULONG (*)();
}  // namespace

std::unique_ptr<PluginLibrary> PluginLibrary::Load(const std::string& path, std::string* error) {
  HMODULE module = LoadLibraryA(path.c_str());
  if (module == nullptr) {
    if (error) *error = path + ": cannot be loaded as a module";
    return nullptr;
  }
  auto description = reinterpret_cast<LibDescriptionProc>(GetProcAddress(module, "LibDescription"));
  auto numberClasses = reinterpret_cast<LibNumberClassesProc>(GetProcAddress(module, "LibNumberClasses"));
  auto classDesc = reinterpret_cast<LibClassDescProc>(GetProcAddress(module, "LibClassDesc"));
  auto version = reinterpret_cast<LibVersionProc>(GetProcAddress(module, "LibVersion"));
  if (!description || !numberClasses || !classDesc || !version) {
    // No PluginLibrary owns the module yet, so this path has to release it itself.
    FreeLibrary(module);
    if (error)
      *error = path + ": not a plug-in (it lacks LibDescription, LibNumberClasses, LibClassDesc or LibVersion)";
    return nullptr;
  }
  std::unique_ptr<PluginLibrary> library(new PluginLibrary);
  // From here on the destructor frees the module, whichever way the object goes.
  library->module_ = module;
  library->path_ = path;
  if (const TCHAR* text = description()) library->description_ = text;
  library->version_ = version();
  const int count = numberClasses();
  for (int i = 0; i < count; ++i) {
    // A null descriptor is skipped, so Classes() can be shorter than the count the module
    // reported.
    if (ClassDesc* cd = classDesc(i)) {
      library->classes_.push_back(cd);
      ClassDirectory::Instance().Add(cd);
    }
  }
  return library;
}

PluginLibrary::~PluginLibrary() {
  // Descriptors leave the directory first: they come from the module, and the directory must not
  // hold them once it is unloaded.
  for (ClassDesc* cd : classes_) ClassDirectory::Instance().Remove(cd);
  if (module_) FreeLibrary(module_);
}

void* PluginLibrary::Export(const char* name) const { return GetProcAddress(module_, name); }
