// The console program's operating system on Windows (console/os.hpp).

#include "console/os_win.hpp"

#include "console/dialogue.hpp"
#include "console/load_image.hpp"
#include "console/os.hpp"
#include "console/terminal_bytes.hpp"

#include <cstdlib>
#include <fcntl.h>
#include <io.h>
#include <string>
#include <sys/stat.h>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace kestrova::console::os {

namespace {

HANDLE handle_of(std::FILE* stream) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
}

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

} // namespace

int open_for_reading(const char* name) {
    return _open(name, _O_RDONLY | _O_BINARY);
}

std::optional<long long> regular_file_size(int fd) {
    struct _stat64 status {};
    if (_fstat64(fd, &status) != 0 || (status.st_mode & _S_IFMT) != _S_IFREG) {
        return std::nullopt;
    }
    return status.st_size;
}

void close_file(int fd) {
    _close(fd);
}

// The heap: Windows has no populating call, and its large pages need a
// privilege that a player's account does not hold.
std::optional<file_image> image_storage(std::size_t size) {
    return file_image::on_heap(size);
}

// Without a populating call there is nothing to gain from reading in parts.
bool fill_image(std::span<unsigned char> image, int fd) {
    return read_fully(image, [fd](unsigned char* into, std::size_t count) -> long long {
        return _read(fd, into, static_cast<unsigned int>(count));
    });
}

// A name is bytes wherever they are what the file system takes: when
// standard input is a pipe or a file, the narrow file functions read them
// in the ANSI code page. A name typed at the console is UTF-16, since the
// bytes of the console's own code page would name a different file; the
// rest of its line is read too, so that none of it is left there for the
// pause.
std::optional<file_image> load_named_file(std::FILE* in) {
    auto* handle = handle_of(in);
    DWORD mode = 0;
    if (GetConsoleMode(handle, &mode) != 0) {
        console_line line{handle, mode};
        const auto name = take_word<wchar_t>([&line] { return line.next(); });
        line.finish();
        if (!name) {
            return std::nullopt;
        }
        // Windows opens a UTF-16 name whatever its code pages.
        return load_and_close(_wopen(name->c_str(), _O_RDONLY | _O_BINARY));
    }
    return load_named_by_word(in);
}

// A write to a closed pipe fails here already.
void fail_writes_to_closed_pipes() {}

bool is_terminal(std::FILE* stream) {
    DWORD mode = 0;
    return GetConsoleMode(handle_of(stream), &mode) != 0;
}

hotlap::masked_bytes code_page_controls(unsigned int code_page) {
    if (code_page == CP_UTF8) {
        return c0_and_c1_controls();
    }
    CPINFO info{};
    if (GetCPInfo(code_page, &info) == 0) {
        // A page the system cannot describe cannot say what its bytes are
        // either; the POSIX set is the one that hides no command.
        return c0_and_c1_controls();
    }
    auto controls = c0_controls();
    if (info.MaxCharSize != 1) {
        return controls;
    }
    for (unsigned byte = 0x80; byte <= 0xFF; ++byte) {
        const auto narrow = static_cast<char>(byte);
        wchar_t wide = 0;
        if (MultiByteToWideChar(code_page, 0, &narrow, 1, &wide, 1) == 1 &&
            is_c1(static_cast<unsigned>(wide))) {
            controls.set(byte);
        }
    }
    return controls;
}

bool is_wine(HMODULE ntdll) {
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

hotlap::masked_bytes console_controls(unsigned int code_page, bool under_wine) {
    return under_wine ? c0_and_c1_controls() : code_page_controls(code_page);
}

hotlap::masked_bytes terminal_controls() {
    return console_controls(GetConsoleOutputCP(), is_wine(GetModuleHandleW(L"ntdll.dll")));
}

void pause() {
    // Redirected output is buffered; it must stand before the pause's text.
    std::fflush(stdout);
    std::system("PAUSE");
}

} // namespace kestrova::console::os
