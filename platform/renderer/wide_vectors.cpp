/*
 * Keeps one process-wide switch that starts on where the processor reports AVX-512F and cannot be
 * turned on elsewhere.
 */
#include "renderer/wide_vectors.h"

#include <atomic>

namespace VUtils {

namespace {
const bool kProcessorHasThem = __builtin_cpu_supports("avx512f");
std::atomic<bool> enabled{kProcessorHasThem};
}  // namespace

bool WideVectorsEnabled() { return enabled.load(std::memory_order_relaxed); }

void SetWideVectorsEnabled(bool on) { enabled.store(on && kProcessorHasThem, std::memory_order_relaxed); }

}  // namespace VUtils
