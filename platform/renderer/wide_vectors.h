// Whether the packet code runs sixteen lanes at once. It does where the processor
// has sixteen-wide vectors, unless turned off; the four-wide code is used otherwise
// and finds the same hits (the tests run both on machines that have both).
#pragma once

namespace VUtils {

bool WideVectorsEnabled();
// Turning them on takes effect only where the processor has them.
void SetWideVectorsEnabled(bool enabled);

}  // namespace VUtils
