#pragma once

#include "common/file_image.hpp"

#include <optional>

namespace kestrova::console {

// The whole of the named regular file, read with one request into a buffer of
// exactly its size. Empty for anything that cannot be loaded that way: a name
// that cannot be opened, something that is not a regular file, a file of
// 2 GiB or more, memory that cannot be had, or a read that comes up short.
std::optional<file_image> load_image(const char* name);

#ifdef _WIN32
// The same for a UTF-16 name, which Windows opens whatever its code pages.
std::optional<file_image> load_image(const wchar_t* name);
#endif

} // namespace kestrova::console
