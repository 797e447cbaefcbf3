// Runs a Windows program on this console with its modes changed first, as a
// parent program or the user (`chcp`) may leave the console, and exits with
// the program's status:
//
//     console_modes.exe [--line-input-off] [--output-code-page N] PROGRAM
//
// With line input off each read ends at every key and Enter sends CR alone;
// echo needs line input, so it goes off too. The output code page is the one
// through which the console turns the bytes a program writes into
// characters.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    int at = 1;
    for (; at + 1 < argc; ++at) {
        if (std::strcmp(argv[at], "--line-input-off") == 0) {
            HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
            DWORD mode = 0;
            if (GetConsoleMode(in, &mode) == 0 ||
                SetConsoleMode(
                    in, mode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT)) == 0) {
                return 124;
            }
        } else if (std::strcmp(argv[at], "--output-code-page") == 0 && at + 2 < argc) {
            ++at;
            if (SetConsoleOutputCP(static_cast<UINT>(std::strtoul(argv[at], nullptr, 10))) == 0) {
                return 121;
            }
        } else {
            break;
        }
    }
    if (at + 1 != argc) {
        return 125;
    }
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (CreateProcessA(argv[at], nullptr, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                       &process) == 0) {
        return 123;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 122;
    GetExitCodeProcess(process.hProcess, &status);
    return static_cast<int>(status);
}
