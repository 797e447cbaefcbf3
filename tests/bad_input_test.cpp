// The built tool on input that is not a hotlap file, or not a file at all:
// each run ends with one message, the pause and its exit status, and never
// hangs, crashes or reads more than the file holds.

#include "run_case.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

using namespace kestrova;
using namespace kestrova::e2e;
namespace fs = std::filesystem;

namespace {

// A file that starts with as much of a hotlap file as `size` bytes hold.
fixture::hotlap_values hotlap_of_size(std::size_t size) {
    auto v = fixture::plausible_values();
    v.size = size;
    return v;
}

prepare_folder file_of_size(const std::string& name, std::size_t size) {
    return hotlap_named(name, hotlap_of_size(size));
}

std::string accepted(std::size_t size) {
    return size_line(size) + report_of(hotlap_of_size(size));
}

} // namespace

TEST(BadInput, ShortFilesAreRefusedAfterTheirSize) {
    const run_case cases[] = {
        // Below the 16 bytes of the header, then around the least length
        // that holds every field; each begins with the signature, or with as
        // much of it as fits.
        {"1 byte", file_of_size("a.raf", 1), "a.raf\n", size_line(1) + refusal, 1},
        {"15 bytes", file_of_size("a.raf", 15), "a.raf\n", size_line(15) + refusal, 1},
        {"16 bytes", file_of_size("a.raf", 16), "a.raf\n", size_line(16) + refusal, 1},
        {"811 bytes", file_of_size("a.raf", 811), "a.raf\n", size_line(811) + refusal, 1},
        {"812 bytes", file_of_size("a.raf", 812), "a.raf\n", accepted(812), 0},
    };
    for (const auto& c : cases) {
        expect_run(c);
    }
}

TEST(BadInput, HugeFilesAreNotLoaded) {
    // Sparse: it costs no disk, and a tool that tried to load it would need
    // 3 GiB of memory. Its size does not fit the size line's 32-bit count.
    const run_case cases[] = {
        {"a sparse 3 GiB hotlap", sparse_hotlap("huge.raf", 3 * gib), "huge.raf\n", open_failure, 1,
         3 * gib / 8},
    };
    for (const auto& c : cases) {
        expect_run(c);
    }
}

TEST(BadInput, NamesWithBytesAbove127OpenAsTyped) {
    const std::string latin1 = "l\xE4p.raf";
    const std::string utf8 = "\xC3\xA5rhus\xFF.raf";
    // POSIX only: there the name's bytes reach the file system unchanged;
    // Windows reads them through a code page first.
    const on_windows posix_names{"file names are bytes only on POSIX"};
    const run_case cases[] = {
        {"a Latin-1 letter", file_of_size(latin1, 1024), latin1 + "\n", accepted(1024), 0, 0,
         posix_names},
        {"UTF-8 and a byte of 255", file_of_size(utf8, 1024), utf8 + "\n", accepted(1024), 0, 0,
         posix_names},
        {"a byte above 127 that the name on disk lacks", file_of_size("lap.raf", 1024),
         "l\xE1p.raf\n", open_failure, 1, 0, posix_names},
    };
    for (const auto& c : cases) {
        expect_run(c);
    }
}

TEST(BadInput, NamesThatAreNotRegularFiles) {
    auto fifo = [](const fs::path& folder) {
        ASSERT_EQ(mkfifo((folder / "pipe.raf").c_str(), 0600), 0);
    };
    const on_windows posix_only{"named pipes and /dev are POSIX"};
    const run_case cases[] = {
        // POSIX only, each of these three. Opening a pipe that no one writes
        // to waits for a writer unless the tool takes care; the runner's
        // time-out turns such a wait into a failure.
        {"a named pipe no one writes to", fifo, "pipe.raf\n", open_failure, 1, 0, posix_only},
        {"/dev/zero, which never ends", nullptr, "/dev/zero\n", open_failure, 1, 0, posix_only},
        {"/dev/null, which is always empty", nullptr, "/dev/null\n", open_failure, 1, 0,
         posix_only},
    };
    for (const auto& c : cases) {
        expect_run(c);
    }
}

TEST(BadInput, DeviceNamesOfWindows) {
    // On Windows each names a device in any folder, "nul.raf" too despite
    // its extension; elsewhere they are files that do not exist. Either way
    // nothing is loaded.
    const run_case cases[] = {
        {"NUL", nullptr, "NUL\n", open_failure, 1},
        {"CON", nullptr, "CON\n", open_failure, 1},
        {"nul.raf", nullptr, "nul.raf\n", open_failure, 1},
        {"COM1", nullptr, "COM1\n", open_failure, 1},
        {"CONIN$", nullptr, "CONIN$\n", open_failure, 1},
        {"AUX", nullptr, "AUX\n", open_failure, 1},
    };
    for (const auto& c : cases) {
        expect_run(c);
    }
}

TEST(BadInput, WordsThatNeverEnd) {
    // Far longer than any name; it is refused, and what the tool leaves of it
    // in the pipe is taken as the key.
    const std::string long_word(std::size_t{1} << 17U, 'n');
    const on_windows posix_only{"/dev/zero is POSIX"};
    const run_case cases[] = {
        {"a word of 128 KiB", nullptr, long_word, open_failure, 1},
        // POSIX only.
        {"a word of zero bytes that never ends", nullptr, "(standard input is /dev/zero)",
         open_failure, 1, 0, posix_only, "/dev/zero"},
    };
    for (const auto& c : cases) {
        expect_run(c);
    }
}

TEST(BadInput, FilesThatHoldLessThanTheirSize) {
    // Linux's files under /sys say they are 4096 bytes and hold a few: the
    // read comes up short of the size, as it does for a file that another
    // program truncates while it is read, and the tool must give up rather
    // than wait for the rest.
    const char* const cpus = "/sys/devices/system/cpu/online";
    const on_windows linux_only{"/sys is Linux's"};
    if (std::filesystem::exists(cpus)) {
        std::ifstream in{cpus, std::ios::binary};
        const std::string content{std::istreambuf_iterator<char>{in}, {}};
        EXPECT_LT(content.size(), std::filesystem::file_size(cpus)) << cpus << " is not short";
    }
    const run_case cases[] = {
        {"/sys/devices/system/cpu/online, of size 4096 and a few bytes", nullptr,
         std::string{cpus} + "\n", open_failure, 1, 0, linux_only},
    };
    for (const auto& c : cases) {
        expect_run(c);
    }
}
