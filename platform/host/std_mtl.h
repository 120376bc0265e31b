// StdMtl: the host's standard material, reduced to what scenes here use: a diffuse
// colour, optionally replaced by a diffuse map. The material holds a reference on
// its map for as long as it uses it.
#pragma once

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
