// Where the built tool meets the platform: line ends of a text stream, what
// the C library's "%f" writes for values that are not numbers, and file sizes
// past the 32 bits of the size line (Windows' long has no more).

#include "run_case.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <string_view>

using namespace kestrova;
using namespace kestrova::e2e;

namespace {

// `text` with its one row `row` replaced by `by`; the row must be there.
std::string with_row(std::string text, const std::string& row, const std::string& by) {
    auto at = text.find(row);
    EXPECT_NE(at, std::string::npos) << "no row \"" << row << "\" in\n" << text;
    if (at != std::string::npos) {
        text.replace(at, row.size(), by);
    }
    return text;
}

} // namespace

TEST(Platform, TextFieldBytesGoOutAsStored) {
    // Standard output is a text stream: on Windows each line feed goes out as
    // CR LF, one inside a text field too, and a CR before it stays, so CR LF
    // in a field arrives as CR CR LF. Ctrl-Z ends only text that is read;
    // these bytes in the file also catch a read that is not in binary mode.
    auto v = fixture::plausible_values();
    // Cleared and appended: GCC 12 at -O3 gives a false -Wrestrict warning
    // for the assignment of a short literal.
    v.player.clear();
    v.player.append("a\nb\rc\r\nd\x1A").append("e\xFF");
    v.weather.clear();
    v.weather.append("\n");
    const run_case cases[] = {
        {"line feed, CR, CR LF, Ctrl-Z and 255 in text fields", hotlap_named("lap1.raf", v),
         "lap1.raf\n", size_line(v.size) + report_of(v), 0},
        // Only a terminal is spared them; scripts get the file's bytes.
        {"escape sequences and control bytes in every text field",
         hotlap_named("lap1.raf", control_bytes_hotlap()), "lap1.raf\n",
         size_line(control_bytes_hotlap().size) + report_of(control_bytes_hotlap()), 0},
        {"C1 controls, raw and in UTF-8, in every text field",
         hotlap_named("lap1.raf", c1_controls_hotlap()), "lap1.raf\n",
         size_line(c1_controls_hotlap().size) + report_of(c1_controls_hotlap()), 0},
    };
    for (const auto& c : cases) {
        expect_run(c);
    }
}

TEST(Platform, FloatsThatAreNotNumbersAsTheCLibraryWritesThem) {
    auto v = fixture::plausible_values();
    v.rear_antiroll = std::numeric_limits<float>::quiet_NaN();
    v.front_antiroll = -std::numeric_limits<float>::quiet_NaN();
    v.gears[0] = std::numeric_limits<float>::infinity();
    v.gears[1] = -std::numeric_limits<float>::infinity();
    v.gears[2] = -0.0F;
    const auto native = size_line(v.size) + report_of(v);
    const run_case cases[] = {
        {"NaN, negative NaN, infinities, negative zero; MinGW's printf writes no sign for a "
         "negative NaN, the only difference",
         hotlap_named("lap1.raf", v),
         "lap1.raf\n",
         native,
         0,
         0,
         {.expected_out =
              with_row(native, "Front Antiroll: -nan N/m\n", "Front Antiroll: nan N/m\n")}},
    };
    // Both builds write the rest the same way, negative zero with its sign.
    for (const char* row :
         {"Rear Antiroll: nan N/m\n", "1st inf\n", "2nd -inf\n", "3rd -0.000000\n"}) {
        EXPECT_NE(native.find(row), std::string::npos) << row;
    }
    for (const auto& c : cases) {
        expect_run(c);
    }
}

TEST(Platform, FilesPastTheSizeLinesCountAreNotLoaded) {
    // Sparse files, so they cost no disk. Cut to 32 bits, 4 GiB and 1024
    // bytes would pass for a loadable hotlap of 1024 bytes.
    const run_case cases[] = {
        {"exactly 2 GiB", sparse_hotlap("huge.raf", 2 * gib), "huge.raf\n", open_failure, 1},
        {"4 GiB and 1024 bytes", sparse_hotlap("huge.raf", 4 * gib + 1024), "huge.raf\n",
         open_failure, 1},
    };
    for (const auto& c : cases) {
        expect_run(c);
    }
}

