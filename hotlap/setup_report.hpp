#pragma once

#include "common/file_image.hpp"

#include <ostream>
#include <string>

namespace kestrova::hotlap {

// Appends the file information and the car setup of a hotlap image to `out`.
// The image must have passed `is_hotlap`, which guarantees that every field is
// there.
void append_setup_report(const file_image& image, std::string& out);

// The same report written to a stream. The tool itself takes the text: the
// first standard stream a process makes sets up the C++ locale, a tenth of a
// millisecond of a run that lasts little more than one (bench/whole_run.sh).
void write_setup_report(const file_image& image, std::ostream& out);

} // namespace kestrova::hotlap
