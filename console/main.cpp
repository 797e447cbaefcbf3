// Kestrova: asks for the name of a hotlap file, prints the file information
// and the car setup recorded in it, and waits for a key.

#include "console/dialogue.hpp"
#include "console/load_image.hpp"
#include "hotlap/hotlap_layout.hpp"
#include "hotlap/setup_report.hpp"

#include <cstdio>
#include <iostream>

using namespace kestrova;

namespace {

// Everything between the prompt and the pause; 0 when the report was written.
int report(const std::optional<std::string>& name) {
    std::optional<file_image> image;
    if (name) {
        image = console::load_image(name->c_str());
    }
    if (!image) {
        std::cout << "File doesn't exist/Unable to open file\n";
        return 1;
    }

    // No line break: the refusal or the report's first rule ends this line.
    std::cout << "File size: " << image->size() << " bytes";
    if (!hotlap::is_hotlap(*image)) {
        std::printf("File Error/Not A Hotlap!");
        return 1;
    }
    hotlap::write_setup_report(*image, std::cout);
    return 0;
}

} // namespace

int main() {
    // std::cout stays synchronised with stdio, so both writers share one
    // buffer and their bytes keep the order in which they were written.
    std::printf("Kestrova by Pellimar\n");
    std::printf("File name: ");
    std::fflush(stdout);

    int status = report(console::read_word(stdin));

    console::pause();
    return status;
}
