#include "run_case.hpp"

#include "hotlap/setup_report.hpp"
#include "tool_runner.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace kestrova::e2e {

namespace {

const std::string banner = "Kestrova by Pellimar\nFile name: ";
const std::string pause_text = "Press any key to continue . . . \n";

} // namespace

const std::string open_failure = "File doesn't exist/Unable to open file\n";
const std::string refusal = "File Error/Not A Hotlap!";

std::string size_line(std::size_t size) {
    return "File size: " + std::to_string(size) + " bytes";
}

std::string report_of(const fixture::hotlap_values& values) {
    auto image = file_image::copy_of(fixture::make_hotlap(values));
    std::ostringstream out;
    hotlap::write_setup_report(*image, out);
    return out.str();
}

void write_hotlap(const std::filesystem::path& path, const fixture::hotlap_values& values) {
    fixture::write_file(path, fixture::make_hotlap(values));
}

void expect_run(const run_case& c) {
    auto folder = make_temp_folder();
    if (c.prepare) {
        c.prepare(folder);
    }
    auto result = run_tool(folder, c.input);
    std::filesystem::remove_all(folder);

    auto expected = banner + c.expected_out + pause_text;
    EXPECT_FALSE(result.hung) << c.what << ": still running";
    EXPECT_EQ(result.out, expected) << c.what << ", input \"" << c.input << "\"";
    EXPECT_EQ(result.status, c.expected_status) << c.what;
    EXPECT_EQ(result.err, "") << c.what << ": standard error";
}

} // namespace kestrova::e2e
