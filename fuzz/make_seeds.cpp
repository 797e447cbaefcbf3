// Writes the fuzzer's seed corpus into the folder it is given: hotlap files
// made from named values, chosen to reach every branch of the header test
// and of the report.

#include "hotlap_fixture.hpp"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>

using namespace kestrova::fixture;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    auto seed = [&](const std::string& name, const hotlap_values& v) {
        write_file(folder / name, make_hotlap(v));
    };

    auto plausible = plausible_values();
    plausible.size = 1024;
    seed("plausible", plausible);

    auto least = plausible;
    least.size = 812;
    seed("least_size", least);
    least.size = 811;
    seed("one_byte_short", least);
    least.size = 16;
    seed("header_only", least);

    auto wrong = plausible;
    wrong.signature = "LSFRAF";
    seed("swapped_signature", wrong);

    auto newer = plausible;
    newer.raf_version = 3;
    seed("newer_layout", newer);

    // Rows left open by tire codes that have no name.
    auto unnamed = plausible;
    unnamed.rear.tire_code = 8;
    unnamed.front.tire_code = 255;
    seed("unnamed_tires", unnamed);

    // The widest numbers "%f" writes, and the values that are no numbers.
    auto extremes = plausible;
    extremes.rear_antiroll = -FLT_MAX;
    extremes.front_antiroll = FLT_MAX;
    extremes.final_drive = std::numeric_limits<float>::quiet_NaN();
    extremes.gears = {std::numeric_limits<float>::infinity(),
                      -std::numeric_limits<float>::infinity(),
                      std::numeric_limits<float>::denorm_min(),
                      -0.0F,
                      FLT_MIN,
                      -1.0F};
    seed("extreme_floats", extremes);

    // Text fields full to their width, with zero bytes, line breaks and
    // bytes of 128 and more.
    auto texts = plausible;
    texts.player = std::string("ab\0cd\n\r\x80\xFF", 9) + std::string(23, 'x');
    texts.car = std::string(32, '\xE9');
    texts.track = std::string("\0\0\0\0", 4);
    texts.weather = std::string(16, '\n');
    texts.lfs_version = "0.7G\t\t\t\t";
    seed("odd_texts", texts);
    return 0;
}
