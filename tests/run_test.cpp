// The built tool end to end: a name piped to standard input, every byte of
// standard output and the exit status compared.

#include "run_case.hpp"

#include <gtest/gtest.h>

using namespace kestrova;
using namespace kestrova::e2e;
namespace fs = std::filesystem;

namespace {

// Sets only the signature and the size, the latter so that a test can state the exact size row
// that comes before the refusal.
fixture::hotlap_values not_a_hotlap(std::size_t size) {
    fixture::hotlap_values v;
    v.signature = "RIFF  ";
    v.size = size;
    return v;
}

// Must stay above accepted, which is computed from it: the globals of one file are built in the
// order of their lines.
const fixture::hotlap_values sample = fixture::plausible_values();
// What a good file gives between banner and pause. The report's leading line feed is what ends the
// size row.
const std::string accepted = size_line(sample.size) + report_of(sample);

// The sample's values, in a layout newer than the tool knows.
fixture::hotlap_values newer_layout() {
    auto v = sample;
    // Nothing but the version differs from the sample, which other cases see accepted, so a
    // refusal can only come from this number.
    v.raf_version = 3;
    return v;
}

} // namespace

// The name is the first word of the input; whitespace before it is skipped and a second word has
// no effect. The limit is 31 characters: 27 times n with ".raf" makes 31 and opens, with ".raff"
// it makes 32 and must fail. Input without a word ends like a file that cannot be opened, with
// status 1.
TEST(Run, ReadsOneWordAsTheName) {
    // The rows give what, prepare, input, expected text and status by position, and a null prepare
    // leaves the folder empty. The input with a zero byte needs its length of 11: eight for
    // lap1.raf, then the zero, the x and the line feed. Without the length it would end at the
    // zero and be a plain good name.
    const run_case cases[] = {
        {"name alone", hotlap_named("lap1.raf", sample), "lap1.raf\n", accepted, 0},
        {"blanks, the name, a second word", hotlap_named("lap1.raf", sample),
         "  lap1.raf other.raf\n", accepted, 0},
        {"tabs and line breaks before the name", hotlap_named("lap1.raf", sample),
         "\t\n\r\v\f lap1.raf\n", accepted, 0},
        {"no line break after the name", hotlap_named("lap1.raf", sample), "lap1.raf", accepted, 0},
        {"31 characters", hotlap_named(std::string(27, 'n') + ".raf", sample),
         std::string(27, 'n') + ".raf\n", accepted, 0},
        {"32 characters are refused, not cut", hotlap_named(std::string(27, 'n') + ".raf", sample),
         std::string(27, 'n') + ".raff\n", open_failure, 1},
        {"32 characters are refused though that file exists, and its first 31 too",
         [](const fs::path& f) {
             // With both files present, neither a name cut to 31 characters nor a longer one let
             // through could end in the expected open failure.
             write_hotlap(f / (std::string(27, 'n') + ".raf"), sample);
             write_hotlap(f / (std::string(27, 'n') + ".raff"), sample);
         },
         std::string(27, 'n') + ".raff\n", open_failure, 1},
        {"a zero byte in the word, the file of its first part present",
         hotlap_named("lap1.raf", sample), std::string("lap1.raf\0x\n", 11), open_failure, 1},
        {"empty input", nullptr, "", open_failure, 1},
        {"only blanks", nullptr, "   \n \t", open_failure, 1},
    };
    // The checks in expect_run are not fatal, so one failing case does not keep the later ones
    // from running; c.what in the message tells them apart.
    for (const auto& c : cases) {
        expect_run(c);
    }
}

// The size row tells the two failures apart. A name that cannot be opened gives the open failure
// alone; a file that was read but not accepted gives its size and then the refusal. Both end with
// status 1, and as the whole output is compared, a stray part of a report would show.
TEST(Run, EndsEachWayWithOneMessageAndThePause) {
    // Rows that reach the later fields name them, and the names must keep the order in which
    // run_case declares them.
    const run_case cases[] = {
        {"a name that does not exist", nullptr, "nothere.raf\n", open_failure, 1},
        {"a directory", [](const fs::path& f) { fs::create_directory(f / "laps"); }, "laps\n",
         open_failure, 1},
        {"a refused file of 900 bytes", hotlap_named("song.wav", not_a_hotlap(900)), "song.wav\n",
         size_line(900) + refusal, 1},
        {"an accepted file", hotlap_named("lap1.raf", sample), "lap1.raf\n", accepted, 0},
        {"a hotlap of a newer layout, RAF version 3: none of its values",
         hotlap_named("lap1.raf", newer_layout()), "lap1.raf\n", size_line(sample.size) + refusal,
         1},
        {"a hotlap named by a symbolic link, relative, to a file in a folder below",
         [](const fs::path& f) {
             fs::create_directory(f / "saved");
             write_hotlap(f / "saved" / "real.raf", sample);
             // The target is stored as text and resolved from the link's own folder, so it must be
             // relative to that and not to the directory the test runs in.
             fs::create_symlink("saved/real.raf", f / "lap1.raf");
         },
         "lap1.raf\n", accepted, 0},
        {"a symbolic link to no file",
         [](const fs::path& f) { fs::create_symlink("gone.raf", f / "lap1.raf"); }, "lap1.raf\n",
         open_failure, 1},
        {.what = "a hotlap of mode 0444, its reader a user who may not write it",
         .prepare =
             [](const fs::path& f) {
                 // Written before the mode is set, since a read-only file could refuse the
                 // writing. By default permissions replaces the whole mode, so exactly 0444 is
                 // left whatever the umask gave.
                 write_hotlap(f / "lap1.raf", sample);
                 fs::permissions(f / "lap1.raf", fs::perms::owner_read | fs::perms::group_read |
                                                     fs::perms::others_read);
             },
         .input = "lap1.raf\n",
         .expected_out = accepted,
         .expected_status = 0,
         .windows = {"wine runs only in a prefix of the user's own, so not as another user"},
         .limits = {.unprivileged = true}},
    };
    for (const auto& c : cases) {
        expect_run(c);
    }
}

