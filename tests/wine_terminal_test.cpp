// kestrova.exe at a console, as a user meets it: started under wine in a
// pseudo-terminal, for which wine makes it a console. A name typed there
// with letters outside ASCII opens the file it names, whatever the code
// pages; the word rules hold, counted in UTF-16 code units.

#include "run_case.hpp"
#include "terminal_session.hpp"
#include "tool_runner.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace kestrova;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// What the terminal shows, near enough to compare: wine's console draws
// each blank as a cursor move ("ESC [ 1 C") and wraps the text in cursor
// and colour sequences; the moves become blanks, other sequences and every
// CR go.
std::string screen_text(const std::string& raw) {
    std::string text;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if (c == '\r') {
            continue;
        }
        if (c != '\x1b' || i + 1 == raw.size()) {
            text += c;
            continue;
        }
        if (raw[i + 1] == '[') {
            std::size_t end = i + 2;
            while (end < raw.size() && (raw[end] < '@' || raw[end] > '~')) {
                ++end;
            }
            if (end < raw.size() && raw[end] == 'C') {
                auto count = raw.substr(i + 2, end - i - 2);
                text.append(count.empty() ? 1 : std::stoul(count), ' ');
            }
            i = end;
        } else if (raw[i + 1] == ']') {
            // A title, ended by BEL or by ESC backslash.
            std::size_t end = raw.find_first_of("\a\x1b", i + 2);
            i = end == std::string::npos ? raw.size() : end + (raw[end] == '\x1b' ? 1 : 0);
        } else {
            ++i;
        }
    }
    return text;
}

// wine's console sets the terminal to raw mode itself, but only once it
// first reads. What is typed before then goes through the line discipline,
// which turns Enter (CR) into a line feed, and the console takes that for
// Ctrl-J, not for Enter: a user who types that fast meets it too.
bool wait_for_raw_mode(int master) {
    auto deadline = std::chrono::steady_clock::now() + 60s;
    termios modes{};
    while (tcgetattr(master, &modes) == 0 && (modes.c_lflag & ICANON) != 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// wine's command interpreter writes this for PAUSE, then waits for the key.
const std::string pause_text = "Press any key to continue";

const fixture::hotlap_values sample = fixture::plausible_values();

// A hotlap file's bytes, and the size line and report that follow its name.
struct hotlap_file {
    std::vector<unsigned char> bytes;
    std::string report;
};

hotlap_file plain_sample() {
    return {fixture::make_hotlap(sample), e2e::size_line(sample.size) + e2e::report_of(sample)};
}

// The report is made of the first 812 bytes; past them this one holds CR LF
// pairs and Ctrl-Z, which a read in text mode turns into less than the file.
hotlap_file text_mode_trap() {
    auto file = plain_sample();
    for (std::size_t at = 1024; at + 3 <= file.bytes.size(); at += 64) {
        file.bytes[at] = '\r';
        file.bytes[at + 1] = '\n';
        file.bytes[at + 2] = 0x1A;
    }
    return file;
}

// The C1 hotlap, its 0x80 to 0x9F as '?' or as stored.
hotlap_file c1_controls(bool masked) {
    auto values = e2e::c1_controls_hotlap();
    return {fixture::make_hotlap(values),
            e2e::size_line(values.size) +
                (masked ? e2e::c1_controls_report_at_terminal() : e2e::report_of(values))};
}

// wine's console draws each byte of 128 and more that a program writes as
// the character of the same number, whatever its output code page (the
// tool is told 437 by default): what reaches the terminal is that
// character in UTF-8, a C1 control for 0x80 to 0x9F.
std::string as_wine_draws(const std::string& bytes) {
    std::string text;
    for (char c : bytes) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            text += c;
        } else {
            text += static_cast<char>(0xC0U | (byte >> 6U));
            text += static_cast<char>(0x80U | (byte & 0x3FU));
        }
    }
    return text;
}

hotlap_file control_bytes() {
    auto values = e2e::control_bytes_hotlap();
    return {fixture::make_hotlap(values),
            e2e::size_line(values.size) + e2e::control_bytes_report_at_terminal()};
}

// The crafted file's sequences, none of which may reach the terminal.
const std::string file_sequences[] = {"\x1b]0;title",
                                      "\x1b[2J",
                                      "\x1b]52;",
                                      "\x1b[8m",
                                      "\x1b[5m",
                                      "\x1b"
                                      "c"};

