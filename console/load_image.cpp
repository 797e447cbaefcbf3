#include "console/load_image.hpp"

#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#else
#include <sys/mman.h>
#include <sys/resource.h>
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
// Without a populating call there is nothing to gain from reading in parts.
template<typename ReadSome>
bool fill(std::span<unsigned char> buffer, ReadSome read_some) {
    return read_fully(buffer, read_some);
}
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
// Where huge pages back the image, the read is best left to fault them in
// itself: one fault maps and clears each 2 MiB just before the read copies
// into it, as a populating call would, with no call of its own (in one
// process, 64 MiB took 7.4 to 8.5 ms read that way and 7.6 to 8.3 ms
// populated and read 2 MiB at a time). Where they do not (the setting
// "never", prctl(PR_SET_THP_DISABLE), no huge page to be had, the heap of
// the sanitizing builds), that read would take one fault for every 4 KiB
// page, and having the kernel map a stretch's pages with one call first is
// cheaper; populating the whole image at once would clear all of it before
// the read, which at 1 GiB has long pushed the first cleared pages out of
// the caches by the time the read gets to them, so each 2 MiB stretch is
// populated just before its read. The floor programs in each way
// (bench/read_floor.c), medians of 31 alternating whole runs on a 2-core
// AMD EPYC, huge pages "madvise": probing then reading without populating
// took 10.2 ms at 64 MiB and 140 ms at 1 GiB, populating and reading 2 MiB
// at a time 11.1 and 146 ms, populating all first 11.6 and 164 ms; with
// huge pages off, at 64 MiB, probing then going in stretches 113 ms, 2 MiB
// stretches alone 113 ms, populating all 113 ms, and reading without
// populating 208 ms. A file of the real hotlap's size is one stretch.
// Only the pages that hold the file are populated, not the whole rounded
// reservation: on ordinary pages a small file would otherwise pay for 2 MiB
// of them. Where the kernel does not know the request it fails and the read
// faults the pages in as before.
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

template<typename ReadSome>
bool fill(std::span<unsigned char> buffer, ReadSome read_some) {
    if (in_huge_pages(buffer)) {
        return read_fully(buffer, read_some);
    }
    return fill_in_stretches(buffer, fill_stretch, map_in_advance, read_some);
}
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
    if (!fill(image->writable(), [fd](unsigned char* into, std::size_t count) {
            return read_some(fd, into, count);
        })) {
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

#ifndef _WIN32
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
#endif

std::optional<file_image> load_image(const char* name) {
    return load_and_close(open_for_reading(name));
}

#ifdef _WIN32
std::optional<file_image> load_image(const wchar_t* name) {
    return load_and_close(_wopen(name, _O_RDONLY | _O_BINARY));
}
#endif

} // namespace kestrova::console
