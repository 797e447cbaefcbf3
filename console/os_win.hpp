#pragma once

// What console/os_win.cpp has beyond console/os.hpp, for its tests.

#include "hotlap/setup_report.hpp"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace kestrova::console::os {

// The controls of a console whose output code page is `code_page`. Under
// UTF-8 (65001) those of POSIX. Under a double-byte code page (932, 936,
// 949, 950) 0x80 to 0x9F are lead bytes of Japanese, Chinese and Korean
// names, and under the OEM code pages (437, 850, ...) letters such as é, ü
// and Ä: those are kept. Under any other single-byte code page exactly the
// bytes that the code page itself turns into U+0080 to U+009F, as the
// system converts them: under 1252 its five undefined bytes 0x81, 0x8D,
// 0x8F, 0x90 and 0x9D.
hotlap::masked_bytes code_page_controls(unsigned int code_page);

// Whether `ntdll`, the process's ntdll.dll, is wine's, which a real
// Windows never has: wine's own exports wine_get_version. False for any
// other module, and for none.
bool is_wine(HMODULE ntdll);

// The controls of the console that standard output writes to. Under wine
// those of POSIX whatever the code page: wine's console says its output
// code page is 437, yet draws each byte from 128 up as the character of the
// same number and hands that on to the terminal it runs in, where 0x80 to
// 0x9F arrive as C1 controls, not as letters. On Windows those of the code
// page.
hotlap::masked_bytes console_controls(unsigned int code_page, bool under_wine);

} // namespace kestrova::console::os
