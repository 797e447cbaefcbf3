// The tool's bytes on a terminal, as a player's terminal shows them: every
// byte the tool writes to its pseudo-terminal goes to a real terminal engine
// (VTE, through tests/terminal_screen.py), and what counts is its screen. A
// crafted text field must not swallow rows, nor the pause's text, nor set
// the window title; its readable text stays around the '?'.

#include "run_case.hpp"
#include "terminal_session.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace kestrova;
namespace fs = std::filesystem;

namespace {

constexpr int columns = 100;
constexpr int rows = 60;

// What a UTF-8 terminal shows for a lead byte not followed by its second.
const std::string replacement = "\xEF\xBF\xBD";

struct screen_case {
    const char* what;
    fixture::hotlap_values values;
    std::vector<std::string> file_info; // its rows, as the screen shows them
};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in{text};
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The window title's line and the screen's rows, for the bytes fed.
std::vector<std::string> screen_of(const fs::path& folder, const std::string& fed) {
    const auto bytes = folder / "terminal.bytes";
    std::ofstream{bytes, std::ios::binary} << fed;
    std::string python = KESTROVA_SYSTEM_PYTHON;
    std::string script = KESTROVA_TERMINAL_SCREEN;
    auto size = std::to_string(columns);
    auto height = std::to_string(rows);
    std::vector<char*> arguments = {python.data(), script.data(), size.data(), height.data(),
                                    nullptr};
    int out[2];
    if (pipe(out) != 0) {
        ADD_FAILURE() << "no pipe";
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, bytes.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t child = -1;
    int failed = posix_spawn(&child, python.c_str(), &actions, nullptr, arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string text;
    char chunk[4096];
    for (ssize_t n; (n = read(out[0], chunk, sizeof chunk)) > 0;) {
        text.append(chunk, static_cast<std::size_t>(n));
    }
    close(out[0]);
    int status = -1;
    EXPECT_EQ(failed, 0) << python << " did not start";
    if (failed == 0) {
        waitpid(child, &status, 0);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << script << " failed";
    return lines_of(text);
}

void expect_screen(const screen_case& c) {
    auto fed = e2e::typed_on_terminal(fixture::make_hotlap(c.values), c.what);
    auto folder = fixture::make_temp_folder();
    auto screen = screen_of(folder, fed);
    fs::remove_all(folder);
    ASSERT_FALSE(screen.empty()) << c.what << ": no screen";
    EXPECT_EQ(screen.front(), "no title") << c.what;

    // Every row from the banner to the pause, one after another.
    auto report = e2e::report_of(c.values);
    auto after_file_info = lines_of(report.substr(report.find("\n--------Rear--------\n")));
    std::vector<std::string> expected = {"Kestrova by Pellimar", "File name: lap1.raf",
                                         e2e::size_line(c.values.size),
                                         "--------File Info--------"};
    expected.insert(expected.end(), c.file_info.begin(), c.file_info.end());
    expected.insert(expected.end(), after_file_info.begin(), after_file_info.end());
    expected.push_back("Press any key to continue . . .");
    std::vector<std::string> shown(screen.begin() + 1, screen.end());
    while (!shown.empty() && shown.back().empty()) {
        shown.pop_back();
    }
    EXPECT_EQ(shown, expected) << c.what;
}

} // namespace

// The engine's reader itself, on bytes of known effect: a title set, and a
// screen full to its last row and column after a few rows have scrolled
// off, so that a reader which misses the title, a row or a column, or reads
// the scrolled-off rows, fails here rather than passing the cases below.
TEST(TerminalScreen, TheReaderShowsATitleAndEveryCellOfTheScreen) {
    const int fed_rows = rows + 3;
    std::string fed = "\x1b]2;set by the test\x07";
    std::vector<std::string> expected = {"title: set by the test"};
    for (int row = 1; row <= fed_rows; ++row) {
        auto line = "row " + std::to_string(row) + " ";
        line += std::string(static_cast<std::size_t>(columns) - line.size() - 1, '.') + "|";
        fed += line + (row < fed_rows ? "\r\n" : "");
        if (row > fed_rows - rows) {
            expected.push_back(line);
        }
    }
    auto folder = fixture::make_temp_folder();
    auto screen = screen_of(folder, fed);
    fs::remove_all(folder);
    EXPECT_EQ(screen, expected);
}

TEST(TerminalScreen, EveryRowAndThePauseAreShownAndTheTitleIsNotSet) {
    const screen_case cases[] = {
        {"C1 controls, raw and in UTF-8, some left open",
         e2e::c1_controls_hotlap(),
         {"LFS Version: 0.7?2J", "Player: AB" + replacement + "?0;TITLE" + replacement + "?CD",
          "Car: XF" + replacement + "?GTI", "Track: " + replacement + "?2J",
          "Weather: Rain?0;T2" + replacement + "?open"}},
        {"C0 controls and DEL: escape sequences, CR, LF, BEL, BS, TAB",
         e2e::control_bytes_hotlap(),
         {"LFS Version: ?[5m0.7?", "Player: ?]0;title?A?B?C?D?E", "Car: ?[2J?]52;c;aGk=??X?",
          "Track: ?c?", "Weather: ?[8mRain?? ~"}},
    };
    for (const auto& c : cases) {
        expect_screen(c);
    }
}
