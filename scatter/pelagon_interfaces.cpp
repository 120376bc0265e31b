/*
 * Presents the object's members as one numbered list of parameters and copies out its placed
 * instances. An index runs through the integer table, then the float table, then the entries
 * handled by hand, and describing, reading and writing a parameter all split it the same way.
 * Values go straight to and from the object's members; a write is checked against the parameter's
 * description first and starts no placement.
 */
#include "scatter/pelagon_interfaces.h"

#include <cstring>
#include <iterator>

#include "scatter/pelagon_params.h"

namespace {

constexpr int kIntCount = static_cast<int>(std::size(kIntParams));
constexpr int kFloatCount = static_cast<int>(std::size(kFloatParams));
// After the two tables: the proxy path, the surface node and the two masks.
constexpr ParamDef kOtherParams[] = {kProxyFileParam, kSurfaceNodeParam, kCountMaskParam, kScaleMaskParam};
constexpr int kOtherCount = static_cast<int>(std::size(kOtherParams));

}  // namespace

// With 12 integers and 15 floats, index 12 is dummySize, 27 the proxy path and 30, the last,
// scaleMask.
int PelagonParams::NumParams() { return kIntCount + kFloatCount + kOtherCount; }

ParamDef PelagonParams::GetParamDef(int i) {
  if (i >= 0 && i < kIntCount) {
    const IntParam& p = kIntParams[i];
    return {p.name, p.kind, p.min, p.max};
  }
  i -= kIntCount;
  if (i >= 0 && i < kFloatCount) {
    const FloatParam& p = kFloatParams[i];
    return {p.name, ParamKind::kFloat, p.min, p.max};
  }
  i -= kFloatCount;
  // A negative index stays negative through both subtractions, so it too ends here as an empty
  // definition.
  return i >= 0 && i < kOtherCount ? kOtherParams[i] : ParamDef{};
}

ParamResult PelagonParams::GetParam(int i, ParamValue& r_value) {
  if (i < 0 || i >= NumParams()) return ParamResult::kUnknown;
  if (i < kIntCount) {
    r_value.i = object_.*kIntParams[i].member;
  } else if (i < kIntCount + kFloatCount) {
    r_value.f = object_.*kFloatParams[i - kIntCount].member;
  } else {
    switch (i - kIntCount - kFloatCount) {
      case 0: r_value.text = object_.proxyFile; break;
      case 1: r_value.node = object_.surfaceNodeHandle; break;
      case 2: r_value.map = object_.countMask; break;
      default: r_value.map = object_.scaleMask; break;
    }
  }
  return ParamResult::kOk;
}

ParamResult PelagonParams::SetParam(int i, const ParamValue& value) {
  if (i < 0 || i >= NumParams()) return ParamResult::kUnknown;
  const ParamResult check = CheckParamValue(GetParamDef(i), value);
  if (check != ParamResult::kOk) return check;
  if (i < kIntCount) {
    object_.*kIntParams[i].member = value.i;
  } else if (i < kIntCount + kFloatCount) {
    object_.*kFloatParams[i - kIntCount].member = value.f;
  } else {
    switch (i - kIntCount - kFloatCount) {
      // memmove, since GetParam hands out a pointer to this same buffer and a caller may pass it
      // back. The length is limited only by the check above.
      case 0: std::memmove(object_.proxyFile, value.text, std::strlen(value.text) + 1); break;
      case 1: object_.surfaceNodeHandle = value.node; break;
      case 2: object_.countMask = value.map; break;
      default: object_.scaleMask = value.map; break;
    }
  }
  return ParamResult::kOk;
}

bool PelagonPlacement::Placed() { return object_.placed != FALSE; }

int PelagonPlacement::GetInstances(Matrix3* r_tms, int capacity) {
  int count = 0;
  for (const InstanceRecord* r = object_.instanceList; r; r = r->next) ++count;
  if (r_tms == nullptr || capacity < count) return count;
  // The list runs last placed first.
  int at = count;
  // Filling from the end turns the order round: of three instances the list's head goes to index 2
  // and its tail to 0.
  for (const InstanceRecord* r = object_.instanceList; r; r = r->next) r_tms[--at] = r->tm;
  return count;
}
