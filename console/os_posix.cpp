// The console program's operating system on Linux and other POSIX systems
// (console/os.hpp).

#include "console/os_posix.hpp"

#include "console/load_image.hpp"
#include "console/os.hpp"
#include "console/terminal_bytes.hpp"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace kestrova::console::os {

namespace {

long long read_some(int fd, unsigned char* into, std::size_t count) {
    return read(fd, into, count);
}

#ifdef KESTROVA_IMAGE_MAPPED
void unmap(unsigned char* bytes, std::size_t length) noexcept {
    munmap(bytes, length);
}

// An anonymous mapping of whole huge pages, aligned to one, with the kernel
// asked for huge pages on it: filling the image then takes a page fault for
// each 2 MiB in place of one for each 4 KiB page, which is most of what a
// large file's load costs (bench/whole_run.sh). No size was found below which
// the rounding does not pay, though it clears a whole 2 MiB page for a small
// file. Without the alignment the kernel could not back the first and last
// partial 2 MiB stretches with huge pages; the newest kernels align large
// anonymous mappings themselves, older ones (Debian 12's 6.1) do not, so a
// mapping one huge page longer is cut down to the aligned part. Where huge
// pages are off (the setting "never", or prctl(PR_SET_THP_DISABLE)) the
// advice has no effect and this is a mapping of ordinary pages, no slower
// than new[]; the loader's populating call then matters most.
std::optional<file_image> mapped_image(std::size_t size) {
    if (size == 0) {
        // No mapping can be empty; an image of no bytes needs no storage.
        return file_image{nullptr, 0, 0, unmap};
    }
    if (size > SIZE_MAX - 2 * huge_page) {
        return std::nullopt;
    }
    const std::size_t length = (size + huge_page - 1) & ~(huge_page - 1);
    const std::size_t reserved = length + huge_page;
    void* raw = mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) {
        return std::nullopt;
    }
    auto* bytes = keep_aligned(raw, reserved, length);
#ifdef MADV_HUGEPAGE
    // A kernel without transparent huge pages refuses the advice; the
    // mapping is then one of ordinary pages, which is all it can have.
    madvise(bytes, length, MADV_HUGEPAGE);
#endif
    return file_image{bytes, size, length, unmap};
}
#endif

// Where huge pages back the image, the read is best left to fault them in
// itself: one fault maps and clears each 2 MiB just before the read copies
// into it, as a populating call would, with no call of its own. Where they
// do not (the setting "never", prctl(PR_SET_THP_DISABLE), no huge page to be
// had, the heap of the sanitizing builds), that read would take one fault
// for every 4 KiB page, and having the kernel map a stretch's pages with one
// call first is cheaper. Populating the whole image at once would clear all
// of it before the read, and in a large file the first cleared pages have
// left the caches by the time the read gets to them, so each 2 MiB stretch
// is populated just before its read (bench/README.md has each way). A
// file of the real hotlap's size is one stretch. Only the pages that hold
// the file are populated, not the whole rounded reservation: on ordinary
// pages a small file would otherwise pay for 2 MiB of them. Where the
// kernel does not know the request it fails and the read faults the pages
// in as before.
void map_in_advance(std::span<unsigned char> part) {
#ifdef MADV_POPULATE_WRITE
    // Each stretch of the mapped image starts on a huge page boundary; the
    // image on the heap may start anywhere in a page.
    auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    auto first = reinterpret_cast<std::uintptr_t>(part.data()) & ~(page - 1);
    auto end = reinterpret_cast<std::uintptr_t>(part.data() + part.size());
    madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
#else
    (void)part;
#endif
}

long page_faults_so_far() {
    rusage usage{};
    return getrusage(RUSAGE_SELF, &usage) == 0 ? usage.ru_minflt : -1;
}

// One byte straight from the descriptor: whatever stdio has already buffered
// (the rest of the line that held the file name) does not count as the key.
void read_one_byte() {
    unsigned char key = 0;
    while (read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
    }
}

void wait_for_key() {
    termios saved{};
    if (tcgetattr(STDIN_FILENO, &saved) != 0) {
        read_one_byte();
        return;
    }
    // A single key, unechoed, without waiting for Enter. Ctrl-C is taken as
    // the key too, so the terminal is always put back as it was.
    termios single_key = saved;
    single_key.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    single_key.c_cc[VMIN] = 1;
    single_key.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &single_key);
    read_one_byte();
    // Flushing drops the remaining bytes of a key that sends several, such as
    // an arrow key, which would otherwise reach the shell.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
}

} // namespace

unsigned char* keep_aligned(void* raw, std::size_t reserved, std::size_t length) {
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const auto aligned = (start + huge_page - 1) & ~std::uintptr_t{huge_page - 1};
    if (aligned != start) {
        munmap(raw, aligned - start);
    }
    const std::size_t tail = reserved - (aligned - start) - length;
    if (tail != 0) {
        munmap(reinterpret_cast<void*>(aligned + length), tail);
    }
    return reinterpret_cast<unsigned char*>(aligned);
}

// The first write to a huge page maps all of it, so a write one page further
// on takes no fault of its own, where an ordinary page takes one. The
// settings are not consulted: they can allow huge pages and still leave a
// mapping without one when none is free.
bool in_huge_pages(std::span<unsigned char> buffer) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    if (buffer.size() <= page) {
        return false;
    }
    // Volatile, so that the compiler keeps both writes, and in their places
    // between the counts.
    volatile unsigned char* bytes = buffer.data();
    bytes[0] = 0;
    const long before = page_faults_so_far();
    bytes[page] = 0;
    const long after = page_faults_so_far();
    return before >= 0 && after == before;
}

int open_for_reading(const char* name) {
    // Without O_NONBLOCK, opening a named pipe that no one writes to would
    // wait forever; for regular files the flag changes nothing.
    return open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

std::optional<long long> regular_file_size(int fd) {
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    return status.st_size;
}

void close_file(int fd) {
    close(fd);
}

std::optional<file_image> image_storage(std::size_t size) {
#ifdef KESTROVA_IMAGE_MAPPED
    return mapped_image(size);
#else
    return file_image::on_heap(size);
#endif
}

bool fill_image(std::span<unsigned char> image, int fd) {
    const auto read_from_file = [fd](unsigned char* into, std::size_t count) {
        return read_some(fd, into, count);
    };
    if (in_huge_pages(image)) {
        return read_fully(image, read_from_file);
    }
    return fill_in_stretches(image, fill_stretch, map_in_advance, read_from_file);
}

std::optional<file_image> load_named_file(std::FILE* in) {
    return load_named_by_word(in);
}

void fail_writes_to_closed_pipes() {
    // Ignored, SIGPIPE is no longer sent, and the write fails with EPIPE.
    std::signal(SIGPIPE, SIG_IGN);
}

bool is_terminal(std::FILE* stream) {
    return isatty(fileno(stream)) != 0;
}

hotlap::masked_bytes terminal_controls() {
    return c0_and_c1_controls();
}

void pause() {
    // Redirected output is buffered; it must stand before the pause's text.
    std::fflush(stdout);
    // There is no PAUSE command here, and system() would run whatever program
    // of that name the PATH offers, so the wait is made in-process.
    std::fputs("Press any key to continue . . . ", stdout);
    std::fflush(stdout);
    wait_for_key();
    std::fputs("\n", stdout);
    std::fflush(stdout);
}

} // namespace kestrova::console::os
