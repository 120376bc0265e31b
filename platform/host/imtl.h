// Materials and texture maps: named scene items evaluated through a ShadeContext.
#pragma once

#include "host/object.h"
#include "host/point3.h"

class ShadeContext;
class ParamDlg;
class IMtlParams;

class MtlBase : public ReferenceTarget {
 public:
  MtlBase() = default;
  MtlBase(const MtlBase&) = delete;
  // Assigns what every map and material has (its name); not what references it.
  MtlBase& operator=(const MtlBase& from) {
    name_ = from.name_;
    return *this;
  }
  const TSTR& GetName() const { return name_; }
  void SetName(const TSTR& name) { name_ = name; }
  virtual void Update(TimeValue /*t*/, Interval& /*valid*/) {}
  virtual void Reset() {}
  virtual Interval Validity(TimeValue /*t*/) { return FOREVER; }
  virtual ParamDlg* CreateParamDlg(HWND /*editorWindow*/, IMtlParams* /*params*/) { return nullptr; }
  // Loads the files a map reads (bitmaps); nonzero on success.
  virtual int LoadMapFiles(TimeValue /*t*/) { return 1; }

 private:
  TSTR name_;
};

class Texmap : public MtlBase {
 public:
  SClass_ID SuperClassID() override { return TEXMAP_CLASS_ID; }
  virtual AColor EvalColor(ShadeContext& sc) = 0;
  // The mean of the colour's three channels unless a map knows better.
  virtual float EvalMono(ShadeContext& sc) {
    const AColor c = EvalColor(sc);
    return (c.r + c.g + c.b) / 3.f;
  }
  virtual Point3 EvalNormalPerturb(ShadeContext& /*sc*/) { return Point3(); }
};

class Mtl : public MtlBase {
 public:
  SClass_ID SuperClassID() override { return MATERIAL_CLASS_ID; }
};
