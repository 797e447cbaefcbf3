// The loader on its own: the image holds the file's bytes exactly, up to the
// last one, whatever storage lies behind it, and the size limit sits where
// the size line needs it. Its read loop goes on until the file is in and no
// further than a failed read, and on Linux the storage keeps only the huge
// page aligned part of its mapping.

#include "console/load_image.hpp"
#include "console/os.hpp"
#include "hotlap/hotlap_layout.hpp"
#include "hotlap_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#ifdef __linux__
#include "console/os_posix.hpp"

#include <fstream>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>
#endif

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

#ifdef __linux__
// Huge pages switched off for this process while it lives, as
// bench/no_huge_pages does for a whole run: the loader then takes ordinary
// pages and fills them a stretch at a time.
class huge_pages_off {
  public:
    huge_pages_off() { prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0); }
    ~huge_pages_off() { prctl(PR_SET_THP_DISABLE, 0, 0, 0, 0); }
    huge_pages_off(const huge_pages_off&) = delete;
    huge_pages_off& operator=(const huge_pages_off&) = delete;
};
#endif

void expect_loaded_whole(const fs::path& folder, const std::string& what, std::size_t size) {
    const float last = 2024.125F;
    const auto content = file_with_end(size, last);
    const auto path = folder / ("load-" + std::to_string(size));
    fixture::write_file(path, content);
    auto image = console::load_image(path.string().c_str());
    fs::remove(path);

    ASSERT_TRUE(image.has_value()) << what << ": not loaded";
    // The checks below read the image up to the file's last byte.
    ASSERT_EQ(image->size(), size) << what;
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
    struct size_case {
        const char* what;
        std::size_t size;
    };
    const size_case cases[] = {
        // Around the 2 MiB steps of the storage: the image's size is the
        // file's, however far the storage behind it is rounded up.
        {"one page and one byte", 4097},
        {"one byte short of 2 MiB", 2 * mib - 1},
        {"exactly 2 MiB", 2 * mib},
        {"2 MiB and one byte", 2 * mib + 1},
        {"4 MiB and 3 bytes", 4 * mib + 3},
        {"64 MiB", 64 * mib},
        // Around the stretches the loader populates and reads at a time.
        {"exactly one stretch", console::fill_stretch},
        {"one byte past a stretch", console::fill_stretch + 1},
        {"three stretches and 4,097 bytes", 3 * console::fill_stretch + 4097},
    };
    const fixture::own_folder folder;
    for (const auto& c : cases) {
        expect_loaded_whole(folder.path(), c.what, c.size);
    }
#ifdef __linux__
    // In huge pages one read fills the image; on ordinary pages it goes a
    // stretch at a time.
    const huge_pages_off off;
    for (const auto& c : cases) {
        expect_loaded_whole(folder.path(), std::string{c.what} + ", huge pages off", c.size);
    }
#endif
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

// A buffer of `size` bytes filled through a fake read that follows
// `script`: whether the loop fills it, and the calls it makes, as
// "offset+count" each, the offset from the buffer's start. With a `stretch`
// the buffer is filled in stretches of that many bytes, and the populating
// of each shows among the reads as "P" and its offset and length; without
// one it is read_fully's loop alone.
struct reader_case {
    const char* what;
    std::size_t size;
    std::vector<read_step> script;
    bool loaded;
    std::string calls;
    std::size_t stretch = 0;
};

void expect_read(const reader_case& c) {
    std::vector<unsigned char> buffer(c.size, 0);
    std::ostringstream calls;
    std::size_t next = 0;
    // As numbers: a wrong pointer must show, not be undefined.
    const auto offset_of = [&](const unsigned char* at) {
        return reinterpret_cast<std::intptr_t>(at) - reinterpret_cast<std::intptr_t>(buffer.data());
    };
    const auto note = [&](const char* mark, std::intptr_t offset, std::size_t count) {
        calls << (calls.tellp() == 0 ? "" : " ") << mark << offset << '+' << count;
    };
    auto populate = [&](std::span<unsigned char> part) {
        const auto offset = offset_of(part.data());
        note("P", offset, part.size());
        if (offset < 0 || static_cast<std::size_t>(offset) + part.size() > buffer.size()) {
            ADD_FAILURE() << c.what << ": a stretch outside the buffer";
        }
    };
    auto fake = [&](unsigned char* into, std::size_t count) -> long long {
        const auto offset = offset_of(into);
        note("", offset, count);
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
    const bool loaded = c.stretch == 0
                            ? console::read_fully(buffer, fake)
                            : console::fill_in_stretches(buffer, c.stretch, populate, fake);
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
        // A read that gives 0 leaves errno as the signal before it set it.
        {"a signal, then the end", 10, {eintr, end}, false, "0+10 0+10"},
        // In stretches of 4 bytes, each populated just before its reads.
        {"a read ending exactly on a stretch boundary", 8, {}, true, "P0+4 0+4 P4+4 4+4", 4},
        {"exactly one stretch", 4, {}, true, "P0+4 0+4", 4},
        {"one byte past a stretch", 5, {}, true, "P0+4 0+4 P4+1 4+1", 4},
        {"a stretch longer than the buffer", 10, {}, true, "P0+10 0+10", 16},
        {"an empty buffer in stretches", 0, {}, true, "", 4},
        {"short, then up to a boundary", 10, {{3}}, true, "P0+4 0+4 3+1 P4+4 4+4 P8+2 8+2", 4},
        {"a signal at a boundary", 10, {{4}, eintr}, true, "P0+4 0+4 P4+4 4+4 4+4 P8+2 8+2", 4},
        {"EIO in the second stretch", 10, {{4}, {2}, eio}, false, "P0+4 0+4 P4+4 4+4 6+2", 4},
        {"the end in the last stretch", 6, {{4}, {1}, end}, false, "P0+4 0+4 P4+2 4+2 5+1", 4},
        {"signal, end, at a boundary", 8, {{4}, eintr, end}, false, "P0+4 0+4 P4+4 4+4 4+4", 4},
    };
    for (const auto& c : cases) {
        expect_read(c);
    }
}

#ifdef __linux__
namespace {

// The kernel's own account: the kilobytes of huge pages behind the mapping
// that holds `at` (AnonHugePages in /proc/self/smaps), or -1 when none is
// listed there, as under an emulator that shows its own mappings.
long huge_kib_at(const void* at) {
    std::ifstream smaps{"/proc/self/smaps"};
    const auto address = reinterpret_cast<std::uintptr_t>(at);
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        unsigned long from = 0;
        unsigned long to = 0;
        char dash = 0;
        std::istringstream fields{line};
        if (fields >> std::hex >> from >> dash >> to && dash == '-') {
            inside = from <= address && address < to;
        } else if (inside && line.rfind("AnonHugePages:", 0) == 0) {
            return std::stol(line.substr(line.find_first_of("0123456789")));
        }
    }
    return -1;
}

struct probe_case {
    const char* what;
    std::size_t pages;
    bool ask_for_huge_pages;
    bool huge_pages_off;
};

// On fresh memory of a mapping of its own, 2 MiB aligned: the probe must say
// what the kernel's account says after it.
void expect_probe(const probe_case& c) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t huge = std::size_t{2} << 20U;
    const std::size_t length = c.pages * page;
    const std::size_t reserved = ((length + huge - 1) & ~(huge - 1)) + huge;
    void* region =
        mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(region, MAP_FAILED) << c.what;
    auto* start = reinterpret_cast<unsigned char*>(
        (reinterpret_cast<std::uintptr_t>(region) + huge - 1) & ~std::uintptr_t{huge - 1});
    const auto head = static_cast<std::size_t>(start - static_cast<unsigned char*>(region));
    // The rest of the region gets other rights, so that the kernel keeps the
    // probed part a mapping of its own, with its own account.
    mprotect(region, head, PROT_NONE);
    mprotect(start + length, reserved - head - length, PROT_NONE);
    if (c.ask_for_huge_pages) {
        madvise(start, length, MADV_HUGEPAGE);
    }
    // The account is read before huge pages come back on, when the kernel's
    // background collapsing could already have turned the two pages into
    // a huge one.
    std::optional<huge_pages_off> off;
    if (c.huge_pages_off) {
        off.emplace();
    }
    const bool probed = console::os::in_huge_pages({start, length});
    // Touched once more, so that the account has pages to show even after a
    // probe that wrote nothing.
    *static_cast<volatile unsigned char*>(start) = 1;
    const long huge_kib = huge_kib_at(start);
    off.reset();
    munmap(region, reserved);
    if (huge_kib < 0) {
        GTEST_SKIP() << c.what << ": /proc/self/smaps lists no mapping at the probed memory";
    }
    EXPECT_EQ(probed, c.pages > 1 && huge_kib > 0)
        << c.what << ": the kernel shows " << huge_kib << " kB of huge pages there";
}

} // namespace

