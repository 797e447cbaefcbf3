#include "console/dialogue.hpp"

#include <cerrno>
#include <cstdlib>

#ifndef _WIN32
#include <termios.h>
#include <unistd.h>
#endif

namespace kestrova::console {

namespace {

// White space as the C locale's isspace sees it, whatever locale is set.
bool is_space(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

#ifndef _WIN32
// One byte straight from the descriptor: whatever stdio has already buffered
// (the rest of the line that held the file name) does not count as the key.
void read_one_byte() {
    unsigned char key = 0;
    while (read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
    }
}

void wait_for_key() {
    termios saved{};
    if (tcgetattr(STDIN_FILENO, &saved) != 0) {
        read_one_byte();
        return;
    }
    // A single key, unechoed, without waiting for Enter. Ctrl-C is taken as
    // the key too, so the terminal is always put back as it was.
    termios single_key = saved;
    single_key.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    single_key.c_cc[VMIN] = 1;
    single_key.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &single_key);
    read_one_byte();
    // Flushing drops the remaining bytes of a key that sends several, such as
    // an arrow key, which would otherwise reach the shell.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
}
#endif

} // namespace

std::optional<std::string> read_word(std::FILE* in) {
    int c = std::getc(in);
    while (c != EOF && is_space(c)) {
        c = std::getc(in);
    }
    if (c == EOF) {
        return std::nullopt;
    }
    std::string word;
    bool usable = true;
    // The whole word is consumed even when it is refused, so that none of it
    // is left for the pause to take as its key; but a word that never ends,
    // such as /dev/zero as standard input, would be read forever.
    std::size_t consumed = 0;
    for (; c != EOF && !is_space(c); c = std::getc(in)) {
        if (c == '\0' || word.size() == longest_name) {
            usable = false;
        } else {
            word.push_back(static_cast<char>(c));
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

void pause() {
    // Redirected output is buffered; it must stand before the pause's text.
    std::fflush(stdout);
#ifdef _WIN32
    std::system("PAUSE");
#else
    // There is no PAUSE command here, and system() would run whatever program
    // of that name the PATH offers, so the wait is made in-process.
    std::fputs("Press any key to continue . . . ", stdout);
    std::fflush(stdout);
    wait_for_key();
    std::fputs("\n", stdout);
    std::fflush(stdout);
#endif
}

} // namespace kestrova::console
