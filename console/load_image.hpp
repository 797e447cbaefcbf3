#pragma once

#include "common/file_image.hpp"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>

namespace kestrova::console {

// The whole of the named regular file, read into an image of exactly its
// size, in storage of the platform's choice (console/os.hpp). Empty for
// anything that cannot be loaded that way: a name that cannot be opened,
// something that is not a regular file, a file of 2 GiB or more, memory
// that cannot be had, or a read that comes up short.
std::optional<file_image> load_image(const char* name);

// The file named by the next word of `in`, read as bytes by the word rules
// (console/dialogue.hpp): the name as POSIX takes it, and as Windows does
// from a pipe or a file. Empty when no usable word comes.
std::optional<file_image> load_named_by_word(std::FILE* in);

// The same for the file open as `fd`, which is closed after; `fd` is what
// opening the file gave, negative when it could not be opened.
std::optional<file_image> load_and_close(int fd);

// The bytes populated and read at a time on Linux without huge pages: as
// many as one huge page holds.
inline constexpr std::size_t fill_stretch = std::size_t{2} << 20U;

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

// Fills the whole of `buffer` a stretch of `stretch` bytes at a time, the last
// one shorter when the size is not a whole number of them: `prepare(part)`
// gets each stretch just before read_fully fills it through `read_some`. No
// read reaches into the next stretch. False as soon as a stretch cannot be
// filled; `stretch` must not be 0.
template<typename Prepare, typename ReadSome>
bool fill_in_stretches(std::span<unsigned char> buffer, std::size_t stretch, Prepare prepare,
                       ReadSome read_some) {
    for (std::size_t done = 0; done < buffer.size();) {
        const auto part = buffer.subspan(done, std::min(stretch, buffer.size() - done));
        prepare(part);
        if (!read_fully(part, read_some)) {
            return false;
        }
        done += part.size();
    }
    return true;
}

} // namespace kestrova::console