TEST(LoadImage, ProbesForHugePagesAsTheKernelGivesThem) {
    const probe_case cases[] = {
        {"two ordinary pages", 2, false, false},
        {"a huge page asked for", 512, true, false},
        {"a huge page asked for, with huge pages off", 512, true, true},
        // Nothing to tell from: one page is one fault either way.
        {"one page in a huge page asked for", 1, true, false},
    };
    for (const auto& c : cases) {
        expect_probe(c);
    }
}
#endif

#ifdef KESTROVA_IMAGE_MAPPED
namespace {

using console::os::huge_page;

// Runs of pages, mapped or not, as "512 unmapped, 1024 mapped"; from a map
// of one '#' for each mapped page and '.' for each other.
std::string page_runs(const std::string& map) {
    std::string runs;
    for (std::size_t at = 0; at < map.size();) {
        const auto end = std::min(map.find_first_not_of(map[at], at), map.size());
        runs += (runs.empty() ? "" : ", ") + std::to_string(end - at) +
                (map[at] == '#' ? " mapped" : " unmapped");
        at = end;
    }
    return runs;
}

// msync tells an unmapped page by failing with ENOMEM.
std::string mapped_pages(std::uintptr_t from, std::size_t length, std::size_t page) {
    std::string map;
    for (std::uintptr_t at = from; at < from + length; at += page) {
        map += msync(reinterpret_cast<void*>(at), page, MS_ASYNC) == 0 ? '#' : '.';
    }
    return map;
}

struct trim_case {
    const char* what;
    std::size_t past_boundary; // where the reservation starts
};

// A reservation as reserve() makes it, placed by the test where the kernel
// may never put one: the kernels that align big mappings themselves never
// take the trim's head path. A guard page stays mapped right after it, as
// another mapping may lie there in a real run: the trim must leave it be.
void expect_trim(const trim_case& c) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t length = 2 * huge_page;
    const std::size_t reserved = length + huge_page;
    const std::size_t room = reserved + 2 * huge_page;
    void* region = mmap(nullptr, room, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(region, MAP_FAILED) << c.what;
    const auto first = reinterpret_cast<std::uintptr_t>(region);
    const auto boundary = (first + huge_page - 1) & ~std::uintptr_t{huge_page - 1};
    const auto start = boundary + c.past_boundary;
    if (start != first) {
        munmap(region, start - first);
    }
    const auto guard = start + reserved;
    munmap(reinterpret_cast<void*>(guard + page), first + room - guard - page);

    auto* kept = console::os::keep_aligned(reinterpret_cast<void*>(start), reserved, length);
    const auto aligned = c.past_boundary == 0 ? start : boundary + huge_page;
    const std::size_t head = aligned - start;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(kept), aligned) << c.what << ": the start kept";
    const std::string expected = std::string(head / page, '.') + std::string(length / page, '#') +
                                 std::string((reserved - head - length) / page, '.') + "#";
    EXPECT_EQ(page_runs(mapped_pages(start, reserved + page, page)), page_runs(expected))
        << c.what << ": pages of the reservation, from its start, and the guard page after it";
    munmap(reinterpret_cast<void*>(start), reserved + page);
}

} // namespace

TEST(LoadImage, TheStorageKeepsOnlyItsAlignedPart) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const trim_case cases[] = {
        {"on a huge page boundary: no head, a tail of a huge page", 0},
        {"one page past a boundary", page},
        {"one page short of a boundary: a head of one page", huge_page - page},
    };
    for (const auto& c : cases) {
        expect_trim(c);
    }
}
#endif

#ifdef KESTROVA_IMAGE_MAPPED
TEST(LoadImage, TheStorageIsUnmappedWithTheImage) {
    // A mapping handed to operator delete[] instead, or left behind, shows
    // here, or ends the process.
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t length = 2 * huge_page;
    auto image = console::os::image_storage(huge_page + 1);
    ASSERT_TRUE(image.has_value());
    const auto from = reinterpret_cast<std::uintptr_t>(image->bytes().data());
    EXPECT_EQ(page_runs(mapped_pages(from, length, page)),
              page_runs(std::string(length / page, '#')))
        << "the storage while the image lives";
    image.reset();
    EXPECT_EQ(page_runs(mapped_pages(from, length, page)),
              page_runs(std::string(length / page, '.')))
        << "the storage after the image has gone";
}
#endif
