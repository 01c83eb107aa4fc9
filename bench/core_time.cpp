// The core's own time for a number of frames: loads the ROM on the emulator core as `kestrom-cli
// run` does, then times the frame calls (retro_run) alone, without start-up, loading or output.
// Prints the median of several timed runs and their quartiles, in milliseconds, as wall time and
// as this thread's CPU time (on a busy machine the wall time includes the waits for a CPU); the
// last line holds the two medians alone.
// usage: core_time CORE ROM [FRAMES=1800] [RUNS=7]
#include <time.h>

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
    const auto cpuMs = [] {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
    };
    std::vector<double> times;
    std::vector<double> cpuTimes;
    for (int run = 0; run < runs; ++run) {
        if (!emulator->load(rom, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = cpuMs();
        for (long i = 0; i < frames; ++i)
            emulator->runFrame();
        cpuTimes.push_back(cpuMs() - cpuStart);
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    const auto print = [&](std::vector<double>& values, const char* what) {
        std::sort(values.begin(), values.end());
        const auto at = [&](double q) {
            return values[std::size_t(q * double(values.size() - 1) + 0.5)];
        };
        std::printf("  %-32s median %7.1f ms  (IQR %.1f–%.1f ms, %d runs)\n", what, at(0.5),
                    at(0.25), at(0.75), runs);
        return at(0.5);
    };
    const double wall = print(times, "retro_run alone");
    const double cpu = print(cpuTimes, "retro_run alone, CPU");
    std::printf("%.3f %.3f\n", wall, cpu);
    return 0;
}
