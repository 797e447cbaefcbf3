/*
 * Checks the text that the report library appends for a hotlap, without running the tool. For
 * whole reports and single rows, a test fills a hotlap_values, report_of turns it into a file
 * image and then into text, and the test compares all of it or searches it for the expected part.
 * The last test needs no hotlap: it compares append_fixed with the C library's "%f" over chosen
 * and generated bit patterns. Text fields are written at their full stored width, zero bytes
 * included, so expected strings have to carry those zeros.
 */
#include "hotlap/setup_report.hpp"

#include "hotlap_fixture.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

using namespace kestrova;

namespace {

std::string report_of(const fixture::hotlap_values& values,
                      const hotlap::masked_bytes& masked = {}) {
    auto image = file_image::copy_of(fixture::make_hotlap(values));
    std::string text;
    hotlap::append_setup_report(*image, text, masked);
    return text;
}

// A string with zero bytes in it; a plain literal would stop at the first.
template<std::size_t N>
std::string bytes(const char (&literal)[N]) {
    return {literal, N - 1};
}

} // namespace

// Rear and front get different values throughout, so a mix-up of the axles would show in the
// comparison.
TEST(SetupReport, WritesEveryRowInOrder) {
    fixture::hotlap_values v;
    v.lfs_version = "0.7G";
    v.player = "Pello";
    v.car = "XF GTI";
    v.track = "AB1";
    v.weather = "Clear";
    v.rear_antiroll = 8500;
    v.front_antiroll = 12000.5F;
    v.final_drive = 4.1F;
    v.gears = {3.25F, 2.05F, 1.5F, 1.0F, -0.25F, 0.0F};
    // The second number is the tire code: 3 comes out as RACE R4 here, and the front's 7 as
    // KNOBBLY.
    v.rear = {0.16F, 3, 52000, 2800.125F, 6200};
    // The rebound of 1e-7 is less than half a millionth and so prints as 0.000000.
    v.front = {0.18F, 7, 61000, 3100, 1e-7F};

    // Zeros fill each text field before its line feed: "0.7G" takes 4 to reach 8 bytes, "Pello" 27
    // to reach 32, "AB1" one to reach 4 and "Clear" 11 to reach 16.
    const std::string expected =
        bytes("\n--------File Info--------\n"
              "LFS Version: 0.7G\0\0\0\0\n"
              "Player: Pello\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\n"
              "Car: XF GTI\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\n"
              "Track: AB1\0\n"
              "Weather: Clear\0\0\0\0\0\0\0\0\0\0\0\n"
              "\n--------Rear--------\n"
              "Rear Antiroll: 8500.000000 N/m\n"
              "Rear Suspension Travel: 0.160000 m\n"
              "Rear Suspension Stiffness: 52000.000000 N/m\n"
              "Rear Damper Compression: 2800.125000 Ns/m\n"
              "Rear Damper Rebound: 6200.000000 Ns/m\n"
              "Rear Tire Type: RACE R4\n"
              "\n--------Front--------\n"
              "Front Antiroll: 12000.500000 N/m\n"
              "Front Suspension Travel: 0.180000 m\n"
              "Front Suspension Stiffness: 61000.000000 N/m\n"
              "Front Damper Compression: 3100.000000 Ns/m\n"
              "Front Damper Rebound: 0.000000 Ns/m\n"
              "Front Tire Type: KNOBBLY\n"
              "\n--------Gear--------\n"
              "1st 3.250000\n"
              "2nd 2.050000\n"
              "3rd 1.500000\n"
              "4th 1.000000\n"
              "5th -0.250000\n"
              "6th 0.000000\n"
              "Final Drive 4.100000\n");
    EXPECT_EQ(report_of(v), expected);
}

// A named code writes its name and a line feed, and the next heading starts with a line feed of
// its own, which makes a blank line. An unnamed code writes neither, so the heading's line feed
// merely ends the tire row and the blank line is absent.
TEST(SetupReport, LeavesTheTireRowOpenForAnUnnamedCode) {
    struct tire_case {
        std::uint8_t rear;
        std::uint8_t front;
        std::string expected_part;
    };
    // Each row looks at one axle only; the code given for the other one is not checked by it.
    const tire_case cases[] = {
        {9, 5, "Rear Tire Type: \n--------Front--------\n"},
        {5, 200, "Front Tire Type: \n--------Gear--------\n"},
        {255, 8, "Rear Tire Type: \n--------Front--------\n"},
        {1, 5, "Rear Tire Type: RACE R2\n\n--------Front--------\n"},
        {1, 4, "Front Tire Type: ROAD SUPER\n\n--------Gear--------\n"},
    };
    for (const auto& c : cases) {
        fixture::hotlap_values v;
        v.rear.tire_code = c.rear;
        v.front.tire_code = c.front;
        auto report = report_of(v);
        // The codes are widened to int because a uint8_t would go into the message as a character.
        EXPECT_NE(report.find(c.expected_part), std::string::npos)
            << "rear code " << int{c.rear} << ", front code " << int{c.front}
            << ": expected to find\n"
            << c.expected_part << "\nin\n"
            << report;
    }
}

