#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <span>

// Where the image's bytes live. On Linux they get a mapping of their own in
// huge pages (below); elsewhere, and in the sanitizing and fuzzing builds,
// they come from operator new[]. AddressSanitizer puts red zones only around
// what the allocator hands out: in a mapping rounded up to 2 MiB, a read a
// little past the image's end would land in mapped memory and go unseen.
// GCC tells of AddressSanitizer with a macro, clang with a feature.
#if defined(__SANITIZE_ADDRESS__)
#define KESTROVA_IMAGE_ON_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTROVA_IMAGE_ON_HEAP 1
#endif
#endif
#if defined(__linux__) && !defined(KESTROVA_IMAGE_ON_HEAP)
#define KESTROVA_IMAGE_MAPPED 1
#include <sys/mman.h>
#endif

namespace kestrova {

namespace image_storage {

#ifdef KESTROVA_IMAGE_MAPPED
// The size of a transparent huge page on x86-64 and of the usual arm64
// configuration; on a kernel with another size the mapping still works, it
// is only aligned and rounded more than it needs.
inline constexpr std::size_t huge_page = std::size_t{2} << 20U;

struct unmap {
    std::size_t length = 0;
    void operator()(unsigned char* bytes) const noexcept { munmap(bytes, length); }
};
using bytes_ptr = std::unique_ptr<unsigned char[], unmap>;

// Of a mapping of `reserved` bytes at `raw`, at least one huge page longer
// than `length`, keeps only the `length` bytes from its first huge page
// boundary on, and gives where they start; the head before and the tail
// after are unmapped.
inline unsigned char* keep_aligned(void* raw, std::size_t reserved, std::size_t length) {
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

// An anonymous mapping of whole huge pages, aligned to one, with the kernel
// asked for huge pages on it. Filling 64 MiB of 4 KiB pages costs 16,384
// page faults, or one populating call that does the same work; in 2 MiB
// pages it is 32. Whole runs of the tool, alternating with the one that took
// new[] (bench/whole_run.sh's way, a busy machine): 31.8 ms in place of
// 229.7 ms at 64 MiB, 2.9 ms in place of 5.6 ms at the real hotlap's
// 1,841,536 bytes. No size was found below which the rounding is not worth
// it, though it clears a whole 2 MiB page for a small file: at 8,704 and
// 65,536 bytes, runs with ordinary pages for files under 128 KiB differed
// from these by less than the noise, one faster and one slower. Without the
// alignment the kernel could not back the first and last partial 2 MiB
// stretches with huge pages; the newest kernels align large anonymous
// mappings themselves, older ones (Debian 12's 6.1) do not, so a mapping one
// huge page longer is cut down to the aligned part. Where huge pages are off
// (the setting "never", or prctl(PR_SET_THP_DISABLE)) the advice has no
// effect and this is a mapping of ordinary pages, as fast as new[] within
// the noise; the loader's populating call then matters most.
inline bytes_ptr reserve(std::size_t size) {
    if (size == 0) {
        // No mapping can be empty; an image of no bytes needs no storage.
        return bytes_ptr{nullptr, unmap{0}};
    }
    if (size > SIZE_MAX - 2 * huge_page) {
        return bytes_ptr{nullptr, unmap{0}};
    }
    const std::size_t length = (size + huge_page - 1) & ~(huge_page - 1);
    const std::size_t reserved = length + huge_page;
    void* raw = mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) {
        return bytes_ptr{nullptr, unmap{0}};
    }
    auto* bytes = keep_aligned(raw, reserved, length);
#ifdef MADV_HUGEPAGE
    // A kernel without transparent huge pages refuses the advice; the
    // mapping is then one of ordinary pages, which is all it can have.
    madvise(bytes, length, MADV_HUGEPAGE);
#endif
    return bytes_ptr{bytes, unmap{length}};
}
#else
using bytes_ptr = std::unique_ptr<unsigned char[]>;

inline bytes_ptr reserve(std::size_t size) {
    return bytes_ptr{new (std::nothrow) unsigned char[size]};
}
#endif

} // namespace image_storage

// The whole content of one file, in file order, with its length. It is
// filled once by whoever loads the file and read-only from then on.
class file_image {
  public:
    // Storage for `size` bytes, left uninitialised: the caller overwrites
    // every byte with the file's content, so clearing it first would only
    // cost time. Empty when the memory cannot be had.
    static std::optional<file_image> allocate(std::size_t size) {
        auto bytes = image_storage::reserve(size);
        if (!bytes && size != 0) {
            return std::nullopt;
        }
        return file_image{std::move(bytes), size};
    }

    static std::optional<file_image> copy_of(std::span<const unsigned char> content) {
        auto image = allocate(content.size());
        if (image && !content.empty()) {
            std::copy(content.begin(), content.end(), image->writable().begin());
        }
        return image;
    }

    // Exactly the file's length, however much storage lies behind it.
    [[nodiscard]] std::size_t size() const { return size_; }
    [[nodiscard]] std::span<const unsigned char> bytes() const { return {bytes_.get(), size_}; }

    // Only the loader writes, before anyone reads.
    [[nodiscard]] std::span<unsigned char> writable() { return {bytes_.get(), size_}; }

  private:
    file_image(image_storage::bytes_ptr bytes, std::size_t size)
        : bytes_{std::move(bytes)}, size_{size} {}

    image_storage::bytes_ptr bytes_;
    std::size_t size_ = 0;
};

} // namespace kestrova
