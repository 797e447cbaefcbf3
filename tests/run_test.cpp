// The built tool end to end: a name piped to standard input, every byte of
// standard output and the exit status compared.

#include "hotlap/setup_report.hpp"

#include "hotlap_fixture.hpp"
#include "tool_runner.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

using namespace kestrova;
namespace fs = std::filesystem;

namespace {

const std::string banner = "Kestrova by Pellimar\nFile name: ";
const std::string pause_text = "Press any key to continue . . . \n";
const std::string open_failure = "File doesn't exist/Unable to open file\n";
const std::string refusal = "File Error/Not A Hotlap!";

// The report is checked byte for byte on its own; here it only has to
// arrive whole and in its place.
std::string report_of(const fixture::hotlap_values& values) {
    auto image = file_image::copy_of(fixture::make_hotlap(values));
    std::ostringstream out;
    hotlap::write_setup_report(*image, out);
    return out.str();
}

std::string size_line(std::size_t size) {
    return "File size: " + std::to_string(size) + " bytes";
}

void write_hotlap(const fs::path& path, const fixture::hotlap_values& values) {
    fixture::write_file(path, fixture::make_hotlap(values));
}

fixture::hotlap_values not_a_hotlap(std::size_t size) {
    fixture::hotlap_values v;
    v.signature = "RIFF  ";
    v.size = size;
    return v;
}

struct run_case {
    const char* what;
    std::function<void(const fs::path&)> prepare;
    std::string input;
    std::string expected_out; // between the banner and the pause
    int expected_status;
};

void expect_run(const run_case& c) {
    auto folder = e2e::make_temp_folder();
    if (c.prepare) {
        c.prepare(folder);
    }
    auto result = e2e::run_tool(folder, c.input);
    fs::remove_all(folder);

    auto expected = banner + c.expected_out + pause_text;
    EXPECT_FALSE(result.hung) << c.what << ": still running";
    EXPECT_EQ(result.out, expected) << c.what << ", input \"" << c.input << "\"";
    EXPECT_EQ(result.status, c.expected_status) << c.what;
    EXPECT_EQ(result.err, "") << c.what << ": standard error";
}

const fixture::hotlap_values sample = fixture::plausible_values();
const std::string accepted = size_line(sample.size) + report_of(sample);

auto hotlap_named(std::string name) {
    return [name](const fs::path& folder) { write_hotlap(folder / name, sample); };
}

} // namespace

TEST(Run, ReadsOneWordAsTheName) {
    const run_case cases[] = {
        {"name alone", hotlap_named("lap1.raf"), "lap1.raf\n", accepted, 0},
        {"blanks, the name, a second word", hotlap_named("lap1.raf"), "  lap1.raf other.raf\n",
         accepted, 0},
        {"tabs and line breaks before the name", hotlap_named("lap1.raf"), "\t\n\r\v\f lap1.raf\n",
         accepted, 0},
        {"no line break after the name", hotlap_named("lap1.raf"), "lap1.raf", accepted, 0},
        {"31 characters", hotlap_named(std::string(27, 'n') + ".raf"),
         std::string(27, 'n') + ".raf\n", accepted, 0},
        {"32 characters are refused, not cut", hotlap_named(std::string(27, 'n') + ".raf"),
         std::string(27, 'n') + ".raff\n", open_failure, 1},
        {"empty input", nullptr, "", open_failure, 1},
        {"only blanks", nullptr, "   \n \t", open_failure, 1},
    };
    for (const auto& c : cases) {
        expect_run(c);
    }
}

TEST(Run, EndsEachWayWithOneMessageAndThePause) {
    const run_case cases[] = {
        {"a name that does not exist", nullptr, "nothere.raf\n", open_failure, 1},
        {"a directory", [](const fs::path& f) { fs::create_directory(f / "laps"); }, "laps\n",
         open_failure, 1},
        {"a refused file of 900 bytes",
         [](const fs::path& f) { write_hotlap(f / "song.wav", not_a_hotlap(900)); }, "song.wav\n",
         size_line(900) + refusal, 1},
        {"an accepted file", hotlap_named("lap1.raf"), "lap1.raf\n", accepted, 0},
    };
    for (const auto& c : cases) {
        expect_run(c);
    }
}

TEST(Run, ReportsTheSizeOfEveryLoadedFile) {
    auto big = sample;
    big.size = 1841536;
    const run_case cases[] = {
        {"a long hotlap", [&](const fs::path& f) { write_hotlap(f / "long.raf", big); },
         "long.raf\n", size_line(big.size) + report_of(big), 0},
        {"an empty file", [](const fs::path& f) { fixture::write_file(f / "empty", {}); },
         "empty\n", size_line(0) + refusal, 1},
    };
    for (const auto& c : cases) {
        expect_run(c);
    }
}
