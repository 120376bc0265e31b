// The display transform of rendered images: scene-referred linear values scaled by
// the exposure (2^EV), then a filmic curve with a soft toe and shoulder that rolls
// highlights off towards white instead of clipping them. The result is display
// linear in [0, 1], which the PNG writer encodes as sRGB. The curve is applied to
// each channel alone, so a grey stays grey.
#pragma once

#include <string>
#include <vector>

#include "host/point3.h"
#include "renderer/image.h"

namespace VUtils {

// Display value in [0, 1] of one linear channel at 0 EV: 0 for 0 (and for NaN and
// negatives), 1 from the curve's white, linear 5.6, up.
float FilmicCurve(float linear);
// One pixel: exposure, then the curve on each channel.
Color DisplayColor(const Color& linear, float exposureEv);
// The image as it is shown, every pixel through DisplayColor, as WritePng writes
// it: the same file, made band by band without the displayed image.
[[nodiscard]] ImageWriteResult WriteDisplayedPng(const std::string& path, const Image& linear, float exposureEv,
                                                 const std::vector<ImageText>& text = {});

}  // namespace VUtils
