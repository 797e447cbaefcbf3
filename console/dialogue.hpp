#pragma once

#include <cstdio>
#include <optional>
#include <string>

namespace kestrova::console {

// The file name holder has room for this many characters.
inline constexpr std::size_t longest_name = 31;

// A refused word is read to its end, but no further than this: far more than
// a console hands over as one line.
inline constexpr std::size_t longest_consumed_word = 65536;

// One word from `in`: leading white space skipped, then everything up to the
// next white space or the end of input. Empty when input ends before a word,
// and when the word cannot name a file safely: a word longer than
// `longest_name` is refused rather than cut, since a cut name can open a
// different file, and so is one holding a zero byte, which would cut it too.
// Reading stops after `longest_consumed_word` characters of one word.
std::optional<std::string> read_word(std::FILE* in);

// Waits for one key press, as the platform's command interpreter does.
void pause();

} // namespace kestrova::console
