/*
 * Looks up a texture map by name in the host, opens it in the material editor and sets the host's
 * display gamma. The two lookups report failure as an InputError that starts with the scene's
 * path.
 */
#include "app/map_page.h"

#include "app/commands.h"
#include "host/gamma.h"
#include "host/interface.h"
#include "host/mtl_editor.h"

Texmap* ChooseSceneMap(const LoadedScene& scene, const std::string& name) {
  for (MtlBase* mtl : GetCOREInterface()->SceneMtls()) {
    // The class check is what makes the cast valid: a material of the same name is passed over. Of
    // several maps with one name, the first wins.
    if (mtl->GetName() == name && mtl->SuperClassID() == TEXMAP_CLASS_ID) return static_cast<Texmap*>(mtl);
  }
  throw InputError{scene.path + ": no map is named \"" + name + "\""};
}

HWND OpenMapPage(const LoadedScene& scene, Texmap* map) {
  MtlEditor& editor = GetMtlEditor();
  // Pages are asked for only after Edit succeeds. Both failures close the editor before throwing;
  // on success it stays open, since the caller gets one of its windows.
  if (!editor.Edit(map) || editor.Pages().empty()) {
    editor.Close();
    throw InputError{scene.path + ": the map \"" + map->GetName() + "\" has no parameter page"};
  }
  return editor.Pages().front().window;
}

void AddGammaOption(CLI::App* cmd, std::optional<float>& r_gamma) {
  cmd->add_option("--gamma", r_gamma, "Turn the host's gamma correction on with this display gamma (0.1 to 10)")
      ->check(CLI::Range(0.1f, 10.f));
}

void ApplyGamma(const std::optional<float>& gamma) {
  // Without a value the correction is switched off and dispGamma keeps what it held.
  gammaMgr.enable = gamma ? TRUE : FALSE;
  if (gamma) gammaMgr.dispGamma = *gamma;
}
