// The benchmark program's parts, each registering its benchmarks from main.
#ifndef KRTA_BENCH_MAIN_H
#define KRTA_BENCH_MAIN_H

// One busy aircraft per frame, next to its floor (advance_bench.cpp).
void RegisterAdvanceBenchmarks();
// From 1 to 10,000 busy aircraft in one scene (scene_bench.cpp).
void RegisterSceneBenchmarks();
// Simulator throughput with and without its trace (sim_bench.cpp).
void RegisterSimulatorBenchmarks();

#endif  // KRTA_BENCH_MAIN_H
