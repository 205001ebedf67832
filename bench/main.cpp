// bv_bench: every scenario registered in a fixed order, so that reports of
// different runs line up.
#include <benchmark/benchmark.h>

namespace bv_bench {
void register_request_benchmarks();
void register_document_benchmarks();
void register_digits_benchmarks();
}  // namespace bv_bench

int main(int argc, char** argv) {
  bv_bench::register_request_benchmarks();
  bv_bench::register_document_benchmarks();
  bv_bench::register_digits_benchmarks();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
