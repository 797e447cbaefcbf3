#include "hotlap/setup_report.hpp"

#include "hotlap/hotlap_layout.hpp"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string_view>

namespace kestrova::hotlap {

namespace {

void text_row(std::string& out, std::string_view label, const file_image& image, text_field field,
              const masked_bytes& masked) {
    // Every byte of the field goes out, zero bytes included, so the row
    // always has the field's full width.
    out.append(label);
    for (char c : text(image, field)) {
        out.push_back(masked[static_cast<unsigned char>(c)] ? '?' : c);
    }
    out.push_back('\n');
}

// Enough for every unsigned 128-bit number.
__extension__ typedef unsigned __int128 wide;

void append_decimal(std::string& out, wide number, int least_digits) {
    char digits[40];
    std::size_t at = sizeof digits;
    // Division of 128 bits is a call into the compiler's runtime, on a page
    // of its own that a run would fault in; below 2^64 none is needed.
    for (; number > UINT64_MAX; number /= 10) {
        digits[--at] = static_cast<char>('0' + static_cast<int>(number % 10));
    }
    auto rest = static_cast<std::uint64_t>(number);
    do {
        digits[--at] = static_cast<char>('0' + static_cast<int>(rest % 10));
        rest /= 10;
    } while (rest != 0 || sizeof digits - at < static_cast<std::size_t>(least_digits));
    out.append(digits + at, sizeof digits - at);
}

void float_row(std::string& out, std::string_view label, const file_image& image, float_field field,
               std::string_view unit) {
    out.append(label);
    append_fixed(out, float_value(image, field));
    out.append(unit).push_back('\n');
}

void tire_row(std::string& out, std::string_view label, const file_image& image, tire_field field) {
    out += label;
    // An unnamed code leaves the row open; the next section rule ends it.
    if (auto name = tire_name(tire_code(image, field))) {
        out.append(*name).push_back('\n');
    }
}

// The labels of one wheel section, in the order the rows are written.
struct wheel_labels {
    std::string_view rule;
    std::string_view antiroll;
    std::string_view suspension_travel;
    std::string_view suspension_stiffness;
    std::string_view damper_compression;
    std::string_view damper_rebound;
    std::string_view tire_type;
};

constexpr wheel_labels rear_labels{
    "\n--------Rear--------\n",  "Rear Antiroll: ",
    "Rear Suspension Travel: ",  "Rear Suspension Stiffness: ",
    "Rear Damper Compression: ", "Rear Damper Rebound: ",
    "Rear Tire Type: ",
};

constexpr wheel_labels front_labels{
    "\n--------Front--------\n",  "Front Antiroll: ",
    "Front Suspension Travel: ",  "Front Suspension Stiffness: ",
    "Front Damper Compression: ", "Front Damper Rebound: ",
    "Front Tire Type: ",
};

void wheel_section(std::string& out, const wheel_labels& labels, const file_image& image,
                   float_field antiroll, const wheel_group& wheels) {
    out += labels.rule;
    float_row(out, labels.antiroll, image, antiroll, " N/m");
    float_row(out, labels.suspension_travel, image, wheels.suspension_travel, " m");
    float_row(out, labels.suspension_stiffness, image, wheels.suspension_stiffness, " N/m");
    float_row(out, labels.damper_compression, image, wheels.damper_compression, " Ns/m");
    float_row(out, labels.damper_rebound, image, wheels.damper_rebound, " Ns/m");
    tire_row(out, labels.tire_type, image, wheels.tire_type);
}

} // namespace

void append_fixed(std::string& out, float value) {
    if (!std::isfinite(value)) {
        // What the platform's C library writes: its texts for these differ.
        char text[16];
        int length = std::snprintf(text, sizeof text, "%f", double{value});
        out.append(text, static_cast<std::size_t>(length));
        return;
    }
    // value = mantissa * 2^exponent, exactly.
    const auto bits = std::bit_cast<std::uint32_t>(value);
    const auto biased = static_cast<int>((bits >> 23U) & 0xFFU);
    std::uint32_t mantissa = bits & 0x7FFFFFU;
    int exponent = -149;
    if (biased != 0) {
        mantissa |= 0x800000U;
        exponent = biased - 150;
    }
    wide whole = 0;
    wide millionths = 0;
    if (exponent >= 0) {
        // At most 2^24 * 2^104: an integer, with no fraction to round.
        whole = wide{mantissa} << static_cast<unsigned>(exponent);
    } else if (exponent > -64) {
        const auto shift = static_cast<unsigned>(-exponent);
        whole = wide{mantissa} >> shift;
        // The fraction in millionths, below 2^44, with what the division
        // drops; the exact half goes to the even neighbour, as "%f" does
        // in the default rounding mode.
        const wide scaled = (wide{mantissa} - (whole << shift)) * 1000000U;
        millionths = scaled >> shift;
        const wide dropped = scaled - (millionths << shift);
        const wide half = wide{1} << (shift - 1);
        if (dropped > half || (dropped == half && (millionths & 1U) != 0)) {
            ++millionths;
        }
        if (millionths == 1000000U) {
            ++whole;
            millionths = 0;
        }
    }
    // Below 2^-63 the value is under half a millionth: 0.000000, and "%f"
    // keeps the sign of a negative one, as of negative zero.
    if ((bits >> 31U) != 0) {
        out.push_back('-');
    }
    append_decimal(out, whole, 1);
    out.push_back('.');
    append_decimal(out, millionths, 6);
}

void append_setup_report(const file_image& image, std::string& out, const masked_bytes& masked) {
    using namespace layout;

    out += "\n--------File Info--------\n";
    text_row(out, "LFS Version: ", image, lfs_version, masked);
    text_row(out, "Player: ", image, player, masked);
    text_row(out, "Car: ", image, car, masked);
    text_row(out, "Track: ", image, track, masked);
    text_row(out, "Weather: ", image, weather, masked);

    wheel_section(out, rear_labels, image, rear_antiroll, rear);
    wheel_section(out, front_labels, image, front_antiroll, front);

    out += "\n--------Gear--------\n";
    constexpr std::array<std::string_view, gears.size()> ordinals = {"1st ", "2nd ", "3rd ",
                                                                     "4th ", "5th ", "6th "};
    for (std::size_t i = 0; i < gears.size(); ++i) {
        float_row(out, ordinals[i], image, gears[i], "");
    }
    float_row(out, "Final Drive ", image, final_drive, "");
}

void write_setup_report(const file_image& image, std::ostream& out, const masked_bytes& masked) {
    std::string text;
    append_setup_report(image, text, masked);
    out << text;
}

} // namespace kestrova::hotlap
