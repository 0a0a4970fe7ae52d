// The benchmark program: every benchmark of bench/, with the machine it ran on recorded in the
// results' context (CPU model and memory, beside what Google Benchmark records itself).
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "bench/bench_main.h"

namespace {

// The value of the first line of a /proc file that starts with key, after its colon; empty
// when absent.
std::string ProcValue(const char *file, const std::string &key) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, key.size(), key) != 0) continue;
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        const size_t start = line.find_first_not_of(" \t", colon + 1);
        return start == std::string::npos ? std::string() : line.substr(start);
    }
    return std::string();
}

}  // namespace

int main(int argc, char **argv) {
    benchmark::AddCustomContext("cpu_model", ProcValue("/proc/cpuinfo", "model name"));
    benchmark::AddCustomContext("mem_total", ProcValue("/proc/meminfo", "MemTotal"));
#ifdef KRTA_BENCH_BUILD_TYPE
    benchmark::AddCustomContext("krta_build_type", KRTA_BENCH_BUILD_TYPE);
#endif
    RegisterAdvanceBenchmarks();
    RegisterSceneBenchmarks();
    RegisterSimulatorBenchmarks();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
