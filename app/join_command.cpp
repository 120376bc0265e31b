// pelagon join PIECE... -o OUT: tiles and crops of one picture, as pelagon render
// wrote them, put together into the whole image, pixel for pixel as they are
// stored. Refused with exit 1: a piece that is not one (no description), pieces of
// other pictures (size, frame, scene or samples), of another format than each other
// or than OUT's name, pieces that overlap, pixels that no piece holds, and an OUT
// that is one of the pieces.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/image_piece.h"
#include "app/output_file.h"

namespace {

// Both options are required on the command line, so RunJoin can take the front of pieces without
// testing for an empty list.
struct JoinOptions {
  std::vector<std::string> pieces;
  std::string output;
};

std::string RegionText(const VUtils::RenderRegion& r) {
  return std::to_string(r.x0) + "," + std::to_string(r.y0) + "," + std::to_string(r.x1) + "," + std::to_string(r.y1);
}

// Tests format, size, frame and render key in that order and reports just the first difference.
// The size test is also what keeps RunJoin's pixel indices inside the whole image, since each
// piece was checked only against the size it states itself.
void CheckSamePicture(const PieceImage& first, const std::string& firstPath, const PieceImage& other,
                      const std::string& path) {
  const ImagePiece& a = first.piece;
  const ImagePiece& b = other.piece;
  std::string what;
  if (other.format != first.format) {
    what = std::string("is ") + FormatName(other.format) + " and " + firstPath + " is " + FormatName(first.format);
  } else if (a.wholeWidth != b.wholeWidth || a.wholeHeight != b.wholeHeight) {
    what = "is a piece of a " + std::to_string(b.wholeWidth) + "x" + std::to_string(b.wholeHeight) + " image and " +
           firstPath + " of a " + std::to_string(a.wholeWidth) + "x" + std::to_string(a.wholeHeight) + " one";
  } else if (a.frame != b.frame) {
    what = "is of frame " + std::to_string(b.frame) + " and " + firstPath + " of frame " + std::to_string(a.frame);
  } else if (a.render != b.render) {
    what = "was rendered from another scene file or with other samples per pixel than " + firstPath + " (render " +
           b.render + ", not " + a.render + ")";
  }
  if (!what.empty()) throw InputError{path + ": " + what + "; only pieces of one picture join"};
}

// Copies the piece's rows into the whole image.
void Place(const PieceImage& piece, PieceImage& whole) {
  const VUtils::RenderRegion& r = piece.piece.pixels;
  // The piece's rows lie close together, while in the whole image they are a full picture width
  // apart. For the piece 320,180,640,360 of a 640x360 image, row 0 goes from pixel 0 to pixel 180
  // * 640 + 320 = 115520.
  const size_t wholeWidth = size_t(whole.width()), width = size_t(r.x1 - r.x0);
  for (int row = 0; row < r.y1 - r.y0; ++row) {
    const size_t from = size_t(row) * width, to = size_t(r.y0 + row) * wholeWidth + size_t(r.x0);
    if (piece.format == OutputFormat::kPng) {
      // memcpy counts bytes: a PNG pixel is three of them, while the EXR layers below need the
      // size of their element type. Both images must have the same format, or the buffers used
      // here would be empty.
      std::memcpy(&whole.png.rgb[3 * to], &piece.png.rgb[3 * from], 3 * width);
    } else {
      std::memcpy(&whole.exr.rgba[4 * to], &piece.exr.rgba[4 * from], 4 * width * sizeof(uint16_t));
      std::memcpy(&whole.exr.depth[to], &piece.exr.depth[from], width * sizeof(float));
      std::memcpy(&whole.exr.instanceIds[to], &piece.exr.instanceIds[from], width * sizeof(uint32_t));
    }
  }
}

// Keeps the frame and render key of the first piece and widens the region to the full picture, so
// the joined file describes itself as a piece that covers everything. The buffers start as zeros,
// but no such pixel reaches the output, since RunJoin refuses gaps.
PieceImage EmptyWhole(const PieceImage& first) {
  PieceImage whole;
  whole.format = first.format;
  whole.piece = first.piece;
  whole.piece.pixels = {0, 0, first.piece.wholeWidth, first.piece.wholeHeight};
  const int w = first.piece.wholeWidth, h = first.piece.wholeHeight;
  // Widened before multiplying, because the product of two ints could overflow for a large
  // picture.
  const size_t count = size_t(w) * size_t(h);
  if (whole.format == OutputFormat::kPng) {
    whole.png = {w, h, std::vector<unsigned char>(3 * count)};
  } else {
    whole.exr = {w, h, std::vector<uint16_t>(4 * count), std::vector<float>(count), std::vector<uint32_t>(count)};
  }
  return whole;
}

CommandResult RunJoin(const JoinOptions& o) {
  // Before any work: the output is none of the pieces, names an image format and
  // can be made where it goes.
  InputFiles pieces;
  for (const std::string& path : o.pieces) pieces.add(path);
  // Has to come before the output is touched, or a piece named as the output could be lost.
  RefuseOverwritingAnInput(o.output, pieces);
  const OutputFormat outputFormat = OutputFormatOf(o.output, ImageOutputFormats());
  RefuseUnwritableOutput(o.output);
  // Read ahead of the loop because its format and size decide the buffers of the whole image.
  PieceImage first = ReadPieceImage(o.pieces.front());
  if (first.format != outputFormat) {
    throw InputError{o.output + ": names a " + FormatName(outputFormat) + " file, but the pieces are " +
                     FormatName(first.format)};
  }
  PieceImage whole = EmptyWhole(first);
  const int width = whole.piece.wholeWidth;
  // Which piece holds each pixel (its index + 1; 0 for none yet).
  std::vector<uint32_t> holder(size_t(width) * size_t(whole.piece.wholeHeight), 0);
  for (size_t i = 0; i < o.pieces.size(); ++i) {
    const std::string& path = o.pieces[i];
    // The first piece is moved, not read again, and its pixels are gone from first afterwards.
    // That is why the next line compares against whole, which has the same format, size, frame and
    // key. The other pieces are read one at a time and released after each pass, so memory holds
    // the whole image and one piece, not all of them.
    PieceImage piece = i == 0 ? std::move(first) : ReadPieceImage(path);
    if (i > 0) CheckSamePicture(whole, o.pieces.front(), piece, path);
    const VUtils::RenderRegion& r = piece.piece.pixels;
    for (int y = r.y0; y < r.y1; ++y) {
      for (int x = r.x0; x < r.x1; ++x) {
        uint32_t& h = holder[size_t(y) * width + x];
        // Giving the same file twice ends here as well, at its first pixel. The stored number is
        // the index plus one, so h - 1 names the piece that came earlier.
        if (h != 0) {
          throw InputError{path + ": overlaps " + o.pieces[h - 1] + " (both hold pixel " + std::to_string(x) + "," +
                           std::to_string(y) + "); each pixel must come from one piece"};
        }
        h = static_cast<uint32_t>(i + 1);
      }
    }
    // Copied only once the entire region is known to be free, so no piece overwrites another.
    Place(piece, whole);
  }
  // Starts inside out so that the first missing pixel sets all four sides. In a 4x2 image that
  // lacks pixels 2,0 and 3,1, the box goes from 4,2,0,0 to 2,0,3,1 and then to 2,0,4,2. It bounds
  // the gaps and may also enclose pixels that are held, which is why the count is kept apart.
  VUtils::RenderRegion missing{width, whole.piece.wholeHeight, 0, 0};
  size_t missingCount = 0;
  for (int y = 0; y < whole.piece.wholeHeight; ++y) {
    for (int x = 0; x < width; ++x) {
      if (holder[size_t(y) * width + x] != 0) continue;
      ++missingCount;
      missing = {std::min(missing.x0, x), std::min(missing.y0, y), std::max(missing.x1, x + 1),
                 std::max(missing.y1, y + 1)};
    }
  }
  if (missingCount > 0) {
    throw InputError{"no piece holds " + std::to_string(missingCount) + " pixel" + (missingCount == 1 ? "" : "s") +
                     " of the " + std::to_string(width) + "x" + std::to_string(whole.piece.wholeHeight) +
                     " image of frame " + std::to_string(whole.piece.frame) + " (within " + RegionText(missing) +
                     "): a piece is missing"};
  }
  // Reached only when each pixel has exactly one holder, so a refused join never starts to write
  // the image.
  const VUtils::ImageWriteResult written = WritePieceImage(o.output, whole);
  if (!written.ok()) throw InputError{ImageWriteFailure(o.output, written.error)};
  std::printf("wrote %s (%d x %d pixels)\n", o.output.c_str(), whole.width(), whole.height());
  return CommandResult{};
}

}  // namespace

void AddJoinCommand(CLI::App& app, CommandAction& run) {
  auto* cmd = app.add_subcommand("join", "Join tiles and crops of one rendered picture into the whole image");
  auto options = std::make_shared<JoinOptions>();
  cmd->add_option("PIECE", options->pieces, "Images that pelagon render wrote with --tile or --region")->required();
  cmd->add_option("-o", options->output, "The whole image, of the pieces' format (.png or .exr)")->required();
  // The inner lambda copies the shared pointer, which keeps the options alive until main runs the
  // action. The outer one holds run by reference, so the caller's variable must last through
  // parsing.
  cmd->callback([&run, options] { run = [options] { return RunJoin(*options); }; });
}
