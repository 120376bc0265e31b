// Class descriptors: how the host names, classifies and creates a plug-in's
// classes. ClassDirectory keeps every descriptor of every loaded plug-in.
#pragma once

#include <vector>

#include "host/max_types.h"
#include "host/object.h"

class ParamBlockDesc2;
class IParamBlock2;
class IMtlParams;
class ParamDlg;
class ReferenceMaker;

class ClassDesc : public MaxHeapOperators {
 public:
  virtual ~ClassDesc() = default;
  virtual int IsPublic() = 0;
  virtual void* Create(BOOL loading = FALSE) = 0;
  virtual const MCHAR* ClassName() = 0;
  virtual SClass_ID SuperClassID() = 0;
  virtual Class_ID ClassID() = 0;
  virtual const MCHAR* Category() = 0;
};

class ClassDesc2 : public ClassDesc {
 public:
  virtual const MCHAR* InternalName() { return nullptr; }
  virtual HINSTANCE HInstance() { return nullptr; }

  // Parameter block descriptions register themselves with their class.
  void AddParamBlockDesc(ParamBlockDesc2* pbd) { blocks_.push_back(pbd); }
  int NumParamBlockDescs() const { return static_cast<int>(blocks_.size()); }
  ParamBlockDesc2* GetParamBlockDesc(int i) const { return blocks_[static_cast<size_t>(i)]; }
  ParamBlockDesc2* GetParamBlockDescByID(BlockID id) const;
  // Builds every block whose description asks for automatic construction and
  // hands it to the owner as the reference the description names.
  void MakeAutoParamBlocks(ReferenceMaker* owner);
  // Creates the automatic rollups of the owner's blocks for a material editor.
  virtual ParamDlg* CreateParamDlgs(HWND editorWindow, IMtlParams* params, ReferenceTarget* owner);

 private:
  std::vector<ParamBlockDesc2*> blocks_;
};

// The descriptors the host knows, in the order plug-ins registered them.
class ClassDirectory {
 public:
  static ClassDirectory& Instance();
  void Add(ClassDesc* cd) { classes_.push_back(cd); }
  void Remove(ClassDesc* cd) { std::erase(classes_, cd); }
  ClassDesc* Find(SClass_ID superClass, const Class_ID& id) const;
  const std::vector<ClassDesc*>& Classes() const { return classes_; }

 private:
  std::vector<ClassDesc*> classes_;
};
