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
class file_image {
  public:
    // Storage for `size` bytes, left uninitialised: the caller overwrites
    // every byte with the file's content, so clearing it first would only
    // cost time. Empty when the memory cannot be had.
    static std::optional<file_image> allocate(std::size_t size) {
        std::unique_ptr<unsigned char[]> bytes{new (std::nothrow) unsigned char[size]};
        if (!bytes) {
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

    [[nodiscard]] std::size_t size() const { return size_; }
    [[nodiscard]] std::span<const unsigned char> bytes() const { return {bytes_.get(), size_}; }

    // Only the loader writes, before anyone reads.
    [[nodiscard]] std::span<unsigned char> writable() { return {bytes_.get(), size_}; }

  private:
    file_image(std::unique_ptr<unsigned char[]> bytes, std::size_t size)
        : bytes_{std::move(bytes)}, size_{size} {}

    std::unique_ptr<unsigned char[]> bytes_;
    std::size_t size_ = 0;
};

} // namespace kestrova
