// The in-process work of one run, for an image of the real sample's size:
// the header test, and the setup report as the text that the tool writes
// out.

#include "hotlap/hotlap_layout.hpp"
#include "hotlap/setup_report.hpp"
#include "hotlap_fixture.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

using namespace kestrova;

namespace {

// The size of the real hotlap file the tool was tried on.
constexpr std::size_t sample_size = 1'841'536;

const file_image& sample_image() {
    static const file_image image = [] {
        auto values = fixture::plausible_values();
        values.size = sample_size;
        auto made = file_image::copy_of(fixture::make_hotlap(values));
        if (!made) {
            std::abort();
        }
        return std::move(*made);
    }();
    return image;
}

void header_test(benchmark::State& state) {
    const file_image& image = sample_image();
    for ([[maybe_unused]] auto _ : state) {
        benchmark::DoNotOptimize(hotlap::is_hotlap(image));
    }
}
BENCHMARK(header_test);

// What the tool itself does: the report as text, with every byte as
// stored, as a file or a pipe gets it.
void setup_report(benchmark::State& state) {
    const file_image& image = sample_image();
    if (!hotlap::is_hotlap(image)) {
        state.SkipWithError("the fixture image fails the header test");
        return;
    }
    std::string text;
    for ([[maybe_unused]] auto _ : state) {
        text.clear();
        hotlap::append_setup_report(image, text, hotlap::masked_bytes{});
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(text.size()));
}
BENCHMARK(setup_report);

} // namespace

BENCHMARK_MAIN();
