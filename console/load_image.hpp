#pragma once

#include "common/file_image.hpp"

#include <cstdint>
#include <optional>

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

#ifdef _WIN32
// The same for a UTF-16 name, which Windows opens whatever its code pages.
std::optional<file_image> load_image(const wchar_t* name);
#endif

} // namespace kestrova::console
