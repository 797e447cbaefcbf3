// Runs the Windows program named by its one argument on this console with
// line input off, as a parent program may leave the console: each read then
// ends at every key, and Enter sends CR alone. Echo needs line input, so it
// goes off too. Exits with the program's status.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        return 125;
    }
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (GetConsoleMode(in, &mode) == 0 ||
        SetConsoleMode(in, mode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT)) ==
            0) {
        return 124;
    }
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (CreateProcessA(argv[1], nullptr, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                       &process) == 0) {
        return 123;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 122;
    GetExitCodeProcess(process.hProcess, &status);
    return static_cast<int>(status);
}
