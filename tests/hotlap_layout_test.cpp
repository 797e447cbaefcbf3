/*
 * Checks how single fields are decoded from a hotlap's raw bytes and which files pass as hotlaps
 * at all. The tests build a file with the fixture, changing just the values they are about, copy
 * it into an image and hand that to the layout functions. Float patterns are instead written
 * straight into the finished bytes, so that the fixture's own float encoding plays no part in
 * them. No state is shared between the tests, so they can run in any order.
 */
#include "hotlap/hotlap_layout.hpp"

#include "hotlap_fixture.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

using namespace kestrova;
using namespace kestrova::hotlap;

namespace {

file_image image_of(const std::vector<unsigned char>& bytes) {
    return *file_image::copy_of(bytes);
}

std::string hex(const std::vector<unsigned char>& bytes) {
    std::string out;
    // Two digits, the space and the terminating zero: exactly four characters for each byte.
    char two[4];
    for (unsigned char b : bytes) {
        std::snprintf(two, sizeof two, "%02X ", b);
        out += two;
    }
    return out;
}

// The four bytes are placed in the rear antiroll field of a blank file.
void expect_float(std::vector<unsigned char> field, std::uint32_t expected_bits) {
    auto bytes = fixture::make_hotlap({});
    // The offset is written out instead of taken from the layout, so this also pins where the
    // layout places the field.
    std::copy(field.begin(), field.end(), bytes.begin() + 196);
    // Bits are compared, not floats: a NaN is unequal even to itself, and 0.0 equals -0.0, so a
    // float comparison would fail on the first and miss a lost sign on the second.
    auto got = std::bit_cast<std::uint32_t>(float_value(image_of(bytes), layout::rear_antiroll));
    EXPECT_EQ(got, expected_bits) << "bytes " << hex(field) << "decode to "
                                  << std::bit_cast<float>(got) << ", expected "
                                  << std::bit_cast<float>(expected_bits);
}

void expect_header(const fixture::hotlap_values& values, bool expected, const char* what) {
    EXPECT_EQ(is_hotlap(image_of(fixture::make_hotlap(values))), expected) << what;
}

fixture::hotlap_values with_signature(std::string signature) {
    fixture::hotlap_values v;
    v.signature = std::move(signature);
    return v;
}

fixture::hotlap_values with_size(std::size_t size) {
    fixture::hotlap_values v;
    v.size = size;
    return v;
}

fixture::hotlap_values with_raf_version(std::uint8_t version) {
    fixture::hotlap_values v;
    v.raf_version = version;
    return v;
}

fixture::hotlap_values with_block_size(std::uint16_t block_size) {
    fixture::hotlap_values v;
    v.block_size = block_size;
    return v;
}

} // namespace

TEST(FloatField, DecodesLittleEndianBinary32) {
    expect_float({0x00, 0x00, 0x00, 0x00}, 0x00000000); // 0.0
    expect_float({0x00, 0x00, 0x80, 0x3F}, 0x3F800000); // 1.0
    // Differs from 1.0 only in the top bit of the last byte, 0xBF for 0x3F, which holds the sign.
    expect_float({0x00, 0x00, 0x80, 0xBF}, 0xBF800000); // -1.0
    // Four different bytes: any wrong byte order gives another value.
    expect_float({0xDB, 0x0F, 0x49, 0x40}, 0x40490FDB); // 3.14159274
    // Patterns that are no number pass through unchanged.
    expect_float({0x01, 0x00, 0xC0, 0x7F}, 0x7FC00001);
    expect_float({0x00, 0x00, 0x80, 0xFF}, 0xFF800000); // -infinity
}

TEST(TextField, ComesBackWholeWithItsZeroBytes) {
    fixture::hotlap_values v;
    v.player = "Pello";
    auto image = image_of(fixture::make_hotlap(v));
    // The field is 32 bytes wide: 5 letters and 27 zero bytes. The padding belongs to the result.
    EXPECT_EQ(text(image, layout::player), std::string("Pello") + std::string(27, '\0'));
}

TEST(TextField, PassesEveryByteValueOn) {
    fixture::hotlap_values v;
    // The zero byte is added as a string of its own, since a literal converted without a length
    // would end there. The "x" behind it shows whether decoding stops at a zero: 6 + 1 + 1 bytes,
    // then 8 of padding, fill the 16 of the field.
    v.weather = std::string("\xFF\x80\n\r\x1A\t", 6) + std::string(1, '\0') + "x";
    auto image = image_of(fixture::make_hotlap(v));
    EXPECT_EQ(text(image, layout::weather), v.weather + std::string(8, '\0'));
}

TEST(TireName, NamesCodesZeroToSeven) {
    const std::vector<std::pair<int, std::optional<std::string_view>>> cases = {
        {0, "RACE R1"},    {1, "RACE R2"},      {2, "RACE R3"},      {3, "RACE R4"},
        {4, "ROAD SUPER"}, {5, "ROAD NORMAL"},  {6, "HYBRID"},       {7, "KNOBBLY"},
        {8, std::nullopt}, {128, std::nullopt}, {255, std::nullopt},
    };
    for (const auto& [code, name] : cases) {
        // Codes 128 and 255 would turn negative as signed bytes and could slip past a check for an
        // upper bound alone.
        EXPECT_EQ(tire_name(static_cast<std::uint8_t>(code)), name) << "code " << code;
    }
}

TEST(TireCode, ReadsTheByteUnsigned) {
    fixture::hotlap_values v;
    // Read as a signed byte, 200 would come out as -56. The front gets another code, so that
    // mixed-up axles show too.
    v.rear.tire_code = 200;
    v.front.tire_code = 7;
    auto image = image_of(fixture::make_hotlap(v));
    EXPECT_EQ(tire_code(image, layout::rear.tire_type), 200);
    EXPECT_EQ(tire_code(image, layout::front.tire_type), 7);
}

TEST(HeaderTest, AcceptsHotlapFilesOnly) {
    // Accepted
    expect_header({}, true, "signature, block size 192");
    // 0x0100 differs from the usual 192 (0x00C0) in both bytes, so the check must not insist on
    // one block size.
    expect_header(with_block_size(0x0100), true, "byte 15 at 1");
    expect_header(with_size(812), true, "812 bytes, just room for every field");
    // Refused
    expect_header(with_signature("LSFRAF"), false, "letters swapped");
    expect_header(with_signature("lfsraf"), false, "lower case");
    expect_header(with_signature("LFSRAG"), false, "last letter differs");
    expect_header(with_signature("XFSRAF"), false, "first letter differs");
    expect_header(with_signature(""), false, "no signature");
    // One byte less than the smallest size accepted above, so the limit is pinned from both sides.
    expect_header(with_size(811), false, "811 bytes");
    expect_header(with_size(16), false, "16 bytes");
    expect_header(with_size(15), false, "15 bytes");
    expect_header(with_size(0), false, "empty");
}

TEST(HeaderTest, ReadsNoLayoutNewerThanItsOwn) {
    // Byte 8, the number of the file's layout: one fixture each.
    const std::vector<std::pair<int, bool>> cases = {
        {0, true}, {1, true}, {2, true}, {3, false}, {255, false},
    };
    // Versions up to 2 pass and 3 is the first refused. 255 read as a signed byte would be -1 and
    // pass as an old version.
    for (const auto& [version, expected] : cases) {
        const auto what = "RAF version " + std::to_string(version);
        expect_header(with_raf_version(static_cast<std::uint8_t>(version)), expected, what.c_str());
    }
}
