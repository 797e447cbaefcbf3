#pragma once

// One end-to-end case: a folder prepared with files, the text piped to the
// tool, and the output expected between the banner and the pause.

#include "hotlap_fixture.hpp"
#include "tool_runner.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova::e2e {

// What the tool writes before it reads the name.
extern const std::string banner;
extern const std::string open_failure;
extern const std::string refusal;

// Makes the files a case needs in the case's own fresh folder.
using prepare_folder = std::function<void(const std::filesystem::path&)>;

// Where a case runs differently against the Windows build (environment
// KESTROVA_TARGET=windows). There every line feed the tool writes arrives as
// CR LF, and the pause is the command interpreter's own; expect_run turns the
// expected text into that by itself, so only real differences go here.
struct on_windows {
    // The case cannot apply there; why.
    const char* skip_because = nullptr;
    // The tool's output differs there, in place of expected_out and with its
    // "\n" line ends; the case's `what` says why.
    std::optional<std::string> expected_out = std::nullopt;
};

// An outcome of a run: the output between the banner and the pause, and the
// exit status.
struct outcome {
    std::string expected_out;
    int expected_status;
};

struct run_case {
    const char* what;
    prepare_folder prepare;
    std::string input;
    std::string expected_out; // between the banner and the pause
    int expected_status;
    // When not 0, the most memory the run may hold at its peak, in bytes.
    std::size_t peak_memory_limit = 0;
    on_windows windows = {};
    // When set, standard input is this file and `input` goes unused.
    const char* input_file = nullptr;
    process_limits limits = {};
    // When set, standard output is this file, in the case's folder unless
    // the name is absolute. A file in the folder must hold what the output
    // would, cut to limits.file_size when that is set; any other is not read.
    const char* output_file = nullptr;
    // When set, standard input stays open after `input` until the pause's
    // text is out, and the tool must still be waiting then; this is typed
    // after it.
    std::optional<std::string> after_pause = std::nullopt;
    // When set, the run may end this way instead, as whole as the expected
    // one: one or the other, byte for byte, never a mix. Not with
    // output_file, reader_keeps or after_pause.
    std::optional<outcome> or_instead = std::nullopt;
};

// For limits.reader_keeps: the reader goes once it has all the output that
// the case expects, whether or not the tool has ended by then.
inline constexpr std::size_t whole_output = SIZE_MAX;
// For limits.reader_keeps with after_pause: the reader goes once it has the
// output up to the key, the pause's text included, and before the key is
// typed; the line end that the pause writes after the key does not arrive.
inline constexpr std::size_t up_to_the_key = SIZE_MAX - 1;

// Runs the tool for the case and compares every byte of its output.
void expect_run(const run_case& c);

std::string size_line(std::size_t size);

// Each line feed of `text` as CR LF, a CR already before it kept: what a
// Windows text stream writes, and what a terminal's output processing
// (ONLCR) shows.
std::string with_crlf(std::string_view text);

// The report as the report library writes it; it is checked byte for byte
// on its own, so here it only has to arrive whole and in its place.
std::string report_of(const fixture::hotlap_values& values);

// A hotlap whose every text field holds bytes that would drive a terminal:
// escape, CSI and OSC sequences (the title, clearing the screen, writing the
// clipboard, hidden text), CR, LF, BEL, BS, TAB, DEL and other control bytes,
// with zero bytes among them.
fixture::hotlap_values control_bytes_hotlap();

// Its report as it reaches a terminal, written out here rather than made by
// the report library, which it checks.
std::string control_bytes_report_at_terminal();

// A hotlap whose every text field holds C1 controls, raw (0x9B CSI, 0x9D
// OSC) and in UTF-8 (C2 9B, C2 9D, C2 90 DCS): the title set and closed
// with ST (C2 9C), the screen cleared, a DCS and an OSC left open, which
// would swallow every row after them and the pause's text.
fixture::hotlap_values c1_controls_hotlap();

// Its report as it reaches a terminal, written out here.
std::string c1_controls_report_at_terminal();

void write_hotlap(const std::filesystem::path& path, const fixture::hotlap_values& values);

inline constexpr std::uintmax_t gib = std::uintmax_t{1} << 30U;

// Prepares a folder holding the hotlap file `name` made from `values`.
prepare_folder hotlap_named(const std::string& name, const fixture::hotlap_values& values);

// Prepares a folder holding `name`: a plausible hotlap of 1024 bytes, then
// nothing stored up to `size`, so that a huge file costs no disk.
prepare_folder sparse_hotlap(const std::string& name, std::uintmax_t size);

} // namespace kestrova::e2e
