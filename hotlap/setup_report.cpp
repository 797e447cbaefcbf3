#include "hotlap/setup_report.hpp"

#include "hotlap/hotlap_layout.hpp"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <string_view>

namespace kestrova::hotlap {

namespace {

void text_row(std::string& out, std::string_view label, const file_image& image, text_field field,
              const masked_bytes& masked) {
    // Every byte of the field goes out, zero bytes included, so the row
    // always has the field's full width.
    out.append(label);
    const auto from = out.size();
    out.append(text(image, field));
    // Replaced in place: one append of the field, not a push for each byte.
    for (auto at = out.begin() + static_cast<std::ptrdiff_t>(from); at != out.end(); ++at) {
        if (masked[static_cast<unsigned char>(*at)]) {
            *at = '?';
        }
    }
    out.push_back('\n');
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
    // The widest value, -FLT_MAX, takes 47 characters.
    char text[64];
    if (!std::isfinite(value)) {
        // What the platform's C library writes: its texts for these differ.
        const int length = std::snprintf(text, sizeof text, "%f", double{value});
        out.append(text, static_cast<std::size_t>(length));
        return;
    }
    const auto written =
        std::to_chars(text, text + sizeof text, double{value}, std::chars_format::fixed, 6);
    out.append(text, written.ptr);
}

void append_setup_report(const file_image& image, std::string& out, const masked_bytes& masked) {
    using namespace layout;

    // Room for a report of everyday values in one allocation, in place of
    // the string's doubling from nothing; wider numbers still fit as it grows.
    out.reserve(out.size() + 1024);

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

} // namespace kestrova::hotlap
