/*
 * Writes images together with a text that says which part of which picture they hold, and reads
 * them back only if that text agrees with the pixels. FormatPiece and ParsePiece are the two
 * directions of that text and must change together. WriteRenderedImage starts from traced pixels
 * and applies the exposure, while ReadPieceImage and WritePieceImage carry stored pixels through
 * without it. Code that gets a PieceImage from ReadPieceImage can rely on its region being
 * non-empty, inside the whole picture and the size of its pixel data.
 */
#include "app/image_piece.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "app/commands.h"
#include "renderer/tone_map.h"

std::string FormatPiece(const ImagePiece& p) {
  // Seven ints of at most 11 characters, the fixed words and an 8-digit key come to 118
  // characters, so the text fits.
  char text[160];
  std::snprintf(text, sizeof(text), "image %dx%d pixels %d,%d,%d,%d frame %d render %s", p.wholeWidth, p.wholeHeight,
                p.pixels.x0, p.pixels.y0, p.pixels.x1, p.pixels.y1, p.frame, p.render.c_str());
  return text;
}

std::optional<ImagePiece> ParsePiece(const std::string& text) {
  ImagePiece p;
  char render[9] = {};
  int used = 0;
  // The count is 8 because %n does not add to it. %n stores how much was read, and comparing that
  // with the size refuses trailing text. %8 is only an upper limit, so a shorter key has to be
  // refused by its length.
  if (std::sscanf(text.c_str(), "image %dx%d pixels %d,%d,%d,%d frame %d render %8[0-9a-f]%n", &p.wholeWidth,
                  &p.wholeHeight, &p.pixels.x0, &p.pixels.y0, &p.pixels.x1, &p.pixels.y1, &p.frame, render,
                  &used) != 8 ||
      size_t(used) != text.size() || std::string(render).size() != 8) {
    return std::nullopt;
  }
  p.render = render;
  const VUtils::RenderRegion& r = p.pixels;
  // These bounds let callers subtract and index without further checks: x1 - x0 lies between 1 and
  // the whole width. A region such as 320,0,320,180 is empty and refused.
  if (p.wholeWidth <= 0 || p.wholeHeight <= 0 || r.x0 < 0 || r.y0 < 0 || r.x0 >= r.x1 || r.y0 >= r.y1 ||
      r.x1 > p.wholeWidth || r.y1 > p.wholeHeight) {
    return std::nullopt;
  }
  return p;
}

std::string Crc32Hex(const std::string& bytes) {
  // The _z form takes a size_t length, so large inputs are not cut to 32 bits.
  const uLong crc = crc32_z(crc32_z(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()), bytes.size());
  char hex[9];
  // Padding with zeros keeps the length at 8, which ParsePiece demands: a checksum of 0x1a2
  // becomes 000001a2.
  std::snprintf(hex, sizeof(hex), "%08lx", static_cast<unsigned long>(crc));
  return hex;
}

// The samples follow the scene's bytes as one more line, so the same scene at 16 and at 64 samples
// gets different keys. The bytes are taken as they are, so even an edited comment in the scene
// changes the key.
std::string RenderKey(const std::string& sceneBytes, int spp) {
  return Crc32Hex(sceneBytes + "\nspp " + std::to_string(spp));
}

// An empty file gives an empty string, not nullopt.
std::optional<std::string> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

const char* FormatName(OutputFormat format) { return format == OutputFormat::kExr ? "EXR" : "PNG"; }

namespace {

// Only the origin and the whole size go in; the piece's own width and height come from the pixels
// being written.
VUtils::ExrWindow WindowOf(const ImagePiece& piece) {
  return {piece.wholeWidth, piece.wholeHeight, piece.pixels.x0, piece.pixels.y0};
}

}  // namespace

