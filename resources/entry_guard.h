// Guarded: the wall at every operation that the host or the renderer calls on the
// plug-in. The plug-in reports failures by return values only, so an exception
// from inside (an allocation that fails, a container that throws) ends the
// operation with its documented failure value and never reaches the caller.
//
//   IOResult Pelagon::Save(ISave* isave) {
//     return Guarded(IO_ERROR, [&] { return SaveChunks(*this, isave); });
//   }
//
// The body's result type is the operation's; an operation without a result
// passes the body alone, and an exception then just ends it.
#pragma once

#include <type_traits>
#include <utility>

template <class F, class R = std::invoke_result_t<F&>>
[[nodiscard]] R Guarded(std::type_identity_t<R> failure, F&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return failure;
  }
}

template <class F>
void Guarded(F&& body) noexcept {
  try {
    body();
  } catch (...) {
  }
}
