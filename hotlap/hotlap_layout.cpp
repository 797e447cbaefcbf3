/*
 * Decodes single values of a hotlap image at the offsets the layout table gives. Text, floats and
 * tire codes all come through one bounds-asserted slice of the image, and the header test reads
 * through it too.
 */
#include "hotlap/hotlap_layout.hpp"

#include <bit>
#include <cassert>

namespace kestrova::hotlap {

namespace {

// The index is the tire code, so the order must stay.
constexpr std::array<std::string_view, 8> tire_names = {
    "RACE R1", "RACE R2", "RACE R3", "RACE R4", "ROAD SUPER", "ROAD NORMAL", "HYBRID", "KNOBBLY",
};

std::span<const unsigned char> field_bytes(const file_image& image, std::size_t offset,
                                           std::size_t width) {
    // Subtracting instead of adding offset and width avoids wraparound; the first condition keeps
    // the difference from going below zero.
    assert(offset <= image.size() && width <= image.size() - offset);
    return image.bytes().subspan(offset, width);
}

} // namespace

std::string_view text(const file_image& image, text_field field) {
    // The result views the image's own bytes and must not outlive them.
    auto bytes = field_bytes(image, field.offset, field.width);
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): bytes viewed as characters
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

float float_value(const file_image& image, float_field field) {
    // Assembled byte by byte so that the host's byte order does not matter.
    auto b = field_bytes(image, field.offset, float_field::width);
    // Bytes 00 00 80 3F give 0x3F800000, which is 1.0.
    std::uint32_t bits = std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8U |
                         std::uint32_t{b[2]} << 16U | std::uint32_t{b[3]} << 24U;
    return std::bit_cast<float>(bits);
}

std::uint8_t tire_code(const file_image& image, tire_field field) {
    return field_bytes(image, field.offset, tire_field::width)[0];
}

std::optional<std::string_view> tire_name(std::uint8_t code) {
    if (code >= tire_names.size()) {
        return std::nullopt;
    }
    return tire_names[code];
}

bool is_hotlap(const file_image& image) {
    // Must come first: the field reads below rely on this length.
    if (image.size() < layout::least_file_size) {
        return false;
    }
    return text(image, layout::signature) == layout::signature_text &&
           field_bytes(image, layout::raf_version.offset, byte_field::width)[0] <=
               layout::newest_raf_version;
}

} // namespace kestrova::hotlap
