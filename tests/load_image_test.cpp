// The loader on its own: the image holds the file's bytes exactly, up to the
// last one, whatever storage lies behind it, and the size limit sits where
// the size line needs it.

#include "console/load_image.hpp"
#include "hotlap/hotlap_layout.hpp"
#include "hotlap_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>

using namespace kestrova;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t mib = std::size_t{1} << 20U;

// A hotlap of `size` bytes whose last four hold `last`, the rest between the
// header fields and them a pattern that no two neighbouring pages share.
std::vector<unsigned char> file_with_end(std::size_t size, float last) {
    auto v = fixture::plausible_values();
    v.size = size;
    auto bytes = fixture::make_hotlap(v);
    for (std::size_t i = 1024; i + 4 < size; ++i) {
        bytes[i] = static_cast<unsigned char>(i / 4096 + i);
    }
    fixture::put_float(bytes, size - 4, last);
    return bytes;
}

void expect_loaded_whole(const char* what, std::size_t size) {
    const float last = 2024.125F;
    const auto content = file_with_end(size, last);
    const auto path = fs::temp_directory_path() / ("kestrova-load-" + std::to_string(size));
    fixture::write_file(path, content);
    auto image = console::load_image(path.string().c_str());
    fs::remove(path);

    ASSERT_TRUE(image.has_value()) << what << ": not loaded";
    EXPECT_EQ(image->size(), size) << what;
    EXPECT_TRUE(hotlap::is_hotlap(*image)) << what;
    EXPECT_EQ(hotlap::float_value(*image, hotlap::float_field{size - 4}), last)
        << what << ": the last four bytes";
    const auto bytes = image->bytes();
    const auto first_difference =
        std::mismatch(bytes.begin(), bytes.end(), content.begin(), content.end());
    EXPECT_TRUE(first_difference.first == bytes.end())
        << what << ": first differing byte at "
        << std::distance(bytes.begin(), first_difference.first);
}

} // namespace

TEST(LoadImage, HoldsTheFileUpToItsLastByte) {
    // Around the 2 MiB steps of the storage: the image's size is the file's,
    // however far the storage behind it is rounded up.
    expect_loaded_whole("one page and one byte", 4097);
    expect_loaded_whole("one byte short of 2 MiB", 2 * mib - 1);
    expect_loaded_whole("exactly 2 MiB", 2 * mib);
    expect_loaded_whole("2 MiB and one byte", 2 * mib + 1);
    expect_loaded_whole("4 MiB and 3 bytes", 4 * mib + 3);
    expect_loaded_whole("64 MiB", 64 * mib);
}

TEST(LoadImage, TakesSizesTheSizeLineCanShow) {
    struct size_case {
        long long size;
        bool loadable;
    };
    // The size line counts in a signed 32-bit number: up to 2,147,483,647
    // bytes, which a file of exactly that size must not miss by one.
    const size_case cases[] = {
        {-1, false},
        {0, true},
        {INT32_MAX - 1LL, true},
        {INT32_MAX, true},
        {INT32_MAX + 1LL, false},
        {4LL << 30U, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(console::is_loadable_size(c.size), c.loadable) << "size " << c.size;
    }
}
