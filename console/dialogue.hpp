#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <variant>

namespace kestrova::console {

// The file name holder has room for this many characters (on a Windows
// console, UTF-16 code units).
inline constexpr std::size_t longest_name = 31;

// A refused word is read to its end, but no further than this: far more than
// a console hands over as one line.
inline constexpr std::size_t longest_consumed_word = 65536;

// A file name as it was read. Bytes wherever they are what the file system
// takes: on POSIX, and on Windows when standard input is a pipe or a file,
// where the narrow file functions read them in the ANSI code page. A name
// typed at a Windows console is UTF-16, since the bytes of the console's own
// code page would name a different file; the one alternative on POSIX keeps
// the caller's code the same on both.
#ifdef _WIN32
using file_name = std::variant<std::string, std::wstring>;
#else
using file_name = std::variant<std::string>;
#endif

// One word from `in`: leading white space skipped, then everything up to the
// next white space or the end of input. Empty when input ends before a word,
// and when the word cannot name a file safely: a word longer than
// `longest_name` is refused rather than cut, since a cut name can open a
// different file, and so is one holding a zero character, which would cut it
// too. Reading stops after `longest_consumed_word` characters of one word.
// From a Windows console the rest of the line is read too, so that none of it
// is left there for the pause.
std::optional<file_name> read_word(std::FILE* in);

// Whether `stream` writes to a terminal (on Windows, a console), which
// takes control bytes for commands, rather than to a file or a pipe.
bool is_terminal(std::FILE* stream);

// Waits for one key press, as the platform's command interpreter does.
void pause();

} // namespace kestrova::console
