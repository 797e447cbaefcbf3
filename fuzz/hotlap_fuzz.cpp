// Any bytes as a file image: the header test must give a verdict, and an
// accepted image must yield a whole report, without reading outside the image.
// The first four bytes, as a float, must come out as the C library's "%f"
// writes them.

#include "common/file_image.hpp"
#include "hotlap/hotlap_layout.hpp"
#include "hotlap/setup_report.hpp"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size >= 4) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, data, sizeof bits);
        const auto value = std::bit_cast<float>(bits);
        char expected[64];
        std::snprintf(expected, sizeof expected, "%f", double{value});
        std::string written;
        kestrova::hotlap::append_fixed(written, value);
        if (written != expected) {
            std::abort();
        }
    }
    // Copied into storage of exactly the input's size, as the loader does, so
    // that AddressSanitizer sees a read one byte past the end.
    auto image = kestrova::file_image::copy_of({data, size});
    if (!image || !kestrova::hotlap::is_hotlap(*image)) {
        return 0;
    }
    std::string report;
    kestrova::hotlap::append_setup_report(*image, report, kestrova::hotlap::masked_bytes{});
    // A report cut short would end elsewhere than on the final drive's row.
    const std::string_view last_row_start = "\nFinal Drive ";
    if (report.size() <= last_row_start.size() || report.back() != '\n' ||
        report.rfind(last_row_start) != report.rfind('\n', report.size() - 2)) {
        std::abort();
    }
    return 0;
}
