#pragma once

// Runs the built tool as a user would: in a folder of the test's choosing,
// with standard input piped from a string, typed once the prompt is there,
// and all of its output captured.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace kestrova::e2e {

struct run_result {
    std::string out;
    std::string err;
    int status = -1;   // the exit status, or -1 when the tool did not exit
    bool hung = false; // killed after waiting too long
    // The largest resident set of the process waited for (the wrapper, when
    // there is one) or of any process it waited for in turn.
    std::size_t peak_memory = 0;
    // With later input: the tool had ended before it was written.
    bool ended_before_later_input = false;
};

// What the tool's process is started under, besides what it inherits; the
// test process itself is left as it was. With a wrapper they bind the
// wrapper too, which an address-space limit leaves no room to start.
struct process_limits {
    // When not 0, the most address space the process may take (RLIMIT_AS).
    std::size_t address_space = 0;
    // Transparent huge pages switched off, as on a kernel whose setting is
    // "never" (prctl(PR_SET_THP_DISABLE)).
    bool no_huge_pages = false;
    // When not 0, the most bytes the process may write to a file
    // (RLIMIT_FSIZE), with SIGXFSZ ignored, so that a write past it fails
    // with EFBIG instead of ending the process.
    std::size_t file_size = 0;
    // Standard input closed, as `kestrova <&-` starts it.
    bool no_stdin = false;
    // When set, the reader of standard output closes its end once it has
    // this many bytes, at once when 0, as `kestrova | head -c N` does; the
    // output captured is those bytes. Its first read takes all that comes
    // before the name is typed; with later input, its next all that comes
    // before that input is written.
    std::optional<std::size_t> reader_keeps = std::nullopt;
    // Run by a user who owns nothing in the folder, when the test runs as
    // root: the tool's process gives up root for the user and group 65534
    // (nobody), which may then read the folder's files and write none of
    // them. The folder is opened to that user; the tool's path need not be,
    // since the tool is opened first. Any other user runs the tool as itself.
    bool unprivileged = false;
};

// Input that waits for the tool: the pipe stays open after the first input
// until the output holds `after`, and then, once the tool has had a moment to
// end (which a tool waiting for input does not), `input` is written and the
// pipe closed. The output it waits for is the captured one: not for a run
// whose standard output is a file.
struct later_input {
    std::string after;
    std::string input;
};

// The tool is named by the environment: KESTROVA_TOOL is its path, and
// KESTROVA_TOOL_WRAPPER, when set, a program that runs it (such as an
// emulator).
// When `input_file` is given, standard input is that file instead. When
// `output_file` is given, standard output goes there and is not captured,
// and the input is written without waiting for the prompt.
run_result run_tool(const std::filesystem::path& folder, const std::string& input,
                    const std::filesystem::path& input_file = {},
                    const std::filesystem::path& output_file = {},
                    const process_limits& limits = {},
                    const std::optional<later_input>& later = std::nullopt);

} // namespace kestrova::e2e
