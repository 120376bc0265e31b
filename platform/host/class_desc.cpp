/*
 * Looks up class descriptors and their parameter block descriptions, and builds the blocks an
 * owner needs. A ParamBlockDesc2 adds itself to its class while it is constructed, so it must
 * exist before MakeAutoParamBlocks runs for an owner of that class. Both lookups are linear,
 * return the first match and give null when nothing matches.
 */
#include "host/class_desc.h"

#include "host/param_block.h"

ParamBlockDesc2* ClassDesc2::GetParamBlockDescByID(BlockID id) const {
  for (ParamBlockDesc2* pbd : blocks_) {
    if (pbd->ID == id) return pbd;
  }
  return nullptr;
}

void ClassDesc2::MakeAutoParamBlocks(ReferenceMaker* owner) {
  for (ParamBlockDesc2* pbd : blocks_) {
    if ((pbd->flags & P_AUTO_CONSTRUCT) && pbd->refNumber >= 0) {
      owner->ReplaceReference(pbd->refNumber, CreateParameterBlock2(pbd, owner));
    }
  }
}

ClassDirectory& ClassDirectory::Instance() {
  // Allocated on first use and not deleted, so it stays usable while other static objects are
  // destroyed at exit.
  static ClassDirectory* directory = new ClassDirectory;
  return *directory;
}

ClassDesc* ClassDirectory::Find(SClass_ID superClass, const Class_ID& id) const {
  for (ClassDesc* cd : classes_) {
    if (cd->SuperClassID() == superClass && cd->ClassID() == id) return cd;
  }
  return nullptr;
}

ParamBlockDesc2::ParamBlockDesc2(BlockID id, const MCHAR* name, int local, ClassDesc2* owner, int f, ...)
    : ID(id), internalName(name), localName(local), cd(owner), flags(static_cast<USHORT>(f)) {
  va_list args;
  va_start(args, f);
  // The flags alone decide which arguments are read, so callers must pass them in exactly this
  // order and with these types.
  if (flags & P_AUTO_CONSTRUCT) refNumber = va_arg(args, int);
  if (flags & P_AUTO_UI) {
    dialogTemplate = va_arg(args, int);
    titleStringId = va_arg(args, int);
    flagMask = va_arg(args, int);
    rollupFlags = va_arg(args, int);
    userDlgProc = va_arg(args, ParamMap2UserDlgProc*);
  }
  // Parameter definitions would follow here; a block without parameters ends now.
  malformed = va_arg(args, int) != p_end;
  va_end(args);
  if (cd) cd->AddParamBlockDesc(this);
}

IParamBlock2* CreateParameterBlock2(ParamBlockDesc2* desc, ReferenceMaker*) { return new IParamBlock2(desc); }
