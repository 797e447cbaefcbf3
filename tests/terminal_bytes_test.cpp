// Which bytes of the text fields a terminal (on Windows, a console of each
// output code page) gets as '?': one line per byte and what it must be.

#include "console/os.hpp"
#ifdef _WIN32
#include "console/os_win.hpp"
#endif

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <set>
#include <string>

using namespace kestrova;

namespace {

// The value must be below 256: each half then indexes one of the sixteen digits, so 0x9B takes
// digits[9] and digits[11] and gives "0x9B".
std::string hex(unsigned byte) {
    const char* digits = "0123456789ABCDEF";
    return {'0', 'x', digits[byte >> 4U], digits[byte & 0xFU]};
}

// Every byte of `masked` against the set named by `expected`.
void expect_masked(const char* what, const hotlap::masked_bytes& masked,
                   const std::set<unsigned>& expected) {
    // The counter is wider than a byte, so it can reach 256 and end the loop. EXPECT lets the loop
    // go on, so one run reports every wrong byte.
    for (unsigned byte = 0; byte < 256; ++byte) {
        EXPECT_EQ(masked[byte], expected.count(byte) == 1)
            << what << ": byte " << hex(byte) << " expected "
            << (expected.count(byte) == 1 ? "as '?'" : "as stored");
    }
}

// Both ends belong to a range, so {0x7F, 0x7F} gives one byte. Ranges may overlap, since the set
// keeps a byte once.
std::set<unsigned> bytes_from(std::initializer_list<std::pair<unsigned, unsigned>> ranges) {
    std::set<unsigned> bytes;
    for (auto [first, last] : ranges) {
        for (unsigned byte = first; byte <= last; ++byte) {
            bytes.insert(byte);
        }
    }
    return bytes;
}

// 0x00 is in neither set, so a zero byte that came out masked would fail the comparison.
const std::set<unsigned> c0 = bytes_from({{0x01, 0x1F}, {0x7F, 0x7F}});
// DEL, 0x7F, lies directly below 0x80, so one range covers it and C1.
const std::set<unsigned> c0_and_c1 = bytes_from({{0x01, 0x1F}, {0x7F, 0x9F}});

} // namespace

TEST(TerminalControls, TheBoundsOfEachRange) {
    struct bound {
        unsigned byte;
        bool masked;
    };
    // 0x80 to 0x9F only where the platform's terminal takes them for C1.
#ifdef _WIN32
    const auto masked = console::os::code_page_controls(65001);
#else
    const auto masked = console::os::terminal_controls();
#endif
    // The rows stand on both sides of each edge: 0x1F is masked and 0x20 is not, 0x9F is masked
    // and 0xA0 is not. 0xC2, which leads C1 controls in UTF-8, stays as stored; masking the second
    // byte is what breaks the control.
    const bound cases[] = {
        {0x00, false}, {0x01, true},  {0x1F, true},  {0x20, false}, {0x7E, false},
        {0x7F, true},  {0x80, true},  {0x9B, true},  {0x9D, true},  {0x9F, true},
        {0xA0, false}, {0xC2, false}, {0xFF, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(masked[c.byte], c.masked)
            << "byte " << hex(c.byte) << " expected " << (c.masked ? "as '?'" : "as stored");
    }
    // The table above checks chosen bytes only; this covers those between them.
    expect_masked("the whole set", masked, c0_and_c1);
}

#ifdef _WIN32
TEST(TerminalControls, FollowTheConsolesOutputCodePage) {
    struct code_page_case {
        unsigned code_page;
        const char* what;
        std::set<unsigned> expected;
    };
    // `bytes` is a copy, so the insert leaves the shared c0 as it was.
    auto with = [](std::set<unsigned> bytes, std::initializer_list<unsigned> more) {
        bytes.insert(more);
        return bytes;
    };
    // The same byte can differ by row: 0x9B is stored for 437, where it is a letter, and masked
    // for 28591, where it is a control. An unknown code page gets the wider set.
    const code_page_case cases[] = {
        {65001, "UTF-8: C1 in every form", c0_and_c1},
        {437, "OEM United States: 0x80 to 0x9F are letters", c0},
        {850, "OEM Multilingual Latin 1: 0x80 to 0x9F are letters", c0},
        {932, "Japanese, double-byte: lead bytes", c0},
        {936, "Simplified Chinese, double-byte", c0},
        {949, "Korean, double-byte", c0},
        {950, "Traditional Chinese, double-byte", c0},
        {1252, "Western: its five undefined bytes", with(c0, {0x81, 0x8D, 0x8F, 0x90, 0x9D})},
        {28591, "ISO 8859-1: all of C1", c0_and_c1},
        {12345, "a code page the system does not know: all of C1", c0_and_c1},
    };
    for (const auto& c : cases) {
        // The joined string lives until the whole call ends, so the pointer from c_str() stays
        // valid in expect_masked.
        expect_masked((std::to_string(c.code_page) + ", " + c.what).c_str(),
                      console::os::code_page_controls(c.code_page), c.expected);
    }
}
#endif

#ifdef _WIN32
// Whether wine runs is passed as an argument, so both outcomes are checked on either system. 437
// shows the difference: 0x80 to 0x9F are masked with true and stored with false.
TEST(TerminalControls, UnderWineThoseOfPosixWhateverTheCodePage) {
    struct wine_case {
        unsigned code_page;
        bool under_wine;
        const char* what;
        std::set<unsigned> expected;
    };
    const wine_case cases[] = {
        {437, true, "wine, the console's default code page: all of C1", c0_and_c1},
        {850, true, "wine, OEM Multilingual Latin 1: all of C1", c0_and_c1},
        {932, true, "wine, a double-byte code page: all of C1", c0_and_c1},
        {65001, true, "wine, UTF-8: all of C1", c0_and_c1},
        {437, false, "Windows, OEM United States: 0x80 to 0x9F are letters", c0},
        {65001, false, "Windows, UTF-8: all of C1", c0_and_c1},
    };
    for (const auto& c : cases) {
        expect_masked((std::to_string(c.code_page) + ", " + c.what).c_str(),
                      console::os::console_controls(c.code_page, c.under_wine), c.expected);
    }
}
#endif

#ifdef _WIN32
TEST(TerminalControls, WineIsToldByItsNtdllAlone) {
    // The tests run under wine; whether they do is told, apart from the
    // export, by a variable that wine sets in every process's environment.
    const bool under_wine = std::getenv("WINECONFIGDIR") != nullptr;
    struct module_case {
        const char* what;
        HMODULE module;
        bool wine;
    };
    // Only the first row depends on where the test runs. GetModuleHandleW(nullptr) is the
    // program's own module, while a bare nullptr is no module and must give false. These handles
    // add no reference, so none is released.
    const module_case cases[] = {
        {"ntdll.dll", GetModuleHandleW(L"ntdll.dll"), under_wine},
        {"kernel32.dll, which does not export wine_get_version", GetModuleHandleW(L"kernel32.dll"),
         false},
        {"the test program itself", GetModuleHandleW(nullptr), false},
        {"no module", nullptr, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(console::os::is_wine(c.module), c.wine) << c.what;
    }
}
#endif
