/*
 * Builds the inputs and the expected output of end-to-end runs of the tool, and carries out such a
 * run. Field values become a file through the prepare_folder functions and the matching text
 * through report_of and size_line, so both sides of a comparison start from the same values.
 * expect_run ties them together: it prepares a temporary folder, frames the case's text with
 * banner and pause, cuts it to what the limits let through, runs the tool, and compares output,
 * status and standard error. The two report_at_terminal functions spell the text fields out by
 * hand instead, with control bytes shown as question marks.
 */
#include "run_case.hpp"

#include "hotlap/setup_report.hpp"
#include "tool_runner.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string_view>

namespace kestrova::e2e {

namespace {

const std::string pause_text = "Press any key to continue . . . \n";
// What wine's command interpreter writes for PAUSE: its own wording, and no
// line end after the key (the one of Windows itself writes " . . . " and
// CR LF). It is not the tool's text, so no line end of it is translated.
const std::string wine_pause_text = "Press any key to continue... ";

// An unset KESTROVA_TARGET counts as not Windows; the null test must come first, as a string_view
// cannot be made from a null pointer.
bool target_is_windows() {
    const char* target = std::getenv("KESTROVA_TARGET");
    return target != nullptr && std::string_view{target} == "windows";
}

} // namespace

// Puts a CR before every line feed without looking at what precedes it, so "a\r\n" becomes
// "a\r\r\n", as a Windows text stream writes it.
std::string with_crlf(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') {
            out += '\r';
        }
        out += c;
    }
    return out;
}

const std::string banner = "Kestrova by Pellimar\nFile name: ";
const std::string open_failure = "File doesn't exist/Unable to open file\n";
// Unlike open_failure this has no line end, so in the framed output the pause's text follows
// directly on the exclamation mark.
const std::string refusal = "File Error/Not A Hotlap!";

// Ends without a line feed: the report put after it begins with one.
std::string size_line(std::size_t size) {
    return "File size: " + std::to_string(size) + " bytes";
}

std::string report_of(const fixture::hotlap_values& values) {
    auto image = file_image::copy_of(fixture::make_hotlap(values));
    std::string text;
    hotlap::append_setup_report(*image, text, hotlap::masked_bytes{});
    return text;
}

fixture::hotlap_values control_bytes_hotlap() {
    auto v = fixture::plausible_values();
    // Literals split where a hex escape would run on into the next letter.
    v.lfs_version = "\x1b[5m0.7\x7f";
    // The explicit length of 20 keeps the NUL near the end; built from the literal alone, the
    // string would stop before it and lose the E.
    v.player = std::string{"\x1b]0;title\x07"
                           "A\rB\nC\bD\x7f\0E",
                           20};
    v.car = "\x1b[2J\x1b]52;c;aGk=\x07\tX\x1a";
    v.track = std::string{"\x1b"
                          "c\0\x1f",
                          4};
    v.weather = "\x1b[8mRain\x01\x1f ~";
    return v;
}

std::string control_bytes_report_at_terminal() {
    const std::string file_info = "\n--------File Info--------\n"
                                  "LFS Version: ?[5m0.7?\n"
                                  "Player: " +
                                  std::string{"?]0;title?A?B?C?D?\0E", 20} + std::string(12, '\0') +
                                  "\nCar: ?[2J?]52;c;aGk=??X?" + std::string(13, '\0') +
                                  "\nTrack: " + std::string{"?c\0?", 4} +
                                  "\nWeather: ?[8mRain?? ~" + std::string(4, '\0') + "\n";
    // Past the text fields the report is the same wherever it goes.
    auto as_stored = report_of(control_bytes_hotlap());
    // The heading's own leading line feed is part of the search, which keeps the blank line before
    // it. Were the heading missing, find would give npos and substr would throw.
    return file_info + as_stored.substr(as_stored.find("\n--------Rear--------\n"));
}

// Mixes raw C1 bytes, such as 0x9b in the version, with their two-byte UTF-8 forms, such as 0xc2
// 0x9d in the player, so that both spellings are covered.
fixture::hotlap_values c1_controls_hotlap() {
    auto v = fixture::plausible_values();
    v.lfs_version = "0.7\x9b"
                    "2J";
    v.player = "AB\xc2\x9d"
               "0;TITLE\xc2\x9c"
               "CD";
    v.car = "XF\xc2\x90"
            "GTI";
    v.track = "\xc2\x9b"
              "2J";
    v.weather = "Rain\x9d"
                "0;T2\xc2\x9d"
                "open";
    return v;
}

std::string c1_controls_report_at_terminal() {
    // Fills a field up with NULs, as "0.7?2J" gets two to reach 8 bytes. The text must not be
    // longer than the width, or the unsigned difference wraps round to a huge count.
    auto padded = [](const std::string& text, std::size_t width) {
        return text + std::string(width - text.size(), '\0');
    };
    // Of a UTF-8 pair only the second byte becomes a question mark; 0xc2 stays. The track's 4
    // bytes fill its field, so it needs no padding.
    const std::string file_info = "\n--------File Info--------\n"
                                  "LFS Version: " +
                                  padded("0.7?2J", 8) +
                                  "\nPlayer: " + padded("AB\xc2?0;TITLE\xc2?CD", 32) +
                                  "\nCar: " + padded("XF\xc2?GTI", 32) + "\nTrack: \xc2?2J" +
                                  "\nWeather: " + padded("Rain?0;T2\xc2?open", 16) + "\n";
    auto as_stored = report_of(c1_controls_hotlap());
    return file_info + as_stored.substr(as_stored.find("\n--------Rear--------\n"));
}

