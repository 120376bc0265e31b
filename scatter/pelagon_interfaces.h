// The faces that the scatter object shows by id besides its render face: its
// parameters by name (a view over the member tables of pelagon_params.h) and its
// viewport placement. Each is a member of the object and reads it directly.
#pragma once

#include "host/published_params.h"
#include "scatter/pelagon_published.h"

class Pelagon;

class PelagonParams final : public IPublishedParams {
 public:
  explicit PelagonParams(Pelagon& object) : object_(object) {}
  int NumParams() override;
  ParamDef GetParamDef(int i) override;
  ParamResult GetParam(int i, ParamValue& r_value) override;
  ParamResult SetParam(int i, const ParamValue& value) override;

 private:
  Pelagon& object_;
};

class PelagonPlacement final : public IPelagonPlacement {
 public:
  explicit PelagonPlacement(Pelagon& object) : object_(object) {}
  bool Placed() override;
  int GetInstances(Matrix3* r_tms, int capacity) override;

 private:
  Pelagon& object_;
};
