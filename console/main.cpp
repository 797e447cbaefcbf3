// Kestrova: asks for the name of a hotlap file, prints the file information
// and the car setup recorded in it, and waits for a key.

#include "console/dialogue.hpp"
#include "console/load_image.hpp"
#include "hotlap/hotlap_layout.hpp"
#include "hotlap/setup_report.hpp"

#include <cstdio>
#include <string>

using namespace kestrova;

namespace {

// Everything between the prompt and the pause; 0 when the report was written.
int report(const std::optional<std::string>& name) {
    std::optional<file_image> image;
    if (name) {
        image = console::load_image(name->c_str());
    }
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
    // set up the C++ locale, which costs more than the whole report.
    std::string text;
    hotlap::append_setup_report(*image, text);
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}

} // namespace

int main() {
    // Every byte goes out through stdio's one buffer, so the order of the
    // output is the order of the writes.
    std::printf("Kestrova by Pellimar\n");
    std::printf("File name: ");
    std::fflush(stdout);

    int status = report(console::read_word(stdin));

    console::pause();
    return status;
}
