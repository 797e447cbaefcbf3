#pragma once

#include "common/file_image.hpp"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace kestrova::console {

// The whole of the named regular file, read with one request into a buffer of
// exactly its size. Empty for anything that cannot be loaded that way: a name
// that cannot be opened, something that is not a regular file, a file of
// 2 GiB or more, memory that cannot be had, or a read that comes up short.
std::optional<file_image> load_image(const char* name);

// The size line shows a signed 32-bit count; larger files are not loaded.
inline constexpr long long largest_size = INT32_MAX;

// Whether a file of `size` bytes is one that load_image takes.
bool is_loadable_size(long long size);

// Fills the whole of `buffer` through `read_some(into, count)`, which works as
// read(2) does: it puts at most `count` bytes at `into` and gives how many, 0
// at the end of the file, or -1 with errno set. False when the file ends
// first or a read fails. Normally one request reads it all; the loop goes
// round again when less comes than was asked: after a signal, and on Linux
// for any file of more than 0x7ffff000 bytes, the most one read hands over.
template<typename ReadSome>
bool read_fully(std::span<unsigned char> buffer, ReadSome read_some) {
    std::size_t done = 0;
    while (done < buffer.size()) {
        long long got = read_some(buffer.data() + done, buffer.size() - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // Any other failure (EIO from a failing disk or a network file
        // system) would fail again: retrying it would never end.
        if (got <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

#ifdef _WIN32
// The same for a UTF-16 name, which Windows opens whatever its code pages.
std::optional<file_image> load_image(const wchar_t* name);
#endif

} // namespace kestrova::console
