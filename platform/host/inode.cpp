/*
 * A node's transform is looked up among keys sorted by time, and its object and material are both
 * held through HoldTarget, which the destructor calls with null to let them go.
 */
#include "host/inode.h"

#include <iterator>

INode::~INode() {
  SetObjectRef(nullptr);
  SetMtl(nullptr);
}

void INode::SetObjectRef(Object* object) { HoldTarget(object_, object); }

void INode::SetMtl(Mtl* material) { HoldTarget(material_, material); }

ObjectState INode::EvalWorldState(TimeValue t, BOOL /*evalHidden*/) {
  if (object_ == nullptr) return ObjectState();
  return object_->Eval(t);
}

Matrix3 INode::GetNodeTM(TimeValue t, Interval* valid) const {
  if (valid) *valid = keys_.size() > 1 ? Interval(t, t) : FOREVER;
  if (keys_.empty()) return Matrix3();
  const auto after = keys_.lower_bound(t);
  if (after == keys_.end()) return std::prev(after)->second;
  if (after->first == t || after == keys_.begin()) return after->second;
  const auto before = std::prev(after);
  // With keys at 0 and 100, t = 25 gives u = 0.25: three quarters of the earlier rows plus one
  // quarter of the later.
  const float u = static_cast<float>(t - before->first) / static_cast<float>(after->first - before->first);
  Matrix3 r(FALSE);
  for (int i = 0; i < 4; ++i) r.m[i] = before->second.m[i] * (1.f - u) + after->second.m[i] * u;
  r.ValidateFlags();
  return r;
}

void INode::SetNodeTM(TimeValue t, const Matrix3& tm) { keys_[t] = tm; }
