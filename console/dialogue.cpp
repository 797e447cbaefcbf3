#include "console/dialogue.hpp"

#include <cerrno>
#include <cstdlib>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <io.h>
#include <windows.h>
#else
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

// The word rules, for bytes and for UTF-16 alike; `next` gives the next
// character, or EOF at the end of input.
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

#ifdef _WIN32
// What is typed at the console, as UTF-16. In line mode the console hands
// over at most one line per read, and what a read has no room for stays in
// the console, where PAUSE, which reads the console itself, would take it
// for its key.
class console_line {
  public:
    // Without line input, which a parent may have turned off, a read ends at
    // each key and Enter sends CR alone.
    console_line(HANDLE console, DWORD mode)
        : console_{console}, line_end_{(mode & ENABLE_LINE_INPUT) != 0 ? L'\n' : L'\r'} {}

    int next() {
        if (at_ == got_) {
            DWORD got = 0;
            if (ended_ ||
                ReadConsoleW(console_, chars_, sizeof chars_ / sizeof chars_[0], &got, nullptr) ==
                    0 ||
                got == 0) {
                ended_ = true;
                return EOF;
            }
            at_ = 0;
            got_ = got;
        }
        last_ = chars_[at_++];
        return last_;
    }

    // Reads what is left of the line the word stood on.
    void finish() {
        while (last_ != line_end_ && next() != EOF) {
        }
    }

  private:
    HANDLE console_;
    wchar_t line_end_;
    wchar_t chars_[256] = {};
    DWORD at_ = 0;
    DWORD got_ = 0;
    wchar_t last_ = line_end_;
    bool ended_ = false;
};
#endif

} // namespace

std::optional<file_name> read_word(std::FILE* in) {
#ifdef _WIN32
    auto* handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(in)));
    DWORD mode = 0;
    if (GetConsoleMode(handle, &mode) != 0) {
        console_line line{handle, mode};
        std::optional<file_name> word = take_word<wchar_t>([&line] { return line.next(); });
        line.finish();
        return word;
    }
#endif
    return take_word<char>([in] { return std::getc(in); });
}

bool is_terminal(std::FILE* stream) {
#ifdef _WIN32
    auto* handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    return GetConsoleMode(handle, &mode) != 0;
#else
    return isatty(fileno(stream)) != 0;
#endif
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
