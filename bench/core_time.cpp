// The core's own time for a number of frames: loads the ROM on the emulator core as `kestrom-cli
// run` does, then times the frame calls (retro_run) alone, without start-up, loading or output.
// Prints the median of several timed runs and their quartiles, in milliseconds.
// usage: core_time CORE ROM [FRAMES=1800] [RUNS=7]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/run/emulator.h"

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: core_time CORE ROM [FRAMES=1800] [RUNS=7]\n");
        return 2;
    }
    const long frames = argc > 3 ? std::atol(argv[3]) : 1800;
    const int runs = argc > 4 ? std::atoi(argv[4]) : 7;
    std::ifstream file(argv[2], std::ios::binary);
    const std::vector<std::uint8_t> rom((std::istreambuf_iterator<char>(file)), {});
    std::string error;
    const auto emulator = kestrom::Emulator::open(argv[1], error);
    if (emulator == nullptr) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        if (!emulator->load(rom, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        const auto start = std::chrono::steady_clock::now();
        for (long i = 0; i < frames; ++i)
            emulator->runFrame();
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::sort(times.begin(), times.end());
    const auto at = [&](double q) {
        return times[std::size_t(q * double(times.size() - 1) + 0.5)];
    };
    std::printf("  %-32s median %7.1f ms  (IQR %.1f–%.1f ms, %d runs)\n", "retro_run alone",
                at(0.5), at(0.25), at(0.75), runs);
    std::printf("%.3f\n", at(0.5));
    return 0;
}