VUtils::ImageWriteResult WriteRenderedImage(const std::string& path, const VUtils::Image& image,
                                            const ImagePiece& piece, float exposureEv) {
  const std::vector<VUtils::ImageText> text = {{kPieceKey, FormatPiece(piece)}};
  if (OutputFormatOf(path, ImageOutputFormats()) == OutputFormat::kExr) {
    // WriteExr takes a factor, not EV: an exposure of 1 doubles the values, -1 halves them and 0
    // leaves them alone.
    return VUtils::WriteExr(path, image, std::exp2(exposureEv), WindowOf(piece), text);
  }
  return VUtils::WriteDisplayedPng(path, image, exposureEv, text);
}

PieceImage ReadPieceImage(const std::string& path) {
  PieceImage image;
  std::vector<VUtils::ImageText> text;
  // The file's own signature decides, not its name.
  char magic[4] = {};
  std::ifstream in(path, std::ios::binary);
  if (!in) throw InputError{path + ": cannot be read (" + std::strerror(errno) + ")"};
  in.read(magic, sizeof(magic));
  // A file shorter than four bytes is not taken for EXR and goes on to the PNG reader, which then
  // has to report it.
  const bool exr = in.gcount() == 4 && std::string(magic, 4) == std::string("\x76\x2f\x31\x01", 4);
  if (exr) {
    VUtils::ExrFile file = VUtils::ReadExr(path);
    if (!file.error.empty()) throw InputError{path + ": " + file.error};
    image.format = OutputFormat::kExr;
    image.exr = std::move(file.pixels);
    text = std::move(file.text);
    const VUtils::ExrWindow window = file.window;
    image.piece.wholeWidth = window.wholeWidth;  // checked against the description below
    image.piece.wholeHeight = window.wholeHeight;
    image.piece.pixels = {window.x0, window.y0, window.x0 + image.exr.width, window.y0 + image.exr.height};
  } else {
    VUtils::PngFile file = VUtils::ReadPng(path);
    if (!file.error.empty()) throw InputError{path + ": " + file.error};
    image.format = OutputFormat::kPng;
    image.png = std::move(file.pixels);
    text = std::move(file.text);
  }
  auto found = std::find_if(text.begin(), text.end(), [](const VUtils::ImageText& t) { return t.key == kPieceKey; });
  if (found == text.end()) {
    throw InputError{path + ": says not which pixels of which image it holds (only images that pelagon render " +
                     "wrote can be joined)"};
  }
  const std::optional<ImagePiece> piece = ParsePiece(found->value);
  if (!piece) throw InputError{path + ": its piece description \"" + found->value.substr(0, 100) + "\" is damaged"};
  const VUtils::RenderRegion& r = piece->pixels;
  // Joining computes its copy offsets from the description, so a size that differs from the stored
  // pixels would make it read outside the buffers.
  if (r.x1 - r.x0 != image.width() || r.y1 - r.y0 != image.height()) {
    throw InputError{path + ": holds " + std::to_string(image.width()) + "x" + std::to_string(image.height()) +
                     " pixels, but its description says " + FormatPiece(*piece)};
  }
  // Only EXR stores windows of its own to compare. The far corner needs no test, since origin and
  // size together fix it.
  if (exr && (image.piece.wholeWidth != piece->wholeWidth || image.piece.wholeHeight != piece->wholeHeight ||
              image.piece.pixels.x0 != r.x0 || image.piece.pixels.y0 != r.y0)) {
    throw InputError{path + ": its data and display windows disagree with its description " + FormatPiece(*piece)};
  }
  // The description replaces what the EXR windows gave, because it also holds the frame and the
  // render key.
  image.piece = *piece;
  return image;
}

VUtils::ImageWriteResult WritePieceImage(const std::string& path, const PieceImage& image) {
  const std::vector<VUtils::ImageText> text = {{kPieceKey, FormatPiece(image.piece)}};
  if (image.format == OutputFormat::kExr) return VUtils::WriteExr(path, image.exr, WindowOf(image.piece), text);
  return VUtils::WritePng(path, image.png, text);
}
