#pragma once

// The built tool on a pseudo-terminal of its own, as a user at a terminal
// meets it, for the tests that type at it.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <termios.h>
#include <utility>
#include <vector>

namespace kestrova::e2e {

struct terminal_session {
    int master = -1; // what the test reads and types on, non-blocking
    // The test keeps its own hold on the terminal, so that its modes can
    // still be read once the tool has gone.
    int slave = -1;
    pid_t child = -1;
};

// What a test changes of the terminal's modes before the tool starts.
using set_modes = std::function<void(termios&)>;

// Standard streams that are not the terminal, as a shell's redirections
// make them; by default all three are the terminal.
struct redirections {
    enum class error_stream { terminal, dev_null, closed };
    // When set, standard input is a pipe that holds this and is then closed.
    std::optional<std::string> input = std::nullopt;
    // When not empty, standard output is this file, created or emptied.
    std::filesystem::path output = {};
    error_stream error = error_stream::terminal;
};

// Starts KESTROVA_TOOL, through KESTROVA_TOOL_WRAPPER when that is set, in
// `folder`, with the terminal as its controlling terminal and standard
// streams (but those `streams` redirects), and `environment` set for it
// alone. Empty when it cannot start.
// Given a `command`, that runs in the tool's place, through the wrapper too.
std::optional<terminal_session>
start_on_terminal(const std::filesystem::path& folder,
                  const std::vector<std::pair<std::string, std::string>>& environment = {},
                  const std::vector<std::string>& command = {}, const set_modes& modes = {},
                  const redirections& streams = {});

// What a test compares of the terminal's output; by default every byte.
using screen_filter = std::function<std::string(const std::string&)>;

// Reads from the terminal into `seen` until `wanted` shows or the time is up.
bool read_until(int master, std::string& seen, const std::string& wanted,
                const screen_filter& shown = {});

// What the Linux tool writes at its pause, before it waits for the key.
inline const std::string pause_text = "Press any key to continue . . . ";

// A whole run of a session whose standard streams are the terminal: waits
// for the prompt, types `line` (Enter included), waits for the pause's text,
// types a key and waits for the tool to end, a failed step failing the test
// with `what`. Every byte the terminal showed up to the pause's line end is
// appended to `seen`. The tool's exit status, or empty when it did not end.
std::optional<int> type_name_and_key(const terminal_session& session, const std::string& line,
                                     std::string& seen, const std::string& what);

// What the terminal showed, up to the pause's line end, of a run started in a
// fresh folder that holds `file` as lap1.raf, with the name typed at the
// prompt and a key at the pause (type_name_and_key). The test fails with
// `what` unless the tool ended with status 0.
std::string typed_on_terminal(const std::vector<unsigned char>& file, const std::string& what);

// The tool's exit status, or empty when it did not end in time (it is then
// killed).
std::optional<int> wait_for_exit(pid_t child);

} // namespace kestrova::e2e
