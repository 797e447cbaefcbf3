// The loader on its own: the image holds the file's bytes exactly, up to the
// last one, whatever storage lies behind it, and the size limit sits where
// the size line needs it.

#include "console/load_image.hpp"
#include "hotlap/hotlap_layout.hpp"
#include "hotlap_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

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

namespace {

// What a fake read does on one call; once its script is used up it hands
// over all that is asked, so that a loop which retries a failure for ever
// ends, and with the wrong result.
struct read_step {
    long long most = -1; // bytes handed over at most; -1 fails, 0 is the end
    int error = 0;       // errno of a failure
};

// The calls a fake read was given, as "offset+count" each, offset from the
// buffer's start.
struct reader_case {
    const char* what;
    std::size_t size;
    std::vector<read_step> script;
    bool loaded;
    std::string calls;
};

void expect_read(const reader_case& c) {
    std::vector<unsigned char> buffer(c.size, 0);
    std::ostringstream calls;
    std::size_t next = 0;
    auto fake = [&](unsigned char* into, std::size_t count) -> long long {
        // As numbers: a wrong pointer must show, not be undefined.
        const auto offset =
            reinterpret_cast<std::intptr_t>(into) - reinterpret_cast<std::intptr_t>(buffer.data());
        calls << (next == 0 ? "" : " ") << offset << '+' << count;
        const read_step step = next < c.script.size() ? c.script[next] : read_step{LLONG_MAX};
        ++next;
        if (step.most < 0) {
            errno = step.error;
            return -1;
        }
        if (offset < 0 || static_cast<std::size_t>(offset) + count > buffer.size()) {
            ADD_FAILURE() << c.what << ": a read outside the buffer";
            errno = EFAULT;
            return -1;
        }
        const auto got = std::min(count, static_cast<std::size_t>(step.most));
        for (std::size_t i = 0; i < got; ++i) {
            into[i] = static_cast<unsigned char>(offset + i + 1);
        }
        return static_cast<long long>(got);
    };
    const bool loaded = console::read_fully(buffer, fake);
    EXPECT_EQ(loaded, c.loaded) << c.what;
    EXPECT_EQ(calls.str(), c.calls) << c.what << ": the reads asked for";
    for (std::size_t i = 0; loaded && i < buffer.size(); ++i) {
        ASSERT_EQ(buffer[i], static_cast<unsigned char>(i + 1)) << c.what << ": byte " << i;
    }
}

} // namespace

TEST(LoadImage, ReadsUntilTheBufferIsFullOrAReadFails) {
    const read_step eintr{-1, EINTR};
    const read_step eio{-1, EIO};
    const read_step end{0};
    const reader_case cases[] = {
        {"one read for the whole file", 10, {}, true, "0+10"},
        {"an empty file needs no read", 0, {}, true, ""},
        // As Linux caps one read at 0x7ffff000 bytes, for files of
        // 2,147,479,553 bytes and more.
        {"at most 4 bytes a read", 10, {{4}, {4}}, true, "0+10 4+6 8+2"},
        {"a signal before any byte", 10, {eintr}, true, "0+10 0+10"},
        {"a signal after some bytes", 10, {{3}, eintr}, true, "0+10 3+7 3+7"},
        {"EIO at once", 10, {eio}, false, "0+10"},
        {"EIO after some bytes", 10, {{3}, eio}, false, "0+10 3+7"},
        {"the end before the first byte", 10, {end}, false, "0+10"},
        {"the end one byte early", 10, {{9}, end}, false, "0+10 9+1"},
    };
    for (const auto& c : cases) {
        expect_read(c);
    }
}
