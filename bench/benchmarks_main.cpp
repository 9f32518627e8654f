// The entry point of the benchmarks: every bench/*.cpp adds its benchmarks, this runs them.
#include <benchmark/benchmark.h>

BENCHMARK_MAIN();
