// Kestrova: asks for the name of a hotlap file, prints the file information
// and the car setup recorded in it, and waits for a key.

#include "console/os.hpp"
#include "hotlap/hotlap_layout.hpp"
#include "hotlap/setup_report.hpp"

#include <cstdio>
#include <optional>
#include <string>

using namespace kestrova;

namespace {

// Everything between the prompt and the pause; 0 when the report was written.
int report(const std::optional<file_image>& image) {
    if (!image) {
        std::printf("File doesn't exist/Unable to open file\n");
        return 1;
    }

    // No line break: the refusal or the report's first rule ends this line.
    // The loader refuses files of 2 GiB or more, so the size fits a long on
    // every platform; %ld, unlike %zu, also works with every C runtime of
    // Windows.
    std::printf("File size: %ld bytes", static_cast<long>(image->size()));
    if (!hotlap::is_hotlap(*image)) {
        std::printf("File Error/Not A Hotlap!");
        return 1;
    }
    // The text goes out with stdio, not std::cout: a standard stream would
    // set up the C++ locale, work that nothing else of a run needs.
    std::string text;
    // Only what reaches a terminal is masked: a file or a pipe gets every
    // byte as stored, whatever standard input and standard error are.
    hotlap::append_setup_report(*image, text,
                                console::os::is_terminal(stdout) ? console::os::terminal_controls()
                                                                 : hotlap::masked_bytes{});
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}

// Whether any write to standard output has failed so far, its buffer
// included: a full disk or a closed output shows only here, and a report
// that did not arrive whole must not end with status 0.
bool output_failed() {
    return std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
}

} // namespace

int main() {
    // A write to a pipe whose reader has gone fails like any other: the run
    // goes on to the pause and ends with 1. A reader that goes early, such as
    // `kestrova | head -1`, makes one fail only when the tool writes after it
    // went; when all had fitted into the pipe before, the run ends with 0.
    console::os::fail_writes_to_closed_pipes();
    // Every byte goes out through stdio's one buffer, so the order of the
    // output is the order of the writes.
    std::printf("Kestrova by Pellimar\n");
    std::printf("File name: ");
    std::fflush(stdout);

    int status = report(console::os::load_named_file(stdin));
    if (output_failed()) {
        status = 1;
    }

    console::os::pause();
    // The pause writes too; on Windows its text is the command
    // interpreter's, and the check is of the tool's own stream.
    if (output_failed()) {
        status = 1;
    }
    return status;
}