// kestrova.exe as the program that wine starts names it.
std::string windows_path(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return "Z:" + path;
}

struct typed_case {
    const char* what;
    std::vector<std::string> files; // hotlaps in the folder; names in UTF-8
    std::string line;               // typed at the prompt, in UTF-8, before Enter
    bool opens;                     // the report follows, else the open failure
    hotlap_file file = plain_sample();
    // Started through console_modes.exe: no echo, and Enter sends CR alone.
    bool line_input_off = false;
    // Started through console_modes.exe with this output code page, when
    // not 0.
    unsigned output_code_page = 0;
    // Typed one key at a time, with a pause after each, so that each of the
    // console's reads without line input gets one key.
    bool key_by_key = false;
};

// Writes `typed` to the terminal as a user types it: all at once, or one
// character (its UTF-8 bytes) at a time.
bool type_on(int master, const std::string& typed, bool key_by_key) {
    if (!key_by_key) {
        return write(master, typed.data(), typed.size()) == static_cast<ssize_t>(typed.size());
    }
    for (std::size_t at = 0; at < typed.size();) {
        std::size_t end = at + 1;
        while (end < typed.size() && (static_cast<unsigned char>(typed[end]) & 0xC0U) == 0x80U) {
            ++end;
        }
        if (write(master, typed.data() + at, end - at) != static_cast<ssize_t>(end - at)) {
            return false;
        }
        std::this_thread::sleep_for(200ms);
        at = end;
    }
    return true;
}

void expect_typed(const typed_case& c) {
    auto folder = fixture::make_temp_folder();
    for (const auto& name : c.files) {
        fixture::write_file(folder / name, c.file.bytes);
    }

    std::vector<std::string> command;
    if (c.line_input_off || c.output_code_page != 0) {
        const char* launcher = std::getenv("KESTROVA_CONSOLE_MODES");
        const char* tool = std::getenv("KESTROVA_TOOL");
        ASSERT_TRUE(launcher != nullptr && tool != nullptr && fs::exists(launcher))
            << c.what << ": no console_modes.exe (KESTROVA_CONSOLE_MODES)";
        command = {launcher};
        if (c.line_input_off) {
            command.emplace_back("--line-input-off");
        }
        if (c.output_code_page != 0) {
            command.emplace_back("--output-code-page");
            command.push_back(std::to_string(c.output_code_page));
        }
        command.push_back(windows_path(tool));
    }
    // wine reads the terminal and names files on disk in the locale's
    // character set; UTF-8, as the test writes both.
    auto session = e2e::start_on_terminal(folder, {{"LC_ALL", "C.UTF-8"}}, command);
    ASSERT_TRUE(session) << "no terminal for the tool";
    close(session->slave);
    const int master = session->master;
    const pid_t child = session->child;
    std::string raw;
    EXPECT_TRUE(e2e::read_until(master, raw, "File name: ", screen_text))
        << c.what << ": no prompt in\n"
        << screen_text(raw);
    EXPECT_TRUE(wait_for_raw_mode(master)) << c.what << ": the console never read the terminal";
    ASSERT_TRUE(type_on(master, c.line + "\r", c.key_by_key)) << c.what << ": could not type";
    EXPECT_TRUE(e2e::read_until(master, raw, pause_text, screen_text))
        << c.what << ": no pause in\n"
        << screen_text(raw);

    auto shown = screen_text(raw);
    auto expected = as_wine_draws(c.opens ? c.file.report : e2e::open_failure);
    // The console shows no zero byte, and text fields are padded with them.
    std::erase(expected, '\0');
    // The echo of a long line may wrap; what follows it may not. Without
    // echo the report follows the prompt.
    auto before = c.line_input_off ? "File name: " : "\n";
    EXPECT_NE(shown.find(before + expected + pause_text), std::string::npos)
        << c.what << ": expected after the prompt\n"
        << expected << "\nbut the terminal shows\n"
        << shown;
    for (const auto& sequence : file_sequences) {
        EXPECT_EQ(raw.find(sequence), std::string::npos)
            << c.what << ": the file's \"" << sequence.substr(1) << "\" reached the terminal";
    }
    // The console draws what it is given; a control byte the tool wrote
    // reaches the terminal outside the console's own sequences.
    for (unsigned char byte : shown) {
        EXPECT_FALSE((byte != 0 && byte < 0x20 && byte != '\n') || byte == 0x7F)
            << c.what << ": byte " << int{byte} << " reached the terminal";
    }

    // The rest of the typed line is not the key: the tool must still wait.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(waitpid(child, nullptr, WNOHANG), 0) << c.what << ": ended before the key";

    ASSERT_EQ(write(master, "x", 1), 1);
    EXPECT_EQ(e2e::wait_for_exit(child), std::optional<int>{c.opens ? 0 : 1})
        << c.what << ": exit status after the key";
    close(master);
    fs::remove_all(folder);
}

} // namespace

