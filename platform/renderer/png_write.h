// PngRows and WritePngRows: the PNG writer under WritePng, for callers that make
// an image's 8-bit sRGB rows as they go (the display transform of a traced image),
// so that no whole image of sRGB bytes is made; only the filtered rows are kept
// whole, as each band's compression is primed with the bytes before it. Bands of 32
// rows are made, filtered and deflated each on whichever core is free, and written
// in order as they are done: the file's bytes do not depend on the thread count or
// on who made the rows.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "renderer/image.h"

namespace VUtils {

// The rows of an image: rows(first, count, scratch) answers rows first to
// first + count - 1, width * 3 bytes each, one after the other: rows it holds, or
// rows it makes in scratch, which has room for count rows. It is called from several
// threads at once, each time for a band of rows and the row above it, so a row may
// be asked for twice. The writer reads the answer after the call, before it asks
// again on that thread: rows in scratch stay valid, as scratch is that thread's own.
struct PngRows {
  int width = 0, height = 0;
  std::function<const unsigned char*(int first, int count, unsigned char* scratch)> rows;
};

// Writes the rows as an 8-bit RGB PNG file with the texts, through an AtomicFile,
// as WritePng does (invalid_argument for an empty image or a text key a PNG text
// chunk cannot hold, not_enough_memory when the compression fails).
[[nodiscard]] ImageWriteResult WritePngRows(const std::string& path, const PngRows& rows,
                                            const std::vector<ImageText>& text = {});

}  // namespace VUtils
