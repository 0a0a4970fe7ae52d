// Simulator throughput (placeholder until the simulator library is in).
#include "bench/bench_main.h"

void RegisterSimulatorBenchmarks() {}
