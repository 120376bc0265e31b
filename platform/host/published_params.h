// Published parameters: the settings of an object that keeps them as plain members
// rather than in a parameter block, shown by name, kind and allowed range to the
// host and to programs that drive the object (scripts, scene importers). The object
// answers GetInterface(kPublishedParamsInterfaceId) with an IPublishedParams that
// reads and writes its members directly. The range is the one the object's rollup
// enforces; a value outside it is refused and the member keeps its value. Nothing
// here allocates or throws: strings are read from and copied into the object's own
// storage.
#pragma once

#include <cstring>

#include "host/max_types.h"
#include "host/point3.h"

class Texmap;

constexpr ULONG kPublishedParamsInterfaceId = 0x50B10001;

enum class ParamKind {
  kInt,     // ParamValue::i, from min to max
  kBool,    // ParamValue::i, FALSE or TRUE
  kFloat,   // ParamValue::f, from min to max (the limits as floats)
  kColor,   // ParamValue::color; no range
  kString,  // ParamValue::text, a C string of at most max characters
  kMap,     // ParamValue::map, null for none; no range
  kNode,    // ParamValue::node, a node handle, 0 for none; no range
};

struct ParamDef {
  const char* name = "";
  ParamKind kind = ParamKind::kInt;
  double min = 0, max = 0;
};

// One value of any kind; only the field of the parameter's kind is read or written.
struct ParamValue {
  int i = 0;
  float f = 0.f;
  Color color;
  const char* text = nullptr;  // read: the object's own storage, valid until it changes
  Texmap* map = nullptr;
  ULONG node = 0;
};

enum class ParamResult {
  kOk,
  kUnknown,     // no parameter has that index or name
  kOutOfRange,  // the value lies outside the parameter's range; nothing was stored
};

class IPublishedParams {
 public:
  virtual int NumParams() = 0;
  // The definition of parameter i, 0 <= i < NumParams(), in the object's own order.
  virtual ParamDef GetParamDef(int i) = 0;
  virtual ParamResult GetParam(int i, ParamValue& r_value) = 0;
  virtual ParamResult SetParam(int i, const ParamValue& value) = 0;

  // The index of the parameter with that name; -1 when there is none (GetParam and
  // SetParam then answer kUnknown).
  int FindParam(const char* name) {
    for (int i = 0; i < NumParams(); ++i) {
      if (std::strcmp(GetParamDef(i).name, name) == 0) return i;
    }
    return -1;
  }

 protected:
  ~IPublishedParams() = default;
};

// Whether the value of the definition's kind lies within its range; the objects'
// SetParam refuse what this refuses.
inline ParamResult CheckParamValue(const ParamDef& def, const ParamValue& value) {
  bool inside = true;
  switch (def.kind) {
    case ParamKind::kInt: inside = value.i >= def.min && value.i <= def.max; break;
    case ParamKind::kBool: inside = value.i == FALSE || value.i == TRUE; break;
    case ParamKind::kFloat:
      inside = value.f >= static_cast<float>(def.min) && value.f <= static_cast<float>(def.max);
      break;
    case ParamKind::kString: inside = value.text != nullptr && std::strlen(value.text) <= def.max; break;
    case ParamKind::kColor:
    case ParamKind::kMap:
    case ParamKind::kNode: break;
  }
  return inside ? ParamResult::kOk : ParamResult::kOutOfRange;
}