TEST(SetupReport, AllZeroSetupPrintsZerosAndRaceR1) {
    fixture::hotlap_values v;
    auto report = report_of(v);
    std::size_t zero_rows = 0;
    // Going on from at + 1 cannot count a number twice: the pattern has its point in second place,
    // and a number has just one point.
    for (std::size_t at = report.find("0.000000"); at != std::string::npos;
         at = report.find("0.000000", at + 1)) {
        ++zero_rows;
    }
    // Two antirolls, four values for each of the two axles, six gears and the final drive: 2 + 8 +
    // 6 + 1 = 17.
    EXPECT_EQ(zero_rows, 17U) << report;
    EXPECT_NE(report.find("Rear Tire Type: RACE R1\n"), std::string::npos) << report;
    EXPECT_NE(report.find("Front Tire Type: RACE R1\n"), std::string::npos) << report;
}

TEST(SetupReport, WritesLargeAndTinyFloatsInFull) {
    fixture::hotlap_values v;
    // Has 39 digits before the point, far more than a 64-bit integer can hold for the whole part.
    v.rear_antiroll = 3.40282347e38F; // the largest finite binary32
    v.front_antiroll = -1.5e-6F;      // rounds to the sixth decimal
    auto report = report_of(v);
    EXPECT_NE(report.find("Rear Antiroll: 340282346638528859811704183484516925440.000000 N/m\n"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("Front Antiroll: -0.000002 N/m\n"), std::string::npos) << report;
}

TEST(SetupReport, TextFieldsAsStoredOrWithTheMaskedBytesAsQuestionMarks) {
    // Each field holds bytes of both sets; the first one their bounds.
    fixture::hotlap_values v;
    // Under c0 these eight bytes become two question marks, the space, the tilde and a third
    // question mark, with 0x80, 0xFF and the zero unchanged. A bound off by one would alter one of
    // them.
    v.lfs_version = bytes("\x01\x1f\x20\x7e\x7f\x80\xff\0");
    v.player = bytes("\x1b]0;t\x07\r\n\b\t\0x");
    v.car = "\x1b[2J\x0b\x0c\xc2\x9d";
    // The zero stands first, so masking that stopped there, as at the end of a C string, would
    // leave 0x1B and 0x1C in the row.
    v.track = bytes("\0\x1b\x1c");
    v.weather = "\x1b[8m\x1a\x7f\x9f\xa0";
    // A row with its field padded with zero bytes to `width`.
    auto row = [](const std::string& label, const std::string& field, std::size_t width) {
        // The field must fit the width, or the unsigned difference wraps and the string cannot be
        // built.
        return label + field + std::string(width - field.size(), '\0') + "\n";
    };
    auto set_of = [](std::initializer_list<std::pair<unsigned, unsigned>> ranges) {
        hotlap::masked_bytes masked;
        for (auto [first, last] : ranges) {
            // The counter is wider than a byte so that it can pass 0xFF; an 8-bit one would wrap
            // to 0 and never leave a range that ends there.
            for (unsigned byte = first; byte <= last; ++byte) {
                masked.set(byte);
            }
        }
        return masked;
    };
    const hotlap::masked_bytes as_stored;
    const auto c0 = set_of({{0x01, 0x1F}, {0x7F, 0x7F}});
    // Bytes of 128 and more too: a char taken as signed would miss them.
    const auto high = set_of({{0x80, 0x80}, {0x9D, 0x9D}, {0xFF, 0xFF}});
    struct row_case {
        const char* what;
        // A reference, so the three sets are declared ahead of the table and must outlive it.
        const hotlap::masked_bytes& masked;
        std::string row;
    };
    const row_case cases[] = {
        {"as stored", as_stored, row("LFS Version: ", v.lfs_version, 8)},
        {"as stored", as_stored, row("Player: ", v.player, 32)},
        {"as stored", as_stored, row("Car: ", v.car, 32)},
        {"as stored", as_stored, row("Track: ", v.track, 4)},
        {"as stored", as_stored, row("Weather: ", v.weather, 16)},
        {"0x01 to 0x1F and 0x7F", c0, row("LFS Version: ", bytes("?? ~?\x80\xff\0"), 8)},
        {"0x01 to 0x1F and 0x7F", c0, row("Player: ", bytes("?]0;t?????\0x"), 32)},
        {"0x01 to 0x1F and 0x7F", c0, row("Car: ", "?[2J??\xc2\x9d", 32)},
        {"0x01 to 0x1F and 0x7F", c0, row("Track: ", bytes("\0??"), 4)},
        {"0x01 to 0x1F and 0x7F", c0, row("Weather: ", "?[8m??\x9f\xa0", 16)},
        {"0x80, 0x9D and 0xFF", high, row("LFS Version: ", bytes("\x01\x1f\x20\x7e\x7f??\0"), 8)},
        {"0x80, 0x9D and 0xFF", high, row("Car: ", "\x1b[2J\x0b\x0c\xc2?", 32)},
        {"0x80, 0x9D and 0xFF", high, row("Weather: ", "\x1b[8m\x1a\x7f\x9f\xa0", 16)},
    };
    for (const auto& c : cases) {
        auto report = report_of(v, c.masked);
        EXPECT_NE(report.find(c.row), std::string::npos) << c.what << ": expected the row\n"
                                                         << c.row << "\nin\n"
                                                         << report;
    }
    // Nothing but the text fields changes.
    auto plain = fixture::plausible_values();
    // The line feed, 0x0A, is itself in c0, so masking that reached the headings or row ends would
    // turn them into question marks here.
    EXPECT_EQ(report_of(plain, c0), report_of(plain, as_stored));
}

namespace {

std::string hex_bits(std::uint32_t bits) {
    // Room for "0x", eight digits and the terminator: 2 + 8 + 1 = 11.
    char text[11];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(bits));
    return text;
}

} // namespace