// A set after_pause makes the waiting visible: expect_run gives the runner the pause's text to
// look for and what to send after it, and fails if the tool ended before that. An empty string
// still counts as set; no byte is typed and the input just closes. Only an unset optional means no
// later input.
TEST(Run, ThePauseWaitsForOneByteOrTheEndOfInput) {
    // In the case with a second word, the rest of the name's line must be gone before the pause
    // reads, or other.raf would serve as the key and the tool would end too early. The status
    // comes from the work before the pause, 0 for an accepted file and 1 for an open failure,
    // whatever the key.
    const run_case cases[] = {
        {.what = "standard input closed",
         .prepare = hotlap_named("lap1.raf", sample),
         .input = "",
         .expected_out = open_failure,
         .expected_status = 1,
         .limits = {.no_stdin = true}},
        {.what = "one byte after the pause's text",
         .prepare = hotlap_named("lap1.raf", sample),
         .input = "lap1.raf\n",
         .expected_out = accepted,
         .expected_status = 0,
         .after_pause = "x"},
        {.what = "input closed after the pause's text",
         .prepare = hotlap_named("lap1.raf", sample),
         .input = "lap1.raf\n",
         .expected_out = accepted,
         .expected_status = 0,
         .after_pause = ""},
        {.what = "a second word on the name's line is not the key",
         .prepare = hotlap_named("lap1.raf", sample),
         .input = "lap1.raf other.raf\n",
         .expected_out = accepted,
         .expected_status = 0,
         .after_pause = "x"},
        {.what = "after an open failure, one byte after the pause's text",
         .prepare = nullptr,
         .input = "nothere.raf\n",
         .expected_out = open_failure,
         .expected_status = 1,
         .after_pause = "x"},
    };
    for (const auto& c : cases) {
        expect_run(c);
    }
}

// The cases cut the output off at different points, and expect_run shortens the expected text to
// match. On the full device no text arrives to compare, so the status carries the check. The file
// limit is the length of banner plus report, so the pause's first byte is the first one without
// room. With up_to_the_key a single byte, the pause's line end, is left to fail.
TEST(Run, AFailedWriteIsNotASuccess) {
    // What was written cannot all reach standard output, so a script must
    // not take the run for a good one.
    const run_case cases[] = {
        {.what = "standard output on a full device",
         .prepare = hotlap_named("lap1.raf", sample),
         .input = "lap1.raf\n",
         .expected_out = "",
         .expected_status = 1,
         .output_file = "/dev/full"},
        {.what = "standard output a file with room for all but the pause's text",
         .prepare = hotlap_named("lap1.raf", sample),
         .input = "lap1.raf\n",
         .expected_out = accepted,
         .expected_status = 1,
         .windows = {"the pause's text is the command interpreter's, not the tool's stream"},
         .limits = {.file_size = banner.size() + accepted.size()},
         .output_file = "out.txt"},
        // The runner starts the tool with SIGPIPE at its default, as a shell
        // does: a reader that has gone makes a failed write, not the end.
        {.what = "standard output a pipe whose reader is gone before the tool writes",
         .prepare = hotlap_named("lap1.raf", sample),
         .input = "lap1.raf\n",
         .expected_out = accepted,
         .expected_status = 1,
         .limits = {.reader_keeps = 0}},
        {.what = "standard output a pipe whose reader goes after 10 bytes, as `| head -c 10`, "
                 "before the name is typed",
         .prepare = hotlap_named("lap1.raf", sample),
         .input = "lap1.raf\n",
         .expected_out = accepted,
         .expected_status = 1,
         .limits = {.reader_keeps = 10}},
        // Read up to the pause's text, the pipe closed, then the key: the
        // pause's last write, the line end after the key, meets the closed
        // pipe, and nothing else could have failed.
        {.what = "standard output a pipe whose reader goes at the pause, before the key",
         .prepare = hotlap_named("lap1.raf", sample),
         .input = "lap1.raf\n",
         .expected_out = accepted,
         .expected_status = 1,
         .windows = {"the pause's text is the command interpreter's; the tool writes nothing "
                     "after the key"},
         .limits = {.reader_keeps = up_to_the_key},
         .after_pause = "x"},
        {.what = "standard output a pipe whose reader goes once it has read everything",
         .prepare = hotlap_named("lap1.raf", sample),
         .input = "lap1.raf\n",
         .expected_out = accepted,
         .expected_status = 0,
         .limits = {.reader_keeps = whole_output}},
    };
    // The last case is the counterpart: its reader leaves as well, but after the final byte, so
    // the status must stay 0. A tool that took every departed reader for a failure would be caught
    // there.
    for (const auto& c : cases) {
        expect_run(c);
    }
}

// An empty file still counts as loaded: it gets a size row of 0 bytes and the refusal, not the
// open failure.
TEST(Run, ReportsTheSizeOfEveryLoadedFile) {
    auto big = sample;
    // Has to be set before the table is built, because hotlap_named copies the values and
    // report_of makes its text from them at that moment.
    big.size = 1841536;
    const run_case cases[] = {
        {"a long hotlap", hotlap_named("long.raf", big), "long.raf\n",
         size_line(big.size) + report_of(big), 0},
        {"an empty file", [](const fs::path& f) { fixture::write_file(f / "empty", {}); },
         "empty\n", size_line(0) + refusal, 1},
    };
    for (const auto& c : cases) {
        expect_run(c);
    }
}
