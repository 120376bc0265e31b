// PNG's adaptive row filter as the PNG writer applies it: of the five filter
// types, the one whose bytes, read as signed numbers, sum smallest without their
// signs (the first of equal sums), the rule that keeps the writer's files as they
// are. Rows of 8-bit RGB, sixteen bytes at once.
#pragma once

#include <cstddef>

namespace VUtils {

// Writes the filter type, then the row's filtered bytes, to r_out (bytes + 1 of
// them). above is the row above, zeros for the first row; row and above hold bytes.
void FilterRow(const unsigned char* row, const unsigned char* above, size_t bytes, unsigned char* r_out);

}  // namespace VUtils
