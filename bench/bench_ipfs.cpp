// A 16 MiB bundle as the window sends it to `ipfs_add_bundle`: the JSON
// text with one number per byte, parsed, read into upload files, then the
// multipart form the daemon receives. Prints the peak resident memory.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/record.h"
#include "ipfs/daemon_client.h"
#include "ipfs/upload_records.h"

namespace {

constexpr size_t kBundleBytes = 16 * 1024 * 1024;

// {"files":[{"name":"photo.jpg","bytes":[...]}]} with every byte value.
const std::string& bundle_text() {
  static const std::string text = [] {
    std::string t = R"({"files":[{"name":"photo.jpg","bytes":[)";
    t.reserve(kBundleBytes * 4 + 64);
    for (size_t i = 0; i < kBundleBytes; ++i) {
      if (i) t += ',';
      t += std::to_string(i % 256);
    }
    return t + "]}]}";
  }();
  return text;
}

void BM_ParseBundleText(benchmark::State& state) {
  const std::string& text = bundle_text();
  for (auto _ : state) {
    auto payload = qs::json_parse(text);
    benchmark::DoNotOptimize(payload);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBundleBytes));
}
BENCHMARK(BM_ParseBundleText)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DecodeBundleArgument(benchmark::State& state) {
  const std::string& text = bundle_text();
  for (auto _ : state) {
    auto payload = qs::json_parse(text);
    auto files = qs::read_value<std::vector<qs::ipfs::Incoming>>((*payload)["files"]);
    benchmark::DoNotOptimize(files);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBundleBytes));
}
BENCHMARK(BM_DecodeBundleArgument)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_BuildBundleForm(benchmark::State& state) {
  auto payload = qs::json_parse(bundle_text());
  const auto files = *qs::read_value<std::vector<qs::ipfs::Incoming>>((*payload)["files"]);
  for (auto _ : state) {
    qs::ipfs::MultipartForm form;
    for (const auto& f : files)
      form.add_file("file", f.name, {reinterpret_cast<const char*>(f.bytes.data()), f.bytes.size()});
    std::string body = std::move(form).finish();
    benchmark::DoNotOptimize(body);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBundleBytes));
}
BENCHMARK(BM_BuildBundleForm)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("peak resident memory: %ld MiB\n", usage.ru_maxrss / 1024);
  return 0;
}
