#pragma once

// Where a hotlap file keeps each value that the report prints, and how it is
// encoded. This table is the only place in the tool that knows the format:
// every offset below is a byte position from the first byte of the file.

#include "common/file_image.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kestrova::hotlap {

// A run of bytes with no terminator and no length of its own; the whole run
// is the value, zero bytes included.
struct text_field {
    std::size_t offset;
    std::size_t width;
};

// An IEEE 754 binary32, least significant byte first.
struct float_field {
    std::size_t offset;
    static constexpr std::size_t width = 4;
};

// One byte, taken as a number from 0 to 255.
struct byte_field {
    std::size_t offset;
    static constexpr std::size_t width = 1;
};

// One byte naming the tire compound.
struct tire_field {
    std::size_t offset;
    static constexpr std::size_t width = 1;
};

// Rear and front wheels share one inner layout.
struct wheel_group {
    float_field suspension_travel;
    tire_field tire_type;
    float_field suspension_stiffness;
    float_field damper_compression;
    float_field damper_rebound;
};

namespace layout {

// clang-format off
//                                          offset  width      hex
inline constexpr text_field  signature    {    0,     6 };  // 0x000
inline constexpr byte_field  raf_version  {    8        };  // 0x008
inline constexpr text_field  track        {   24,     4 };  // 0x018
inline constexpr text_field  player       {   32,    32 };  // 0x020
inline constexpr text_field  car          {   64,    32 };  // 0x040
inline constexpr text_field  weather      {  144,    16 };  // 0x090
inline constexpr text_field  lfs_version  {  160,     8 };  // 0x0A0

inline constexpr float_field rear_antiroll  { 196 };        // 0x0C4
inline constexpr float_field front_antiroll { 200 };        // 0x0C8
inline constexpr float_field final_drive    { 204 };        // 0x0CC
// The four bytes at 208 belong to no value the tool reports.
inline constexpr std::array<float_field, 6> gears {{
    { 212 },                                                // 0x0D4
    { 216 },                                                // 0x0D8
    { 220 },                                                // 0x0DC
    { 224 },                                                // 0x0E0
    { 228 },                                                // 0x0E4
    { 232 },                                                // 0x0E8
}};

//                            travel  tire  stiffness  compression  rebound
inline constexpr wheel_group rear  {{ 532 }, { 541 }, { 544 }, { 548 }, { 552 }};  // 0x214..
inline constexpr wheel_group front {{ 788 }, { 797 }, { 800 }, { 804 }, { 808 }};  // 0x314..
// clang-format on

// What the simulator writes into the signature field of every hotlap file.
inline constexpr std::string_view signature_text = "LFSRAF";
static_assert(signature_text.size() == signature.width);

// Byte 8 numbers the layout of the file, 2 in the files of today. The
// simulator's makers raise it when the layout changes, and ask that a file
// of a higher number not be read: its values need not lie where this table
// says. The header and the blocks may grow without a new number.
inline constexpr std::uint8_t newest_raf_version = 2;

// Bytes 14 and 15 hold the size of one data block in the simulator's files;
// they mark nothing, so the header test leaves them alone.

constexpr std::size_t end_of(text_field f) {
    return f.offset + f.width;
}
constexpr std::size_t end_of(float_field f) {
    return f.offset + float_field::width;
}
constexpr std::size_t end_of(byte_field f) {
    return f.offset + byte_field::width;
}
constexpr std::size_t end_of(tire_field f) {
    return f.offset + tire_field::width;
}

constexpr std::size_t end_of(const wheel_group& g) {
    return std::max({end_of(g.suspension_travel), end_of(g.tire_type),
                     end_of(g.suspension_stiffness), end_of(g.damper_compression),
                     end_of(g.damper_rebound)});
}

// The least length of a file that holds every field above.
inline constexpr std::size_t least_file_size = [] {
    std::size_t end = end_of(raf_version);
    for (auto f : {signature, track, player, car, weather, lfs_version}) {
        end = std::max(end, end_of(f));
    }
    for (auto f : {rear_antiroll, front_antiroll, final_drive}) {
        end = std::max(end, end_of(f));
    }
    for (auto f : gears) {
        end = std::max(end, end_of(f));
    }
    return std::max({end, end_of(rear), end_of(front)});
}();
static_assert(least_file_size == 812);

// Every front value lies one fixed step after its rear counterpart.
inline constexpr std::size_t wheel_group_step =
    front.suspension_travel.offset - rear.suspension_travel.offset;
static_assert(wheel_group_step == 256);
static_assert(front.tire_type.offset - rear.tire_type.offset == wheel_group_step);
static_assert(front.suspension_stiffness.offset - rear.suspension_stiffness.offset ==
              wheel_group_step);
static_assert(front.damper_compression.offset - rear.damper_compression.offset == wheel_group_step);
static_assert(front.damper_rebound.offset - rear.damper_rebound.offset == wheel_group_step);

// The gears follow one another four bytes apart.
static_assert([] {
    for (std::size_t i = 1; i < gears.size(); ++i) {
        if (gears[i].offset != gears[i - 1].offset + float_field::width) {
            return false;
        }
    }
    return true;
}());

} // namespace layout

// The accessors read only inside the image; asking for a field that the image
// is too short to hold is the caller's fault. `is_hotlap` guarantees room for
// every field of the table.
std::string_view text(const file_image& image, text_field field);
float float_value(const file_image& image, float_field field);
std::uint8_t tire_code(const file_image& image, tire_field field);

// The compound's name for codes 0 to 7; no name for any other code.
std::optional<std::string_view> tire_name(std::uint8_t code);

// True for an image that starts with the simulator's signature, is of a
// layout no newer than the table's, and is long enough to hold every field
// of the table.
bool is_hotlap(const file_image& image);

} // namespace kestrova::hotlap