TEST(Platform, FilesNearTwoGibComeOutWholeOrNotAtAllIn32Bits) {
    // A 32-bit tool has 2 GiB of address space (it is not large-address-
    // aware), so a file of the largest size the tool takes cannot be held,
    // and one of 1.5 GiB may or may not be: either way the whole report or
    // the open failure, never a crash, a hang or a part of the report. Only
    // there: a 64-bit tool would load them, 2 GiB of memory for each run.
    const char* bits = std::getenv("KESTROVA_TARGET_BITS");
    if (bits == nullptr || std::string_view{bits} != "32") {
        std::cout << "Not run: the tool is not a 32-bit one (KESTROVA_TARGET_BITS=32)\n";
        return;
    }
    // The sparse file's stored part is a hotlap of 1024 bytes.
    auto stored = fixture::plausible_values();
    stored.size = 1024;
    const struct {
        const char* what;
        std::uintmax_t size;
    } sizes[] = {{"the largest size it takes, 2 GiB less 1 byte", 2 * gib - 1},
                 {"1.5 GiB", 3 * gib / 2}};
    for (const auto& s : sizes) {
        run_case c{s.what, sparse_hotlap("huge.raf", s.size), "huge.raf\n", open_failure, 1};
        c.or_instead = outcome{size_line(s.size) + report_of(stored), 0};
        expect_run(c);
    }
}

namespace {

fixture::hotlap_values of_size(std::size_t size) {
    auto v = fixture::plausible_values();
    v.size = size;
    return v;
}

run_case accepted_of_size(const char* what, std::size_t size, process_limits limits = {}) {
    return {what,        hotlap_named("lap.raf", of_size(size)),
            "lap.raf\n", size_line(size) + report_of(of_size(size)),
            0,           0,
            {},          nullptr,
            limits};
}

constexpr std::size_t mib = std::size_t{1} << 20U;

// AddressSanitizer reserves terabytes of address space for its shadow as the
// process starts, so a tool built with it cannot start under a small
// address-space limit at all.
constexpr bool address_sanitizer =
#if defined(__SANITIZE_ADDRESS__)
    true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    true;
#else
    false;
#endif
#else
    false;
#endif

} // namespace

TEST(Platform, LargeFilesComeOutWholeWithAndWithoutHugePages) {
    // The image's storage comes in steps of 2 MiB on Linux; the report and
    // the size line are those of the file, not of its storage. Switched off
    // for the tool's process, huge pages change nothing but the time.
    const process_limits no_huge_pages{.no_huge_pages = true};
    const run_case cases[] = {
        {accepted_of_size("64 MiB", 64 * mib)},
        {accepted_of_size("2 MiB and 1 byte", 2 * mib + 1)},
        {accepted_of_size("64 MiB, huge pages off", 64 * mib, no_huge_pages)},
        {accepted_of_size("2 MiB and 1 byte, huge pages off", 2 * mib + 1, no_huge_pages)},
    };
    for (const auto& c : cases) {
        expect_run(c);
    }
}

TEST(Platform, MemoryThatCannotBeHadIsAnOpenFailure) {
    if (address_sanitizer) {
        GTEST_SKIP() << "AddressSanitizer's shadow memory does not fit a 256 MiB address space";
    }
    // The limit binds the whole process, so it would bind the program that
    // runs a cross-built tool (wine, qemu), which needs more than that to start.
    if (const char* wrapper = std::getenv("KESTROVA_TOOL_WRAPPER"); wrapper && *wrapper) {
        GTEST_SKIP() << "the limit would bind " << wrapper << ", which runs the tool";
    }
    // A sparse file costs no disk; the limit leaves the tool room for
    // everything but the image.
    const run_case cases[] = {
        {"a sparse 512 MiB hotlap with 256 MiB of address space",
         sparse_hotlap("big.raf", 512 * mib),
         "big.raf\n",
         open_failure,
         1,
         0,
         {},
         nullptr,
         {.address_space = 256 * mib}},
    };
    for (const auto& c : cases) {
        expect_run(c);
    }
}
