// Image pieces: every image that pelagon render writes says which pixels of which
// picture it holds, so that tiles and crops rendered anywhere can be joined and a
// piece of another picture is refused. The description is one text in the file
// (a PNG text chunk, an EXR string attribute) under kPieceKey:
//
//   image 640x360 pixels 0,0,320,180 frame 12 render 9f3a01c2
//
// the whole picture's size, the crop x0,y0,x1,y1 (x0 <= x < x1), the scene frame
// and the render key: a checksum of the scene file and the samples per pixel, the
// other things that decide the pixels.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/output_file.h"
#include "renderer/exr_image.h"
#include "renderer/image.h"
#include "renderer/vray_core.h"

inline constexpr const char* kPieceKey = "pelagon piece";

struct ImagePiece {
  int wholeWidth = 0, wholeHeight = 0;
  VUtils::RenderRegion pixels;  // never empty
  int frame = 0;
  std::string render;  // 8 lower-case hex digits
};

std::string FormatPiece(const ImagePiece& piece);
std::optional<ImagePiece> ParsePiece(const std::string& text);

// The render key of a scene file's bytes and the samples per pixel.
std::string RenderKey(const std::string& sceneBytes, int spp);
// The CRC-32 of bytes as 8 lower-case hex digits.
std::string Crc32Hex(const std::string& bytes);
// The whole file, or nullopt when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::string& path);

// "PNG" or "EXR".
const char* FormatName(OutputFormat format);

// A traced image written in the format its path names (.png or .exr; render has
// checked it, anything else is a UsageError), described as the piece: PNG
// through the display transform at the exposure (EV), EXR linear, scaled by the
// exposure alone.
[[nodiscard]] VUtils::ImageWriteResult WriteRenderedImage(const std::string& path, const VUtils::Image& image,
                                                          const ImagePiece& piece, float exposureEv = 0.f);

// An image file read back as it is stored, for joining: 8-bit sRGB or EXR's layers.
struct PieceImage {
  OutputFormat format = OutputFormat::kPng;
  ImagePiece piece;
  VUtils::Srgb8Image png;
  VUtils::ExrPixels exr;
  int width() const { return format == OutputFormat::kPng ? png.width : exr.width; }
  int height() const { return format == OutputFormat::kPng ? png.height : exr.height; }
};

// Reads a piece; throws InputError naming the file when it cannot be read, carries
// no piece description, or its description disagrees with its pixels.
PieceImage ReadPieceImage(const std::string& path);
[[nodiscard]] VUtils::ImageWriteResult WritePieceImage(const std::string& path, const PieceImage& image);
