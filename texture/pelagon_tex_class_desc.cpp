// PelagonTexClassDesc: the texture's descriptor.
#include "texture/pelagon_tex_class_desc.h"

#include "host/interface.h"
#include "resources/entry_guard.h"
#include "resources/module_strings.h"
#include "texture/pelagon_tex.h"

namespace {

// The host application that does not offer this texture.
constexpr DWORD kAppIdWithoutTexture = 5;
constexpr BlockID kTexBlockId = 0;
// Must stay 0: the texture's GetReference and SetReference accept no other index, so a block made
// under another number would never reach pblock.
constexpr int kTexBlockReference = 0;
constexpr int kTexDialog = 124;

class PelagonTexClassDesc : public ClassDesc2 {
 public:
  // Only the answer to this query depends on the application; Create makes the texture in any of
  // them.
  int IsPublic() override { return GetAppID() != kAppIdWithoutTexture; }
  void* Create(BOOL /*loading*/) override {
    // The constructor also makes the parameter block through this descriptor, so a throw there or
    // in the allocation ends as a null result.
    return Guarded(nullptr, []() -> void* { return new PelagonTex; });
  }
  const MCHAR* ClassName() override { return "PelagonTexture"; }
  SClass_ID SuperClassID() override { return TEXMAP_CLASS_ID; }
  Class_ID ClassID() override { return kPelagonTexClassId; }
  const MCHAR* Category() override { return ""; }
  const MCHAR* InternalName() override { return "PelagonTexture"; }
  HINSTANCE HInstance() override { return PelagonModuleHandle(); }
};

PelagonTexClassDesc texDesc;
// After the descriptor, which it registers with as it is built.
ParamBlockDesc2 texBlockDesc(kTexBlockId, "parameters", 0, &texDesc, P_AUTO_CONSTRUCT | P_AUTO_UI, kTexBlockReference,
                             kTexDialog, IDS_PARAMS, 0, 0, static_cast<ParamMap2UserDlgProc*>(nullptr), p_end);

}  // namespace

ClassDesc2* GetPelagonTexDesc() { return &texDesc; }

// One description serves all textures, so the dialog procedure set on it belongs to one texture at
// a time.
ParamBlockDesc2* GetPelagonTexBlockDesc() { return &texBlockDesc; }
