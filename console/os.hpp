#pragma once

// What the shared code of the console program asks of the operating system,
// and all it asks. Each platform answers in a file of its own, which
// CMakeLists.txt chooses: console/os_posix.cpp or console/os_win.cpp. The
// word rules, the load's flow and the sets of control bytes stay in the
// shared files, so that the tests exercise them on every platform.

#include "common/file_image.hpp"
#include "hotlap/setup_report.hpp"

#include <cstddef>
#include <cstdio>
#include <optional>
#include <span>

namespace kestrova::console::os {

// The named file opened for reading, in binary; negative when it cannot be.
// The descriptor is the C runtime's.
int open_for_reading(const char* name);

// The size of the open file `fd`; empty unless it is a regular file.
std::optional<long long> regular_file_size(int fd);

void close_file(int fd);

// Storage for an image of `size` bytes, in the memory that the platform's
// loader fills fastest; empty when it cannot be had.
std::optional<file_image> image_storage(std::size_t size);

// Fills the whole of `image`, fresh storage from image_storage, from the
// open file `fd`, in the platform's way (read_fully or fill_in_stretches).
// False when the file ends first or a read fails.
bool fill_image(std::span<unsigned char> image, int fd);

// One word from `in` by the word rules (console/dialogue.hpp), and the file
// it names loaded (console::load_image); empty when either fails. What a
// name is depends on where it comes from, which only the platform can tell.
std::optional<file_image> load_named_file(std::FILE* in);

// A write to a pipe whose reader has gone made to fail as any failed write
// does, so that the run ends with status 1 on every platform: POSIX would
// end the process by SIGPIPE instead; Windows has no such signal.
void fail_writes_to_closed_pipes();

// Whether `stream` writes to a terminal (on Windows, a console), which takes
// control bytes for commands, rather than to a file or a pipe.
bool is_terminal(std::FILE* stream);

// The bytes that the terminal standard output writes to would take for
// commands (console/terminal_bytes.hpp gives the rule).
hotlap::masked_bytes terminal_controls();

// Waits for one key press, as the platform's command interpreter does,
// once what was written before it is out.
void pause();

} // namespace kestrova::console::os
