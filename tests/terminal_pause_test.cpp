// The tool on a real terminal: the text fields' control bytes do not reach
// it, and the pause waits for one key after the report, takes it without echo
// and without Enter, and leaves the terminal as it found it.

#include "run_case.hpp"
#include "terminal_session.hpp"
#include "tool_runner.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using namespace kestrova;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using e2e::pause_text;

bool same_modes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

struct key_case {
    const char* what;
    std::string line; // typed at the prompt, Enter included
    // Typed once the pause's text is there; empty when the line held the key.
    std::string key;
    // The terminal's modes before the tool starts; by default openpty's.
    e2e::set_modes modes = {};
};

void expect_pause(const key_case& c) {
    auto folder = fixture::make_temp_folder();
    e2e::write_hotlap(folder / "lap1.raf", fixture::plausible_values());

    auto session = e2e::start_on_terminal(folder, {}, {}, c.modes);
    ASSERT_TRUE(session) << "no terminal for the tool";
    const int master = session->master;
    const int slave = session->slave;
    const pid_t child = session->child;
    termios before{};
    ASSERT_EQ(tcgetattr(slave, &before), 0);

    std::string seen;
    EXPECT_TRUE(e2e::read_until(master, seen, "File name: ")) << c.what << ": no prompt in\n"
                                                              << seen;
    ASSERT_EQ(write(master, c.line.data(), c.line.size()), static_cast<ssize_t>(c.line.size()));
    EXPECT_TRUE(e2e::read_until(master, seen, pause_text)) << c.what << ": no pause in\n" << seen;

    if (!c.key.empty()) {
        // The rest of the typed line is not the key: the tool must still wait.
        std::this_thread::sleep_for(300ms);
        int status = 0;
        EXPECT_EQ(waitpid(child, &status, WNOHANG), 0) << c.what << ": ended before the key";
        ASSERT_EQ(write(master, c.key.data(), c.key.size()), static_cast<ssize_t>(c.key.size()));
    }
    auto exit_status = e2e::wait_for_exit(child);
    EXPECT_EQ(exit_status, std::optional<int>{0}) << c.what << ": did not end after the key";

    e2e::read_until(master, seen, pause_text + "\r\n");
    auto after_pause = seen.substr(seen.find(pause_text) + pause_text.size());
    EXPECT_EQ(after_pause, "\r\n") << c.what << ": the key was echoed or more followed";

    termios after{};
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_TRUE(same_modes(before, after)) << c.what << ": terminal modes changed";

    // What the tool leaves unread, such as the rest of a key that sends
    // several bytes, would reach the shell next.
    int unread = -1;
    ASSERT_EQ(ioctl(slave, FIONREAD, &unread), 0);
    EXPECT_EQ(unread, 0) << c.what << ": bytes left for the shell";

    close(master);
    close(slave);
    fs::remove_all(folder);
}

} // namespace

TEST(TerminalPause, WaitsForOneKeyAndRestoresTheTerminal) {
    const key_case cases[] = {
        {"a letter", "lap1.raf\r", "x"},
        {"a second word on the name's line", "lap1.raf other.raf\r", "q"},
        {"Ctrl-C", "lap1.raf\r", "\x03"},
        {"an arrow key, several bytes", "lap1.raf\r", "\x1b[A"},
        {"Enter", "lap1.raf\r", "\r"},
        // Typed ahead, as the command interpreter's PAUSE takes a key.
        {"a key typed with the name, before the pause's text", "lap1.raf\rx", ""},
        // The pause's own modes must ask for a byte whatever the terminal's
        // were: with `stty min 0` a read would return at once with none.
        {"a letter, the terminal set to min 0 time 0", "lap1.raf\r", "x",
         [](termios& modes) {
             modes.c_cc[VMIN] = 0;
             modes.c_cc[VTIME] = 0;
         }},
    };
    for (const auto& c : cases) {
        expect_pause(c);
    }
}

