#include "console/terminal_bytes.hpp"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace kestrova::console {

namespace {

hotlap::masked_bytes c0_controls() {
    hotlap::masked_bytes controls;
    for (unsigned byte = 0x01; byte < 0x20; ++byte) {
        controls.set(byte);
    }
    controls.set(0x7F);
    return controls;
}

bool is_c1(unsigned code) {
    return code >= 0x80 && code < 0xA0;
}

hotlap::masked_bytes c0_and_c1_controls() {
    auto controls = c0_controls();
    for (unsigned byte = 0x80; is_c1(byte); ++byte) {
        controls.set(byte);
    }
    return controls;
}

} // namespace

#ifdef _WIN32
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

hotlap::masked_bytes terminal_controls() {
    return code_page_controls(GetConsoleOutputCP());
}
#else
hotlap::masked_bytes terminal_controls() {
    return c0_and_c1_controls();
}
#endif

} // namespace kestrova::console
