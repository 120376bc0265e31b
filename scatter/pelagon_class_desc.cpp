// PelagonClassDesc: tells the host how to name, classify and create the scatter object.
#include "scatter/pelagon_class_desc.h"

#include "resources/entry_guard.h"
#include "resources/module_strings.h"
#include "scatter/pelagon.h"

namespace {

class PelagonClassDesc : public ClassDesc2 {
 public:
  int IsPublic() override { return 1; }
  void* Create(BOOL /*loading*/) override {
    // Guarded turns an exception from the constructor into nullptr, so none reaches the host; an
    // object that is returned belongs to the host.
    return Guarded(nullptr, []() -> void* { return new Pelagon; });
  }
  const MCHAR* ClassName() override { return GetString(IDS_CLASS_NAME); }
  SClass_ID SuperClassID() override { return GEOMOBJECT_CLASS_ID; }
  Class_ID ClassID() override { return kPelagonClassId; }
  const MCHAR* Category() override { return GetString(IDS_CATEGORY); }
  const MCHAR* InternalName() override { return GetString(IDS_CLASS_NAME); }
  HINSTANCE HInstance() override { return PelagonModuleHandle(); }
};

// The host works with a pointer to this descriptor, so it is one static instance that outlives
// each call and is not to be deleted.
PelagonClassDesc pelagonDesc;

}  // namespace

ClassDesc2* GetPelagonDesc() { return &pelagonDesc; }
