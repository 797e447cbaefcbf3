#pragma once

#include "common/file_image.hpp"

#include <ostream>

namespace kestrova::hotlap {

// Writes the file information and the car setup of a hotlap image. The image
// must have passed `is_hotlap`, which guarantees that every field is there.
void write_setup_report(const file_image& image, std::ostream& out);

} // namespace kestrova::hotlap