void write_hotlap(const std::filesystem::path& path, const fixture::hotlap_values& values) {
    fixture::write_file(path, fixture::make_hotlap(values));
}

// The lambda holds copies of name and values, since it runs only later, when expect_run calls it
// with the folder.
prepare_folder hotlap_named(const std::string& name, const fixture::hotlap_values& values) {
    return [name, values](const std::filesystem::path& folder) {
        write_hotlap(folder / name, values);
    };
}

prepare_folder sparse_hotlap(const std::string& name, std::uintmax_t size) {
    return [name, size](const std::filesystem::path& folder) {
        auto v = fixture::plausible_values();
        v.size = 1024;
        write_hotlap(folder / name, v);
        // Growing the file adds zero bytes after the 1024 written ones without writing them, so
        // the report still comes from the stored part while the file size is the one asked for.
        std::filesystem::resize_file(folder / name, size);
    };
}

void expect_run(const run_case& c) {
    const bool windows = target_is_windows();
    if (windows && c.windows.skip_because != nullptr) {
        // Not gtest's "[  SKIPPED ]", which CTest would take for the whole test.
        std::cout << "Not run on Windows: " << c.what << ": " << c.windows.skip_because << '\n';
        return;
    }
    auto folder = fixture::make_temp_folder();
    if (c.prepare) {
        c.prepare(folder);
    }
    std::filesystem::path output_file;
    if (c.output_file != nullptr) {
        output_file = folder / c.output_file;
    }
    std::optional<later_input> later;
    if (c.after_pause) {
        // The pause's text up to the key; the Linux tool ends its line after it.
        later = later_input{windows ? wine_pause_text : pause_text.substr(0, pause_text.size() - 1),
                            *c.after_pause};
    }
    // The whole output of a run that writes `out` between the banner and the
    // pause.
    auto framed = [windows](const std::string& out) {
        return windows ? with_crlf(banner + out) + wine_pause_text : banner + out + pause_text;
    };
    std::string expected =
        framed(windows ? c.windows.expected_out.value_or(c.expected_out) : c.expected_out);
    int expected_status = c.expected_status;
    // A copy, because the markers in reader_keeps have to be turned into byte counts before
    // run_tool gets them, and the length of the framed text is known only here.
    auto limits = c.limits;
    if (limits.reader_keeps) {
        if (*limits.reader_keeps == whole_output) {
            limits.reader_keeps = expected.size();
        } else if (*limits.reader_keeps == up_to_the_key) {
            // What is out when the pause waits: all but the Linux pause's
            // line end; wine's pause writes none after the key.
            limits.reader_keeps = expected.size() - (windows ? 0 : 1);
        }
        // With a reader that stops early, only the part it keeps can be compared; a count beyond
        // the whole text changes nothing.
        expected.resize(std::min(expected.size(), *limits.reader_keeps));
    }
    auto result =
        run_tool(folder, c.input, c.input_file ? c.input_file : "", output_file, limits, later);

    if (!output_file.empty()) {
        // A limit on the file size cuts the expected file content to its first file_size bytes; 0
        // means no limit.
        if (c.limits.file_size != 0) {
            expected.resize(std::min(expected.size(), c.limits.file_size));
        }
        // An absolute output_file replaces the folder when joined to it, so it names something
        // outside the folder and is not read back.
        if (std::filesystem::path{c.output_file}.is_relative()) {
            std::ifstream in{output_file, std::ios::binary};
            const std::string written{std::istreambuf_iterator<char>{in}, {}};
            EXPECT_EQ(written, expected) << c.what << ": the output file";
        }
        expected.clear(); // all of it went to the file
    }
    // Only after the output file has been read, as it goes with the folder.
    std::filesystem::remove_all(folder);
    // The second permitted outcome must match in both text and status, as with a report and 0
    // where an open failure and 1 is the first choice. A mixture of the two leaves the expectation
    // alone and fails below. The alternative is framed in full, without the cuts made above.
    if (c.or_instead && result.out == framed(c.or_instead->expected_out) &&
        result.status == c.or_instead->expected_status) {
        std::cout << c.what << ": ended the other way it may\n";
        expected = result.out;
        expected_status = result.status;
    }
    EXPECT_FALSE(result.hung) << c.what << ": still running";
    EXPECT_FALSE(result.ended_before_later_input) << c.what << ": did not wait for the key";
    EXPECT_EQ(result.out, expected) << c.what << ", input \"" << c.input << "\"";
    EXPECT_EQ(result.status, expected_status) << c.what;
    EXPECT_EQ(result.err, "") << c.what << ": standard error";
    if (c.peak_memory_limit != 0) {
        EXPECT_LT(result.peak_memory, c.peak_memory_limit) << c.what << ": peak memory";
    }
}

} // namespace kestrova::e2e
