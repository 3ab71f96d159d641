// The fingerprint of a dropped file at the size limit (512 MiB): throughput,
// and the peak resident size, which stays flat because the file is read in
// one reused 64 KiB buffer. The file is written once (not sparse, so the
// reads hit real pages) and removed at the end.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "creation/fingerprints.h"

namespace {

std::string make_file(std::uint64_t bytes) {
  char tmpl[] = "/tmp/qs-bench-print-XXXXXX";
  const int fd = ::mkstemp(tmpl);
  if (fd < 0) return {};
  std::string block(1 << 20, '\0');
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 + 7);
  for (std::uint64_t left = bytes; left > 0;) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
    if (::write(fd, block.data(), n) != static_cast<ssize_t>(n)) break;
    left -= n;
  }
  ::close(fd);
  return tmpl;
}

long peak_kib() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

void BM_FingerprintAtTheLimit(benchmark::State& state) {
  const std::string path = make_file(qs::creation::kFingerprintFileLimit);
  if (path.empty()) return state.SkipWithError("no temporary file");
  const long before = peak_kib();
  for (auto _ : state) {
    auto print = qs::creation::fingerprint_file(path);
    if (!print) state.SkipWithError(print.error().c_str());
    benchmark::DoNotOptimize(print);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * qs::creation::kFingerprintFileLimit));
  state.counters["peak_growth_KiB"] = static_cast<double>(peak_kib() - before);
  std::remove(path.c_str());
}
BENCHMARK(BM_FingerprintAtTheLimit)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
