#pragma once

#include "hotlap/setup_report.hpp"

namespace kestrova::console {

// The bytes of the text fields that the terminal standard output writes to
// (on Windows, the console) would take for commands, to be shown as '?'.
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
// code page, so the set follows that page (see code_page_controls).
hotlap::masked_bytes terminal_controls();

#ifdef _WIN32
// The controls of a console whose output code page is `code_page`. Under
// UTF-8 (65001) those of POSIX. Under a double-byte code page (932, 936,
// 949, 950) 0x80 to 0x9F are lead bytes of Japanese, Chinese and Korean
// names, and under the OEM code pages (437, 850, ...) letters such as é, ü
// and Ä: those are kept. Under any other single-byte code page exactly the
// bytes that the code page itself turns into U+0080 to U+009F, as the
// system converts them: under 1252 its five undefined bytes 0x81, 0x8D,
// 0x8F, 0x90 and 0x9D.
hotlap::masked_bytes code_page_controls(unsigned int code_page);
#endif

} // namespace kestrova::console