TEST(WineTerminal, TypedNamesOpenTheFilesTheyName) {
    // 27 letters and ".raf" after one letter outside ASCII: 32 UTF-16 code
    // units, and 33 bytes in UTF-8.
    const std::string long_name = "\xC3\xA9" + std::string(27, 'n') + ".raf";
    const std::string longest = long_name.substr(0, long_name.size() - 1);
    const typed_case cases[] = {
        // é is 0x82 in the console's OEM code page 850 or 437, a quotation
        // mark in the ANSI code page 1252 that the narrow functions read.
        {"\xC3\xA9, a letter of the Latin code pages",
         {"caf\xC3\xA9.raf"},
         "caf\xC3\xA9.raf",
         true},
        {"\xC5\x81, \xC3\xB3 and \xC5\xBA, beyond code page 1252",
         {"\xC5\x81\xC3\xB3"
          "d\xC5\xBA.raf"},
         "\xC5\x81\xC3\xB3"
         "d\xC5\xBA.raf",
         true},
        {"\xC3\x9F, blanks before the name and a second word after it",
         {"Stra\xC3\x9F"
          "e.raf"},
         "  Stra\xC3\x9F"
         "e.raf zweite.raf",
         true},
        {"a rest of the line longer than one read of the console",
         {"caf\xC3\xA9.raf"},
         "caf\xC3\xA9.raf " + std::string(400, 'x'),
         true},
        {"31 UTF-16 code units, 32 bytes in UTF-8", {longest}, longest, true},
        {"32 UTF-16 code units are refused, though that file and its first 31 exist",
         {longest, long_name},
         long_name,
         false},
        // What the bytes of code page 850 for "caf\xC3\xA9.raf" name in code page
        // 1252: the file that a narrow open of the typed bytes finds.
        {"not the name of the typed bytes in another code page",
         {"caf\xE2\x80\x9A.raf"},
         "caf\xC3\xA9.raf",
         false},
    };
    for (const auto& c : cases) {
        expect_typed(c);
    }
}

TEST(WineTerminal, TypedNamesOfFilesThatTrapTheConsole) {
    const typed_case cases[] = {
        // The text fields' control bytes show as '?'.
        {"escape sequences and control bytes in every text field",
         {"lap1.raf"},
         "lap1.raf",
         true,
         control_bytes()},
        // A name typed at the console opens its file in binary mode.
        {"CR LF pairs and Ctrl-Z after the report's bytes",
         {"lap1.raf"},
         "lap1.raf",
         true,
         text_mode_trap()},
        // The console's own code page, an OEM one, where 0x80 to 0x9F would
        // be letters on Windows; wine's console hands them on to the
        // terminal as C1 controls.
        {"C1 controls in every text field, the default code page",
         {"lap1.raf"},
         "lap1.raf",
         true,
         c1_controls(true)},
        // Under UTF-8 they can only be C1 controls or pieces of characters.
        {"C1 controls in every text field, output code page 65001 (UTF-8)",
         {"lap1.raf"},
         "lap1.raf",
         true,
         c1_controls(true),
         false,
         65001},
    };
    for (const auto& c : cases) {
        expect_typed(c);
    }
}

TEST(WineTerminal, TypedDeviceNamesAreNotFiles) {
    // Each names a device in any folder; "nul.raf" too, the extension
    // notwithstanding.
    const typed_case cases[] = {
        {"NUL", {}, "NUL", false},         {"CON, the console itself", {}, "CON", false},
        {"nul.raf", {}, "nul.raf", false}, {"COM1", {}, "COM1", false},
        {"CONIN$", {}, "CONIN$", false},   {"AUX", {}, "AUX", false},
    };
    for (const auto& c : cases) {
        expect_typed(c);
    }
}

