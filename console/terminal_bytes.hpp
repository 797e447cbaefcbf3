#pragma once

#include "hotlap/setup_report.hpp"

namespace kestrova::console {

// The bytes of the text fields that a terminal would take for commands, to
// be shown as '?' there (os::terminal_controls picks the set).
//
// Always the C0 controls 0x01 to 0x1F and DEL. On POSIX also 0x80 to 0x9F:
// raw, they are the 8-bit C1 controls, which a terminal or the Linux console
// set to an 8-bit character set obeys; the second byte of every UTF-8 C1
// control (C2 80 to C2 9F) lies there too, and a UTF-8 terminal obeys those.
// OSC (U+009D) left open swallows every row after it and the pause's text,
// and closed it sets the window title. The fields hold the simulator's 8-bit
// code pages, not UTF-8, so in a UTF-8 terminal such a byte was never a
// readable character of them. Zero bytes and bytes from 0xA0 up are kept.
//
// On Windows the console turns the bytes into characters through its output
// code page, so the set follows that page (console/os_win.hpp); under wine
// it is the POSIX set, since wine's console hands those bytes on to the
// terminal it runs in.
hotlap::masked_bytes c0_controls();
hotlap::masked_bytes c0_and_c1_controls();

// Whether `code` is a C1 control, U+0080 to U+009F.
constexpr bool is_c1(unsigned code) {
    return code >= 0x80 && code < 0xA0;
}

} // namespace kestrova::console