namespace {

struct crafted_case {
    const char* what;
    fixture::hotlap_values values;
    std::string report_at_terminal;
};

void expect_at_terminal(const crafted_case& c) {
    auto seen = e2e::typed_on_terminal(fixture::make_hotlap(c.values), c.what);

    // Every byte from the echo of the name to the pause, zero bytes included.
    auto expected = "lap1.raf\r\n" +
                    e2e::with_crlf(e2e::size_line(c.values.size) + c.report_at_terminal) +
                    pause_text;
    auto after_prompt = seen.substr(seen.find("File name: ") + 11);
    EXPECT_EQ(after_prompt.substr(0, expected.size()), expected) << c.what;
}

} // namespace

TEST(TerminalPause, ControlBytesOfTextFieldsShowAsQuestionMarks) {
    const crafted_case cases[] = {
        {"C0 controls and DEL: escape sequences, CR, LF, BEL, BS, TAB", e2e::control_bytes_hotlap(),
         e2e::control_bytes_report_at_terminal()},
        {"C1 controls, raw and in UTF-8, some left open", e2e::c1_controls_hotlap(),
         e2e::c1_controls_report_at_terminal()},
    };
    for (const auto& c : cases) {
        expect_at_terminal(c);
    }
}

namespace {

struct streams_case {
    const char* what;
    e2e::redirections streams; // an output file is named in the case's folder
    bool masked;               // the text fields as a terminal gets them
};

// The crafted C1 hotlap through the streams of the case: typed at the
// terminal unless piped in, and its output read where it went.
void expect_streams(const streams_case& c) {
    auto folder = fixture::make_temp_folder();
    const auto values = e2e::c1_controls_hotlap();
    e2e::write_hotlap(folder / "lap1.raf", values);
    auto streams = c.streams;
    const bool to_terminal = streams.output.empty();
    if (!to_terminal) {
        streams.output = folder / streams.output;
    }
    auto session = e2e::start_on_terminal(folder, {}, {}, {}, streams);
    ASSERT_TRUE(session) << "no terminal for the tool";
    close(session->slave);
    const int master = session->master;

    std::string seen;
    std::optional<int> status;
    if (!streams.input && to_terminal) {
        status = e2e::type_name_and_key(*session, "lap1.raf\r", seen, c.what);
    } else {
        if (!streams.input) {
            // No prompt to wait for on the terminal; the key is typed ahead.
            ASSERT_EQ(write(master, "lap1.raf\rx", 10), 10);
        }
        status = e2e::wait_for_exit(session->child);
        e2e::read_until(master, seen, pause_text + "\r\n");
    }
    EXPECT_EQ(status, std::optional<int>{0}) << c.what;

    const auto report = e2e::size_line(values.size) +
                        (c.masked ? e2e::c1_controls_report_at_terminal() : e2e::report_of(values));
    if (to_terminal) {
        auto from_size = seen.substr(std::min(seen.find("File size: "), seen.size()));
        EXPECT_EQ(from_size, e2e::with_crlf(report) + pause_text + "\r\n")
            << c.what << ": on the terminal";
    } else {
        std::ifstream in{streams.output, std::ios::binary};
        const std::string written{std::istreambuf_iterator<char>{in}, {}};
        EXPECT_EQ(written, e2e::banner + report + pause_text + "\n") << c.what << ": in the file";
    }
    close(master);
    fs::remove_all(folder);
}

} // namespace

TEST(TerminalPause, StandardOutputAloneDecidesWhatIsMasked) {
    using error = e2e::redirections::error_stream;
    const streams_case cases[] = {
        {"kestrova > report.txt, the name typed at the terminal", {.output = "report.txt"}, false},
        {"the name piped in, the output at the terminal", {.input = "lap1.raf\n"}, true},
        {"standard error closed", {.error = error::closed}, true},
        {"standard error to /dev/null", {.error = error::dev_null}, true},
        {"standard error to /dev/null, the output to a file",
         {.output = "report.txt", .error = error::dev_null},
         false},
    };
    for (const auto& c : cases) {
        expect_streams(c);
    }
}