TEST(WineTerminal, TheLineEndsWhereTheConsoleEndsIt) {
    // 8 UTF-16 code units of the name and a blank, and 246 more: with Enter's
    // CR the console's first read of 256 units is full, and its LF comes in
    // a second read, which must not be left for the pause.
    const std::string name = "caf\xC3\xA9.raf";
    const typed_case cases[] = {
        {"a line whose first read ends on CR", {name}, name + " " + std::string(246, 'x'), true},
        {"line input off, where Enter sends CR alone", {name}, name, true, plain_sample(), true},
        {"line input off, a second word after the name",
         {name},
         name + " zweite.raf",
         true,
         plain_sample(),
         true},
        // Each read then ends at one key: one unit is not the end of input.
        {"line input off, the name typed one key at a time",
         {name},
         name,
         true,
         plain_sample(),
         true,
         0,
         true},
    };
    for (const auto& c : cases) {
        expect_typed(c);
    }
}

namespace {

std::string contents_of(const fs::path& path) {
    std::ifstream in{path, std::ios::binary};
    return {std::istreambuf_iterator<char>{in}, {}};
}

// Waits until the file at `path` holds `wanted`, or the time is up.
bool file_shows(const fs::path& path, const std::string& wanted) {
    auto deadline = std::chrono::steady_clock::now() + 60s;
    while (contents_of(path).find(wanted) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

struct streams_case {
    const char* what;
    e2e::redirections streams; // an output file is named in the case's folder
    bool masked;               // the text fields as the console gets them
};

// The C1 hotlap through the streams of the case, as the Linux table
// (TerminalPause.StandardOutputAloneDecidesWhatIsMasked) has it: typed at
// the console unless piped in, and its output read where it went.
void expect_streams(const streams_case& c) {
    auto folder = fixture::make_temp_folder();
    const auto file = c1_controls(c.masked);
    fixture::write_file(folder / "lap1.raf", file.bytes);
    auto streams = c.streams;
    const bool to_console = streams.output.empty();
    if (!to_console) {
        streams.output = folder / streams.output;
    }
    auto session = e2e::start_on_terminal(folder, {{"LC_ALL", "C.UTF-8"}}, {}, {}, streams);
    ASSERT_TRUE(session) << "no terminal for the tool";
    close(session->slave);
    const int master = session->master;

    std::string raw;
    if (!streams.input) {
        // The prompt goes to the file; the console's first read shows it.
        EXPECT_TRUE(wait_for_raw_mode(master)) << c.what << ": the console never read";
        const std::string typed = "lap1.raf\r";
        ASSERT_EQ(write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    }
    if (to_console) {
        EXPECT_TRUE(e2e::read_until(master, raw, pause_text, screen_text))
            << c.what << ": no pause in\n"
            << screen_text(raw);
    } else {
        EXPECT_TRUE(file_shows(streams.output, pause_text))
            << c.what << ": no pause in the file, which holds\n"
            << contents_of(streams.output);
    }
    // The key, for a pause that waits for one at the console. A tool that
    // has ended already (its pause read the end of the pipe) is left to
    // wait_for_exit to collect, so the look must not reap it.
    siginfo_t ended{};
    if (waitid(P_PID, static_cast<id_t>(session->child), &ended, WEXITED | WNOHANG | WNOWAIT) ==
            0 &&
        ended.si_pid == 0) {
        EXPECT_EQ(write(master, "x", 1), 1);
    }
    EXPECT_EQ(e2e::wait_for_exit(session->child), std::optional<int>{0}) << c.what;

    if (to_console) {
        auto expected = as_wine_draws(file.report);
        std::erase(expected, '\0');
        const auto shown = screen_text(raw);
        EXPECT_NE(shown.find(expected + pause_text), std::string::npos)
            << c.what << ": expected on the console\n"
            << expected << "\nbut it shows\n"
            << shown;
    } else {
        const auto expected = e2e::with_crlf(e2e::banner + file.report);
        const auto written = contents_of(streams.output);
        EXPECT_EQ(written.substr(0, expected.size()), expected) << c.what << ": in the file";
    }
    close(master);
    fs::remove_all(folder);
}

} // namespace

TEST(WineTerminal, StandardOutputAloneDecidesWhatIsMasked) {
    const streams_case cases[] = {
        {"kestrova.exe > report.txt, the name typed at the console",
         {.output = "report.txt"},
         false},
        {"the name piped in, the output at the console", {.input = "lap1.raf\n"}, true},
    };
    for (const auto& c : cases) {
        expect_streams(c);
    }
}
