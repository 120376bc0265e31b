// The faces that the loaded plug-in's objects answer by id, for tests that drive
// the module the way the program does: parameters by name and the placement
// queries. A missing face throws, which fails the test that asked for it.
#pragma once

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "host/object.h"
#include "host/published_params.h"
#include "scatter/pelagon_published.h"

inline IPublishedParams& ParamsOf(Animatable* object) {
  auto* params = static_cast<IPublishedParams*>(object->GetInterface(kPublishedParamsInterfaceId));
  if (params == nullptr) throw std::runtime_error("the object publishes no parameters");
  return *params;
}

inline IPelagonPlacement& PlacementOf(Object* object) {
  auto* query = static_cast<IPelagonPlacement*>(object->GetInterface(kPelagonPlacementInterfaceId));
  if (query == nullptr) throw std::runtime_error("the object answers no placement query");
  return *query;
}

// The value of a parameter by name.
inline ParamValue Param(IPublishedParams& params, const char* name) {
  ParamValue value;
  EXPECT_EQ(params.GetParam(params.FindParam(name), value), ParamResult::kOk) << name;
  return value;
}

inline ParamResult SetParam(IPublishedParams& params, const char* name, const ParamValue& value) {
  return params.SetParam(params.FindParam(name), value);
}

// Values of one kind each.
inline ParamValue IntValue(int i) {
  ParamValue v;
  v.i = i;
  return v;
}
inline ParamValue FloatValue(float f) {
  ParamValue v;
  v.f = f;
  return v;
}
inline ParamValue TextValue(const char* text) {
  ParamValue v;
  v.text = text;
  return v;
}
inline ParamValue MapValue(Texmap* map) {
  ParamValue v;
  v.map = map;
  return v;
}
inline ParamValue NodeValue(ULONG handle) {
  ParamValue v;
  v.node = handle;
  return v;
}
inline ParamValue ColorValue(const Color& c) {
  ParamValue v;
  v.color = c;
  return v;
}

// The viewport placement's instances, first placed first.
inline std::vector<Matrix3> Instances(IPelagonPlacement& query) {
  std::vector<Matrix3> tms(static_cast<size_t>(query.GetInstances(nullptr, 0)));
  EXPECT_EQ(query.GetInstances(tms.data(), static_cast<int>(tms.size())), static_cast<int>(tms.size()));
  return tms;
}
