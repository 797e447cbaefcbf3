#include "console/load_image.hpp"

#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace kestrova::console {

namespace {

#ifdef _WIN32
using file_status = struct _stat64;
int open_for_reading(const char* name) {
    return _open(name, _O_RDONLY | _O_BINARY);
}
int status_of(int fd, file_status* status) {
    return _fstat64(fd, status);
}
bool is_regular(const file_status& status) {
    return (status.st_mode & _S_IFMT) == _S_IFREG;
}
long long read_some(int fd, unsigned char* into, std::size_t count) {
    return _read(fd, into, static_cast<unsigned int>(count));
}
void close_file(int fd) {
    _close(fd);
}
void map_in_advance(std::span<unsigned char>) {}
// Without a populating call there is nothing to gain from reading in parts.
constexpr std::size_t stretch = SIZE_MAX;
#else
using file_status = struct stat;
int open_for_reading(const char* name) {
    // Without O_NONBLOCK, opening a named pipe that no one writes to would
    // wait forever; for regular files the flag changes nothing.
    return open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}
int status_of(int fd, file_status* status) {
    return fstat(fd, status);
}
bool is_regular(const file_status& status) {
    return S_ISREG(status.st_mode);
}
long long read_some(int fd, unsigned char* into, std::size_t count) {
    return read(fd, into, count);
}
void close_file(int fd) {
    close(fd);
}
// A read into fresh memory takes one page fault for every page it fills;
// having the kernel map a stretch's pages with one call first is cheaper.
// Where huge pages are off that call is what keeps the run fast: the floor
// program took 111 ms with it and 204 ms without at 64 MiB (alternating
// whole runs, huge pages off). But populating zeroes the pages, and zeroing
// the whole image before the read has, at 1 GiB, long pushed the first
// zeroed pages out of the caches by the time the read copies the file into
// them: both passes go to memory. Populated and read one stretch at a time,
// each stretch is still in the cache when the read fills it. One huge page
// a stretch: the floor programs in each way (bench/read_floor.c), medians of
// 31 alternating whole runs on a 2-core AMD EPYC, huge pages "madvise",
// load average 0.7 to 1.0: at 1 GiB, populating all first took 154 ms,
// stretches of 1, 2, 4 and 8 MiB 186, 135, 141 and 148 ms, no populating
// 1,167 ms; at 64 MiB 12.1 ms, then 10.6, 10.6, 10.7 and 10.9 ms, and
// 11.3 ms; with huge pages off 114.4 ms, then 118.5, 115.3, 118.2 and
// 118.7 ms. An earlier run (load average 2) put 2 and 4 MiB within the
// noise of each other at every size. A stretch below a huge page still
// faults the whole huge page at its first call; a file of the real
// hotlap's size is one stretch.
// Only the pages that hold the file are populated, not the whole rounded
// reservation: on ordinary pages a small file would otherwise pay for 2 MiB
// of them. Where the kernel does not know the request it fails and the read
// faults the pages in as before.
void map_in_advance(std::span<unsigned char> part) {
#ifdef MADV_POPULATE_WRITE
    // Each stretch of the mapped image starts on a huge page boundary; the
    // image on the heap (sanitizing builds) may start anywhere in a page.
    auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    auto first = reinterpret_cast<std::uintptr_t>(part.data()) & ~(page - 1);
    auto end = reinterpret_cast<std::uintptr_t>(part.data() + part.size());
    madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
#else
    (void)part;
#endif
}
constexpr std::size_t stretch = fill_stretch;
#endif

std::optional<file_image> load_open_file(int fd) {
    file_status status{};
    if (status_of(fd, &status) != 0 || !is_regular(status)) {
        return std::nullopt;
    }
    if (!is_loadable_size(status.st_size)) {
        return std::nullopt;
    }
    auto image = file_image::allocate(static_cast<std::size_t>(status.st_size));
    if (!image) {
        return std::nullopt;
    }
    if (!fill_in_stretches(
            image->writable(), stretch, map_in_advance,
            [fd](unsigned char* into, std::size_t count) { return read_some(fd, into, count); })) {
        return std::nullopt;
    }
    return image;
}

// `fd` is what opening the file gave, negative when it could not be opened.
std::optional<file_image> load_and_close(int fd) {
    if (fd < 0) {
        return std::nullopt;
    }
    auto image = load_open_file(fd);
    close_file(fd);
    return image;
}

} // namespace

bool is_loadable_size(long long size) {
    return size >= 0 && size <= largest_size;
}

std::optional<file_image> load_image(const char* name) {
    return load_and_close(open_for_reading(name));
}

#ifdef _WIN32
std::optional<file_image> load_image(const wchar_t* name) {
    return load_and_close(_wopen(name, _O_RDONLY | _O_BINARY));
}
#endif

} // namespace kestrova::console
