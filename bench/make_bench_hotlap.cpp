// Writes a hotlap file of a given size for the whole-run timings: the
// fixture helper's plausible values in the first kilobyte, then bytes that
// vary, so that no layer between the disk and the reader can skip them as
// zeros or holes.

#include "hotlap_fixture.hpp"

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_bench_hotlap FILE SIZE\n");
        return 2;
    }
    char* end = nullptr;
    unsigned long long size = std::strtoull(argv[2], &end, 10);
    using namespace kestrova::fixture;
    hotlap_values values = plausible_values();
    values.size = 1024;
    if (*end != '\0' || size < values.size) {
        std::fprintf(stderr, "make_bench_hotlap: SIZE must be a number of at least %zu\n",
                     values.size);
        return 2;
    }

    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    std::vector<unsigned char> chunk = make_hotlap(values);
    bool written = std::fwrite(chunk.data(), 1, chunk.size(), out) == chunk.size();

    chunk.resize(1 << 20);
    std::uint32_t state = 2463534242U;
    for (auto& byte : chunk) {
        state ^= state << 13U;
        state ^= state >> 17U;
        state ^= state << 5U;
        byte = static_cast<unsigned char>(state);
    }
    for (unsigned long long left = size - values.size; written && left > 0;) {
        std::size_t count = left < chunk.size() ? static_cast<std::size_t>(left) : chunk.size();
        written = std::fwrite(chunk.data(), 1, count, out) == count;
        left -= count;
    }
    if (std::fclose(out) != 0 || !written) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
