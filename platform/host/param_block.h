// ParamBlockDesc2 and IParamBlock2: a class's description of a parameter block and
// the block itself. Only what a block without parameters needs is here: the block
// identity, automatic construction as a reference, and the automatic rollup with a
// user dialog procedure.
#pragma once

#include <cstdarg>

#include "host/class_desc.h"
#include "host/object.h"

class IParamMap2;
class ParamMap2UserDlgProc;

// Description flags.
constexpr USHORT P_AUTO_CONSTRUCT = 0x0001;
constexpr USHORT P_AUTO_UI = 0x0002;
// Ends the variable argument list of a description.
constexpr int p_end = -1;

class ParamBlockDesc2 {
 public:
  // (id, internal name, local name string id, owner class, flags (passed as int:
  // the last named argument before the variable list must not be promoted), then for
  // P_AUTO_CONSTRUCT the reference number, for P_AUTO_UI the dialog template id,
  // the title string id, the flag mask, the rollup flags and the dialog procedure,
  // then p_end). The description registers itself with its owner class.
  ParamBlockDesc2(BlockID id, const MCHAR* internalName, int localName, ClassDesc2* owner, int flags, ...);

  // The procedure of the block's rollup, also handed to the map made from this
  // description most recently while it is open (param_map.h).
  void SetUserDlgProc(ParamMap2UserDlgProc* proc) { SetUserDlgProc(0, proc); }
  void SetUserDlgProc(int mapIndex, ParamMap2UserDlgProc* proc);

  BlockID ID = 0;
  const MCHAR* internalName = nullptr;
  int localName = 0;
  ClassDesc2* cd = nullptr;
  USHORT flags = 0;
  int refNumber = -1;
  int dialogTemplate = 0;
  int titleStringId = 0;
  int flagMask = 0;
  int rollupFlags = 0;
  ParamMap2UserDlgProc* userDlgProc = nullptr;
  IParamMap2* liveMap = nullptr;  // the map made last from this description, while it is open
  bool malformed = false;         // the argument list did not end with p_end where expected
};

class IParamBlock2 : public ReferenceTarget {
 public:
  explicit IParamBlock2(ParamBlockDesc2* desc) : desc_(desc) {}
  SClass_ID SuperClassID() override { return PARAMETER_BLOCK2_CLASS_ID; }
  BlockID ID() const { return desc_ ? desc_->ID : 0; }
  ParamBlockDesc2* GetDesc() const { return desc_; }
  int NumParams() const { return 0; }
  ReferenceTarget* Clone(RemapDir& /*remap*/) override { return new IParamBlock2(desc_); }

 private:
  ParamBlockDesc2* desc_;
};

IParamBlock2* CreateParameterBlock2(ParamBlockDesc2* desc, ReferenceMaker* owner);
