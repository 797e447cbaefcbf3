#pragma once

#include "common/file_image.hpp"

#include <ostream>
#include <string>

namespace kestrova::hotlap {

// How the bytes of the text fields go out. They come from the file, which
// players pass around: a terminal takes its control bytes for commands (clear
// the screen, set the title, write the clipboard), while a script reading a
// file or a pipe wants every byte as stored.
enum class text_bytes {
    as_stored,
    // Bytes 0x01 to 0x1F and 0x7F as '?'; zero bytes and bytes of 128 and
    // more as stored.
    controls_as_question_marks,
};

// Appends the file information and the car setup of a hotlap image to `out`.
// The image must have passed `is_hotlap`, which guarantees that every field is
// there.
void append_setup_report(const file_image& image, std::string& out,
                         text_bytes fields = text_bytes::as_stored);

// The same report written to a stream. The tool itself takes the text: the
// first standard stream a process makes sets up the C++ locale, a tenth of a
// millisecond of a run that lasts little more than one (bench/whole_run.sh).
void write_setup_report(const file_image& image, std::ostream& out,
                        text_bytes fields = text_bytes::as_stored);

} // namespace kestrova::hotlap
