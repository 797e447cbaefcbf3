#pragma once

// The word rules: how the file name is taken from what the player types or
// pipes in. The same on every platform, for bytes and for UTF-16 alike;
// console/os_posix.cpp and console/os_win.cpp feed them.

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>

namespace kestrova::console {

// The file name holder has room for this many characters (on a Windows
// console, UTF-16 code units).
inline constexpr std::size_t longest_name = 31;

// A refused word is read to its end, but no further than this: far more than
// a console hands over as one line.
inline constexpr std::size_t longest_consumed_word = 65536;

// White space as the C locale's isspace sees it, whatever locale is set.
constexpr bool is_space(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// One word from `next`, which gives the next character or EOF at the end of
// input: leading white space skipped, then everything up to the next white
// space or the end of input. Empty when input ends before a word, and when
// the word cannot name a file safely: a word longer than `longest_name` is
// refused rather than cut, since a cut name can open a different file, and
// so is one holding a zero character, which would cut it too. Reading stops
// after `longest_consumed_word` characters of one word.
template<typename Char, typename Next>
std::optional<std::basic_string<Char>> take_word(Next next) {
    int c = next();
    while (c != EOF && is_space(c)) {
        c = next();
    }
    if (c == EOF) {
        return std::nullopt;
    }
    std::basic_string<Char> word;
    bool usable = true;
    // The whole word is consumed even when it is refused, so that none of it
    // is left for the pause to take as its key; but a word that never ends,
    // such as /dev/zero as standard input, would be read forever.
    std::size_t consumed = 0;
    for (; c != EOF && !is_space(c); c = next()) {
        if (c == 0 || word.size() == longest_name) {
            usable = false;
        } else {
            word.push_back(static_cast<Char>(c));
        }
        if (++consumed == longest_consumed_word) {
            return std::nullopt;
        }
    }
    if (!usable) {
        return std::nullopt;
    }
    return word;
}

} // namespace kestrova::console