TEST(SetupReport, FloatsAsTheCLibrarysPercentFWritesThem) {
    // Every exponent with mantissas at both ends and between, both signs;
    // every exact tie of a millionth's half (the value m / 128, m odd: its
    // seventh decimal is a 5 with nothing after it), some of them near a
    // carry into the whole part; and pseudo-random bit patterns.
    std::vector<std::uint32_t> patterns;
    // Gives 2 * 256 * 9 = 4608 patterns. Exponent 0 covers both zeros and the subnormals, 255 the
    // infinities and NaNs, so append_fixed has to match the C library's text for those as well.
    for (std::uint32_t sign : {0U, 1U}) {
        for (std::uint32_t biased = 0; biased <= 255; ++biased) {
            for (std::uint32_t mantissa :
                 {0U, 1U, 2U, 3U, 0x123456U, 0x3FFFFFU, 0x400000U, 0x7FFFFEU, 0x7FFFFFU}) {
                patterns.push_back(sign << 31U | biased << 23U | mantissa);
            }
        }
    }
    // The step is even, so m stays odd. Below 2^24 each m is exact as a float, and dividing by 128
    // only moves the exponent, so the tie is not lost to rounding.
    for (std::uint32_t m = 1; m < (1U << 24U); m += 2 * 997) {
        patterns.push_back(std::bit_cast<std::uint32_t>(static_cast<float>(m) / 128));
    }
    // 0.99999994 has to carry through every decimal to 1.000000. 0.0078125 and 0.0234375 are ties
    // that go opposite ways under round-half-to-even, to 0.007812 and 0.023438. -1e-7 keeps its
    // sign as -0.000000.
    for (float near_carry : {0.99999994F, 0.9999995F, 9.9999995F, 1.0000005F, 0.0000005F,
                             0.00000049F, 0.0078125F, 0.0234375F, 1e-7F, -1e-7F}) {
        patterns.push_back(std::bit_cast<std::uint32_t>(near_carry));
    }
    std::uint64_t seed = 0x2545F4914F6CDD1DULL;
    for (int i = 0; i < 200000; ++i) {
        // The fixed seed gives the same patterns in every run, so a failure can be repeated. The
        // product wraps modulo 2^64 by design, and the upper half is used because the low bits of
        // such a generator repeat after short periods.
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        patterns.push_back(static_cast<std::uint32_t>(seed >> 32U));
    }

    int failures = 0;
    for (std::uint32_t bits : patterns) {
        const auto value = std::bit_cast<float>(bits);
        // The longest finite text is a sign, 39 digits, the point and 6 decimals, 47 characters
        // and a terminator, so nothing is cut.
        char expected[64];
        std::snprintf(expected, sizeof expected, "%f", double{value});
        std::string written;
        hotlap::append_fixed(written, value);
        if (written != expected) {
            ADD_FAILURE() << "bits " << hex_bits(bits) << ": expected " << expected << ", got "
                          << written;
            // ADD_FAILURE does not stop the test, so the tenth mismatch ends it here; a general
            // fault would otherwise print a message for each of over 200000 patterns.
            if (++failures == 10) {
                return;
            }
        }
    }
}
