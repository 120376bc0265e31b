// Modules: dlopen'ed images with their entry routine and embedded resource script.
#include <dlfcn.h>

#include <cstring>
#include <mutex>
#include <set>

#include "win/commctrl.h"
#include "win/resource_script.h"
#include "win/windows.h"

// The symbol under which the build stores a module's resource script.
constexpr const char* kResourceSymbol = "WinResourceScript";

// A module handle is a pointer to one of these, created by LoadLibraryA and deleted by
// FreeLibrary; resources stays empty when the image exports no script.
struct HINSTANCE__ {
  void* image = nullptr;
  std::optional<ResourceScript> resources;
};

namespace {

using DllMainProc = BOOL (*)(HINSTANCE, DWORD, LPVOID);

// Guards only the set. It is not recursive, so it is released before DllMain runs, which may call
// back into these functions.
std::mutex modulesMutex;
std::set<HINSTANCE>& Modules() {
  static std::set<HINSTANCE> modules;
  return modules;
}

// Compares the pointer without dereferencing it, so a freed or foreign handle can be tested.
bool IsModule(HINSTANCE instance) {
  std::lock_guard lock(modulesMutex);
  return Modules().count(instance) != 0;
}

int commonControlsInits = 0;

}  // namespace

HMODULE LoadLibraryA(LPCSTR path) {
  // dlopen(nullptr) would return the main program, hence the check. RTLD_NOW makes unresolved
  // symbols fail here, not at a later call.
  void* image = path ? dlopen(path, RTLD_NOW | RTLD_LOCAL) : nullptr;
  if (image == nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  auto* module = new HINSTANCE__;
  module->image = image;
  if (const auto* script = static_cast<const char*>(dlsym(image, kResourceSymbol))) {
    module->resources = ParseResourceScript(script);
  }
  {
    std::lock_guard lock(modulesMutex);
    // Registered before DllMain runs, so the entry routine can already use its own handle.
    Modules().insert(module);
  }
  if (auto entry = reinterpret_cast<DllMainProc>(dlsym(image, "DllMain"))) {
    if (!entry(module, DLL_PROCESS_ATTACH, nullptr)) {
      // A refused attach still gets DLL_PROCESS_DETACH through FreeLibrary; the error is set
      // afterwards so that nothing in the unload replaces it.
      FreeLibrary(module);
      SetLastError(ERROR_MOD_NOT_FOUND);
      return nullptr;
    }
  }
  return module;
}

BOOL FreeLibrary(HMODULE module) {
  if (!IsModule(module)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Detach comes first, while the handle is still registered and the image mapped; after dlclose
  // the entry's code may be gone.
  if (auto entry = reinterpret_cast<DllMainProc>(dlsym(module->image, "DllMain"))) {
    entry(module, DLL_PROCESS_DETACH, nullptr);
  }
  {
    std::lock_guard lock(modulesMutex);
    Modules().erase(module);
  }
  dlclose(module->image);
  delete module;
  return TRUE;
}

void* GetProcAddress(HMODULE module, LPCSTR name) {
  if (!IsModule(module) || name == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  void* proc = dlsym(module->image, name);
  if (proc == nullptr) SetLastError(ERROR_PROC_NOT_FOUND);
  return proc;
}

const ResourceScript* ModuleResources(HINSTANCE instance) {
  if (!IsModule(instance) || !instance->resources) return nullptr;
  return &*instance->resources;
}

int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int bufferMax) {
  const ResourceScript* resources = ModuleResources(instance);
  if (resources == nullptr || buffer == nullptr || bufferMax <= 0) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return 0;
  }
  const auto it = resources->strings.find(id);
  if (it == resources->strings.end()) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return 0;
  }
  // One byte is kept for the terminator: "Hello" with bufferMax 4 is stored as "Hel" and returns
  // 3.
  const size_t n = std::min(it->second.size(), static_cast<size_t>(bufferMax - 1));
  std::memcpy(buffer, it->second.data(), n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

void InitCommonControls() { ++commonControlsInits; }

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init) {
  if (init == nullptr || init->dwSize != sizeof(INITCOMMONCONTROLSEX)) return FALSE;
  ++commonControlsInits;
  return TRUE;
}

int CommonControlsInitCount() { return commonControlsInits; }
