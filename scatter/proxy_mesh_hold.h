// ProxyMeshHold: a render's claim on a scatter object's proxy meshes, counted in
// the object's proxyMeshUsers from its construction to its destruction (or an
// earlier reset). While any hold on an object lives, a viewport placement leaves
// the object's proxy meshes as they are and reads the proxy with a reader of its
// own. Holds move but never copy; the object must outlive every hold on it.
#pragma once

#include <utility>

#include "scatter/pelagon.h"

class ProxyMeshHold {
 public:
  ProxyMeshHold() = default;
  [[nodiscard]] explicit ProxyMeshHold(Pelagon& object) : object_(&object) { ++object.proxyMeshUsers; }
  ~ProxyMeshHold() { reset(); }
  ProxyMeshHold(ProxyMeshHold&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  ProxyMeshHold& operator=(ProxyMeshHold&& other) noexcept {
    if (this != &other) {
      reset();
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  ProxyMeshHold(const ProxyMeshHold&) = delete;
  ProxyMeshHold& operator=(const ProxyMeshHold&) = delete;

  // Gives the claim back now.
  void reset() {
    if (object_ != nullptr) --std::exchange(object_, nullptr)->proxyMeshUsers;
  }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  Pelagon* object_ = nullptr;
};
