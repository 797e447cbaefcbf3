#pragma once

// What console/os_posix.cpp has beyond console/os.hpp, for its tests.

#include <cstddef>
#include <span>

// Where the image's bytes live. On Linux they get a mapping of their own in
// huge pages (os_posix.cpp); elsewhere, and in the sanitizing and fuzzing
// builds, they come from operator new[]. AddressSanitizer puts red zones
// only around what the allocator hands out: in a mapping rounded up to
// 2 MiB, a read a little past the image's end would land in mapped memory
// and go unseen. GCC tells of AddressSanitizer with a macro, clang with a
// feature.
#if defined(__SANITIZE_ADDRESS__)
#define KESTROVA_IMAGE_ON_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTROVA_IMAGE_ON_HEAP 1
#endif
#endif
#if defined(__linux__) && !defined(KESTROVA_IMAGE_ON_HEAP)
#define KESTROVA_IMAGE_MAPPED 1
#endif

namespace kestrova::console::os {

// The size of a transparent huge page on x86-64 and of the usual arm64
// configuration; on a kernel with another size the mapping still works, it
// is only aligned and rounded more than it needs.
inline constexpr std::size_t huge_page = std::size_t{2} << 20U;

// Of a mapping of `reserved` bytes at `raw`, at least one huge page longer
// than `length`, keeps only the `length` bytes from its first huge page
// boundary on, and gives where they start; the head before and the tail
// after are unmapped.
unsigned char* keep_aligned(void* raw, std::size_t reserved, std::size_t length);

// Whether a huge page backs the start of `buffer`, fresh memory of the
// caller's: found by writing a zero into its first byte and into the one a
// page further on. Memory that was mapped already counts as huge pages, as
// populating it would gain nothing either. False for a buffer of one page
// or less.
bool in_huge_pages(std::span<unsigned char> buffer);

} // namespace kestrova::console::os
