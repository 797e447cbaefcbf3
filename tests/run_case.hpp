#pragma once

// One end-to-end case: a folder prepared with files, the text piped to the
// tool, and the output expected between the banner and the pause.

#include "hotlap_fixture.hpp"

#include <filesystem>
#include <functional>
#include <string>

namespace kestrova::e2e {

extern const std::string open_failure;
extern const std::string refusal;

struct run_case {
    const char* what;
    std::function<void(const std::filesystem::path&)> prepare;
    std::string input;
    std::string expected_out; // between the banner and the pause
    int expected_status;
};

// Runs the tool for the case and compares every byte of its output.
void expect_run(const run_case& c);

std::string size_line(std::size_t size);

// The report as the report library writes it; it is checked byte for byte
// on its own, so here it only has to arrive whole and in its place.
std::string report_of(const fixture::hotlap_values& values);

void write_hotlap(const std::filesystem::path& path, const fixture::hotlap_values& values);

} // namespace kestrova::e2e
