// StdMtl: the host's standard material, reduced to what scenes here use: a diffuse
// colour, optionally replaced by a diffuse map. The material holds a reference on
// its map for as long as it uses it.
// MultiMtl: the host's multi/sub-object material: sub-material i shades the faces
// whose material number is i, numbers past the last wrapping round (n modulo the
// count), as the host's own does. It holds a reference on each sub-material.
#pragma once

#include <vector>

#include "host/imtl.h"
#include "host/shade_context.h"

class StdMtl : public Mtl {
 public:
  StdMtl() = default;
  ~StdMtl() override { SetDiffuseMap(nullptr); }
  StdMtl(const StdMtl&) = delete;
  StdMtl& operator=(const StdMtl&) = delete;

  Color diffuse{0.5f, 0.5f, 0.5f};
  Texmap* diffuseMap = nullptr;  // read it directly; set it with SetDiffuseMap

  void GetClassName(TSTR& s) override { s = "Standard"; }
  Class_ID ClassID() override { return Class_ID(2, 0); }
  void SetDiffuseMap(Texmap* map);
  // The diffuse colour at the shaded point: the map's colour when there is a map.
  Color DiffuseAt(ShadeContext& sc);
  void Update(TimeValue t, Interval& valid) override;
  int LoadMapFiles(TimeValue t) override;
};

class MultiMtl : public Mtl {
 public:
  MultiMtl() = default;
  ~MultiMtl() override { SetNumSubMtls(0); }
  MultiMtl(const MultiMtl&) = delete;
  MultiMtl& operator=(const MultiMtl&) = delete;

  void GetClassName(TSTR& s) override { s = "Multi/Sub-Object"; }
  Class_ID ClassID() override { return Class_ID(0x200, 0); }
  int NumSubMtls() const { return static_cast<int>(subs_.size()); }
  void SetNumSubMtls(int count);
  Mtl* GetSubMtl(int i) const { return i >= 0 && i < NumSubMtls() ? subs_[i] : nullptr; }
  void SetSubMtl(int i, Mtl* mtl);
  // The sub-material that shades faces of material number `number`; null without any.
  Mtl* SubMtlFor(int number) const;
  void Update(TimeValue t, Interval& valid) override;
  int LoadMapFiles(TimeValue t) override;

 private:
  std::vector<Mtl*> subs_;
};
