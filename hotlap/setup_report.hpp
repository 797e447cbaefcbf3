#pragma once

#include "common/file_image.hpp"

#include <bitset>
#include <string>

namespace kestrova::hotlap {

// The bytes of the text fields that go out as '?' in place of themselves.
// The fields come from the file, which players pass around, and where the
// report goes decides which of their bytes would be taken for commands: a
// terminal obeys its control bytes (clear the screen, set the title, write
// the clipboard), while a script reading a file or a pipe wants every byte
// as stored. Only the caller knows where the text goes, so it always says;
// the empty set keeps every byte.
using masked_bytes = std::bitset<256>;

// Appends `value` widened to double as "%f" writes it: fixed-point, six
// decimals of the exact value rounded to nearest, ties to even, a minus sign
// for every negative value and for negative zero. Not-a-number and the
// infinities as the platform's C library writes them. The finite values go
// through std::to_chars, which is defined to write what "%f" writes in the C
// locale and, unlike the C library's printf, consults no locale at all.
void append_fixed(std::string& out, float value);

// Appends the file information and the car setup of a hotlap image to `out`,
// the text fields' bytes of `masked` as '?'. The image must have passed
// `is_hotlap`, which guarantees that every field is there.
void append_setup_report(const file_image& image, std::string& out, const masked_bytes& masked);

} // namespace kestrova::hotlap
