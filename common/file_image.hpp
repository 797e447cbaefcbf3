#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <optional>
#include <span>

namespace kestrova {

// The whole content of one file, in file order, with its length. It is
// filled once by whoever loads the file and read-only from then on.
//
// Where the bytes live is the loader's choice, since only it knows the
// platform and what loads a file fastest there; the image is handed the
// storage together with the way to give it back.
class file_image {
  public:
    // Gives back `reserved` bytes at `bytes`, the way they were had.
    using release_fn = void (*)(unsigned char* bytes, std::size_t reserved) noexcept;

    // Takes over `reserved` bytes at `bytes`, of which the first `size` are
    // the image; `release` gets both back once the image is gone. A null
    // `bytes` is released never, and holds an image of no bytes.
    file_image(unsigned char* bytes, std::size_t size, std::size_t reserved, release_fn release)
        : bytes_{bytes, give_back{reserved, release}}, size_{size} {}

    // Storage of exactly `size` bytes from operator new[], left
    // uninitialised: the caller overwrites every byte, so clearing it first
    // would only cost time. Nothing lies past the last byte, so that
    // AddressSanitizer's red zone there catches a read beyond the end. Empty
    // when the memory cannot be had.
    static std::optional<file_image> on_heap(std::size_t size) {
        auto* bytes = new (std::nothrow) unsigned char[size];
        if (bytes == nullptr) {
            return std::nullopt;
        }
        return file_image{bytes, size, size, delete_array};
    }

    static std::optional<file_image> copy_of(std::span<const unsigned char> content) {
        auto image = on_heap(content.size());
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
    struct give_back {
        std::size_t reserved = 0;
        release_fn release = nullptr;
        void operator()(unsigned char* bytes) const noexcept { release(bytes, reserved); }
    };

    static void delete_array(unsigned char* bytes, std::size_t /*reserved*/) noexcept {
        delete[] bytes;
    }

    std::unique_ptr<unsigned char[], give_back> bytes_;
    std::size_t size_ = 0;
};

} // namespace kestrova
