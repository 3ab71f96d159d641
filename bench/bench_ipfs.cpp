// A 16 MiB bundle as the window sends it to `ipfs_add_bundle`: the JSON
// text with one number per byte (about 58 MB of text), parsed, read into
// upload files, then the multipart form the daemon receives. Rates count
// the file's bytes. Contenders on the same text in the same run: RapidJSON
// parsing it into its own value, and RapidJSON's event reader putting the
// numbers straight into a byte array (the least any reader of this text
// does). Prints the ratios and the peak resident memory.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <sys/resource.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/record.h"
#include "ipfs/daemon_client.h"
#include "ipfs/upload_records.h"
#include "ratio_reporter.h"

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

std::string size_label() { return "16 MiB file, " + std::to_string(bundle_text().size() / 1'000'000) + " MB text"; }

void BM_ParseBundleText(benchmark::State& state) {
  const std::string& text = bundle_text();
  for (auto _ : state) {
    auto payload = qs::json_parse(text);
    benchmark::DoNotOptimize(payload);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBundleBytes));
  state.SetLabel(size_label());
}
BENCHMARK(BM_ParseBundleText)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ParseBundleTextRapidJson(benchmark::State& state) {
  const std::string& text = bundle_text();
  for (auto _ : state) {
    rapidjson::Document doc;
    doc.Parse(text.data(), text.size());
    if (doc.HasParseError()) std::abort();
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBundleBytes));
  state.SetLabel(size_label());
}
BENCHMARK(BM_ParseBundleTextRapidJson)->Unit(benchmark::kMillisecond)->Iterations(3);

// Every number of the text into one byte array, no value built.
struct BytesOnly : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, BytesOnly> {
  std::vector<uint8_t> bytes;
  bool Uint(unsigned u) {
    if (u > 255) return false;
    bytes.push_back(static_cast<uint8_t>(u));
    return true;
  }
};

void BM_ReadBundleBytesRapidJsonEvents(benchmark::State& state) {
  const std::string& text = bundle_text();
  for (auto _ : state) {
    BytesOnly handler;
    rapidjson::Reader reader;
    rapidjson::MemoryStream in(text.data(), text.size());
    if (!reader.Parse(in, handler) || handler.bytes.size() != kBundleBytes) std::abort();
    benchmark::DoNotOptimize(handler.bytes);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBundleBytes));
  state.SetLabel(size_label());
}
BENCHMARK(BM_ReadBundleBytesRapidJsonEvents)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DecodeBundleArgument(benchmark::State& state) {
  const std::string& text = bundle_text();
  for (auto _ : state) {
    auto payload = qs::json_parse(text);
    auto files = qs::read_value<std::vector<qs::ipfs::Incoming>>((*payload)["files"]);
    benchmark::DoNotOptimize(files);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBundleBytes));
  state.SetLabel(size_label());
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
  state.SetLabel("16 MiB file");
}
BENCHMARK(BM_BuildBundleForm)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  const int rc = qs_bench::run_with_ratios(
      argc, argv,
      {{"BM_ParseBundleText/iterations:3", "BM_ParseBundleTextRapidJson/iterations:3",
        "(our parse over RapidJSON's, same text)"},
       {"BM_DecodeBundleArgument/iterations:3", "BM_ReadBundleBytesRapidJsonEvents/iterations:3",
        "(the argument as the command reads it over the bytes read straight from the text)"}});
  if (rc != 0) return rc;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("peak resident memory: %ld MiB\n", usage.ru_maxrss / 1024);
  return 0;
}
